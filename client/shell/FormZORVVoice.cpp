// The main window's side of the core library: what TVoiceComm needs of it, the session timer and
// its starter thread, the session flag, and what the core receivers reach of the window.
#include <algorithm>

#include "client/controls/FrameProgress.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat.h"
#include "client/conversation/pages/FrameChat3.h"
#include "client/drills/history/HistoryTools.h"
#include "client/drills/pages/Frame1_5.h"
#include "client/foundation/HttpThreads.h"
#include "client/shell/FormZORV.h"
#include "client/tests/pages/Frame2_1.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Graphics.h"

static_assert(zorvmsg::CBRing == TCoreEvents::kRing && zorvmsg::CBInfo == TCoreEvents::kInfo &&
                  zorvmsg::CBTelman == TCoreEvents::kTelman && zorvmsg::CBTransfer == TCoreEvents::kTransfer &&
                  zorvmsg::RefreshSmileys == TCoreEvents::kRefreshSmileys &&
                  zorvmsg::PlayProgress == TCoreEvents::kPlayProgress &&
                  zorvmsg::PlayFinished == TCoreEvents::kPlayFinished,
              "the core receivers post the main window's numbers");

TVoiceCommHost TFormZORV::MakeVoiceCommHost() {
  TVoiceCommHost h;
  h.WriteLog = [this](const AnsiString& line) { WriteLog(line); };
  h.Error = [this](const AnsiString& key) { ShowError(key); };
  h.ProgressStatus = [this](const AnsiString& key) {
    if (FrameProgress) FrameProgress->SetStatus(TranslateKey(key));
  };
  h.UserId = [this] { return static_cast<int32_t>(UserId); };
  h.UserName = [this] { return UserName; };
  h.PasswordHash = [this] { return PasswordHash; };
  h.FullName = [this] { return UserFullName; };
  h.VoiceFolder = [this] { return VoiceArchiveFolder; };
  h.SettingsIni = [this] { return UserIniPath; };
  h.AskBootstrap = [this](AnsiString& host, std::vector<int32_t>& ports, int32_t& sessionId) {
    return IndyTools.GetTM(TmHost, TmProtocol, nullptr, &sessionId, &ports, &host, nullptr, nullptr, PasswordHash,
                           UserName);
  };
  h.ExecSQLAsync = [this](const AnsiString& statement) { ExecSQLAsync(statement); };
  h.AddOutgoingCall = [this](int32_t id, const WideString& fullName, const AnsiString& nick, TDateTime when) {
    if (HistoryTools) HistoryTools->AddOutgoingCall(id, fullName, nick, when);
  };
  // The conversation page's call and hang-up buttons, its ring-back timer and this window's partners
  // and conversation tabs, by mode (the tabs through the page's EnableModeTabs). Waiting changes
  // nothing on screen.
  h.ShowMode = [](int32_t mode) {
    if (Frame32) Frame32->ShowMode(mode);
  };
  h.Hourglass = [this](bool on) { SetBusy(on); };
  h.MakeTransferWindow = [this](const TTransferOffer& offer) { return MakeTransferWindow(offer); };
  // The live check's own start, at once.
  h.SessionEnded = [this] { TimerLiveTMTimer(nullptr); };
  h.ProcessMessages = [] {
    if (vcl::Application) vcl::Application->ProcessMessages();
  };
  return h;
}

void TFormZORV::TimerLiveTMTimer(vcl::TObject*) {
  // A failed operation clears Initialised while the manager still counts us logged in: that
  // session is of no use either. One starter at a time, and none once the program quits.
  if (!VoiceComm || (VoiceComm->LoggedIn && VoiceComm->Initialised) || ThreadTMInit || FlgQuit) return;
  TimerLiveTM.SetEnabled(false);
  // The new session takes the place of the one that brought a ring still on offer.
  EndRingWithSession();
  StartChatView();
  WriteLog("ThreadTMInit Start");
  TVoiceComm* voice = VoiceComm.get();
  // On its way from now: a Call pressed before the thread runs waits for it.
  voice->Starting = true;
  auto* thread = new TThreadTMInit([voice] { voice->Init(false, false); });
  ThreadTMInit = thread;
  thread->SetOnTerminate([this](vcl::TObject* s) { ThreadTMInitTerminate(s); });
  thread->SetFreeOnTerminate(true);
  thread->Resume();
}

void TFormZORV::ThreadTMInitTerminate(vcl::TObject*) {
  WriteLog("ThreadTMInit End");
  ThreadTMInit = nullptr;
  // Not again once the shutdown stopped the timers.
  if (!FlgQuit) TimerLiveTM.SetEnabled(true);
}

TChatView TFormZORV::MakeChatView() {
  TChatView v;
  for (int i = 0; i < PartnerCount && i < static_cast<int>(Partners.size()); ++i)
    v.Partners.push_back(Partners[static_cast<size_t>(i)].Id);
  for (int i = 0; i < BlockedCount && i < static_cast<int>(BlockedUsers.size()); ++i)
    v.Blocked.push_back(BlockedUsers[static_cast<size_t>(i)].Id);
  v.CallEnable = VoiceComm ? VoiceComm->CallEnable.load() : 0;
  v.WindowVisible = Visible();
  v.WindowActive = Active();
  v.ConversationVisible = Frame32 && Frame32->Visible();
  v.ConversationPartner = Frame32 ? Frame32->PartnerId : 0;
  v.ConversationTab = Frame32 ? Frame32->ChatTab : 0;
  v.UnreadCount = UnreadCount;
  v.OwnUserId = UserId;
  v.ChatStore = ChatTools.get();
  return v;
}

void TFormZORV::WriteCoreLog(const AnsiString& text) { WriteLog(text); }

TChatTools* TFormZORV::CoreChatStore() { return ChatTools.get(); }

void TFormZORV::RefreshChatQueueView() {
  if (Frame32 && Frame32->TimerMsgListQueue.OnTimer()) Frame32->TimerMsgListQueue.OnTimer()(nullptr);
}

bool TFormZORV::ShowInLiveChat(int32_t partnerId, TDateTime sent, const WideString& text, const WideString& fullName,
                               const AnsiString& nick) {
  if (!ChatTools || !Frame_Chat1) return false;
  ChatTools->RenderMessage(Frame_Chat1->TntRichEditMsgList, partnerId, sent, text, fullName, nick);
  Frame_Chat1->ScrollToEnd();
  return true;
}

void TFormZORV::ExecCoreStatement(const AnsiString& statement) { ExecSQLAsync(statement); }

void TFormZORV::RefreshUnreadStatus() { TimerStatusTimer(nullptr); }

void TFormZORV::ShowChatBalloon(const WideString& text, int inboxIndex) {
  BalloonKind = 1;
  BalloonMessage = inboxIndex;
  if (CoolTrayIcon) CoolTrayIcon->ShowBalloonHint(TranslateKey("MSG#CHATMSG_COME"), text, vcl::bitNone, 60);
}

bool TFormZORV::PlaybackPagesVisible() {
  return (Frame1_5 && Frame1_5->Visible()) || (Frame2_1 && Frame2_1->Visible());
}

bool TFormZORV::CallArchiveVisible() { return Frame_Chat3 && Frame_Chat3->Visible(); }

void TFormZORV::SetCallArchivePlaying(bool playing) {
  if (Frame_Chat3) Frame_Chat3->SetPlaying(playing);
}

void TFormZORV::SetCallArchiveRange(int32_t ms) {
  if (!Frame_Chat3) return;
  Frame_Chat3->ProgressBar->SetMin(0);
  Frame_Chat3->ProgressBar->SetMax(std::max<int32_t>(ms, 0));
}

void TFormZORV::PlayProgress(TMessage& message) {
  if (Frame_Chat3) Frame_Chat3->SetPlayPosition(static_cast<int32_t>(message.WParam));
}
