// The gateway's MySQL dialect, run for real on SQLite: literals, names, functions, collation,
// and the all-or-nothing rule of a request's statements.
#include <ctime>

#include "TestbedFixture.h"
#include "WireTools.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Strings.h"

namespace testbedtest {
namespace {

using wire::Row;

// Every test here starts its own testbed after the base SetUp, so no test sees rows left by
// another.
class DialectTest : public TestbedTest {
 protected:
  void SetUp() override {
    TestbedTest::SetUp();
    StartTestbed();
  }
  // Sends the statements as one ExecSQL request to db and keeps only the reply body. As the tests
  // show, that body is the count of touched rows on success, or "-1".
  std::string Exec(std::string_view statements, std::string_view db = "maribunda") {
    return tb_->Execute(db, "ExecSQL", statements).body;
  }
  // The table name goes into the SQL unquoted, so it must be a bare table name.
  std::string Count(std::string_view table) { return Open("SELECT count(*) FROM " + std::string(table)); }
};

// Formats seconds since the epoch as a UTC "YYYY-MM-DD HH:MM:SS" text, the form the gateway's time
// functions answer. For example, Utc(0) gives "1970-01-01 00:00:00". The 19 characters and the
// terminating NUL fit in buf.
std::string Utc(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// The inverse of Utc. timegm reads the fields as UTC, so the result does not depend on the test
// machine's zone. tm_year counts from 1900 and tm_mon from 0, so Timegm(2024, 3, 1, 12, 0, 0) sets
// tm_year=124 and tm_mon=2.
int64_t Timegm(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<int64_t>(timegm(&tm));
}

// The literal as MySQL source text, and the exact bytes the gateway must answer for it. bytes is a
// std::string so that embedded NULs survive; cases that hold one build it with an explicit length.
struct LiteralCase {
  const char* mysql;
  std::string bytes;
};

// Each literal is selected on its own, so the expected reply is one row holding one field.
TEST_F(DialectTest, StringLiteralsKeepTheirBytes) {
  const LiteralCase cases[] = {
      {"'It''s'", "It's"},
      {"'It\\'s'", "It's"},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"'a\\nb\\rc\\td\\be'", "a\nb\rc\td\be"},
      {"'back\\\\slash'", "back\\slash"},
      {"'\\\"'", "\""},
      {"'100\\%'", "100\\%"},       // kept for LIKE, as MySQL keeps it
      {"'a\\_b'", "a\\_b"},
      {"'\\Z'", "\x1a"},
      {"'x\\0y'", std::string("x\0y", 3)},
      {"'\\q'", "q"},                // an unknown escape is the character itself
      {"''", ""},
      {"'-- no comment # here'", "-- no comment # here"},
      {"'a,b'", "a,b"},
      {"0x414243", "ABC"},
      {"X'00ff41'", std::string("\0\xff" "A", 3)},
      {"'Árvíztűrő tükörfúrógép'", "Árvíztűrő tükörfúrógép"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mysql);
    EXPECT_EQ(Open(std::string("SELECT ") + c.mysql), Row({c.bytes}));
  }
}

TEST_F(DialectTest, BackticksNameColumnsAndCommentsAreNotStatements) {
  // `from` and `to` need backticks to be column names. The trailing "# stored" must be dropped as
  // a comment, leaving one insert, which answers "1".
  ASSERT_EQ(Exec("INSERT INTO messages (message_id, `from`, `to`, message) VALUES (1, 7, 8, 'x') # stored"), "1");
  EXPECT_EQ(Open("SELECT m.`from`, `to` FROM messages m WHERE m.`to`=8"), Row({"7", "8"}));
  // The unclosed quote comes after "--", so it is part of the comment and must not make the
  // statement fail.
  EXPECT_EQ(Open("SELECT 1 -- the rest is a comment, 'even this"), Row({"1"}));
}

TEST_F(DialectTest, ChatMessagesStoredByTheirReceiverKeepTheFolderAndTheSendersIds) {
  // As the receiving client stores a message it could not show: the sender's message id (its
  // second of sending), sender, addressee, payload, folder 2. Two senders may send in one second.
  struct Case {
    // Both fields are text because they are pasted straight into the SQL.
    const char* messageId;
    const char* from;
  };
  // The first two cases share a message id and differ only in sender, so message_id alone does not
  // pick one row.
  const Case cases[] = {{"1765843200", "1003"}, {"1765843200", "1004"}, {"1765843201", "1003"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // The request ends with CR LF; that line end must not count as an extra, empty statement.
    EXPECT_EQ(Exec(std::string("INSERT INTO messages (`message_id`,`from`,`to`,`message`,`folder`) VALUES (") +
                   c.messageId + "," + c.from + ",1001,'234e4f524d414c2c312c3023',2)\r\n"),
              "1");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // Each message is found exactly once, with folder 2 kept and read_time left NULL.
    EXPECT_EQ(Open(std::string("SELECT count(*), max(folder) FROM messages WHERE message_id=") + c.messageId +
                   " AND `from`=" + c.from + " AND `to`=1001 AND read_time IS NULL"),
              Row({"1", "2"}));
  }
  // Rows of their own, in the order they came.
  EXPECT_EQ(Open("SELECT count(DISTINCT id), min(id) < max(id) FROM messages"), Row({"3", "1"}));
}

TEST_F(DialectTest, MalformedStatementsAnswerFailure) {
  // Each of these must answer "-1" instead of rows.
  const char* cases[] = {
      "SELECT 'unterminated",
      "SELECT `unterminated",
      "SELECT 1; SELECT 2",       // one statement per line
      "SELEC 1",
      "SELECT * FROM no_such_table",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(Open(c), "-1");
  }
  // A request holding only blank lines has no statement, and it fails rather than succeeding
  // empty.
  EXPECT_EQ(tb_->Execute("maribunda", "OpenSQL", "\r\n  \r\n").body, "-1");
  // An unknown database name and an unknown command each fail as well.
  EXPECT_EQ(tb_->Execute("maribunda_test", "OpenSQL", "SELECT 1").body, "-1");
  EXPECT_EQ(tb_->Execute("maribunda", "RunSQL", "SELECT 1").body, "-1");
}

TEST_F(DialectTest, TimeFunctionsReadTheProcessClock) {
  const int64_t now = Timegm(2024, 3, 1, 12, 0, 0);
  // The virtual clock stands 123 ms past a whole second. The expected values carry no fraction, so
  // each function must report whole seconds.
  vcl::ScopedVirtualClock clock(now * 1000 + 123);
  // An empty expected field is how a NULL result arrives: from NULL input, from an unparsable
  // date, and so on. A date with no time reads as midnight, and 2024-02-29 checks that a leap day
  // is accepted.
  const std::pair<const char*, std::string> cases[] = {
      {"now()", Utc(now)},
      {"NOW()", Utc(now)},
      {"utc_timestamp()", Utc(now)},
      {"unix_timestamp()", std::to_string(now)},
      {"unix_timestamp(now())", std::to_string(now)},
      {"unix_timestamp('2023-12-31 23:59:58')", std::to_string(Timegm(2023, 12, 31, 23, 59, 58))},
      {"unix_timestamp('2024-02-29')", std::to_string(Timegm(2024, 2, 29, 0, 0, 0))},
      {"unix_timestamp(NULL)", ""},
      {"unix_timestamp('not a date')", ""},
      {"from_unixtime(0)", Utc(0)},
      {"from_unixtime(unix_timestamp(now())-3600)", Utc(now - 3600)},
      {"from_unixtime(NULL)", ""},
      {"unix_timestamp(now())-unix_timestamp(from_unixtime(unix_timestamp(now())-90))", "90"},
  };
  for (const auto& [expr, expected] : cases) {
    SCOPED_TRACE(expr);
    EXPECT_EQ(Open(std::string("SELECT ") + expr), Row({expected}));
  }
  // A stored now() reads back as the same moment.
  ASSERT_EQ(Exec("INSERT INTO logger (id_users_lang,actiontime,action) VALUES (5,from_unixtime(unix_timestamp(now())-7),101)"),
            "1");
  // The virtual clock does not move between statements, so the stored moment reads back exactly 7
  // seconds before now.
  EXPECT_EQ(Open("SELECT actiontime, unix_timestamp(now())-unix_timestamp(actiontime) FROM logger"),
            Row({Utc(now - 7), "7"}));
}

TEST_F(DialectTest, ConvertTzFollowsTheZoneRules) {
  // Budapest: UTC+1, UTC+2 from the last Sunday of March 01:00 UTC to the last Sunday of October.
  // New York: UTC-5, UTC-4 from the second Sunday of March to the first Sunday of November 06:00 UTC.
  const std::pair<const char*, const char*> cases[] = {
      {"'2024-01-15 12:00:00','UTC','Europe/Budapest'", "2024-01-15 13:00:00"},
      {"'2024-07-15 12:00:00','UTC','Europe/Budapest'", "2024-07-15 14:00:00"},
      {"'2024-03-31 00:59:59','UTC','Europe/Budapest'", "2024-03-31 01:59:59"},
      {"'2024-03-31 01:00:00','UTC','Europe/Budapest'", "2024-03-31 03:00:00"},
      {"'2024-11-03 05:59:59','UTC','America/New_York'", "2024-11-03 01:59:59"},
      {"'2024-11-03 06:00:00','UTC','America/New_York'", "2024-11-03 01:00:00"},
      {"'2061-07-01 12:00:00','UTC','Europe/Budapest'", "2061-07-01 14:00:00"},
      {"'2061-12-01 12:00:00','UTC','Europe/Budapest'", "2061-12-01 13:00:00"},
      {"'2024-01-15 13:00:00','Europe/Budapest','UTC'", "2024-01-15 12:00:00"},
      {"'2024-07-15 14:00:00','Europe/Budapest','America/New_York'", "2024-07-15 08:00:00"},
      {"'2024-01-15 12:00:00','+00:00','+05:30'", "2024-01-15 17:30:00"},
      {"'2024-01-15 12:00:00','-03:00','UTC'", "2024-01-15 15:00:00"},
      {"'2024-01-15 12:00:00','UTC','Nowhere/Land'", ""},
      {"'2024-01-15 12:00:00','UTC','../../../etc/passwd'", ""},
      {"'2024-01-15 12:00:00','UTC','+25:00'", ""},
      {"'yesterday','UTC','Europe/Budapest'", ""},
      {"NULL,'UTC','Europe/Budapest'", ""},
  };
  // The boundary cases sit one second either side of a switch. In New York, 05:59:59 UTC is
  // 01:59:59 summer time, but one second later is 01:00:00 winter time, so the local hour repeats.
  // The 2061 dates check that far-future summer and winter offsets are still applied. An unknown
  // zone, a path-like name, an offset past +24:00, an unparsable time and NULL all answer an empty
  // field.
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Open(std::string("SELECT convert_tz(") + args + ")"), Row({expected}));
  }
}

TEST_F(DialectTest, Md5LowerUpperAndEmptyMax) {
  // The upper-case word in single-byte Windows-1250 form, to check that lower() handles that
  // encoding as well as UTF-8.
  const std::string ansiUpper = vcl::Utf8ToAnsi("ÁRVÍZTŰRŐ");
  // The md5 values are computed on the client over the same bytes as sent. The sub-selects run on
  // empty tables, where max() yields NULL, which shows as an empty field.
  const std::pair<std::string, std::string> cases[] = {
      {"md5('abc')", wire::Md5Hex("abc")},
      {"md5('')", wire::Md5Hex("")},
      {"md5(lower('TaNuLo'))", wire::Md5Hex("tanulo")},
      {"md5('Kovács')", wire::Md5Hex("Kovács")},
      {"lower('ÁRVÍZTŰRŐ Tükörfúrógép')", "árvíztűrő tükörfúrógép"},
      {"upper('árvíztűrő')", "ÁRVÍZTŰRŐ"},
      {"lower('" + ansiUpper + "')", vcl::Utf8ToAnsi("árvíztűrő")},  // Windows-1250 stays Windows-1250
      {"lower(NULL)", ""},
      {"(SELECT max(id) FROM users)", ""},
      {"(SELECT max(unix_timestamp(timeupdate)) FROM service_updates WHERE flgupdate=1)", ""},
  };
  for (const auto& [expr, expected] : cases) {
    SCOPED_TRACE(expr);
    EXPECT_EQ(Open("SELECT " + expr), Row({expected}));
  }
  // The same empty-max rule holds in maribunda_bin, and the upper-case UTC_TIMESTAMP() spelling is
  // accepted there.
  EXPECT_EQ(Open("SELECT max(version), unix_timestamp(UTC_TIMESTAMP()) IS NOT NULL FROM program", "maribunda_bin"),
            Row({"", "1"}));
}

TEST_F(DialectTest, TextComparesAsMysqlDefaultCollation) {
  // Three inserts in one ExecSQL request answer the sum of their touched rows, 3. The third key is
  // stored in Windows-1250 bytes.
  ASSERT_EQ(Exec("INSERT INTO service (variable, value) VALUES ('Árvíz', 'hu')\r\n"
                 "INSERT INTO service (variable, value) VALUES ('apple', 'en')\r\n"
                 "INSERT INTO service (variable, value) VALUES ('" + vcl::Utf8ToAnsi("Ősz") + "', 'ansi')"),
            "3");
  // Matching ignores case for both UTF-8 text and Windows-1250 text.
  const std::pair<std::string, std::string> cases[] = {
      {"variable='árVÍZ'", "hu"},
      {"variable='APPLE'", "en"},
      {"variable='apple  '", "en"},  // trailing blanks do not count
      {"variable='" + vcl::Utf8ToAnsi("ősZ") + "'", "ansi"},
      {"variable IN ('x', 'ÁRVÍZ')", "hu"},
  };
  for (const auto& [where, expected] : cases) {
    SCOPED_TRACE(where);
    EXPECT_EQ(Open("SELECT value FROM service WHERE " + where), Row({expected}));
  }
  EXPECT_EQ(Open("SELECT value FROM service WHERE variable='ARVIZ'"), Row({"hu"}));  // nor do accents
  EXPECT_EQ(Open("SELECT value FROM service WHERE variable='osz'"), Row({"ansi"}));
  // A prefix is not a match; with no rows, the reply body is empty.
  EXPECT_EQ(Open("SELECT value FROM service WHERE variable='arvi'"), "");
  // A key that differs only in case is the same key.
  EXPECT_EQ(Exec("INSERT INTO service (variable, value) VALUES ('ÁRVÍZ', 'again')"), "-1");
  // Three names in mixed case, read back sorted by name.
  ASSERT_EQ(Exec("INSERT INTO csoport (id, name) VALUES (1, 'b')\r\nINSERT INTO csoport (id, name) VALUES (2, 'A')\r\n"
                 "INSERT INTO csoport (id, name) VALUES (3, 'c')"),
            "3");
  EXPECT_EQ(Open("SELECT name FROM csoport ORDER BY name"), Row({"A"}) + Row({"b"}) + Row({"c"}));
}

TEST_F(DialectTest, RequestRunsAllOrNothing) {
  // Two inserts in one request answer "2".
  EXPECT_EQ(Exec("INSERT INTO kuka (id_users_lang,id_szo) VALUES (1,10)\r\nINSERT INTO kuka (id_users_lang,id_szo) VALUES (1,11)\r\n"),
            "2");
  EXPECT_EQ(Count("kuka"), Row({"2"}));
  // The third line breaks the key: the first two of this request are undone with it.
  EXPECT_EQ(Exec("INSERT INTO kuka (id_users_lang,id_szo) VALUES (1,12)\r\nDELETE FROM kuka WHERE id_szo=10\r\n"
                 "INSERT INTO kuka (id_users_lang,id_szo) VALUES (1,11)"),
            "-1");
  // 10 and 11 remain, and 12 is absent, so the failed request left no trace.
  EXPECT_EQ(Open("SELECT id_szo FROM kuka ORDER BY id_szo"), Row({"10"}) + Row({"11"}));
  // Rows of every statement of an OpenSQL request come in order; statements without rows add none.
  EXPECT_EQ(Open("SELECT 'a'\r\nUPDATE kuka SET id_users_lang=2 WHERE id_szo=10\r\nSELECT id_users_lang FROM kuka "
                 "WHERE id_szo=10"),
            Row({"a"}) + Row({"2"}));
  // ExecSQL answers the rows its statements touched.
  EXPECT_EQ(Exec("UPDATE kuka SET id_users_lang=3\r\nDELETE FROM kuka WHERE id_szo=11"), "3");
}

TEST_F(DialectTest, OpenBlobAnswersOneValue) {
  std::string all;
  // Every byte value from 0 to 255, once each. wire::Param's output sits inside X'...', so the
  // test relies on it being hex text.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  ASSERT_EQ(tb_->Execute("maribunda_bin", "ExecSQL",
                         "INSERT INTO kep_data (id_szo, data) VALUES (1, X'" + wire::Param(all) + "')\r\n"
                         "INSERT INTO kep_data (id_szo, data) VALUES (2, X'')")
                .body,
            "2");
  auto blob = [&](std::string_view stmt) { return tb_->Execute("maribunda_bin", "OpenBLOB", stmt).body; };
  // OpenBLOB answers the stored bytes themselves, without row encoding.
  EXPECT_EQ(blob("SELECT data FROM kep_data WHERE id_szo=1"), all);
  // An empty blob answers an empty body, while a missing row (id_szo=3) answers "-1".
  EXPECT_EQ(blob("SELECT data FROM kep_data WHERE id_szo=2"), "");
  // A result with two columns and two rows answers an empty body, neither the first value nor
  // "-1".
  EXPECT_EQ(blob("SELECT data, id_szo FROM kep_data ORDER BY id_szo DESC"), "");
  EXPECT_EQ(blob("SELECT data FROM kep_data WHERE id_szo=3"), "-1");
}

TEST_F(DialectTest, StatementLogKeepsWhatWasSentAndWhatHappened) {
  tb_->ClearStatements();
  // The second line names a missing table, so the request stops there and the third line is never
  // run or logged.
  Exec("INSERT INTO kuka (id_users_lang,id_szo) VALUES (1,1)\r\nINSERT INTO nowhere VALUES (1)\r\nSELECT 'never'");
  auto log = tb_->Statements();
  // The first insert ran without error (ok) but is not committed, because the failure undid the
  // whole request. Both entries carry the same request id.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, "INSERT INTO kuka (id_users_lang,id_szo) VALUES (1,1)");
  EXPECT_TRUE(log[0].ok);
  EXPECT_FALSE(log[0].committed);
  EXPECT_EQ(log[1].text, "INSERT INTO nowhere VALUES (1)");
  EXPECT_FALSE(log[1].ok);
  EXPECT_FALSE(log[1].error.empty());
  EXPECT_EQ(log[0].request, log[1].request);
  EXPECT_EQ(log[1].db, "maribunda");
  EXPECT_EQ(log[1].cmd, "ExecSQL");
}

}  // namespace
}  // namespace testbedtest
