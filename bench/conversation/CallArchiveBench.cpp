// The call archive's list as the tab rebuilds it each time it is shown: a voice folder of 5,000
// recordings, 1,000 of them with the partner shown, every one with a comment in "voice.ini"; the
// list read, sorted in the order of the pairwise exchange sort and put into the grid, offscreen.
// Beside it, in the same run, a plain listing of the same folder. Target: under 100 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/BenchWindow.h"
#include "bench/support/Quick.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/Frame32.h"

namespace {

namespace fs = std::filesystem;
const int kRecordings = benchsupport::Size(5000, 50);
const int kWithPartner = benchsupport::Size(1000, 10);

struct CallArchiveWorld {
  fs::path root = fs::temp_directory_path() / ("zorv-bench-voice-" + std::to_string(getpid()));
  static inline char name[] = "bench-conversation-callarchive";
  benchsupport::BenchWindow ui{name};
  TFrame32* page = nullptr;

  CallArchiveWorld() {
    fs::create_directories(root);
    // The partner's recordings spread over the others; the comments file written whole, as
    // the comment window leaves it (one section per recording).
    std::ofstream ini(root / "voice.ini", std::ios::binary);
    const int every = kRecordings / kWithPartner;
    for (int i = 0; i < kRecordings; ++i) {
      const int day = 1 + i % 28, month = 1 + i / 28 % 12, second = i * 37 % 86400;
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "2025%02d%02d_%02d%02d%02d", month, day, second / 3600, second / 60 % 60,
                    second % 60);
      const std::string nick = i % every == 0 ? (i % 2 ? "EVA" : "eva") : "partner" + std::to_string(i % 300);
      const std::string file = std::string(stamp) + "_" + nick + ".zoa";
      std::ofstream(root / file, std::ios::binary) << "ZORVA";
      ini << "[" << file << "]\r\ncomment=megjegyz\xC3\xA9s " << i << "\r\n";
    }
    ini.close();
    ConversationPageContext().VoiceFolder = [this] { return vcl::Utf8ToWide(root.string() + "/"); };
    ui.ShowForm();
    page = vcl::New<TFrame32>(ui.form.get());
    page->SetParent(ui.form.get());
    page->SetVisible(true);
    page->PrepareShow();
    page->PartnerUserName = "eva";
  }
  ~CallArchiveWorld() {
    ui.form.reset();
    ConversationPageContext() = TConversationPageContext{};
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

CallArchiveWorld& TheCallArchiveWorld() {
  static CallArchiveWorld world;
  return world;
}

void BM_CallArchiveList(benchmark::State& state) {
  CallArchiveWorld& w = TheCallArchiveWorld();
  for (auto _ : state) {
    w.page->TntLabelPageCtrl13Click(nullptr);
    benchmark::DoNotOptimize(w.page->CallRecordings.size());
  }
  if (static_cast<int>(w.page->CallRecordings.size()) != kWithPartner)
    state.SkipWithError("another number of recordings was listed");
  for (size_t i = 1; i < w.page->CallRecordings.size(); ++i)
    if (w.page->CallRecordings[i - 1].DateText > w.page->CallRecordings[i].DateText)
      state.SkipWithError("the list is out of order");
  state.counters["recordings"] = static_cast<double>(w.page->CallRecordings.size());
}
BENCHMARK(BM_CallArchiveList)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Apply(benchsupport::Once);

void BM_PlainFolderListing(benchmark::State& state) {
  CallArchiveWorld& w = TheCallArchiveWorld();
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const auto& entry : fs::directory_iterator(w.root)) {
      const std::string name = entry.path().filename().string();
      found += name.size() > 4 && name.compare(name.size() - 4, 4, ".zoa") == 0;
    }
    benchmark::DoNotOptimize(found);
  }
  if (static_cast<int>(found) != kRecordings) state.SkipWithError("another number of files was listed");
}
BENCHMARK(BM_PlainFolderListing)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Apply(benchsupport::Once);

}  // namespace
