// The main window's handlers of the core library's call and session events: the ring and the
// incoming-call window, call progress, the session and call outcome codes, and the server commands
// the communication server relays.
#include <ctime>

#include "client/conversation/CallAcceptance.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/Form_IncomingCall.h"
#include "client/conversation/pages/Frame32.h"
#include "client/drills/history/HistoryTools.h"
#include "client/drills/pages/DrillPage.h"
#include "client/lessons/pages/Frame4.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/Frame4_3.h"
#include "client/lessons/pages/Frame4_4.h"
#include "client/shell/FormZORV.h"
#include "client/shell/ServerCommands.h"
#include "platform/vcl/Clock.h"
#include "platform/win/Shell.h"
#include "platform/win/SingleInstance.h"

namespace {

constexpr int kCoreNoticeMs = 15000;
// A refusal after more than this many seconds of calling leaves the partner a missed-call notice.
constexpr int64_t kMissedCallSeconds = 80;
constexpr const char* kMissedCallText = "$$$CALL$$$";
// The audio editor's start window raises itself on this message.
constexpr UINT kWavesmithRestore = WM_USER + 1;

// What a session code does besides its log line: the mode it falls back to (0 none) and the
// timed notice it shows.
struct TTelmanReaction {
  int code;
  const char* name;
  bool toChat;
  const char* notice;
  bool error;
};

constexpr TTelmanReaction kTelmanReactions[] = {
    {CB_TELMAN_CALL_FORACCEPTED, "CB_TELMAN_CALL_FORACCEPTED", false, nullptr, false},
    {CB_TELMAN_CALL_FORREJECTED, "CB_TELMAN_CALL_FORREJECTED", true, "MSG#CB_TELMAN_CALL_FORREJECTED", false},
    {CB_TELMAN_CALL_INTERROR, "CB_TELMAN_CALL_INTERROR", true, "ERR#CB_TELMAN_INTERROR", true},
    {CB_TELMAN_CALL_BUSY, "CB_TELMAN_CALL_BUSY", true, "MSG#CB_TELMAN_BUSY", false},
    {CB_TELMAN_CALL_OWNBUSY, "CB_TELMAN_CALL_OWNBUSY", true, "MSG#CB_TELMAN_OWNBUSY", false},
    {CB_TELMAN_CALL_OFFLINE, "CB_TELMAN_CALL_OFFLINE", true, "MSG#CB_TELMAN_OFFLINE", false},
    {CB_TELMAN_CALL_END, "CB_TELMAN_CALL_END", true, "MSG#CB_TELMAN_CALL_END", false},
    {CB_TELMAN_CALL_STOPPED, "CB_TELMAN_CALL_STOPPED", false, nullptr, false},
    {CB_TELMAN_TIMEOUT, "CB_TELMAN_TIMEOUT", true, "ERR#CB_TELMAN_TIMEOUT", true},
    {CB_TELMAN_DISCONNECTED, "CB_TELMAN_DISCONNECTED", false, nullptr, false},
    {CB_TELMAN_CONNECTFAIL, "CB_TELMAN_CONNECTFAIL", false, nullptr, false},
    {CB_TELMAN_SHUTDOWN, "CB_TELMAN_SHUTDOWN", false, nullptr, false},
    {CB_TELMAN_PINGTIMEOUT, "CB_TELMAN_PINGTIMEOUT", false, nullptr, false},
    {CB_TELMAN_LOGINOK, "CB_TELMAN_LOGINOK", false, nullptr, false},
    {CB_TELMAN_LOGINNOTOK, "CB_TELMAN_LOGINNOTOK", false, "ERR#CB_TELMAN_LOGINNOTOK", true},
    {CB_TELMAN_INCOMPLETE, "CB_TELMAN_INCOMPLETE", true, "ERR#CB_TELMAN_INCOMPLETE", true},
};

const TTelmanReaction* TelmanReactionOf(int code) {
  for (const TTelmanReaction& r : kTelmanReactions)
    if (r.code == code) return &r;
  return nullptr;
}

}  // namespace

bool TFormZORV::AcceptsFrom(int32_t userId) const {
  return VoiceComm &&
         AcceptsFromUser(Partners, PartnerCount, BlockedUsers, BlockedCount, VoiceComm->CallEnable.load(), userId);
}

int32_t TFormZORV::ModeAfterRing() const {
  // The page opened with no call is in chat mode. It is the Talk area's page whether that area
  // shows or not: in the tray, under the browser page, or behind another main area.
  if (CommPage == 2 && Frame32 && Frame32->PartnerId > 0) return TVoiceComm::MODE_CHAT;
  return ModeBeforeRing;
}

void TFormZORV::EndRingWithSession() {
  // Nothing can answer a ring whose session is gone: it ends as one its caller gave up.
  if (!Form_IncomingCall || !Form_IncomingCall->Ringing()) return;
  Form_IncomingCall->RingStopped();
  if (VoiceComm) VoiceComm->SetMode(ModeAfterRing());
}

void TFormZORV::CBRing(TMessage&) {
  WriteLog("ZORV-CBRing");
  if (!VoiceComm) return;
  int32_t callerId = 0;
  AnsiString callerText;
  {
    std::lock_guard<std::mutex> g(CoreEventLock);
    callerId = RingCallerId;
    callerText = RingCallerName;
  }
  if (!AcceptsFrom(callerId) || !ModeTakesCalls(VoiceComm->Mode) || !Form_IncomingCall) {
    VoiceComm->Replay(callerId, 0);
    return;
  }
  ModeBeforeRing = VoiceComm->Mode;
  AnsiString nick;
  WideString fullName;
  SplitSenderText(callerText, nick, fullName);
  VoiceComm->SetMode(TVoiceComm::MODE_RINGING);
  Form_IncomingCall->Setup(nick, fullName, callerId);
  const vcl::TControl* browser = Form_IncomingCall->CppWebBrowser;
  Form_IncomingCall->SetTop((vcl::Screen->Height() - (browser->Top() + browser->Height())) / 2);
  Form_IncomingCall->SetLeft((vcl::Screen->Width() - Form_IncomingCall->Width()) / 2);
  Form_IncomingCall->Show();
}

void TFormZORV::CBInfo(TMessage& message) {
  const int id = static_cast<int>(message.WParam);
  if (id == CB_INFO_SHUTDOWN) {
    WriteLog("ZORV-CBInfo [CB_INFO_SHUTDOWN]");
    return;
  }
  if (id != CB_INFO_COMM_START) {
    WriteLog("ZORV-CBInfo [" + vcl::IntToStr(id) + "]");
    return;
  }
  WriteLog("ZORV-CBInfo [CB_INFO_COMM_START]");
  if (VoiceComm) VoiceComm->SetMode(TVoiceComm::MODE_SPEAKING);
  CallStart = vcl::Now();
  TimerDelta.SetEnabled(true);
  // The call has the line to itself.
  PauseDownloaders(true);
}

void TFormZORV::CBTelman(TMessage& message) {
  const int code = static_cast<int>(message.WParam);
  // Every code takes its record, so that none is left queued; only a server command reads it.
  const AnsiString telmanText = TakeTelmanText(code);
  if (code == CB_TELMAN_CMD2ZORV) {
    const AnsiString text = shell::StripLineBreaks(telmanText);
    WriteLog("ZORV-CBTelman [CB_TELMAN_CMD2ZORV] = " + text);
    RunServerCommand(text);
    return;
  }
  const TTelmanReaction* r = TelmanReactionOf(code);
  if (!r) {
    WriteLog("ZORV-CBTelman [" + vcl::IntToStr(code) + "]");
    return;
  }
  WriteLog(AnsiString("ZORV-CBTelman [") + r->name + "]");

  if (code == CB_TELMAN_SHUTDOWN) {
    TimerLiveTM.SetEnabled(false);
    FlgQuit = true;
    Close();
    return;
  }
  if (!VoiceComm) return;
  switch (code) {
    case CB_TELMAN_LOGINOK:
      VoiceComm->LoginAnswered(true);
      break;
    case CB_TELMAN_DISCONNECTED:
    case CB_TELMAN_CONNECTFAIL:
    case CB_TELMAN_PINGTIMEOUT:
    case CB_TELMAN_LOGINNOTOK:
      // The live check starts a new session while the flag is down. A lost session ends a call
      // without its end event.
      VoiceComm->LoginAnswered(false);
      EndCallEffects();
      EndRingWithSession();
      break;
    case CB_TELMAN_CALL_FORACCEPTED:
      VoiceComm->SetMode(TVoiceComm::MODE_WAITING);
      break;
    case CB_TELMAN_CALL_FORREJECTED: {
      // A call left unanswered that long leaves the partner a missed-call notice.
      const int64_t calling = vcl::GetClock().WallMs() / 1000 - VoiceComm->CallStart.load();
      // With no partner on the page there is nobody to tell.
      if (VoiceComm->Mode == TVoiceComm::MODE_CALLING && calling > kMissedCallSeconds && ChatTools && Frame32 &&
          Frame32->PartnerId > 0)
        ChatTools->Enqueue(Frame32->PartnerId, "NORMAL", vcl::AnsiToWide(kMissedCallText));
      break;
    }
    case CB_TELMAN_CALL_STOPPED:
      if (Form_IncomingCall) Form_IncomingCall->RingStopped();
      VoiceComm->SetMode(ModeAfterRing());
      break;
    default:
      break;
  }
  if (r->toChat) VoiceComm->SetMode(TVoiceComm::MODE_CHAT);
  if (r->notice) ShowTimedNotice(r->notice, r->error);
  if (code == CB_TELMAN_CALL_END) EndCallEffects();
}

void TFormZORV::ShowTimedNotice(const AnsiString& key, bool error) {
  WriteLog((error ? "Error: " : "Message: ") + key);
  if (!MsgTools) return;
  if (error) MsgTools->TimedError(key, kCoreNoticeMs);
  else MsgTools->TimedMessage(key, kCoreNoticeMs);
}

void TFormZORV::RunServerCommand(const AnsiString& command) {
  const AnsiString value = shell::CommandValue(command);
  // Each lesson command opens the lesson menu's task whatever the page left answers.
  auto openLessonTask = [this](TZORVColorRadio* option) {
    LeaveCurrentFrame();
    ZORVButtons[3]->Click();
    if (!Frame4) return false;
    option->SetChecked(true);
    Frame4->ZORVColorButtonNext->Click();
    return true;
  };
  auto bringToFront = [this] { PostMessage(Handle(), zorvmsg::RestoreWindow, 0, 0); };

  if (command.find(shell::kTagCreateLesson) != AnsiString::npos) {
    if (Frame4 && openLessonTask(Frame4->ZORVColorRadio2) && Frame4_2 && Frame4_2->TNTEditSearch->CanFocus())
      SetActiveControl(Frame4_2->TNTEditSearch);
    bringToFront();
  }
  if (command.find(shell::kTagGetLesson) != AnsiString::npos) {
    if (Frame4 && openLessonTask(Frame4->ZORVColorRadio3) && Frame4_3) {
      Frame4_3->SearchLessonsById(shell::CommandLessonIdList(value));
      Frame4_3->ZORVColorButtonImportClick(nullptr);
    }
    bringToFront();
  }
  if (command.find(shell::kTagModifyLesson) != AnsiString::npos) {
    const int64_t lessonId = shell::CommandLessonId(value);
    if (Frame4 && openLessonTask(Frame4->ZORVColorRadio4) && Frame4_4) {
      TZORVGrid* grid = Frame4_4->ZORVGrid1;
      for (int r = 1; r < grid->RowCount(); ++r) {
        if (shell::CommandNumber(vcl::WideToUtf8(grid->Cells(2, r))) != lessonId) continue;
        grid->ClearChecked();
        grid->SetCheckedRow(r, true);
        Frame4_4->ZORVColorButtonNext->Click();
        break;
      }
    }
    bringToFront();
  }
  if (command.find(shell::kTagWavesmith) != AnsiString::npos) BringWavesmithForward();
}

void TFormZORV::BringWavesmithForward() {
  RemoteHWND editor = FindWindow(nullptr, "Wave smith");
  if (!editor) {
    const AnsiString program = "\"" + vcl::WideToAnsi(ExeFolder) + "Wavesmith/Wavesmith\"";
    WriteLog("Start Wavesmith [" + program + "]");
    const intptr_t result = ShellExecute(nullptr, "open", program.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (result <= 32) WriteLog("Start Wavesmith [ErrorCode: " + vcl::IntToStr(static_cast<int>(result)) + "]");
    for (int i = 0; i < kWavesmithTries && !editor; ++i) {
      editor = FindWindow(nullptr, "Wave smith");
      if (!editor) Sleep(100);
    }
  }
  if (!editor) return;
  // The editor lives in another process: its start window raises itself on the restore message.
  PostMessage(editor, kWavesmithRestore, 0, 0);
  win::CloseRemoteWindow(editor.id);
}

void TFormZORV::CreateIncomingCallWindow() {
  Form_IncomingCall = vcl::New<TForm_IncomingCall>(this);
  Form_IncomingCall->WebHost = WebHostSetting();
  TIncomingCallHost& h = Form_IncomingCall->Host;
  h.LeaveCurrentFrame = [this] { return LeaveCurrentFrame(); };
  h.ShowMainWindow = [this] {
    if (!Visible()) Show();
  };
  h.SetMode = [this](int32_t mode) {
    if (VoiceComm) VoiceComm->SetMode(mode);
  };
  h.ModeAfterRing = [this] { return ModeAfterRing(); };
  h.Replay = [this](int32_t id, int32_t accept) { return VoiceComm && VoiceComm->Replay(id, accept); };
  h.SelectConversationPage = [this] { SelectCommPage(2); };
  h.PartnerKind = [this](int32_t id) {
    int32_t kind = -1;
    FindPartner(id, nullptr, nullptr, nullptr, &kind);
    return kind;
  };
  h.OpenPartner = [this](int32_t id, const WideString& fullName, const AnsiString& nick, int32_t kind) {
    if (!Frame32) return;
    // Someone calling us is online now, whatever a poll up to 30 s old said of him.
    WideString comment;
    if (Frame32->PartnerId == id && CurrentPartnerId == id)
      comment = Frame32->PartnerComment;
    else
      FindPartner(id, nullptr, nullptr, &comment, nullptr);
    Frame32->OpenPartner(id, fullName, nick, comment, kind, true, vcl::Now(), 0);
  };
  h.AddIncomingCall = [this](int32_t id, const WideString& fullName, bool answered, const AnsiString& nick,
                             TDateTime when) {
    if (HistoryTools) HistoryTools->AddIncomingCall(id, fullName, nick, answered, when);
  };
  h.WriteLog = [this](const AnsiString& line) { WriteLog(line); };
  h.DrillSequenceRunning = [] { return DrillSequenceRunning(); };
  h.RunAfterDrillSequence = [](std::function<void()> action) { RunAfterDrillSequence(std::move(action)); };
  h.OpenInBrowser = [](const AnsiString& address) {
    ShellExecute(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  };
}

void TFormZORV::FreeIncomingCallWindow() {
  if (Form_IncomingCall) Form_IncomingCall->Free();
  Form_IncomingCall = nullptr;
}
