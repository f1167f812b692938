// The presence ping and the partner-state poller against the in-process reference service on
// loopback, in virtual time: which host a ping reaches and the status it leaves, the waits between
// cycles, a stop during a wait, the poller's rows in the tables (applied on the user-interface
// thread) with the redraw message, replies that are cut or refused, and presence as the
// communication manager keeps it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/conversation/Presence.h"
#include "client/conversation/ThreadPing.h"
#include "client/conversation/ThreadTestPartner.h"
#include "client/foundation/Tools.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "support/DeadPort.h"
#include "support/ManagerLogin.h"
#include "support/ClockDriving.h"
#include "support/TempDir.h"
#include "testbed/Testbed.h"
#include "testbed/comm/CommPeer.h"

namespace {

// A row of the partner tables as the window keeps it.
struct TPresenceEntry {
  int Id = 0;
  bool Reachable = false;
  TDateTime LastSeen = 0;
  int PingAge = 0;
};

constexpr int kUnchangedAge = 777;
constexpr int kOwnId = 1001;

class PresenceThreadsTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    app_ = std::make_unique<vcl::TApplication>();
    testbed::Options o;
    o.dir = tmp_.path() / "service";
    o.seed = testbed::Seed::None;
    tb_ = std::make_unique<testbed::Testbed>(o);
    tb_->Start();
    net::SetTrustedCaFile(tb_->CaFile().string());
    clock_.emplace();
    // Time moves only while every sleeper is parked, so a request never sees it move.
    driver_ = std::thread([this] {
      testsupport::SleeperGate gate;
      while (!stopDriver_) {
        if (gate.Sleepers(**clock_) >= 1) (*clock_)->Advance(100);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    window_ = vcl::AllocateHWnd([this](TMessage& m) {
      if (m.Msg == WM_PARTNERS_UPDATED && m.WParam == 0 && m.LParam == 0) ++updates_;
    });
    TPresenceHooks h;
    h.Log = [this](const AnsiString& line) {
      std::lock_guard<std::mutex> g(mu_);
      log_.push_back(line);
    };
    h.CycleStarted = [this] {
      std::lock_guard<std::mutex> g(mu_);
      cycles_.push_back(vcl::GetClock().TickMs());
    };
    h.SetPingStatus = [this](int status) {
      std::lock_guard<std::mutex> g(mu_);
      statuses_.push_back({status, vcl::GetClock().WallMs()});
    };
    h.CurrentPartnerId = [this] {
      offUiThread_ += !vcl::IsUiThread();
      return currentId_;
    };
    h.ApplyRows = [this](const std::vector<TPresenceRow>& rows) {
      offUiThread_ += !vcl::IsUiThread();
      const auto current = presence::ApplyPartnerStates(rows, partners_.data(), static_cast<int>(partners_.size()),
                                                        blocked_.data(), static_cast<int>(blocked_.size()), currentId_);
      if (current) current_ = *current;
    };
    h.Window = window_;
    hooks_ = std::make_shared<TPresenceHookBox>(std::move(h));
  }

  void TearDown() override {
    thread_.reset();
    if (hooks_) hooks_->Detach();
    if (tb_) tb_->Stop();
    stopDriver_ = true;
    if (driver_.joinable()) driver_.join();
    clock_.reset();
    if (window_) vcl::DeallocateHWnd(window_);
    net::SetTrustedCaFile("");
    app_.reset();
  }

  // A loopback address with nobody listening.
  static std::string DeadHost() { return "127.0.0.1:" + std::to_string(testsupport::DeadPort()); }

  void Run(vcl::TThread* thread) {
    thread_.reset(thread);
    thread->Resume();
  }
  // Stops the thread and waits for its end; the virtual time it took.
  uint64_t StopThread() {
    const uint64_t asked = vcl::GetClock().TickMs();
    thread_->Terminate();
    EXPECT_TRUE(app_->PumpUntil([&] { return thread_->Finished(); }, 30000));
    const uint64_t took = vcl::GetClock().TickMs() - asked;
    thread_.reset();
    return took;
  }
  bool Pump(const std::function<bool()>& cond) { return app_->PumpUntil(cond, 60000); }

  void Exec(const std::string& statements) {
    const testbed::GatewayOutcome out = tb_->Execute("maribunda", "ExecSQL", statements);
    ASSERT_TRUE(out.ok) << out.error;
  }
  std::vector<std::string> Field(const std::string& statement) {
    const testbed::GatewayOutcome out = tb_->Execute("maribunda", "OpenSQL", statement);
    EXPECT_TRUE(out.ok) << out.error;
    std::vector<AnsiString> fields;
    TTools::ParseReplyRow(out.body.substr(0, out.body.find("\r\n")), fields);
    return {fields.begin(), fields.end()};
  }

  int CountLog(const std::string& line, bool prefix = false) {
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const std::string& l) {
      return prefix ? l.rfind(line, 0) == 0 && l != "Ping: Start" && l != "Ping: End" &&
                          l != "Partner teszt: Start" && l != "Partner teszt: End"
                    : l == line;
    }));
  }
  size_t Count(const std::vector<uint64_t>& v) {
    std::lock_guard<std::mutex> g(mu_);
    return v.size();
  }
  void Reset() {
    std::lock_guard<std::mutex> g(mu_);
    log_.clear();
    cycles_.clear();
    statuses_.clear();
    updates_ = 0;
  }

  std::unique_ptr<vcl::TApplication> app_;
  std::unique_ptr<testbed::Testbed> tb_;
  std::optional<vcl::ScopedVirtualClock> clock_;
  std::atomic<bool> stopDriver_{false};
  std::thread driver_;
  HWND window_ = nullptr;
  std::shared_ptr<TPresenceHookBox> hooks_;
  std::unique_ptr<vcl::TThread> thread_;

  std::mutex mu_;
  std::vector<std::string> log_;
  std::vector<uint64_t> cycles_;
  struct Status {
    int status;
    int64_t wallMs;
  };
  std::vector<Status> statuses_;
  int updates_ = 0;
  std::atomic<int> offUiThread_{0};
  int currentId_ = 0;
  std::vector<TPresenceEntry> partners_, blocked_;
  std::optional<TPresenceState> current_;
};

// ---- the ping ----

TEST_F(PresenceThreadsTest, EachPingStampsTheRowThroughTheFirstHostThatAnswersOrLeavesStatusTwo) {
  struct Case {
    const char* name;
    bool host1Up, host2Up;
    int status;
    int errorLinesPerCycle;
    uint64_t wait;
    bool tls;  // the second host is named "HTTPS": TLS whatever the letter case
  };
  const Case cases[] = {
      {"first host", true, true, 1, 0, 60000, false},
      {"second host", false, true, 1, 1, 60000, true},
      {"neither", false, false, 2, 2, 15000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Exec("DELETE FROM users_lang\r\n"
         "INSERT INTO users_lang (id, id_user, lngsrc, lngdst, timeping) VALUES (2001, 1001, 'hun', 'eng', NULL), "
         "(2002, 1001, 'hun', 'ger', NULL)");
    const size_t requestsBefore = tb_->Requests().size();
    Run(new TThreadPing(true, c.host1Up ? tb_->HttpAddress() : DeadHost(), "http",
                        c.host2Up ? tb_->HttpsAddress() : DeadHost(), "HTTPS", 2001, hooks_));
    ASSERT_TRUE(Pump([&] { return Count(cycles_) >= 3; }));
    EXPECT_LE(StopThread(), 200u);

    std::lock_guard<std::mutex> g(mu_);
    ASSERT_GE(statuses_.size(), 2u);
    for (const Status& s : statuses_) EXPECT_EQ(s.status, c.status);
    for (size_t i = 1; i < cycles_.size(); ++i) {
      EXPECT_GE(cycles_[i] - cycles_[i - 1], c.wait);
      EXPECT_LE(cycles_[i] - cycles_[i - 1], c.wait + 200);
    }
    const auto errors = std::count_if(log_.begin(), log_.end(), [](const std::string& l) {
      return l.rfind("Ping: ", 0) == 0 && l != "Ping: Start" && l != "Ping: End";
    });
    EXPECT_EQ(errors, static_cast<long>(c.errorLinesPerCycle * statuses_.size()));
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "Ping: End"), static_cast<long>(statuses_.size()));
    const auto stamp = Field("SELECT unix_timestamp(timeping) FROM users_lang WHERE id=2001");
    const auto other = Field("SELECT timeping FROM users_lang WHERE id=2002");
    ASSERT_EQ(stamp.size(), 1u);
    EXPECT_EQ(other, std::vector<std::string>{""});
    if (c.status == 2) {
      EXPECT_EQ(stamp[0], "");
      continue;
    }
    // The row holds the service's time of the last ping.
    EXPECT_NEAR(std::stoll(stamp[0]), statuses_.back().wallMs / 1000, 1);
    const auto requests = tb_->Requests();
    ASSERT_GT(requests.size(), requestsBefore);
    for (size_t i = requestsBefore; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].method, "POST");
      EXPECT_EQ(requests[i].cmd, "ExecSQL");
      EXPECT_FALSE(requests[i].dbName.has_value());
      EXPECT_EQ(requests[i].tls, c.tls);
    }
  }
}

// A stop request during either thread's wait ends it within one 100 ms step.
TEST_F(PresenceThreadsTest, AStopDuringTheWaitEndsTheThreadWithinAStep) {
  for (const bool poller : {false, true}) {
    SCOPED_TRACE(poller ? "poller" : "ping");
    Reset();
    if (poller) Run(new TThreadTestPartner(true, tb_->HttpAddress(), "http", DeadHost(), "http", kOwnId, hooks_));
    else Run(new TThreadPing(true, tb_->HttpAddress(), "http", DeadHost(), "http", 2001, hooks_));
    ASSERT_TRUE(Pump([&] { return CountLog(poller ? "Partner teszt: End" : "Ping: End") == 1; }));
    // Well inside the minute's wait.
    const uint64_t start = vcl::GetClock().TickMs();
    ASSERT_TRUE(Pump([&] { return vcl::GetClock().TickMs() - start >= 5000; }));
    EXPECT_LE(StopThread(), 200u);
    EXPECT_EQ(Count(cycles_), 1u);
  }
}

// ---- the poller ----

class PartnerPollerTest : public PresenceThreadsTest {
 protected:
  void SetUp() override {
    PresenceThreadsTest::SetUp();
    if (HasFatalFailure()) return;
    // 1003 partner, linked back, pinged 75 s ago; 1004 partner with calls for partners only and no
    // link back; 1005 blocked though online; 1010 partner whose last ping is 150 s old; 1009 not
    // linked, with two language rows (the newer ping counts).
    Exec("INSERT INTO users (id, username, nev, status, tm_user_status) VALUES "
         "(1001, 'tanulo', 'A', 'CALLENABLE', 'ONLINE'), (1003, 'john', 'J', 'CALLENABLE', 'ONLINE'), "
         "(1004, 'emma', 'E', 'CALLENABLE_PARTNER', 'ONLINE'), (1005, 'zavaro', 'Z', 'CALLENABLE', 'ONLINE'), "
         "(1009, 'anna', 'N', 'CALLENABLE_EVERYONE', 'ONLINE'), (1010, 'old', 'O', 'CALLENABLE', 'ONLINE')\r\n"
         "INSERT INTO users_lang (id, id_user, lngsrc, lngdst, timeping) VALUES "
         "(2003, 1003, 'eng', 'hun', DATE_SUB(now(), INTERVAL 75 SECOND)), "
         "(2004, 1004, 'eng', 'hun', DATE_SUB(now(), INTERVAL 5 SECOND)), "
         "(2005, 1005, 'hun', 'eng', now()), "
         "(2009, 1009, 'hun', 'eng', DATE_SUB(now(), INTERVAL 200 SECOND)), "
         "(2019, 1009, 'hun', 'ger', DATE_SUB(now(), INTERVAL 30 SECOND)), "
         "(2010, 1010, 'hun', 'eng', DATE_SUB(now(), INTERVAL 150 SECOND))\r\n"
         "INSERT INTO users_conn (id_user, id_user_conn, type_conn) VALUES "
         "(1001, 1003, 1), (1003, 1001, 1), (1001, 1004, 1), (1001, 1005, 2), (1005, 1001, 1), "
         "(1001, 1010, 1), (1010, 1001, 1)");
    seededAt_ = vcl::GetClock().TickMs();
    FillTables();
  }
  void FillTables() {
    partners_ = {{1003}, {1004}, {1010}, {1020}};
    blocked_ = {{1005}};
    for (auto* table : {&partners_, &blocked_})
      for (TPresenceEntry& e : *table) e.PingAge = kUnchangedAge;
    current_.reset();
  }
  TPresenceEntry& Partner(int id) {
    return *std::find_if(partners_.begin(), partners_.end(), [&](const TPresenceEntry& e) { return e.Id == id; });
  }
  // Seconds since a ping made `ago` seconds before the rows were seeded.
  int AgeNow(int ago) { return ago + static_cast<int>((vcl::GetClock().TickMs() - seededAt_) / 1000); }

  uint64_t seededAt_ = 0;
};

TEST_F(PartnerPollerTest, ACycleWritesTheServiceStatesIntoTheTablesAndAsksForARedraw) {
  currentId_ = 1009;
  const uint64_t started = vcl::GetClock().TickMs();
  Run(new TThreadTestPartner(true, DeadHost(), "http", tb_->HttpsAddress(), "https", kOwnId, hooks_));
  ASSERT_TRUE(Pump([&] { return updates_ == 1; }));
  // The first cycle came ten seconds after the start; the rows were applied before the message.
  {
    std::lock_guard<std::mutex> g(mu_);
    ASSERT_EQ(cycles_.size(), 1u);
    EXPECT_EQ(cycles_[0] - started, 10000u);
  }
  EXPECT_EQ(offUiThread_, 0);
  EXPECT_EQ(CountLog("Partner teszt: ", true), 1);  // the dead first host

  const int age1003 = AgeNow(75), age1010 = AgeNow(150), age1009 = AgeNow(30);
  EXPECT_TRUE(Partner(1003).Reachable);
  EXPECT_NEAR(Partner(1003).PingAge, age1003, 1);
  EXPECT_NEAR(Partner(1003).LastSeen, vcl::Now() - Partner(1003).PingAge / 86400.0, 2 / 86400.0);
  EXPECT_FALSE(Partner(1004).Reachable);
  EXPECT_EQ(Partner(1004).PingAge, -1);
  EXPECT_EQ(Partner(1004).LastSeen, 0);
  EXPECT_FALSE(Partner(1010).Reachable);
  EXPECT_NEAR(Partner(1010).PingAge, age1010, 1);
  EXPECT_EQ(Partner(1020).PingAge, kUnchangedAge);
  EXPECT_FALSE(blocked_[0].Reachable);
  EXPECT_EQ(blocked_[0].PingAge, -1);
  ASSERT_TRUE(current_.has_value());
  EXPECT_TRUE(current_->Reachable);
  EXPECT_NEAR(current_->PingAge, age1009, 1);

  // The next cycle follows a minute after this one's end and asks again for the open conversation,
  // now a partner, whose ping has grown past 140 s meanwhile.
  currentId_ = 1003;
  current_.reset();
  ASSERT_TRUE(Pump([&] { return updates_ == 2; }));
  {
    std::lock_guard<std::mutex> g(mu_);
    ASSERT_EQ(cycles_.size(), 2u);
    EXPECT_GE(cycles_[1] - cycles_[0], 60000u);
    EXPECT_LE(cycles_[1] - cycles_[0], 60200u);
  }
  ASSERT_TRUE(current_.has_value());
  EXPECT_EQ(current_->PingAge, Partner(1003).PingAge);
  EXPECT_NEAR(Partner(1003).PingAge, age1003 + 60, 1);
  EXPECT_GE(Partner(1003).PingAge, 140);
  EXPECT_FALSE(Partner(1003).Reachable);
  EXPECT_FALSE(current_->Reachable);
}

// No links and no open conversation: no rows, nothing changes, and the redraw is still asked for.
TEST_F(PartnerPollerTest, AUserWithoutLinksStillGetsTheRedraw) {
  Run(new TThreadTestPartner(true, tb_->HttpAddress(), "http", DeadHost(), "http", 1099, hooks_));
  ASSERT_TRUE(Pump([&] { return updates_ == 1; }));
  for (const TPresenceEntry& e : partners_) EXPECT_EQ(e.PingAge, kUnchangedAge);
  EXPECT_FALSE(current_.has_value());
  EXPECT_EQ(CountLog("Partner teszt: ", true), 0);
}

// A reply that is cut or refused on both hosts leaves the tables as they were and asks for no
// redraw; one host's cut reply sends the request to the other; the gateway's failure line is a
// reply without rows.
TEST_F(PartnerPollerTest, CutOrFailedRepliesLeaveTheTablesAsTheyWere) {
  struct Case {
    const char* name;
    testbed::FaultKind kind;
    bool firstHostOnly;
    bool applied;
    int updates;
    int errorLines;
  };
  const Case cases[] = {
      {"cut on both hosts", testbed::FaultKind::CloseMidReply, false, false, 0, 2},
      {"error page on both hosts", testbed::FaultKind::HtmlErrorPage, false, false, 0, 2},
      {"refused on both hosts", testbed::FaultKind::Reset, false, false, 0, 2},
      {"the failure line", testbed::FaultKind::FailureAnswer, true, false, 1, 0},
      {"cut on the first host", testbed::FaultKind::CloseMidReply, true, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    FillTables();
    tb_->ClearFaults();
    testbed::Fault f;
    f.kind = c.kind;
    f.count = c.firstHostOnly ? 1 : 2;
    f.port = c.firstHostOnly ? tb_->HttpPort() : 0;
    f.statementContains = "FROM users_conn uc WHERE";
    tb_->AddFault(f);
    Run(new TThreadTestPartner(true, tb_->HttpAddress(), "http", tb_->HttpsAddress(), "https", kOwnId, hooks_));
    ASSERT_TRUE(Pump([&] { return CountLog("Partner teszt: End") == 1; }));
    // The message goes before the end line, so one turn of the loop delivers it.
    app_->ProcessMessages();
    EXPECT_LE(StopThread(), 200u);
    EXPECT_EQ(updates_, c.updates);
    EXPECT_EQ(CountLog("Partner teszt: ", true), c.errorLines);
    EXPECT_EQ(Partner(1003).Reachable, c.applied);
    EXPECT_EQ(Partner(1003).PingAge != kUnchangedAge, c.applied);
    EXPECT_EQ(blocked_[0].PingAge, c.applied ? -1 : kUnchangedAge);
  }
}

using testsupport::ManagerLogin;

// The manager keeps the presence the polls read: a login is online at the next poll, and so is a
// user one of whose two connections ended; the end of the last one is offline at the next poll.
TEST_F(PartnerPollerTest, TheManagerKeepsThePresenceThePollReads) {
  Exec("UPDATE users SET tm_user_status='OFFLINE' WHERE id=1003");
  testbed::CommPeer manager(testbed::CommPeer::Mode::Broker);
  manager.SetSession(1003, 4242);
  manager.SetPresenceHook([this](int32_t user, bool online) { tb_->SetUserPresence(user, online); });
  manager.Start();
  Run(new TThreadTestPartner(true, tb_->HttpAddress(), "http", DeadHost(), "http", kOwnId, hooks_));
  // The poll that began after a change reads it; john's own client pings meanwhile.
  auto nextPoll = [&] {
    Exec("UPDATE users_lang SET timeping=now() WHERE id_user=1003");
    const int seen = updates_;
    return Pump([&] { return updates_ >= seen + 2; });
  };
  ASSERT_TRUE(nextPoll());
  EXPECT_FALSE(Partner(1003).Reachable);

  const int first = ManagerLogin(manager.Port(), 1003, 4242);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(nextPoll());
  EXPECT_TRUE(Partner(1003).Reachable);

  const int second = ManagerLogin(manager.Port(), 1003, 4242);
  ASSERT_GE(second, 0);
  ::close(first);
  ASSERT_TRUE(manager.WaitForClosed(0, 20000));
  ASSERT_TRUE(nextPoll());
  EXPECT_TRUE(Partner(1003).Reachable);

  ::close(second);
  ASSERT_TRUE(manager.WaitForClosed(1, 20000));
  ASSERT_TRUE(nextPoll());
  EXPECT_FALSE(Partner(1003).Reachable);
  EXPECT_EQ(Field("SELECT tm_user_status FROM users WHERE id=1003"), std::vector<std::string>{"OFFLINE"});
}

}  // namespace
