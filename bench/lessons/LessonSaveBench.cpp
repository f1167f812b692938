// The composer's mode-2 save of a 1,000-word lesson of 4,000 translation ids against the reference
// service on loopback, from the click on "Rendben" to the message: the backup, the flattening, the
// lesson file rewritten, the batch of one DELETE and 4,000 INSERTs built and sent through the
// gateway client, the backup dropped. Beside it the same batch through TGatewayClient::ExecSQL
// alone. Target: under 1 second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchWindow.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/GatewayClient.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Application.h"
#include "testbed/Testbed.h"
#include "bench/support/Quick.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::StoreFolder;
// 1,000 words, or 50 in quick mode; with four ids per word this gives 4,000 lesson items.
const int kWords = benchsupport::Size(1000, 50);
constexpr int kOwnPerWord = 3;
constexpr int32_t kUser = 7;
// The user id sits in the high 32 bits: 7 << 32 is 30064771072, so the lesson id is 30064771073.
constexpr int64_t kLesson = (int64_t{kUser} << 32) + 1;
constexpr uint32_t kVersion = 0x42000011u;

// A non-const array with static storage, handed to BenchWindow, which outlives every World.
char name_[] = "bench-lessons-save";

struct World {
  fs::path root = fs::temp_directory_path() / ("zorv-bench-lessons-save-" + std::to_string(getpid()));
  benchsupport::BenchWindow ui{name_};
  std::unique_ptr<testbed::Testbed> service;
  std::unique_ptr<TGatewayClient> gateway;
  std::unique_ptr<TDataTools> data;
  std::unique_ptr<TLessonTools> lessons;
  std::unique_ptr<TFormZORVDrills> drills;
  TFrame4_2* page = nullptr;
  // Counts calls to the Message callback; each save must add exactly one.
  int messages = 0;
  // One DELETE and one INSERT per item, each ending in CRLF: 4,001 statements for 1,000 words.
  AnsiString batch;

  World() {
    testbed::Options options;
    options.dir = root / "service";
    service = std::make_unique<testbed::Testbed>(options);
    service->Start();
    gateway = std::make_unique<TGatewayClient>();
    gateway->DbHost1 = gateway->DbHost2 = service->HttpAddress();
    gateway->DbProtocol1 = gateway->DbProtocol2 = "http";
    gateway->FlgLessonsEditable = true;

    // 1,000 words of one learned-language and three own-language translations, all in one lesson.
    data = std::make_unique<TDataTools>(StoreFolder(root / "DATA"), kVersion);
    lessons = std::make_unique<TLessonTools>(StoreFolder(root / "LESSON"), kVersion);
    std::vector<int64_t> items;
    for (int w = 0; w < kWords; ++w) {
      // Word ids step by 10, and each word uses its id plus 1 to 4. For w = 3: word 1000030,
      // learned-language 1000031, own 1000032 to 1000034. No two words share an id.
      const int64_t wordId = 1000000 + int64_t{w} * 10;
      TDic* word = nullptr;
      data->AddWord(0, "", wordId, 1, false, 0, 0, word);
      data->SetDstTranslation(word, 0, wordId, wordId + 1, vcl::Utf8ToWide("word " + std::to_string(w)), u"", u"",
                              u"", u"", false, 0, 0);
      // Items are listed per word: the learned-language id, then its three own-language ids.
      items.push_back(wordId + 1);
      for (int k = 0; k < kOwnPerWord; ++k) {
        data->AddSrcTranslation(word, 0, wordId, wordId + 2 + k, vcl::Utf8ToWide("szó " + std::to_string(w)), false,
                                0, 0);
        items.push_back(wordId + 2 + k);
      }
    }
    if (!lessons->CreateLesson(1, u"Nagy lecke", kLesson, 0, 0, u"", 0, u"", u"", u"", u"") ||
        !lessons->AddItems(items, kLesson))
      std::abort();
    batch = "DELETE FROM lecke_forditas WHERE id_lecke=" + std::to_string(kLesson) + "\r\n";
    for (const int64_t id : items)
      batch += "INSERT INTO lecke_forditas (id_lecke,id_forditas) VALUES (" + std::to_string(kLesson) + "," +
               std::to_string(id) + ")\r\n";

    // The drills get the same stores through lambdas, so they see whatever the stores hold when
    // called.
    drills = benchsupport::MakeDrills([this] { return data.get(); }, [this] { return lessons.get(); }, kUser);

    TLessonPagesContext& c = LessonPagesContext();
    c.DataTools = [this] { return data.get(); };
    c.LessonTools = [this] { return lessons.get(); };
    c.Drills = [this] { return drills.get(); };
    c.UserLangId = [] { return kUser; };
    c.LearnedLangCode = [] { return AnsiString("ENG"); };
    c.OwnLangCode = [] { return AnsiString("HUN"); };
    c.ExecSQL = [this](const AnsiString& statement) { return gateway->ExecSQL(statement); };
    // Any error reported by the page aborts the run instead of letting a failed save be timed.
    c.Error = [](const AnsiString&) { std::abort(); };
    c.Message = [this](const AnsiString&) { ++messages; };

    ui.ShowForm();
    page = vcl::New<TFrame4_2>(ui.form.get());
    page->SetParent(ui.form.get());
    page->SetVisible(true);
  }
  ~World() {
    // Freeing the form first releases the page while the context, drills and gateway it uses still
    // exist.
    ui.form.reset();
    LessonPagesContext() = TLessonPagesContext();
    drills.reset();
    gateway.reset();
    service.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_ComposerSave(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    // Untimed: mode 2 reloads the lesson each round, and every word must come back as a row before
    // the save is measured.
    if (!w.page->Init(2, u"Nagy lecke", kLesson) || w.page->LessonRowCount != kWords) std::abort();
    const int before = w.messages;
    state.ResumeTiming();
    // The timed part is the click alone: the backup, the rewritten file, the batch sent and the
    // message.
    w.page->ZORVColorButtonNextClick(nullptr);
    if (w.messages != before + 1) std::abort();
  }
  // The number of ids the page held after the last save.
  state.counters["ids"] = static_cast<double>(w.page->ItemIdCount);
}
// Real time is reported because most of the work waits on the service over loopback.
BENCHMARK(BM_ComposerSave)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchsupport::Once);

void BM_GatewayExecSQLAlone(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state)
    if (!w.gateway->ExecSQL(w.batch)) std::abort();
  state.counters["bytes"] = static_cast<double>(w.batch.size());
}
BENCHMARK(BM_GatewayExecSQLAlone)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchsupport::Once);

}  // namespace
