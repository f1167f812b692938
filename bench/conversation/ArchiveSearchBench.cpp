// The chat archive's search as the archive tab runs it: for each of 365 days of 30 messages, one
// ShowDay into the day view and one case-insensitive search of its whole text. Beside it the same
// 10,950 messages rendered into one rich edit in a single pass (AppendMessage only). Target: the
// search within 3 times the single pass.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchWindow.h"
#include "bench/support/Quick.h"
#include "client/conversation/ChatTools.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/DateTime.h"

namespace {

namespace fs = std::filesystem;
const int kDays = benchsupport::Size(365, 10);
constexpr int kPerDay = 30;
constexpr int32_t kPartner = 42;
constexpr TDateTime kFirstDay = 46000;

struct Message {
  bool own;
  TDateTime day, time;
  WideString text;
};

struct World {
  fs::path root = fs::temp_directory_path() / ("zorv-bench-chat-" + std::to_string(getpid()));
  static inline char name[] = "bench-conversation";
  benchsupport::BenchWindow ui{name};
  std::unique_ptr<TChatTools> store;
  vcl::TTntRichEdit* view = nullptr;
  std::vector<TDateTime> days;
  std::vector<Message> messages;

  World() {
    store = std::make_unique<TChatTools>(benchsupport::StoreFolder(root), "anna01", u"Kiss Anna", 0, 1700000000);
    int32_t id = 1700000000;
    for (int d = 0; d < kDays; ++d) {
      const TDateTime day = kFirstDay + d;
      days.push_back(day);
      for (int m = 0; m < kPerDay; ++m) {
        const TDateTime at = day + (8 * 60 + m * 7) / 1440.0;
        // Own messages: the store files them under the day they were written (a received one goes
        // under the day it arrived).
        const WideString text = vcl::Utf8ToWide("Üzenet " + std::to_string(d) + "/" + std::to_string(m) +
                                                (m == 17 && d % 5 == 0 ? ": holnap almát viszek" : ": rendben, köszönöm"));
        if (!store->AddOutgoing(++id, kPartner, at, text)) std::abort();
        messages.push_back({true, day, at, text});
      }
    }
    ui.ShowForm();
    view = vcl::New<vcl::TTntRichEdit>(ui.form.get());
    view->SetParent(ui.form.get());
    view->SetBounds(0, 0, 362, 287);
    view->SetReadOnly(true);
  }
  ~World() {
    ui.form.reset();
    store.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_ArchiveSearchOverAYear(benchmark::State& state) {
  World& w = TheWorld();
  const WideString sought = u"HOLNAP";  // in lower case on every fifth day
  int found = 0;
  for (auto _ : state) {
    found = 0;
    for (const TDateTime day : w.days) {
      w.store->ShowDay(w.view, kPartner, true, u"Kiss Éva", "eva", day);
      found += w.view->FindText(sought, 0, w.view->GetTextLen(), {}) >= 0;
    }
  }
  if (found != (kDays + 4) / 5) state.SkipWithError("the search found another number of days");
  state.counters["messages"] = static_cast<double>(w.messages.size());
  state.counters["days_found"] = found;
}
BENCHMARK(BM_ArchiveSearchOverAYear)->Unit(benchmark::kMillisecond)->Iterations(2)->Apply(benchsupport::Once);

void BM_SinglePassRender(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    w.view->Clear();
    for (const Message& m : w.messages)
      w.store->AppendMessage(w.view, u"Kiss Anna", m.own, m.day, m.time, m.text);
    benchmark::DoNotOptimize(w.view->GetTextLen());
  }
  state.counters["messages"] = static_cast<double>(w.messages.size());
}
BENCHMARK(BM_SinglePassRender)->Unit(benchmark::kMillisecond)->Iterations(2)->Apply(benchsupport::Once);

}  // namespace
