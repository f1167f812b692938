/*
 * The program's main window. It builds all of its controls, menus and timers in code, routes the
 * program's own window messages to their handlers, and carries out a media upload that a second
 * start requests through a global atom. The constructor runs BuildDesign before it touches any
 * control, hands the drills part a context of lambdas that read the form's current stores at each
 * call, and registers the form in the global FormZORV. CreateParams claims the window class for
 * the single-instance server. The logging, message and busy-cursor methods are thin wrappers that
 * the other parts call through the form.
 */
#include "client/shell/FormZORV.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ctime>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/FormZORVLogo.h"
#include "client/controls/FrameProgress.h"
#include "client/controls/PageFrame.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/history/HistoryTools.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/FileSystem.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "client/foundation/LoggerUpload.h"
#include "client/shell/CommandFile.h"
#include "client/tests/FrameWait.h"
#include "client/tests/ScpComm.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/win/Atoms.h"
#include "platform/win/SingleInstance.h"
#include "platform/win/System.h"

// Set at the end of the constructor. The destructor clears it only while it still points at that
// form.
TFormZORV* FormZORV = nullptr;

namespace {

// A function-local static, so the list exists before any caller needs it. It starts with the one
// entry "zorv", so ParamStr(0) has a value and ParamCount is 0.
std::vector<std::string>& Arguments() {
  static std::vector<std::string> args{"zorv"};
  return args;
}

constexpr vcl::TColor kFormColor = 6905088;
// The logo stands at the left of the header band, 91 pixels high; the status bar's user name
// begins right of it.
constexpr int kLogoLeft = 48;
constexpr int kUserNameLeft = 232;

// The error_code overload keeps a missing file or a failed removal silent instead of throwing.
void RemoveFile(const WideString& path) {
  std::error_code ec;
  std::filesystem::remove(foundation::ToFsPath(path), ec);
}

// What the drills' part of the window reads of it: called at every use, so it sees the stores of
// the current login.
TDrillsContext DrillsContextOf(TFormZORV* f) {
  // Every member captures only f and dereferences it when called, so the context can be built in
  // the constructor's initialiser list before the form's body has run.
  TDrillsContext c;
  c.DataTools = [f] { return f->DataTools.get(); };
  c.LessonTools = [f] { return f->LessonTools.get(); };
  c.VoiceStore = [f] { return f->VoiceStore.get(); };
  c.UserLangId = [f] { return static_cast<int32_t>(f->UserLangId); };
  c.TrainingLevel = [f] { return static_cast<int32_t>(f->TrainingLevel); };
  c.ExecSQL = [f](const AnsiString& statement, bool needConnected) { return f->ExecSQL(statement, needConnected); };
  c.OpenSQL = [f](const AnsiString& statement, vcl::TStrings& rows, bool needConnected) {
    return f->OpenSQL(statement, rows, needConnected);
  };
  c.Random = [f](int32_t n) { return f->RandomNumber(n); };
  c.Message = [f](const AnsiString& key) { f->ShowMsg(key); };
  c.Options = &TFormZORV::LauncherOptions;
  c.Busy = [f](bool busy) { f->SetBusy(busy); };
  return c;
}

}  // namespace

void SetProgramArguments(std::vector<std::string> args) {
  // An empty list gets the default name, so index 0 always exists.
  if (args.empty()) args.push_back("zorv");
  Arguments() = std::move(args);
}
// Entry 0 is not counted, so {"zorv", "/x"} gives 1.
int ParamCount() { return static_cast<int>(Arguments().size()) - 1; }
std::string ParamStr(int index) {
  // Any index out of range, negative ones included, gives an empty string.
  return index >= 0 && index < static_cast<int>(Arguments().size()) ? Arguments()[static_cast<size_t>(index)]
                                                                     : std::string();
}

AnsiString TFormZORV::ServiceHostSetting() {
  // ZORV_SERVICE_HOST moves the built-in host (the local run points it at the reference service).
  if (const char* host = std::getenv("ZORV_SERVICE_HOST"); host && *host) return host;
  return BuiltInServiceHost();
}

TFormZORV::TFormZORV(vcl::TComponent* AOwner)
    : vcl::TForm(AOwner),
      TFormZORVDrills(DrillsContextOf(this)),
      Partners(kPartnerTableSize),
      BlockedUsers(kPartnerTableSize),
      ActionLog(Log, [this] { return UserLangId; }, LoggerUpload(*this),
                [this]() -> int64_t {
                  // The service's time read at the version check, moved on by the clock since.
                  if (ServerUnixTime <= 0) return 0;
                  // The unsigned subtraction stays right across a wrap of the tick counter. With
                  // ServerClockTicks at 4294967000 and a tick count of 704, elapsed is 1000, so
                  // one second is added.
                  const uint32_t elapsed = GetTickCount() - static_cast<uint32_t>(ServerClockTicks);
                  return int64_t{ServerUnixTime} + elapsed / 1000;
                }),
      TimerPostLogger(ActionLog.TimerPostLogger),
      random_(static_cast<uint64_t>(std::time(nullptr))) {
  // Must come first, since the lines below use LabelVersion, LabelUserName and ZORVButtons, which
  // BuildDesign creates.
  BuildDesign();
  InstallSupervision();
  WireChatHandlers();
  OnCreate = [this](vcl::TObject* s) { FormCreate(s); };
  OnShow = [this](vcl::TObject* s) { FormShow(s); };
  OnHide = [this](vcl::TObject* s) { FormHide(s); };
  OnCloseQuery = [this](vcl::TObject* s, bool& c) { FormCloseQuery(s, c); };
  OnClose = [this](vcl::TObject* s, vcl::TCloseAction& a) { FormClose(s, a); };
  OnDestroy = [this](vcl::TObject* s) { FormDestroy(s); };

  // All three hosts take the same setting, including any override from the environment.
  DbHost2 = BinHost2 = TmHost = ServiceHostSetting();
  // When ZORV_CA_FILE is set, the network layer is given that certificate file.
  if (const char* ca = std::getenv("ZORV_CA_FILE"); ca && *ca) net::SetTrustedCaFile(ca);
  TopicPageUrl = "http://" + ServiceHostSetting() + "/topic_shower.php?userid=";
  LabelVersion->SetCaption(WideString());
  LabelUserName->SetCaption(WideString());
  // Seeds std::rand for its users; RandomNumber draws from random_, which the initialiser list
  // seeds separately.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // ButtonEnabled keeps each button's designed enabled state under the same index as ZORVButtons.
  for (size_t i = 0; i < ZORVButtons.size(); ++i) ButtonEnabled[i] = ZORVButtons[i]->Enabled();
  ProgressBullets = MakeProgressBullets();
  // Returns false with a readable error when the scp library is absent. Otherwise the library's
  // text becomes the error on failure.
  PushMedia = [this](const WideString& file, const WideString& comment, WideString& error) {
    if (!ScpComm) {
      error = u"zorvscp: the library is not available";
      return false;
    }
    AnsiString text;
    int code = 0;
    // The library opens the path as the file system spells it; the comment is a text of the
    // system code page.
    const bool ok = ScpComm->PushMedia(foundation::ToFsPath(file), vcl::WideToAnsi(comment), text, code);
    if (!ok) error = vcl::AnsiToWide(text);
    return ok;
  };
  FormZORV = this;
}

TFormZORV::~TFormZORV() {
  // Stops the single-instance server before the subsystems and pages are released.
  if (instance_) instance_->Stop();
  VoiceComm.reset();
  ScpComm.reset();
  // StepReply is owned as an array and freed here.
  delete[] StepReply;
  ForgetPages();
  // A newer form may have taken the global pointer, so it is cleared only when it still names this
  // one.
  if (FormZORV == this) FormZORV = nullptr;
}

void TFormZORV::BuildDesign() {
  SetName("FormZORV");
  // A window without border or caption bar, 806 by 608 client pixels.
  SetBorderStyle(vcl::bsNone);
  SetBorderIcons({});
  SetClientWidth(806);
  SetClientHeight(608);
  SetColor(kFormColor);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetPosition(vcl::poScreenCenter);
  SetCaption(u"ZORV");

  auto named = [](vcl::TComponent* c, const char* name) { c->SetName(name); };

  PanelBkgndFace = new vcl::TPanel(this);
  named(PanelBkgndFace, "PanelBkgndFace");
  PanelBkgndFace->SetParent(this);
  PanelBkgndFace->SetAlign(vcl::alClient);
  PanelBkgndFace->SetBorderStyle(vcl::bsSingle);
  PanelBkgndFace->SetBevelOuter(vcl::bvNone);
  PanelBkgndFace->SetColor(kFormColor);

  ImageHeader = new vcl::TTntImage(this);
  named(ImageHeader, "ImageHeader");
  ImageHeader->SetParent(PanelBkgndFace);
  ImageHeader->SetBounds(0, 0, 800, 105);
  ImageHeader->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ImageHeaderMouseDown(s, b, sh, x, y);
  };
  ImageHeader->OnMouseMove = [this](vcl::TObject* s, vcl::TShiftState sh, int x, int y) {
    ImageHeaderMouseMove(s, sh, x, y);
  };
  ImageHeader->OnMouseUp = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ImageHeaderMouseUp(s, b, sh, x, y);
  };

  ImageMenuZORV = new vcl::TTntImage(this);
  named(ImageMenuZORV, "ImageMenuZORV");
  ImageMenuZORV->SetParent(PanelBkgndFace);
  ImageMenuZORV->SetBounds(4, 4, 40, 40);
  ImageMenuZORV->SetHint(u"ZORV menü");

  ButtonAppMinimize = new TZORVSystemButton(this);
  named(ButtonAppMinimize, "ButtonAppMinimize");
  ButtonAppMinimize->SetParent(PanelBkgndFace);
  ButtonAppMinimize->SetBounds(770, 4, 13, 13);
  ButtonAppMinimize->SetHint(u"ZORV minimalizálása");
  ButtonAppMinimize->SetShowHint(true);
  ButtonAppMinimize->OnClick = [this](vcl::TObject* s) { ButtonAppMinimizeClick(s); };

  ButtonAppClose = new TZORVSystemButton(this);
  named(ButtonAppClose, "ButtonAppClose");
  ButtonAppClose->SetParent(PanelBkgndFace);
  ButtonAppClose->SetBounds(786, 4, 13, 13);
  ButtonAppClose->SetHint(u"ZORV elrejtése");
  ButtonAppClose->SetShowHint(true);
  ButtonAppClose->OnClick = [this](vcl::TObject* s) { ButtonAppCloseClick(s); };

  TntLabelVersion = new vcl::TTntLabel(this);
  named(TntLabelVersion, "TntLabelVersion");
  TntLabelVersion->SetParent(PanelBkgndFace);
  TntLabelVersion->SetBounds(640, 84, 40, 14);
  TntLabelVersion->SetTransparent(true);
  TntLabelVersion->Font()->SetColor(vcl::clWhite);
  TntLabelVersion->SetCaption(u"verzió:");

  LabelVersion = new TZORVSimpleLabel(this);
  named(LabelVersion, "LabelVersion");
  LabelVersion->SetParent(PanelBkgndFace);
  LabelVersion->SetBounds(684, 84, 90, 14);
  LabelVersion->SetColor(vcl::clWhite);
  LabelVersion->Font()->SetColor(15359);
  LabelVersion->Font()->SetStyle({vcl::fsBold});

  PanelButtonPlace = new vcl::TPanel(this);
  named(PanelButtonPlace, "PanelButtonPlace");
  PanelButtonPlace->SetParent(PanelBkgndFace);
  PanelButtonPlace->SetBounds(0, 105, 123, 497);
  PanelButtonPlace->SetBevelOuter(vcl::bvNone);
  PanelButtonPlace->SetColor(kFormColor);
  // The button panel starts disabled.
  PanelButtonPlace->SetEnabled(false);
  static const char16_t* const kCaptions[8] = {u"Tanulás", u"Teszt", u"Beszélgetés", u"Leckék",
                                               u"Szótár", u"Mobil eszköz", u"Statisztika", u"Beállítások"};
  // The eight buttons are stacked 61 pixels apart: button i has its top at 4 + 61i, so the last
  // one (i = 7) spans 431 to 488, inside the panel's 497 pixels. Tags run 1 to 8.
  for (int i = 0; i < 8; ++i) {
    auto* b = new TZORVButton(this);
    b->SetName("ZORVButton" + vcl::IntToStr(i + 1));
    b->SetParent(PanelButtonPlace);
    b->SetBounds(3, 4 + i * 61, 117, 57);
    b->SetCaption(kCaptions[i]);
    b->SetTag(i + 1);
    b->SetBkgndColor(kFormColor);
    b->Font()->SetName("Tahoma");
    b->Font()->SetHeight(-13);
    b->Font()->SetStyle({vcl::fsBold});
    ZORVButtons[static_cast<size_t>(i)] = b;
  }

  PanelWorkPlace = new vcl::TPanel(this);
  named(PanelWorkPlace, "PanelWorkPlace");
  PanelWorkPlace->SetParent(PanelBkgndFace);
  PanelWorkPlace->SetBounds(125, 105, 677, 497);
  PanelWorkPlace->SetBevelOuter(vcl::bvNone);
  PanelWorkPlace->SetColor(kPageFrameColor);

  ImageWorkPlace = new vcl::TTntImage(this);
  named(ImageWorkPlace, "ImageWorkPlace");
  ImageWorkPlace->SetParent(PanelWorkPlace);
  ImageWorkPlace->SetAlign(vcl::alClient);

  // Status bar along the bottom of the header.
  auto statusLabel = [&](const char* name, int left, int width, const char16_t* caption) {
    auto* l = new TZORVSimpleLabel(this);
    l->SetName(name);
    l->SetParent(PanelBkgndFace);
    l->SetBounds(left, 66, width, 14);
    l->SetTransparent(true);
    l->Font()->SetColor(vcl::clWhite);
    l->SetCaption(caption);
    return l;
  };
  ImageFooter = new vcl::TTntImage(this);
  named(ImageFooter, "ImageFooter");
  ImageFooter->SetParent(PanelBkgndFace);
  ImageFooter->SetBounds(125, 62, 677, 22);
  LabelUserName = statusLabel("LabelUserName", kUserNameLeft, 90, u"");
  ZORVSimpleLabelPercentVoice = statusLabel("ZORVSimpleLabelPercentVoice", 330, 50, u"100 %");
  ZORVSimpleLabelPercentPicture = statusLabel("ZORVSimpleLabelPercentPicture", 390, 50, u"100 %");
  ZORVSimpleLabelSpeaker = statusLabel("ZORVSimpleLabelSpeaker", 470, 60, u"");
  ZORVSimpleLabelTime = statusLabel("ZORVSimpleLabelTime", 540, 60, u"00:00:00");
  ZORVSimpleLabelChatMsgCount = statusLabel("ZORVSimpleLabelChatMsgCount", 610, 30, u"");
  auto statusImage = [&](const char* name, int left) {
    auto* img = new vcl::TTntImage(this);
    img->SetName(name);
    img->SetParent(PanelBkgndFace);
    img->SetBounds(left, 64, 16, 16);
    return img;
  };
  ImageSpeakerOnOff = statusImage("ImageSpeakerOnOff", 450);
  ImageViewChatMsgList = statusImage("ImageViewChatMsgList", 645);
  ImageIndicatorDB = statusImage("ImageIndicatorDB", 700);
  ImageIndicatorTM = statusImage("ImageIndicatorTM", 720);
  ImageViewChatPartnerList = statusImage("ImageViewChatPartnerList", 665);

  TntPopupMenuCoolTray = new vcl::TTntPopupMenu(this);
  named(TntPopupMenuCoolTray, "TntPopupMenuCoolTray");
  // Unicode items, so that the translator gives them the language's captions.
  auto item = [&](vcl::TPopupMenu* menu, const char* name, const char16_t* caption) {
    auto* it = new vcl::TTntMenuItem(this);
    it->SetName(name);
    it->SetCaption(caption);
    menu->Items()->Add(it);
    return it;
  };
  TntMenuItemZORVRestore = item(TntPopupMenuCoolTray, "TntMenuItemZORVRestore", u"ZORV megnyitása");
  TntMenuItemZORVRestore->OnClick = [this](vcl::TObject* s) { TntPopupMenuTrayIconZORVRestoreClick(s); };
  TntMenuItemZORVClose = item(TntPopupMenuCoolTray, "TntMenuItemZORVClose", u"ZORV bezárása");
  TntMenuItemZORVClose->OnClick = [this](vcl::TObject* s) { TntPopupMenuTrayIconZORVCloseClick(s); };
  // A caption of "-" makes this item a VCL menu separator.
  item(TntPopupMenuCoolTray, "N2", u"-");
  IncomingCallEnabled = item(TntPopupMenuCoolTray, "IncomingCallEnabled", u"Elérhető (mindenki)");
  IncomingCallEnabledPartner = item(TntPopupMenuCoolTray, "IncomingCallEnabledPartner", u"Elérhető (partnerek)");
  IncomingCallDisabled = item(TntPopupMenuCoolTray, "IncomingCallDisabled", u"Nem elérhető");
  // All three share radio group 1, so checking one unchecks the others. "Available (everyone)" is
  // the starting choice.
  for (auto* it : {IncomingCallEnabled, IncomingCallEnabledPartner, IncomingCallDisabled}) {
    it->SetRadioItem(true);
    it->SetGroupIndex(1);
  }
  IncomingCallEnabled->SetChecked(true);

  CoolTrayIcon = new vcl::TCoolTrayIcon(this);
  named(CoolTrayIcon, "CoolTrayIcon");
  CoolTrayIcon->SetHint(u"ZORV");
  CoolTrayIcon->SetPopupMenu(TntPopupMenuCoolTray);
  CoolTrayIcon->SetEnabled(false);
  CoolTrayIcon->SetIconVisible(true);
  CoolTrayIcon->OnDblClick = [this](vcl::TObject* s) { TntPopupMenuTrayIconZORVRestoreClick(s); };

  TntPopupMenuChatPartnerList = new vcl::TTntPopupMenu(this);
  named(TntPopupMenuChatPartnerList, "TntPopupMenuChatPartnerList");
  // Eight partner entries named PopupSelectPartner1 to 8, created without captions.
  for (int i = 1; i <= 8; ++i) {
    auto* it = new vcl::TTntMenuItem(this);
    it->SetName("PopupSelectPartner" + vcl::IntToStr(i));
    TntPopupMenuChatPartnerList->Items()->Add(it);
  }

  TntPopupMenuZORV = new vcl::TTntPopupMenu(this);
  named(TntPopupMenuZORV, "TntPopupMenuZORV");
  item(TntPopupMenuZORV, "Varzslindtsa1", u"Varázsló indítása");
  item(TntPopupMenuZORV, "Egynifeladatok1", u"Egyéni feladatok");
  item(TntPopupMenuZORV, "N1", u"-");
  item(TntPopupMenuZORV, "ZORVnvjegy1", u"ZORV névjegy")->SetEnabled(false);

  TntLabelClickHere = new vcl::TTntLabel(this);
  named(TntLabelClickHere, "TntLabelClickHere");
  TntLabelClickHere->SetParent(PanelBkgndFace);
  TntLabelClickHere->SetVisible(false);
  TntLabelClickHere->SetCaption(u"Kattintson ide az indításhoz");
  ImageClickHere = new vcl::TImage(this);
  named(ImageClickHere, "ImageClickHere");
  ImageClickHere->SetParent(PanelBkgndFace);
  ImageClickHere->SetVisible(false);

  // Timers as designed: interval, and running or not.
  auto timer = [](vcl::TTimer& t, uint32_t interval, bool enabled) {
    t.SetInterval(interval);
    t.SetEnabled(enabled);
  };
  // Intervals are in milliseconds. Of these timers, only TimerMoveWindow gets its handler wired
  // here.
  timer(TimerMoveWindow, 10, false);
  TimerMoveWindow.SetOnTimer([this](vcl::TObject* s) { TimerMoveWindowTimer(s); });
  timer(TimerStatus, 5000, true);
  timer(TimerDelta, 1000, false);
  timer(TimerMsgQueue, 5000, true);
  timer(TimerLiveTM, 20000, false);
  timer(TimerClickHere, 1000, false);
  timer(TimerLivePing, 300000, false);
  timer(TimerLiveTestPartner, 300000, false);

  LoadDesignPictures();
}

void TFormZORV::LoadDesignPictures() {
  // The button faces ship in the program's picture folder; a missing file leaves a face empty,
  // and the button then shows its background colour and caption.
  auto load = [](const char* name) {
    auto picture = std::make_unique<vcl::TPicture>();
    picture->LoadFromFile(ProgramImageFile(name));
    return picture;
  };
  // The three button faces are loaded once and given to all eight buttons.
  const auto on = load("NavButtonOn.png"), off = load("NavButtonOff.png"), disabled = load("NavButtonDisabled.png");
  for (TZORVButton* b : ZORVButtons) {
    b->SetPictureOn(on.get());
    b->SetPictureOff(off.get());
    b->SetPictureDisabled(disabled.get());
  }
  ButtonAppMinimize->SetPictureE(load("SysMinimizeE.png").get());
  ButtonAppMinimize->SetPictureD(load("SysMinimizeD.png").get());
  ButtonAppClose->SetPictureE(load("SysHideE.png").get());
  ButtonAppClose->SetPictureD(load("SysHideD.png").get());
  ButtonAppMinimize->SetBkgndColor(kFormColor);
  ButtonAppClose->SetBkgndColor(kFormColor);
  // The program's icon in the notification area: without one the area shows a blank square.
  CoolTrayIcon->Icon()->LoadFromFile(ProgramImageFile("ZORV.png"));
  DrawHeader();
}

void TFormZORV::DrawHeader() {
  // The header band: the window colour darkening downwards, a light rule at its foot and the
  // program's logo at the left. The rest of the window is drawn by its controls.
  vcl::TBitmap band;
  band.SetSize(ImageHeader->Width(), ImageHeader->Height());
  vcl::TCanvas* c = band.Canvas();
  // The colour's bytes are read as red, green and blue, from the low byte up.
  const int r0 = kFormColor & 0xFF, g0 = (kFormColor >> 8) & 0xFF, b0 = (kFormColor >> 16) & 0xFF;
  for (int y = 0; y < band.Height(); ++y) {
    // The factor falls from 1.15 at the top row to about 0.80 at the bottom row of a 105-pixel
    // band. Each channel is capped at 255, so a channel of 200 becomes 230 at the top and about
    // 160 at the bottom.
    const double k = 1.15 - 0.35 * y / band.Height();
    auto part = [k](int v) { return std::min(255, static_cast<int>(v * k)); };
    c->Pen()->SetColor(vcl::RGB(part(r0), part(g0), part(b0)));
    c->MoveTo(0, y);
    c->LineTo(band.Width(), y);
  }
  c->Pen()->SetColor(vcl::RGB(120, 183, 219));
  // The light rule lies on the second-to-last row.
  c->MoveTo(0, band.Height() - 2);
  c->LineTo(band.Width(), band.Height() - 2);
  vcl::TPicture logo;
  if (logo.LoadFromFile(ProgramImageFile("Logo.png")) && logo.Height() > 0) {
    vcl::TBitmap shape;
    shape.Assign(logo.Graphic());
    shape.SetTransparentMode(vcl::tmFixed);
    // White pixels of the logo are left out, so the gradient shows through them.
    shape.SetTransparentColor(vcl::clWhite);
    shape.SetTransparent(true);
    // The logo keeps its proportions at the band's height less 14. In a 105-pixel band a 200x100
    // logo is drawn 182x91 from top 6.
    const int h = band.Height() - 14, w = logo.Width() * h / logo.Height();
    // The drawn rectangle is stored in headerLogo_.
    headerLogo_ = vcl::TRect(kLogoLeft, 6, kLogoLeft + w, 6 + h);
    c->StretchDraw(headerLogo_, &shape);
  }
  ImageHeader->Picture()->SetGraphic(&band);
}

void TFormZORV::CreateParams(vcl::TCreateParams& params) {
  vcl::TForm::CreateParams(params);
  params.WinClassName = kWindowClass;
  // The class name is how a second start finds this window.
  if (!instance_) {
    instance_ = std::make_unique<win::InstanceServer>();
    if (!instance_->Listen(params.WinClassName, "", Handle()))
      WriteLog("Single instance: the window class could not be claimed");
  }
}

void TFormZORV::Dispatch(TMessage& message) {
  // Each known message goes to its handler and returns, skipping the standard handling.
  switch (message.Msg) {
    case WM_QUERYENDSESSION:
      QueryEndSession(message);
      return;
    case zorvmsg::RefreshSmileys:
      RefreshSmileys(message);
      return;
    case zorvmsg::RestoreWindow:
      RestoreWindow(message);
      return;
    case zorvmsg::RunCommandFile:
      RunCommandFile(message);
      return;
    case zorvmsg::ShowProgress:
      ShowProgress(message);
      return;
    case zorvmsg::StartUp:
      StartUp(message);
      return;
    case zorvmsg::SyncStep:
      SyncStep(message);
      return;
    case zorvmsg::SyncResult:
      SyncResult(message);
      return;
    case zorvmsg::AfterLogin:
      AfterLogin(message);
      return;
    case zorvmsg::ShowSendAnswerError:
      ShowSendAnswerError(message);
      return;
    case zorvmsg::PlayFinished:
      PlayFinished(message);
      return;
    case zorvmsg::PartnersUpdated:
      PartnersUpdated(message);
      return;
    case zorvmsg::CBRing:
      CBRing(message);
      return;
    case zorvmsg::SendChatQueueNow:
      SendChatQueueNow(message);
      return;
    case zorvmsg::CBInfo:
      CBInfo(message);
      return;
    case zorvmsg::CBTelman:
      CBTelman(message);
      return;
    case TCoreEvents::kCoreWork:
      RunCoreWork();
      return;
    case zorvmsg::CBTransfer:
      CBTransfer(message);
      return;
    case zorvmsg::FileTransferClosed:
      FileTransferClosed(message);
      return;
    case zorvmsg::PlayProgress:
      PlayProgress(message);
      return;
    default:
      // The handlers of the synchronisation, the conversation, the tests and the playback are
      // added with their subsystems; until then their numbers get the standard handling.
      vcl::TForm::Dispatch(message);
  }
}

void TFormZORV::QueryEndSession(TMessage& message) {
  FlgQuit = true;
  Close();
  // A nonzero result lets Windows go on ending the session. FlgQuit is set before Close.
  message.Result = 1;
}

void TFormZORV::RestoreWindow(TMessage&) {
  // A hidden window is shown first, then brought to the front without forcing.
  if (!Visible()) Show();
  ForceForeground(this, false);
}

bool TFormZORV::ForceForeground(vcl::TCustomForm* window, bool force) {
  if (!window) return false;
  if (window->WindowState() == vcl::wsMinimized || force) {
    window->SetWindowState(vcl::wsNormal);
    window->Show();
  }
  if (window->Active()) return true;
  window->BringToFront();
  // When the window is still not active, a single retry with force restores it and shows it again.
  // That call cannot recurse further, because force is then true.
  if (!force && !window->Active()) return ForceForeground(window, true);
  return window->Active();
}

void TFormZORV::RunCommandFile(TMessage& message) {
  const ATOM atom = static_cast<ATOM>(message.WParam);
  // One character more than is read, to tell a text that was cut.
  constexpr int kBuffer = shell::kCommandTextLimit + 2;
  char16_t buffer[kBuffer] = {};
  // GlobalGetAtomNameW returns the length without the terminator. A 240-character text fills 240
  // of the 241 slots, so it shows up as longer than the 239 that are read.
  const uint32_t length = atom ? GlobalGetAtomNameW(atom, buffer, kBuffer) : 0;
  if (length == 0) {
    ShowError("ERR#CMDFILE");
    return;
  }
  // The atom is deleted only after its text has been read.
  GlobalDeleteAtom(atom);
  // A text longer than the handler reads is refused rather than cut to another path.
  const auto commandFile =
      length > static_cast<uint32_t>(shell::kCommandTextLimit) ? std::nullopt : shell::ParseCommandText(buffer);
  if (!commandFile) {
    ShowError("ERR#CMDFILE");
    return;
  }
  const WideString tempFolder = foundation::PrivateTempFolder();
  if (!shell::IsTrustedCommandFile(*commandFile, tempFolder)) {
    WriteLog("Command file refused (outside the temporary folder): " + vcl::WideToAnsi(*commandFile));
    ShowError("ERR#CMDFILE");
    return;
  }
  // The file is read only after its folder has passed the check. The media file it names is then
  // checked against the same folder.
  const shell::TMediaUpload upload = shell::ReadCommandFile(*commandFile);
  if (!shell::IsTrustedMediaFile(upload.Filename, tempFolder)) {
    WriteLog("Command file refused (media file): " + vcl::WideToAnsi(upload.Filename));
    ShowError("ERR#CMDFILE");
    return;
  }
  // The command file is removed before the upload, whatever the upload's outcome.
  RemoveFile(*commandFile);

  PanelButtonPlace->SetEnabled(false);
  PanelWorkPlace->SetEnabled(false);
  vcl::Screen->SetCursor(vcl::crHourGlass);
  if (FrameWait) {
    FrameWait->ShowWait(true);
    FrameWait->SetStatus(TranslateKey("FRAMEWAIT#PUSHMEDIA"));
  }
  WideString error;
  // Without a PushMedia function, ok is false and the error stays empty, so the message names only
  // the file.
  const bool ok = PushMedia && PushMedia(upload.Filename, upload.Comment, error);
  // The panels and the cursor are restored whether the upload worked or not.
  PanelButtonPlace->SetEnabled(true);
  PanelWorkPlace->SetEnabled(true);
  vcl::Screen->SetCursor(vcl::crDefault);
  if (FrameWait) FrameWait->ShowWait(false);

  if (ok) {
    // The recording is on the server now.
    RemoveFile(upload.Filename);
    ShowMsg("MSG#PUSHMEDIA");
  } else {
    // The recording stays, so the learner loses nothing; the error names it.
    ShowError("ERR#PUSHMEDIA", error + u"\r\n" + upload.Filename);
  }
}

void TFormZORV::WriteLog(const AnsiString& text) { Log.WriteLog(text); }

void TFormZORV::TrimLogFile(const WideString& path) { Log.TrimLogFile(path); }

void TFormZORV::LogAction(int code) { ActionLog.LogAction(code); }

void TFormZORV::TimerPostLoggerTimer(vcl::TObject* Sender) { ActionLog.TimerPostLoggerTimer(Sender); }

// The detail is added to the log only when it is not empty. The message is shown only when
// MsgTools exists.
void TFormZORV::ShowError(const AnsiString& key, const WideString& detail) {
  WriteLog("Error: " + key + (detail.empty() ? AnsiString() : " " + vcl::WideToAnsi(detail)));
  if (MsgTools) MsgTools->Error(key, vcl::WideToAnsi(detail));
}

void TFormZORV::ShowMsg(const AnsiString& key) {
  WriteLog("Message: " + key);
  if (MsgTools) MsgTools->Message(key);
}

int32_t TFormZORV::RandomNumber(int32_t n) { return random_.Random(n); }

// For example, true, true, false, false saves the cursor on the first call and restores it on the
// last. A false call at depth 0 is ignored.
void TFormZORV::SetBusy(bool busy) {
  // Nested users (a loader calling a store) keep the cursor of the outermost.
  if (busy) {
    if (busyDepth_++ == 0) {
      cursorBeforeBusy_ = vcl::Screen->Cursor();
      vcl::Screen->SetCursor(vcl::crHourGlass);
    }
  } else if (busyDepth_ > 0 && --busyDepth_ == 0) {
    vcl::Screen->SetCursor(cursorBeforeBusy_);
  }
}

void TFormZORV::ShowProgress(TMessage&) {
  // Does nothing when there is no progress frame. Otherwise it reads the status and percent that
  // IndyTools last stored and redraws the frame.
  if (!FrameProgress) return;
  WideString status;
  int percent = 0;
  IndyTools.Progress().Read(status, percent);
  FrameProgress->StoreProgress(status, percent);
  FrameProgress->RefreshView();
}
