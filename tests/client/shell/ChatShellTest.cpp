// The main window's own conversation handlers, logged in to the communication manager on loopback
// through the real core library: the tray's availability items, the chat queue's timer and its
// send-now message, the chat balloon, the recent-partner menu, the partner look-up, the search
// pages' sex labels after a change of language, the end of a call's effects, the refusal of the
// ringing caller; a chat sent and answered end to end by the manager in echo mode; and the write
// box's pieces, each sent by the send-now message it posts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/ChatWindows.h"
#include "client/conversation/pages/Form_IncomingCall.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat.h"
#include "client/conversation/pages/FrameSearchPartner.h"
#include "client/drills/history/HistoryTools.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Tools.h"
#include "client/foundation/Translate.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Messages.h"
#include "support/LeakCheck.h"
#include "testbed/comm/CommPeer.h"

namespace {

const bool g_chatShellLeakCheck = testsupport::CheckLeaksAfterAllTests();

constexpr int32_t kJohn = 1003;  // a partner of the demo learner
constexpr int32_t kStranger = 2002;

// A downloader's stand-in: runs until asked to stop, parking while paused.
class TIdleDownloader : public vcl::TThread {
 public:
  ~TIdleDownloader() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    while (!Terminated()) {
      CheckPaused();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

class ChatShellTest : public shelltest::LoggedInTest {
 protected:
  void SetUp() override {
    keepVoiceComm_ = true;
    LoggedInTest::SetUp();
    CopyCoreLibraries(ZORVQZCORE_LIBRARY, ZORVSCP_LIBRARY);
    manager_.SetSessionLookup([this](int32_t id) { return Service().SessionOfId(id); });
    manager_.KeepLines(true);
  }
  void TearDown() override {
    HoldClock(false);
    LoggedInTest::TearDown();
    manager_.Stop();
  }

  // Logs in, waits for the manager's session (virtual time runs on meanwhile), then holds time.
  void StartSession(testbed::CommPeer::Mode mode = testbed::CommPeer::Mode::Scripted) {
    manager_.SetMode(mode);
    manager_.Start();
    Service().SetCommServer("127.0.0.1", {manager_.Port()});
    ASSERT_TRUE(StartLoggedIn());
    ASSERT_TRUE(EndDownloaders());
    ASSERT_TRUE(WaitForCoreLogin());
    HoldClock(true);
    if (Form_IncomingCall) Form_IncomingCall->PlayRing = [] {};
  }
  void SendNow() {
    TMessage m{zorvmsg::SendChatQueueNow, 0, 0, 0};
    Form()->Dispatch(m);
  }
  int ChatLines() {
    int n = 0;
    for (const std::string& l : manager_.Lines()) n += l.rfind("CHAT_MESSAGE", 0) == 0;
    return n;
  }
  // Lets the core write what it was given; true when the manager has n chat lines.
  bool ManagerHasChatLines(int n) {
    return Pump([&] { return ChatLines() >= n; }, 20000) && ChatLines() == n;
  }
  // A message for John, a second later than the last.
  void Enqueue(const char16_t* text) {
    Advance(1000);
    HoldClock(false);
    EXPECT_TRUE(Form()->ChatTools->Enqueue(kJohn, TChatTools::kNormal, text));
    HoldClock(true);
  }
  void Advance(uint64_t ms) { (**clock_).Advance(ms); }
  TUnreadMessage& Unread(int i, int32_t sender, const char* nick, const char16_t* name) {
    TUnreadMessage& m = Form()->UnreadMessages[static_cast<size_t>(i)];
    m = TUnreadMessage{};
    m.SenderId = sender;
    m.SenderLogin = nick;
    m.SenderName = name;
    m.Text = u"szia :::3::: itt";
    m.Received = vcl::Now();
    Form()->UnreadCount = std::max(Form()->UnreadCount, i + 1);
    return m;
  }
  int32_t Mode() const { return Form()->VoiceComm->Mode; }
  size_t Count(const std::string& line) const {
    const std::string text = LogText();
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

  // What the manager heard and the end of the program log, for a failure's message.
  std::string Dump() {
    std::string lines;
    for (const std::string& l : manager_.Lines()) lines += l + "\n";
    const std::string log = LogText();
    return lines + log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  }

  testbed::CommPeer manager_;
};

TEST_F(ChatShellTest, AnAvailabilityItemChecksItselfAndItsRadioAndSetsTheAvailability) {
  StartSession();
  TFormZORV* f = Form();
  struct Case {
    vcl::TTntMenuItem* item;
    TZORVColorRadio* radio;
    int32_t value;
    const char* status;
  };
  const Case cases[] = {
      {f->IncomingCallDisabled, Frame83->ZORVColorRadioIncomingCallDisabled, 0, "CALLDISABLE"},
      {f->IncomingCallEnabled, Frame83->ZORVColorRadioIncomingCallEnabled, 1, "CALLENABLE_EVERYONE"},
      {f->IncomingCallEnabledPartner, Frame83->ZORVColorRadioIncomingCallEnabledPartner, 2, "CALLENABLE_PARTNER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    MarkLog();
    c.item->Click();
    for (const Case& o : cases) {
      EXPECT_EQ(o.item->Checked(), o.item == c.item);
      EXPECT_EQ(o.radio->Checked(), o.radio == c.radio);
    }
    EXPECT_EQ(f->VoiceComm->CallEnable.load(), c.value);
    // Written where the next start reads it.
    {
      TIniFileZORV ini(f->TrainingIniFile);
      EXPECT_EQ(ini.ReadInteger("call", "enabled", -1), c.value);
      if (c.value != 0 && Frame83->ColorCheckBoxIncomingCallAutoEnabled->Checked()) {
        EXPECT_EQ(ini.ReadInteger("call", "autoenabled", -1), c.value);
      }
    }
    EXPECT_TRUE(Pump([&] {
      const auto rows = ServiceRows("SELECT status FROM users WHERE id=1001");
      return !rows.empty() && rows[0][0] == c.status;
    }));
  }
}

TEST_F(ChatShellTest, WithTheSessionDownTheSendNowMessageSendsNothingAndTheTimerRuns) {
  StartSession();
  Form()->VoiceComm->LoggedIn = false;
  Enqueue(u"hello");
  manager_.ClearLines();
  SendNow();
  EXPECT_TRUE(Form()->TimerMsgQueue.Enabled());
  EXPECT_EQ(Form()->ChatTools->Queue.size(), 1u);
  Form()->VoiceComm->LoggedIn = true;
  SendNow();
  EXPECT_TRUE(ManagerHasChatLines(1));
}

TEST_F(ChatShellTest, OneMessageLeavesPerTickAndAnUnansweredOneAgainAfterAMinute) {
  StartSession();
  TChatTools& store = *Form()->ChatTools;
  // Both are queued while the timer may not send.
  Form()->VoiceComm->LoggedIn = false;
  Enqueue(u"first");
  Enqueue(u"second");
  // Timers the clock made due run while nothing can be sent.
  Pump([] { return false; }, 300);
  Form()->VoiceComm->LoggedIn = true;
  manager_.ClearLines();
  struct Step {
    const char* name;
    uint64_t advanceMs;
    int linesAfter;
  };
  // The first is tried at 0 s, the second at 2 s; the timer may tick meanwhile, but sends only
  // what is due, as the send-now message does.
  const Step steps[] = {{"first tick", 0, 1},
                        {"second tick", 2000, 2},
                        {"both tried", 0, 2},
                        {"59 s after the first try", 57000, 2},
                        {"60 s after the first try", 1000, 3},
                        {"60 s after the second try", 2000, 4},
                        {"nothing due", 0, 4}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Advance(s.advanceMs);
    SendNow();
    EXPECT_TRUE(ManagerHasChatLines(s.linesAfter));
    EXPECT_TRUE(Form()->TimerMsgQueue.Enabled());
  }
  EXPECT_EQ(store.Queue.size(), 2u);
}

TEST_F(ChatShellTest, TheChatBalloonRestoresAndListsOrOpensItsEntry) {
  StartSession();
  TFormZORV* f = Form();
  f->VoiceComm->SetMode(TVoiceComm::MODE_SELECT);
  f->UnreadCount = 0;
  Unread(0, kJohn, "john", u"John Smith");
  Unread(1, kStranger, "bob", u"");
  int lists = 0;
  int rows = -1;
  answerForm_ = [&](vcl::TCustomForm& form) {
    auto* list = dynamic_cast<TForm_ChatMsgList*>(&form);
    if (!list) return false;
    ++lists;
    rows = list->TntListView->ItemCount();
    form.SetModalResult(vcl::mrCancel);
    return true;
  };
  QueueAnswers(4);
  f->BalloonKind = 1;
  f->BalloonMessage = -1;
  f->Hide();
  f->CoolTrayIcon->OnBalloonHintClick(f->CoolTrayIcon);
  EXPECT_TRUE(f->Visible());
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(Frame32->PartnerId, 0);

  // With an index: the stranger's entry opens as a non-partner.
  f->BalloonMessage = 1;
  f->CoolTrayIcon->OnBalloonHintClick(f->CoolTrayIcon);
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(Frame32->PartnerId, kStranger);
  EXPECT_EQ(Frame32->PartnerKind, -1);
  EXPECT_TRUE(Frame32->PartnerComment.empty());
  EXPECT_EQ(Mode(), TVoiceComm::MODE_CHAT);
}

// Opening an inbox entry lets pending messages run after the restore item: a call that began
// meanwhile with someone else keeps its mode, and the entry's partner is not opened over it.
TEST_F(ChatShellTest, AnInboxEntryIsNotOpenedOverACallThatBeganWhileMessagesRan) {
  StartSession();
  TFormZORV* f = Form();
  f->VoiceComm->SetMode(TVoiceComm::MODE_SELECT);
  f->UnreadCount = 0;
  Unread(0, kJohn, "john", u"John Smith");
  constexpr int32_t kCaller = 3999;
  HWND target = vcl::AllocateHWnd([&](TMessage&) {
    f->VoiceComm->Mode = TVoiceComm::MODE_SPEAKING;
    Frame32->PartnerId = kCaller;
  });
  ASSERT_TRUE(PostMessage(target, WM_USER + 1));
  QueueAnswers(1);
  f->OpenQueuedChatMessage(0);
  vcl::DeallocateHWnd(target);
  EXPECT_EQ(Mode(), TVoiceComm::MODE_SPEAKING);
  EXPECT_EQ(Frame32->PartnerId, kCaller);
  EXPECT_EQ(CountShown('E', "ERR#SHOWCHATMSGLIST"), 1);
  f->VoiceComm->Mode = TVoiceComm::MODE_SELECT;
}

// The balloon stays clickable while the inbox list is open; its entry's partner takes that
// partner's messages out of the inbox. The row chosen in the list still opens its own sender.
TEST_F(ChatShellTest, TheInboxListOpensTheChosenRowsSenderAfterTheInboxShrankMeanwhile) {
  StartSession();
  TFormZORV* f = Form();
  f->VoiceComm->SetMode(TVoiceComm::MODE_SELECT);
  f->UnreadCount = 0;
  constexpr int32_t kOther = 2003;
  Unread(0, kStranger, "bob", u"Bob");
  Unread(1, kJohn, "john", u"John Smith");
  Unread(2, kOther, "eve", u"Eve");
  int lists = 0;
  answerForm_ = [&](vcl::TCustomForm& form) {
    auto* list = dynamic_cast<TForm_ChatMsgList*>(&form);
    if (!list) return false;
    ++lists;
    f->BalloonKind = 1;
    f->BalloonMessage = 0;
    f->CoolTrayIcon->OnBalloonHintClick(f->CoolTrayIcon);
    list->TntListView->SetItemIndex(1);
    form.SetModalResult(vcl::mrOk);
    return true;
  };
  QueueAnswers(2);
  f->ImageViewChatMsgListClick(nullptr);
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(Frame32->PartnerId, kJohn);
  EXPECT_EQ(Frame32->PartnerUserName, "john");
}

TEST_F(ChatShellTest, FindPartnerSearchesThePartnersOnly) {
  StartSession();
  TFormZORV* f = Form();
  f->Partners[0].Id = kJohn;
  f->Partners[0].UserName = "john";
  f->Partners[0].Name = u"John Smith";
  f->Partners[0].Comment = u"angol";
  f->Partners[0].CommType = 1;
  f->Partners[0].PingAge = 12;
  f->BlockedUsers[0].Id = kStranger;
  f->PartnerCount = f->BlockedCount = 1;
  struct Case {
    int32_t id;
    bool found;
  };
  for (const Case& c : {Case{kJohn, true}, Case{kStranger, false}, Case{4711, false}}) {
    SCOPED_TRACE(c.id);
    AnsiString nick = "-";
    WideString name = u"-", comment = u"-";
    int32_t kind = -7, age = -7;
    bool online = true;
    EXPECT_EQ(f->FindPartner(c.id, &nick, &name, &comment, &kind, &online, nullptr, &age), c.found);
    const TPartner& p = f->Partners[0];
    EXPECT_EQ(nick, c.found ? p.UserName : AnsiString("-"));
    EXPECT_EQ(name, c.found ? p.Name : WideString(u"-"));
    EXPECT_EQ(comment, c.found ? p.Comment : WideString(u"-"));
    EXPECT_EQ(kind, c.found ? p.CommType : -7);
    EXPECT_EQ(age, c.found ? p.PingAge : -7);
    EXPECT_EQ(online, c.found ? p.Reachable : true);
  }
}

TEST_F(ChatShellTest, TheRecentPartnerMenuShowsTheLastEightOpenedNewestFirst) {
  StartSession();
  TFormZORV* f = Form();
  auto visibleCaptions = [&] {
    std::vector<WideString> captions;
    for (int i = 0; i < f->TntPopupMenuChatPartnerList->Items()->Count(); ++i)
      if (vcl::TMenuItem* it = f->TntPopupMenuChatPartnerList->Items()->Items(i); it->Visible())
        captions.push_back(it->Caption());
    return captions;
  };
  int opened = 0;
  f->TntPopupMenuChatPartnerList->OnPopup = [&](vcl::TObject*) { ++opened; };
  f->ImageViewChatPartnerList->OnMouseDown(f->ImageViewChatPartnerList, vcl::mbRight, {}, 2, 2);
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(visibleCaptions().empty());

  f->VoiceComm->SetMode(TVoiceComm::MODE_CHAT);
  for (int i = 1; i <= 9; ++i)
    Frame32->OpenPartner(3000 + i, u"Partner " + vcl::IntToWide(i), "p" + vcl::IntToStr(i), WideString(), 0, false,
                         0, 0);
  f->ImageViewChatPartnerList->OnMouseDown(f->ImageViewChatPartnerList, vcl::mbLeft, {}, 2, 2);
  EXPECT_EQ(opened, 2);
  std::vector<WideString> expected;
  for (int i = 9; i >= 2; --i)
    expected.push_back(u"Partner " + vcl::IntToWide(i) + u" (p" + vcl::IntToWide(i) + u")");
  EXPECT_EQ(visibleCaptions(), expected);

  // The fourth item opens its partner with every value of the entry.
  const TRecentPartner fourth = Frame32->RecentPartners[3];
  f->TntPopupMenuChatPartnerList->Items()->Items(3)->Click();
  EXPECT_EQ(Frame32->PartnerId, fourth.Id);
  EXPECT_EQ(Frame32->PartnerFullName, fourth.FullName);

  // During a call with the partner shown another one is refused.
  f->VoiceComm->Mode = TVoiceComm::MODE_SPEAKING;
  QueueAnswers(1);
  f->TntPopupMenuChatPartnerList->Items()->Items(2)->Click();
  EXPECT_EQ(CountShown('E', "ERR#SELECTCHATPARTNER"), 1);
  EXPECT_EQ(Frame32->PartnerId, fourth.Id);

  // The leave handles pending messages: a call with the shown partner that began there keeps its
  // mode, and the item's partner is not opened over it.
  f->VoiceComm->Mode = TVoiceComm::MODE_SELECT;
  HWND target = vcl::AllocateHWnd([&](TMessage&) { f->VoiceComm->Mode = TVoiceComm::MODE_SPEAKING; });
  ASSERT_TRUE(PostMessage(target, WM_USER + 1));
  QueueAnswers(1);
  f->TntPopupMenuChatPartnerList->Items()->Items(2)->Click();
  vcl::DeallocateHWnd(target);
  EXPECT_EQ(Mode(), TVoiceComm::MODE_SPEAKING);
  EXPECT_EQ(Frame32->PartnerId, fourth.Id);
  EXPECT_EQ(CountShown('E', "ERR#SELECTCHATPARTNER"), 2);
  f->VoiceComm->Mode = TVoiceComm::MODE_CHAT;
}

TEST_F(ChatShellTest, AfterAChangeToEnglishTheSexLabelsShowTheirFiltersText) {
  StartSession();
  // Retranslating reads settings files that a worker may be writing at that moment: a load that
  // meets one taken waits for it on the clock, which therefore runs.
  HoldClock(false);
  TFrame_SearchPartner* pages[] = {Frame_SearchPartner1, Frame_SearchPartner2, Frame_SearchPartner3};
  const char* keys[] = {nullptr, "FRAME31#RESULT1_WOMAN", "FRAME31#RESULT1_MAN"};
  ASSERT_TRUE(Translator->SetLanguage("HUN"));
  const WideString hungarian = Translator->Translate(keys[1]);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(pages[i], nullptr);
    pages[i]->SexFilter = i;
    pages[i]->ZORVSimpleLabelSex->SetCaption(u"?");
  }
  ASSERT_TRUE(Translator->SetLanguage("ENG"));
  Frame81->RetranslateAll();
  EXPECT_NE(Translator->Translate(keys[1]), hungarian);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i]->ZORVSimpleLabelSex->Caption(), keys[i] ? Translator->Translate(keys[i]) : WideString());
  }
}

TEST_F(ChatShellTest, EveryEndOfACallLetsTheDownloadersRunAndStopsTheCallClock) {
  StartSession();
  TFormZORV* f = Form();
  TIdleDownloader mp3, spx, picture;
  for (TIdleDownloader* t : {&mp3, &spx, &picture}) t->Resume();
  f->ThreadVoiceMp3 = &mp3;
  f->ThreadVoiceSpx = &spx;
  f->ThreadPicture = &picture;
  // The slots forget the stand-ins whatever happens below.
  struct TSlotsReset {
    TFormZORV* f;
    ~TSlotsReset() { f->ThreadVoiceMp3 = f->ThreadVoiceSpx = f->ThreadPicture = nullptr; }
  } slotsReset{f};
  auto connect = [&] {
    TMessage m{TCoreEvents::kInfo, CB_INFO_COMM_START, 0, 0};
    f->Dispatch(m);
    EXPECT_TRUE(f->TimerDelta.Enabled());
    for (TIdleDownloader* t : {&mp3, &spx, &picture}) EXPECT_TRUE(t->Suspended());
  };
  auto expectEnded = [&] {
    EXPECT_FALSE(f->TimerDelta.Enabled());
    for (TIdleDownloader* t : {&mp3, &spx, &picture}) EXPECT_FALSE(t->Suspended());
  };
  for (int code : {CB_TELMAN_CALL_END, CB_TELMAN_DISCONNECTED, CB_TELMAN_CONNECTFAIL, CB_TELMAN_PINGTIMEOUT,
                   CB_TELMAN_LOGINNOTOK}) {
    SCOPED_TRACE(code);
    connect();
    TMessage m{TCoreEvents::kTelman, static_cast<WPARAM>(code), 0, 0};
    f->Dispatch(m);
    expectEnded();
    f->VoiceComm->LoggedIn = true;
  }
  // The page's hang-up ends the whole session in the core; the live check sets it up again.
  Frame32->PartnerId = kJohn;
  connect();
  Frame32->ZORVColorButtonHangUpClick(nullptr);
  expectEnded();
  EXPECT_FALSE(f->VoiceComm->LoggedIn.load());
  HoldClock(false);
  EXPECT_TRUE(WaitForCoreLogin());
}

TEST_F(ChatShellTest, NoAfterASecondRingRefusesTheCallerOnShow) {
  StartSession();
  TFormZORV* f = Form();
  f->VoiceComm->CallEnable = TVoiceComm::CALLENABLE_EVERYONE;
  f->VoiceComm->SetMode(TVoiceComm::MODE_CHAT);
  manager_.Send("CALLING, 2002, \"bob#Bob\"");
  ASSERT_TRUE(Pump([] { return Form_IncomingCall->Visible(); }));
  // A second caller: the ring receiver stores it before the handler refuses it (the core answers
  // that one itself, so its handler is not run here).
  {
    std::lock_guard<std::mutex> g(f->CoreEventLock);
    f->RingCallerId = 2003;
  }
  MarkLog();
  manager_.ClearLines();
  QueueAnswers(2);
  Form_IncomingCall->ZORVColorButtonNo->Click();
  EXPECT_TRUE(Pump([&] {
    for (const std::string& l : manager_.Lines())
      if (l.rfind("RESULT, REFUSE", 0) == 0) return true;
    return false;
  }, 20000));
  EXPECT_EQ(LogSinceMark().find("qzcore-ReplayCall() [End]-Error"), std::string::npos) << LogSinceMark();
  EXPECT_EQ(CountShown('E', "ERR#VOICECOMM_REPLY"), 0);
  EXPECT_EQ(Mode(), TVoiceComm::MODE_CHAT);
  EXPECT_NE(LogSinceMark().find("ZORV-CBRing [CALL_REJECT]"), std::string::npos);
  // The conversation history records the refused call of the caller the window showed.
  THistoryTools::TRows rows;
  ASSERT_TRUE(f->HistoryTools->LoadList(rows));
  std::vector<std::string> refused;
  for (const auto& r : rows)
    if (r.Value.Type == THistoryTools::CallRefused)
      refused.push_back(std::to_string(r.Value.Partner) + " " + r.Value.UserName + " " + vcl::WideToUtf8(r.Value.FullName));
  EXPECT_EQ(refused, std::vector<std::string>{"2002 bob Bob"});
}

TEST_F(ChatShellTest, AChatIsSentAnsweredAndEchoedEndToEnd) {
  StartSession(testbed::CommPeer::Mode::Echo);
  TFormZORV* f = Form();
  TChatTools& store = *f->ChatTools;
  ASSERT_GT(f->PartnerCount, 0);
  f->VoiceComm->CallEnable = TVoiceComm::CALLENABLE_EVERYONE;
  f->VoiceComm->SetMode(TVoiceComm::MODE_CHAT);
  f->SelectCommPage(2);
  Frame32->OpenPartner(kJohn, u"John Smith", "john", WideString(), 1, true, 0, 0);
  ASSERT_TRUE(Frame32->Visible());
  ASSERT_EQ(Frame32->ChatTab, 1);
  // The receiver decides from what the window last published (every 250 ms on the clock).
  f->PublishChatView();
  auto responses = [&](const char* code) {
    int n = 0;
    for (const std::string& l : manager_.Lines())
      n += l.rfind("CHAT_RESPONSE", 0) == 0 && l.find(std::string(", ") + code + ",") != std::string::npos;
    return n;
  };

  // The read receipt the opening queued for John's waiting messages goes first, and its copy is
  // answered.
  ASSERT_TRUE(Pump([&] {
    if (!store.Queue.empty()) SendNow();
    return store.Queue.empty() && responses("11") == 1;
  }, 20000)) << Dump();
  manager_.ClearLines();

  // Queued, it leaves within one tick; the partner's 11 marks it delivered and read.
  Enqueue(u"Hello John");
  const int32_t id = store.Queue.back().MsgId;
  SendNow();
  EXPECT_TRUE(ManagerHasChatLines(1));
  ASSERT_TRUE(Pump([&] { return store.Queue.empty(); }, 20000)) << Dump();
  store.SetPartner(kJohn);
  store.LoadArchive();
  bool read = false;
  for (const TChatArc& a : store.Archive) read |= a.MsgId == id && a.Direction == -1 && a.Delivered > 0 && a.Seen > 3;
  EXPECT_TRUE(read);
  Frame32->TimerMsgListQueueTimer(nullptr);
  EXPECT_EQ(Frame32->FrameChatLive->TntListViewMsgListQueue->ItemCount(), 0);
  // The copy comes back as John's and is shown at once.
  EXPECT_TRUE(Pump([&] { return responses("11") == 1; }, 20000));
  EXPECT_TRUE(Pump([&] {
    return Frame32->FrameChatLive->TntRichEditMsgList->Text().find(u"Hello John") != WideString::npos;
  }));

  // On the archive tab the copy is stored: unread, balloon, the service's messages with folder 2.
  Frame32->TntLabelPageCtrl12Click(nullptr);
  f->PublishChatView();
  const int unreadBefore = f->UnreadCount;
  Enqueue(u"Second");
  const int32_t second = store.Queue.back().MsgId;
  SendNow();
  EXPECT_TRUE(Pump([&] { return responses("13") == 1; }, 20000));
  ASSERT_TRUE(Pump([&] { return f->UnreadCount == unreadBefore + 1; }));
  EXPECT_EQ(f->UnreadMessages[static_cast<size_t>(unreadBefore)].SenderId, kJohn);
  EXPECT_EQ(f->BalloonKind, 1);
  EXPECT_EQ(f->BalloonMessage, unreadBefore);
  const std::string secondId = std::to_string(second);
  EXPECT_TRUE(Pump([&] {
    return ServiceRows("SELECT folder FROM messages WHERE message_id=" + secondId + " AND `from`=1003 AND `to`=1001") ==
           std::vector<std::vector<std::string>>{{"2"}};
  }));
  // Another sender's message with the same id is stored beside it.
  const std::string hex = "234e4f524d414c2c312c30236869";  // #NORMAL,1,0#hi
  manager_.Send("CHAT_MESSAGE, 1004, \"mary#Mary\", 1001, 0, 1, " + std::to_string(hex.size()) + ", " + hex + ", " +
                secondId);
  EXPECT_TRUE(Pump([&] { return responses("13") == 2; }, 20000));
  EXPECT_TRUE(Pump([&] {
    return ServiceRows("SELECT `from` FROM messages WHERE message_id=" + secondId + " ORDER BY `from`") ==
           std::vector<std::vector<std::string>>{{"1003"}, {"1004"}};
  }));
}

// Enter in the write box: each piece is queued and posts "send the chat queue now", which sends it
// at once, with the clock held.
TEST_F(ChatShellTest, EachPieceOfTheWriteBoxReachesTheManagerByItsOwnSendNow) {
  StartSession();
  TFormZORV* f = Form();
  TChatTools& store = *f->ChatTools;
  f->VoiceComm->SetMode(TVoiceComm::MODE_CHAT);
  f->SelectCommPage(2);
  Frame32->OpenPartner(kJohn, u"John Smith", "john", WideString(), 1, true, 0, 0);
  ASSERT_EQ(Frame32->ChatTab, 1);
  // What the opening queued (a receipt for waiting messages) is not the write box's.
  store.Queue.clear();
  ASSERT_TRUE(store.SaveQueue());
  manager_.ClearLines();

  const std::string first(500, 'a'), second = "the rest";
  Frame32->TntRichEditWrite->SetText(vcl::Utf8ToWide(first + second));
  Frame32->TntRichEditWrite->SetSelStart(Frame32->TntRichEditWrite->GetTextLen());
  const uint64_t before = GetTickCount();
  char16_t enter = u'\r';
  Frame32->TntRichEditWriteKeyPress(Frame32->TntRichEditWrite, enter);
  EXPECT_EQ(enter, 0);
  ASSERT_EQ(store.Queue.size(), 2u);
  EXPECT_TRUE(ManagerHasChatLines(2)) << Dump();
  EXPECT_EQ(GetTickCount(), before) << "sent by the posted messages, not by the timer's ticks";
  const std::vector<std::string> lines = manager_.Lines();
  for (const std::string* piece : {&first, &second}) {
    const std::string hex = TTools::BytesToHex(piece->data(), static_cast<int>(piece->size()));
    bool heard = false;
    for (const std::string& l : lines) heard |= l.rfind("CHAT_MESSAGE", 0) == 0 && l.find(hex) != std::string::npos;
    EXPECT_TRUE(heard) << piece->substr(0, 20) << "\n" << Dump();
  }
}

}  // namespace
