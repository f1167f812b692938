// A media store filled from empty: N small blobs added under the lock, then each searched once by
// a fresh reader. The additions are timed in two parts: the hundredth change of each batch, which
// also rewrites the whole index (as the store does every 100 changes and at the end), and the rest.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "client/foundation/BinaryTools.h"

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path FreshFolder() {
  const char* base = getenv("ZORV_BENCH_TMP");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zorvbench-XXXXXX";
  if (!mkdtemp(templ.data())) abort();
  return templ;
}

std::string Blob(int64_t key) {
  std::string s = "voice#" + std::to_string(key) + "#";
  s.resize(48, static_cast<char>('a' + key % 26));
  return s;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void AddThenSearchEach(benchmark::State& state) {
  const int64_t n = state.range(0);
  const uint32_t version = PackProgramVersion(4, 2, 0, 17);
  double appendSeconds = 0, indexSeconds = 0, searchSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path dir = FreshFolder();
    const WideString folder = vcl::Utf8ToWide(dir.string() + "/");
    state.ResumeTiming();
    {
      TBinaryTools writer(folder, "voice", version);
      if (!writer.Lock()) abort();
      for (int64_t k = 0; k < n; ++k) {
        const std::string blob = Blob(k);
        const auto t0 = Clock::now();
        if (!writer.Add(k, k / 3, "eng", blob.data(), static_cast<int32_t>(blob.size()), 1700000000)) abort();
        const double s = Seconds(t0, Clock::now());
        ((k + 1) % TBinaryTools::kBatchSize == 0 ? indexSeconds : appendSeconds) += s;
      }
      const auto t0 = Clock::now();
      writer.UnLock();
      indexSeconds += Seconds(t0, Clock::now());
    }
    {
      const auto t0 = Clock::now();
      TBinaryTools reader(folder, "voice", version);
      for (int64_t k = 0; k < n; ++k) {
        char* data = nullptr;
        int32_t length = 0;
        if (!reader.Search(k, data, length)) abort();
        benchmark::DoNotOptimize(data);
        delete[] data;
      }
      searchSeconds += Seconds(t0, Clock::now());
    }
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  using benchmark::Counter;
  state.counters["add_s"] = Counter(appendSeconds + indexSeconds, Counter::kAvgIterations);
  state.counters["add_append_s"] = Counter(appendSeconds, Counter::kAvgIterations);
  state.counters["add_index_s"] = Counter(indexSeconds, Counter::kAvgIterations);
  state.counters["search_s"] = Counter(searchSeconds, Counter::kAvgIterations);
}

BENCHMARK(AddThenSearchEach)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
