// Retries, fail-over, the host-order toggle and the waits' limits, in virtual time.
#include "GatewayFixture.h"

#include <memory>

namespace gatewaytest {
namespace {

using testbed::FaultKind;

class FailoverTest : public GatewayTest {
 protected:
  int HttpPort() { return tb_->HttpPort(); }
  int HttpsPort() { return tb_->HttpsPort(); }
  // Pauses of 3 s that lie in an elapsed virtual time (each try itself takes no virtual time).
  static int Pauses(uint64_t elapsedMs) { return static_cast<int>(elapsedMs / 3000); }
};

TEST_F(FailoverTest, RetryScoringDecidesWhenAHostIsLeft) {
  struct Case {
    const char* name;
    FaultKind fault;
    int count;  // on the first host's port
    int pauses;
    bool firstAnswers;
  };
  // Silent errors (the peer closed) score 1, others 2; a host is left when the score passes 3.
  const Case cases[] = {
      {"three silent errors, then an answer", FaultKind::Refuse, 3, 3, true},
      {"four silent errors", FaultKind::Refuse, 4, 3, false},
      {"one other error, then an answer", FaultKind::Reset, 1, 1, true},
      {"two other errors", FaultKind::Reset, 2, 1, false},
      {"two protocol errors", FaultKind::HtmlErrorPage, 2, 1, false},
  };
  UseVirtualTime();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gw = MakeGateway();  // fresh clients, toggle 0
    tb_->ClearFaults();
    AddFault(c.fault, c.count, HttpPort());
    const size_t before = tb_->Requests().size();
    const uint64_t start = Now();
    vcl::TStringList rows;
    ASSERT_TRUE(gw->OpenSQL("SELECT 'r'", rows));
    EXPECT_EQ(Pauses(Now() - start), c.pauses);
    auto reqs = RequestsSince(before);
    ASSERT_EQ(reqs.size(), static_cast<size_t>(c.count + 1));
    EXPECT_EQ(reqs.back().port, c.firstAnswers ? HttpPort() : HttpsPort());
    EXPECT_FALSE(reqs.back().fault.has_value());
    EXPECT_EQ(gw->IndyTools.HostOrderToggle(), c.firstAnswers ? 0 : 1);
    EXPECT_EQ(rows.Count(), 1);
  }
}

TEST_F(FailoverTest, TheHostThatAnsweredLastIsTriedFirst) {
  UseVirtualTime();
  TGatewayClient& gw = Gateway();
  const AnsiString live1 = gw.DbHost1;
  gw.DbHost1 = "127.0.0.1:" + std::to_string(DeadPort());  // refusing
  vcl::TStringList rows;
  size_t before = tb_->Requests().size();
  uint64_t start = Now();
  ASSERT_TRUE(gw.OpenSQL("SELECT 1", rows));
  EXPECT_EQ(Pauses(Now() - start), 1);  // two refusals, one pause, then the second host
  EXPECT_EQ(gw.IndyTools.HostOrderToggle(), 1);
  EXPECT_EQ(CountLog("ThreadIndyGet: Socket Error # 10061"), 2);
  ASSERT_EQ(RequestsSince(before).size(), 1u);

  // Next time the second host is asked first, at once.
  before = tb_->Requests().size();
  start = Now();
  ASSERT_TRUE(gw.OpenSQL("SELECT 2", rows));
  EXPECT_EQ(Now() - start, 0u);
  auto reqs = RequestsSince(before);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].port, HttpsPort());
  EXPECT_EQ(gw.IndyTools.HostOrderToggle(), 1);

  // When the second host fails and the first answers, the order turns back.
  gw.DbHost1 = live1;
  AddFault(FaultKind::Reset, 2, HttpsPort());
  before = tb_->Requests().size();
  ASSERT_TRUE(gw.OpenSQL("SELECT 3", rows));
  reqs = RequestsSince(before);
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].port, HttpsPort());
  EXPECT_EQ(reqs[1].port, HttpsPort());
  EXPECT_EQ(reqs[2].port, HttpPort());
  EXPECT_EQ(gw.IndyTools.HostOrderToggle(), 0);

  // A request that got no answer leaves the order alone. (Fresh connections: a kept one that dies
  // before any reply is tried again at once by the client, which would take a fault more.)
  gw.IndyTools.Disconnect();
  AddFault(FaultKind::Reset, 4);
  EXPECT_FALSE(gw.OpenSQL("SELECT 4", rows));
  EXPECT_EQ(gw.IndyTools.HostOrderToggle(), 0);
  EXPECT_TRUE(HasLog("GetSQL End: 0"));
}

TEST_F(FailoverTest, APostTriesEachUrlOnceWithoutPauses) {
  UseVirtualTime();
  TGatewayClient& gw = Gateway();
  const AnsiString longSelect = "SELECT 'p'" + AnsiString(1000, ' ');
  vcl::TStringList rows;
  AddFault(FaultKind::Reset, 1, HttpPort());
  size_t before = tb_->Requests().size();
  uint64_t start = Now();
  ASSERT_TRUE(gw.OpenSQL(longSelect, rows));
  EXPECT_EQ(Now() - start, 0u);
  auto reqs = RequestsSince(before);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].port, HttpsPort());
  EXPECT_EQ(CountLog("ThreadIndyPost: "), 1);

  // The same URL twice: one attempt only.
  gw.DbHost2 = gw.DbHost1;
  gw.DbProtocol2 = gw.DbProtocol1;
  AddFault(FaultKind::Reset, 1, HttpPort());
  before = tb_->Requests().size();
  EXPECT_FALSE(gw.OpenSQL(longSelect, rows));
  EXPECT_EQ(RequestsSince(before).size(), 1u);
  EXPECT_TRUE(HasLog("PostSQL End: 0"));
}

TEST_F(FailoverTest, AWaitEndsAfterNinetySecondsBeforeTheTransferBegins) {
  struct Case {
    bool abortable;
    uint64_t limit;
  };
  UseVirtualTime({}, 1000);
  for (const Case c : {Case{true, 90000}, Case{false, 30000}}) {
    SCOPED_TRACE(c.limit);
    auto gw = MakeGateway();
    gw->FlgWaitAbortable = c.abortable;
    ClearLog();
    AddFault(FaultKind::Delay, 1, HttpPort(), 100000);
    const uint64_t start = Now();
    vcl::TStringList rows;
    EXPECT_FALSE(gw->OpenSQL("SELECT 1", rows));
    const uint64_t elapsed = Now() - start;
    // Virtual time moves in steps while both sleep, so it may overshoot a little.
    EXPECT_GT(elapsed, c.limit);
    EXPECT_LT(elapsed, c.limit + 10000);
    EXPECT_TRUE(HasLog("GetSQL Timeout"));
    // The given-up worker still holds the clients; the next request does not wait for it. It
    // needs no time to pass, and the delayed reply and the caller sleeping would let the driver
    // run its limit out while a slow machine still sends it: time stands.
    driver_->Stand(true);
    const bool next = gw->OpenSQL("SELECT 'next'", rows);
    driver_->Stand(false);
    ASSERT_TRUE(next);
    EXPECT_EQ(rows.Count(), 1);
    // Let the delayed reply end; the worker hands back nothing and logs nothing more.
    ClearLog();
    (*clock_)->Advance(100000);
    ASSERT_TRUE(WaitUntil([] { return GatewayWorkersAlive() == 0; }));
    EXPECT_TRUE(Log().empty());
  }
}

TEST_F(FailoverTest, QuitEndsAnAbortableWaitAtTheNextTick) {
  UseVirtualTime();
  TGatewayClient& gw = Gateway();
  AddFault(FaultKind::Delay, 1, HttpPort(), 100000);
  HWND target = vcl::AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_USER + 3) gw.FlgQuit = true;
  });
  PostMessage(target, WM_USER + 3);
  const uint64_t start = Now();
  vcl::TStringList rows;
  EXPECT_FALSE(gw.OpenSQL("SELECT 1", rows));
  EXPECT_LT(Now() - start, 10000u);  // not the 90 s limit
  EXPECT_TRUE(HasLog("GetSQL Terminating"));
  vcl::DeallocateHWnd(target);

  // While waits may not be abandoned, quitting does not end them.
  gw.FlgWaitAbortable = false;
  tb_->ClearFaults();
  AddFault(FaultKind::Delay, 1, HttpPort(), 5000);
  EXPECT_TRUE(gw.OpenSQL("SELECT 2", rows));
  EXPECT_GE(Now() - start, 5000u);
}

TEST_F(FailoverTest, ATransferUnderWayIsNotCutByTheLimit) {
  clock_.emplace();
  TGatewayClient& gw = Gateway();
  AddFault(FaultKind::StallAfterHeaders, 1, HttpPort());
  std::atomic<bool> returned{false};
  std::atomic<bool> stillWaiting{false};
  std::thread helper([&] {
    // The headers came and the service holds the body: a release sent before the service's
    // thread reached its hold would be lost, and the transfer would never end.
    if (WaitUntil([&] { return CountLog(" - Indy OnWorkBegin: ") == 1; }) &&
        tb_->WaitForStalled(1, std::chrono::seconds(30))) {
      (*clock_)->Advance(100000);  // past the limit, short of the idle time-out
      // The waiting loop turns on the clock; give it turns to notice the time.
      WaitUntil([&] { return false; }, std::chrono::milliseconds(200));
      stillWaiting = !returned;
      tb_->ReleaseStalled();
    }
    // Should the reply still not come, time runs on until every wait and retry has ended, so the
    // case fails rather than hangs.
    if (WaitUntil([&] { return returned.load(); })) return;
    WaitUntil([&] {
      (*clock_)->Advance(1000);
      return returned.load();
    }, std::chrono::seconds(60));
  });
  vcl::TStringList rows;
  const bool ok = gw.OpenSQL("SELECT 'slow'", rows);
  returned = true;
  helper.join();
  EXPECT_TRUE(stillWaiting);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(HasLog("GetSQL Timeout"));
  EXPECT_EQ(rows.Count(), 1);
}

TEST_F(FailoverTest, AStalledServerEndsInATimeOutNotAHang) {
  AddFault(FaultKind::StallAfterHeaders, 100);
  // Each held reply is given the idle time-out once its headers arrived.
  // The driver thread runs this until TearDown, after the body's frame is gone: no locals.
  auto stalls = std::make_shared<int>(0);
  UseVirtualTime([this, stalls] {
    const int begun = CountLog(" - Indy OnWorkBegin: ");
    if (begun > *stalls) {
      *stalls = begun;
      (*clock_)->Advance(net::THttpClient::kDefaultIdleTimeoutMs + 1);
    }
  });
  vcl::TStringList rows;
  EXPECT_FALSE(Gateway().OpenSQL("SELECT 1", rows));
  EXPECT_EQ(CountLog("ThreadIndyGet: Read timed out."), 4);  // two tries on each host
  EXPECT_TRUE(HasLog("GetSQL End: 0"));
  EXPECT_FALSE(HasLog("GetSQL Timeout"));
}

}  // namespace
}  // namespace gatewaytest
