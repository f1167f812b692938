#include "testbed/Seeder.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#include "testbed/Embedded.h"
#include "testbed/MediaClips.h"
#include "testbed/MysqlDialect.h"

namespace testbed {

namespace {

constexpr const char* kDemoTime = "2024-01-15 10:00:00";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Statements in the gateway's dialect, each ending with ';' at a line end; "--" lines are comments.
void RunDialectScript(Database& db, std::string_view script) {
  std::string stmt;
  for (std::string_view raw : Split(script, '\n')) {
    std::string_view line = Trim(raw);
    if (stmt.empty() && (line.empty() || line.substr(0, 2) == "--")) continue;
    stmt.append(line);
    stmt += ' ';
    if (!line.empty() && line.back() == ';') {
      stmt.resize(stmt.size() - 2);
      int64_t changes = 0;
      db.Run(stmt, nullptr, changes);
      stmt.clear();
    }
  }
  if (!Trim(stmt).empty()) throw std::runtime_error("demo.sql ends inside a statement");
}

struct WordRow {
  std::string topic, hu, en;
  int pos;
  std::string level, example, ipa;
};

std::vector<WordRow> DemoWords() {
  std::vector<WordRow> rows;
  for (std::string_view line : Split(EmbeddedFile("seed/words.tsv"), '\n')) {
    if (line.empty() || line.front() == '#') continue;
    auto c = Split(line, '\t');
    if (c.size() != 7) throw std::runtime_error("words.tsv: a row needs 7 columns: " + std::string(line));
    rows.push_back({std::string(c[0]), std::string(c[1]), std::string(c[2]), std::stoi(std::string(c[3])),
                    std::string(c[4]), std::string(c[5]), std::string(Trim(c[6]))});
  }
  return rows;
}

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A voice clip of its own for each translation: a short rising tone whose pitch follows the id.
std::string VoiceFor(int64_t translationId, size_t textLength) {
  double start = 220 + static_cast<double>(translationId * 37 % 400);
  int ms = static_cast<int>(std::min<size_t>(250 + textLength * 40, 900));
  return MakeToneMp3(start, start * 1.25, ms);
}

// The same voice as a speech-coded sound file, for the handheld.
std::string SpeexVoiceFor(int64_t translationId, size_t textLength) {
  double start = 220 + static_cast<double>(translationId * 37 % 400);
  int ms = static_cast<int>(std::min<size_t>(250 + textLength * 40, 900));
  return MakeToneSpeex(start, start * 1.25, ms);
}

// Both databases in one transaction each, rolled back together on failure.
template <class Fn>
void InTransactions(Database& main, Database& bin, Fn fn) {
  auto lm = main.Lock();
  auto lb = bin.Lock();
  main.Begin();
  bin.Begin();
  try {
    fn();
    main.Commit();
    bin.Commit();
  } catch (...) {
    main.Rollback();
    bin.Rollback();
    throw;
  }
}

class Writer {
 public:
  Writer(Database& main, Database& bin) : main_(main), bin_(bin) {}

  void Word(int64_t id, std::string_view level, int pos) {
    main_.Query("INSERT INTO szo (id, id_users_lang, szint, szofaj, deleted, modified, srcmodified) "
                "VALUES (?, 0, ?, ?, 0, ?, ?)",
                {id, level, pos, kDemoTime, kDemoTime});
  }
  void Translation(int64_t id, int64_t wordId, std::string_view lang, std::string_view text,
                   std::string_view pronunciation, std::string_view explanation, std::string_view example) {
    main_.Query("INSERT INTO forditas (id, id_szo, id_users_lang, lang, szo, kiejtes, magyarazat, pelda, nyelvtan, "
                "deleted, modified, srcmodified) VALUES (?, ?, 0, ?, ?, ?, ?, ?, '', 0, ?, ?)",
                {id, wordId, lang, text, pronunciation, explanation, example, kDemoTime, kDemoTime});
  }
  void Topic(int64_t id, std::string_view name) {
    main_.Query("INSERT INTO csoport (id, id_users_lang, name, deleted, modified, srcmodified) "
                "VALUES (?, 0, ?, 0, ?, ?)",
                {id, name, kDemoTime, kDemoTime});
  }
  void Link(int64_t topicId, int64_t wordId) {
    main_.Query("INSERT INTO szo_csoport (id_csoport, id_szo, deleted, modified, srcmodified) VALUES (?, ?, 0, ?, ?)",
                {topicId, wordId, kDemoTime, kDemoTime});
  }
  void Lesson(int64_t id, int64_t userLang, int64_t parent, int sort, std::string_view name, bool shared,
              std::string_view password, bool selected, std::string_view book) {
    main_.Query("INSERT INTO lecke (id, id_users_lang, id_parent, sortnumber, name, sharing, password, selected, "
                "training_book, training_school, training_course, training_teacher) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '', '', '')",
                {id, userLang, parent, sort, name, int{shared}, password, int{selected}, book});
  }
  void Item(int64_t lessonId, int64_t translationId) {
    main_.Query("INSERT INTO lecke_forditas (id_lecke, id_forditas) VALUES (?, ?)", {lessonId, translationId});
  }
  void Voice(int64_t translationId, int64_t wordId, std::string_view lang, std::string_view mp3) {
    bin_.Query("INSERT INTO hang_info (id_forditas, id_szo, lang, modified, deleted) VALUES (?, ?, ?, ?, 0)",
               {translationId, wordId, lang, kDemoTime});
    bin_.Query("INSERT INTO hang_data (id_forditas, data) VALUES (?, ?)", {translationId, SqlValue::Blob(mp3)});
  }
  void VoiceSpx(int64_t translationId, int64_t wordId, std::string_view lang, std::string_view spx) {
    bin_.Query("INSERT INTO hang_info_spx (id_forditas, id_szo, lang, modified, deleted) VALUES (?, ?, ?, ?, 0)",
               {translationId, wordId, lang, kDemoTime});
    bin_.Query("INSERT INTO hang_data_spx (id_forditas, data) VALUES (?, ?)", {translationId, SqlValue::Blob(spx)});
  }
  void Picture(int64_t wordId, std::string_view jpeg) {
    bin_.Query("INSERT INTO kep_info (id_szo, modified, deleted) VALUES (?, ?, 0)", {wordId, kDemoTime});
    bin_.Query("INSERT INTO kep_data (id_szo, data) VALUES (?, ?)", {wordId, SqlValue::Blob(jpeg)});
  }

 private:
  Database& main_;
  Database& bin_;
};

constexpr int64_t kDemoWordBase = 100;
constexpr int kNounCode = 4;  // part-of-speech codes as the dictionary entry reads them: 0 none, 1 "Verb" ... 16 "Article"
constexpr int64_t kDemoHunBase = 20000;
constexpr int64_t kDemoEngBase = 30000;
constexpr int64_t kLearnerLang = 2001;
constexpr int64_t kTeacherLang = 2002;
constexpr int64_t kTeacher2Lang = 2008;
constexpr int64_t kHungarianLearnerLang = 2003;
constexpr int64_t kOtherLearnerLang = 2005;

// The zone of this machine's clock by name: TZ when it names a zone file, else what /etc/localtime
// links to; UTC when neither names one.
std::string MachineZoneName() {
  namespace fs = std::filesystem;
  const char* dirEnv = std::getenv("TZDIR");
  const fs::path dir = dirEnv && *dirEnv ? fs::path(dirEnv) : fs::path("/usr/share/zoneinfo");
  auto known = [&](const std::string& name) {
    std::error_code ec;
    return !name.empty() && name[0] != '/' && name.find("..") == std::string::npos &&
           fs::is_regular_file(dir / name, ec);
  };
  if (const char* tz = std::getenv("TZ")) {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (known(name)) return name;
    if (*tz) return "UTC";  // a rule or a path: no name the service knows
  }
  std::error_code ec;
  const std::string target = fs::read_symlink("/etc/localtime", ec).string();
  const size_t at = target.find("zoneinfo/");
  if (!ec && at != std::string::npos && known(target.substr(at + 9))) return target.substr(at + 9);
  return "UTC";
}

// The demo accounts live in the zone of the machine the service runs on: the client compares its
// clock with the service's time in the user's zone, and the calendar warns at every opening when
// they differ. A zone the table lacks is added with its offset of today.
void SeedAccountsInMachineZone(Database& main) {
  const std::string zone = MachineZoneName();
  int64_t id = 0;
  RowSink find = [&](const std::vector<Cell>& row) { id = std::stoll(std::string(row[0].bytes)); };
  main.Query("SELECT id FROM timezone_translate WHERE mysql_timezone=?", {zone}, &find);
  if (id == 0) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const long offset = zone == "UTC" ? 0 : local.tm_gmtoff / 60;
    char diff[32] = "(GMT)";
    if (offset != 0)
      std::snprintf(diff, sizeof diff, "(GMT%c%02ld:%02ld)", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                    std::labs(offset) % 60);
    RowSink last = [&](const std::vector<Cell>& row) { id = std::stoll(std::string(row[0].bytes)) + 1; };
    main.Query("SELECT max(id) FROM timezone_translate", {}, &last);
    main.Query("INSERT INTO timezone_translate (id, mysql_timezone, ms_timezone, timezone_diff) VALUES (?, ?, ?, ?)",
               {id, zone, zone, std::string(diff)});
  }
  for (const DemoAccount& a : DemoAccounts()) main.Query("UPDATE users SET timezone=? WHERE id=?", {id, a.userId});
}

void SeedDemoLocked(Database& main, Database& bin) {
  RunDialectScript(main, EmbeddedFile("seed/demo.sql"));
  Writer w(main, bin);
  std::vector<WordRow> words = DemoWords();
  std::map<std::string, int64_t> topics;
  std::map<std::string, std::vector<int64_t>> topicTranslations;
  for (size_t k = 1; k <= words.size(); ++k) {
    const WordRow& row = words[k - 1];
    const int64_t wordId = kDemoWordBase + static_cast<int64_t>(k);
    const int64_t hunId = kDemoHunBase + static_cast<int64_t>(k);
    const int64_t engId = kDemoEngBase + static_cast<int64_t>(k);
    auto [it, added] = topics.emplace(row.topic, static_cast<int64_t>(topics.size() + 1));
    if (added) w.Topic(it->second, row.topic);
    w.Word(wordId, row.level, row.pos);
    w.Translation(hunId, wordId, "hun", row.hu, "", "", "");
    w.Translation(engId, wordId, "eng", row.en, row.ipa, "", row.example);
    w.Link(it->second, wordId);
    topicTranslations[row.topic].push_back(engId);
    w.Voice(engId, wordId, "eng", VoiceFor(engId, row.en.size()));
    w.VoiceSpx(engId, wordId, "eng", SpeexVoiceFor(engId, row.en.size()));
    w.Voice(hunId, wordId, "hun", VoiceFor(hunId, row.hu.size()));
    w.VoiceSpx(hunId, wordId, "hun", SpeexVoiceFor(hunId, row.hu.size()));
    if (row.pos == kNounCode && k % 3 == 1) w.Picture(wordId, MakePatternJpeg(64, 48, static_cast<uint32_t>(wordId)));
  }

  // A lesson word is both of its translations, as the composer and the take-over store it.
  auto item = [&w](int64_t lessonId, int64_t engId) {
    w.Item(lessonId, engId);
    w.Item(lessonId, engId - kDemoEngBase + kDemoHunBase);
  };

  // The learner's lessons: a small tree, one of them empty; the teacher's shared lessons.
  const auto& animals = topicTranslations.at("Állatok");
  const auto& food = topicTranslations.at("Ételek és italok");
  const auto& family = topicTranslations.at("Család");
  const auto& verbs = topicTranslations.at("Igék");
  w.Lesson(5001, kLearnerLang, 0, 1, "Állatok", false, "", true, "");
  for (int64_t id : animals) item(5001, id);
  w.Lesson(5002, kLearnerLang, 5001, 1, "Háziállatok", false, "", false, "");
  for (size_t k = 0; k < 6; ++k) item(5002, animals[k]);
  w.Lesson(5003, kLearnerLang, 0, 2, "Ételek és italok", false, "", true, "");
  for (int64_t id : food) item(5003, id);
  w.Lesson(5004, kLearnerLang, 0, 3, "Új lecke", false, "", false, "");
  for (int n = 1; n <= 3; ++n) {
    const auto& src = n == 1 ? family : (n == 2 ? verbs : food);
    w.Lesson(5100 + n, kTeacherLang, 0, n, "English File " + std::to_string(n), true, "", false, "English File");
    for (size_t k = 0; k < src.size() && k < 12; ++k) item(5100 + n, src[k]);
  }
  w.Lesson(5104, kTeacherLang, 0, 4, "Dolgozat", true, "titok", false, "");
  for (size_t k = 0; k < 8; ++k) item(5104, verbs[k]);
  // Other learners' shared lessons for the take-over page: a book named by only two lessons, a
  // second lesson behind the password "titok", names with LIKE's wildcard characters, a lesson
  // not shared, and shared lessons of learners of Hungarian.
  w.Lesson(5105, kOtherLearnerLang, 0, 1, "Headway 1", true, "", false, "Headway");
  for (size_t k = 0; k < 6; ++k) item(5105, animals[k]);
  w.Lesson(5106, kOtherLearnerLang, 0, 2, "Headway 2", true, "titok", false, "Headway");
  for (size_t k = 0; k < 5; ++k) item(5106, food[k]);
  w.Lesson(5107, kOtherLearnerLang, 0, 3, "100% angol", true, "", false, "");
  for (size_t k = 0; k < 4; ++k) item(5107, verbs[k]);
  w.Lesson(5108, kTeacherLang, 0, 5, "Vázlat", false, "", false, "English File");
  for (size_t k = 0; k < 3; ++k) item(5108, family[k]);
  for (int n = 1; n <= 3; ++n) {
    w.Lesson(5110 + n, kHungarianLearnerLang, 0, n, "Magyar " + std::to_string(n), true, "", false, "Magyar Nyelvkönyv");
    for (size_t k = 0; k < 4; ++k) item(5110 + n, family[k]);
  }

  // Messages to the learner: unread ones from partners and the teacher, one from the blocked
  // user (never shown), one already read.
  struct Msg {
    int64_t id, from, ageSeconds;
    const char* text;
    bool read;
  };
  const Msg msgs[] = {
      {7001, 1003, 600, "Hi Anna! Shall we practise today?", false},
      {7002, 1003, 300, "I am online until six.", false},
      {7003, 1002, 7200, "Holnap dolgozat lesz a harmadik leckéből.", false},
      {7004, 1005, 60, "Szia! Miért nem válaszolsz?", false},
      {7005, 1004, 86400, "See you next week!", true},
  };
  for (const Msg& m : msgs) {
    std::string stored = Hex("#NORMAL," + std::to_string(m.id) + ",0#" + m.text);
    main.Query("INSERT INTO messages (message_id, `from`, `to`, message, message_time, read_time) "
               "VALUES (?, ?, 1001, ?, from_unixtime(unix_timestamp() - ?), ?)",
               {m.id, m.from, stored, m.ageSeconds, m.read ? SqlValue(kDemoTime) : SqlValue()});
  }

  // The teacher's calendar over two months around today: three mornings a week (every other
  // day) of six half hours from 09:00 UTC; the learner booked some, another learner one a week.
  for (int64_t day = -20; day <= 40; day += 2) {
    for (int64_t k = 0; k < 6; ++k) {
      const int64_t start = day * 86400 + 9 * 3600 + k * 1800;
      const int64_t n = (day + 20) / 2;
      const int64_t aspirant = (n % 4 == 1 && k < 2) ? 1001 : (n % 7 == 3 && k == 4) ? 1003 : 0;
      main.Query("INSERT INTO scheduler (id_user_target, id_user_aspirant, time_start, time_end) VALUES (1002, ?, "
                 "from_unixtime(unix_timestamp() - unix_timestamp() % 86400 + ?), "
                 "from_unixtime(unix_timestamp() - unix_timestamp() % 86400 + ?))",
                 {aspirant, start, start + 1800});
    }
  }

  // The teacher's: the other days, four free half hours from 14:00 UTC.
  for (int64_t day = -19; day <= 41; day += 2) {
    for (int64_t k = 0; k < 4; ++k) {
      const int64_t start = day * 86400 + 14 * 3600 + k * 1800;
      main.Query("INSERT INTO scheduler (id_user_target, id_user_aspirant, time_start, time_end) VALUES (1007, 0, "
                 "from_unixtime(unix_timestamp() - unix_timestamp() % 86400 + ?), "
                 "from_unixtime(unix_timestamp() - unix_timestamp() % 86400 + ?))",
                 {start, start + 1800});
    }
  }
  SeedAccountsInMachineZone(main);

  bin.Query("INSERT INTO program (version, exefile) VALUES (?, ?)",
            {int64_t{PackedProgramVersion()},
             SqlValue::Blob("#!/bin/sh\n# zorv installer of the testbed\nexit 0\n")});
  // Two handheld packages: an old one and the newest, which the handheld export installs.
  bin.Query("INSERT INTO program_pda (uploadtime, cabfile) VALUES (?, ?)",
            {std::string("2019-03-01 10:00:00"), SqlValue::Blob(std::string("MSCF\0\0\0\0zorlook 1.1", 18))});
  bin.Query("INSERT INTO program_pda (uploadtime, cabfile) VALUES (?, ?)",
            {std::string("2021-09-15 08:30:00"), SqlValue::Blob(std::string("MSCF\0\0\0\0zorlook 1.2 testbed", 26))});
}

// Readable made-up words: syllables chosen by the digits of n.
std::string MadeUpWord(int64_t n, const char* const* syllables, int count) {
  std::string w;
  do {
    w += syllables[n % count];
    n /= count;
  } while (n > 0);
  return w;
}

}  // namespace

const std::vector<DemoAccount>& DemoAccounts() {
  static const std::vector<DemoAccount> accounts = {
      {"tanulo", "tanulo1", "Kovács Anna", 1001, kLearnerLang},
      {"tanar", "tanar1", "Nagy Péter", 1002, kTeacherLang},
      {"oktato", "oktato1", "Szabó Katalin", 1007, kTeacher2Lang},
  };
  return accounts;
}

uint32_t PackedProgramVersion() {
  return static_cast<uint32_t>(ZORV_VERSION_MAJOR) << 28 | static_cast<uint32_t>(ZORV_VERSION_MINOR) << 24 |
         static_cast<uint32_t>(ZORV_VERSION_RELEASE) << 16 | static_cast<uint32_t>(ZORV_VERSION_BUILD);
}

namespace {

std::string SchemaCollation() {
  std::string_view schema = EmbeddedFile("schema.sql");
  const std::string_view marker = "-- collation: ";
  size_t at = schema.find(marker);
  if (at == std::string_view::npos) throw std::runtime_error("schema.sql names no collation");
  at += marker.size();
  return std::string(Trim(schema.substr(at, schema.find('\n', at) - at)));
}

std::string SchemaForSqlite(std::string_view part) {
  std::string out, triggers;
  std::string db, table;
  for (std::string_view line : Split(part, '\n')) {
    std::string l(line);
    if (const std::string_view marker = "-- database: "; l.rfind(marker, 0) == 0) db = Trim(l.substr(marker.size()));
    if (const std::string_view create = "CREATE TABLE "; l.rfind(create, 0) == 0)
      table = Trim(l.substr(create.size(), l.find('(') - create.size()));
    // AUTOINCREMENT: an id once handed out is never handed out again, as MySQL's never is.
    const std::string_view rowId = "BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY";
    if (size_t at = l.find(rowId); at != std::string::npos)
      l.replace(at, rowId.size(), "INTEGER PRIMARY KEY AUTOINCREMENT");
    // A column line: its name, then its type; text types take the collation.
    std::string_view t = Trim(l);
    if (!t.empty() && t.substr(0, 2) != "--" && t.substr(0, 6) != "CREATE" && t.substr(0, 7) != "PRIMARY") {
      size_t nameEnd = l.find_first_of(" \t", l.find_first_not_of(" \t"));
      size_t typeAt = nameEnd == std::string::npos ? nameEnd : l.find_first_not_of(" \t", nameEnd);
      if (typeAt != std::string::npos) {
        // DECIMAL(p,s) holds a comma of its own.
        size_t typeEnd = l.find_first_of(" \t,", l.compare(typeAt, 8, "DECIMAL(") == 0 ? l.find(')', typeAt) : typeAt);
        std::string_view type = std::string_view(l).substr(typeAt, typeEnd == std::string::npos ? typeEnd : typeEnd - typeAt);
        const size_t at = typeEnd == std::string::npos ? l.size() : typeEnd;
        std::string name(Trim(std::string_view(l).substr(0, nameEnd)));
        if (type.substr(0, 8) == "VARCHAR(") {
          // A longer text is refused, as the server in strict mode refuses it.
          const std::string length(type.substr(8, type.find(')') - 8));
          l.insert(at, " COLLATE mysql_ci CHECK (mysql_varchar_column(" + name + ", '" + name + "', " + length + "))");
        } else if (type == "TEXT" || type == "MEDIUMTEXT") {
          l.insert(at, " COLLATE mysql_ci");
        } else if (type == "INT" || type == "BIGINT") {
          // As in strict mode: text that is no number, and a number beyond the type's range, are refused.
          l.insert(at, " CHECK (mysql_int_column(" + name + ", '" + db + "', '" + table + "', '" + name + "', " +
                           (type == "INT" ? "32" : "64") + "))");
        } else if (type.substr(0, 8) == "DECIMAL(") {
          // As in strict mode: text that is no number, and a number beyond the type's digits, are
          // refused; what is stored is rounded to the type's decimals, as the server stores it.
          const std::string precision(type.substr(8, type.find(',') - 8));
          const std::string scale(type.substr(type.find(',') + 1, type.find(')') - type.find(',') - 1));
          std::string bare = name;
          if (bare.size() > 2 && bare.front() == '`') bare = bare.substr(1, bare.size() - 2);
          l.insert(at, " CHECK (mysql_decimal_column(" + name + ", '" + db + "', '" + table + "', '" + bare + "', " +
                           precision + ", " + scale + "))");
          for (const char* event : {"INSERT", "UPDATE OF " })
            triggers += "CREATE TRIGGER \"" + table + "_" + bare + "_" + (event[0] == 'I' ? "insert" : "update") +
                        "\" AFTER " + event + (event[0] == 'I' ? "" : name) + " ON " + table + " WHEN NEW." + name +
                        " <> mysql_decimal_round(NEW." + name + ", " + scale + ") BEGIN UPDATE " + table + " SET " +
                        name + "=mysql_decimal_round(" + name + ", " + scale + ") WHERE rowid=NEW.rowid; END;\n";
        } else if (type == "DATETIME") {
          // Dates compare as dates, and an impossible one is refused as MySQL refuses it.
          l.insert(at, " COLLATE mysql_ci CHECK (" + name + " IS NULL OR mysql_valid_datetime(" + name + "))");
        }
      }
    }
    out += l;
    out += '\n';
  }
  return out + triggers;
}

// The statements of a part of the schema, one by one (the server takes one at a time).
void ExecSchemaStatements(Database& db, std::string_view part) {
  std::string stmt;
  for (std::string_view raw : Split(part, '\n')) {
    std::string_view line = Trim(raw);
    if (line.empty() || line.substr(0, 2) == "--") continue;
    stmt.append(raw);
    stmt += '\n';
    if (line.back() == ';') {
      db.ExecNative(stmt);
      stmt.clear();
    }
  }
}

}  // namespace

std::string ServiceCollation() { return SchemaCollation(); }

void CreateSchema(Database& main, Database& bin) {
  std::string_view schema = EmbeddedFile("schema.sql");
  const std::string_view marker = "-- database: ";
  size_t mainAt = schema.find(std::string(marker) + "maribunda\n");
  size_t binAt = schema.find(std::string(marker) + "maribunda_bin\n");
  if (mainAt == std::string_view::npos || binAt == std::string_view::npos || binAt < mainAt)
    throw std::runtime_error("schema.sql lacks its database markers");
  auto lm = main.Lock();
  auto lb = bin.Lock();
  const std::string_view parts[2] = {schema.substr(mainAt, binAt - mainAt), schema.substr(binAt)};
  Database* dbs[2] = {&main, &bin};
  for (int k = 0; k < 2; ++k) {
    if (dbs[k]->Kind() == Backend::Sqlite)
      dbs[k]->ExecNative(SchemaForSqlite(parts[k]));
    else
      ExecSchemaStatements(*dbs[k], parts[k]);
  }
}

void SeedDemo(Database& main, Database& bin) {
  InTransactions(main, bin, [&] { SeedDemoLocked(main, bin); });
}

void SeedLarge(Database& main, Database& bin, const LargeSeed& size) {
  static const char* const kHu[] = {"ba", "ke", "ri", "so", "tu", "la", "me", "ni", "po", "szá", "gyö", "lé"};
  static const char* const kEn[] = {"ta", "ben", "ro", "mi", "ska", "lo", "dre", "pin", "cu", "vor", "el", "ny"};
  InTransactions(main, bin, [&] {
    SeedDemoLocked(main, bin);
    Writer w(main, bin);
    std::vector<std::string> clips;
    std::vector<std::string> pictures;
    for (int k = 0; k < 16; ++k) {
      clips.push_back(MakeToneMp3(300 + k * 40, 420 + k * 40, 400));
      pictures.push_back(MakePatternJpeg(64, 48, static_cast<uint32_t>(k + 1)));
    }
    constexpr int64_t kWordBase = 1000000, kHunBase = 3000000, kEngBase = 5000000, kTopicBase = 1000;
    constexpr int kWordsPerTopic = 500, kItemsPerLesson = 50, kLessons = 200;
    for (int64_t k = 0; k < size.words; ++k) {
      const int64_t wordId = kWordBase + k, hunId = kHunBase + k, engId = kEngBase + k;
      if (k % kWordsPerTopic == 0) w.Topic(kTopicBase + k / kWordsPerTopic, "Téma " + std::to_string(k / kWordsPerTopic + 1));
      // The five level letters of the program and one that fits no level.
      w.Word(wordId, std::string(1, "sepiux"[k % 6]), static_cast<int>(k % 16));
      std::string en = MadeUpWord(k, kEn, 12);
      w.Translation(hunId, wordId, "hun", MadeUpWord(k, kHu, 12), "", "", "");
      w.Translation(engId, wordId, "eng", en, "/" + en + "/", "", "This is a " + en + ".");
      w.Link(kTopicBase + k / kWordsPerTopic, wordId);
      if (k < size.voices) w.Voice(engId, wordId, "eng", clips[static_cast<size_t>(k % 16)]);
      if (k < size.pictures) w.Picture(wordId, pictures[static_cast<size_t>(k % 16)]);
    }
    const int64_t lessons = std::min<int64_t>(kLessons, (size.words + kItemsPerLesson - 1) / kItemsPerLesson);
    for (int64_t n = 0; n < lessons; ++n) {
      w.Lesson(10000 + n, kLearnerLang, 0, static_cast<int>(100 + n), "Lecke " + std::to_string(n + 1), false, "",
               false, "");
      for (int64_t k = n * kItemsPerLesson; k < (n + 1) * kItemsPerLesson && k < size.words; ++k)
        w.Item(10000 + n, kEngBase + k);
    }
  });
}

}  // namespace testbed
