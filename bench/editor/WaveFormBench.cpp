// The waveform view redrawn fully zoomed out over a one-hour recording at 32000 Hz (115.2 million
// samples) in a 1000-pixel-wide view: from the min/max summary, and by scanning every column's
// samples. Each iteration paints the whole view into an image, as a repaint does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "editor/WaveForm.h"
#include "bench/support/Quick.h"

namespace {

constexpr int kRate = 32000;
const int kSamples = benchsupport::Size(3600, 60) * kRate;

struct Fixture {
  Fixture() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_editor";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    view = std::make_unique<wavesmith::WaveForm>();
    view->resize(1000, 300);
    auto& s = view->samples();
    s.resize(kSamples);
    uint32_t noise = 1;
    for (int i = 0; i < kSamples; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const double swell = 0.5 + 0.5 * std::sin(i * (1.0 / kRate / 30));
      s[i] = static_cast<short>(swell * ((noise >> 16) % 40000) - swell * 20000);
    }
    const auto t0 = std::chrono::steady_clock::now();
    view->ReInitialize(wavesmith::WaveFormat::Working());
    adoptMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    image = QImage(view->size(), QImage::Format_ARGB32_Premultiplied);
  }
  std::unique_ptr<QApplication> app;
  std::unique_ptr<wavesmith::WaveForm> view;
  QImage image;
  double adoptMs = 0;
};

Fixture& Shared() {
  static Fixture* f = new Fixture;  // lives to the end: the view's sound thread stays idle
  return *f;
}

void Redraw(benchmark::State& state, bool scan) {
  Fixture& f = Shared();
  f.view->SetScanEnvelope(scan);
  for (auto _ : state) {
    f.view->render(&f.image);
    benchmark::DoNotOptimize(f.image.constBits());
  }
  state.counters["points"] = f.view->pointsToDraw();
  state.counters["adopt_ms"] = f.adoptMs;  // ReInitialize: the summary made
}

void BM_RedrawFromSummary(benchmark::State& state) { Redraw(state, false); }
void BM_RedrawByScan(benchmark::State& state) { Redraw(state, true); }

BENCHMARK(BM_RedrawFromSummary)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);
BENCHMARK(BM_RedrawByScan)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

}  // namespace
