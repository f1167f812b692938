// The main window's handlers of the core library's call and session events, logged in to the
// communication manager on loopback through the real core library: rings refused or offered by
// the acceptance rules and answered on the wire, a caller giving up, an answered call ending, the
// session codes' modes, notices and flag, the missed-call notice, call progress, and the audio
// editor command. Virtual time stands still once the session is up (the core keeps its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "client/controls/MessageForms.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/Form_IncomingCall.h"
#include "client/conversation/pages/Frame31.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/Frame33.h"
#include "client/drills/history/HistoryTools.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/Frame4_4.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVPanel.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Meddler.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/TestHooks.h"
#include "platform/win/SingleInstance.h"
#include "support/CoreParams.h"
#include "support/LeakCheck.h"
#include "ScriptedManagerFixture.h"
#include "testbed/comm/CommPeer.h"

namespace {

namespace fs = std::filesystem;

const bool g_coreEventsLeakCheck = testsupport::CheckLeaksAfterAllTests();

constexpr int32_t kCaller = 2002;
// The learner's native speaker and teacher in the demo data.
constexpr int32_t kNative = 1002, kTeacher = 1007;

class CoreEventHandlersTest : public shelltest::ScriptedManagerTest {
 protected:
  size_t Count(const std::string& line) const {
    const std::string text = LogText();
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
  bool ManagerGot(const std::string& line) {
    return Pump([&] {
      for (const std::string& l : manager_.Lines())
        if (l.rfind(line, 0) == 0) return true;
      return false;
    });
  }
  void Tables(bool partner, bool blocked) {
    Form()->Partners[0].Id = partner ? kCaller : 17;
    Form()->BlockedUsers[0].Id = blocked ? kCaller : 18;
    Form()->PartnerCount = Form()->BlockedCount = 1;
  }
  void Telman(int code, const AnsiString& text = AnsiString()) {
    Form()->PostTelman(code, text);
    vcl::Application->ProcessMessages();
  }
  int32_t Mode() const { return Form()->VoiceComm->Mode; }
  // What the user sees of calls: the mode, Call and Hang up, the Partners and Conversation tabs,
  // the area's page and which of the list and the conversation page shows.
  std::string CallControls() const {
    auto on = [](bool b) { return std::string(b ? "on" : "off"); };
    return "mode " + std::to_string(Mode()) + ", call " + on(Frame32->ZORVColorButtonCall->Enabled()) +
           ", hang-up " + on(Frame32->ZORVColorButtonHangUp->Enabled()) + ", partners tab " +
           on(Form()->CommTabLabels[0]->Enabled()) + ", conversation tab " + on(Form()->CommTabLabels[1]->Enabled()) +
           ", page " + std::to_string(Form()->CommPage) + ", list " + on(Frame31->Visible()) + ", conversation " +
           on(Frame32->Visible());
  }

  // A booking of the learner with each of these people today, 21:00 to 21:30 UTC (before the
  // session starts); their ids go to bookingOf_.
  void BookTonight(const std::vector<int32_t>& people) {
    auto at = [](int seconds) {
      return "from_unixtime(unix_timestamp() - unix_timestamp() % 86400 + " + std::to_string(seconds) + ")";
    };
    std::string insert;
    for (int32_t id : people)
      insert += "INSERT INTO scheduler (id_user_target, id_user_aspirant, time_start, time_end) VALUES (" +
                std::to_string(id) + ", 1001, " + at(75600) + ", " + at(77400) + ")\r\n";
    const testbed::GatewayOutcome booked = Service().Execute("maribunda", "ExecSQL", insert);
    ASSERT_TRUE(booked.ok) << booked.error;
    for (const auto& row : ServiceRows("SELECT id_user_target, id FROM scheduler WHERE id_user_aspirant=1001 and "
                                       "time_start=" + at(75600)))
      bookingOf_[std::stoi(row.at(0))] = std::stoi(row.at(1));
    ASSERT_EQ(bookingOf_.size(), people.size());
  }
  // The calendar of the learner's bookings, the day of tonight's shown, those of these people chosen.
  void ChooseBookings(const std::vector<int32_t>& people) {
    Form()->SelectCommPage(3);
    ASSERT_TRUE(Frame33->Visible());
    ASSERT_EQ(Frame33->Mode, TFrame33::kModeLearnerOwn);
    auto booking = [&](vcl::TTntListBox* list, int item) {
      const auto slot = static_cast<size_t>(reinterpret_cast<intptr_t>(list->Items()->Objects(item)));
      return Frame33->Slots[slot].Id;
    };
    int cell = -1;
    for (int i = 0; i < TFrame33::kCells && cell < 0; ++i) {
      vcl::TTntListBox* list = Frame33->TntListBox[static_cast<size_t>(i)];
      for (int k = 0; k < list->Count(); ++k)
        if (booking(list, k) == bookingOf_.at(people.front())) cell = i;
    }
    ASSERT_GE(cell, 0);
    Frame33->TntListBoxEnter(Frame33->TntListBox[static_cast<size_t>(cell)]);
    vcl::TTntListBox* day = Frame33->TntListBoxDay;
    day->ClearSelection();
    int chosen = 0;
    for (int k = 0; k < day->Count(); ++k)
      for (int32_t id : people)
        if (booking(day, k) == bookingOf_.at(id)) {
          day->SetSelected(k, true);
          ++chosen;
        }
    ASSERT_EQ(chosen, static_cast<int>(people.size()));
  }
  std::map<int32_t, int32_t> bookingOf_;  // the person's id, his booking's
};

TEST_F(CoreEventHandlersTest, RingsAreRefusedOrOfferedByTheAcceptanceRules) {
  StartSession();
  struct Case {
    const char* name;
    bool partner, blocked;
    int32_t callEnable, mode;
    bool offered;
  };
  const Case cases[] = {
      {"everyone may call, chat", false, false, TVoiceComm::CALLENABLE_EVERYONE, TVoiceComm::MODE_CHAT, true},
      {"a partner, partners only", true, false, TVoiceComm::CALLENABLE_PARTNER, TVoiceComm::MODE_SELECT, true},
      {"a stranger, partners only", false, false, TVoiceComm::CALLENABLE_PARTNER, TVoiceComm::MODE_SELECT, false},
      {"calls off", true, false, TVoiceComm::CALLDISABLE, TVoiceComm::MODE_SELECT, false},
      {"blocked", false, true, TVoiceComm::CALLENABLE_EVERYONE, TVoiceComm::MODE_SELECT, false},
      {"while calling", false, false, TVoiceComm::CALLENABLE_EVERYONE, TVoiceComm::MODE_CALLING, false},
      {"while waiting", false, false, TVoiceComm::CALLENABLE_EVERYONE, TVoiceComm::MODE_WAITING, false},
      {"while speaking", false, false, TVoiceComm::CALLENABLE_EVERYONE, TVoiceComm::MODE_SPEAKING, false},
      {"another ring on show", false, false, TVoiceComm::CALLENABLE_EVERYONE, TVoiceComm::MODE_RINGING, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tables(c.partner, c.blocked);
    Form()->VoiceComm->CallEnable = c.callEnable;
    Form()->VoiceComm->Mode = c.mode;
    manager_.ClearLines();
    const size_t rings = Count("ZORV-CBRing");
    manager_.Send("CALLING, 2002, \"bob#Kov\xC3\xA1" "cs B\xC3\xA9la\"");
    ASSERT_TRUE(Pump([&] { return Count("ZORV-CBRing") > rings; }));
    if (!c.offered) {
      EXPECT_TRUE(ManagerGot("RESULT, REFUSE"));
      EXPECT_FALSE(Form_IncomingCall->Visible());
      EXPECT_EQ(Mode(), c.mode);
      continue;
    }
    ASSERT_TRUE(Form_IncomingCall->Visible());
    EXPECT_EQ(Mode(), TVoiceComm::MODE_RINGING);
    EXPECT_EQ(Form()->ModeBeforeRing, c.mode);
    EXPECT_EQ(Form_IncomingCall->ZORVSimpleLabelUserName->Caption(), WideString(u"Kovács Béla (bob)"));
    EXPECT_EQ(Form_IncomingCall->Top(), (vcl::Screen->Height() - (107 + 262)) / 2);
    EXPECT_EQ(Form_IncomingCall->Left(), (vcl::Screen->Width() - Form_IncomingCall->Width()) / 2);
    for (const std::string& l : manager_.Lines()) EXPECT_NE(l.rfind("RESULT", 0), 0u) << l;
    Form_IncomingCall->ZORVColorButtonNo->Click();
    EXPECT_TRUE(ManagerGot("RESULT, REFUSE"));
    EXPECT_EQ(Mode(), c.mode);
  }
}

TEST_F(CoreEventHandlersTest, ACallerGivingUpHidesTheRingAndAnAnsweredCallEnds) {
  StartSession();
  Tables(true, false);
  Form()->VoiceComm->CallEnable = TVoiceComm::CALLENABLE_PARTNER;
  Form()->VoiceComm->Mode = TVoiceComm::MODE_CHAT;

  // The caller gives up while it rings: the mode before the ring comes back.
  manager_.Send("CALLING, 2002, \"bob\"");
  ASSERT_TRUE(Pump([] { return Form_IncomingCall->Visible(); }));
  EXPECT_EQ(Form_IncomingCall->ZORVSimpleLabelUserName->Caption(), WideString(u"bob"));
  manager_.Send("CALL_STOP, 2002");
  ASSERT_TRUE(Pump([&] { return Count("ZORV-CBTelman [CB_TELMAN_CALL_STOPPED]") == 1; }));
  EXPECT_FALSE(Form_IncomingCall->Visible());
  EXPECT_EQ(Mode(), TVoiceComm::MODE_CHAT);

  // Answered: the core accepts on the wire, the call connects and ends.
  manager_.ClearLines();
  manager_.Send("CALLING, 2002, \"bob#Bob\"");
  ASSERT_TRUE(Pump([] { return Form_IncomingCall->Visible(); }));
  Form_IncomingCall->ZORVColorButtonYes->Click();
  EXPECT_TRUE(ManagerGot("RESULT, ACCEPT"));
  EXPECT_EQ(Mode(), TVoiceComm::MODE_WAITING);
  EXPECT_EQ(Count("ZORV-CBRing [CALL_ACCEPT]"), 1u);
  EXPECT_EQ(Form()->CommPage, 2);

  TMessage connected{TCoreEvents::kInfo, CB_INFO_COMM_START, 0, 0};
  Form()->Dispatch(connected);
  EXPECT_EQ(Mode(), TVoiceComm::MODE_SPEAKING);
  EXPECT_TRUE(Form()->TimerDelta.Enabled());
  EXPECT_EQ(Count("ZORV-CBInfo [CB_INFO_COMM_START]"), 1u);
  manager_.Send("CALL_STOP, 2002");
  ASSERT_TRUE(Pump([&] { return Count("ZORV-CBTelman [CB_TELMAN_CALL_END]") == 1; }));
  EXPECT_EQ(Mode(), TVoiceComm::MODE_CHAT);
  EXPECT_FALSE(Form()->TimerDelta.Enabled());
  EXPECT_EQ(Count("Message: MSG#CB_TELMAN_CALL_END"), 1u);
  EXPECT_TRUE(Form_MessageTimer->Visible());
}

// Someone calling us is online, whatever his partner row or the open conversation last said; his
// comment stays.
TEST_F(CoreEventHandlersTest, AnAnsweredCallerShowsOnlineAndKeepsHisComment) {
  StartSession();
  Form()->VoiceComm->CallEnable = TVoiceComm::CALLENABLE_EVERYONE;
  const TDateTime seen = vcl::Now() - 20 / 86400.0;
  struct Case {
    const char* name;
    bool partnerRow, open, reachable;
    int pingAge;
  };
  const Case cases[] = {
      {"a partner seen lately", true, false, true, 20},
      {"a partner not seen", true, false, false, 200},
      {"the open conversation's user", false, true, true, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tables(c.partnerRow, false);
    TPartner& row = Form()->Partners[0];
    row.Reachable = c.reachable;
    row.LastSeen = seen;
    row.PingAge = c.pingAge;
    row.Comment = u"Bob's row";
    if (c.open)
      Frame32->OpenPartner(kCaller, u"Bob", "bob", u"open", -1, c.reachable, seen, c.pingAge);
    else
      Frame32->OpenPartner(99, u"Somebody", "somebody", u"", 0, false, 0, -1);
    Form()->VoiceComm->Mode = TVoiceComm::MODE_CHAT;
    manager_.ClearLines();
    manager_.Send("CALLING, 2002, \"bob#Bob\"");
    ASSERT_TRUE(Pump([] { return Form_IncomingCall->Visible(); }));
    Form_IncomingCall->ZORVColorButtonYes->Click();
    ASSERT_TRUE(ManagerGot("RESULT, ACCEPT"));
    EXPECT_EQ(Form()->CurrentPartnerId, kCaller);
    EXPECT_TRUE(Form()->CurrentPartnerReachable);
    EXPECT_EQ(Form()->CurrentPartnerPingAge, 0);
    EXPECT_NEAR(Form()->CurrentPartnerLastSeen, vcl::Now(), 1e-9);
    EXPECT_EQ(Frame32->PartnerComment, WideString(c.open ? u"open" : u"Bob's row"));
    const size_t ends = Count("ZORV-CBTelman [CB_TELMAN_CALL_END]");
    manager_.Send("CALL_STOP, 2002");
    ASSERT_TRUE(Pump([&] { return Count("ZORV-CBTelman [CB_TELMAN_CALL_END]") > ends; }));
  }
}

TEST_F(CoreEventHandlersTest, SessionCodesSetTheModeTheNoticeAndTheSessionFlag) {
  StartSession();
  struct Case {
    int code;
    const char* logLine;
    int32_t modeAfter;  // from MODE_CALLING
    const char* notice;
    bool error;
    int loggedIn;  // -1 unchanged
  };
  const int32_t kCalling = TVoiceComm::MODE_CALLING, kChat = TVoiceComm::MODE_CHAT;
  const Case cases[] = {
      {31, "ZORV-CBTelman [CB_TELMAN_CALL_FORACCEPTED]", TVoiceComm::MODE_WAITING, nullptr, false, -1},
      {32, "ZORV-CBTelman [CB_TELMAN_CALL_FORREJECTED]", kChat, "MSG#CB_TELMAN_CALL_FORREJECTED", false, -1},
      {33, "ZORV-CBTelman [CB_TELMAN_CALL_INTERROR]", kChat, "ERR#CB_TELMAN_INTERROR", true, -1},
      {34, "ZORV-CBTelman [CB_TELMAN_CALL_BUSY]", kChat, "MSG#CB_TELMAN_BUSY", false, -1},
      {35, "ZORV-CBTelman [CB_TELMAN_CALL_OWNBUSY]", kChat, "MSG#CB_TELMAN_OWNBUSY", false, -1},
      {36, "ZORV-CBTelman [CB_TELMAN_CALL_OFFLINE]", kChat, "MSG#CB_TELMAN_OFFLINE", false, -1},
      {39, "ZORV-CBTelman [CB_TELMAN_TIMEOUT]", kChat, "ERR#CB_TELMAN_TIMEOUT", true, -1},
      {48, "ZORV-CBTelman [CB_TELMAN_INCOMPLETE]", kChat, "ERR#CB_TELMAN_INCOMPLETE", true, -1},
      {43, "ZORV-CBTelman [43]", kCalling, nullptr, false, -1},
      {44, "ZORV-CBTelman [44]", kCalling, nullptr, false, -1},
      {81, "ZORV-CBTelman [81]", kCalling, nullptr, false, -1},
      {40, "ZORV-CBTelman [CB_TELMAN_DISCONNECTED]", kCalling, nullptr, false, 0},
      {46, "ZORV-CBTelman [CB_TELMAN_LOGINOK]", kCalling, nullptr, false, 1},
      {41, "ZORV-CBTelman [CB_TELMAN_CONNECTFAIL]", kCalling, nullptr, false, 0},
      {46, "ZORV-CBTelman [CB_TELMAN_LOGINOK]", kCalling, nullptr, false, 1},
      {45, "ZORV-CBTelman [CB_TELMAN_PINGTIMEOUT]", kCalling, nullptr, false, 0},
      {46, "ZORV-CBTelman [CB_TELMAN_LOGINOK]", kCalling, nullptr, false, 1},
      {47, "ZORV-CBTelman [CB_TELMAN_LOGINNOTOK]", kCalling, "ERR#CB_TELMAN_LOGINNOTOK", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logLine);
    Form()->VoiceComm->Mode = kCalling;
    Form()->VoiceComm->CallStart = vcl::GetClock().WallMs() / 1000;
    const bool loggedBefore = Form()->VoiceComm->LoggedIn;
    MarkLog();
    Telman(c.code);
    const std::string log = LogSinceMark();
    EXPECT_EQ(log.find(c.logLine) != std::string::npos, true) << log;
    EXPECT_EQ(Mode(), c.modeAfter);
    EXPECT_EQ(Form()->VoiceComm->LoggedIn.load(), c.loggedIn < 0 ? loggedBefore : c.loggedIn == 1);
    if (c.notice) {
      EXPECT_NE(log.find(std::string(c.error ? "Error: " : "Message: ") + c.notice), std::string::npos) << log;
      EXPECT_TRUE((c.error ? static_cast<vcl::TCustomForm*>(Form_MessageTimer_Error) : Form_MessageTimer)->Visible());
    } else {
      EXPECT_EQ(log.find("Message: "), std::string::npos) << log;
      EXPECT_EQ(log.find("Error: "), std::string::npos) << log;
    }
  }
}

TEST_F(CoreEventHandlersTest, ARefusalAfterMoreThanEightySecondsOfCallingLeavesAMissedCallNotice) {
  StartSession();
  Frame32->PartnerId = kCaller;
  auto notices = [&] {
    int n = 0;
    for (const TChatQueue& q : Form()->ChatTools->Queue)
      n += q.Partner == kCaller && q.Kind == "NORMAL" && q.Text == u"$$$CALL$$$";
    return n;
  };
  auto allQueued = [&] { return static_cast<int>(Form()->ChatTools->Queue.size()); };
  struct Case {
    int32_t mode;
    int64_t secondsCalling;
    int32_t pagePartner;
    int notices;
  };
  const Case cases[] = {{TVoiceComm::MODE_CALLING, 80, kCaller, 0},
                        {TVoiceComm::MODE_CALLING, 81, kCaller, 1},
                        {TVoiceComm::MODE_WAITING, 200, kCaller, 0},
                        {TVoiceComm::MODE_CALLING, 200, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondsCalling);
    Frame32->PartnerId = c.pagePartner;
    const int before = notices(), queuedBefore = allQueued();
    Form()->VoiceComm->Mode = c.mode;
    Form()->VoiceComm->CallStart = vcl::GetClock().WallMs() / 1000 - c.secondsCalling;
    Telman(CB_TELMAN_CALL_FORREJECTED);
    EXPECT_EQ(notices() - before, c.notices);
    EXPECT_EQ(allQueued() - queuedBefore, c.notices);
    EXPECT_EQ(Mode(), TVoiceComm::MODE_CHAT);
  }
}

// A lost session is no session on its way: Call is refused at once, and when the live check has
// logged in again nothing calls by itself.
TEST_F(CoreEventHandlersTest, CallAfterALostSessionIsRefusedAtOnceAndNothingCallsLater) {
  StartSession();
  TVoiceComm& voice = *Form()->VoiceComm;
  Tables(true, false);
  Frame32->OpenPartner(kCaller, u"Bob", "bob", u"", 1, true, vcl::Now(), 0);
  voice.SetMode(TVoiceComm::MODE_CHAT);
  manager_.Apply(testbed::CommPeer::Fault::Close);
  ASSERT_TRUE(Pump([&] { return !voice.LoggedIn; }));
  ASSERT_TRUE(voice.Initialised);

  // A wait would turn the loop with time moving, so that the live check could start a session in it.
  int turns = 0;
  voice.Host.ProcessMessages = [&] {
    ++turns;
    (*clock_)->Advance(1000);
    vcl::Application->ProcessMessages();
  };
  manager_.ClearLines();
  Frame32->ZORVColorButtonCall->Click();
  EXPECT_EQ(turns, 0);
  EXPECT_EQ(CountShown('E', "ERR#VOICECOMM_INIT"), 1);
  EXPECT_EQ(Mode(), TVoiceComm::MODE_CHAT);

  HoldClock(false);
  ASSERT_TRUE(WaitForCoreLogin());
  // The login's answer may come before the starter has marked its session.
  ASSERT_TRUE(Pump([&] { return voice.Initialised && voice.LoggedIn; }));
  ASSERT_TRUE(voice.SendChat(1, "NORMAL", kCaller, u"x", 0));  // behind any call of the login
  ASSERT_TRUE(manager_.WaitForLineStarting("CHAT_MESSAGE", 20000));
  for (const std::string& l : manager_.Lines()) EXPECT_NE(l.rfind("CALL,", 0), 0u) << l;
  EXPECT_EQ(Mode(), TVoiceComm::MODE_CHAT);
}

// Call pressed while the session after a hang-up logs in waits in calling mode: another partner
// cannot be opened meanwhile, and the ring, the page and the missed-call notice are all of the
// partner pressed.
TEST_F(CoreEventHandlersTest, ACallThatWaitsForTheSessionStaysWithThePartnerPressed) {
  StartSession();
  TVoiceComm& voice = *Form()->VoiceComm;
  constexpr int32_t kJohn = 1003;
  Tables(true, false);
  Frame32->OpenPartner(kJohn, u"John Smith", "john", u"", 1, true, vcl::Now(), 0);
  Frame32->OpenPartner(kCaller, u"Bob", "bob", u"", 1, true, vcl::Now(), 0);
  ASSERT_EQ(Frame32->RecentPartners.at(1).Id, kJohn);
  voice.SetMode(TVoiceComm::MODE_CHAT);
  ASSERT_TRUE(voice.HangUp());  // the window starts a new session at once
  ASSERT_FALSE(voice.LoggedIn);

  int turns = 0;
  int32_t modeWhileWaiting = 0;
  voice.Host.ProcessMessages = [&] {
    if (turns++ == 0) {
      modeWhileWaiting = Mode();
      // The user picks John from the recent partners.
      Form()->PopupSelectPartnerClick(Form()->TntPopupMenuChatPartnerList->Items()->Items(1));
    }
    (*clock_)->Advance(50);
    vcl::Application->ProcessMessages();
  };
  manager_.ClearLines();
  Frame32->ZORVColorButtonCall->Click();
  voice.Host.ProcessMessages = nullptr;
  EXPECT_GT(turns, 0) << "the call waited";
  EXPECT_EQ(modeWhileWaiting, TVoiceComm::MODE_CALLING);
  EXPECT_EQ(CountShown('E', "ERR#SELECTCHATPARTNER"), 1);

  std::string line;
  ASSERT_TRUE(manager_.WaitForLineStarting("CALL,", 20000, &line));
  EXPECT_NE(line.find("\", " + std::to_string(kCaller) + ","), std::string::npos) << line;
  EXPECT_EQ(Frame32->PartnerId, kCaller);
  EXPECT_EQ(Mode(), TVoiceComm::MODE_CALLING);

  // Left unanswered that long, then refused: the notice goes to the one called.
  voice.CallStart = vcl::GetClock().WallMs() / 1000 - 100;
  manager_.Send("RESULT, REFUSE");
  ASSERT_TRUE(Pump([&] { return Mode() == TVoiceComm::MODE_CHAT; }));
  int toCaller = 0, toOthers = 0;
  for (const TChatQueue& q : Form()->ChatTools->Queue)
    if (q.Text == u"$$$CALL$$$") (q.Partner == kCaller ? toCaller : toOthers)++;
  EXPECT_EQ(toCaller, 1);
  EXPECT_EQ(toOthers, 0);
}

// The learner has a booking with the native speaker and one with the teacher at the same time. A
// call with the native speaker under way (the learner calling him, he ringing her, answered,
// connected) keeps its page through the calendar: the teacher's booking is refused, the native
// speaker's opens the call's page; the call's mode, its hang-up and the tabs stay. While he rings
// in, the call is his whoever the conversation page shows (nobody, or the teacher): his booking
// opens his page and the ring window stays to be answered. A ring that comes while a search from
// the calendar waits is the call then.
TEST_F(CoreEventHandlersTest, ACallKeepsItsPageWhateverBookingTheCalendarContacts) {
  BookTonight({kNative, kTeacher});
  if (HasFatalFailure()) return;
  StartSession();
  TVoiceComm& voice = *Form()->VoiceComm;
  voice.CallEnable = TVoiceComm::CALLENABLE_EVERYONE;
  Tables(false, false);
  // The call reached with the conversation page showing that person (0: nobody, on the list).
  auto reach = [&](int32_t mode, int32_t shown) {
    if (shown == kNative) Frame32->OpenPartner(kNative, u"Nagy Péter", "tanar", u"", 1, true, vcl::Now(), 0);
    if (shown == kTeacher) Frame32->OpenPartner(kTeacher, u"Szabó Katalin", "oktato", u"", 2, true, vcl::Now(), 0);
    ASSERT_EQ(Frame32->PartnerId, shown);
    voice.SetMode(shown ? TVoiceComm::MODE_CHAT : TVoiceComm::MODE_SELECT);
    manager_.ClearLines();
    if (mode == TVoiceComm::MODE_CALLING) {
      Frame32->ZORVColorButtonCall->Click();
      ASSERT_TRUE(manager_.WaitForLineStarting("CALL,", 20000));
    } else if (mode != TVoiceComm::MODE_CHAT) {
      manager_.Send("CALLING, 1002, \"tanar#Nagy P\xC3\xA9ter\"");
      ASSERT_TRUE(Pump([] { return Form_IncomingCall->Visible(); }));
      if (mode != TVoiceComm::MODE_RINGING) {
        Form_IncomingCall->ZORVColorButtonYes->Click();
        ASSERT_TRUE(ManagerGot("RESULT, ACCEPT"));
      }
      if (mode == TVoiceComm::MODE_SPEAKING) {
        TMessage connected{TCoreEvents::kInfo, CB_INFO_COMM_START, 0, 0};
        Form()->Dispatch(connected);
      }
    }
    ASSERT_EQ(Mode(), mode);
  };
  auto end = [&](int32_t mode) {
    const char* line = mode == TVoiceComm::MODE_CALLING   ? "[CB_TELMAN_CALL_FORREJECTED]"
                       : mode == TVoiceComm::MODE_RINGING ? "[CB_TELMAN_CALL_STOPPED]"
                                                          : "[CB_TELMAN_CALL_END]";
    const size_t before = Count(line);
    manager_.Send(mode == TVoiceComm::MODE_CALLING ? "RESULT, REFUSE" : "CALL_STOP, 1002");
    ASSERT_TRUE(Pump([&] { return Count(line) > before; }));
  };
  // The call's mode, buttons and tabs, the page showing that person, and a ring still on offer.
  auto expectTheCall = [&](int32_t mode, int32_t shown) {
    EXPECT_EQ(Frame32->PartnerId, shown);
    EXPECT_EQ(Mode(), mode);
    if (mode == TVoiceComm::MODE_RINGING) {
      EXPECT_TRUE(Form_IncomingCall->Visible());
      EXPECT_TRUE(Form_IncomingCall->Ringing());
    }
    EXPECT_TRUE(Frame32->ZORVColorButtonHangUp->Enabled());
    EXPECT_FALSE(Frame32->ZORVColorButtonCall->Enabled());
    EXPECT_FALSE(Form()->CommTabLabels[0]->Enabled());
    EXPECT_TRUE(Form()->CommTabLabels[1]->Enabled());
  };

  struct Action {
    const char* name;
    std::vector<int32_t> chosen;
    bool call;
    bool refused;    // "ERR#SELECTCHATPARTNER", once
    bool callsPage;  // the call's page shown, else the calendar stays
  };
  const Action actions[] = {
      {"Chat, the teacher", {kTeacher}, false, true, false},
      {"Call, the teacher", {kTeacher}, true, true, false},
      {"Chat, both", {kTeacher, kNative}, false, true, true},
      {"Chat, the call's partner", {kNative}, false, false, true},
      {"Call, the call's partner", {kNative}, true, false, true},
  };
  const struct {
    const char* name;
    int32_t mode;
    int32_t shown;  // whom the conversation page shows as the call comes
  } calls[] = {
      // First, while the page has shown nobody yet.
      {"ringing in, the page shows nobody", TVoiceComm::MODE_RINGING, 0},
      {"ringing in, the page shows the teacher", TVoiceComm::MODE_RINGING, kTeacher},
      {"ringing in, the page shows him", TVoiceComm::MODE_RINGING, kNative},
      {"calling him", TVoiceComm::MODE_CALLING, kNative},
      {"answered", TVoiceComm::MODE_WAITING, kNative},
      {"connected", TVoiceComm::MODE_SPEAKING, kNative},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    reach(c.mode, c.shown);
    if (HasFatalFailure()) return;
    int32_t shown = c.shown;
    for (const Action& a : actions) {
      SCOPED_TRACE(a.name);
      ChooseBookings(a.chosen);
      if (HasFatalFailure()) return;
      const int refusals = CountShown('E', "ERR#SELECTCHATPARTNER");
      (a.call ? Frame33->Hvs1 : Frame33->Chat1)->Click();
      EXPECT_EQ(CountShown('E', "ERR#SELECTCHATPARTNER") - refusals, a.refused ? 1 : 0);
      EXPECT_EQ(Form()->CommPage, a.callsPage ? 2 : 3);
      EXPECT_EQ((a.callsPage ? static_cast<vcl::TControl*>(Frame32) : Frame33)->Visible(), true);
      if (a.callsPage) shown = kNative;
      expectTheCall(c.mode, shown);
    }
    // The partner tab shows the list and leaves the call as it is.
    Form()->SelectCommPage(1);
    EXPECT_TRUE(Frame31->Visible());
    expectTheCall(c.mode, shown);
    end(c.mode);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Mode(), c.shown ? TVoiceComm::MODE_CHAT : TVoiceComm::MODE_SELECT);
  }

  // No call when the Chat is chosen; the native speaker rings while the search for the teacher
  // waits: the teacher is refused, and the ring keeps the native speaker's page.
  reach(TVoiceComm::MODE_CHAT, kNative);
  ChooseBookings({kTeacher});
  int meddled = 0;
  {
    vcl::testhooks::ScopedMeddler ring([&](const char* where) {
      if (std::string(where) != "gateway" || meddled++) return;
      manager_.Send("CALLING, 1002, \"tanar#Nagy P\xC3\xA9ter\"");
      EXPECT_TRUE(Pump([] { return Form_IncomingCall->Visible(); }));
    });
    const int refusals = CountShown('E', "ERR#SELECTCHATPARTNER");
    Frame33->Chat1->Click();
    EXPECT_EQ(CountShown('E', "ERR#SELECTCHATPARTNER") - refusals, 1);
  }
  EXPECT_EQ(meddled, 1);
  expectTheCall(TVoiceComm::MODE_RINGING, kNative);
  end(TVoiceComm::MODE_RINGING);
}

// The learner is on the partner list when the native speaker rings, and opens his page from his
// booking's Chat while it rings. A ring that ends unanswered with that page the Talk area's page
// (shown, in the tray, or behind the dictionary or a composer that keeps its page as he says Yes)
// leaves the window as that Chat leaves it with no call; one who went back to the partner list
// meanwhile gets the list's mode back. Answered after that Chat, the call connects and the page's
// hang-up ends it.
TEST_F(CoreEventHandlersTest, ARingEndedUnansweredLeavesTheCallersPageAsItsChatOpensItWithNoCall) {
  BookTonight({kNative});
  if (HasFatalFailure()) return;
  StartSession();
  TVoiceComm& voice = *Form()->VoiceComm;
  voice.CallEnable = TVoiceComm::CALLENABLE_EVERYONE;
  Tables(false, false);

  auto controls = [&] { return CallControls(); };
  auto partner = [&] {
    return std::to_string(Frame32->PartnerId) + " " + vcl::WideToUtf8(Frame32->ZORVSimpleLabelUserName->Caption());
  };
  // On the partner list, the conversation page left showing someone else.
  auto toTheList = [&] {
    Form()->SelectCommPage(1);
    Frame32->OpenPartner(kTeacher, u"Szabó Katalin", "oktato", u"", 2, true, vcl::Now(), 0);
  };
  auto bookingsChat = [&] {
    ChooseBookings({kNative});
    if (HasFatalFailure()) return;
    Frame33->Chat1->Click();
    ASSERT_EQ(Frame32->PartnerId, kNative);
  };
  auto ring = [&] {
    manager_.ClearLines();
    manager_.Send("CALLING, 1002, \"tanar#Nagy P\xC3\xA9ter\"");
    ASSERT_TRUE(Pump([] { return Form_IncomingCall->Visible(); }));
    ASSERT_EQ(Mode(), TVoiceComm::MODE_RINGING);
  };

  // The booking's Chat with no call.
  Form()->ZORVButtonClick(Form()->ZORVButtons[2]);
  toTheList();
  const int32_t listMode = Mode();
  const std::string onTheList = controls();
  bookingsChat();
  if (HasFatalFailure()) return;
  const std::string opened = controls(), openedPartner = partner();
  ASSERT_NE(opened, onTheList);

  enum class Where { kPage, kTray, kList, kDictionary, kComposer };  // the user as the ring ends
  enum class End { kGivenUp, kNo, kYesRefused };
  const struct {
    const char* name;
    Where where;
    End end;
  } cases[] = {
      {"the caller gives up", Where::kPage, End::kGivenUp},
      {"No", Where::kPage, End::kNo},
      {"the caller gives up, the window in the tray", Where::kTray, End::kGivenUp},
      {"No from the tray", Where::kTray, End::kNo},
      {"the caller gives up, the user back on the list", Where::kList, End::kGivenUp},
      {"No, the user back on the list", Where::kList, End::kNo},
      {"the caller gives up, the user in the dictionary", Where::kDictionary, End::kGivenUp},
      {"No, the user in the dictionary", Where::kDictionary, End::kNo},
      {"Yes, the composer kept", Where::kComposer, End::kYesRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toTheList();
    ASSERT_EQ(Mode(), listMode);
    ring();
    if (HasFatalFailure()) return;
    bookingsChat();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Form_IncomingCall->Ringing());
    if (c.where == Where::kTray) {
      vcl::testhooks::SetTrayAvailable(true);
      Form()->Close();
      vcl::testhooks::SetTrayAvailable(std::nullopt);
      ASSERT_FALSE(Form()->Visible());
    }
    if (c.where == Where::kList) Form()->SelectCommPage(1);
    if (c.where == Where::kDictionary) Form()->ZORVButtonClick(Form()->ZORVButtons[4]);
    if (c.where == Where::kComposer) {
      Form()->ZORVButtonClick(Form()->ZORVButtons[3]);
      Frame4_2->SetVisible(true);
      Frame4_2->Changed = true;
      answerQuestion_ = [](const WideString&) { return 2; };
    }
    const size_t stops = Count("ZORV-CBTelman [CB_TELMAN_CALL_STOPPED]");
    if (c.end == End::kGivenUp) {
      manager_.Send("CALL_STOP, 1002");
      ASSERT_TRUE(Pump([&] { return Count("ZORV-CBTelman [CB_TELMAN_CALL_STOPPED]") > stops; }));
    } else {
      (c.end == End::kNo ? Form_IncomingCall->ZORVColorButtonNo : Form_IncomingCall->ZORVColorButtonYes)->Click();
      EXPECT_TRUE(ManagerGot("RESULT, REFUSE"));
    }
    EXPECT_FALSE(Form_IncomingCall->Visible());
    EXPECT_FALSE(Form_IncomingCall->Ringing());
    switch (c.where) {
      case Where::kPage:
      case Where::kTray:
        EXPECT_EQ(controls(), opened);
        EXPECT_EQ(partner(), openedPartner);
        break;
      case Where::kList:
        EXPECT_EQ(controls(), onTheList);
        break;
      case Where::kDictionary:
      case Where::kComposer:
        if (c.where == Where::kComposer) {
          EXPECT_TRUE(Frame4_2->Visible());
          answerQuestion_ = nullptr;
          Frame4_2->Changed = false;
        }
        // Back on Talk, his page is as his Chat opened it.
        Form()->ZORVButtonClick(Form()->ZORVButtons[2]);
        EXPECT_EQ(controls(), opened);
        EXPECT_EQ(partner(), openedPartner);
        break;
    }
    if (c.where == Where::kTray) Form()->Show();
  }

  // Yes after the booking's Chat: the call connects on his page, and its hang-up ends it.
  toTheList();
  ring();
  if (HasFatalFailure()) return;
  bookingsChat();
  if (HasFatalFailure()) return;
  Form_IncomingCall->ZORVColorButtonYes->Click();
  ASSERT_TRUE(ManagerGot("RESULT, ACCEPT"));
  EXPECT_EQ(Mode(), TVoiceComm::MODE_WAITING);
  TMessage connected{TCoreEvents::kInfo, CB_INFO_COMM_START, 0, 0};
  Form()->Dispatch(connected);
  EXPECT_EQ(Mode(), TVoiceComm::MODE_SPEAKING);
  EXPECT_TRUE(Form()->TimerDelta.Enabled());
  EXPECT_EQ(partner(), openedPartner);
  EXPECT_TRUE(Frame32->Visible());
  ASSERT_TRUE(Frame32->ZORVColorButtonHangUp->Enabled());
  Frame32->ZORVColorButtonHangUp->Click();
  EXPECT_FALSE(voice.LoggedIn.load());
  EXPECT_FALSE(Form()->TimerDelta.Enabled());
  EXPECT_EQ(controls(), opened);
  EXPECT_EQ(partner(), openedPartner);
  HoldClock(false);
  EXPECT_TRUE(WaitForCoreLogin());
}

// The learner has Bob's page open in chat mode when he rings. A ring ends with its session: the
// page's Hang up refuses it as the ring window's No does and keeps the session; a session lost
// while it rings, or replaced by a new one, takes the ring with it. Either way the window goes, the page is as before the
// ring, a Yes or No has nothing left to answer, and the next ring rings. A Hang up during a
// connected call still ends the call and the session.
TEST_F(CoreEventHandlersTest, ARingEndsWithItsSessionAndTheNextRingRings) {
  StartSession();
  TVoiceComm& voice = *Form()->VoiceComm;
  voice.CallEnable = TVoiceComm::CALLENABLE_EVERYONE;
  Tables(true, false);
  Form()->ZORVButtonClick(Form()->ZORVButtons[2]);
  Frame32->OpenPartner(kCaller, u"Bob", "bob", u"", 0, true, vcl::Now(), 0);
  Form()->SelectCommPage(2);
  voice.SetMode(TVoiceComm::MODE_CHAT);
  auto controls = [&] { return CallControls() + ", partner " + std::to_string(Frame32->PartnerId); };
  const std::string chat = controls();
  auto refusedRings = [&] {
    THistoryTools::TRows rows;
    EXPECT_TRUE(Form()->HistoryTools->LoadList(rows));
    return std::count_if(rows.begin(), rows.end(), [](const auto& r) {
      return r.Value.Type == THistoryTools::CallRefused && r.Value.Partner == kCaller;
    });
  };
  auto ring = [&] {
    manager_.ClearLines();
    manager_.Send("CALLING, 2002, \"bob#Bob\"");
    ASSERT_TRUE(Pump([] { return Form_IncomingCall->Visible(); }));
    ASSERT_TRUE(Form_IncomingCall->Ringing());
    ASSERT_EQ(Mode(), TVoiceComm::MODE_RINGING);
    ASSERT_TRUE(Frame32->ZORVColorButtonHangUp->Enabled());
  };

  enum class End { kPageHangUp, kSessionLost, kSessionReplaced };
  enum class Then { kNothing, kYes, kNo };
  const struct {
    const char* name;
    End end;
    Then then;
  } cases[] = {
      {"the page's Hang up", End::kPageHangUp, Then::kNothing},
      {"the page's Hang up, then Yes", End::kPageHangUp, Then::kYes},
      {"the page's Hang up, then No", End::kPageHangUp, Then::kNo},
      {"the session lost, then Yes", End::kSessionLost, Then::kYes},
      // A failed operation left the session unusable: the live check starts a new one.
      {"the session replaced, then Yes", End::kSessionReplaced, Then::kYes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ring();
    if (HasFatalFailure()) return;
    const int connections = manager_.Connections();
    const auto refusedBefore = refusedRings();
    if (c.end == End::kPageHangUp) {
      Frame32->ZORVColorButtonHangUp->Click();
      // Refused as No refuses it: the caller is told, the ring is in the call list, the session stays.
      EXPECT_TRUE(ManagerGot("RESULT, REFUSE"));
      EXPECT_EQ(refusedRings() - refusedBefore, 1);
      EXPECT_TRUE(voice.LoggedIn.load());
      EXPECT_EQ(manager_.Connections(), connections);
      EXPECT_EQ(LogText().find("qzcore-ShutDown(CALL)"), std::string::npos);
    } else if (c.end == End::kSessionLost) {
      manager_.Apply(testbed::CommPeer::Fault::Close);
      ASSERT_TRUE(Pump([&] { return !voice.LoggedIn; }));
    } else {
      voice.Initialised = false;
      Form()->TimerLiveTMTimer(nullptr);
      ASSERT_NE(Form()->ThreadTMInit, nullptr);
    }
    EXPECT_FALSE(Form_IncomingCall->Visible());
    EXPECT_FALSE(Form_IncomingCall->Ringing());
    EXPECT_EQ(controls(), chat);
    // What a user could still press on the ring window.
    if (Form_IncomingCall->Visible() && c.then != Then::kNothing)
      (c.then == Then::kYes ? Form_IncomingCall->ZORVColorButtonYes : Form_IncomingCall->ZORVColorButtonNo)->Click();
    EXPECT_EQ(controls(), chat);
    if (c.end != End::kPageHangUp) {
      HoldClock(false);
      ASSERT_TRUE(WaitForCoreLogin([&] {
        return !Form()->ThreadTMInit && voice.Initialised && voice.LoggedIn && manager_.Connections() > connections;
      }));
      HoldClock(true);
    }
    // The next ring shows the window and rings; No gives the page back.
    ring();
    if (HasFatalFailure()) return;
    Form_IncomingCall->ZORVColorButtonNo->Click();
    EXPECT_TRUE(ManagerGot("RESULT, REFUSE"));
    EXPECT_EQ(controls(), chat);
  }

  // Answered and connected: the page's Hang up ends the call and the session, and a new one logs in.
  ring();
  if (HasFatalFailure()) return;
  Form_IncomingCall->ZORVColorButtonYes->Click();
  ASSERT_TRUE(ManagerGot("RESULT, ACCEPT"));
  TMessage connected{TCoreEvents::kInfo, CB_INFO_COMM_START, 0, 0};
  Form()->Dispatch(connected);
  ASSERT_EQ(Mode(), TVoiceComm::MODE_SPEAKING);
  const int connection = manager_.Connections() - 1;
  Frame32->ZORVColorButtonHangUp->Click();
  EXPECT_TRUE(manager_.WaitForClosed(connection, 20000));
  EXPECT_FALSE(voice.LoggedIn.load());
  EXPECT_EQ(controls(), chat);
  HoldClock(false);
  EXPECT_TRUE(WaitForCoreLogin());
}

TEST_F(CoreEventHandlersTest, TheAudioEditorCommandRaisesARunningEditorOrTriesToStartIt) {
  StartSession();
  // A running editor is found by its title and told to come forward.
  {
    std::atomic<int> restores{0};
    win::InstanceServer editor;
    ASSERT_TRUE(editor.Listen("", "Wave smith", [&](uint32_t message, intptr_t, intptr_t) {
      if (message == WM_USER + 1) ++restores;
    }));
    Telman(CB_TELMAN_CMD2ZORV, "<param>\r\nwavesmith</param>\n");
    EXPECT_EQ(Count("ZORV-CBTelman [CB_TELMAN_CMD2ZORV] = <param>wavesmith</param>"), 1u);
    EXPECT_TRUE(Pump([&] { return restores == 1; }));
    EXPECT_EQ(Count("Start Wavesmith"), 0u);
    editor.Stop();
  }
  // None runs and none is installed: the start fails, and the handler waits its 50 tries.
  HoldClock(false);
  const uint64_t since = vcl::GetClock().TickMs();
  Telman(CB_TELMAN_CMD2ZORV, "<param>wavesmith</param>");
  const std::string path = "\"" + vcl::WideToAnsi(Form()->ExeFolder) + "Wavesmith/Wavesmith\"";
  EXPECT_EQ(Count("Start Wavesmith [" + path + "]"), 1u) << LogText();
  EXPECT_EQ(Count("Start Wavesmith [ErrorCode: "), 1u);
  EXPECT_GE(vcl::GetClock().TickMs() - since, 50u * 100u);
}

// Two server commands relayed before the loop turns: each runs once, with its own text.
TEST_F(CoreEventHandlersTest, TwoServerCommandsQueuedBeforeTheLoopTurnsEachRunOnce) {
  StartSession();
  HoldClock(false);
  const std::string commands[] = {"<param>createlesson</param>", "<param>modifylesson</param><value>0|5</value>"};
  for (const std::string& text : commands) {
    testsupport::CoreParams p;
    p.Int("id", CB_TELMAN_CMD2ZORV).Str("text", text);
    Form()->OnTelman(p.List());
  }
  const std::string ran = "ZORV-CBTelman [CB_TELMAN_CMD2ZORV] = ";
  ASSERT_TRUE(Pump([&] { return Count(ran) >= 2; }));
  for (const std::string& text : commands) EXPECT_EQ(Count(ran + text), 1u) << text;
}

TEST_F(CoreEventHandlersTest, LessonCommandsOpenTheirPagesInTheOrderOfTheTags) {
  StartSession();
  HoldClock(false);
  // The order of the action codes shown since the mark.
  auto shownCodes = [&] {
    std::vector<std::string> codes;
    const std::string log = LogSinceMark();
    for (size_t at = log.find("LogAction: 100"); at != std::string::npos; at = log.find("LogAction: 100", at + 1))
      codes.push_back(log.substr(at + 11, 5));
    return codes;
  };
  // An id that no row holds leaves the lesson list open.
  MarkLog();
  Telman(CB_TELMAN_CMD2ZORV, "<param>modifylesson</param><value>0|5</value>");
  ASSERT_TRUE(Pump([] { return Frame4_4->Visible(); }));
  ASSERT_GE(Frame4_4->ZORVGrid1->RowCount(), 2);
  EXPECT_EQ(Frame4_4->ZORVGrid1->CountChecked(), 0);
  const std::string lessonId = vcl::WideToUtf8(Frame4_4->ZORVGrid1->Cells(2, 1));
  ASSERT_FALSE(lessonId.empty());

  // Both tags: the composer first, then the list, whose row with the id goes on into the composer.
  MarkLog();
  Telman(CB_TELMAN_CMD2ZORV, "<param>modifylesson</param><param>createlesson</param><value>" + lessonId + "|7</value>");
  EXPECT_EQ(shownCodes(), (std::vector<std::string>{"10004", "10042", "10004", "10044", "10042"}));
  EXPECT_TRUE(Frame4_2->Visible());
  EXPECT_EQ(Frame4_2->Mode, 2);
}

TEST_F(CoreEventHandlersTest, TheManagersShutdownEndsTheProgramThroughItsStages) {
  StartSession();
  HoldClock(false);  // the stages wait on the clock
  MarkLog();
  manager_.Apply(testbed::CommPeer::Fault::Shutdown, 0);
  ASSERT_TRUE(Pump([&] { return LogSinceMark().find("FRAMEPROGRESS#STOPPROCESS_STEP3") != std::string::npos; }));
  const std::string log = LogSinceMark();
  const size_t event = log.find("ZORV-CBTelman [CB_TELMAN_SHUTDOWN]");
  ASSERT_NE(event, std::string::npos) << log;
  EXPECT_NE(log.find("LogAction: FormClose", event), std::string::npos) << log;
  EXPECT_TRUE(Form()->FlgQuit);
  EXPECT_FALSE(Form()->TimerLiveTM.Enabled());
  EXPECT_FALSE(Form()->Visible());
}

}  // namespace
