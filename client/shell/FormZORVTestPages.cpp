// The main window's side of the server test pages: what the test list and the runner reach of it.
#include <cstdlib>

#include "client/shell/FormZORV.h"
#include "client/tests/FrameWait.h"
#include "client/tests/ScpComm.h"
#include "client/tests/pages/TestPagesContext.h"
#include "platform/vcl/Application.h"

namespace {

// The learner's results pages: ZORV_PORTAL_HOST, else the service host.
AnsiString PortalBaseSetting() {
  if (const char* host = std::getenv("ZORV_PORTAL_HOST"); host && *host) return "http://" + AnsiString(host) + "/";
  return "http://" + TFormZORV::ServiceHostSetting() + "/";
}

}  // namespace

// Each callback captures this and reads the window's state at call time. ClearTestPagesContext
// drops them all during FreePagesAndDialogs, so nothing reaches the window afterwards.
void TFormZORV::FillTestPagesContext() {
  TTestPagesContext& c = TestPagesContext();
  c.ScpComm = [this] { return ScpComm.get(); };
  c.ShowWait = [this](const AnsiString& key) {
    if (!FrameWait) return;
    FrameWait->SetStatus(TranslateKey(key));
    FrameWait->ShowWait(true);
    // Pumping messages lets the wait page paint before the caller's blocking work begins.
    vcl::Application->ProcessMessages();
  };
  c.HideWait = [this] {
    if (FrameWait) FrameWait->ShowWait(false);
    Repaint();
  };
  c.WriteLog = [this](const AnsiString& line) { WriteLog(line); };
  c.Error = [this](const AnsiString& key, const WideString& detail) { ShowError(key, detail); };
  c.Message = [this](const AnsiString& key) { ShowMsg(key); };
  c.Question = [this](const AnsiString& key, int defaultButton) {
    // Without MsgTools, the default button is returned as if it had been chosen.
    return MsgTools ? MsgTools->Question(key, defaultButton) : defaultButton;
  };
  c.Busy = [this](bool busy) { SetBusy(busy); };
  c.PageHeader = [this] { return PageCaption->Caption(); };
  c.SetPageHeader = [this](const WideString& text) { PageCaption->SetCaption(text); };
  c.SetTimeLabel = [this](const WideString& text) { ZORVSimpleLabelTime->SetCaption(text); };
  c.PageContainer = [this]() -> vcl::TWinControl* { return PagePanel; };
  c.UpdateHelpLink = [this] { UpdateHelpLink(); };
  c.LogAction = [this](int32_t code) { LogAction(code); };
  c.LeaveCurrentFrame = [this] { return LeaveCurrentFrame(); };
  // The test list opens the way a click on the second main button does.
  c.ShowTestList = [this] { ZORVButtonClick(ZORVButtons[1]); };
  c.RepaintMainWindow = [this] { Repaint(); };
  c.PortalBase = [] { return PortalBaseSetting(); };
  c.MediaFolder = [this] { return MediaFolder; };
  c.UserFolder = [this] { return UserFolder; };
  c.ProgramVersion = [this] { return ProgramVersion; };
  c.Random = [this](int32_t n) { return RandomNumber(n); };
  c.LearnedLanguage = [this] { return TargetLanguage; };
  c.UserIniFile = [this] { return UserIniFile; };
  c.VoiceComm = [this] { return VoiceComm.get(); };
}

// A value-initialised context replaces every callback with an empty one.
void TFormZORV::ClearTestPagesContext() { TestPagesContext() = TTestPagesContext{}; }
