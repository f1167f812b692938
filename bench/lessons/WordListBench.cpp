// The English word list as the build makes it: loading it (descrambling, scanning, sorting), and
// the suggestions for a misspelled common word, which the context menu waits for; beside them one
// pass over the same table that compares only first letters, the floor of a full scan.
#include <benchmark/benchmark.h>

#include <memory>

#include "client/lessons/words/SpellChecker.h"
#include "bench/support/Quick.h"

namespace {

const TSpellChecker& Loaded() {
  static const std::unique_ptr<TSpellChecker> list = [] {
    auto l = std::make_unique<TSpellChecker>();
    l->LoadWordList(vcl::Utf8ToWide(ZORV_WORDLIST_FILE));
    return l;
  }();
  return *list;
}

void LoadBuiltList(benchmark::State& state) {
  for (auto _ : state) {
    TSpellChecker list;
    list.LoadWordList(vcl::Utf8ToWide(ZORV_WORDLIST_FILE));
    benchmark::DoNotOptimize(list.Count());
    state.counters["entries"] = list.Count();
  }
}
BENCHMARK(LoadBuiltList)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

void Suggestions(benchmark::State& state, const char16_t* word) {
  auto& list = const_cast<TSpellChecker&>(Loaded());
  for (auto _ : state) {
    vcl::TWideStringList out;
    list.GetSuggestions(word, &out);
    benchmark::DoNotOptimize(out.Count());
  }
}
BENCHMARK_CAPTURE(Suggestions, recieve, u"recieve")->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);
BENCHMARK_CAPTURE(Suggestions, beautifull, u"beautifull")->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);
BENCHMARK_CAPTURE(Suggestions, acommodation, u"acommodation")->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

// Every entry visited once, only its first letter compared with the key's.
void FirstLetterScan(benchmark::State& state) {
  const TSpellChecker& list = Loaded();
  for (auto _ : state) {
    int matches = 0;
    for (int i = 0; i < list.Count(); ++i) {
      const AnsiString& candidate = list.Entry(i).lowerForm;
      matches += !candidate.empty() && candidate[0] == 'r';
    }
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(FirstLetterScan)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

}  // namespace
