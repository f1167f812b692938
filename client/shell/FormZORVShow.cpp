// Showing, hiding and moving the main window; its first showing ends the splash, checks the free
// space, asks the bootstrap page for the gateway hosts and starts the synchronisation.
#include <cstdlib>

#include "client/controls/FormZORVLogo.h"
#include "client/controls/FrameProgress.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/history/HistoryTools.h"
#include "client/foundation/BinaryTools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "client/shell/FrameLogin.h"
#include "client/shell/SettingsPages.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "client/shell/FormZORV.h"
#include "platform/vcl/Application.h"
#include "platform/win/System.h"

void TFormZORV::FormShow(vcl::TObject*) {
  LogAction(101);
  SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
  if (FlgQuit) return;
  // The splash lives until the first showing: later showings (from the tray) stop here.
  if (!FormZORVLogo) return;
  WaitForSplash();

  CheckFreeSpace();
  // The bootstrap page names the gateway hosts; else the ones kept from the last reply, else the
  // built-in second hosts.
  LoadHostSettings(UserIniPath);
  PostMessage(Handle(), zorvmsg::StartUp, 0, 0);
  CoolTrayIcon->SetEnabled(true);
}

void TFormZORV::WaitForSplash() {
  // The logo stays its minimum time (or until clicked); messages and timers run meanwhile.
  while (FormZORVLogo->TimerShowMin.Enabled()) vcl::Application->HandleMessage();
  FormZORVLogo->Free();
  FormZORVLogo = nullptr;
}

void TFormZORV::CheckFreeSpace() {
  auto freeBytes = [](const WideString& path) -> uint64_t {
    uint32_t sectors = 0, bytes = 0, clusters = 0, total = 0;
    if (!GetDiskFreeSpaceW(path.c_str(), &sectors, &bytes, &clusters, &total)) return kFreeSpaceLimit;
    return uint64_t{sectors} * bytes * clusters;
  };
  if (freeBytes(ExePath) < kFreeSpaceLimit || freeBytes(AllUsersIniPath) < kFreeSpaceLimit)
    ShowError("ERR#DISKFREESPACE");
}

void TFormZORV::FormHide(vcl::TObject*) {
  LogAction(102);
  // Hidden in the notification area, the whole program yields to everything else.
  if (!FlgQuit) SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS);
}

void TFormZORV::TntPopupMenuTrayIconZORVRestoreClick(vcl::TObject*) {
  PostMessage(Handle(), zorvmsg::RestoreWindow, 0, 0);
}

void TFormZORV::TntPopupMenuTrayIconZORVCloseClick(vcl::TObject*) {
  FlgQuit = true;
  Close();
}

void TFormZORV::ButtonAppCloseClick(vcl::TObject* Sender) {
  const bool control = (GetKeyState(VK_LCONTROL) & 0x8000) || (GetKeyState(VK_RCONTROL) & 0x8000) ||
                       (GetKeyState(VK_CONTROL) & 0x8000);
  if (control)
    TntPopupMenuTrayIconZORVCloseClick(Sender);
  else
    Close();
}

void TFormZORV::ButtonAppMinimizeClick(vcl::TObject*) { SetWindowState(vcl::wsMinimized); }

void TFormZORV::HideToTray() {
  if (vcl::TCoolTrayIcon::TrayAvailable())
    Hide();
  else
    SetWindowState(vcl::wsMinimized);
}

void TFormZORV::ImageHeaderMouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState Shift, int X, int Y) {
  if (!Shift.Contains(vcl::ssLeft)) return;
  TimerMoveWindow.SetEnabled(true);
  DragOrigin = vcl::TPoint(X, Y);
}

void TFormZORV::ImageHeaderMouseMove(vcl::TObject*, vcl::TShiftState Shift, int X, int Y) {
  if (!Shift.Contains(vcl::ssLeft) || !FlgDragging) return;
  FlgDragging = false;
  SetBounds(Left() + X - DragOrigin.x, Top() + Y - DragOrigin.y, Width(), Height());
}

void TFormZORV::ImageHeaderMouseUp(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {
  TimerMoveWindow.SetEnabled(false);
}

void TFormZORV::TimerMoveWindowTimer(vcl::TObject*) { FlgDragging = true; }

void TFormZORV::GetWorkAreaRect(vcl::TRect& rect) {
  rect.Left = Left() + PanelWorkPlace->Left();
  rect.Top = Top() + PanelWorkPlace->Top();
  rect.Right = rect.Left + PanelWorkPlace->Width();
  rect.Bottom = rect.Top + PanelWorkPlace->Height();
}

AnsiString TFormZORV::DefaultLanguage() { return Translator ? Translator->DefaultLanguage() : AnsiString("HUN"); }

void TFormZORV::SelectLanguage(const AnsiString& language, const AnsiString& font, int charset) {
  if (Translator) {
    // A language without its file keeps the current one.
    Translator->SetLanguage(language);
    Translator->SetFont(font, charset);
    Translator->TranslateForm(this);
    Language = Translator->GetLanguage();
  } else {
    Language = language;
  }
  FontName = font;
  Charset = charset;
}

WideString TFormZORV::TranslateKey(const AnsiString& key) {
  return Translator ? Translator->Translate(key) : vcl::AnsiToWide(key);
}

WideString TFormZORV::DataFolderOfProgram() const {
  if (const char* dir = std::getenv("ZORV_DATA_DIR"); dir && *dir) {
    WideString d = vcl::Utf8ToWide(dir);
    if (d.back() != u'/') d += u'/';
    return d;
  }
  return ExeFolder;
}
