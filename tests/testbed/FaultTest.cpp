// Fault switches: what a client sees, whether the request was served, and that a fault hits only
// the requests it was set for.
#include <future>

#include "TestbedFixture.h"
#include "WireTools.h"
#include "platform/vcl/Clock.h"

namespace testbedtest {
namespace {

using testbed::FaultKind;
using wire::Row;

class FaultTest : public TestbedTest {
 protected:
  void SetUp() override {
    TestbedTest::SetUp();
    StartTestbed();
  }
  // A request that leaves a trace when it is served: one row in kuka.
  std::string InsertForm(int id) {
    // id_users_lang is fixed at 9, and id becomes id_szo, which is how Served later finds the row.
    return wire::Form("maribunda", "ExecSQL",
                      "INSERT INTO kuka (id_users_lang,id_szo) VALUES (9," + std::to_string(id) + ")");
  }
  // True only when exactly one kuka row has this id_szo.
  bool Served(int id) { return Open("SELECT count(*) FROM kuka WHERE id_szo=" + std::to_string(id)) == Row({"1"}); }
  // Posts the insert to the plain or the TLS gateway port.
  wire::Reply Send(wire::Client& c, int id, bool https = false) {
    return c.Post(GatewayUrl(https), InsertForm(id));
  }
};

struct ImmediateCase {
  FaultKind kind;
  CURLcode code;   // what libcurl reports
  long status;     // HTTP status, 0 when none arrived
  // Whether the insert ran, as seen in kuka afterwards.
  bool served;
};

TEST_F(FaultTest, EachFaultShowsToTheClientAndHitsOneRequest) {
  // CloseMidReply is the only case that runs the statement: the client sees a partial reply, yet
  // the row is stored.
  const ImmediateCase cases[] = {
      {FaultKind::Refuse, CURLE_GOT_NOTHING, 0, false},
      {FaultKind::Reset, CURLE_RECV_ERROR, 0, false},
      {FaultKind::HtmlErrorPage, CURLE_OK, 500, false},
      {FaultKind::EmptyBody, CURLE_OK, 200, false},
      {FaultKind::FailureAnswer, CURLE_OK, 200, false},
      {FaultKind::CloseMidReply, CURLE_PARTIAL_FILE, 200, true},
  };
  // Each case uses two ids, 2k-1 for the faulted request and 2k for the follow-up, so every
  // request has its own row to check.
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    wire::Client client;
    testbed::Fault f;
    f.kind = c.kind;
    // A fault with no path, port or count set hits only the next request, as the follow-up on the
    // same client shows.
    tb_->AddFault(f);
    ++id;
    wire::Reply r = Send(client, id);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(Served(id), c.served);
    if (c.kind == FaultKind::HtmlErrorPage) {
      EXPECT_EQ(r.body.substr(0, 1), "<");
    }
    if (c.kind == FaultKind::EmptyBody) {
      EXPECT_EQ(r.body, "");
    }
    if (c.kind == FaultKind::FailureAnswer) {
      EXPECT_EQ(r.body, "-1");
    }
    // The request log names the fault that hit each request.
    EXPECT_EQ(tb_->Requests().back().fault, c.kind);
    // The next request is served as usual, on the same client.
    ++id;
    wire::Reply next = Send(client, id);
    EXPECT_EQ(next.code, CURLE_OK);
    EXPECT_EQ(next.body, "1");
    EXPECT_FALSE(tb_->Requests().back().fault.has_value());
  }
}

TEST_F(FaultTest, ConnectionFaultsAlsoWorkOverTls) {
  for (FaultKind kind : {FaultKind::Refuse, FaultKind::Reset, FaultKind::CloseMidReply}) {
    SCOPED_TRACE(static_cast<int>(kind));
    wire::Client client;
    client.TrustCa(tb_->CaFile());
    testbed::Fault f;
    f.kind = kind;
    tb_->AddFault(f);
    // Ids 100+kind and 200+kind keep these rows apart from each other for every kind.
    wire::Reply r = client.Post(GatewayUrl(true), InsertForm(100 + static_cast<int>(kind)));
    // Over TLS, only a failure is required, not a particular libcurl code.
    EXPECT_NE(r.code, CURLE_OK);
    EXPECT_EQ(Send(client, 200 + static_cast<int>(kind), true).body, "1");
  }
}

TEST_F(FaultTest, FaultsKeepToTheirPathPortAndCount) {
  wire::Client client;
  testbed::Fault onBootstrap;
  onBootstrap.kind = FaultKind::EmptyBody;
  onBootstrap.path = "/phone/connect.php";
  tb_->AddFault(onBootstrap);
  testbed::Fault onHttps;
  onHttps.kind = FaultKind::HtmlErrorPage;
  onHttps.status = 503;
  onHttps.port = tb_->HttpsPort();
  onHttps.count = 2;
  tb_->AddFault(onHttps);

  // This request goes to the plain gateway path, so neither the bootstrap-path fault nor the
  // HTTPS-port fault matches.
  EXPECT_EQ(Send(client, 1).body, "1");  // plain gateway: neither applies
  EXPECT_EQ(client.Get(BootstrapUrl()).body, "");
  // The bootstrap fault had the default count, so the second GET is answered normally.
  EXPECT_NE(client.Get(BootstrapUrl()).body, "");  // used up
  wire::Client tls;
  tls.TrustCa(tb_->CaFile());
  // With count 2, the fault hits exactly two HTTPS requests with status 503, and the third is
  // served.
  EXPECT_EQ(Send(tls, 2, true).status, 503);
  EXPECT_EQ(Send(tls, 3, true).status, 503);
  EXPECT_EQ(Send(tls, 4, true).body, "1");
  // An HTML error page stands in for the reply without running the statement.
  EXPECT_FALSE(Served(2));
  EXPECT_FALSE(Served(3));

  tb_->AddFault(onHttps);
  // ClearFaults drops pending faults, including the one re-added just before.
  tb_->ClearFaults();
  EXPECT_EQ(Send(tls, 5, true).body, "1");
}

// RewriteRow serves the request and changes one field of one row of the statement it names,
// whatever bytes the field held (quotes, CR and LF included), and nothing else.
TEST_F(FaultTest, RewriteRowChangesOneFieldOfTheNamedStatementsRows) {
  const std::string statements =
      "SELECT '!'\r\nSELECT 'a\"b', 'x\ny', 3 UNION ALL SELECT 'c', '', 4\r\nSELECT 'u', 'v' UNION ALL SELECT 'w', 'z'";
  const struct {
    const char* contains;
    int row, field;
    std::vector<std::vector<std::string>> rows;
    bool rewritten;
  } cases[] = {
      {"'a", 0, 1, {{"!"}, {"a\"b", "N\"1", "3"}, {"c", "", "4"}, {"u", "v"}, {"w", "z"}}, true},
      {"'a", 1, 2, {{"!"}, {"a\"b", "x\ny", "3"}, {"c", "", "N\"1"}, {"u", "v"}, {"w", "z"}}, true},
      {"'u'", 1, 0, {{"!"}, {"a\"b", "x\ny", "3"}, {"c", "", "4"}, {"u", "v"}, {"N\"1", "z"}}, true},
      // The first statement that has the row: the echo has one field only.
      {"", 0, 1, {{"!"}, {"a\"b", "N\"1", "3"}, {"c", "", "4"}, {"u", "v"}, {"w", "z"}}, true},
      {"'a", 2, 0, {{"!"}, {"a\"b", "x\ny", "3"}, {"c", "", "4"}, {"u", "v"}, {"w", "z"}}, false},
      {"'u'", 0, 2, {{"!"}, {"a\"b", "x\ny", "3"}, {"c", "", "4"}, {"u", "v"}, {"w", "z"}}, false},
  };
  wire::Client client;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.contains) + " " + std::to_string(c.row) + "," + std::to_string(c.field));
    testbed::Fault f;
    f.kind = FaultKind::RewriteRow;
    f.statementContains = c.contains;
    f.row = c.row;
    f.field = c.field;
    f.text = "N\"1";
    tb_->AddFault(f);
    const wire::Reply r = client.Post(GatewayUrl(), wire::Form("maribunda", "OpenSQL", statements));
    ASSERT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(wire::ParseRows(r.body), c.rows);
    EXPECT_EQ(tb_->Requests().back().fault, FaultKind::RewriteRow);
    // The request's error is empty exactly when the rewrite took place.
    EXPECT_EQ(tb_->Requests().back().error.empty(), c.rewritten);
    // Used up: the next request has the rows as the database holds them.
    EXPECT_EQ(wire::ParseRows(client.Post(GatewayUrl(), wire::Form("maribunda", "OpenSQL", statements)).body),
              wire::ParseRows(Open(statements)));
  }
}

TEST_F(FaultTest, DelayWaitsOnTheProcessClock) {
  // The fault's 90000 ms wait runs on the virtual clock, so the test moves time by hand and no
  // real waiting is needed.
  vcl::ScopedVirtualClock clock;
  testbed::Fault f;
  f.kind = FaultKind::Delay;
  f.delayMs = 90000;
  tb_->AddFault(f);
  wire::Client client;
  auto reply = std::async(std::launch::async, [&] { return Send(client, 1); });
  // Waits until the request is asleep on the clock; advancing time before that would be missed.
  ASSERT_TRUE(WaitUntil([&] { return clock->Sleepers() == 1; }));
  clock->Advance(89999);
  EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // At 89999 ms nothing has run, so the delay comes before the statement. One more millisecond
  // reaches 90000 and lets the request finish.
  EXPECT_FALSE(Served(1));
  clock->Advance(1);
  wire::Reply r = reply.get();
  EXPECT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.body, "1");
  EXPECT_TRUE(Served(1));
}

TEST_F(FaultTest, StallHoldsTheBodyAfterTheHeadersUntilReleased) {
  testbed::Fault f;
  f.kind = FaultKind::StallAfterHeaders;
  tb_->AddFault(f);
  wire::Client client;
  // A GET with the form in the query string, so the whole request is sent before the stall.
  const std::string url = GatewayUrl() + "?" + wire::Form("maribunda", "OpenSQL", "SELECT '!'\r\nSELECT 'late'");
  auto reply = std::async(std::launch::async, [&] { return client.Get(url); });
  // Up to 20 real seconds for the server to reach the stall; then the client must have its headers
  // while the body is still held.
  ASSERT_TRUE(tb_->WaitForStalled(1, std::chrono::seconds(20)));
  ASSERT_TRUE(WaitUntil([&] { return client.HeadersDone().load(); }));
  EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  tb_->ReleaseStalled();
  wire::Reply r = reply.get();
  EXPECT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.body, Row({"!"}) + Row({"late"}));
  // Releasing lets the full body through and leaves no stalled reply behind.
  EXPECT_EQ(tb_->Stalled(), 0);
}

TEST_F(FaultTest, StopEndsAStalledReply) {
  testbed::Fault f;
  f.kind = FaultKind::StallAfterHeaders;
  tb_->AddFault(f);
  wire::Client client;
  auto reply = std::async(std::launch::async, [&] { return Send(client, 1); });
  ASSERT_TRUE(tb_->WaitForStalled(1, std::chrono::seconds(20)));
  // Stopping the testbed while a reply is held ends it: the client gets an error code and no body.
  tb_->Stop();
  wire::Reply r = reply.get();
  EXPECT_NE(r.code, CURLE_OK);
  EXPECT_TRUE(r.body.empty());
}

}  // namespace
}  // namespace testbedtest
