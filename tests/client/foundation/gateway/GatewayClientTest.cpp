// The main window's SQL wrappers against the reference service: GET or POST by length, rows,
// the gates, failures that are no gateway answer, busy flags, progress, the idle disconnect,
// the fire-and-forget request and the host settings from the bootstrap page.
#include <filesystem>

#include "GatewayFixture.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Tools.h"

namespace gatewaytest {
namespace {

using testbed::FaultKind;

// A statement of exactly n characters whose one row is one field of x's.
AnsiString SelectOfLength(size_t n) { return "SELECT '" + AnsiString(n - 9, 'x') + "'"; }

// Splits each reply row with ParseReplyRow into a table of fields, so whole replies can be
// compared row by row.
std::vector<std::vector<AnsiString>> Parse(const vcl::TStrings& rows) {
  std::vector<std::vector<AnsiString>> out;
  for (int i = 0; i < rows.Count(); ++i) {
    std::vector<AnsiString> fields;
    TTools::ParseReplyRow(rows[i], fields);
    out.push_back(fields);
  }
  return out;
}

// 1000 and 1001 lie on either side of the switch from GET to POST. SelectOfLength(n) pads with n-9
// x's, because "SELECT '" and the closing quote take 9 characters.
TEST_F(GatewayTest, StatementsUpToAThousandCharactersGoByGetLongerOnesByPost) {
  for (size_t n : {size_t{10}, size_t{1000}, size_t{1001}, size_t{5000}}) {
    SCOPED_TRACE(n);
    const AnsiString statement = SelectOfLength(n);
    // Without this the boundary cases would silently test other lengths.
    ASSERT_EQ(statement.size(), n);
    const size_t before = tb_->Requests().size();
    vcl::TStringList rows;
    ASSERT_TRUE(Gateway().OpenSQL(statement, rows));
    auto reqs = RequestsSince(before);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, n <= 1000 ? "GET" : "POST");
    EXPECT_EQ(reqs[0].dbName, std::optional<std::string>("maribunda"));
    EXPECT_EQ(reqs[0].cmd, "OpenSQL");
    // The echo row the GET adds never reaches the caller.
    EXPECT_EQ(Parse(rows), (std::vector<std::vector<AnsiString>>{{AnsiString(n - 9, 'x')}}));
  }
  // The statement as sent: the GET's added echo statement in front.
  auto st = tb_->Statements();
  // The first request (n=10, by GET) reached the database as two statements: the echo, then the
  // caller's. The last one (n=5000, by POST) has no echo, so the caller's statement comes last as
  // sent.
  EXPECT_EQ(st[0].text, "SELECT '!'");
  EXPECT_EQ(st[1].text, SelectOfLength(10));
  EXPECT_EQ(st.back().text, SelectOfLength(5000));
}

TEST_F(GatewayTest, OpenSqlGivesTheRowsThatParseReplyRowSplits) {
  tb_->Execute("maribunda", "ExecSQL",
               "INSERT INTO kuka (id_users_lang,id_szo) VALUES (1,10)\r\nINSERT INTO kuka (id_users_lang,id_szo) VALUES (1,20)");
  // Values that the row grammar must carry: quotes, commas, line breaks, Hungarian letters, NULL.
  const AnsiString tricky = "a\"b,c\r\nd \xE1rv\xEDzt\xFBr\xF5";
  // EscapeSQL turns the value into a SQL literal. The NULL column comes back as an empty field, so
  // NULL and '' read the same.
  const AnsiString select = "SELECT id_szo, '" + TTools::EscapeSQL(tricky) + "', NULL FROM kuka WHERE id_users_lang=1 ORDER BY id_szo";
  // 1200 blanks push the same query over 1000 characters, so it goes by POST. The trailing blanks
  // don't change the rows.
  for (size_t pad : {size_t{0}, size_t{1200}}) {  // by GET and by POST
    SCOPED_TRACE(pad);
    vcl::TStringList rows;
    ASSERT_TRUE(Gateway().OpenSQL(select + AnsiString(pad, ' '), rows));
    EXPECT_EQ(Parse(rows), (std::vector<std::vector<AnsiString>>{{"10", tricky, ""}, {"20", tricky, ""}}));
  }
  // No rows: by GET only the echo row came, which is success with an empty list.
  vcl::TStringList rows;
  // "old" is put in first, so an empty result proves OpenSQL clears the list.
  rows.Add("old");
  ASSERT_TRUE(Gateway().OpenSQL("SELECT id_szo FROM kuka WHERE id_users_lang=99", rows));
  EXPECT_EQ(rows.Count(), 0);
}

// The cases depend on their order. The first insert succeeds and the same one fails on the
// duplicate key. The POST update then changes that row, which is read back below as 5.
TEST_F(GatewayTest, ExecSqlIsTrueOnlyForTheGatewaysSuccessAnswer) {
  struct Case {
    AnsiString statement;
    bool result;
  };
  const Case cases[] = {
      {"INSERT INTO kuka (id_users_lang,id_szo) VALUES (2,1)", true},
      {"INSERT INTO kuka (id_users_lang,id_szo) VALUES (2,1)", false},  // duplicate key: "-1"
      {"INSERT INTO no_such_table VALUES (1)", false},
      {"UPDATE kuka SET id_szo=5 WHERE id_users_lang=2" + AnsiString(1000, ' '), true},  // by POST
      {"UPDATE no_such_table SET a=1" + AnsiString(1000, ' '), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement.substr(0, 60));
    EXPECT_EQ(Gateway().ExecSQL(c.statement), c.result);
  }
  EXPECT_TRUE(errors_.empty());  // a "-1" is the caller's to tell
  // Execute goes straight to the testbed. Its body shows the row format: each field in double
  // quotes, each row ended by CR LF.
  EXPECT_EQ(tb_->Execute("maribunda", "OpenSQL", "SELECT id_szo FROM kuka WHERE id_users_lang=2").body, "\"5\"\r\n");
  EXPECT_TRUE(HasLog("SendSQL (Exec) Start"));
  EXPECT_TRUE(HasLog("SendSQL (Exec) End"));
}

// ExecSQL's two optional flags switch off the editable check and the ping check. OpenSQL is given
// only the first, so in the last case a ping status of 2 still refuses it. Each refusal reports
// exactly one message key and sends nothing; each pass sends exactly one request.
TEST_F(GatewayTest, TheGatesRefuseWithTheirMessageKeysAndSendNothing) {
  struct Case {
    const char* name;
    bool editable;
    int ping;
    std::function<bool(TGatewayClient&)> call;
    std::vector<std::string> errors;  // empty: the request is sent
  };
  const AnsiString sql = "SELECT 1";
  vcl::TStringList rows;
  const std::vector<Case> cases = {
      {"exec, not synchronised", false, 1, [&](TGatewayClient& g) { return g.ExecSQL(sql); }, {"ERR#SYNC_NO_EXECSQL"}},
      {"exec, ping failed", true, 2, [&](TGatewayClient& g) { return g.ExecSQL(sql); }, {"ERR#SYNC_NO_EXECSQL_NOPING"}},
      {"exec without connection check", false, 1, [&](TGatewayClient& g) { return g.ExecSQL(sql, false); }, {}},
      {"exec without ping check", true, 2, [&](TGatewayClient& g) { return g.ExecSQL(sql, true, false); }, {}},
      {"exec both checks off", false, 2, [&](TGatewayClient& g) { return g.ExecSQL(sql, false, false); }, {}},
      {"open, not synchronised", false, 1, [&](TGatewayClient& g) { return g.OpenSQL(sql, rows); }, {"ERR#SYNC_NO_SELECT"}},
      {"open without connection check", false, 1, [&](TGatewayClient& g) { return g.OpenSQL(sql, rows, false); }, {}},
      {"open, ping failed, checks off", false, 2, [&](TGatewayClient& g) { return g.OpenSQL(sql, rows, false); },
       {"ERR#SYNC_NO_SELECT_NOPING"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors_.clear();
    // Gateway() returns the same client in every case, so both gate inputs are set again each
    // time.
    Gateway().FlgLessonsEditable = c.editable;
    Gateway().PingStatus = c.ping;
    const size_t before = tb_->Requests().size();
    const bool result = c.call(Gateway());
    EXPECT_EQ(errors_, c.errors);
    EXPECT_EQ(result, c.errors.empty());
    EXPECT_EQ(RequestsSince(before).size(), c.errors.empty() ? 1u : 0u);
  }
}

// "SELECT 1" plus 1000 blanks is 1008 characters, over the limit, so each fault is tried by GET
// and by POST, for ExecSQL and for OpenSQL.
TEST_F(GatewayTest, AnHtmlPageOrAnEmptyBodyIsNoAnswer) {
  struct Case {
    FaultKind fault;
    bool exec;
    size_t pad;  // over 1000: by POST
  };
  const Case cases[] = {
      {FaultKind::HtmlErrorPage, true, 0},  {FaultKind::HtmlErrorPage, true, 1000},
      {FaultKind::HtmlErrorPage, false, 0}, {FaultKind::HtmlErrorPage, false, 1000},
      {FaultKind::EmptyBody, true, 0},      {FaultKind::EmptyBody, true, 1000},
      {FaultKind::EmptyBody, false, 0},     {FaultKind::EmptyBody, false, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.fault)) + (c.exec ? " exec " : " open ") + std::to_string(c.pad));
    // A page that comes with status 200, so that it reaches the caller as a reply.
    AddFault(c.fault, 1, 0, 0, 200);
    const AnsiString statement = "SELECT 1" + AnsiString(c.pad, ' ');
    vcl::TStringList rows;
    EXPECT_FALSE(c.exec ? Gateway().ExecSQL(statement) : Gateway().OpenSQL(statement, rows));
    // The faulted reply is the last request made, so a 200 page was not retried.
    EXPECT_EQ(tb_->Requests().back().fault, c.fault);
  }
}

// The statement is short, so it goes by GET. The reply is long enough to come gzipped, since the
// client says it accepts gzip.
TEST_F(GatewayTest, AGzipReplyIsUnpacked) {
  tb_->Execute("maribunda", "ExecSQL", "INSERT INTO kuka (id_users_lang,id_szo) VALUES (3,1)");
  // A short statement with a long reply: 4000 zero digits.
  vcl::TStringList rows;
  ASSERT_TRUE(Gateway().OpenSQL("SELECT REPEAT('0',4000), id_szo FROM kuka WHERE id_users_lang=3",
                                rows));
  EXPECT_EQ(tb_->Requests().back().method, "GET");
  EXPECT_TRUE(tb_->Requests().back().acceptsGzip);
  EXPECT_TRUE(HasLog("GetSQL Start Gunzip"));
  EXPECT_TRUE(HasLog("GetSQL End Gunzip"));
  EXPECT_EQ(Parse(rows), (std::vector<std::vector<AnsiString>>{{AnsiString(4000, '0'), "1"}}));
}

// The outer OpenSQL's wait pumps messages, so the handler runs while the GET busy flag is set. The
// nested GET is refused and logs "GetSQL Bingó". The nested POST, over 1000 characters, is not
// held by that flag and succeeds. nestedGet starts true and nestedPost false, so each expectation
// proves a change.
TEST_F(GatewayTest, ABusyFlagRefusesANestedRequestOfTheSameKindOnly) {
  TGatewayClient& gw = Gateway();
  bool nestedGet = true, nestedPost = false;
  vcl::TStringList nestedRows;
  HWND target = vcl::AllocateHWnd([&](TMessage& m) {
    if (m.Msg != WM_USER + 1) return;
    vcl::TStringList rows;
    nestedGet = gw.OpenSQL("SELECT 'inner'", rows);
    nestedPost = gw.OpenSQL("SELECT 'post'" + AnsiString(1000, ' '), nestedRows);
  });
  ASSERT_TRUE(PostMessage(target, WM_USER + 1));
  vcl::TStringList rows;
  EXPECT_TRUE(gw.OpenSQL("SELECT 'outer'", rows));  // its wait handles the message
  vcl::DeallocateHWnd(target);
  EXPECT_FALSE(nestedGet);
  EXPECT_TRUE(HasLog("GetSQL Bingó"));
  EXPECT_TRUE(nestedPost);
  EXPECT_EQ(Parse(nestedRows), (std::vector<std::vector<AnsiString>>{{"post"}}));
  EXPECT_EQ(Parse(rows), (std::vector<std::vector<AnsiString>>{{"outer"}}));
  // Free again afterwards.
  EXPECT_TRUE(gw.OpenSQL("SELECT 1", rows));
}

// The call allocates the reply buffer and the caller frees it with delete[]. The bool argument
// decides whether progress is posted: false gives no WM_USER+13 even after messages are processed.
// true gives at least three, and Progress().Read then gives the last status key and 100 percent.
TEST_F(GatewayTest, WorkersReportProgressThroughTheMainWindowMessage) {
  TGatewayClient& gw = Gateway();
  int messages = 0;
  HWND target = vcl::AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_USER + 13) ++messages;
  });
  gw.IndyTools.Progress().SetTarget(target);
  int length = 0;
  char* reply = nullptr;
  ASSERT_TRUE(gw.SendGatewayRequest("OpenSQL", "SELECT 'abc'", false, length, reply));
  delete[] reply;
  app_->ProcessMessages();
  EXPECT_EQ(messages, 0);

  ASSERT_TRUE(gw.SendGatewayRequest("OpenSQL", "SELECT 'abc'", true, length, reply));
  EXPECT_EQ(AnsiString(reply, length), "\"abc\"\r\n");
  delete[] reply;
  ASSERT_TRUE(app_->PumpUntil([&] { return messages >= 3; }, 20000));  // work begins, moves, ends
  WideString status;
  int percent = -1;
  gw.IndyTools.Progress().Read(status, percent);
  EXPECT_EQ(status, vcl::AnsiToWide("T:MSG#INDY_READING"));
  EXPECT_EQ(percent, 100);
  // A POST writes first.
  ASSERT_TRUE(gw.SendGatewayRequest("OpenSQL", "SELECT 'abc'" + AnsiString(1000, ' '), true, length, reply));
  delete[] reply;
  gw.IndyTools.Progress().Read(status, percent);
  EXPECT_EQ(percent, 100);
  EXPECT_GE(CountLog(" - Indy OnWorkBegin: "), 3);
  vcl::DeallocateHWnd(target);
}

// 1508 characters would be POSTed on the main pair, but a bin request still goes by GET to the
// database named maribunda_bin. It also does not start the idle disconnect timer.
TEST_F(GatewayTest, BinRequestsGoToTheBinPairByGetWhateverTheLength) {
  const AnsiString statement = "SELECT 1" + AnsiString(1500, ' ');
  const size_t before = tb_->Requests().size();
  int length = 0;
  char* reply = nullptr;
  ASSERT_TRUE(Gateway().SendBinRequest("OpenSQL", statement, false, length, reply));
  delete[] reply;
  auto reqs = RequestsSince(before);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].dbName, std::optional<std::string>("maribunda_bin"));
  EXPECT_FALSE(Gateway().TimerDisconnectIDHTTP.Enabled());
}

// The timer fires after 12000 ms of virtual time. At 11999 nothing happens; one more millisecond
// logs the disconnect and disables the timer.
TEST_F(GatewayTest, TheIdleDisconnectClosesTheKeptConnectionAfterTwelveSeconds) {
  UseVirtualTime();
  TGatewayClient& gw = Gateway();
  vcl::TStringList rows;
  ASSERT_TRUE(gw.OpenSQL("SELECT 1", rows));
  ASSERT_TRUE(gw.OpenSQL("SELECT 2", rows));
  auto reqs = tb_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The same client port on both requests shows one connection carried both.
  EXPECT_EQ(reqs[0].remotePort, reqs[1].remotePort);  // kept alive
  EXPECT_TRUE(gw.TimerDisconnectIDHTTP.Enabled());

  (*clock_)->Advance(11999);
  app_->ProcessMessages();
  EXPECT_FALSE(HasLog("IndyTools.Disconnect()"));
  (*clock_)->Advance(1);
  app_->ProcessMessages();
  EXPECT_TRUE(HasLog("IndyTools.Disconnect()"));
  EXPECT_FALSE(gw.TimerDisconnectIDHTTP.Enabled());

  ASSERT_TRUE(gw.OpenSQL("SELECT 3", rows));
  // A new client port shows the disconnect really closed the kept connection.
  EXPECT_NE(tb_->Requests().back().remotePort, reqs[1].remotePort);

  // Firing while disabled does nothing.
  gw.TimerDisconnectIDHTTP.SetEnabled(false);
  ClearLog();
  gw.TimerDisconnectIDHTTPTimer(nullptr);
  EXPECT_FALSE(HasLog("IndyTools.Disconnect()"));
}

// The helper waits until the service is holding the reply body, then posts WM_USER+2. The main
// thread's wait runs the handler, which fires the timer mid-transfer. The client in use is left
// open, so the held reply still arrives whole and no ThreadIndyGet error is logged.
TEST_F(GatewayTest, TheIdleDisconnectLeavesAClientThatAWorkerUses) {
  TGatewayClient& gw = Gateway();
  AddFault(FaultKind::StallAfterHeaders);
  std::atomic<bool> disconnected{false};
  HWND target = vcl::AllocateHWnd([&](TMessage& m) {
    if (m.Msg != WM_USER + 2) return;
    gw.TimerDisconnectIDHTTP.SetEnabled(true);
    gw.TimerDisconnectIDHTTPTimer(nullptr);
    disconnected = true;
  });
  std::thread helper([&] {
    if (!tb_->WaitForStalled(1, std::chrono::seconds(30))) return;
    PostMessage(target, WM_USER + 2);
    WaitUntil([&] { return disconnected.load(); });
    // The release comes only after the disconnect ran, so the timer fires while the transfer is
    // under way.
    tb_->ReleaseStalled();
  });
  vcl::TStringList rows;
  const bool ok = gw.OpenSQL("SELECT 'held'", rows);
  helper.join();
  vcl::DeallocateHWnd(target);
  EXPECT_TRUE(disconnected);
  EXPECT_TRUE(HasLog("IndyTools.Disconnect()"));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Parse(rows), (std::vector<std::vector<AnsiString>>{{"held"}}));
  EXPECT_EQ(CountLog("ThreadIndyGet: "), 0);
}

// ExecSQLAsync returns without waiting, so the test waits for the testbed to record the committed
// statement. The request is a POST that names no database. Its worker logs only the statement.
TEST_F(GatewayTest, AFireAndForgetInsertReachesTheDatabase) {
  TGatewayClient& gw = Gateway();
  const AnsiString insert = "INSERT INTO kuka (id_users_lang,id_szo) VALUES (7,77)";
  gw.ExecSQLAsync(insert);
  ASSERT_TRUE(tb_->WaitForStatement([&](const testbed::StatementRecord& s) { return s.text == insert && s.committed; },
                                    std::chrono::seconds(30)));
  EXPECT_EQ(tb_->Requests().back().method, "POST");
  EXPECT_FALSE(tb_->Requests().back().dbName.has_value());  // the request names no database
  vcl::TStringList rows;
  ASSERT_TRUE(gw.OpenSQL("SELECT id_szo FROM kuka WHERE id_users_lang=7", rows));
  EXPECT_EQ(Parse(rows), (std::vector<std::vector<AnsiString>>{{"77"}}));
  // The workers must be gone before the log is counted, or a late line could be missed.
  ASSERT_TRUE(WaitUntil([] { return GatewayWorkersAlive() == 0; }));
  EXPECT_EQ(CountLog("ThreadComm: "), 1);
}

// With the first host refusing, the worker logs the statement and the refusal, then the second
// host stores the row. With both hosts refusing there are just three lines: the statement and one
// refusal per host, so neither host is tried again.
TEST_F(GatewayTest, AFireAndForgetRequestTriesTheSecondHostOnceAndThenDropsIt) {
  TGatewayClient& gw = Gateway();
  gw.DbHost1 = "127.0.0.1:" + std::to_string(DeadPort());
  gw.ExecSQLAsync("INSERT INTO kuka (id_users_lang,id_szo) VALUES (8,1)");
  ASSERT_TRUE(WaitUntil([] { return GatewayWorkersAlive() == 0; }));
  EXPECT_EQ(tb_->Execute("maribunda", "OpenSQL", "SELECT count(*) FROM kuka WHERE id_users_lang=8").body, "\"1\"\r\n");
  EXPECT_EQ(CountLog("ThreadComm: "), 2);  // the statement, then the first host's error

  ClearLog();
  gw.DbHost2 = "127.0.0.1:" + std::to_string(DeadPort());
  const AnsiString insert = "INSERT INTO kuka (id_users_lang,id_szo) VALUES (8,2)";
  gw.ExecSQLAsync(insert);
  ASSERT_TRUE(WaitUntil([] { return GatewayWorkersAlive() == 0; }));
  const auto log = Log();
  ASSERT_EQ(log.size(), 3u);
  // Only the first 32 characters of the statement reach the log.
  EXPECT_EQ(log[0], "ThreadComm: " + insert.substr(0, 32));
  EXPECT_EQ(log[1].rfind("ThreadComm: Socket Error # 10061", 0), 0u) << log[1];
  EXPECT_EQ(log[2].rfind("ThreadComm: Socket Error # 10061", 0), 0u) << log[2];
}

// With DbHost1 and BinHost1 empty, LoadHostSettings asks the bootstrap page at TmHost and takes
// the hosts it names. It writes them, with their protocols, to the [connect] section of the given
// ini file.
TEST_F(GatewayTest, TheBootstrapPageNamesTheHostsWhichAreKeptForTheNextStart) {
  const WideString ini = vcl::Utf8ToWide((tmp_.path() / "user" / "zorv.ini").string());
  std::filesystem::create_directories(tmp_.path() / "user");
  {
    TGatewayClient& gw = Gateway();
    gw.DbHost1.clear();
    gw.BinHost1.clear();
    gw.DbProtocol1 = "https";
    gw.BinProtocol1 = "http";
    gw.LoadHostSettings(ini);
    EXPECT_EQ(gw.DbHost1, tb_->HttpsAddress());
    EXPECT_EQ(gw.BinHost1, tb_->HttpAddress());
    EXPECT_EQ(gw.CcdText, "testbed");
    EXPECT_EQ(tb_->Requests().back().path, "/phone/connect.php");
    // The hosts work.
    vcl::TStringList rows;
    EXPECT_TRUE(gw.OpenSQL("SELECT 1", rows));
    // The page-given host was reached over TLS, so DbProtocol1 "https" applies to it.
    EXPECT_TRUE(tb_->Requests().back().tls);
  }
  TIniFileZORV file(ini);
  EXPECT_EQ(file.ReadString("connect", "ZORVHOST", ""), tb_->HttpsAddress());
  EXPECT_EQ(file.ReadString("connect", "ZORVPROTOCOL", ""), "https");
  EXPECT_EQ(file.ReadString("connect", "ZORVHOSTBIN", ""), tb_->HttpAddress());
  EXPECT_EQ(file.ReadString("connect", "ZORVPROTOCOLBIN", ""), "http");

  // A second start without the page takes the kept hosts.
  const AnsiString dead = "127.0.0.1:" + std::to_string(DeadPort());
  // The page fails at a refusing TmHost, so the hosts come from the ini file. CcdText stays empty
  // because no page reply was read.
  auto second = MakeGateway();
  second->DbHost1.clear();
  second->BinHost1.clear();
  second->TmHost = dead;
  second->LoadHostSettings(ini);
  EXPECT_EQ(second->DbHost1, tb_->HttpsAddress());
  EXPECT_EQ(second->DbProtocol1, "https");
  EXPECT_EQ(second->BinHost1, tb_->HttpAddress());
  EXPECT_EQ(second->BinProtocol1, "http");
  EXPECT_EQ(second->CcdText, "");

  // Without the page and without kept hosts: the second hosts.
  auto third = MakeGateway();
  third->DbHost1.clear();
  third->BinHost1.clear();
  third->TmHost = dead;
  third->LoadHostSettings(vcl::Utf8ToWide((tmp_.path() / "empty.ini").string()));
  EXPECT_EQ(third->DbHost1, third->DbHost2);
  EXPECT_EQ(third->DbProtocol1, third->DbProtocol2);
  EXPECT_EQ(third->BinHost1, third->BinHost2);
  EXPECT_EQ(third->BinProtocol1, third->BinProtocol2);
}

// GetTM takes the host and protocol, then the same output pointers as ReadBootstrapReply (ccd,
// sid, ports, mip, bins, commip), then the MD5 hex password and the user. The user "a&b c" travels
// encoded, and the testbed reads it back unchanged.
TEST_F(GatewayTest, TheCommunicationLoginAsksForAddressPortsAndSession) {
  tb_->Execute("maribunda", "ExecSQL",
               "INSERT INTO users (id, username, password, nev, deleted) VALUES (5, 'a&b c', md5('p w'), 'T', 0)");
  tb_->SetCommServer("127.0.0.1", {7001, 7002});
  TIndyTools& indy = Gateway().IndyTools;
  AnsiString mip;
  std::vector<int> ports;
  int sid = -1;
  const AnsiString pwd = TTools::MD5Hex("p w");
  ASSERT_TRUE(indy.GetTM(tb_->HttpsAddress(), "https", nullptr, &sid, &ports, &mip, nullptr, nullptr, pwd, "a&b c"));
  EXPECT_EQ(tb_->Requests().back().user, "a&b c");  // the query carries it encoded
  EXPECT_EQ(mip, "127.0.0.1");
  EXPECT_EQ(ports, (std::vector<int>{7001, 7002}));
  EXPECT_EQ(sid, tb_->SessionOf("a&b c"));
  EXPECT_NE(sid, 0);
  // The session number is not logged.
  for (const auto& line : Log()) EXPECT_EQ(line.find(std::to_string(sid)), std::string::npos) << line;

  // A wrong password: no address, no ports, session 0.
  ports.clear();
  // With a wrong password GetTM returns false and sets sid to 0.
  EXPECT_FALSE(indy.GetTM(tb_->HttpsAddress(), "https", nullptr, &sid, &ports, &mip, nullptr, nullptr, "x", "a&b c"));
  EXPECT_EQ(sid, 0);
  // The start-up call asks for none of these and succeeds on the same reply.
  AnsiString ccd;
  EXPECT_TRUE(indy.GetTM(tb_->HttpsAddress(), "https", &ccd, nullptr, nullptr, nullptr, nullptr, nullptr, "x", "a&b c"));
  EXPECT_EQ(ccd, "testbed");
}

}  // namespace
}  // namespace gatewaytest

namespace gatewaytest {
namespace {

// TThreadTMInit runs the given function off the UI thread. An exception thrown there does not
// escape; the thread swallows it. OnTerminate runs on the UI thread with Done() true.
// FreeOnTerminate deletes the starter, so the test never touches it after Start. PumpUntil keeps
// messages flowing until OnTerminate has run.
TEST_F(GatewayTest, TheSessionStarterRunsItsWorkOffTheUserInterfaceThread) {
  tb_->Execute("maribunda", "ExecSQL",
               "INSERT INTO users (id, username, password, nev, deleted) VALUES (6, 'tm', md5('pw'), 'T', 0)");
  tb_->SetCommServer("127.0.0.1", {7100});
  TGatewayClient& gw = Gateway();
  std::atomic<bool> ranOffUi{false}, asked{false};
  std::vector<int> ports;
  auto* starter = new TThreadTMInit([&] {
    ranOffUi = !vcl::IsUiThread();
    AnsiString mip;
    int sid = 0;
    asked = gw.IndyTools.GetTM(tb_->HttpsAddress(), "https", nullptr, &sid, &ports, &mip, nullptr, nullptr,
                               TTools::MD5Hex("pw"), "tm");
    throw std::runtime_error("dropped by the thread");
  });
  bool ended = false;
  starter->SetOnTerminate([&](vcl::TObject* sender) {
    EXPECT_TRUE(vcl::IsUiThread());
    EXPECT_TRUE(static_cast<TThreadTMInit*>(sender)->Done());
    ended = true;
  });
  starter->SetFreeOnTerminate(true);
  starter->Start();
  ASSERT_TRUE(app_->PumpUntil([&] { return ended; }, 30000));
  EXPECT_TRUE(ranOffUi);
  EXPECT_TRUE(asked);
  EXPECT_EQ(ports, (std::vector<int>{7100}));
}

}  // namespace
}  // namespace gatewaytest
