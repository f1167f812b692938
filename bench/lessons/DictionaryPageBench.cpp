// The dictionary page's search for a two-letter text (the whole TimerSearchTimer: the word search,
// the id collection with its lesson tests, the word rows, the row making, the sort, the grid and the
// choice of the row) on the service's generated 100,000-word dictionary with its 200 lessons,
// loaded into the stores as the synchronisation loads them; beside one plain pass over the word
// list that only lower-cases and prefix-tests, the floor any scan pays. Target: under 100 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/drills/questions/FormZORVDrills.h"
#include "client/lessons/pages/Frame5.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Strings.h"
#include "testbed/Database.h"
#include "testbed/Seeder.h"
#include "bench/support/Quick.h"

namespace {

constexpr int32_t kLearner = 2001;
constexpr uint32_t kVersion = PackProgramVersion(4, 2, 0, 17);

// A null cell reads as 0; any other cell arrives as text bytes and is parsed as a decimal integer.
int64_t Int(const testbed::Cell& c) { return c.null ? 0 : std::stoll(std::string(c.bytes)); }
WideString Text(const testbed::Cell& c) { return vcl::Utf8ToWide(std::string(c.bytes)); }

// Built once, on first use through TheWorld, and shared by both benchmarks below, so the seeding
// and loading are never timed.
struct World {
  World() {
    // The last argument 0 keeps any value already set, so the offscreen platform is only a default
    // for running without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorv-bench-XXXXXX";
    folder = mkdtemp(pattern.data());
    std::filesystem::create_directories(folder + "/DATA");
    std::filesystem::create_directories(folder + "/LESSON");
    // Static so that the argument count and vector outlive the constructor that hands them to
    // InitializeWindows.
    static int argc = 1;
    static char name[] = "zorv-dictionary-bench";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app = std::make_unique<vcl::TApplication>();
    // The stores and drills must exist before the context lambdas below can return them and before
    // the page's Init reads them.
    Load();

    TWordPagesContext& c = WordPagesContext();
    c.DataTools = [this] { return data.get(); };
    c.LessonTools = [this] { return lessons.get(); };
    c.Drills = [this] { return drills.get(); };
    c.UserLangId = [] { return kLearner; };
    c.LearnedLangCode = [] { return AnsiString("ENG"); };
    c.OwnLangCode = [] { return AnsiString("HUN"); };
    page = vcl::New<TFrame5>(nullptr);
    page->Init();
  }
  // The page is freed and the context cleared first, so nothing can reach the stores through the
  // lambdas while the drills, lessons and data are released.
  ~World() {
    page->Free();
    WordPagesContext() = TWordPagesContext{};
    drills.reset();
    lessons.reset();
    data.reset();
    app.reset();
    std::filesystem::remove_all(folder);
  }

  // The large data set made by the service's seeder, read back into the stores.
  void Load() {
    testbed::SqliteDatabase main("main", folder + "/main.db"), bin("bin", folder + "/bin.db");
    testbed::CreateSchema(main, bin);
    // Seeds 100,000 words, or 1,000 in quick mode.
    testbed::SeedLarge(main, bin, testbed::LargeSeed{benchsupport::Size(100000, 1000), 0, 0});
    data = std::make_unique<TDataTools>(vcl::Utf8ToWide(folder + "/DATA/"), kVersion);
    testbed::RowSink words = [&](const std::vector<testbed::Cell>& r) {
      TDic* word = nullptr;
      // Columns follow the SELECT below: r[0] id, r[1] owner, r[2] level, r[3] word kind, r[4]
      // deleted flag.
      data->AddWord(static_cast<int32_t>(Int(r[1])), std::string(r[2].bytes), Int(r[0]), static_cast<int32_t>(Int(r[3])),
                    Int(r[4]) != 0, 0, 0, word);
    };
    main.Query("SELECT id, id_users_lang, szint, szofaj, deleted FROM szo ORDER BY id", {}, &words);
    testbed::RowSink translations = [&](const std::vector<testbed::Cell>& r) {
      const int32_t owner = static_cast<int32_t>(Int(r[2]));
      // Rows in "eng" become the word's learned-language translation; every other language is
      // added as an own-language translation. Passing nullptr makes the store find the word by its
      // id.
      if (std::string(r[3].bytes) == "eng")
        data->SetDstTranslation(nullptr, owner, Int(r[1]), Int(r[0]), Text(r[4]), Text(r[5]), Text(r[6]), Text(r[7]),
                                Text(r[8]), Int(r[9]) != 0, 0, 0);
      else
        data->AddSrcTranslation(nullptr, owner, Int(r[1]), Int(r[0]), Text(r[4]), Int(r[9]) != 0, 0, 0);
    };
    // Read only after every word is added, so each translation's word can be found by id.
    main.Query("SELECT id, id_szo, id_users_lang, lang, szo, kiejtes, magyarazat, pelda, nyelvtan, deleted "
               "FROM forditas ORDER BY id",
               {}, &translations);

    lessons = std::make_unique<TLessonTools>(vcl::Utf8ToWide(folder + "/LESSON/"), kVersion);
    std::vector<TLessonTools::TLessonContent> content;
    testbed::RowSink lessonRows = [&](const std::vector<testbed::Cell>& r) {
      TLessonTools::TLessonContent l;
      l.Header.Id = Int(r[0]);
      l.Header.SortNumber = static_cast<int32_t>(Int(r[1]));
      l.Header.Name = Text(r[2]);
      content.push_back(std::move(l));
    };
    // Only this learner's lessons are kept, in id order.
    main.Query("SELECT id, sortnumber, name FROM lecke WHERE id_users_lang=? ORDER BY id", {int64_t{kLearner}},
               &lessonRows);
    // One query per lesson fills its item list in the order the database returns the ids.
    for (auto& l : content) {
      testbed::RowSink items = [&](const std::vector<testbed::Cell>& r) { l.Items.push_back(Int(r[0])); };
      main.Query("SELECT id_forditas FROM lecke_forditas WHERE id_lecke=?", {l.Header.Id}, &items);
    }
    // All lessons are written together once their items are collected.
    lessons->WriteLessons(content);

    TDrillsContext context;
    context.DataTools = [this] { return data.get(); };
    context.LessonTools = [this] { return lessons.get(); };
    context.UserLangId = [] { return kLearner; };
    context.TrainingLevel = [] { return 0; };
    drills = std::make_unique<TFormZORVDrills>(context);
  }

  std::string folder;
  std::unique_ptr<vcl::TApplication> app;
  std::unique_ptr<TDataTools> data;
  std::unique_ptr<TLessonTools> lessons;
  std::unique_ptr<TFormZORVDrills> drills;
  TFrame5* page = nullptr;
};

World& TheWorld() {
  static World world;
  return world;
}

// The made-up English words start with one of twelve syllables: "ta" is one of them.
void BM_PageSearch(benchmark::State& state) {
  World& w = TheWorld();
  // The text is set once; each iteration reruns the whole search on it, and the last run's row
  // count is reported.
  w.page->TNTEditSearch->SetText(u"ta");
  for (auto _ : state) {
    w.page->TimerSearchTimer(nullptr);
    benchmark::DoNotOptimize(w.page->RowCount());
  }
  state.counters["rows"] = w.page->RowCount();
}
BENCHMARK(BM_PageSearch)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

void BM_PlainPrefixPass(benchmark::State& state) {
  World& w = TheWorld();
  const WideString search = u"ta";
  for (auto _ : state) {
    int found = 0;
    // Lower-cases each word's learned-language text and counts prefix matches, with no lesson
    // tests, sorting or grid.
    for (const TDic& word : w.data->GetWordList())
      if (vcl::WideLowerCase(word.Dst.Text).starts_with(search)) ++found;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_PlainPrefixPass)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

}  // namespace
