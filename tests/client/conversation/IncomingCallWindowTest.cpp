// The incoming-call window offscreen: the caller's texts and profile address, folding the details,
// ringing in virtual time up to the refusal on the 30th tick, and what Yes and No ask of the main
// window and the core binding, in order; its picture for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/pages/Form_IncomingCall.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiTestSupport.h"

namespace {

constexpr int32_t kCaller = 4711;
constexpr int32_t kModeAfterRing = 2;

class IncomingCallWindowTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    Translator = new TTranslate(vcl::Utf8ToWide(std::string(std::getenv("ZORV_DATA_DIR")) + "/zorv"));
    ASSERT_TRUE(Translator->SetLanguage("HUN"));
    // Virtual time only once the language files are read: another process may hold them a while.
    clock_.emplace();
    window_.reset(vcl::New<TForm_IncomingCall>(nullptr));
    window_->WebHost = "profiles.example";
    window_->PlayRing = [this] { calls_.push_back("ring"); };
    TIncomingCallHost& h = window_->Host;
    h.LeaveCurrentFrame = [this] {
      calls_.push_back("leave");
      // The page's question, if it asks one, runs the window's messages.
      vcl::testhooks::Meddle("question");
      return leaves_;
    };
    h.ShowMainWindow = [this] { calls_.push_back("show main"); };
    h.SetMode = [this](int32_t mode) { calls_.push_back("mode " + std::to_string(mode)); };
    h.ModeAfterRing = [] { return kModeAfterRing; };
    h.Replay = [this](int32_t id, int32_t accept) {
      calls_.push_back("replay " + std::to_string(id) + " " + std::to_string(accept));
      return replayTaken_;
    };
    h.SelectConversationPage = [this] { calls_.push_back("conversation page"); };
    h.PartnerKind = [](int32_t id) { return id == kCaller ? 2 : -1; };
    h.OpenPartner = [this](int32_t id, const WideString& name, const AnsiString& nick, int32_t kind) {
      calls_.push_back("open " + std::to_string(id) + " " + vcl::WideToUtf8(name) + " " + nick + " " +
                       std::to_string(kind));
    };
    h.AddIncomingCall = [this](int32_t id, const WideString&, bool answered, const AnsiString& nick, TDateTime when) {
      calls_.push_back("history " + std::to_string(id) + " " + nick + (answered ? " answered" : " refused"));
      historyTime_ = when;
    };
    h.WriteLog = [this](const AnsiString& line) { calls_.push_back(line); };
    h.OpenInBrowser = [this](const AnsiString& address) { calls_.push_back("browser " + address); };
  }
  void TearDown() override {
    window_.reset();
    clock_.reset();
    DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    delete Translator;
    Translator = nullptr;
    UiTest::TearDown();
  }
  void Ring(const AnsiString& nick, const WideString& fullName) {
    window_->Setup(nick, fullName, kCaller);
    window_->Show();
    calls_.clear();
  }
  void Advance(uint64_t ms) {
    (*clock_)->Advance(ms);
    app_->ProcessMessages();
  }
  int Count(const std::string& what) const {
    int n = 0;
    for (const std::string& c : calls_) n += c == what;
    return n;
  }

  std::optional<vcl::ScopedVirtualClock> clock_;
  std::unique_ptr<TForm_IncomingCall> window_;
  std::vector<std::string> calls_;
  bool leaves_ = true;
  bool replayTaken_ = true;  // what the binding answers
  TDateTime historyTime_ = 0;
};

TEST_F(IncomingCallWindowTest, SetupNamesTheCallerFoldsTheDetailsAndPointsAtTheProfile) {
  struct Case {
    const char* nick;
    const char16_t* fullName;
    const char16_t* shown;
  };
  const Case cases[] = {{"kovacs", u"Kovács Anna", u"Kovács Anna (kovacs)"}, {"kovacs", u"", u"kovacs"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nick);
    window_->Setup(c.nick, c.fullName, kCaller);
    EXPECT_EQ(window_->ZORVSimpleLabelUserName->Caption(), WideString(c.shown));
    EXPECT_EQ(window_->ClientHeight(), 105);
    EXPECT_FALSE(window_->DetailsShown);
    EXPECT_EQ(window_->BrowserAddress, "http://profiles.example/adatlap_s.php?user=" + std::to_string(kCaller));
    EXPECT_EQ(window_->LabelAddress->Caption(), vcl::AnsiToWide(window_->BrowserAddress));
    EXPECT_EQ(window_->RingCount, 0);
  }
  EXPECT_EQ(window_->TntLabel1->Caption(), WideString(u"Bejövő hívás:"));
  EXPECT_EQ(window_->ZORVColorButtonYes->Caption(), WideString(u"Igen"));
  EXPECT_EQ(window_->FormStyle(), vcl::fsStayOnTop);

  // Unfolding shows the page (the system's browser gets it once per call); folding goes back.
  const std::vector<int> heights = {378, 105, 378, 105};
  for (int expected : heights) {
    window_->ZORVColorButton1->Click();
    EXPECT_EQ(window_->ClientHeight(), expected);
  }
  EXPECT_EQ(Count("browser " + window_->BrowserAddress), 1);
}

TEST_F(IncomingCallWindowTest, AnUnansweredCallRingsTwentyNineTimesAndIsRefusedAfterNinetySeconds) {
  Ring("kovacs", u"Kovács Anna");
  const TDateTime shownAt = window_->RingStart;
  Advance(2999);
  EXPECT_EQ(Count("ring"), 0);  // the first ring comes 3 s after the showing
  Advance(1);
  EXPECT_EQ(Count("ring"), 1);
  for (int tick = 2; tick < TForm_IncomingCall::kRingsBeforeRefusal; ++tick) Advance(3000);
  EXPECT_EQ(Count("ring"), 29);
  EXPECT_TRUE(window_->Visible());
  calls_.clear();
  Advance(3000);  // 90 s: the 30th tick answers No
  EXPECT_FALSE(window_->Visible());
  EXPECT_EQ(calls_, (std::vector<std::string>{"mode 2", "replay 4711 0", "ZORV-CBRing [CALL_REJECT]",
                                              "history 4711 kovacs refused"}));
  EXPECT_EQ(historyTime_, shownAt);
  // Hidden, it rings no more.
  Advance(30000);
  EXPECT_EQ(Count("ring"), 0);
}

TEST_F(IncomingCallWindowTest, YesAnswersTheCallUnlessTheMainWindowKeepsItsPage) {
  struct Case {
    const char* name;
    bool leaves;
    bool taken;  // the binding took the answer
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"accepted",
       true,
       true,
       {"leave", "show main", "mode 5", "conversation page", "open 4711 Kovács Anna kovacs 2", "replay 4711 1",
        "ZORV-CBRing [CALL_ACCEPT]", "history 4711 kovacs answered"}},
      // No call can come: the window does not wait for one.
      {"accepted, the binding did not take it",
       true,
       false,
       {"leave", "show main", "mode 5", "conversation page", "open 4711 Kovács Anna kovacs 2", "replay 4711 1",
        "ZORV-CBRing [CALL_ACCEPT]", "history 4711 kovacs answered", "mode 2"}},
      {"the page stays",
       false,
       true,
       {"leave", "mode 2", "replay 4711 0", "ZORV-CBRing [CALL_REJECT]", "history 4711 kovacs refused"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    leaves_ = c.leaves;
    replayTaken_ = c.taken;
    Ring("kovacs", u"Kovács Anna");
    window_->ZORVColorButtonYes->Click();
    EXPECT_FALSE(window_->Visible());
    EXPECT_EQ(calls_, c.calls);
    Advance(9000);
    EXPECT_EQ(Count("ring"), 0);
  }
}

// Yes answers the ring it was pressed for: when the caller gave up, or another caller rang, while the
// page's question was open, that ring is over and nothing is answered, set or recorded for it.
TEST_F(IncomingCallWindowTest, YesGoesOnOnlyForTheRingStillOnOffer) {
  constexpr int32_t kOther = 5150;
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::vector<std::string> calls;
    bool ringing;  // the window offers a ring afterwards
  };
  const Case cases[] = {
      {"the caller gave up", [this] { window_->RingStopped(); }, {"leave"}, false},
      {"another caller rang",
       [this] {
         window_->Setup("masik", u"Másik Béla", kOther);
         window_->Show();
       },
       {"leave"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ring("kovacs", u"Kovács Anna");
    {
      vcl::testhooks::ScopedMeddler meddler([&](const char*) { c.meanwhile(); });
      window_->ZORVColorButtonYes->Click();
    }
    EXPECT_EQ(calls_, c.calls);
    EXPECT_EQ(window_->Visible(), c.ringing);
    if (!c.ringing) continue;
    // The other ring is answered on its own, and a second press of the first answer does nothing.
    calls_.clear();
    window_->ZORVColorButtonYes->Click();
    window_->ZORVColorButtonYes->Click();
    EXPECT_EQ(calls_, (std::vector<std::string>{"leave", "show main", "mode 5", "conversation page", "open 5150 Másik Béla masik -1",
                                                "replay 5150 1", "ZORV-CBRing [CALL_ACCEPT]", "history 5150 masik answered"}));
    // No tick refuses it in the middle of the call.
    calls_.clear();
    Advance(TForm_IncomingCall::kRingIntervalMs * TForm_IncomingCall::kRingsBeforeRefusal);
    EXPECT_TRUE(calls_.empty());
  }
}

// A drill's Next sequence keeps its page while it runs: Yes then answers once the sequence ended,
// not with a refusal.
TEST_F(IncomingCallWindowTest, YesDuringADrillSequenceAnswersWhenTheSequenceEnds) {
  bool running = true;
  std::vector<std::function<void()>> after;
  window_->Host.DrillSequenceRunning = [&] { return running; };
  window_->Host.RunAfterDrillSequence = [&](std::function<void()> action) { after.push_back(std::move(action)); };
  struct Case {
    const char* name;
    std::function<void()> beforeTheEnd;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"the sequence ends",
       [] {},
       {"leave", "show main", "mode 5", "conversation page", "open 4711 Kovács Anna kovacs 2", "replay 4711 1",
        "ZORV-CBRing [CALL_ACCEPT]", "history 4711 kovacs answered"}},
      {"the caller gave up before", [this] { window_->RingStopped(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    running = true;
    Ring("kovacs", u"Kovács Anna");
    window_->ZORVColorButtonYes->Click();
    EXPECT_FALSE(window_->Visible());
    EXPECT_TRUE(calls_.empty());
    ASSERT_EQ(after.size(), 1u);
    c.beforeTheEnd();
    running = false;
    for (auto& a : after) a();
    after.clear();
    EXPECT_EQ(calls_, c.calls);
  }
}

TEST_F(IncomingCallWindowTest, NoRefusesTheCallerTheCoreAnnounced) {
  Ring("kovacs", u"");
  Advance(3000);
  window_->ZORVColorButtonNo->Click();
  EXPECT_FALSE(window_->Visible());
  EXPECT_EQ(calls_, (std::vector<std::string>{"ring", "mode 2", "replay 4711 0", "ZORV-CBRing [CALL_REJECT]",
                                              "history 4711 kovacs refused"}));
}

TEST_F(IncomingCallWindowTest, Picture) {
  window_->Setup("kovacs", u"Kovács Anna", kCaller);
  window_->ZORVColorButton1->Click();
  window_->Show();
  app_->ProcessMessages();
  EXPECT_TRUE(vcl::testhooks::GrabToPng(window_.get(), (uitest::ArtifactDir() / "incoming-call.png").string()));
  window_->Hide();
}

}  // namespace
