// The wrong-answer choice of a multiple-choice question, by writing and by sound, over the large
// learner's dictionary of the reference service (the large seed: 100,000 generated words beside
// the demo words) loaded into the store; beside it one plain pass over the same word list that only
// lower-cases each learned-language text and tests a prefix, the floor any scan of the list pays.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/lessons/store/DataTools.h"
#include "bench/support/LargeDictionary.h"
#include "testbed/Seeder.h"
#include "bench/support/Quick.h"

namespace {

const int kWords = benchsupport::Size(100000, 1000);

struct Loaded {
  Loaded() {
    store = benchsupport::LoadLargeDictionary(folder, "zorv-choicebench", kWords, false);
    for (const TDic& w : store->GetWordList())
      if (!w.Src.empty() && !w.Dst.Pronunciation.empty()) common.push_back(w.Id);
    std::fprintf(stderr, "%zu words loaded, %zu with both translations and a pronunciation\n",
                 store->GetWordList().size(), common.size());
  }
  ~Loaded() { std::filesystem::remove_all(folder); }

  // The demo learner's user-language id, as the drills pass it.
  const int32_t learnerLang = static_cast<int32_t>(testbed::DemoAccounts()[0].userLangId);
  // Asked words spread over the list.
  int64_t Asked(size_t i) const { return common[(i * 7919) % common.size()]; }

  std::filesystem::path folder;
  std::unique_ptr<TDataTools> store;
  std::vector<int64_t> common;
};

Loaded& TheStore() {
  static Loaded* loaded = new Loaded;
  return *loaded;
}

void BM_ChooseWrongAnswers(benchmark::State& state) {
  Loaded& d = TheStore();
  size_t i = 0;
  for (auto _ : state) {
    int64_t a = 0, b = 0, c = 0;
    d.store->ChooseWrongAnswers(d.Asked(i++), d.learnerLang, a, b, c);
    benchmark::DoNotOptimize(a + b + c);
  }
  state.counters["words"] = static_cast<double>(d.store->GetWordList().size());
}
BENCHMARK(BM_ChooseWrongAnswers)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

void BM_ChooseWrongAnswersBySound(benchmark::State& state) {
  Loaded& d = TheStore();
  size_t i = 0;
  for (auto _ : state) {
    int64_t a = 0, b = 0, c = 0;
    d.store->ChooseWrongAnswersBySound(d.Asked(i++), d.learnerLang, a, b, c);
    benchmark::DoNotOptimize(a + b + c);
  }
}
BENCHMARK(BM_ChooseWrongAnswersBySound)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

// The floor: every learned-language text lower-cased and prefix-tested, nothing else.
void BM_LowerCaseAndPrefixPass(benchmark::State& state) {
  Loaded& d = TheStore();
  const WideString prefix = u"ta";
  for (auto _ : state) {
    size_t hits = 0;
    for (const TDic& w : d.store->GetWordList()) {
      const WideString lower = vcl::WideLowerCase(w.Dst.Text);
      if (lower.compare(0, prefix.size(), prefix) == 0) ++hits;
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_LowerCaseAndPrefixPass)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

}  // namespace
