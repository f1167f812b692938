// The conversation page's dictionary panel: TimerSearchTimer for a two-letter text (the word search,
// the translation ids, the word rows, the filled grid and the row choice) on the service's generated
// 100,000-word dictionary loaded into the dictionary store, offscreen; beside it, in the same run,
// TDataTools::SearchWords alone. Target: under 50 ms, so that the panel keeps up with typing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "bench/support/LargeDictionary.h"
#include "bench/support/Quick.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/Frame32.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/lessons/store/DataTools.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"

namespace {

constexpr int32_t kWriteBoxLearner = 2001;

struct WriteBoxWorld {
  WriteBoxWorld() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_conversation_writebox";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app = std::make_unique<vcl::TApplication>();
    data = benchsupport::LoadLargeDictionary(folder, "zorv-writebox-bench", benchsupport::Size(100000, 1000), false);
    TDrillsContext dc;
    dc.DataTools = [this] { return data.get(); };
    dc.UserLangId = [] { return kWriteBoxLearner; };
    drills = std::make_unique<TFormZORVDrills>(std::move(dc));
    TConversationPageContext& c = ConversationPageContext();
    c.DataTools = [this] { return data.get(); };
    c.Drills = [this] { return drills.get(); };
    c.UserLangId = [] { return kWriteBoxLearner; };
    c.LearnedLangCode = [] { return AnsiString("ENG"); };
    c.OwnLangCode = [] { return AnsiString("HUN"); };
    page = vcl::New<TFrame32>(nullptr);
    page->PrepareShow();
  }
  ~WriteBoxWorld() {
    page->Free();
    ConversationPageContext() = TConversationPageContext{};
    drills.reset();
    data.reset();
    app.reset();
    std::filesystem::remove_all(folder);
  }

  std::filesystem::path folder;
  std::unique_ptr<vcl::TApplication> app;
  std::unique_ptr<TDataTools> data;
  std::unique_ptr<TFormZORVDrills> drills;
  TFrame32* page = nullptr;
};

WriteBoxWorld& TheWriteBoxWorld() {
  static WriteBoxWorld world;
  return world;
}

// The made-up English words start with one of twelve syllables: "ta" is one of them.
void BM_DictionaryPanelLookup(benchmark::State& state) {
  WriteBoxWorld& w = TheWriteBoxWorld();
  w.page->TNTEditSearch->SetText(u"ta");
  for (auto _ : state) {
    w.page->TimerSearchTimer(nullptr);
    benchmark::DoNotOptimize(w.page->DictRowCount);
  }
  state.counters["rows"] = w.page->DictRowCount;
}
BENCHMARK(BM_DictionaryPanelLookup)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

void BM_SearchWordsAlone(benchmark::State& state) {
  WriteBoxWorld& w = TheWriteBoxWorld();
  std::vector<int64_t> ids;
  for (auto _ : state) {
    w.data->SearchWords(kWriteBoxLearner, false, false, u"ta", 0, ids, TFrame32::kSearchWordRoom,
                        TFrame32::kSearchHeadwords);
    benchmark::DoNotOptimize(ids.data());
  }
  state.counters["words"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_SearchWordsAlone)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

}  // namespace
