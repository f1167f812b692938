// The gateway over HTTP and HTTPS, driven by libcurl as a client would drive it.
#include "TestbedFixture.h"
#include "WireTools.h"
#include "platform/vcl/Strings.h"
#include "support/TempDir.h"

namespace testbedtest {
namespace {

using wire::Row;

class GatewayHttpTest : public TestbedTest {
 protected:
  void SetUp() override {
    TestbedTest::SetUp();
    StartTestbed();
    // client_ is shared by every request of a test. It trusts the CA of the testbed started just
    // before.
    client_.TrustCa(tb_->CaFile());
  }
  // The form goes into the query string of a GET.
  std::string GetUrl(std::string_view db, std::string_view cmd, std::string_view statement, bool https = false) {
    return GatewayUrl(https) + "?" + wire::Form(db, cmd, statement);
  }
  wire::Reply Get(std::string_view db, std::string_view cmd, std::string_view statement, bool https = false) {
    return client_.Get(GetUrl(db, cmd, statement, https));
  }
  wire::Reply Post(std::string_view db, std::string_view cmd, std::string_view statement, bool https = false) {
    // The form is the POST body, sent with an explicit form content type.
    return client_.Post(GatewayUrl(https), wire::Form(db, cmd, statement),
                        {"Content-Type: application/x-www-form-urlencoded"});
  }

  wire::Client client_;
};

TEST_F(GatewayHttpTest, BangThenOneByGetAndPostOverBothProtocols) {
  const std::string statement = "SELECT '!'\r\nSELECT 1";
  // A line with the field «!», then a line with «1»: Q!Q CR LF Q1Q CR LF.
  const std::string expected = std::string("\"!\"\r\n") + "\"1\"\r\n";
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    wire::Reply get = Get("maribunda", "OpenSQL", statement, https);
    ASSERT_EQ(get.code, CURLE_OK);
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, expected);
    wire::Reply post = Post("maribunda", "OpenSQL", statement, https);
    ASSERT_EQ(post.code, CURLE_OK);
    EXPECT_EQ(post.body, expected);
  }
  auto requests = tb_->Requests();
  // Four requests in order: HTTP GET, HTTP POST, HTTPS GET, HTTPS POST.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_FALSE(requests[0].tls);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_TRUE(requests[3].tls);
  EXPECT_EQ(requests[3].dbName, "maribunda");
  EXPECT_EQ(requests[3].cmd, "OpenSQL");
  auto log = tb_->Statements();
  // Two statements per request gives 8 log entries, and OpenSQL statements are committed too.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[0].text, "SELECT '!'");
  EXPECT_EQ(log[1].text, "SELECT 1");
  EXPECT_TRUE(log[1].committed);
}

TEST_F(GatewayHttpTest, TwoLineInsertStoresBothAndAFailingLineStoresNothing) {
  wire::Reply ok = Post("maribunda", "ExecSQL",
                        "INSERT INTO kuka (id_users_lang,id_szo) VALUES (2001,1)\r\n"
                        "INSERT INTO kuka (id_users_lang,id_szo) VALUES (2001,2)\r\n");
  ASSERT_EQ(ok.code, CURLE_OK);
  EXPECT_EQ(ok.body, "2");
  // The second line names a missing column, so the request answers "-1" and its first line, id 3,
  // is undone with it.
  wire::Reply bad = Get("maribunda", "ExecSQL",
                        "INSERT INTO kuka (id_users_lang,id_szo) VALUES (2001,3)\r\n"
                        "INSERT INTO kuka (id_users_lang,id_szo,no_such_column) VALUES (2001,4,0)");
  ASSERT_EQ(bad.code, CURLE_OK);
  EXPECT_EQ(bad.body, "-1");
  EXPECT_EQ(Post("maribunda", "OpenSQL", "SELECT id_szo FROM kuka ORDER BY id_szo").body, Row({"1"}) + Row({"2"}));
}

TEST_F(GatewayHttpTest, TextSurvivesInsertAndSelectByteForByte) {
  // Quotes, a backslash, every kind of line end, Windows-1250 letters and the byte 0x1a, all in
  // one value. wire::Literal turns it into SQL text.
  const std::string value = "O'Neil said \"hi\", back\\slash\r\nnext line\rcr only\nlf only; " +
                            vcl::Utf8ToAnsi("árvíztűrő tükörfúrógép ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP ") + "\x1a" + "end";
  ASSERT_EQ(Post("maribunda", "ExecSQL",
                 "INSERT INTO userlog (username, texttype, text) VALUES ('rt', 'zorv', " + wire::Literal(value) + ")")
                .body,
            "1");
  for (bool byGet : {true, false}) {
    SCOPED_TRACE(byGet ? "GET" : "POST");
    const std::string select = "SELECT text, username FROM userlog WHERE username='rt'";
    // By GET the select is preceded by the '!' echo line; by POST it is sent alone. Both must end
    // in the same parsed row.
    wire::Reply r = byGet ? Get("maribunda", "OpenSQL", "SELECT '!'\r\n" + select) : Post("maribunda", "OpenSQL", select);
    std::string expected = (byGet ? Row({"!"}) : "") + Row({value, "rt"});
    EXPECT_EQ(r.body, expected);
    auto rows = wire::ParseRows(r.body);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), (std::vector<std::string>{value, "rt"}));
  }
}

TEST_F(GatewayHttpTest, WrongOrMissingChkIsRefusedAndRunsNothing) {
  const std::string stmt = "INSERT INTO kuka (id_users_lang,id_szo) VALUES (1,1)";
  const std::string param = wire::Param(stmt);
  std::string wrong = wire::Chk(param);
  // Flipping the first character between '0' and '1' makes the check value differ from the right
  // one whatever it was.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  const std::string base = GatewayUrl() + "?DbName=maribunda&Cmd=ExecSQL&Param=" + param;
  EXPECT_EQ(client_.Get(base + "&Chk=" + wrong).body, "-1");
  // The same request with no Chk field at all is refused too.
  EXPECT_EQ(client_.Get(base).body, "-1");
  // The check is over the hex as sent: lower-case hex needs its own check value.
  std::string lower = vcl::LowerCaseAscii(param);
  EXPECT_EQ(client_.Get(GatewayUrl() + "?DbName=maribunda&Cmd=ExecSQL&Param=" + lower + "&Chk=" + wire::Chk(param)).body,
            "-1");
  // The three refused requests ran no statement, but they are still recorded as requests; the
  // fourth, with its own check value, runs.
  EXPECT_TRUE(tb_->Statements().empty());
  EXPECT_EQ(client_.Get(GatewayUrl() + "?DbName=maribunda&Cmd=ExecSQL&Param=" + lower + "&Chk=" + wire::Chk(lower)).body,
            "1");
  auto requests = tb_->Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].error, "wrong Chk");
}

TEST_F(GatewayHttpTest, DbNameSelectsTheDatabaseAndDefaultsToTheMainOne) {
  // No DbName field, as the asynchronous sender posts it.
  EXPECT_EQ(Post("", "OpenSQL", "SELECT count(*) FROM users").body, Row({"0"}));
  EXPECT_EQ(Post("", "OpenSQL", "SELECT count(*) FROM program").body, "-1");
  EXPECT_EQ(Post("maribunda_bin", "OpenSQL", "SELECT count(*) FROM program").body, Row({"0"}));
  EXPECT_EQ(Post("maribunda_bin", "OpenSQL", "SELECT count(*) FROM users").body, "-1");
  EXPECT_EQ(Post("other", "OpenSQL", "SELECT 1").body, "-1");
}

TEST_F(GatewayHttpTest, OpenBlobReturnsTheStoredBytes) {
  std::string voice;
  // A 3000-byte pattern that covers many byte values. For example, at k=300 the value is (2100+1)
  // & 0xff = 53.
  for (int k = 0; k < 3000; ++k) voice += static_cast<char>((k * 7 + k / 256) & 0xff);
  ASSERT_EQ(Post("maribunda_bin", "ExecSQL",
                 "INSERT INTO hang_data (id_forditas, data) VALUES (42, X'" + wire::Param(voice) + "')")
                .body,
            "1");
  wire::Reply r = Get("maribunda_bin", "OpenBLOB", "SELECT data FROM hang_data WHERE id_forditas=42");
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.body, voice);
  // A missing row answers "-1".
  EXPECT_EQ(Get("maribunda_bin", "OpenBLOB", "SELECT data FROM hang_data WHERE id_forditas=43").body, "-1");
}

TEST_F(GatewayHttpTest, GzipWhenAcceptedIsRealGzip) {
  const std::string statement = "SELECT '!'\r\nSELECT 'gzip' AS a, 'text' AS b";
  const std::string expected = Row({"!"}) + Row({"gzip", "text"});
  wire::Reply zipped = client_.Get(GetUrl("maribunda", "OpenSQL", statement), {"Accept-Encoding: gzip"});
  ASSERT_EQ(zipped.code, CURLE_OK);
  // Header names are looked up in lower case. 0x1f 0x8b are the gzip magic bytes, and unpacking
  // must give the plain reply exactly.
  EXPECT_EQ(zipped.headers["content-encoding"], "gzip");
  ASSERT_GE(zipped.body.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(zipped.body[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(zipped.body[1]), 0x8b);
  std::string unpacked;
  ASSERT_TRUE(wire::Gunzip(zipped.body, unpacked));
  EXPECT_EQ(unpacked, expected);

  wire::Reply plain = client_.Get(GetUrl("maribunda", "OpenSQL", statement));
  EXPECT_EQ(plain.headers.count("content-encoding"), 0u);
  EXPECT_EQ(plain.body, expected);
  // The request log records whether each request accepted gzip.
  EXPECT_TRUE(tb_->Requests()[0].acceptsGzip);
  EXPECT_FALSE(tb_->Requests()[1].acceptsGzip);
}

TEST_F(GatewayHttpTest, KeepAliveReusesTheConnectionAndCloseEndsIt) {
  // Both loops add to one request log, so each round checks its own last four requests.
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    wire::Client kept;
    kept.TrustCa(tb_->CaFile());
    const std::string url = GetUrl("maribunda", "OpenSQL", "SELECT 1", https);
    wire::Reply first = kept.Get(url, {"Connection: keep-alive"});
    wire::Reply second = kept.Get(url, {"Connection: keep-alive"});
    ASSERT_EQ(second.code, CURLE_OK);
    EXPECT_EQ(first.connects, 1);
    // connects counts the new connections a request opened: the second keep-alive request reuses
    // the first one's connection.
    EXPECT_EQ(second.connects, 0);

    wire::Client closing;
    closing.TrustCa(tb_->CaFile());
    wire::Reply third = closing.Get(url, {"Connection: close"});
    wire::Reply fourth = closing.Get(url, {"Connection: close"});
    ASSERT_EQ(fourth.code, CURLE_OK);
    EXPECT_EQ(vcl::LowerCaseAscii(third.headers["connection"]), "close");
    // After "Connection: close" the server closes, so the fourth request must open a new
    // connection, from a new client port.
    EXPECT_EQ(fourth.connects, 1);
    EXPECT_EQ(fourth.body, Row({"1"}));

    auto r = tb_->Requests();
    ASSERT_GE(r.size(), 4u);
    auto n = r.size();
    EXPECT_EQ(r[n - 4].remotePort, r[n - 3].remotePort);
    EXPECT_NE(r[n - 2].remotePort, r[n - 1].remotePort);
    EXPECT_TRUE(r[n - 1].connectionClose);
  }
}

TEST_F(GatewayHttpTest, HttpsNeedsTheTestCa) {
  const std::string url = GetUrl("maribunda", "OpenSQL", "SELECT 1", true);
  wire::Client trusting;
  trusting.TrustCa(tb_->CaFile());
  wire::Reply ok = trusting.Get(url);
  ASSERT_EQ(ok.code, CURLE_OK);
  EXPECT_EQ(ok.body, Row({"1"}));

  wire::Client stranger;  // the system's trust store knows nothing of the test CA
  // A client without the test CA fails verification.
  EXPECT_EQ(stranger.Get(url).code, CURLE_PEER_FAILED_VERIFICATION);

  // Another run's CA is not this one's.
  testsupport::TempDir otherDir;
  testbed::Options other;
  other.dir = otherDir.path();
  // A second testbed in its own directory has its own CA, which does not verify this testbed's
  // certificate.
  testbed::Testbed otherTb(other);
  otherTb.Start();
  wire::Client wrongCa;
  wrongCa.TrustCa(otherTb.CaFile());
  EXPECT_EQ(wrongCa.Get(url).code, CURLE_PEER_FAILED_VERIFICATION);
  otherTb.Stop();
  // Only the trusting client's request reached the gateway; the failed handshakes are not logged
  // as requests.
  EXPECT_EQ(tb_->Requests().size(), 1u);
}

TEST_F(GatewayHttpTest, StatementLogFileHasOneLinePerStatement) {
  // Restarts with a statement log file, from a fresh directory under tmp_.
  tb_->Stop();
  testbed::Options o;
  o.dir = tmp_.path() / "testbed2";
  o.statementLogFile = tmp_.path() / "statements.log";
  StartTestbed(o);
  ASSERT_EQ(Post("maribunda", "ExecSQL", "INSERT INTO kuka (id_users_lang,id_szo) VALUES (1,1)\r\nSELECT 'a\\nb'").body,
            "1");
  ASSERT_EQ(Post("maribunda", "ExecSQL", "SELECT nothing").body, "-1");
  // Each line holds the request number (restarting at 1 for the new testbed), database, command,
  // ok or fail, and the statement. The backslash in the statement is written doubled.
  EXPECT_EQ(testsupport::ReadFileBytes(o.statementLogFile),
            "1\tmaribunda\tExecSQL\tok\tINSERT INTO kuka (id_users_lang,id_szo) VALUES (1,1)\n"
            "1\tmaribunda\tExecSQL\tok\tSELECT 'a\\\\nb'\n"
            "2\tmaribunda\tExecSQL\tfail\tSELECT nothing\n");
}

}  // namespace
}  // namespace testbedtest
