// One "Következő >" of the typed-answer page on the service's generated 100,000-word dictionary,
// with three pools of 10,000 words: the answer registered (picker, action log, history file), the
// next word drawn, its data read, its translations measured and laid out, the entry written, the
// fades run on a clock that moves at once. Beside it the bare draw and answer of the picker on the
// same pools. Target: under 10 ms, so that the learner waits only for the fades.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/BenchWindow.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/pages/Frame1_1.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Tools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "testbed/Testbed.h"
#include "bench/support/Quick.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::StoreFolder;
// kWords is the size of the generated dictionary and kPool the size of each of the three pools.
// The pools take the first 3 * kPool words, which is 30,000 of 100,000, or 600 of 2000.
const int kWords = benchsupport::Size(100000, 2000);
const int kPool = benchsupport::Size(10000, 200);
constexpr int32_t kUser = 7;
constexpr uint32_t kVersion = 0x42000011u;

// Virtual time that a sleep moves at once: the fades cost their work, not their 1.3 s.
class InstantClock : public vcl::Clock {
 public:
  // Ticks, wall time and waits are passed through to the virtual clock. Only Sleep differs: it
  // advances that clock instead of blocking.
  uint64_t TickMs() override { return inner_.TickMs(); }
  int64_t WallMs() override { return inner_.WallMs(); }
  void Sleep(uint32_t ms) override { inner_.Advance(ms); }
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
               const std::function<bool()>& pred) override {
    return inner_.WaitFor(cv, lock, timeoutMs, pred);
  }

 private:
  vcl::VirtualClock inner_;
};

char name_[] = "bench-drills";

struct World {
  fs::path root = fs::temp_directory_path() / ("zorv-bench-drills-" + std::to_string(getpid()));
  InstantClock clock;
  benchsupport::BenchWindow ui{name_};
  std::unique_ptr<TDataTools> data;
  std::unique_ptr<TLessonTools> lessons;
  std::unique_ptr<THistoryQTools> history;
  std::unique_ptr<TFormZORVDrills> drills;
  // A fixed seed makes the drills' draws repeat from run to run.
  TRandom rng{20240611};
  TFrame1_1* page = nullptr;

  World() {
    // The clock is installed before anything that reads time is built, and the destructor removes
    // it last but one.
    vcl::SetClock(&clock);

    // The generated service runs only long enough to load the dictionary, and is stopped before
    // the stores and page are built.
    testbed::Options options;
    options.dir = root / "service";
    options.seed = testbed::Seed::Large;
    options.large.words = kWords;
    testbed::Testbed service(options);
    service.Start();
    LoadDictionary(service);
    service.Stop();

    lessons = std::make_unique<TLessonTools>(StoreFolder(root / "LESSON"), kVersion);
    history = std::make_unique<THistoryQTools>(StoreFolder(root / "ARCHIVE"));
    TDrillsContext dc;
    // The database callbacks do nothing and report false.
    dc.ExecSQL = [](const AnsiString&, bool) { return false; };
    dc.OpenSQL = [](const AnsiString&, vcl::TStrings&, bool) { return false; };
    dc.Random = [this](int32_t n) { return rng.Random(n); };
    drills = benchsupport::MakeDrills([this] { return data.get(); }, [this] { return lessons.get(); }, kUser,
                                      std::move(dc));

    TDrillContext& c = DrillContext();
    c.Drills = [this] { return drills.get(); };
    c.DataTools = [this] { return data.get(); };
    c.LessonTools = [this] { return lessons.get(); };
    c.HistoryQTools = [this] { return history.get(); };
    c.UserLangId = [] { return kUser; };
    c.LearnedLangCode = [] { return AnsiString("ENG"); };
    // Sound and picture are no-ops, so playing and showing media are not part of the measured
    // click.
    c.PlayWordSound = [](const int64_t*, int, bool, bool, bool, bool, int64_t) {};
    c.ShowWordPicture = [](vcl::TImage*, int64_t) {};

    ui.ShowForm();
    page = vcl::New<TFrame1_1>(ui.form.get());
    page->SetParent(ui.form.get());
    page->SetVisible(true);
    page->Start(1);
    // Three pools of 10,000 of the generated words.
    const auto& words = data->GetWordList();
    TQuestionTools& q = *drills->QuestionTools[0];
    // Pool p gets list entries (p-1)*kPool up to p*kPool-1. With 10,000, pool 2 holds indices
    // 10,000 to 19,999.
    for (int pool = 1; pool <= 3; ++pool)
      for (int i = 0; i < kPool; ++i)
        q.AddWord(pool, words[static_cast<size_t>((pool - 1) * kPool + i)].Id);
    // A first click, outside any timing, puts a word on the page. Each timed click then answers a
    // drawn word.
    page->ZORVColorButtonNextClick(nullptr);
  }
  // The form goes first, then the context getters are cleared, then the drills are released. The
  // clock is removed before the folder is deleted.
  ~World() {
    ui.form.reset();
    DrillContext() = TDrillContext();
    drills.reset();
    vcl::SetClock(nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void LoadDictionary(testbed::Testbed& service) {
    data = std::make_unique<TDataTools>(StoreFolder(root / "DATA"), kVersion);
    // The query returns rows of word id, level, translation id, language, text, explanation and
    // example. They are ordered by word id, so all of one word's rows come together.
    const testbed::GatewayOutcome out = service.Execute(
        "maribunda", "OpenSQL",
        "SELECT s.id, s.szint, f.id, f.lang, f.szo, f.magyarazat, f.pelda FROM szo s, forditas f "
        "WHERE s.id=f.id_szo ORDER BY s.id");
    if (!out.ok) std::abort();
    int64_t last = 0;
    TDic* word = nullptr;
    size_t p = 0;
    std::vector<AnsiString> f;
    // The reply body is split on CRLF, and a last row without one runs to the end. Setting p two
    // past e ends the loop at the end of the body.
    while (p < out.body.size()) {
      size_t e = out.body.find("\r\n", p);
      if (e == std::string::npos) e = out.body.size();
      TTools::ParseReplyRow(out.body.substr(p, e - p), f);
      p = e + 2;
      // Rows with fewer than seven fields are skipped.
      if (f.size() < 7) continue;
      const int64_t id = std::stoll(f[0]);
      // A new word is added only when the id changes. AddWord is given word, and the translation
      // calls for the following rows of the same id use it.
      if (id != last) {
        data->AddWord(0, f[1], id, 1, false, 0, 0, word);
        last = id;
      }
      // Rows in "eng" become destination translations with their explanation and example; every
      // other language becomes a source translation.
      if (f[3] == "eng")
        data->SetDstTranslation(word, 0, id, std::stoll(f[2]), vcl::Utf8ToWide(f[4]), u"", vcl::Utf8ToWide(f[5]),
                                vcl::Utf8ToWide(f[6]), u"", false, 0, 0);
      else
        data->AddSrcTranslation(word, 0, id, std::stoll(f[2]), vcl::Utf8ToWide(f[4]), false, 0, 0);
    }
    // The word count is printed to stderr so the size of the dictionary in use is visible.
    std::fprintf(stderr, "dictionary: %d words\n", static_cast<int>(data->GetWordList().size()));
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_NextSequence(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    // The page's own word is typed as the answer, so every timed click registers a right answer.
    w.page->TntEdit->SetText(w.page->WordText);  // the learner's right answer
    state.ResumeTiming();
    // One click registers the answer and then draws and lays out the next word, with the fades
    // running on the instant clock.
    w.page->ZORVColorButtonNextClick(nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextSequence)->Iterations(300)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

void BM_BareDrawAndAnswer(benchmark::State& state) {
  World& w = TheWorld();
  TQuestionTools& q = *w.drills->QuestionTools[0];
  int64_t word;
  int32_t list, errCount, errKind;
  for (auto _ : state)
    if (q.NextQuestion(word, list, errCount, errKind)) q.RegisterAnswer(list, true, word);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareDrawAndAnswer)->Iterations(300)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

}  // namespace
