// Start-up of the main window: folders, switches, registry values, clean-up, banner, language,
// the page area and the remembered login values.
#include <filesystem>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/FormZORVLogo.h"
#include "client/controls/FrameProgress.h"
#include "client/controls/PageFrame.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "client/shell/FormZORV.h"
#include "client/tests/FrameWait.h"
#include "client/tests/ScpComm.h"
#include "client/shell/FrameLogin.h"
#include "client/shell/SavedLogin.h"
#include "client/shell/SettingsPages.h"
#include "client/conversation/VoiceComm.h"
#include "platform/vcl/Application.h"
#include "platform/win/Folders.h"
#include "platform/win/Registry.h"

namespace {

// Registry key under HKEY_CURRENT_USER that holds the FirstStart and FlgMinimize markers; every
// open of it passes true, so it is created when missing.
constexpr char kSettingsKey[] = "Software\\ZORV\\ZORV\\Settings\\";

// GetEnvironmentVariableW returns 0 when the variable is unset and the needed size when the buffer
// is too small, so only 0 < n < 1024 is a complete value; anything else gives an empty string,
// which FormCreate replaces with the program's folder.
WideString EnvironmentFolder(const char16_t* name) {
  char16_t buffer[1024];
  const uint32_t n = GetEnvironmentVariableW(name, buffer, 1024);
  return n > 0 && n < 1024 ? WideString(buffer, n) : WideString();
}

// Appends '/' only when the last character is not one already; an empty path stays empty, so the
// callers' empty checks still work.
WideString WithSlash(WideString path) {
  if (!path.empty() && path.back() != u'/') path += u'/';
  return path;
}

}  // namespace

// The order carries dependencies: folders before the log folder and the ini paths, the ini paths
// before ReadLanguageAndFont, the language before BuildPageArea translates its hints, and the
// pages before ReadLoginValues fills Frame81.
void TFormZORV::FormCreate(vcl::TObject*) {
  vcl::SetHintHidePause(60000);

  ExePath = foundation::FromFsPath(win::ProgramFile().string());
  ExeFolder = TTools::ExtractFilePath(ExePath);
  ProgramVersion = GetProgramVersion(ExePath);

  const WideString allUsers = EnvironmentFolder(u"ALLUSERSPROFILE");
  const WideString appData = EnvironmentFolder(u"APPDATA");
  // Example: ALLUSERSPROFILE "C:/Users/All" gives "C:/Users/All/Application Data/ZORV/"; unset or
  // too long, the shared files go beside the program.
  AllUsersFolder = allUsers.empty() ? ExeFolder : WithSlash(allUsers) + u"Application Data/ZORV/";
  UserDataFolder = appData.empty() ? ExeFolder : WithSlash(appData) + u"ZORV/";
  // Both folders must exist before the log, the temporary files and the ini files are placed in
  // them.
  TTools::ForceDirectories(AllUsersFolder);
  TTools::ForceDirectories(UserDataFolder);
  // The downloaded installer lies in the program's private temporary folder, which no other user
  // can write into.
  InstallerPath = foundation::PrivateTempFolder() + u"install_zorv.exe";
  Log.SetFolder(AllUsersFolder);
  // The translate hook falls back to the widened key while no Translator exists yet. The lock hook
  // captures each area's own state before disabling it, so nested locks unwind correctly: an inner
  // lock captures "disabled" and its restorer leaves it so.
  SetGatewayHooks(TGatewayHooks{
      [this](const AnsiString& line) { WriteLog(line); },
      [](const AnsiString& key) { return Translator ? Translator->Translate(key) : vcl::AnsiToWide(key); },
      [this](const AnsiString& key) { ShowError(key); },
      nullptr,
      [this]() -> std::function<void()> {
        const bool work = PanelWorkPlace->Enabled(), buttons = PanelButtonPlace->Enabled(),
                   menu = ImageMenuZORV->Enabled();
        PanelWorkPlace->SetEnabled(false);
        PanelButtonPlace->SetEnabled(false);
        ImageMenuZORV->SetEnabled(false);
        return [this, work, buttons, menu] {
          PanelWorkPlace->SetEnabled(work);
          PanelButtonPlace->SetEnabled(buttons);
          ImageMenuZORV->SetEnabled(menu);
        };
      },
      []() -> std::function<void()> {
        // Same pattern as the lock: the restorer puts back whatever cursor was set before, not the
        // default one.
        const vcl::TCursor before = vcl::Screen->Cursor();
        vcl::Screen->SetCursor(vcl::crHourGlass);
        return [before] { vcl::Screen->SetCursor(before); };
      }});
  IndyTools.Progress().SetTarget(Handle());

  LogAction(100);

  // Switches match exactly and case-sensitively; unknown ones are ignored and repeats do no harm.
  for (int i = 1; i <= ParamCount(); ++i) {
    const std::string a = ParamStr(i);
    if (a == "/Minimize") FlgMinimize = true;
    if (a == "/Test") FlgTest = true;
    if (a == "/Dictionary") FlgDictionary = true;
  }

  // Runs after InstallerPath is set, because it checks for that file and deletes it.
  ReadRegistry();
  TTools::DeleteTempFiles();
  TrimLogFile(AllUsersFolder + u"zorv.log");
  TrimLogFile(AllUsersFolder + u"zorvqzlogz.log");
  WriteBanner();

  // Set before ReadLanguageAndFont and ReadLoginValues, which both open UserIniPath.
  AllUsersIniPath = AllUsersFolder + u"zorv.ini";
  UserIniPath = UserDataFolder + u"zorv.ini";
  LabelVersion->SetCaption(vcl::AnsiToWide(PackedVersionText(ProgramVersion)));

  ReadLanguageAndFont();

  // MsgTools receives the address of FlgQuit, so it sees the live flag, including when the
  // shutdown raises it.
  MsgTools = new TMsgTools(this, &FlgQuit);
  MsgTools->OnGetRect = [this](vcl::TRect& r) { GetWorkAreaRect(r); };
  IOTools = new TIOTools([this](const AnsiString& key) { ShowError(key); });
  // Playback reports go to the window's handle, where PlayFinished handles them.
  VoiceComm = std::make_unique<TVoiceComm>(MakeVoiceCommHost());
  VoiceComm->PlaybackWindow = Handle();
  CoreEventWindow = Handle();
  TimerLiveTM.SetOnTimer([this](vcl::TObject* s) { TimerLiveTMTimer(s); });
  CreateMediaPlayer();

  // Pumping messages here lets the logo paint before the slow page building starts.
  FormZORVLogo = vcl::New<TFormZORVLogo>(this);
  FormZORVLogo->Show();
  vcl::Application->ProcessMessages();

  BuildPageArea();
  CreatePages();
  LoadWordList();
  SetDoubleBuffered(true);
  FrameProgress->SetDoubleBuffered(true);

  SetWidth(806);
  SetHeight(606);
  ZORVSimpleLabelPercentVoice->SetCaption(WideString());
  ZORVSimpleLabelPercentPicture->SetCaption(WideString());
  ZORVSimpleLabelSpeaker->SetCaption(WideString());
  ImageIndicatorDB->SetVisible(false);
  ImageIndicatorTM->SetVisible(true);
  FlgSpeaker = true;
  UpdateSpeakerCaption();
  // One pass is run at once so the status bar is filled before the timer's first tick;
  // ImageIndicatorTM stays shown until VoiceComm reports a login.
  TimerStatusTimer(nullptr);

  // The pages of the work area stand in its middle.
  for (vcl::TControl* frame : {static_cast<vcl::TControl*>(FrameProgress), static_cast<vcl::TControl*>(FrameLogin)}) {
    // Integer centring: a panel 800 wide and a frame 400 wide give a left edge of 200.
    frame->SetLeft((PanelWorkPlace->Width() - frame->Width()) / 2);
    frame->SetTop((PanelWorkPlace->Height() - frame->Height()) / 2);
  }

  PanelButtonPlace->SetEnabled(false);

  // Comes after CreatePages, so Frame81 exists for ShowStoredLogin and FillLanguageAndFont.
  ReadLoginValues();

  // The wait page lies over the work area, outside it, so that it stays lit while the work area
  // is disabled.
  FrameWait = new TFrameWait(this);
  // Its parent is not PanelWorkPlace, so the work area's Left and Top are added to the centring
  // offsets.
  FrameWait->SetParent(PanelBkgndFace);
  FrameWait->SetBounds(PanelWorkPlace->Left() + (PanelWorkPlace->Width() - FrameWait->Width()) / 2,
                       PanelWorkPlace->Top() + (PanelWorkPlace->Height() - FrameWait->Height()) / 2,
                       FrameWait->Width(), FrameWait->Height());
  FrameWait->BringToFront();
  // The host lambdas read UserName, PasswordHash and AllUsersFolder on each call, so a later login
  // is seen without rebuilding ScpComm.
  ScpComm = std::make_unique<TScpComm>(TScpCommHost{
      [this](const AnsiString& line) { WriteLog(line); },
      [this] { return AllUsersFolder; },
      [this] { return UserName; },
      [this] { return PasswordHash; },
      [this](const AnsiString& key) { ShowError(key); }});
}

// A missing FirstStart value marks the first start: the marker is written and the program is
// entered in the run key with /Minimize. Any registry exception is logged and the remaining steps
// are skipped.
void TFormZORV::ReadRegistry() {
  TRegistry registry;
  registry.RootKey = HKEY_CURRENT_USER;
  bool firstStart = false, minimizeValue = false;
  try {
    if (registry.OpenKey(kSettingsKey, true)) {
      firstStart = !registry.ValueExists("FirstStart");
      // Read before the end of this method rewrites the value for the current run.
      minimizeValue = registry.ValueExists("FlgMinimize");
      registry.CloseKey();
    }
    const AnsiString command = "\"" + vcl::WideToAnsi(ExePath) + "\" /Minimize";
    if (firstStart) {
      if (registry.OpenKey(kSettingsKey, true)) {
        registry.WriteString("FirstStart", "");
        registry.CloseKey();
      }
      if (registry.OpenKey(kRunKey, true)) registry.WriteString("ZORV.EXE", command);
    } else if (registry.OpenKey(kRunKey, false)) {
      // Rewritten so that a moved program stays registered; a value removed by hand stays removed.
      if (registry.ValueExists("ZORV.EXE")) registry.WriteString("ZORV.EXE", command);
    }
    // This one call closes whichever key the branch above left open.
    registry.CloseKey();

    // Only in the run after an update does FlgMinimize take the remembered value. The error_code
    // form of remove reports a failure instead of throwing.
    if (TTools::FileExists(InstallerPath)) {
      // The update installer of the previous run: come back the way that run was started.
      FlgMinimize = minimizeValue;
      std::error_code ec;
      std::filesystem::remove(foundation::ToFsPath(InstallerPath), ec);
    }
    // The value exists exactly when this run is minimised, so the next run after an update can
    // repeat it.
    if (registry.OpenKey(kSettingsKey, true)) {
      if (FlgMinimize)
        registry.WriteString("FlgMinimize", "");
      else
        registry.DeleteValue("FlgMinimize");
      registry.CloseKey();
    }
  } catch (const ERegistryException& e) {
    WriteLog(AnsiString("Registry: ") + e.what());
  }
}

void TFormZORV::WriteBanner() {
  const AnsiString rule(120, '=');
  char16_t temp[261] = {};
  // GetTempPathW returns the length without the terminator; 0 is a failure and more than 260 means
  // the buffer is too small, and both log an empty path.
  const uint32_t n = GetTempPathW(261, temp);
  const WideString tempPath = n > 0 && n <= 260 ? WideString(temp, n) : WideString();
  WriteLog("");
  WriteLog(rule);
  WriteLog("Start : " + vcl::WideToAnsi(ExePath) + " " + PackedVersionText(ProgramVersion));
  WriteLog(rule);
  WriteLog("TempPath: " + vcl::WideToAnsi(tempPath));
  WriteLog(rule);
  WriteLog("");
}

// Precedence is training ini, then user ini, then defaults: each deeper ReadString takes the
// current value as its default, so a missing key keeps the outer one. Example: user "u1" with
// training "t1" reads UserDataFolder/u1/t1/t1.ini. The ini objects close at the block's end,
// before SelectLanguage.
void TFormZORV::ReadLanguageAndFont() {
  AnsiString language, font;
  int charset = 1;
  {
    TIniFileZORV ini(UserIniPath);
    language = ini.ReadString("base", "language", DefaultLanguage());
    font = ini.ReadString("base", "font", "Tahoma");
    charset = ini.ReadInteger("base", "charset", 1);
    const AnsiString user = TTools::UnscrambleIniValue(ini.ReadString("login", "username", ""));
    if (!user.empty()) {
      const WideString userFolder = UserDataFolder + vcl::AnsiToWide(user) + u"/";
      TIniFileZORV userIni(userFolder + u"user.ini");
      const AnsiString training = userIni.ReadString("login", "training", "");
      if (!training.empty()) {
        const WideString trainingFolder = userFolder + vcl::AnsiToWide(training) + u"/";
        TIniFileZORV trainingIni(trainingFolder + vcl::AnsiToWide(training) + u".ini");
        language = trainingIni.ReadString("base", "language", language);
        font = trainingIni.ReadString("base", "font", font);
        charset = trainingIni.ReadInteger("base", "charset", charset);
      }
    }
  }
  SelectLanguage(language, font, charset);
}

// Every part is created hidden, owned by the window and parented to PanelWorkPlace;
// FreePageHeaderSet frees them during FormDestroy.
void TFormZORV::BuildPageArea() {
  auto panel = [this](const char* name) {
    auto* p = new vcl::TPanel(this);
    p->SetName(name);
    p->SetParent(PanelWorkPlace);
    p->SetVisible(false);
    p->SetCaption(WideString());
    p->SetBevelOuter(vcl::bvNone);
    p->SetBevelInner(vcl::bvNone);
    p->SetBorderStyle(vcl::bsNone);
    p->SetColor(kPageFrameColor);
    return p;
  };
  PagePanel = panel("PagePanel");
  BrowserPanel = panel("BrowserPanel");

  auto picture = [this](const char* name, const char* resource) {
    auto* img = new vcl::TTntImage(this);
    img->SetName(name);
    img->SetParent(PanelWorkPlace);
    img->SetVisible(false);
    img->SetAutoSize(true);
    img->SetTransparent(true);
    if (resource) LoadResourcePicture(img->Picture(), resource);
    return img;
  };
  auto label = [this](const char* name) {
    auto* l = new vcl::TTntLabel(this);
    l->SetName(name);
    l->SetParent(PanelWorkPlace);
    l->SetVisible(false);
    l->SetAutoSize(true);
    l->SetTransparent(true);
    // The labels use the first button's font family, bold at 11 points.
    l->Font()->SetName(ZORVButtons[0]->Font()->Name());
    l->Font()->SetStyle(l->Font()->Style() + vcl::TFontStyles{vcl::fsBold});
    l->Font()->SetSize(11);
    return l;
  };
  PageHeader = picture("PageHeader", "PANEL_HEADER");
  PageFooter = picture("PageFooter", "PANEL_FOOTER");
  PageCaption = label("PageCaption");
  PageCaption->Font()->SetColor(vcl::clWhite);
  // Without a resource name no picture is loaded, so this header starts empty.
  PageHeaderComm = picture("PageHeaderComm", nullptr);
  // Creates CommTabLabel1 to CommTabLabel4; i % 2 == 0 enables the first and third and disables
  // the second and fourth.
  for (int i = 0; i < 4; ++i) {
    auto* l = label(("CommTabLabel" + vcl::IntToStr(i + 1)).c_str());
    l->SetEnabled(i % 2 == 0);
    l->SetCursor(vcl::crHandPoint);
    CommTabLabels[static_cast<size_t>(i)] = l;
  }
  BrowserHeader = picture("BrowserHeader", "PANEL_HEADER");
  BrowserFooter = picture("BrowserFooter", "PANEL_FOOTER");
  BrowserCaption = label("BrowserCaption");
  BrowserCaption->Font()->SetColor(vcl::clWhite);
  PageInfoImage = picture("PageInfoImage", "INFO");
  PageInfoImage->SetCursor(vcl::crHandPoint);
  PageInfoImage->SetHint(TranslateKey("HINT#IMAGEINFO"));
  PageInfoImage->SetShowHint(true);
  BrowserCloseImage = picture("BrowserCloseImage", "CLOSE");
  BrowserCloseImage->SetCursor(vcl::crHandPoint);
  BrowserCloseImage->SetHint(TranslateKey("HINT#IMAGECLOSE"));
  BrowserCloseImage->SetShowHint(true);
}

void TFormZORV::LoadResourcePicture(vcl::TPicture* picture, const AnsiString& name) {
  // The artwork of the page area ships beside the program as "images/<name>.png"; fuchsia is
  // its transparent colour.
  const WideString path = ProgramImageFile((name + ".png").c_str());
  // A missing or unloadable file silently leaves the picture empty.
  if (!TTools::FileExists(path) || !picture->LoadFromFile(path) || !picture->Graphic()) return;
  picture->Graphic()->SetTransparentColor(vcl::clFuchsia);
  picture->Graphic()->SetTransparentMode(vcl::tmFixed);
}

void TFormZORV::ReadLoginValues() {
  TIniFileZORV ini(UserIniPath);
  UserName = TTools::UnscrambleIniValue(ini.ReadString("login", "username", ""));
  // Only a value that holds a digest counts as a remembered password: an empty or damaged one
  // means there is none (a digest of the empty text would only be sent and refused).
  PasswordHash = shell::ReadRememberedPasswordHash(ini.ReadString("login", "password", ""));
  // When automatic login is on, the user name is always saved as well; saveusername defaults to
  // on.
  AutoLogin = ini.ReadInteger("login", "autologin", 0) != 0;
  SaveUserName = ini.ReadInteger("login", "saveusername", 1) != 0;
  if (AutoLogin) SaveUserName = true;
  // The system settings page holds the remembered-login boxes the automatic login reads.
  if (Frame81) Frame81->ShowStoredLogin(AutoLogin, SaveUserName);
  // Read from the user ini alone; ReadLanguageAndFont does not store into these fields.
  FontName = ini.ReadString("base", "font", "Tahoma");
  Charset = ini.ReadInteger("base", "charset", 1);
  if (Frame81) FillLanguageAndFont();
}

// Matching uses the first three characters, and the loop does not stop, so the last matching item
// is selected; with no match, no item is chosen. Charset is narrowed to 8 bits.
void TFormZORV::FillLanguageAndFont() {
  TZORVComboBox* list = Frame81->ZORVComboBoxLanguages;
  // Filled, not chosen: the change handler stays out of it.
  const vcl::TNotifyEvent onChange = list->OnChange;
  list->OnChange = nullptr;
  list->GetItems()->Clear();
  if (Translator) Translator->ListLanguages(*list->GetItems());
  const WideString current = vcl::AnsiToWide(Language);
  for (int i = 0; i < list->GetItems()->Count(); ++i)
    if (list->GetItems()->Strings(i).substr(0, 3) == current.substr(0, 3)) list->SetItemIndex(i);
  list->OnChange = onChange;
  Frame81->ZORVSimpleLabelFont->SetCaption(vcl::AnsiToWide(FontName));
  Frame81->Charset = static_cast<uint8_t>(Charset);
}
