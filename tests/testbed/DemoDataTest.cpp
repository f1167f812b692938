// The demo data answers every statement of the client's login and synchronisation with rows of
// the widths the client reads, and the bootstrap page names the service itself.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>

#include "TestbedFixture.h"
#include "testbed/Seeder.h"
#include "WireTools.h"

namespace testbedtest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Ids of the demo learner's users row and of that learner's first users_lang row. The login test
// checks both against the first login row, and the other tests use them as filter values.
constexpr int64_t kLearner = 1001;
constexpr int64_t kLearnerLang = 2001;

// Fixture that starts one testbed seeded with the demo data for the whole suite and drives it over
// the wire as the client does. Because the testbed and its databases are static, rows written by
// one test stay in place for every later test in the same run.
class DemoDataTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The testbed keeps its files in a "testbed"
  // folder inside a fresh temporary directory, so each run starts from a newly seeded database.
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir();
    testbed::Options o;
    o.dir = dir_->path() / "testbed";
    o.seed = testbed::Seed::Demo;
    tb_ = new testbed::Testbed(o);
    tb_->Start();
  }
  static void TearDownTestSuite() {
    // The testbed is destroyed before the temporary directory that holds its files is deleted.
    delete tb_;
    delete dir_;
  }
  // client_ is a member, so gtest builds a new one for each test; each new client has to trust the
  // testbed's certificate authority before any HTTPS request can succeed.
  void SetUp() override { client_.TrustCa(tb_->CaFile()); }

  // A statement by POST over HTTPS, its reply split into rows; fails the test on "-1".
  Rows Query(const std::string& statement, const std::string& db = "maribunda") {
    // Uses EXPECT, not ASSERT, so a failed transport or a "-1" reply is recorded while the reply
    // is still parsed. The test then fails on the rows it gets instead of stopping here.
    wire::Reply r = client_.Post(tb_->BaseUrl(true) + "/kordubela/command3.php", wire::Form(db, "OpenSQL", statement));
    EXPECT_EQ(r.code, CURLE_OK);
    EXPECT_NE(r.body, "-1") << statement;
    return wire::ParseRows(r.body);
  }
  // Sends an OpenBLOB command by GET to the non-HTTPS base URL and returns the raw body. It checks
  // neither the status nor "-1", so a failed fetch shows up as a mismatch against StoredBlob.
  std::string Blob(const std::string& statement) {
    return client_.Get(tb_->BaseUrl(false) + "/kordubela/command3.php?" +
                       wire::Form("maribunda_bin", "OpenBLOB", statement))
        .body;
  }
  // What the database file holds, read past the service.
  static std::string StoredBlob(const std::string& sql) {
    // Reads the binary database file read-only and bypasses the service. If the statement fails to
    // prepare or returns no row, the result stays empty. Finalizing a null statement and closing a
    // null handle are both no-ops in SQLite, so the cleanup below runs on every path.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(tb_->DatabaseFile("maribunda_bin").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)), static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }
  // An empty row set passes vacuously, which is why the tests pair this with a size check wherever
  // rows must exist.
  static void ExpectWidth(const Rows& rows, size_t width) {
    for (const auto& r : rows) EXPECT_EQ(r.size(), width);
  }
  // Builds the client's login query. It hashes the lower-cased user name to match
  // md5(lower(u.username)) on the server side, and hashes the password as given to compare with
  // the stored hash. For example, "TaNuLo" becomes "tanulo" before hashing, so it matches the same
  // row as "tanulo".
  std::string LoginStatement(const std::string& user, const std::string& password) {
    std::string lowered = user;
    // The cast to unsigned char keeps std::tolower defined for bytes above 127, such as the first
    // byte of an accented letter.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "SELECT u.id, u.nev, ul.id, ul.lngsrc, ul.lngdst, ul.fullrefresh, ul.training_level, ul.training_book, "
           "ul.training_school, ul.training_course, ul.training_teacher, u.commtype, u.timezone, tzt.mysql_timezone, "
           "tzt.ms_timezone, tzt.timezone_diff FROM users u, users_lang ul, timezone_translate tzt WHERE "
           "u.id=ul.id_user and u.timezone=tzt.id and u.deleted=0 and ul.deleted=0 and md5(lower(u.username))='" +
           wire::Md5Hex(lowered) + "' and u.password='" + wire::Md5Hex(password) + "'";
  }

  static testsupport::TempDir* dir_;
  static testbed::Testbed* tb_;
  wire::Client client_;
};

testsupport::TempDir* DemoDataTest::dir_ = nullptr;
testbed::Testbed* DemoDataTest::tb_ = nullptr;

TEST_F(DemoDataTest, ProgramRowCarriesThisBuildsVersion) {
  Rows rows = Query("SELECT max(version), unix_timestamp(UTC_TIMESTAMP()) FROM program", "maribunda_bin");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 2u);
  const uint32_t packed = static_cast<uint32_t>(ZORV_VERSION_MAJOR) << 28 |
                          static_cast<uint32_t>(ZORV_VERSION_MINOR) << 24 |
                          static_cast<uint32_t>(ZORV_VERSION_RELEASE) << 16 | static_cast<uint32_t>(ZORV_VERSION_BUILD);
  EXPECT_EQ(rows[0][0], std::to_string(packed));
  // A lower bound on the server's seconds value, so a zero or unconverted timestamp fails.
  EXPECT_GT(std::stoll(rows[0][1]), 1700000000);
  // The version string from the first query is reused as the key, so the executable blob must be
  // stored under exactly the packed version.
  EXPECT_FALSE(Blob("SELECT exefile FROM program WHERE version=" + rows[0][0]).empty());
}

TEST_F(DemoDataTest, LoginFindsTheLearnersTrainingsAndNothingElse) {
  Rows rows = Query(LoginStatement("tanulo", "tanulo1"));
  ASSERT_EQ(rows.size(), 2u);  // Hungarian-English and Hungarian-German
  // Sixteen columns, one for each expression in LoginStatement's select list. Index 13 is
  // tzt.mysql_timezone, which the zone test below relies on.
  ExpectWidth(rows, 16);
  EXPECT_EQ(rows[0][0], std::to_string(kLearner));
  EXPECT_EQ(rows[0][1], "Kovács Anna");
  EXPECT_EQ(rows[0][2], std::to_string(kLearnerLang));
  // Concatenates lngsrc and lngdst to check both language codes in one comparison.
  EXPECT_EQ(rows[0][3] + rows[0][4], "huneng");
  EXPECT_EQ(Query(LoginStatement("TaNuLo", "tanulo1")).size(), 2u);  // the name is compared lower-cased
  // A login that matches nothing must still be a valid reply, because Query fails on "-1", and it
  // must parse to no rows.
  EXPECT_TRUE(Query(LoginStatement("tanulo", "wrong")).empty());
  EXPECT_TRUE(Query(LoginStatement("torolt", "torolt1")).empty());  // deleted account
  Rows teacher = Query(LoginStatement("tanar", "tanar1"));
  ASSERT_EQ(teacher.size(), 1u);
  EXPECT_EQ(teacher[0][1], "Nagy Péter");
}

// Each demo account's zone tells the service's time as this machine's clock shows it: the client
// finds no clock difference, and its calendar no reason to warn.
TEST_F(DemoDataTest, TheDemoAccountsLiveInTheMachinesZone) {
  ASSERT_EQ(testbed::DemoAccounts().size(), 3u);
  for (const testbed::DemoAccount& a : testbed::DemoAccounts()) {
    SCOPED_TRACE(a.user);
    Rows rows = Query(LoginStatement(a.user, a.password));
    ASSERT_FALSE(rows.empty());
    // Asks the server for the current wall time in the account's zone and, in the same statement,
    // for the current UTC seconds. Both values therefore describe the same instant.
    Rows now = Query("SELECT CONVERT_TZ(UTC_TIMESTAMP(),'UTC','" + rows[0][13] + "'), unix_timestamp()");
    ASSERT_EQ(now.size(), 1u);
    std::tm shown{};
    ASSERT_EQ(std::sscanf(now[0][0].c_str(), "%d-%d-%d %d:%d:%d", &shown.tm_year, &shown.tm_mon, &shown.tm_mday,
                          &shown.tm_hour, &shown.tm_min, &shown.tm_sec),
              6);
    // std::tm counts years from 1900 and months from 0, while the server prints the calendar year
    // and a month starting at 1.
    shown.tm_year -= 1900;
    shown.tm_mon -= 1;
    const std::time_t utc = std::stoll(now[0][1]);
    std::tm local{};
    // Converts the server's UTC seconds into this machine's local fields. timegm then reads both
    // structs as if they were UTC, so the two results are equal only when the wall times agree to
    // the second.
    localtime_r(&utc, &local);
    // The same wall time (timegm only reads the fields).
    EXPECT_EQ(timegm(&shown), timegm(&local)) << rows[0][13];
  }
}

// The server-command service's demo logins are the gateway's live demo accounts with their
// passwords, so that an account added to one list and not to the other fails here.
TEST_F(DemoDataTest, TheServerCommandServiceKnowsEveryLiveAccountByItsGatewayPassword) {
  std::map<std::string, std::string> gateway, scp;
  // Maps each live user name to its stored password hash.
  for (const auto& row : Query("SELECT username, password FROM users WHERE deleted=0")) gateway[row.at(0)] = row.at(1);
  std::ifstream users(std::string(ZORV_DEMO_SCP_DATA) + "/users.txt");
  ASSERT_TRUE(users.is_open());
  // Each non-comment line of users.txt is "name:password". Everything after the first colon is
  // taken as the password and hashed, so the entries can be compared with the stored hashes.
  for (std::string line; std::getline(users, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    scp[line.substr(0, colon)] = wire::Md5Hex(line.substr(colon + 1));
  }
  EXPECT_FALSE(gateway.empty());
  // Map equality requires the same set of names and the same hash for each name, so an extra or
  // missing account on either side fails.
  EXPECT_EQ(scp, gateway);
}

// Beside the native speaker (kind 1) the demo has a teacher (kind 2) that the learner's Teacher
// search finds, with prices and free half hours ahead.
TEST_F(DemoDataTest, ATeacherOfKindTwoHasPricesAndFreeTimeAhead) {
  // Exactly one live account has commtype 2, and it must be this one.
  Rows teachers = Query("SELECT username FROM users u WHERE deleted=0 and commtype=2");
  ASSERT_EQ(teachers.size(), 1u);
  EXPECT_EQ(teachers[0][0], "oktato");
  Rows prices = Query("SELECT 25min, 50min FROM users_workers WHERE id_users_lang=(SELECT id FROM users WHERE "
                      "username='oktato')");
  ASSERT_EQ(prices.size(), 1u);
  EXPECT_GT(std::stod(prices[0][0]), 0);
  EXPECT_GT(std::stod(prices[0][1]), 0);
  // Counts scheduler rows for that account that start after now and have no aspirant
  // (id_user_aspirant=0). At least one such row must exist.
  Rows free = Query("SELECT count(*) FROM scheduler WHERE id_user_aspirant=0 and time_start>UTC_TIMESTAMP() and "
                    "id_user_target=(SELECT id FROM users WHERE username='oktato')");
  ASSERT_EQ(free.size(), 1u);
  EXPECT_GT(std::stoi(free[0][0]), 0);
}

TEST_F(DemoDataTest, ServiceVariablesTimeZoneAndLastUpdate) {
  Rows service = Query("SELECT variable, value FROM service");
  ExpectWidth(service, 2);
  std::set<std::string> names;
  for (const auto& r : service) names.insert(r[0]);
  // Both variables must be present. Their values are not checked.
  EXPECT_TRUE(names.count("refresh") && names.count("refreshcount"));

  Rows tz = Query("SELECT CONVERT_TZ(UTC_TIMESTAMP(),'UTC','Europe/Budapest')");
  ASSERT_EQ(tz.size(), 1u);
  int y, mo, d, h, mi, s;
  // Only the shape is checked: six numeric fields show that the named zone was resolved to a
  // timestamp.
  EXPECT_EQ(std::sscanf(tz[0][0].c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6);

  Rows modified = Query("SELECT max(unix_timestamp(timeupdate)) AS timeupdate FROM service_updates WHERE flgupdate=1");
  ASSERT_EQ(modified.size(), 1u);
  ASSERT_EQ(modified[0].size(), 1u);
  // Same lower bound as for the program row: the newest flagged update must carry a real
  // timestamp.
  EXPECT_GT(std::stoll(modified[0][0]), 1700000000);
}

TEST_F(DemoDataTest, DictionaryTopicsAndLinksLoadWhole) {
  // The client's full dictionary load for a Hungarian–English pair, with eighteen columns. Every
  // row qualifies because its source or local time is set, and each szo row comes back once for
  // every matching translation.
  Rows dic = Query(
      "SELECT s.id, s.id_users_lang, s.szint, s.szofaj, s.deleted, unix_timestamp(s.modified), "
      "unix_timestamp(s.srcmodified), f.id, f.id_users_lang, f.lang, f.szo, f.kiejtes, f.magyarazat, f.pelda, "
      "f.nyelvtan, f.deleted, unix_timestamp(f.modified), unix_timestamp(f.srcmodified) FROM szo s, forditas f "
      "WHERE s.id=f.id_szo and (unix_timestamp(s.srcmodified)>0 or unix_timestamp(f.srcmodified)>0 or "
      "(s.srcmodified is null and unix_timestamp(s.modified)>0) or (f.srcmodified is null and "
      "unix_timestamp(f.modified)>0)) and (lower(f.lang)=lower('HUN') or lower(f.lang)=lower('ENG')) ORDER BY s.id");
  ExpectWidth(dic, 18);
  std::set<std::string> words, hun, eng;
  std::string previous;
  for (const auto& r : dic) {
    // The ids may repeat, since one word has a row per language, but they must never go down. An
    // empty previous value stands for 0 on the first row.
    EXPECT_LE(std::stoll(previous.empty() ? "0" : previous), std::stoll(r[0]));
    previous = r[0];
    words.insert(r[0]);
    (r[9] == "hun" ? hun : eng).insert(r[0]);
    if (r[9] == "eng") {
      EXPECT_FALSE(r[11].empty()) << r[10];  // pronunciation
      EXPECT_FALSE(r[13].empty()) << r[10];  // example
    }
  }
  EXPECT_GE(words.size(), 200u);
  EXPECT_EQ(hun, words);
  EXPECT_EQ(eng, words);

  Rows groups = Query("SELECT id, id_users_lang, name, deleted, unix_timestamp(modified) FROM csoport WHERE "
                      "unix_timestamp(srcmodified)>0 ");
  ExpectWidth(groups, 5);
  EXPECT_GE(groups.size(), 10u);
  Rows links = Query("SELECT id_csoport, id_szo, deleted, unix_timestamp(modified) FROM szo_csoport WHERE "
                     "unix_timestamp(srcmodified)>0 ");
  ExpectWidth(links, 4);
  // There must be as many szo_csoport links as distinct words.
  EXPECT_EQ(links.size(), words.size());
  // Nothing changed after the last update: the incremental load is empty.
  EXPECT_TRUE(Query("SELECT id FROM csoport WHERE unix_timestamp(srcmodified)>2000000000 ").empty());
}

TEST_F(DemoDataTest, LessonsAndTheirWords) {
  // The learner's lecke rows, with the eleven columns the client reads.
  Rows lessons = Query("SELECT id, id_parent, sortnumber, name, sharing, password, selected, training_book, "
                       "training_school, training_course, training_teacher FROM lecke WHERE id_users_lang=" +
                       std::to_string(kLearnerLang));
  ExpectWidth(lessons, 11);
  EXPECT_GE(lessons.size(), 3u);
  Rows items = Query("SELECT id_lecke, id_forditas FROM lecke_forditas, lecke WHERE lecke.id=lecke_forditas.id_lecke "
                     "AND lecke.id_users_lang=" + std::to_string(kLearnerLang) + " ORDER BY id_lecke");
  ExpectWidth(items, 2);
  EXPECT_GE(items.size(), 20u);
  // Compares ids as numbers, because a text ordering would put "10" before "9" and this check
  // would catch it.
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                             [](const auto& a, const auto& b) { return std::stoll(a[0]) < std::stoll(b[0]); }));
  // Every word of every lesson comes with both of its translations, and both can be heard.
  Rows linked = Query("SELECT lf.id_lecke, f.id_szo, f.lang, f.id FROM lecke_forditas lf, forditas f WHERE "
                      "f.id=lf.id_forditas");
  ASSERT_FALSE(linked.empty());
  std::set<std::string> voiced;
  // Collects the ids of translations that have an undeleted voice in the binary database.
  for (const auto& r : Query("SELECT id_forditas FROM hang_info WHERE deleted=0", "maribunda_bin")) voiced.insert(r[0]);
  std::map<std::pair<std::string, std::string>, std::set<std::string>> languages;
  for (const auto& r : linked) {
    // Groups the languages by lesson and word pair. Each pair must end up with exactly {"eng",
    // "hun"}, and each translation id must be among the voiced ones.
    languages[{r[0], r[1]}].insert(r[2]);
    EXPECT_EQ(voiced.count(r[3]), 1u) << "translation " << r[3] << " has no voice";
  }
  for (const auto& [word, langs] : languages)
    EXPECT_EQ(langs, (std::set<std::string>{"eng", "hun"})) << "lesson " << word.first << ", word " << word.second;
  // Books of at least three shared lessons of learners of English (other books, and lessons of
  // Hungarian or not shared, are there for the take-over page).
  Rows books = Query("SELECT l.training_book, count(*) AS darab FROM lecke l, users_lang ul WHERE "
                     "l.id_users_lang=ul.id and l.sharing=1 and l.training_book<>'' and ul.lngdst='eng' "
                     "GROUP BY 1 HAVING darab>=3 ORDER BY 1");
  // Exactly one book reaches the threshold, with a count of 3. Any other book, or another count,
  // changes the rows and fails.
  EXPECT_EQ(books, (Rows{{"English File", "3"}}));
}

TEST_F(DemoDataTest, UnreadMessagesLeaveOutBlockedSenders) {
  // The client's unread-message query. Senders whom the learner has connected with type_conn 2 are
  // excluded, and column 4 is the age in seconds, so ordering by it descending puts the oldest
  // message first.
  Rows msgs = Query(
      "SELECT m.`from`, m.message_id, m.message, unix_timestamp(now())-unix_timestamp(m.message_time), (SELECT "
      "username FROM users WHERE id=m.`from`), (SELECT nev FROM users WHERE id=m.`from`) FROM messages m WHERE m.`to`=" +
      std::to_string(kLearner) +
      " and m.`from` not in (select id_user_conn from users_conn where id_user=m.`to` and type_conn=2) and read_time "
      "is null order by 4 desc limit 100");
  ExpectWidth(msgs, 6);
  ASSERT_GE(msgs.size(), 2u);
  std::set<std::string> senders;
  for (const auto& m : msgs) {
    senders.insert(m[4]);
    EXPECT_GE(std::stoll(m[3]), 0);
    // The stored message is hex of a "#NORMAL,n,n#" head and the text.
    std::string decoded;
    // Turns each pair of hex digits into one byte; for example, "234E" becomes "#N". If the length
    // is odd, the loop condition drops the last digit.
    for (size_t k = 0; k + 1 < m[2].size(); k += 2) decoded += static_cast<char>(std::stoi(m[2].substr(k, 2), nullptr, 16));
    // rfind with start position 0 can only match at the beginning, so this is a prefix test.
    EXPECT_EQ(decoded.rfind("#NORMAL,", 0), 0u) << decoded;
  }
  // The sender known by this name must have been filtered out as blocked, while the other named
  // sender must still appear.
  EXPECT_EQ(senders.count("zavaro"), 0u);
  EXPECT_EQ(senders.count("john"), 1u);
}

TEST_F(DemoDataTest, PartnersAndBlockedUsers) {
  Rows rows = Query("SELECT uc.type_conn, uc.id_user_conn, uc.comment, u.username, u.nev, u.commtype, u.status, "
                    "u.tm_user_status, (SELECT min(unix_timestamp(now())-unix_timestamp(timeping)) FROM users_lang "
                    "WHERE id_user=u.id) FROM users_conn uc, users u WHERE uc.id_user=" + std::to_string(kLearner) +
                    " and uc.id_user_conn=u.id");
  ExpectWidth(rows, 9);
  std::multiset<std::string> types;
  for (const auto& r : rows) types.insert(r[0]);
  // The learner needs at least two connections of type 1 and at least one of type 2.
  EXPECT_GE(types.count("1"), 2u);
  EXPECT_GE(types.count("2"), 1u);
}

TEST_F(DemoDataTest, WritesOfTheChainAndTheDrillsRun) {
  const std::string lang = std::to_string(kLearnerLang);
  // The writes run in order, as the client's synchronisation chain sends them. The first UPDATE
  // sets columns to their own values and must still succeed. A single request may carry several
  // statements separated by "\r\n"; the logger request has two.
  const std::string writes[] = {
      "UPDATE users_lang SET fullrefresh=fullrefresh, timerefresh=timerefresh WHERE id=" + lang,
      "UPDATE users_lang SET timeping=now() WHERE id=" + lang,
      "INSERT INTO logger (id_users_lang,actiontime,action) VALUES (" + lang +
          ",from_unixtime(unix_timestamp(now())-12),101)\r\n"
          "INSERT INTO logger (id_users_lang,actiontime,action) VALUES (" + lang +
          ",from_unixtime(unix_timestamp(now())-0),10001)\r\n",
      "INSERT INTO talca (id_users_lang,tanulas,id_szo,seltype,tipus,errcount) VALUES (" + lang + ",1,101,1,10,0)\r\n",
      "INSERT INTO kuka (id_users_lang,id_szo) VALUES (" + lang + ",102)\r\n",
      "UPDATE users_lang SET fullrefresh=0, timerefresh=now() WHERE id=" + lang,
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w);
    // ExecSQL must answer with something other than an empty body or "-1".
    wire::Reply r = client_.Post(tb_->BaseUrl(true) + "/kordubela/command3.php", wire::Form("maribunda", "ExecSQL", w));
    EXPECT_NE(r.body, "-1");
    EXPECT_FALSE(r.body.empty());
  }
  // The last write of the chain decides the final state: fullrefresh 0 and a non-null timerefresh.
  EXPECT_EQ(Query("SELECT fullrefresh, timerefresh IS NOT NULL FROM users_lang WHERE id=" + lang), (Rows{{"0", "1"}}));
  Rows tray = Query("SELECT id_szo,seltype,tipus,errcount,unix_timestamp(now())-unix_timestamp(modified) AS dt FROM "
                    "talca WHERE id_users_lang=" + lang + " AND tanulas=1");
  ASSERT_EQ(tray.size(), 1u);
  EXPECT_EQ(tray[0][0], "101");
  EXPECT_EQ(Query("SELECT id_szo FROM kuka WHERE id_users_lang=" + lang), (Rows{{"102"}}));
  // Exactly the two logger rows sent in one request. This holds only while no other test writes
  // logger rows for this users_lang.
  EXPECT_EQ(Query("SELECT count(*) FROM logger WHERE id_users_lang=" + lang), (Rows{{"2"}}));
}

TEST_F(DemoDataTest, VoicesAndPicturesComeAsTheStoredBytes) {
  Rows voices = Query("SELECT id_forditas, id_szo, lang, unix_timestamp(modified) FROM hang_info WHERE lang IN "
                      "('hun','eng','bre') AND deleted=0",
                      "maribunda_bin");
  ExpectWidth(voices, 4);
  ASSERT_GE(voices.size(), 200u);
  // Picks the eighth voice. The size assertion above guarantees that index 7 exists.
  const std::string& key = voices[7][0];
  std::string mp3 = Blob("SELECT data FROM hang_data WHERE id_forditas=" + key);
  // The service must pass the blob through byte for byte, with no text conversion or truncation at
  // zero bytes.
  EXPECT_EQ(mp3, StoredBlob("SELECT data FROM hang_data WHERE id_forditas=" + key));
  ASSERT_GE(mp3.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(mp3[0]), 0xFF);  // an MPEG audio frame header
  EXPECT_EQ(static_cast<unsigned char>(mp3[1]) & 0xE0, 0xE0);

  Rows pictures = Query("SELECT id_szo, unix_timestamp(modified) FROM kep_info WHERE deleted=0", "maribunda_bin");
  ExpectWidth(pictures, 2);
  ASSERT_FALSE(pictures.empty());
  std::string jpeg = Blob("SELECT data FROM kep_data WHERE id_szo=" + pictures[0][0]);
  EXPECT_EQ(jpeg, StoredBlob("SELECT data FROM kep_data WHERE id_szo=" + pictures[0][0]));
  ASSERT_GE(jpeg.size(), 4u);
  // A JPEG file starts with the SOI marker and ends with the EOI marker, so these checks also
  // catch a truncated blob.
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
}

TEST_F(DemoDataTest, SpeechCodedVoicesAreWholeSoundFiles) {
  Rows voices = Query("SELECT id_forditas, id_szo, lang, unix_timestamp(modified) FROM hang_info_spx WHERE deleted=0",
                      "maribunda_bin");
  ExpectWidth(voices, 4);
  // One for every MP3 voice, under the same translation.
  EXPECT_EQ(voices.size(), Query("SELECT id_forditas FROM hang_info WHERE deleted=0", "maribunda_bin").size());
  // Samples the first, middle and last voice instead of checking all of them.
  for (size_t i : {size_t{0}, voices.size() / 2, voices.size() - 1}) {
    const std::string& key = voices[i][0];
    // The spx row must name the same word and language as the MP3 voice with the same translation
    // id.
    EXPECT_EQ(Query("SELECT id_szo, lang FROM hang_info WHERE id_forditas=" + key, "maribunda_bin"),
              (Rows{{voices[i][1], voices[i][2]}}));
    std::string spx = Blob("SELECT data FROM hang_data_spx WHERE id_forditas=" + key);
    ASSERT_GE(spx.size(), 10u);
    // "S", 32000 little-endian, 16 bits, one channel; then length-prefixed frames to the very end.
    EXPECT_EQ(spx.substr(0, 9), std::string("S\x00\x7D\x00\x00\x10\x00\x01\x00", 9));
    size_t at = 9, frames = 0;
    while (at < spx.size()) {
      // Each frame is one length byte followed by that many bytes. A zero length would stop the
      // walk from making progress, so it fails the test.
      const size_t len = static_cast<unsigned char>(spx[at]);
      ASSERT_GT(len, 0u);
      at += 1 + len;
      ++frames;
    }
    // Landing exactly on the end means the last frame is complete. For example, 13 frames of 38
    // bytes end at 9 + 13 × 39 = 516.
    EXPECT_EQ(at, spx.size());
    EXPECT_GE(frames, 13u);  // at least 250 ms of 20 ms frames
  }
}

// The bootstrap page's items, read the way the client reads them: first occurrence of the key,
// blanks skipped, up to ";" or LF, at most 31 characters; MPRT at every occurrence.
std::string Item(const std::string& reply, const std::string& key) {
  // The search is for a plain substring, so "MIP:" also matches inside "COMMIP:". Whichever comes
  // first in the reply is what gets returned.
  size_t at = reply.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  while (at < reply.size() && reply[at] == ' ') ++at;
  // With no terminator, the item runs to the end of the reply. In every case it is cut to 31
  // characters.
  size_t end = reply.find_first_of(";\n", at);
  return reply.substr(at, std::min<size_t>(end == std::string::npos ? reply.size() - at : end - at, 31));
}

// Finds every "MPRT:" and reads the item starting at that occurrence, so each port is parsed on
// its own. For "MPRT: 7001;MPRT: 7002;" the result is {7001, 7002}; text that is not a number
// gives 0 through atoi.
std::vector<int> Ports(const std::string& reply) {
  std::vector<int> ports;
  for (size_t at = reply.find("MPRT:"); at != std::string::npos; at = reply.find("MPRT:", at + 1))
    ports.push_back(std::atoi(Item(reply.substr(at), "MPRT:").c_str()));
  return ports;
}

TEST_F(DemoDataTest, BootstrapNamesTheServiceAndRefusesStrangers) {
  // Sets the communication server before the request, so the MIP and MPRT items reflect these
  // values.
  tb_->SetCommServer("127.0.0.1", {7001, 7002});
  const std::string url = tb_->BaseUrl(true) + "/phone/connect.php";
  wire::Reply ok = client_.Get(url + "?user=tanulo&pwd=" + wire::Md5Hex("tanulo1"));
  ASSERT_EQ(ok.code, CURLE_OK);
  // This equality also shows that MIP appears before COMMIP in a successful reply, since Item
  // returns the first substring match.
  EXPECT_EQ(Item(ok.body, "MIP:"), "127.0.0.1");
  EXPECT_EQ(Ports(ok.body), (std::vector<int>{7001, 7002}));
  EXPECT_EQ(Item(ok.body, "COMMIP:"), tb_->HttpsAddress());
  EXPECT_EQ(Item(ok.body, "BINS:"), tb_->HttpAddress());
  EXPECT_EQ(Item(ok.body, "CCD:"), "testbed");
  const std::string sid = Item(ok.body, "SID:");
  EXPECT_NE(std::atoll(sid.c_str()), 0);
  // The session id in the reply must be the one the testbed recorded for this user, and it must
  // not be 0.
  EXPECT_EQ(std::to_string(tb_->SessionOf("tanulo")), sid);
  // The testbed logs each bootstrap request. The last entry must name the user and be marked as a
  // success.
  EXPECT_EQ(tb_->Requests().back().user, "tanulo");
  EXPECT_TRUE(tb_->Requests().back().ok);

  // Wrong password: no MIP item of its own, no port, session 0; the hosts are still named.
  wire::Reply wrong = client_.Get(url + "?user=tanulo&pwd=" + wire::Md5Hex("nope"));
  // The only "MIP: " in the refused reply is the tail of "COMMIP: ", three characters into it.
  EXPECT_EQ(wrong.body.find("MIP: "), wrong.body.find("COMMIP: ") + 3);
  EXPECT_TRUE(Ports(wrong.body).empty());
  EXPECT_EQ(Item(wrong.body, "SID:"), "0");
  EXPECT_EQ(Item(wrong.body, "COMMIP:"), tb_->HttpsAddress());
  EXPECT_FALSE(tb_->Requests().back().ok);

  // The start-up call: no user, no password; it asks only for the hosts and the short text.
  wire::Reply startup = client_.Get(url + "?user=&pwd=");
  // With an empty user and password, the hosts and the short text are still returned.
  EXPECT_EQ(Item(startup.body, "COMMIP:"), tb_->HttpsAddress());
  EXPECT_EQ(Item(startup.body, "BINS:"), tb_->HttpAddress());
  EXPECT_EQ(Item(startup.body, "CCD:"), "testbed");
}

TEST(LargeSeedTest, GeneratorMakesTheAskedSizes) {
  testsupport::TempDir dir;
  testbed::Options o;
  o.dir = dir.path();
  o.seed = testbed::Seed::Large;
  // From the assertions below: 3000 generated words, 40 voices and 25 pictures on top of the demo
  // data.
  o.large = {3000, 40, 25};
  testbed::Testbed tb(o);
  tb.Start();
  auto count = [&](const std::string& sql, const std::string& db = "maribunda") {
    // Takes the first cell of the reply. at() throws if the reply has no rows, which fails the
    // test.
    return wire::ParseRows(tb.Execute(db, "OpenSQL", sql).body).at(0).at(0);
  };
  // Demo words have ids below 1000000, and generated words start at 1000000. This split lets each
  // group be counted separately.
  const int demoWords = std::stoi(count("SELECT count(*) FROM szo WHERE id<1000000"));
  EXPECT_GE(demoWords, 200);
  EXPECT_EQ(count("SELECT count(*) FROM szo"), std::to_string(demoWords + 3000));
  // Two translations per generated word, and distinct English spellings. Each generated word also
  // gets one group link and one lecke_forditas entry in lecke rows from id 10000 up.
  EXPECT_EQ(count("SELECT count(*) FROM forditas WHERE id_szo>=1000000"), "6000");
  EXPECT_EQ(count("SELECT count(*) FROM szo_csoport WHERE id_szo>=1000000"), "3000");
  EXPECT_EQ(count("SELECT count(DISTINCT szo) FROM forditas WHERE lang='eng' AND id_szo>=1000000"), "3000");
  EXPECT_EQ(count("SELECT count(*) FROM hang_info WHERE id_szo>=1000000", "maribunda_bin"), "40");
  EXPECT_EQ(count("SELECT count(*) FROM kep_data WHERE id_szo>=1000000", "maribunda_bin"), "25");
  EXPECT_EQ(count("SELECT count(*) FROM lecke_forditas WHERE id_lecke>=10000"), "3000");
  // Stops the testbed explicitly before it and its temporary directory go out of scope.
  tb.Stop();
}

}  // namespace
}  // namespace testbedtest
