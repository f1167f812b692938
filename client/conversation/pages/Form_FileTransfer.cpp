/*
 * One window per file offer, sending or receiving, built in code from a TTransferOffer and driven
 * through the services it is given. Its State moves from kWaiting through kTransferring to
 * kFinished and kClosed. The Show* calls from transfer events act only while the transfer is
 * waiting or running, and the two buttons accept, deny, stop or close depending on that state.
 * Handlers that pump messages (the save dialog, the question, ProcessMessages) hold a
 * HandlerScope, so that a Dispose arriving meanwhile only hides the window and the last scope to
 * end frees it. Sizes and speeds are shown with a decimal comma in units picked by thresholds.
 */
#include "client/conversation/pages/Form_FileTransfer.h"

#include <algorithm>
#include <cstdio>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/pages/ChatPageParts.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/TrayIcon.h"

namespace {

// Without a translator the key itself is shown, widened.
WideString FileTransferText(const AnsiString& key) {
  return Translator ? Translator->Translate(key) : vcl::AnsiToWide(key);
}

// A number in the format "0", "0.0" or "0.00" with the user's decimal comma.
WideString FileTransferNumber(double value, int decimals) {
  char text[64];
  // For example 12.345 with one decimal becomes "12.3" here and "12,3" after the loop.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  for (char& c : s)
    if (c == '.') c = ',';
  return vcl::AnsiToWide(s);
}

// Divisor, number of decimals and suffix for one magnitude band.
struct FileTransferUnit {
  double divisor;
  int decimals;
  const char16_t* unit;
};

// The thresholds are decimal but the divisors are binary: 2000 gives "2000 B", 2001 gives "1,95
// KB", and 15000 gives "14,65 KB".
FileTransferUnit SizeUnit(int64_t bytes) {
  if (bytes <= 2000) return {1, 0, u" B"};
  if (bytes <= 20000) return {1024, 2, u" KB"};
  if (bytes <= 200000) return {1024, 1, u" KB"};
  if (bytes <= 2000000) return {1048576, 2, u" MB"};
  return {1048576, 1, u" MB"};
}

// The bands are half those of sizes, with a whole-number KB band: 500000 B/s gives 500000 / 1024 =
// 488.28, shown as "488 KB".
FileTransferUnit SpeedUnit(int64_t bytesPerSecond) {
  if (bytesPerSecond <= 1000) return {1, 0, u" B"};
  if (bytesPerSecond <= 10000) return {1024, 2, u" KB"};
  if (bytesPerSecond <= 100000) return {1024, 1, u" KB"};
  if (bytesPerSecond <= 1000000) return {1024, 0, u" KB"};
  return {1048576, 2, u" MB"};
}

// The offered name came from the peer: only its last component is ever used as a name.
WideString OfferedFileName(const WideString& name) {
  // Any of slash, backslash or colon ends a component. "C:\x\a.txt" gives "a.txt", a bare name
  // stays as it is, and a trailing separator gives an empty name.
  const size_t cut = name.find_last_of(u"/\\:");
  return cut == WideString::npos ? name : name.substr(cut + 1);
}

// Only A to Z are changed; every other character stays as it is.
WideString LowerAscii(WideString text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

}  // namespace

// Counts nested handlers in handlerDepth_. When the outermost scope ends after a Dispose, it frees
// the window, so nothing may touch the window after its scope ends.
class TForm_FileTransfer::HandlerScope {
 public:
  explicit HandlerScope(TForm_FileTransfer* w) : w_(w) { ++w_->handlerDepth_; }
  ~HandlerScope() {
    if (--w_->handlerDepth_ == 0 && w_->disposed_) w_->Free();
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;
  // The window was given up while the handler waited: it must not act any more.
  bool Gone() const { return w_->disposed_; }

 private:
  TForm_FileTransfer* w_;
};

// The form has no owner; it is freed only through Dispose or a HandlerScope.
TForm_FileTransfer::TForm_FileTransfer(const TTransferOffer& offer, TFileTransferServices services)
    : vcl::TForm(nullptr), services_(std::move(services)) {
  TimerFlash.SetEnabled(false);
  TimerFlash.SetInterval(kFlashMs);
  StartTime = vcl::Now();
  PartnerId = offer.PartnerId;
  Nick = offer.Nick;
  FullName = offer.FullName;
  // A received name keeps only the peer's last component. A sent one keeps the local full path,
  // which is needed to record it after a success.
  FilePath = offer.Direction == kReceiving ? OfferedFileName(offer.FilePath) : offer.FilePath;
  // Sizes, counts and speeds come from the peer: a negative one reads as 0.
  FileSize = std::max<int32_t>(offer.FileSize, 0);
  Direction = offer.Direction;
  TransferId = offer.TransferId;
  State = kWaiting;

  SetName("Form_FileTransfer");
  SetBorderStyle(vcl::bsSingle);
  // Only the minimise icon is set, so the window is left through its right button.
  SetBorderIcons(vcl::TBorderIcons{vcl::biMinimize});
  SetPosition(vcl::poDefault);
  SetColor(kWindowColor);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  Font()->SetColor(kNormalColor);
  SetClientWidth(474);
  SetClientHeight(147);
  SetVisible(false);

  // Makes a transparent Tahoma label of height -11 in the normal colour, bold when asked.
  auto label = [this](const char* name, vcl::TWinControl* parent, int left, int top, const char16_t* text,
                      bool bold) {
    auto* l = vcl::New<TZORVSimpleLabel>(this);
    l->SetName(name);
    l->SetParent(parent);
    l->SetLeft(left);
    l->SetTop(top);
    l->SetTransparent(true);
    l->SetCaption(text);
    l->Font()->SetName("Tahoma");
    l->Font()->SetHeight(-11);
    l->Font()->SetColor(kNormalColor);
    if (bold) l->Font()->SetStyle({vcl::fsBold});
    return l;
  };
  ZORVSimpleLabelPartner = label("ZORVSimpleLabelPartner", this, 12, 16, u"partner", true);
  ZORVSimpleLabelUsername = label("ZORVSimpleLabelUsername", this, 80, 16, u"username", true);

  ZORVPanelBkgnd = vcl::New<TZORVPanel>(this);
  ZORVPanelBkgnd->SetName("ZORVPanelBkgnd");
  ZORVPanelBkgnd->SetParent(this);
  ZORVPanelBkgnd->SetBounds(8, 32, 457, 73);
  ZORVPanelBkgnd->SetColor(kPanelColor);
  ZORVPanelBkgnd->SetBevelOuter(vcl::bvNone);
  ZORVPanelBkgnd->SetBevelInner(vcl::bvLowered);
  ZORVPanelBkgnd->SetCaption(u"");

  ZORVSimpleLabelFilename = label("ZORVSimpleLabelFilename", ZORVPanelBkgnd, 12, 8, u"filename", false);
  ZORVSimpleLabelFilename->SetAutoSize(false);
  // With auto size off, the bounds stay fixed and a long name does not widen the label.
  ZORVSimpleLabelFilename->SetBounds(12, 8, 325, 13);

  ProgressBar = vcl::New<vcl::TProgressBar>(this);
  ProgressBar->SetName("ProgressBar");
  ProgressBar->SetParent(ZORVPanelBkgnd);
  ProgressBar->SetBounds(10, 25, 439, 19);
  ProgressBar->SetMin(0);
  ProgressBar->SetMax(100);
  // The bar's position is the percentage itself.
  ProgressBar->SetStep(1);

  // Right-aligned: the right edge stays where the design put it, under the bar's end.
  auto rightLabel = [&](const char* name, int top, const char16_t* text) {
    auto* l = label(name, ZORVPanelBkgnd, 0, top, text, false);
    l->SetAutoSize(false);
    l->SetAlignment(vcl::taRightJustify);
    // 249 + 200 = 449, which is the bar's right end (10 + 439), so the right-aligned text ends
    // under it.
    l->SetBounds(249, top, 200, 13);
    return l;
  };
  ZORVSimpleLabelPercent = rightLabel("ZORVSimpleLabelPercent", 8, u"%");
  ZORVSimpleLabelStatus = label("ZORVSimpleLabelStatus", ZORVPanelBkgnd, 12, 48, u"status", true);
  ZORVSimpleLabelFilesize = rightLabel("ZORVSimpleLabelFilesize", 48, u"filesize");

  ZORVColorCheckAutoClose = vcl::New<TZORVColorCheck>(this);
  ZORVColorCheckAutoClose->SetName("ZORVColorCheckAutoClose");
  ZORVColorCheckAutoClose->SetParent(this);
  ZORVColorCheckAutoClose->SetBounds(10, 114, 215, 21);
  ZORVColorCheckAutoClose->SetCaption(u"Automatikus lezárás");
  ZORVColorCheckAutoClose->SetBkgndColor(kWindowColor);
  ZORVColorCheckAutoClose->Font()->SetColor(kNormalColor);
  if (DataModuleZORV) ZORVColorCheckAutoClose->SetImages(DataModuleZORV->ImageListCheck);
  // Checked by default, so a successful transfer closes its window by itself (see ShowResult).
  ZORVColorCheckAutoClose->SetChecked(true);

  auto button = [this](const char* name, int left) {
    return chatparts::Button(this, this, name, u"", left, 114, 113, kWindowColor);
  };
  // Captions and visibility come later from FormCreate and OnlyRightButton, according to the
  // direction and the state.
  ZORVColorButton1 = button("ZORVColorButton1", 232);
  ZORVColorButton2 = button("ZORVColorButton2", 352);

  TntSaveDialog = vcl::New<vcl::TTntSaveDialog>(this);
  TntSaveDialog->SetName("TntSaveDialog");

  TimerFlash.SetOnTimer([this](vcl::TObject* s) { TimerFlashTimer(s); });
  ZORVColorButton1->OnClick = [this](vcl::TObject* s) { ZORVColorButton1Click(s); };
  ZORVColorButton2->OnClick = [this](vcl::TObject* s) { ZORVColorButton2Click(s); };
  OnClose = [this](vcl::TObject* s, vcl::TCloseAction& a) { FormClose(s, a); };
  OnResize = [this](vcl::TObject* s) { FormResize(s); };
  if (Translator) Translator->TranslateForm(this);
  // Runs after TranslateForm, so the captions it sets from keys and from the offer replace the
  // design texts.
  FormCreate(this);
}

TForm_FileTransfer::~TForm_FileTransfer() { TimerFlash.SetEnabled(false); }

void TForm_FileTransfer::CreateParams(vcl::TCreateParams& params) {
  vcl::TForm::CreateParams(params);
  // With no parent window and the app-window style, the window has its own task-bar button and is
  // not minimised or hidden together with the main window.
  params.WndParent = nullptr;
  params.ExStyle |= vcl::WS_EX_APPWINDOW;
}

void TForm_FileTransfer::FormCreate(vcl::TObject*) {
  SetCaption(FileTransferText("FILETRANSFER#HEADER"));
  // The full name with the nick in parentheses, or the nick alone when there is no full name.
  ZORVSimpleLabelUsername->SetCaption(FullName.empty() ? vcl::AnsiToWide(Nick)
                                                       : FullName + u" (" + vcl::AnsiToWide(Nick) + u")");
  ZORVSimpleLabelFilename->SetCaption(OfferedFileName(FilePath));
  ZORVSimpleLabelPercent->SetCaption(u"");
  ZORVSimpleLabelFilesize->SetCaption(FormatSize(FileSize));
  // A sender waits with Cancel alone. A receiver gets Save and Cancel, and the window flashes
  // until the user takes it up.
  if (Direction == kSending) {
    ZORVSimpleLabelPartner->SetCaption(FileTransferText("FILETRANSFER#CIMZETT") + u":");
    SetStatus("FILETRANSFER#WAITINGFORRECEIVER", kNormalColor);
    OnlyRightButton("FILETRANSFER#CANCEL");
  } else {
    ZORVSimpleLabelPartner->SetCaption(FileTransferText("FILETRANSFER#FELADO") + u":");
    SetStatus("FILETRANSFER#WAITINGFORSAVE", kNormalColor);
    ZORVColorButton1->SetCaption(FileTransferText("FILETRANSFER#SAVE"));
    ZORVColorButton1->SetVisible(true);
    ZORVColorButton2->SetCaption(FileTransferText("FILETRANSFER#CANCEL"));
    ZORVColorButton2->SetVisible(true);
    TimerFlash.SetEnabled(true);
  }
}

// The suffix, such as an error number, is appended to the translated text.
void TForm_FileTransfer::SetStatus(const AnsiString& key, vcl::TColor color, const WideString& suffix) {
  ZORVSimpleLabelStatus->Font()->SetColor(color);
  ZORVSimpleLabelStatus->SetCaption(FileTransferText(key) + suffix);
}

// The left button is hidden and emptied; the right one gets the given key's text.
void TForm_FileTransfer::OnlyRightButton(const AnsiString& rightKey) {
  ZORVColorButton1->SetVisible(false);
  ZORVColorButton1->SetCaption(u"");
  ZORVColorButton2->SetCaption(FileTransferText(rightKey));
  ZORVColorButton2->SetVisible(true);
}

void TForm_FileTransfer::Finish(const AnsiString& statusKey, vcl::TColor color, const WideString& suffix) {
  State = kFinished;
  SetStatus(statusKey, color, suffix);
  OnlyRightButton("FILETRANSFER#CLOSE");
}

// Only a waiting or running transfer takes its events. A finished window keeps what it shows: a
// transfer cut by a hang-up hears of its end again from both sides, later and as errors. A closed
// one waits only to be freed, and must not be brought back into a state that keeps it.
bool TForm_FileTransfer::InProgress() const { return State == kWaiting || State == kTransferring; }

void TForm_FileTransfer::ShowDenied() {
  // A denial only ends a transfer that is still waiting or running.
  if (InProgress()) Finish("FILETRANSFER#DENY", kAlertColor);
}

void TForm_FileTransfer::ShowSending() {
  if (!InProgress()) return;
  State = kTransferring;
  SetStatus("FILETRANSFER#SENDING", kNormalColor);
  OnlyRightButton("FILETRANSFER#CANCEL");
}

void TForm_FileTransfer::ShowError(int32_t errNum) {
  if (!InProgress()) return;
  // A receive under way leaves a part under the chosen name, whatever ended it.
  const bool cut = Direction == kReceiving && State == kTransferring;
  Finish(cut ? "FILETRANSFER#INCOMPLETE" : "FILETRANSFER#ERROR", kAlertColor,
         u" (" + vcl::AnsiToWide(vcl::IntToStr(errNum)) + u")");
}

void TForm_FileTransfer::ShowStopped() {
  if (!InProgress()) return;
  // A receive that had begun leaves a part of the file under the chosen name (kept for a resume).
  const bool cut = Direction == kReceiving && State == kTransferring;
  Finish(cut ? "FILETRANSFER#INCOMPLETE" : "FILETRANSFER#STOP", kAlertColor);
}

void TForm_FileTransfer::ShowProgress(int32_t transferred, int32_t fileSize, int32_t speed) {
  // Progress counts only while a transfer is running; reports made while waiting are ignored.
  if (State != kTransferring) return;
  transferred = std::max<int32_t>(transferred, 0);
  fileSize = std::max<int32_t>(fileSize, 0);
  speed = std::max<int32_t>(speed, 0);
  ZORVSimpleLabelFilesize->SetCaption(FormatProgress(transferred, fileSize));
  // For example 512000 of 1024000 bytes gives 50, shown as "50,0 %", with the size label reading
  // "0,49/0,98 MB".
  if (fileSize != 0) {
    // A peer may report more than the size: the bar and the figure stop at 100.
    const double percent = std::clamp(static_cast<double>(transferred) / fileSize * 100, 0.0, 100.0);
    // The position truncates, so 99.96 shows a bar at 99.
    ProgressBar->SetPosition(static_cast<int>(percent));
    ZORVSimpleLabelPercent->SetCaption(FileTransferNumber(percent, 1) + u" %");
  } else {
    ProgressBar->SetPosition(0);
    ZORVSimpleLabelPercent->SetCaption(u"");
  }
  const int left = SecondsLeft(transferred, fileSize, speed);
  // The seconds are turned into a fraction of a day for TimeToStr, so 90 reads as one minute
  // thirty. An unknown estimate shows "~~:~~:~~".
  const WideString time =
      left < kUnknownSecondsLeft ? vcl::AnsiToWide(vcl::TimeToStr(left / 86400.0)) : WideString(u"~~:~~:~~");
  ZORVSimpleLabelStatus->Font()->SetColor(kNormalColor);
  ZORVSimpleLabelStatus->SetCaption(FileTransferText("FILETRANSFER#TIMELEFT") + u": " + time + u" (" +
                                    FormatSpeed(speed) + u"/s)");
}

void TForm_FileTransfer::ShowResult(bool ok) {
  if (!InProgress()) return;
  State = kFinished;
  if (ok) {
    // The history records the chosen save path for a receive and the local path for a send.
    if (Direction == kReceiving) {
      if (services_.AddFileReceived) services_.AddFileReceived(PartnerId, FullName, Nick, SavePath, StartTime);
    } else if (services_.AddFileSent) {
      services_.AddFileSent(PartnerId, FullName, Nick, FilePath, StartTime);
    }
    SetStatus("FILETRANSFER#OK", kNormalColor);
  } else {
    SetStatus("FILETRANSFER#ERROR", kAlertColor);
  }
  OnlyRightButton("FILETRANSFER#CLOSE");
  // State is already kFinished here, so this click moves the window to kClosed and closes it.
  if (ok && ZORVColorCheckAutoClose->Checked()) ZORVColorButton2->Click();
}

void TForm_FileTransfer::ShowWindow(bool quietly) {
  // A visible show takes the focus like any window.
  if (!quietly) {
    SetVisible(true);
    return;
  }
  // Without taking the focus. Minimised where the tray's balloon tells of it (that minimising is not
  // the user's and keeps the flash); without a tray there may be no task bar to show a minimised
  // window in either, so it opens in front.
  HandlerScope scope(this);
  // While this flag is set, FormResize does not take the minimise as the user's and keeps the
  // flash going.
  quietShow_ = true;
  SetWindowState(vcl::TCoolTrayIcon::TrayAvailable() ? vcl::wsMinimized : vcl::wsNormal);
  ShowInactive();
  // Lets the show and the resize messages run while the flag is still set. A Dispose arriving here
  // is held off by the scope.
  vcl::Application->ProcessMessages();
  quietShow_ = false;
}

void TForm_FileTransfer::BringUp() {
  HandlerScope scope(this);
  // The user has taken the window up: the flash stops and the window is restored before it comes
  // to the front.
  TimerFlash.SetEnabled(false);
  SetWindowState(vcl::wsNormal);
  vcl::Application->ProcessMessages();
  BringToFront();
}

void TForm_FileTransfer::Dispose() {
  TimerFlash.SetEnabled(false);
  // Inside a handler the window is only hidden and marked; the handler's HandlerScope frees it
  // when the handler ends.
  if (handlerDepth_ > 0) {
    disposed_ = true;
    SetVisible(false);
    return;
  }
  Free();
}

void TForm_FileTransfer::FormClose(vcl::TObject*, vcl::TCloseAction&) {
  // Posted, not called, so the main window handles it after this handler has returned.
  if (services_.MainWindow) PostMessage(services_.MainWindow, kClosedMessage, 0, 0);
}

void TForm_FileTransfer::FormResize(vcl::TObject*) {
  // A minimise by the user stops the flash; the quiet one from ShowWindow does not.
  if (TimerFlash.Enabled() && !quietShow_ && WindowState() == vcl::wsMinimized) TimerFlash.SetEnabled(false);
}

void TForm_FileTransfer::TimerFlashTimer(vcl::TObject*) {
  ++Flashes;
  FlashWindow();
}

void TForm_FileTransfer::ZORVColorButton1Click(vcl::TObject*) {
  // Saving applies only to a receive still waiting to be accepted.
  if (Direction != kReceiving || State != kWaiting) return;
  HandlerScope scope(this);
  const WideString offered = OfferedFileName(FilePath);
  TntSaveDialog->SetFileName(offered);
  const WideString ext = TTools::ExtractFileExt(offered);
  // The extension includes its dot: ".PDF" gives the filter "pdf files |*.pdf". A lone dot gives
  // no filter.
  if (ext.size() > 1) {
    const WideString bare = LowerAscii(ext.substr(1));
    TntSaveDialog->SetDefaultExt(bare);
    TntSaveDialog->SetFilter(bare + u" files |*." + bare);
    TntSaveDialog->SetFilterIndex(1);
  } else {
    TntSaveDialog->SetDefaultExt(u"");
    TntSaveDialog->SetFilter(u"");
  }
  // The dialog pumps messages, so the window may have been disposed, or the transfer denied or
  // stopped, by the time it returns; then nothing is accepted.
  if (!TntSaveDialog->Execute() || scope.Gone() || State != kWaiting) return;
  const WideString chosen = TntSaveDialog->FileName();
  if (chosen.empty()) return;
  SavePath = chosen;
  if (TTools::FileExists(SavePath)) {
    // Without a Question service the answer counts as No (2), so an existing file is never
    // overwritten unasked.
    const int answer = services_.Question ? services_.Question("QST#FILETRANSFER_OVERWRITE", 2) : 2;
    if (answer != 1 || scope.Gone() || State != kWaiting) return;
  }
  if (services_.Accept) services_.Accept(TransferId, SavePath);
  State = kTransferring;
  SetStatus("FILETRANSFER#RECEIVING", kNormalColor);
  OnlyRightButton("FILETRANSFER#CANCEL");
}

void TForm_FileTransfer::ZORVColorButton2Click(vcl::TObject*) {
  HandlerScope scope(this);
  // Declining an offer that is still waiting denies it and closes the window, with no finished
  // state shown.
  if (Direction == kReceiving && State == kWaiting) {
    if (services_.Deny) services_.Deny(TransferId);
    State = kClosed;
    Close();
    return;
  }
  if (State == kWaiting || State == kTransferring) {
    if (services_.Stop) services_.Stop(TransferId);
    // Taken before ShowStopped, which moves the state on to kFinished.
    const bool cut = Direction == kReceiving && State == kTransferring;
    ShowStopped();
    // The user is told of the part left behind before the window goes.
    if (cut) return;
  }
  // Also reached right after a stop that left no part behind, so a sender's Cancel while waiting
  // stops and closes in one click. A stopped receive stays open until a second click.
  if (State == kFinished) {
    State = kClosed;
    Close();
  }
}

WideString TForm_FileTransfer::FormatSize(int64_t bytes) {
  const FileTransferUnit u = SizeUnit(bytes);
  return FileTransferNumber(static_cast<double>(bytes) / u.divisor, u.decimals) + u.unit;
}

WideString TForm_FileTransfer::FormatSpeed(int64_t bytesPerSecond) {
  const FileTransferUnit u = SpeedUnit(bytesPerSecond);
  return FileTransferNumber(static_cast<double>(bytesPerSecond) / u.divisor, u.decimals) + u.unit;
}

// Both figures use the unit chosen for the file size, so they read in the same unit.
WideString TForm_FileTransfer::FormatProgress(int64_t transferred, int64_t fileSize) {
  const FileTransferUnit u = SizeUnit(fileSize);
  return FileTransferNumber(static_cast<double>(transferred) / u.divisor, u.decimals) + u"/" +
         FileTransferNumber(static_cast<double>(fileSize) / u.divisor, u.decimals) + u.unit;
}

int TForm_FileTransfer::SecondsLeft(int64_t transferred, int64_t fileSize, int64_t speed) {
  if (speed <= 0) return kUnknownSecondsLeft;
  // Rounded to the nearest second: 1000 bytes left at 300 B/s gives 3.33 + 0.5, which truncates to
  // 3. More transferred than the size reported gives 0.
  const double left = static_cast<double>(fileSize - transferred) / static_cast<double>(speed) + 0.5;
  if (left >= kUnknownSecondsLeft) return kUnknownSecondsLeft;
  return left < 0 ? 0 : static_cast<int>(left);
}
