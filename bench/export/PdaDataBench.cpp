// The handheld data files of 5,000 words drawn from the reference service's large dictionary
// (100,000 generated words), beside their two parts: the 10,000 similar-word searches alone (by
// writing and by sound for each word) and the writing of the same bytes with plain stdio calls.
// ZORV_BENCH_PDA_WORDS sets another number of exported words (each costs two scans of the
// dictionary, so a loaded machine may want fewer).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "client/drills/questions/FormZORVDrills.h"
#include "client/export/handheld/PdaData.h"
#include "client/foundation/IOTools.h"
#include "client/lessons/store/DataTools.h"
#include "bench/support/LargeDictionary.h"
#include "testbed/Seeder.h"
#include "bench/support/Quick.h"

namespace {

const int kDictionaryWords = benchsupport::Size(100000, 1000);
const int kExportWords = benchsupport::Size(5000, 10);

struct Loaded {
  Loaded() {
    store = benchsupport::LoadLargeDictionary(folder, "zorv-pdabench", kDictionaryWords, true);

    TDrillsContext c;
    c.DataTools = [this] { return store.get(); };
    c.UserLangId = [this] { return learnerLang; };
    drills = std::make_unique<TFormZORVDrills>(std::move(c));
    // The export's words, spread over the list, with their texts as the word list carries them.
    std::vector<int64_t> usable;
    for (const TDic& w : store->GetWordList())
      if (!w.Src.empty() && !w.Dst.Text.empty()) usable.push_back(w.Id);
    const char* wanted = getenv("ZORV_BENCH_PDA_WORDS");
    const size_t exportWords = wanted && *wanted ? std::strtoul(wanted, nullptr, 10) : kExportWords;
    for (size_t i = 0; words.size() < exportWords && i < usable.size(); ++i) {
      const int64_t id = usable[(i * 7919) % usable.size()];
      TPdaWord w;
      int32_t count = 0;
      std::vector<int64_t> ids;
      drills->GetWordData(w.DstId, w.DstText, count, ids, w.SrcText, id);
      if (w.DstText.empty() || w.SrcText.empty()) continue;
      w.WordId = id;
      w.ItemNumber = static_cast<int32_t>(words.size()) + 1;
      words.push_back(std::move(w));
    }
    for (int n = 0; n < kPdaFileCount; ++n)
      paths[static_cast<size_t>(n)] = vcl::Utf8ToWide((folder / vcl::WideToUtf8(kPdaFiles[static_cast<size_t>(n)].LocalName)).string());
    std::fprintf(stderr, "%zu words loaded, %zu exported\n", store->GetWordList().size(), words.size());
  }
  ~Loaded() { std::filesystem::remove_all(folder); }

  const int32_t learnerLang = static_cast<int32_t>(testbed::DemoAccounts()[0].userLangId);
  std::filesystem::path folder;
  std::unique_ptr<TDataTools> store;
  std::unique_ptr<TFormZORVDrills> drills;
  std::vector<TPdaWord> words;
  std::array<WideString, kPdaFileCount> paths;
  TIOTools io;
};

Loaded& Shared() {
  static Loaded l;
  return l;
}

void WriteDataFiles(benchmark::State& state) {
  Loaded& l = Shared();
  for (auto _ : state)
    if (!WritePdaDataFiles(l.words, l.paths, l.io, *l.drills, *l.store, l.learnerLang, nullptr, nullptr)) abort();
  uint64_t bytes = 0;
  for (const WideString& p : l.paths) bytes += std::filesystem::file_size(vcl::WideToUtf8(p));
  state.counters["bytes"] = static_cast<double>(bytes);
}

void SimilarWordSearches(benchmark::State& state) {
  Loaded& l = Shared();
  for (auto _ : state) {
    int64_t a = 0, b = 0, c = 0, sum = 0;
    for (const TPdaWord& w : l.words) {
      l.store->ChooseWrongAnswers(w.WordId, l.learnerLang, a, b, c);
      sum += l.store->LastCandidates()[0];
      l.store->ChooseWrongAnswersBySound(w.WordId, l.learnerLang, a, b, c);
      sum += l.store->LastCandidates()[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["searches"] = static_cast<double>(2 * l.words.size());
}

void PlainWrite(benchmark::State& state) {
  Loaded& l = Shared();
  // The bytes the export wrote, written again with one plain call per file.
  if (!WritePdaDataFiles(l.words, l.paths, l.io, *l.drills, *l.store, l.learnerLang, nullptr, nullptr)) abort();
  std::vector<std::string> contents;
  for (const WideString& p : l.paths) {
    std::ifstream in(vcl::WideToUtf8(p), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    contents.push_back(s.str());
  }
  for (auto _ : state)
    for (size_t n = 0; n < contents.size(); ++n) {
      FILE* f = fopen(vcl::WideToUtf8(l.paths[n]).c_str(), "wb");
      if (!f || fwrite(contents[n].data(), 1, contents[n].size(), f) != contents[n].size()) abort();
      fclose(f);
    }
}

BENCHMARK(SimilarWordSearches)->Unit(benchmark::kMillisecond)->Apply(benchsupport::MinSeconds<2>);
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond)->Apply(benchsupport::MinSeconds<2>);
BENCHMARK(WriteDataFiles)->Unit(benchmark::kMillisecond)->Apply(benchsupport::MinSeconds<2>);

}  // namespace
