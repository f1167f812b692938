// A media store filled from empty: N small blobs added under the lock, then each searched once by
// a fresh reader. The additions are timed in two parts: the changes that also rewrote the whole
// index (at the end of each batch, which grows with the index, and at UnLock), and the rest. The
// bytes the process wrote during the additions (blobs, index files, checksums) are counted too.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/foundation/BinaryTools.h"
#include "bench/support/Quick.h"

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

// Bytes this process has written so far ("wchar" of /proc/self/io); 0 where it is not available.
uint64_t BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

void AddThenSearchEach(benchmark::State& state) {
  const int64_t n = state.range(0);
  const uint32_t version = PackProgramVersion(4, 2, 0, 17);
  double appendSeconds = 0, indexSeconds = 0, searchSeconds = 0, bytesWritten = 0, indexWrites = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path dir = FreshFolder();
    const WideString folder = vcl::Utf8ToWide(dir.string() + "/");
    state.ResumeTiming();
    {
      // The store logs each index write: the addition that made it is counted as an index write.
      bool wroteIndex = false;
      TBinaryTools writer(folder, "voice", version, nullptr, [&wroteIndex](const AnsiString& line) {
        if (line.rfind("TBinaryTools::WriteBinaryPtr ", 0) == 0) wroteIndex = true;
      });
      if (!writer.Lock()) abort();
      const uint64_t bytesBefore = BytesWritten();
      for (int64_t k = 0; k < n; ++k) {
        const std::string blob = Blob(k);
        const auto t0 = Clock::now();
        if (!writer.Add(k, k / 3, "eng", blob.data(), static_cast<int32_t>(blob.size()), 1700000000)) abort();
        const double s = Seconds(t0, Clock::now());
        (wroteIndex ? indexSeconds : appendSeconds) += s;
        indexWrites += wroteIndex;
        wroteIndex = false;
      }
      const auto t0 = Clock::now();
      writer.UnLock();
      indexSeconds += Seconds(t0, Clock::now());
      indexWrites += wroteIndex;
      bytesWritten += static_cast<double>(BytesWritten() - bytesBefore);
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
  state.counters["add_MB_written"] = Counter(bytesWritten / 1e6, Counter::kAvgIterations);
  state.counters["index_writes"] = Counter(indexWrites, Counter::kAvgIterations);
}

BENCHMARK(AddThenSearchEach)->Arg(benchsupport::Size(10000, 100))->Apply([](benchmark::internal::Benchmark* b) {
  if (!benchsupport::Quick()) b->Arg(100000);
})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->Apply(benchsupport::Once);

}  // namespace
