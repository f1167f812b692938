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
#include "testbed/Seeder.h"

namespace {

constexpr int kWords = 100000;

struct Loaded {
  Loaded() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorv-choicebench-XXXXXX";
    folder = mkdtemp(pattern.data());
    testbed::SqliteDatabase main("main", folder / "main.db"), bin("bin", folder / "bin.db");
    testbed::CreateSchema(main, bin);
    testbed::LargeSeed size;
    size.words = kWords;
    size.voices = 0;
    size.pictures = 0;
    testbed::SeedLarge(main, bin, size);

    store = std::make_unique<TDataTools>(vcl::Utf8ToWide(folder.string() + "/"), 0u);
    std::mt19937 engine(11);
    store->Random = [engine](int32_t n) mutable {
      return n > 0 ? static_cast<int32_t>(engine() % static_cast<uint32_t>(n)) : 0;
    };
    // The words with their learned-language (English) and own-language (Hungarian) translations,
    // as the synchronisation adds them.
    TDic* word = nullptr;
    int64_t current = 0;
    const testbed::RowSink sink = [&](const std::vector<testbed::Cell>& row) {
      auto text = [&](size_t i) { return std::string(row[i].bytes); };
      auto number = [&](size_t i) { return std::stoll(text(i)); };
      const int64_t wordId = number(0);
      if (wordId != current) {
        current = wordId;
        store->AddWord(static_cast<int32_t>(number(1)), text(2), wordId, static_cast<int32_t>(number(3)),
                       number(4) != 0, 0, 0, word);
      }
      const WideString t = vcl::Utf8ToWide(text(8));
      if (text(7) == "eng")
        store->SetDstTranslation(word, static_cast<int32_t>(number(6)), wordId, number(5), t,
                                 vcl::Utf8ToWide(text(9)), u"", u"", u"", number(10) != 0, 0, 0);
      else
        store->AddSrcTranslation(word, static_cast<int32_t>(number(6)), wordId, number(5), t, number(10) != 0, 0, 0);
    };
    main.Query(
        "SELECT w.id, w.id_users_lang, w.szint, w.szofaj, w.deleted, f.id, f.id_users_lang, f.lang, f.szo, "
        "f.kiejtes, f.deleted FROM szo w JOIN forditas f ON f.id_szo = w.id ORDER BY w.id, f.id",
        {}, &sink);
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
BENCHMARK(BM_ChooseWrongAnswers)->Unit(benchmark::kMillisecond);

void BM_ChooseWrongAnswersBySound(benchmark::State& state) {
  Loaded& d = TheStore();
  size_t i = 0;
  for (auto _ : state) {
    int64_t a = 0, b = 0, c = 0;
    d.store->ChooseWrongAnswersBySound(d.Asked(i++), d.learnerLang, a, b, c);
    benchmark::DoNotOptimize(a + b + c);
  }
}
BENCHMARK(BM_ChooseWrongAnswersBySound)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_LowerCaseAndPrefixPass)->Unit(benchmark::kMillisecond);

}  // namespace
