// The question draw with large pools: a learner must never wait for it (target: under 50 us).
#include <benchmark/benchmark.h>

#include <memory>

#include "client/drills/questions/QuestionTools.h"
#include "bench/support/Quick.h"

namespace {

const int kWords = benchsupport::Size(100000, 1000);
constexpr int kErrors = 40;  // below the threshold, so the weights decide

struct Session {
  TRandom rng{20240301};
  TQuestionTools q{[this](int32_t n) { return rng.Random(n); }};

  Session() {
    // Three pools of 100,000 words each, overlapping as lessons and levels do, and some errors.
    for (int64_t w = 1; w <= kWords; ++w) q.AddWord(1, w);
    for (int64_t w = 1; w <= kWords; ++w) q.AddWord(2, w + kWords / 2);
    for (int64_t w = 1; w <= kWords; ++w) q.AddWord(3, w + kWords);
    for (int64_t w = 1; w <= kErrors; ++w) q.RegisterAnswer(2, false, w + kWords / 2);
  }
};

void BM_NextQuestion(benchmark::State& state) {
  Session s;
  int64_t word;
  int32_t list, errCount, errKind;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.q.NextQuestion(word, list, errCount, errKind));
    benchmark::DoNotOptimize(word);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextQuestion)->Iterations(1000000)->Unit(benchmark::kMicrosecond)->Apply(benchsupport::Once);

// A draw and its answer, as a drill does them: the answer searches the word's list.
void BM_DrawAndAnswer(benchmark::State& state) {
  Session s;
  int64_t word;
  int32_t list, errCount, errKind;
  int64_t n = 0;
  for (auto _ : state) {
    if (s.q.NextQuestion(word, list, errCount, errKind)) s.q.RegisterAnswer(list, ++n % 5 != 0, word);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawAndAnswer)->Iterations(100000)->Unit(benchmark::kMicrosecond)->Apply(benchsupport::Once);

}  // namespace
