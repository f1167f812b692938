// One list of statements (the service's pages', the client's and probes of the dialect) run on
// the SQLite backend and on a real MariaDB: both must give the same rows, counts and failures.
#include <gtest/gtest.h>

#include "platform/vcl/Clock.h"
#include "support/TempDir.h"
#include "testbed/MariaDb.h"
#include "testbed/Testbed.h"

namespace testbedtest {
namespace {

// One request sent unchanged to both testbeds. The expected replies show the formats: OpenSQL
// gives each row's values quoted and comma-separated, with a CR LF after every row, inner quotes
// doubled and NULL as an empty field. ExecSQL gives the affected-row count summed over all lines
// of the request, as "2" for two one-row UPDATEs. A failing request gives kFail.
struct Case {
  const char* cmd;        // "OpenSQL", "ExecSQL" or "OpenBLOB"
  const char* statement;  // CR LF between the lines of one request
  const char* expected;   // the reply both must give; nullptr: any, as long as they agree
  // The rows reading program or kep_data name maribunda_bin instead.
  const char* db = "maribunda";
};

// Compared by its text in the first loop, where a failure case is proven by its body alone; the
// refusal and acceptance loops check ok directly.
constexpr const char* kFail = "-1";

// A teacher's half hour, inserted only if the teacher has none of that start yet.
constexpr const char* kHalfHourIfFree =
    "INSERT INTO scheduler (id_user_target, time_start, time_end) SELECT 1002, "
    "CONVERT_TZ('2024-4-2 10:0:0','Europe/Budapest','UTC'), CONVERT_TZ('2024-4-2 10:30:0','Europe/Budapest','UTC') "
    "FROM DUAL WHERE NOT EXISTS (SELECT id FROM scheduler WHERE id_user_target=1002 and "
    "time_start=CONVERT_TZ('2024-4-2 10:0:0','Europe/Budapest','UTC')) and "
    "CONVERT_TZ('2024-4-2 10:30:0','Europe/Budapest','UTC')>CONVERT_TZ('2024-4-2 10:0:0','Europe/Budapest','UTC')";

// In order: later rows read what earlier ones wrote.
const Case kCases[] = {
    // The dialect's probes.
    {"OpenSQL", "SELECT DATEDIFF('2024-03-01','2024-02-01'), DATEDIFF('2024-01-01 23:59:59','2024-01-02')",
     "\"29\",\"-1\"\r\n"},
    {"OpenSQL", "SELECT CURDATE(), now(), UTC_TIMESTAMP(), unix_timestamp()",
     "\"2024-03-31\",\"2024-03-31 00:30:00\",\"2024-03-31 00:30:00\",\"1711845000\"\r\n"},
    {"OpenSQL", "SELECT 7/2, 1/3, 6/2, 7 DIV 2", "\"3.5000\",\"0.3333\",\"3.0000\",\"3\"\r\n"},
    {"OpenSQL", "SELECT DATEDIFF('2024-03-01','1990-06-15')/365", "\"33.7342\"\r\n"},
    {"OpenSQL", "SELECT CONCAT('a',1,'b'), CONCAT('a',NULL), IF(1>2,'yes','no'), REPEAT('ab',3)",
     "\"a1b\",\"\",\"no\",\"ababab\"\r\n"},
    {"OpenSQL",
     "SELECT DATE_SUB('2024-03-31 10:00:00', INTERVAL 1 MONTH), DATE_ADD('2024-01-31', INTERVAL 1 MONTH), "
     "DATE_SUB('2024-01-15 10:00:00', INTERVAL 90 MINUTE)",
     "\"2024-02-29 10:00:00\",\"2024-02-29\",\"2024-01-15 08:30:00\"\r\n"},
    {"OpenSQL", "SELECT 'a'='A', 'é'='E', 'a '='a', 'a'='b'", "\"1\",\"1\",\"1\",\"0\"\r\n"},
    {"OpenSQL", "SELECT nev FROM users WHERE nev LIKE 'kovacs%'", "\"Kovács Anna\"\r\n"},
    {"OpenSQL", "SELECT 'ab' LIKE 'a_', 'a%' LIKE 'a\\%', 'ax' LIKE 'a\\%'", "\"1\",\"1\",\"0\"\r\n"},
    {"OpenSQL", "SELECT count(*) FROM service_updates WHERE timeupdate='2024-01-15 10:00'", "\"1\"\r\n"},
    {"OpenSQL", "SELECT count(*) FROM service_updates WHERE timeupdate>'2024-01-15 10:00'", "\"1\"\r\n"},
    {"OpenSQL",
     "SELECT CONVERT_TZ('2024-03-31 00:59:59','UTC','Europe/Budapest'), "
     "CONVERT_TZ('2024-03-31 01:00:00','UTC','Europe/Budapest'), "
     "CONVERT_TZ('2024-10-27 00:59:59','UTC','Europe/Budapest'), "
     "CONVERT_TZ('2024-10-27 01:00:00','UTC','Europe/Budapest')",
     "\"2024-03-31 01:59:59\",\"2024-03-31 03:00:00\",\"2024-10-27 02:59:59\",\"2024-10-27 02:00:00\"\r\n"},
    {"OpenSQL", "SELECT unix_timestamp('2024-01-15 10:00:00'), from_unixtime(1705312800)",
     "\"1705312800\",\"2024-01-15 10:00:00\"\r\n"},
    {"OpenSQL", "SELECT 'It\\'s', 'say \"hi\"', 0x414243", "\"It's\",\"say \"\"hi\"\"\",\"ABC\"\r\n"},
    {"ExecSQL", "INSERT INTO users_workers (id_users_lang, 25min, 50min) VALUES (2001, 3, 4.5)", "1"},
    {"OpenSQL", "SELECT 25min, 50min FROM users_workers WHERE id_users_lang=2001", "\"3.000\",\"4.500\"\r\n"},
    {"ExecSQL", "UPDATE users_lang SET balance=12.5 WHERE id=2001", "1"},
    {"ExecSQL", "UPDATE users_lang SET balance=balance-(SELECT count(*)*4.500/2 FROM kuka WHERE id_users_lang=-1) WHERE id=2001", "0"},
    {"ExecSQL", "UPDATE users_lang SET balance=balance-(SELECT CASE WHEN count(*)=1 THEN 2.500 ELSE count(*)*4.500/2 END FROM users_lang WHERE id in (2001, 2002)) WHERE id=2001", "1"},
    {"OpenSQL", "SELECT balance FROM users_lang WHERE id=2001", "\"8.000\"\r\n"},
    // Stored rounded to the column's decimals: 20 - 3 * 4.001 / 2 is 13.999, not 13.9985.
    {"ExecSQL", "UPDATE users_lang SET balance=20 WHERE id=2001\r\nUPDATE users_lang SET balance=balance-3*4.001/2 WHERE id=2001",
     "2"},
    {"OpenSQL", "SELECT balance, balance=13.999 FROM users_lang WHERE id=2001", "\"13.999\",\"1\"\r\n"},
    {"ExecSQL", "UPDATE users_lang SET balance=8 WHERE id=2001", "1"},
    // A half hour only where the teacher has none of that start, and only one that ends after it
    // starts: the same insert a second time adds nothing.
    {"ExecSQL", kHalfHourIfFree, "1"},
    {"ExecSQL", kHalfHourIfFree, "0"},
    {"ExecSQL",
     "INSERT INTO scheduler (id_user_target, time_start, time_end) SELECT 1002, '2024-04-02 12:00:00', "
     "'2024-04-02 12:00:00' FROM DUAL WHERE '2024-04-02 12:00:00'>'2024-04-02 12:00:00'",
     "0"},
    {"OpenSQL",
     "SELECT count(*), max(time_end), (SELECT count(*) FROM scheduler WHERE time_end<=time_start) FROM scheduler "
     "WHERE id_user_target=1002 and time_start='2024-04-02 08:00:00'",
     "\"1\",\"2024-04-02 08:30:00\",\"0\"\r\n"},
    {"ExecSQL", "INSERT IGNORE INTO kuka (id_users_lang,id_szo) VALUES (9,5)", "1"},
    {"ExecSQL", "INSERT IGNORE INTO kuka (id_users_lang,id_szo) VALUES (9,5)", "0"},
    {"ExecSQL", "INSERT INTO kuka SET id_users_lang=9, id_szo=7", "1"},
    {"OpenSQL", "SELECT GROUP_CONCAT(id_szo SEPARATOR ';') FROM kuka WHERE id_users_lang=9", "\"5;7\"\r\n"},
    {"ExecSQL",
     "INSERT INTO users_conn (id_user,id_user_conn,type_conn) VALUES (1001,1003,2) "
     "ON DUPLICATE KEY UPDATE type_conn=VALUES(type_conn)",
     "2"},
    {"ExecSQL",
     "INSERT INTO users_conn (id_user,id_user_conn,type_conn) VALUES (1001,1003,2) "
     "ON DUPLICATE KEY UPDATE type_conn=VALUES(type_conn)",
     "0"},
    {"ExecSQL", "UPDATE users SET status='CALLENABLE' WHERE id=1001", "0"},
    {"ExecSQL", "UPDATE users SET status='CALLDISABLE' WHERE id=1001", "1"},
    // What MySQL refuses.
    {"OpenSQL", "SELECT quote(zeroblob(2))", kFail},
    {"OpenSQL", "SELECT id FROM users LIMIT -1", kFail},
    {"OpenSQL", "SELECT 1 FROM nosuchtable", kFail},
    {"OpenSQL", "SELECT count(*) FROM KUKA", kFail},
    {"OpenSQL", "SELECT count(*) FROM users u, USERS_LANG ul WHERE ul.id_user=u.id", kFail},
    {"OpenSQL", "SELECT count(*) FROM users u, users_lang ul WHERE ul.ID_USER=u.id AND ul.LNGDST='ENG'", "\"5\"\r\n"},
    {"ExecSQL", "INSERT INTO service_updates (timeupdate, flgupdate) VALUES ('2024-02-30 00:00:00', 0)", kFail},
    {"ExecSQL", "INSERT INTO kuka (id_users_lang,id_szo) VALUES (9,8)\r\nINSERT INTO kuka (id_users_lang) VALUES (9)",
     kFail},
    {"OpenSQL", "SELECT count(*) FROM kuka WHERE id_users_lang=9", "\"2\"\r\n"},
    // The client's writes without ids, and 64-bit ids.
    {"ExecSQL", "INSERT INTO logger (id_users_lang,actiontime,action) VALUES (2001,now(),5)", "1"},
    {"OpenSQL", "SELECT id, id_users_lang, actiontime, action FROM logger",
     "\"1\",\"2001\",\"2024-03-31 00:30:00\",\"5\"\r\n"},
    {"ExecSQL", "INSERT INTO talca (id_users_lang,tanulas,id_szo,seltype,tipus,errcount) VALUES (2001,1,101,0,1,0)",
     "1"},
    {"OpenSQL",
     "SELECT id, id_szo,seltype,tipus,errcount,unix_timestamp(now())-unix_timestamp(modified) AS dt FROM talca "
     "WHERE id_users_lang=2001",
     "\"1\",\"101\",\"0\",\"1\",\"0\",\"0\"\r\n"},
    {"ExecSQL", "INSERT INTO szo (id,id_users_lang,szint,szofaj,deleted,modified) VALUES ((2001<<32)+1,2001,'e',3,0,now())",
     "1"},
    {"OpenSQL", "SELECT max(id) FROM szo WHERE id_users_lang=2001", "\"8594229559297\"\r\n"},
    {"ExecSQL", "DELETE FROM talca WHERE id_users_lang=2001", "1"},
    // A deleted id is not handed out again, not even the highest.
    {"ExecSQL", "DELETE FROM logger WHERE id=1\r\nINSERT INTO logger (id_users_lang,actiontime,action) VALUES (2001,now(),6)",
     "2"},
    {"OpenSQL", "SELECT id, action FROM logger", "\"2\",\"6\"\r\n"},
    // The pages' statements.
    {"OpenSQL", "SELECT id, mysql_timezone, ms_timezone, timezone_diff FROM timezone_translate", nullptr},
    {"OpenSQL", "SELECT variable, value FROM service ORDER BY variable", nullptr},
    {"OpenSQL", "SELECT max(unix_timestamp(timeupdate)) AS timeupdate FROM service_updates WHERE flgupdate=1",
     "\"1705312800\"\r\n"},
    {"OpenSQL", "SELECT count(*), unix_timestamp(UTC_TIMESTAMP()) FROM program", "\"1\",\"1711845000\"\r\n",
     "maribunda_bin"},
    {"OpenSQL",
     "SELECT id, id_parent, sortnumber, name, sharing, password, selected, training_book, training_school, "
     "training_course, training_teacher FROM lecke WHERE id_users_lang=2001 ORDER BY id",
     nullptr},
    {"OpenSQL",
     "SELECT id_lecke, id_forditas FROM lecke_forditas, lecke WHERE lecke.id=lecke_forditas.id_lecke AND "
     "lecke.id_users_lang=2001 ORDER BY 1, 2",
     nullptr},
    {"OpenSQL",
     "SELECT training_book, count(*) AS darab FROM lecke WHERE sharing=1 and training_book<>'' GROUP BY 1 "
     "HAVING darab>=3 ORDER BY training_book",
     "\"English File\",\"3\"\r\n\"Magyar Nyelvk\xC3\xB6nyv\",\"3\"\r\n"},
    {"OpenSQL",
     "SELECT uc.type_conn, uc.id_user_conn, uc.comment, u.username, u.nev, u.commtype, u.status, u.tm_user_status, "
     "(SELECT min(unix_timestamp(now())-unix_timestamp(timeping)) FROM users_lang WHERE id_user=u.id) "
     "FROM users_conn uc, users u WHERE uc.id_user=1001 AND u.id=uc.id_user_conn ORDER BY 2",
     nullptr},
    {"OpenSQL",
     "SELECT m.`from`, m.message_id, m.message, unix_timestamp(now())-unix_timestamp(m.message_time), "
     "(SELECT username FROM users WHERE id=m.`from`), (SELECT nev FROM users WHERE id=m.`from`) "
     "FROM messages m WHERE m.`to`=1001 AND m.read_time IS NULL ORDER BY 2",
     nullptr},
    {"OpenSQL",
     "SELECT id, id_users_lang, name, deleted, unix_timestamp(modified) FROM csoport WHERE "
     "unix_timestamp(srcmodified)>0 ORDER BY id LIMIT 3",
     nullptr},
    {"ExecSQL", "UPDATE users_lang SET fullrefresh=0, timerefresh=now() WHERE id=2001", "1"},
    {"ExecSQL", "UPDATE users_lang SET fullrefresh=fullrefresh, timerefresh=timerefresh WHERE id=2001", "0"},
    {"ExecSQL", "UPDATE users_lang SET timeping=now() WHERE id=2001", "1"},
    {"ExecSQL", "UPDATE messages SET read_time=Now() WHERE message_id=7001", "1"},
    {"ExecSQL", "DELETE FROM users_conn WHERE id_user=1001 AND id_user_conn=1005", "1"},
    {"OpenBLOB", "SELECT data FROM kep_data WHERE id_szo=(SELECT min(id_szo) FROM kep_data)", nullptr,
     "maribunda_bin"},
};

// What the server refuses (in strict mode) and SQLite would take: both refuse it with the server's
// message. Run after the cases above; none of them changes anything.
const Case kRefusals[] = {
    // Table aliases and names tell letter case, in each clause.
    {"OpenSQL", "SELECT U.id FROM users u WHERE u.id=1001", kFail},
    {"OpenSQL", "SELECT u.id FROM users AS u WHERE U.id=1001", kFail},
    {"OpenSQL", "SELECT count(*) FROM szo w JOIN forditas f ON F.id_szo=w.id", kFail},
    {"OpenSQL", "SELECT u.id FROM users u, users_lang ul WHERE ul.id_user=u.id ORDER BY UL.id", kFail},
    {"OpenSQL", "SELECT Users.id FROM users WHERE id=1001", kFail},
    // IS takes NULL, TRUE, FALSE or UNKNOWN only.
    {"OpenSQL", "SELECT count(*) FROM users WHERE deleted IS 0", kFail},
    {"OpenSQL", "SELECT count(*) FROM users WHERE deleted IS NOT 1", kFail},
    // No negative offset or row count.
    {"OpenSQL", "SELECT id FROM users ORDER BY id LIMIT 1 OFFSET -1", kFail},
    {"OpenSQL", "SELECT id FROM users ORDER BY id LIMIT 1, -1", kFail},
    // SQLite's own statements.
    {"ExecSQL", "INSERT OR REPLACE INTO kuka (id_users_lang,id_szo) VALUES (9,5)", kFail},
    {"ExecSQL", "UPDATE users SET deleted=0 WHERE id=1001 RETURNING id", kFail},
    // Values the column cannot hold.
    {"ExecSQL", "INSERT INTO kuka (id_users_lang,id_szo) VALUES (9,'abc')", kFail},
    {"ExecSQL", "UPDATE users SET deleted='nem' WHERE id=1001", kFail},
    {"ExecSQL", "UPDATE users SET commtype=2147483648 WHERE id=1001", kFail},
    {"ExecSQL", "UPDATE users SET commtype=-2147483649 WHERE id=1001", kFail},
    {"ExecSQL", "INSERT INTO service (variable, value) VALUES (REPEAT('v',73), 'x')", kFail},
    {"ExecSQL", "UPDATE users SET username=REPEAT('\xC3\xA1',65) WHERE id=1002", kFail},
    {"ExecSQL", "UPDATE users_lang SET balance='abc' WHERE id=2001", kFail},
    {"ExecSQL", "UPDATE users_lang SET balance=12345678 WHERE id=2001", kFail},
    {"ExecSQL", "UPDATE users_lang SET balance=-9999999.9995 WHERE id=2001", kFail},
    {"ExecSQL", "UPDATE users_workers SET `50min`=10000000 WHERE id_users_lang=1002", kFail},
};

// What stands beside each refusal and is taken.
const Case kTaken[] = {
    {"OpenSQL", "SELECT U.id FROM users U WHERE U.id=1001", "\"1001\"\r\n"},
    {"OpenSQL", "SELECT count(*) FROM users WHERE deleted IS NOT NULL AND (deleted=0) IS TRUE", "\"6\"\r\n"},
    {"OpenSQL", "SELECT id FROM users ORDER BY id LIMIT 1 OFFSET 1", "\"1002\"\r\n"},
    {"ExecSQL", "UPDATE users SET commtype=2147483647 WHERE id=1001", "1"},
    {"ExecSQL", "UPDATE users SET commtype=-2147483648 WHERE id=1001", "1"},
    {"ExecSQL", "UPDATE users SET commtype='7' WHERE id=1001", "1"},
    {"ExecSQL", "UPDATE users SET username=REPEAT('\xC3\xA1',64) WHERE id=1002", "1"},
    {"ExecSQL", "UPDATE users SET username='tanar' WHERE id=1002", "1"},
    {"ExecSQL", "UPDATE users_lang SET balance='12.5' WHERE id=2001", "1"},
    {"ExecSQL", "UPDATE users_lang SET balance=-9999999.999 WHERE id=2001", "1"},
    {"OpenSQL", "SELECT balance FROM users_lang WHERE id=2001", "\"-9999999.999\"\r\n"},
};

// Each run gets a fresh temporary folder with HOME, TMPDIR and the XDG folders inside it, and both
// testbeds keep their files below it.
class BackendComparisonTest : public testsupport::TempDirTest {};

// The three tables run in sequence against the same two testbeds, so state carries over: kCases
// leaves user 2001 with a balance of 8, and kTaken then rewrites it and reads it back.
TEST_F(BackendComparisonTest, EveryStatementAnswersAlikeOnSqliteAndMariaDb) {
  // The shared MariaDB server is requested first, which decides whether there is anything to
  // compare; GTEST_SKIP ends the test before any testbed is built.
  try {
    testbed::MariaDbServer::Shared();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "MariaDB cannot start here, so there is nothing to compare with: " << e.what();
  }
  // 2024-03-31 00:30:00 UTC, half an hour before Budapest's clocks go forward.
  vcl::ScopedVirtualClock clock(1711845000000LL);
  // Both testbeds start from the same Demo seed, so fixed expectations such as the user Kovács
  // Anna or the count of six read identical starting rows.
  testbed::Options o;
  o.seed = testbed::Seed::Demo;
  o.backend = testbed::Backend::Sqlite;
  // Separate subfolders keep each backend's files apart.
  o.dir = tmp_.path() / "sqlite";
  testbed::Testbed sqlite(o);
  o.backend = testbed::Backend::MariaDb;
  // o is reused, so the MariaDB testbed differs from the SQLite one only in backend, folder and
  // the use of the shared server requested above.
  o.sharedServer = true;
  o.dir = tmp_.path() / "mariadb";
  testbed::Testbed maria(o);
  // Both are started before the first case; each Execute then yields ok, body and error for one
  // request.
  sqlite.Start();
  maria.Start();
  // Array order matters. The balance is set to 12.5, then reduced by 0*4.500/2, which changes
  // nothing and so reports 0 rows. It is then reduced by 2*4.500/2 because both 2001 and 2002
  // exist, which reads back as 8.000. Likewise kuka keeps 2 rows for user 9 after a two-line
  // request whose second insert fails, so the first line of a failed request must not stay either.
  for (const Case& c : kCases) {
    // Every failure message names the statement, since many cases share a command and a reply.
    SCOPED_TRACE(c.statement);
    testbed::GatewayOutcome a = sqlite.Execute(c.db, c.cmd, c.statement);
    testbed::GatewayOutcome b = maria.Execute(c.db, c.cmd, c.statement);
    // ok must agree even where expected is nullptr; both errors are printed, so a mismatch shows
    // which side refused and why.
    EXPECT_EQ(a.ok, b.ok) << "SQLite: " << a.error << "; MariaDB: " << b.error;
    // Always compared; for a nullptr expected this is the whole check, which covers the pages'
    // statements whose rows come from the seed.
    EXPECT_EQ(a.body, b.body);
    if (c.expected) {
      // Checked against MariaDB's body; with the comparison above, SQLite must give the same
      // reply.
      EXPECT_EQ(b.body, c.expected) << b.error;
      // string_view compares text rather than pointers, so any "-1" expected counts as a failure
      // case; every other fixed reply must also come with ok.
      if (c.expected != std::string_view(kFail)) {
        EXPECT_TRUE(b.ok) << b.error;
      }
    }
  }
  // ok must be false on MariaDB as well, so a statement the server takes fails the test instead of
  // passing unnoticed. The error strings must then be equal as text.
  for (const Case& c : kRefusals) {
    SCOPED_TRACE(c.statement);
    testbed::GatewayOutcome a = sqlite.Execute(c.db, c.cmd, c.statement);
    testbed::GatewayOutcome b = maria.Execute(c.db, c.cmd, c.statement);
    EXPECT_FALSE(b.ok) << "MariaDB took it";
    EXPECT_FALSE(a.ok) << "SQLite took it";
    // Only the error text is compared here, not the bodies.
    EXPECT_EQ(a.error, b.error);
  }
  // Each accepted statement sits at the edge of the rule next to it. commtype 2147483647 and
  // -2147483648 are taken, while one beyond each is refused. 64 two-byte letters fit the username,
  // while 65 do not. Quoted numbers like '7' and '12.5' are taken, while 'abc' is not. A balance
  // of -9999999.999 is taken, while -9999999.9995 is not, and the last row reads it back.
  for (const Case& c : kTaken) {
    SCOPED_TRACE(c.statement);
    testbed::GatewayOutcome a = sqlite.Execute(c.db, c.cmd, c.statement);
    testbed::GatewayOutcome b = maria.Execute(c.db, c.cmd, c.statement);
    // One expectation for both, so a single failure message carries both errors.
    EXPECT_TRUE(a.ok && b.ok) << "SQLite: " << a.error << "; MariaDB: " << b.error;
    EXPECT_EQ(a.body, b.body);
    // Every row of kTaken has a fixed reply, so no accepted statement is checked by agreement
    // alone.
    EXPECT_EQ(b.body, c.expected);
  }
}

}  // namespace
}  // namespace testbedtest
