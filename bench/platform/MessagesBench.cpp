/*
 * Measures delivery of posted WM_USER messages to a window whose handler counts them, either
 * posted and pumped on the benchmark thread itself or posted by worker threads while the benchmark
 * thread pumps. Both benchmarks use one application object made on first use and never freed, and
 * report the handler's count as items processed.
 */
#include <benchmark/benchmark.h>

#include <thread>

#include "platform/vcl/Application.h"
#include "platform/vcl/Messages.h"
#include "bench/support/Quick.h"

namespace {

// The benchmark's own thread is the user-interface thread.
vcl::TApplication& App() {
  static vcl::TApplication* app = new vcl::TApplication;
  return *app;
}

}  // namespace

// Posting and delivering on the user-interface thread itself.
static void BM_PostMessageSameThread(benchmark::State& state) {
  App();
  int64_t got = 0;
  // The handler runs only when messages are delivered on this thread, so got needs no lock.
  HWND h = vcl::AllocateHWnd([&](TMessage&) { ++got; });
  const int64_t batch = state.range(0);
  for (auto _ : state) {
    for (int64_t i = 0; i < batch; ++i) PostMessage(h, WM_USER, i);
    App().ProcessMessages();
  }
  vcl::DeallocateHWnd(h);
  state.SetItemsProcessed(got);
}
BENCHMARK(BM_PostMessageSameThread)->Arg(1000)->Apply(benchsupport::Once);

// Posts from `threads` worker threads while the user-interface thread delivers.
static void BM_PostMessageFromWorkers(benchmark::State& state) {
  App();
  int64_t got = 0;
  HWND h = vcl::AllocateHWnd([&](TMessage&) { ++got; });
  const int64_t batch = state.range(0);
  const int threads = static_cast<int>(state.range(1));
  for (auto _ : state) {
    // The target is relative because got keeps growing across iterations; for example, 10000 posts
    // from 4 threads starting at 0 make 40000.
    int64_t target = got + batch * threads;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        for (int64_t i = 0; i < batch; ++i) PostMessage(h, WM_USER, i);
      });
    // Pumps until every post has arrived or the limit passes; workers are joined after pumping.
    App().PumpUntil([&] { return got >= target; }, 60000);
    for (auto& w : workers) w.join();
  }
  vcl::DeallocateHWnd(h);
  state.SetItemsProcessed(got);
}
BENCHMARK(BM_PostMessageFromWorkers)->Args({10000, 1})->Args({10000, 4})->UseRealTime()->Apply(benchsupport::Once);
