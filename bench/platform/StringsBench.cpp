#include <benchmark/benchmark.h>

#include "platform/vcl/Strings.h"
#include "bench/support/Quick.h"

// Code page conversion runs on every text that crosses the control boundary.
static void BM_AnsiToWideToAnsi(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < state.range(0); ++i) text.push_back(static_cast<char>(32 + i % 224));
  for (auto _ : state) {
    auto w = vcl::AnsiToWide(text);
    auto a = vcl::WideToAnsi(w);
    benchmark::DoNotOptimize(a);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnsiToWideToAnsi)->Arg(64)->Arg(65536)->Apply(benchsupport::Once);
