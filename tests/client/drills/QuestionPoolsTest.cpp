// The question pools of a learning session, built from the demo learner's lessons, level and
// voices, and the learning tray and trash kept by the reference service.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/GatewayClient.h"
#include "client/foundation/Tools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "support/TempDir.h"
#include "testbed/Testbed.h"
#include "support/ClockDriving.h"

namespace {

using Rows = std::vector<std::vector<AnsiString>>;
using WordSet = std::set<int64_t>;

// Shared by the SQL helpers, which filter the learner's lessons and tray rows by it, and by the
// drills context's UserLangId, so both sides look at the same learner.
constexpr int32_t kLearner = 2001;  // the demo learner's users_lang id

// Fixture that starts a demo-seeded testbed service under a stopped virtual clock, points a
// gateway client at its plain and TLS addresses, and builds the word and lesson stores in a
// temporary directory. The voice store stays null until LoadStores, so each test calls LoadStores
// before the drills prepare their pools. Changes to the service's words, lessons or voices must
// come before LoadStores, which copies them into the stores once.
class Pools : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The service's now() reads this clock: tray ages are exact while it stands still.
    clock_.emplace(1760000000000LL);
    app_ = std::make_unique<vcl::TApplication>();
    testbed::Options o;
    o.dir = tmp_.path() / "testbed";
    o.seed = testbed::Seed::Demo;
    tb_ = std::make_unique<testbed::Testbed>(o);
    tb_->Start();
    // The testbed's own CA file is trusted so that the second, https host can be reached; TearDown
    // clears it again.
    net::SetTrustedCaFile(tb_->CaFile().string());

    gw_ = std::make_unique<TGatewayClient>();
    // Host 1 speaks plain http and host 2 https, for both the database and the binary requests,
    // and the same testbed serves all of them.
    gw_->DbHost1 = gw_->BinHost1 = tb_->HttpAddress();
    gw_->DbProtocol1 = gw_->BinProtocol1 = "http";
    gw_->DbHost2 = gw_->BinHost2 = tb_->HttpsAddress();
    gw_->DbProtocol2 = gw_->BinProtocol2 = "https";
    gw_->FlgLessonsEditable = true;
    TGatewayHooks hooks;
    // Collects every error key the gateway reports, so tests can require none or compare the exact
    // keys.
    hooks.Error = [this](const AnsiString& key) { errors_.push_back(key); };
    gw_->SetGatewayHooks(std::move(hooks));

    std::filesystem::create_directories(tmp_.path() / "DATA");
    std::filesystem::create_directories(tmp_.path() / "LESSON");
    // The data, lesson and voice stores each get a directory path that ends in a slash, plus the
    // same numeric argument.
    data_ = std::make_unique<TDataTools>(vcl::Utf8ToWide((tmp_.path() / "DATA").string() + "/"), 0x42000011u);
    lessons_ = std::make_unique<TLessonTools>(vcl::Utf8ToWide((tmp_.path() / "LESSON").string() + "/"), 0x42000011u);
  }

  // The drills go first because their context lambdas call into gw_. The testbed stops before its
  // CA file is untrusted, and the application object goes last.
  void TearDown() override {
    drills_.reset();
    gw_.reset();
    tb_->Stop();
    net::SetTrustedCaFile("");
    app_.reset();
  }

  // Splits the reply body at CRLF and parses each piece into fields. Both "a\r\nb" and
  // "a\r\nb\r\n" give two rows, and an empty body gives none. A failed call is only an EXPECT, so
  // the test goes on with whatever body came back.
  Rows Query(const std::string& sql, const char* db = "maribunda") {
    const testbed::GatewayOutcome out = tb_->Execute(db, "OpenSQL", sql);
    EXPECT_TRUE(out.ok) << out.error;
    Rows rows;
    size_t p = 0;
    while (p < out.body.size()) {
      size_t e = out.body.find("\r\n", p);
      if (e == std::string::npos) e = out.body.size();
      std::vector<AnsiString> fields;
      TTools::ParseReplyRow(out.body.substr(p, e - p), fields);
      rows.push_back(fields);
      p = e + 2;
    }
    return rows;
  }
  WordSet Ids(const std::string& sql, const char* db = "maribunda") {
    WordSet ids;
    // Takes the first column of each row. The set drops duplicates and sorts ascending, and a row
    // without fields throws from at().
    for (const auto& r : Query(sql, db)) ids.insert(std::stoll(r.at(0)));
    return ids;
  }
  void Exec(const std::string& statements, const char* db = "maribunda") {
    // An ASSERT inside a helper returns only from Exec on failure; the calling test keeps running.
    ASSERT_TRUE(tb_->Execute(db, "ExecSQL", statements).ok) << statements;
  }

  // The stores as the login's synchronisation leaves them: the learner's words and lessons.
  void LoadStores() {
    // Rows come ordered by word id, so a word's translations are adjacent. AddWord runs once each
    // time the id changes, and word then points at that entry for the translations that follow.
    int64_t lastWord = 0;
    TDic* word = nullptr;
    for (const auto& r : Query("SELECT s.id, s.id_users_lang, s.szint, s.deleted, f.id, f.id_users_lang, f.lang, f.szo, "
                               "f.deleted FROM szo s, forditas f WHERE s.id=f.id_szo ORDER BY s.id")) {
      const int64_t id = std::stoll(r[0]);
      if (id != lastWord) {
        ASSERT_TRUE(data_->AddWord(std::stoi(r[1]), r[2], id, 0, r[3] == "1", 0, 0, word));
        lastWord = id;
      }
      const WideString text = vcl::Utf8ToWide(r[7]);
      // The English translation becomes the word's destination; every other language is added as a
      // source translation.
      if (r[6] == "eng")
        ASSERT_TRUE(data_->SetDstTranslation(word, std::stoi(r[5]), id, std::stoll(r[4]), text, u"", u"", u"", u"",
                                             r[8] == "1", 0, 0));
      else
        ASSERT_TRUE(data_->AddSrcTranslation(word, std::stoi(r[5]), id, std::stoll(r[4]), text, r[8] == "1", 0, 0));
    }
    for (const auto& r : Query("SELECT id, id_parent, sortnumber, name, selected FROM lecke WHERE id_users_lang=" +
                               std::to_string(kLearner))) {
      const int64_t id = std::stoll(r[0]);
      ASSERT_TRUE(lessons_->CreateLesson(std::stoi(r[2]), vcl::Utf8ToWide(r[3]), id, std::stoll(r[1]), 0, u"",
                                         std::stoi(r[4]), u"", u"", u"", u""));
      std::vector<int64_t> items;
      // Ids sorts and deduplicates the lesson's translation ids before they are added; a lesson
      // without items skips AddItems.
      for (int64_t item : Ids("SELECT id_forditas FROM lecke_forditas WHERE id_lecke=" + r[0])) items.push_back(item);
      if (!items.empty()) {
        ASSERT_TRUE(lessons_->AddItems(items, id));
      }
    }
    // The voice cache as the downloads leave it: an entry for every voice of the service.
    voiceKeys_ = Ids("SELECT id_forditas FROM hang_info WHERE deleted=0", "maribunda_bin");
    std::filesystem::create_directories(tmp_.path() / "VOICE");
    voices_ = std::make_unique<TBinaryTools>(vcl::Utf8ToWide((tmp_.path() / "VOICE").string() + "/"), "voice",
                                             0x42000011u);
    ASSERT_TRUE(voices_->Lock());
    // Every voice entry gets the same three-byte payload and timestamp, since only the keys decide
    // which words count as voiced.
    for (int64_t key : voiceKeys_) ASSERT_TRUE(voices_->Add(key, "ID3", 3, 1700000000));
    voices_->UnLock();
  }

  TFormZORVDrills& Drills() {
    // Built once per fixture. The lambdas read the fields at call time, so the drills see any
    // later change to level_ or to the stores.
    if (!drills_) {
      TDrillsContext c;
      c.DataTools = [this] { return data_.get(); };
      c.LessonTools = [this] { return lessons_.get(); };
      c.VoiceStore = [this] { return voices_.get(); };
      c.UserLangId = [] { return kLearner; };
      c.TrainingLevel = [this] { return level_; };
      c.ExecSQL = [this](const AnsiString& s, bool needConnected) { return gw_->ExecSQL(s, needConnected); };
      c.OpenSQL = [this](const AnsiString& s, vcl::TStrings& rows, bool needConnected) {
        return gw_->OpenSQL(s, rows, needConnected);
      };
      // The fixture's seeded generator makes the drills' draws repeat from run to run.
      c.Random = [this](int32_t n) { return rng_.Random(n); };
      c.Message = [this](const AnsiString& key) { messages_.push_back(key); };
      // Goes up on true and down on false, so zero means every busy call was balanced.
      c.Busy = [this](bool on) { busy_ += on ? 1 : -1; };
      drills_ = std::make_unique<TFormZORVDrills>(std::move(c));
    }
    return *drills_;
  }

  // Compares pool contents as sets, ignoring the order in which ExportPool lists them.
  static WordSet Pool(const TQuestionTools& q, int32_t kind) {
    std::vector<int64_t> ids;
    q.ExportPool(kind, ids);
    return WordSet(ids.begin(), ids.end());
  }
  static WordSet Intersect(const WordSet& a, const WordSet& b) {
    WordSet out;
    for (int64_t x : a)
      if (b.count(x)) out.insert(x);
    return out;
  }
  // The words of the learner's lessons that are selected (or the one lesson given).
  WordSet LessonWords(const std::string& condition) {
    // The condition is appended to the WHERE clause as raw SQL. DISTINCT and the set give each
    // word once, even when several of its translations sit in lessons.
    return Ids("SELECT DISTINCT f.id_szo FROM lecke l, lecke_forditas lf, forditas f WHERE l.id=lf.id_lecke AND "
               "f.id=lf.id_forditas AND l.id_users_lang=" + std::to_string(kLearner) + " AND " + condition);
  }
  WordSet VoicedWords() {
    // A word counts as voiced when one of its English translations has a key in voiceKeys_.
    // LoadStores fills that set, so before LoadStores every word looks mute.
    WordSet words;
    for (const auto& r : Query("SELECT id, id_szo FROM forditas WHERE lang='eng'"))
      if (voiceKeys_.count(std::stoll(r[0]))) words.insert(std::stoll(r[1]));
    return words;
  }
  int64_t EnglishOf(int64_t word) {
    // When a word has several English translations, this picks the lowest id.
    return *Ids("SELECT id FROM forditas WHERE lang='eng' AND id_szo=" + std::to_string(word)).begin();
  }
  // The tray's rows: (tanulas, word, seltype, tipus, errcount) -> age in seconds.
  std::map<std::tuple<int, int64_t, int, int, int>, int64_t> Tray() {
    // The service computes each age from its own now(), so a freshly written row reads 0 while the
    // virtual clock stands still. Rows with an identical key collapse into one map entry.
    std::map<std::tuple<int, int64_t, int, int, int>, int64_t> out;
    for (const auto& r : Query("SELECT tanulas, id_szo, seltype, tipus, errcount, "
                               "unix_timestamp(now())-unix_timestamp(modified) FROM talca WHERE id_users_lang=" +
                               std::to_string(kLearner)))
      out[{std::stoi(r[0]), std::stoll(r[1]), std::stoi(r[2]), std::stoi(r[3]), std::stoi(r[4])}] = std::stoll(r[5]);
    return out;
  }
  void AddTrayRow(int tanulas, int64_t word, int seltype, int tipus, int errcount, int64_t age) {
    // modified is set to the service's current time minus age, so AddTrayRow(..., 60) reads back
    // as 60 in Tray() while the clock stands still.
    Exec("INSERT INTO talca (id_users_lang,tanulas,id_szo,seltype,tipus,errcount,modified) VALUES (" +
         std::to_string(kLearner) + "," + std::to_string(tanulas) + "," + std::to_string(word) + "," +
         std::to_string(seltype) + "," + std::to_string(tipus) + "," + std::to_string(errcount) +
         ",from_unixtime(unix_timestamp()-" + std::to_string(age) + "))");
  }

  // Runs action while virtual time moves on whenever somebody waits on the clock: the gateway
  // worker's pause before it sends again passes.
  void WithRetriesPassing(const std::function<void()>& action) { testsupport::WithRetriesPassing(**clock_, action); }
  // How many requests carried a statement with this text that the service committed.
  int CommittedRuns(const std::string& contains) {
    // Statements are grouped by request id, so a request with several matching statements counts
    // once, and a batch sent again counts again.
    std::set<uint64_t> requests;
    for (const testbed::StatementRecord& r : tb_->Statements())
      if (r.cmd == "ExecSQL" && r.committed && r.text.find(contains) != std::string::npos) requests.insert(r.request);
    return static_cast<int>(requests.size());
  }

  // Optional so that SetUp can emplace it; tests advance it through (*clock_)->Advance, in
  // milliseconds.
  std::optional<vcl::ScopedVirtualClock> clock_;
  std::unique_ptr<vcl::TApplication> app_;
  std::unique_ptr<testbed::Testbed> tb_;
  std::unique_ptr<TGatewayClient> gw_;
  std::unique_ptr<TDataTools> data_;
  std::unique_ptr<TLessonTools> lessons_;
  std::unique_ptr<TFormZORVDrills> drills_;
  std::unique_ptr<TBinaryTools> voices_;
  std::set<int64_t> voiceKeys_;
  TRandom rng_{99};
  // Read through the context's TrainingLevel on each call; one test sets it to 0 before the pools
  // are built.
  int32_t level_ = 1;
  int busy_ = 0;
  std::vector<AnsiString> errors_, messages_;
};

TEST_F(Pools, DemoLearnersPoolsFollowLessonsLevelAndVoices) {
  // Two words lose their voice: one of a selected lesson, one of the learner's level.
  const WordSet selected = LessonWords("l.selected=1");
  // The expected level pool: undeleted words of level 's' that are either shared (id_users_lang 0)
  // or the learner's own.
  const WordSet levelWords = Ids("SELECT id FROM szo WHERE szint='s' AND deleted=0 AND id_users_lang IN (0," +
                                 std::to_string(kLearner) + ")");
  ASSERT_FALSE(selected.empty());
  const int64_t mute1 = *selected.begin();
  int64_t muteLevel = 0;
  // The set is ascending, so this keeps the largest level word that lies outside the selected
  // lessons.
  for (int64_t w : levelWords) {
    if (!selected.count(w)) muteLevel = w;
  }
  ASSERT_NE(muteLevel, 0);
  // The voices are removed before LoadStores reads hang_info into voiceKeys_, so neither word gets
  // a cache entry.
  Exec("DELETE FROM hang_info WHERE id_forditas IN (" + std::to_string(EnglishOf(mute1)) + "," +
           std::to_string(EnglishOf(muteLevel)) + ")",
       "maribunda_bin");
  LoadStores();

  // Lessons by sort order: Állatok (selected), Háziállatok (not), Ételek és italok (selected), Új lecke
  // (not, after the last selected one).
  const WordSet earlier = LessonWords("l.id=5002");
  ASSERT_FALSE(earlier.empty());
  const WordSet voiced = VoicedWords();
  ASSERT_FALSE(voiced.count(mute1) || voiced.count(muteLevel));

  TFormZORVDrills& d = Drills();
  d.PrepareQuestionPools();
  ASSERT_TRUE(d.PoolsReady);
  EXPECT_FALSE(d.TrayNeedsLoad);
  EXPECT_EQ(busy_, 0) << "the cursor is back";
  const TQuestionTools& text = *d.QuestionTools[0];
  const TQuestionTools& listening = *d.QuestionTools[1];
  const TQuestionTools& speaking = *d.QuestionTools[2];

  // The text pools hold every word: pool 1 the selected lessons, pool 2 lesson 5002 and pool 3 the
  // level. Listening has the same pools cut down to voiced words, and speaking keeps only the
  // voiced pool 1.
  EXPECT_EQ(Pool(text, 1), selected);
  EXPECT_EQ(Pool(text, 2), earlier);
  EXPECT_EQ(Pool(text, 3), levelWords);
  EXPECT_EQ(Pool(listening, 1), Intersect(selected, voiced));
  EXPECT_EQ(Pool(listening, 2), Intersect(earlier, voiced));
  EXPECT_EQ(Pool(listening, 3), Intersect(levelWords, voiced));
  EXPECT_EQ(Pool(speaking, 1), Intersect(selected, voiced));
  EXPECT_TRUE(Pool(speaking, 2).empty() && Pool(speaking, 3).empty());
  EXPECT_TRUE(Pool(text, 1).count(mute1) && !Pool(listening, 1).count(mute1));

  // Text and listening share the weights 40, 14 and 6; speaking puts all 100 on pool 1.
  for (const TQuestionTools* q : {&text, &listening})
    EXPECT_TRUE(q->PoolEnabled1 && q->PoolEnabled2 && q->PoolEnabled3 && q->Weight1 == 40 && q->Weight2 == 14 &&
                q->Weight3 == 6);
  EXPECT_TRUE(speaking.PoolEnabled1 && !speaking.PoolEnabled2 && !speaking.PoolEnabled3);
  EXPECT_EQ(speaking.Weight1, 100);
  EXPECT_EQ(speaking.Weight2 + speaking.Weight3, 0);

  // The session goes on: nothing is read again.
  const size_t requests = tb_->Requests().size();
  // With PoolsReady still set, a second call sends no request, so the count taken just before
  // stays the same.
  d.PrepareQuestionPools();
  EXPECT_EQ(tb_->Requests().size(), requests);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(Pools, NoLessonSelectedLeavesOnlyTheLevelPool) {
  Exec("UPDATE lecke SET selected=0");
  LoadStores();
  // With no selected lesson and level 0, every instance ends up with all three pools disabled and
  // empty.
  level_ = 0;
  Drills().PrepareQuestionPools();
  for (auto& q : Drills().QuestionTools) {
    EXPECT_FALSE(q->PoolEnabled1 || q->PoolEnabled2 || q->PoolEnabled3);
    EXPECT_TRUE(Pool(*q, 1).empty() && Pool(*q, 2).empty() && Pool(*q, 3).empty());
  }
}

TEST_F(Pools, TrayRoundTripRestoresTheSession) {
  LoadStores();
  TFormZORVDrills& d = Drills();
  d.PrepareQuestionPools();
  TQuestionTools& text = *d.QuestionTools[0];
  // Words of pool 1 alone (the earlier lesson's words are in both pools), and one of pool 2.
  std::vector<int64_t> only1, pool2;
  // only1 leaves out the earlier lesson's words, which also stand in pool 1.
  text.ExportPool(2, pool2);
  for (int64_t w : Pool(text, 1))
    if (std::find(pool2.begin(), pool2.end(), w) == pool2.end()) only1.push_back(w);
  ASSERT_GE(only1.size(), 3u);
  const int64_t right = only1[0], active = only1[1], waiting = only1[2], earlier = pool2.back();
  // active gets its wrong answer first, so the twenty draws that follow make it an active error.
  // waiting is answered wrong after those draws and so stays waiting.
  text.RegisterAnswer(1, false, active);
  int64_t w;
  int32_t l, e, k;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(text.NextQuestion(w, l, e, k));  // the first error is due now
  text.RegisterAnswer(1, true, right);
  text.RegisterAnswer(1, false, waiting);
  text.RegisterAnswer(2, true, earlier);
  ASSERT_EQ(text.ActiveErrors.size(), 1u);
  TQuestionTools& listening = *d.QuestionTools[1];
  std::vector<int64_t> heard;
  listening.ExportPool(1, heard);
  // One right answer in listening's pool 1 gives the single tray-3 row expected below.
  listening.RegisterAnswer(1, true, heard[3]);

  // Uploading frees all three instances and sets TrayNeedsLoad, so the next PrepareQuestionPools
  // reads the tray again.
  d.SaveAndFreeTray(true);
  EXPECT_FALSE(d.QuestionTools[0] || d.QuestionTools[1] || d.QuestionTools[2]);
  EXPECT_FALSE(d.PoolsReady);
  EXPECT_TRUE(d.TrayNeedsLoad);
  using Row = std::tuple<int, int64_t, int, int, int>;
  // Keys are (tanulas, word, seltype, tipus, errcount). A right answer is tipus 10 in pool 1 or 20
  // in pool 2. The active error is tipus 4 and the waiting one tipus 40, both with count 3. Each
  // wrong answer also adds a repeat, tipus 100 with count 1. Listening's row carries tanulas 3.
  // Every age is 0 because the clock has not moved.
  std::map<Row, int64_t> expected{{{1, right, 1, 10, 0}, 0},   {{1, earlier, 2, 20, 0}, 0}, {{1, active, 1, 4, 3}, 0},
                                  {{1, waiting, 1, 40, 3}, 0}, {{1, active, 1, 100, 1}, 0}, {{1, waiting, 1, 100, 1}, 0},
                                  {{3, heard[3], 1, 10, 0}, 0}};
  EXPECT_EQ(Tray(), expected);

  // A day later the next session starts where this one ended; the repeats are not due yet.
  (*clock_)->Advance(86400 * 1000);
  // The day that passed is 86400 s, below the 129600 s after which repeats are due, so
  // LoadedRepeats stays empty.
  d.PrepareQuestionPools();
  TQuestionTools& again = *d.QuestionTools[0];
  // The pool-2 row finds the word's pool-1 item first (the earlier lesson's words are selected
  // ones too), so that word comes back known in pool 1.
  std::set<int64_t> known1;
  for (const auto& item : again.Known1) known1.insert(item->WordId);
  EXPECT_EQ(known1, (std::set<int64_t>{right, earlier}));
  EXPECT_TRUE(again.Known2.empty());
  ASSERT_EQ(again.ActiveErrors.size(), 1u);
  EXPECT_EQ(again.ActiveErrors[0]->WordId, active);
  EXPECT_EQ(again.ActiveErrors[0]->ErrCount, 3);
  EXPECT_EQ(again.ActiveErrors[0]->ErrKind, 1);
  ASSERT_EQ(again.WaitingErrors.size(), 1u);
  EXPECT_EQ(again.WaitingErrors[0]->WordId, waiting);
  EXPECT_TRUE(again.LoadedRepeats.empty());
  for (const auto& item : again.ToAsk1) EXPECT_TRUE(item->WordId != right && item->WordId != active && item->WordId != waiting);
  ASSERT_EQ(d.QuestionTools[1]->Known1.size(), 1u);
  EXPECT_EQ(d.QuestionTools[1]->Known1[0]->WordId, heard[3]);

  // Written back unchanged, the repeats keep their age; the other rows are new.
  d.SaveAndFreeTray(true);
  // The pool-2 row comes back as a pool-1 known row. The loop then gives each repeat (tipus 100)
  // the day that passed, and every rewritten row age 0.
  expected.erase({1, earlier, 2, 20, 0});
  expected[{1, earlier, 1, 10, 0}] = 0;
  for (auto& [row, age] : expected) age = std::get<3>(row) == 100 ? 86400 : 0;
  EXPECT_EQ(Tray(), expected);
  EXPECT_TRUE(errors_.empty());
}

// The reply of the tray's batch is cut after the service committed it, so the gateway worker sends
// it again (once, or on every try until it gives up): the tray holds each row once.
TEST_F(Pools, ATrayBatchSentAgainAfterACutReplyAddsNoRowTwice) {
  LoadStores();
  // Both rounds use the same drills. SaveAndFreeTray(false) at the end of a round frees them, so
  // the next round prepares its pools afresh.
  for (const int cuts : {1, 100}) {
    SCOPED_TRACE(cuts);
    // Each round starts from an empty tray and no recorded errors, since a round that gives up may
    // report some.
    Exec("DELETE FROM talca");
    errors_.clear();
    TFormZORVDrills& d = Drills();
    d.PrepareQuestionPools();
    TQuestionTools& text = *d.QuestionTools[0];
    std::vector<int64_t> pool1;
    text.ExportPool(1, pool1);
    ASSERT_GE(pool1.size(), 3u);
    text.RegisterAnswer(1, false, pool1[0]);
    text.RegisterAnswer(1, false, pool1[1]);
    text.RegisterAnswer(1, true, pool1[2]);
    // Two wrong answers give two delayed repeats, so the batch holds repeat rows as well as one
    // known row.
    ASSERT_EQ(text.DelayedRepeats.size(), 2u);
    testbed::Fault cut;
    cut.kind = testbed::FaultKind::CloseMidReply;
    cut.count = cuts;
    // Only statements containing this text get their reply cut, either once or on each of 100
    // tries.
    cut.statementContains = "INSERT INTO talca";
    tb_->AddFault(cut);
    // Cleared so that CommittedRuns sees only this upload's requests.
    tb_->ClearStatements();
    bool stored = false;
    // The virtual clock passes through the worker's pauses between tries, so the retries run
    // without real waiting.
    WithRetriesPassing([&] { stored = d.UploadTray(text, 1); });
    tb_->ClearFaults();
    d.SaveAndFreeTray(false);
    EXPECT_GE(CommittedRuns("INSERT INTO talca"), 2) << "the batch was not sent again";
    EXPECT_EQ(stored, cuts == 1) << "only a reply cut on every try is a failure";
    const std::string learner = " FROM talca WHERE id_users_lang=" + std::to_string(kLearner);
    // No (tanulas, word, tipus) may appear twice, even though the batch was committed more than
    // once.
    EXPECT_EQ(Query("SELECT tanulas, id_szo, tipus, count(*)" + learner + " GROUP BY tanulas, id_szo, tipus HAVING count(*)>1"),
              Rows{});
    EXPECT_EQ(Ids("SELECT id_szo" + learner + " AND tipus=100"), (WordSet{pool1[0], pool1[1]}));
    EXPECT_EQ(Ids("SELECT id_szo" + learner + " AND tipus=10"), WordSet{pool1[2]});
  }
}

TEST_F(Pools, ARebuildKeepsTheSessionsKnownWordsForTheTray) {
  LoadStores();
  TFormZORVDrills& d = Drills();
  d.PrepareQuestionPools();
  TQuestionTools& text = *d.QuestionTools[0];
  std::vector<int64_t> pool1, pool2, heard;
  text.ExportPool(1, pool1);
  text.ExportPool(2, pool2);
  d.QuestionTools[1]->ExportPool(1, heard);
  ASSERT_FALSE(pool1.empty() || pool2.empty() || heard.empty());
  // A word known from the tray, and words answered right in this session.
  const int64_t fromTray = pool1.front(), right = pool1.back(), earlier = pool2.front();
  // The drills are freed without upload. A known row 60 s old is then put in the tray for the next
  // PrepareQuestionPools to read.
  d.SaveAndFreeTray(false);
  AddTrayRow(1, fromTray, 1, 10, 0, 60);
  d.PrepareQuestionPools();
  d.QuestionTools[0]->RegisterAnswer(1, true, right);
  d.QuestionTools[0]->RegisterAnswer(2, true, earlier);
  d.QuestionTools[1]->RegisterAnswer(1, true, heard.front());
  // Collects (pool, word) across all three known lists of an instance.
  const auto knownOf = [](const TQuestionTools& q) {
    std::set<std::pair<int32_t, int64_t>> known;
    for (int32_t pool = 1; pool <= 3; ++pool)
      for (const auto& item : q.Known(pool)) known.emplace(pool, item->WordId);
    return known;
  };
  const auto text0 = knownOf(*d.QuestionTools[0]), listening0 = knownOf(*d.QuestionTools[1]);

  // A lesson page changed the lessons: the live instances are rebuilt without reading the tray.
  d.PoolsReady = false;
  // PoolsReady was cleared to force a rebuild. The known lists of both the tray-loaded word and
  // this session's answers must come through it unchanged.
  const size_t requests = tb_->Requests().size();
  d.PrepareQuestionPools();
  EXPECT_EQ(tb_->Requests().size(), requests);
  EXPECT_EQ(knownOf(*d.QuestionTools[0]), text0);
  EXPECT_EQ(knownOf(*d.QuestionTools[1]), listening0);
  for (const auto& item : d.QuestionTools[0]->ToAsk1) EXPECT_NE(item->WordId, right) << "a known word is not asked";

  // The upload keeps every known row on the server.
  d.SaveAndFreeTray(true);
  // Only the known rows, tipus 10 and 20, are compared. The word loaded from the tray and each
  // right answer of the session all remain.
  std::set<std::tuple<int, int64_t, int, int>> known;
  for (const auto& [row, age] : Tray())
    if (std::get<3>(row) == 10 || std::get<3>(row) == 20)
      known.emplace(std::get<0>(row), std::get<1>(row), std::get<2>(row), std::get<3>(row));
  EXPECT_EQ(known, (std::set<std::tuple<int, int64_t, int, int>>{
                       {1, fromTray, 1, 10}, {1, right, 1, 10}, {1, earlier, 2, 20}, {3, heard.front(), 1, 10}}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(Pools, RepeatsAreDueAndErrorsStaleAfter129600Seconds) {
  LoadStores();
  const WordSet selected = LessonWords("l.selected=1");
  std::vector<int64_t> words(selected.begin(), selected.end());
  ASSERT_GE(words.size(), 6u);
  // Each pair straddles 129600 s, with one row exactly at it and one a second older. There is a
  // pair of repeats (100), a pair of active errors (4) and a pair of waiting errors (40).
  AddTrayRow(1, words[0], 1, 100, 1, 129600);
  AddTrayRow(1, words[1], 1, 100, 1, 129601);
  AddTrayRow(1, words[2], 1, 4, 2, 129600);
  AddTrayRow(1, words[3], 1, 4, 2, 129601);
  AddTrayRow(1, words[4], 1, 40, 2, 129600);
  AddTrayRow(1, words[5], 1, 40, 2, 129601);

  TFormZORVDrills& d = Drills();
  d.PrepareQuestionPools();
  TQuestionTools& q = *d.QuestionTools[0];
  // Only the repeat older than 129600 s is due. It comes back as an active error of kind 2 with
  // count 1, next to the kind-1 error that is still fresh at exactly 129600 s.
  EXPECT_EQ(q.LoadedRepeats, (std::vector<int64_t>{words[1]}));
  std::map<int64_t, std::pair<int, int>> active;  // word -> (kind, count)
  for (const auto& item : q.ActiveErrors) active[item->WordId] = {item->ErrKind, item->ErrCount};
  EXPECT_EQ(active, (std::map<int64_t, std::pair<int, int>>{{words[1], {2, 1}}, {words[2], {1, 2}}}));
  ASSERT_EQ(q.WaitingErrors.size(), 1u);
  EXPECT_EQ(q.WaitingErrors[0]->WordId, words[4]);
  // Words whose rows were not applied, the repeat that is not yet due and the two stale errors,
  // are still plain questions.
  for (int i : {0, 3, 5}) EXPECT_TRUE(q.FindQuestion(words[i])) << "not applied: asked as any word";

  // The stale error rows go; the repeats, due or not, stay as they were.
  d.SaveAndFreeTray(true);
  using Row = std::tuple<int, int64_t, int, int, int>;
  // The stale error rows are deleted. The repeats keep their ages untouched, and the kept errors
  // are rewritten with age 0.
  const std::map<Row, int64_t> expected{{{1, words[0], 1, 100, 1}, 129600},
                                        {{1, words[1], 1, 100, 1}, 129601},
                                        {{1, words[2], 1, 4, 2}, 0},
                                        {{1, words[4], 1, 40, 2}, 0}};
  EXPECT_EQ(Tray(), expected);
}

TEST_F(Pools, TrashedWordsGetNoStateAndAreNeverDrawn) {
  LoadStores();
  const WordSet selected = LessonWords("l.selected=1");
  const int64_t trashed = *selected.rbegin();
  // The kuka row puts the word in the trash, so both tray rows added for it below must be ignored.
  Exec("INSERT INTO kuka (id_users_lang,id_szo) VALUES (" + std::to_string(kLearner) + "," + std::to_string(trashed) +
       ")");
  AddTrayRow(1, trashed, 1, 4, 3, 10);
  AddTrayRow(1, trashed, 1, 10, 0, 10);
  TFormZORVDrills& d = Drills();
  d.PrepareQuestionPools();
  for (auto& q : d.QuestionTools) {
    EXPECT_EQ(q->Trash, (std::vector<int64_t>{trashed}));
    // Kinds 1 to 3 are the pools and kind 4 the errors, and the trashed word must appear in none
    // of them.
    for (int kind = 1; kind <= 4; ++kind) EXPECT_FALSE(Pool(*q, kind).count(trashed)) << kind;
  }
  TQuestionTools& text = *d.QuestionTools[0];
  int64_t w;
  int32_t l, e, k;
  // Every seventh answer is wrong, so errors and repeats come into play too. Across 3000 draws the
  // trashed word must never be drawn.
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(text.NextQuestion(w, l, e, k));
    ASSERT_NE(w, trashed);
    text.RegisterAnswer(l, i % 7 != 0, w);
  }
}

TEST_F(Pools, ATrayThatWasNotReadIsNotOverwritten) {
  LoadStores();
  const WordSet selected = LessonWords("l.selected=1");
  // Rows for tray 1 and tray 3, 50 s old, that the session must leave untouched.
  AddTrayRow(1, *selected.begin(), 1, 10, 0, 50);
  AddTrayRow(3, *selected.begin(), 1, 40, 2, 50);
  const auto before = Tray();

  TFormZORVDrills& d = Drills();
  gw_->PingStatus = 2;  // the service cannot be reached while the session starts
  d.PrepareQuestionPools();
  gw_->PingStatus = 1;
  // There is one error key per instance, three in all, and the session starts anyway.
  EXPECT_EQ(errors_, (std::vector<AnsiString>(3, "ERR#SYNC_NO_SELECT_NOPING")));
  ASSERT_TRUE(d.PoolsReady) << "the session runs without the tray";
  std::vector<int64_t> ids;
  d.QuestionTools[0]->ExportPool(1, ids);
  d.QuestionTools[0]->RegisterAnswer(1, true, ids[1]);
  const size_t requests = tb_->Requests().size();
  // A tray that was not read is not written on upload, and not a single request is sent.
  d.SaveAndFreeTray(true);
  EXPECT_EQ(tb_->Requests().size(), requests) << "nothing written";
  EXPECT_EQ(Tray(), before);

  // Nor does a session freed without upload write anything.
  d.PrepareQuestionPools();
  // A second session, with the service reachable again and freed without upload, also leaves the
  // rows as they were.
  d.QuestionTools[0]->RegisterAnswer(1, true, ids[1]);
  d.SaveAndFreeTray(false);
  EXPECT_EQ(Tray(), before);
}

TEST_F(Pools, ClearingTrayErrorsKeepsOnlyKnownWords) {
  LoadStores();
  TFormZORVDrills& d = Drills();
  d.PrepareQuestionPools();
  // Text and listening each get one right answer and one wrong answer.
  for (int inst = 0; inst < 2; ++inst) {
    std::vector<int64_t> ids;
    d.QuestionTools[inst]->ExportPool(1, ids);
    d.QuestionTools[inst]->RegisterAnswer(1, true, ids[0]);
    d.QuestionTools[inst]->RegisterAnswer(1, false, ids[1]);
  }
  AddTrayRow(3, 999999, 1, 100, 1, 200000);  // another repeat, of a word the stores do not know
  // Clearing frees the instances and leaves only tipus-10 rows in trays 1 and 3. The errors and
  // repeats are removed, including the row for the unknown word.
  EXPECT_TRUE(d.ClearTrayErrors());
  EXPECT_FALSE(d.QuestionTools[0]);
  std::set<std::pair<int, int>> kinds;  // (tray, kind)
  for (const auto& [row, age] : Tray()) kinds.insert({std::get<0>(row), std::get<3>(row)});
  EXPECT_EQ(kinds, (std::set<std::pair<int, int>>{{1, 10}, {3, 10}}));
}

TEST_F(Pools, ListeningTrayRowsNeedAVoice) {
  const WordSet selected = LessonWords("l.selected=1");
  const int64_t mute = *selected.begin(), voiced = *selected.rbegin();
  // The mute word's English voice is deleted before LoadStores, so that word gets no voice cache
  // entry.
  Exec("DELETE FROM hang_info WHERE id_forditas=" + std::to_string(EnglishOf(mute)), "maribunda_bin");
  LoadStores();
  AddTrayRow(3, mute, 1, 10, 0, 5);
  AddTrayRow(3, voiced, 1, 10, 0, 5);
  AddTrayRow(3, 424242, 1, 10, 0, 5);  // a word the stores do not know: no voice either
  // Of the three known rows in tray 3, only the voiced word's row enters listening's Known1.
  Drills().PrepareQuestionPools();
  const TQuestionTools& listening = *Drills().QuestionTools[1];
  ASSERT_EQ(listening.Known1.size(), 1u);
  EXPECT_EQ(listening.Known1[0]->WordId, voiced);
}

}  // namespace
