// Opening the history page with 100,000 records in each history file: from TFrame7::Init to both
// lists filled. Beside it the two stores reading the same files into their plain row vectors, the
// files alone. Target: under 1 s, since the learner waits for the page.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "client/drills/history/HistoryQTools.h"
#include "client/drills/history/HistoryTools.h"
#include "client/drills/pages/Frame7.h"
#include "client/drills/pages/Frame71.h"
#include "client/drills/pages/Frame72.h"
#include "client/drills/pages/HistoryPagesContext.h"
#include "bench/support/BenchWindow.h"
#include "platform/vcl/Application.h"
#include "bench/support/Quick.h"

namespace {

namespace fs = std::filesystem;
// This is the number of records written to each of the two history files.
const int kRecords = benchsupport::Size(100000, 1000);

struct World {
  // The folder name carries the process id, so two runs at once do not share files.
  fs::path root = fs::temp_directory_path() / ("zorv-bench-history-" + std::to_string(getpid()));
  static inline char name[] = "bench-history";
  benchsupport::BenchWindow ui{name};
  std::unique_ptr<THistoryQTools> learning;
  std::unique_ptr<THistoryTools> conversation;

  // Both stores get kRecords entries, each 1/1000 of a time unit later than the last. The small
  // fields cycle through 10, 2, 6 and 50 values, so the lists are not uniform.
  World() {
    const WideString folder = benchsupport::StoreFolder(root);
    learning = std::make_unique<THistoryQTools>(folder);
    conversation = std::make_unique<THistoryTools>(folder);
    const TDateTime start = 45000;
    for (int i = 0; i < kRecords; ++i) {
      const TDateTime t = start + i / 1000.0;
      learning->Append(1 + i % 10, i % 2, u"word " + vcl::Utf8ToWide(std::to_string(i)), t);
      conversation->Append(1 + i % 6, 1000 + i % 50, t, u"Partner Name", "partner", u"a chat line of the day");
    }
    // The page context hands out these two stores, so the pages read the files written above.
    THistoryPagesContext& c = HistoryPagesContext();
    c.HistoryQTools = [this] { return learning.get(); };
    c.HistoryTools = [this] { return conversation.get(); };
    ui.ShowForm();
  }
  // The form goes first while the stores still exist. Then the context is cleared so no getter
  // points into a destroyed World, and finally the folder is removed.
  ~World() {
    ui.form.reset();
    HistoryPagesContext() = THistoryPagesContext{};
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// The static World is built on first use, shared by both benchmarks, and destroyed at exit.
World& TheWorld() {
  static World world;
  return world;
}

void BM_OpenHistoryPage(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    // Creating and showing the page stays outside the timing; only Init is measured.
    auto* page = vcl::New<TFrame7>(w.ui.form.get());
    page->SetParent(w.ui.form.get());
    page->SetVisible(true);
    // Both flags are set before every Init, so each iteration starts from the same flags, whatever
    // the previous Init left.
    w.learning->Changed = true;
    w.conversation->Changed = true;
    state.ResumeTiming();
    page->Init();
    // Frame71 and Frame72 are the globals that Init fills. Reading the item counts keeps the
    // filling from being optimised away.
    benchmark::DoNotOptimize(Frame71->TntListView->ItemCount() + Frame72->TntListView->ItemCount());
    state.PauseTiming();
    // The check runs untimed and fails the run unless both lists hold exactly kRecords rows.
    if (Frame71->TntListView->ItemCount() != kRecords || Frame72->TntListView->ItemCount() != kRecords)
      state.SkipWithError("a list is not filled");
    page->Free();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenHistoryPage)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(benchsupport::Once);

// The stores read the same files into plain row vectors, with no page or list control involved.
void BM_StoresReadTheFiles(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    THistoryQTools::TRows learningRows;
    THistoryTools::TRows conversationRows;
    w.learning->LoadList(learningRows);
    w.conversation->LoadList(conversationRows);
    benchmark::DoNotOptimize(learningRows.size() + conversationRows.size());
  }
}
BENCHMARK(BM_StoresReadTheFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(benchsupport::Once);

}  // namespace
