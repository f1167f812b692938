// The calendar's reload after a booking: LoadSlots (the reply's 10,000 rows split, checked and
// read into slots), BuildMonthGrid and FillMonthCells for a reply of 10,000 slots in one month,
// offscreen; beside it, in the same run, splitting the same rows with TTools::ParseReplyRow alone.
// The reply is handed over as the gateway would give it, so the network is not part of it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QOpenGLContext>

#include "bench/support/Quick.h"
#include "client/conversation/pages/CalendarPageContext.h"
#include "client/conversation/pages/Frame33.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"

namespace {

constexpr int kCalendarBenchSlots = 10000;

// Mode 2 rows (a learner on a teacher's calendar) over March 2026 in time order: a third booked by
// the learner or by others, with their names.
const std::vector<AnsiString>& CalendarReply() {
  static const std::vector<AnsiString> rows = [] {
    std::vector<AnsiString> r;
    r.reserve(kCalendarBenchSlots);
    for (int i = 0; i < kCalendarBenchSlots; ++i) {
      const int day = 1 + i * 31 / kCalendarBenchSlots;
      const int second = (i % (kCalendarBenchSlots / 31)) * 250;  // 250 s apart within a day
      const int h = second / 3600, m = second / 60 % 60, s = second % 60;
      const int aspirant = i % 3 == 0 ? 1001 : i % 3 == 1 ? 0 : 1003;
      char row[256];
      std::snprintf(row, sizeof row,
                    "\"%d\",\"%d\",\"%s\",\"%s\",\"2026-03-%02d %02d:%02d:%02d\",\"2026-03-%02d %02d:%02d:%02d\",\"%s\"",
                    50000 + i, aspirant, aspirant ? (aspirant == 1001 ? "tanulo" : "john") : "",
                    aspirant ? (aspirant == 1001 ? "Kov\xC3\xA1" "cs Anna" : "John Smith") : "", day, h, m, s, day,
                    h, m + 1 < 60 ? m + 1 : m, s, aspirant ? "0" : "");
      r.emplace_back(row);
    }
    return r;
  }();
  return rows;
}

struct CalendarWorld {
  CalendarWorld() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_conversation";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app = std::make_unique<vcl::TApplication>();
    QOpenGLContext::currentContext();
    TCalendarPageContext& c = CalendarPageContext();
    c.UserId = [] { return 1001; };
    c.CommType = [] { return 0; };
    c.TimeZoneMySql = [] { return AnsiString("Europe/Budapest"); };
    c.OpenSQL = [](const AnsiString&, vcl::TStrings& rows, bool) {
      rows.Clear();
      for (const AnsiString& row : CalendarReply()) rows.Add(row);
      return true;
    };
    form.reset(vcl::New<vcl::TForm>(nullptr));
    form->SetBounds(0, 0, 660, 420);
    form->Show();
    page = vcl::New<TFrame33>(form.get());
    page->SetParent(form.get());
    page->SetVisible(true);
    page->PrepareShow();
    page->ViewDate = vcl::EncodeDate(2026, 3, 15);
    page->OwnerId = 1002;
    page->OwnerKind = 1;
  }
  ~CalendarWorld() {
    form.reset();
    CalendarPageContext() = TCalendarPageContext{};
    app.reset();
  }
  std::unique_ptr<vcl::TApplication> app;
  std::unique_ptr<vcl::TForm> form;
  TFrame33* page = nullptr;
};

CalendarWorld& World() {
  static CalendarWorld world;
  return world;
}

void BM_CalendarReload(benchmark::State& state) {
  CalendarWorld& w = World();
  for (auto _ : state) {
    w.page->LoadSlots();
    w.page->BuildMonthGrid();
    w.page->FillMonthCells();
    benchmark::DoNotOptimize(w.page->SlotCount);
  }
  if (w.page->SlotCount != kCalendarBenchSlots) state.SkipWithError("not every slot was read");
  state.counters["slots"] = w.page->SlotCount;
}
BENCHMARK(BM_CalendarReload)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Apply(benchsupport::Once);

void BM_CalendarLoadSlots(benchmark::State& state) {
  CalendarWorld& w = World();
  for (auto _ : state) {
    w.page->LoadSlots();
    benchmark::DoNotOptimize(w.page->SlotCount);
  }
}
BENCHMARK(BM_CalendarLoadSlots)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Apply(benchsupport::Once);

void BM_CalendarFillMonthCells(benchmark::State& state) {
  CalendarWorld& w = World();
  w.page->LoadSlots();
  w.page->BuildMonthGrid();
  for (auto _ : state) w.page->FillMonthCells();
}
BENCHMARK(BM_CalendarFillMonthCells)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Apply(benchsupport::Once);

void BM_CalendarSplitRows(benchmark::State& state) {
  const std::vector<AnsiString>& rows = CalendarReply();
  std::vector<AnsiString> fields;
  for (auto _ : state) {
    size_t n = 0;
    for (const AnsiString& row : rows) {
      TTools::ParseReplyRow(row, fields);
      n += fields.size();
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_CalendarSplitRows)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Apply(benchsupport::Once);

}  // namespace
