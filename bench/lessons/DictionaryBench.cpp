// The dictionary store at the size of a large learner's dictionary: 100,000 words, each with its
// learned-language and one own-language translation, built as the full synchronisation builds it,
// saved, and loaded; and the same file's bytes read with one fread, as the floor a load can reach.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/lessons/store/DataTools.h"
#include "bench/support/Quick.h"

namespace {

const int kWords = benchsupport::Size(100000, 1000);
constexpr uint32_t kVersion = PackProgramVersion(4, 2, 0, 17);

struct Row {
  int64_t wordId, dstId, srcId;
  WideString dst, pronunciation, src;
};

// Word rows as the server sends them: learner's ids, short words, the odd Hungarian letter.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::mt19937 gen(5);
    const char16_t* letters = u"abcdefghijklmnopqrstuvwxyz";
    const char16_t* hungarian = u"aábcdeéfghiíjklmnoóöőprstuúüűvz";
    auto word = [&](const char16_t* alphabet, size_t size) {
      WideString w;
      const int n = 3 + static_cast<int>(gen() % 9);
      for (int i = 0; i < n; ++i) w += alphabet[gen() % size];
      return w;
    };
    std::vector<Row> r;
    r.reserve(kWords);
    const int64_t base = int64_t{123} << 32;
    for (int i = 0; i < kWords; ++i)
      r.push_back({base + i, base + 1000000 + 2 * i, base + 1000001 + 2 * i, word(letters, 26), word(letters, 26),
                   word(hungarian, 31)});
    return r;
  }();
  return rows;
}

struct Folder {
  Folder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorv-bench-XXXXXX";
    path = mkdtemp(pattern.data());
  }
  ~Folder() { std::filesystem::remove_all(path); }
  WideString Wide() const { return vcl::Utf8ToWide(path + "/"); }
  std::string path;
};

void Fill(TDataTools& store, bool withWord) {
  for (const Row& r : Rows()) {
    TDic* word = nullptr;
    store.AddWord(123, "A", r.wordId, 1, false, 1700000000, 0, word);
    // The full synchronisation hands the word on; a partial one lets the store find it by id.
    TDic* given = withWord ? word : nullptr;
    store.SetDstTranslation(given, 123, r.wordId, r.dstId, r.dst, r.pronunciation, u"", u"", u"", false,
                            1700000000, 0);
    store.AddSrcTranslation(given, 123, r.wordId, r.srcId, r.src, false, 1700000000, 0);
  }
}

void BM_Build(benchmark::State& state) {
  Rows();
  for (auto _ : state) {
    TDataTools store(u"/nonexistent/", kVersion);
    Fill(store, state.range(0) != 0);
    benchmark::DoNotOptimize(store.GetWordList().size());
    state.PauseTiming();
    store.ClearAll();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Build)->Arg(1)->Arg(0)->ArgName("with_word_reference")->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

void BM_Save(benchmark::State& state) {
  Folder folder;
  TDataTools store(folder.Wide(), kVersion);
  Fill(store, true);
  for (auto _ : state)
    if (!store.SaveAll()) state.SkipWithError("save failed");
  state.counters["dic_dat_bytes"] = static_cast<double>(std::filesystem::file_size(folder.path + "/dic.dat"));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

// As the synchronisation proves its save: the store holds the dictionary and reads it back, so
// each load also frees what was there.
void BM_Load(benchmark::State& state) {
  Folder folder;
  TDataTools store(folder.Wide(), kVersion);
  Fill(store, true);
  store.SaveAll();
  for (auto _ : state) {
    if (!store.LoadAll()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(store.GetWordList().size());
  }
  state.counters["words"] = static_cast<double>(store.GetWordList().size());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

// The floor: the same file's bytes with one fread into a new buffer.
void BM_FreadSameBytes(benchmark::State& state) {
  Folder folder;
  {
    TDataTools store(folder.Wide(), kVersion);
    Fill(store, true);
    store.SaveAll();
  }
  const std::string path = folder.path + "/dic.dat";
  const auto size = static_cast<size_t>(std::filesystem::file_size(path));
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::unique_ptr<char[]> buffer(new char[size]);
    const size_t got = std::fread(buffer.get(), 1, size, f);
    std::fclose(f);
    benchmark::DoNotOptimize(buffer.get());
    if (got != size) state.SkipWithError("short read");
  }
  state.counters["dic_dat_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_FreadSameBytes)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

// The same bytes read field by field with fread, as a reader over a stdio stream takes them,
// without building records.
void BM_FreadFields(benchmark::State& state) {
  Folder folder;
  {
    TDataTools store(folder.Wide(), kVersion);
    Fill(store, true);
    store.SaveAll();
  }
  const std::string path = folder.path + "/dic.dat";
  std::vector<char> streamBuffer(1 << 20);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::setvbuf(f, streamBuffer.data(), _IOFBF, streamBuffer.size());
    char text[16001];
    int32_t i32, count, srcCount;
    int64_t i64;
    unsigned char b;
    auto str = [&] {
      int32_t n = 0;
      return std::fread(&n, 4, 1, f) == 1 && n >= 0 && n <= 16000 && std::fread(text, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
    };
    bool ok = std::fread(&i32, 4, 1, f) == 1 && std::fread(&count, 4, 1, f) == 1;
    for (int32_t w = 0; ok && w < count; ++w) {
      ok = std::fread(&i64, 8, 1, f) && std::fread(&i32, 4, 1, f) && str() && std::fread(&i32, 4, 1, f) &&
           std::fread(&b, 1, 1, f) && std::fread(&i32, 4, 1, f) && std::fread(&i32, 4, 1, f) &&
           std::fread(&i64, 8, 1, f) && std::fread(&i32, 4, 1, f) && str() && str() && str() && str() && str() &&
           std::fread(&b, 1, 1, f) && std::fread(&i32, 4, 1, f) && std::fread(&i32, 4, 1, f) &&
           std::fread(&srcCount, 4, 1, f);
      for (int32_t k = 0; ok && k < srcCount; ++k)
        ok = std::fread(&i64, 8, 1, f) && std::fread(&i32, 4, 1, f) && str() && std::fread(&b, 1, 1, f) &&
             std::fread(&i32, 4, 1, f) && std::fread(&i32, 4, 1, f);
    }
    std::fclose(f);
    if (!ok) state.SkipWithError("short read");
    benchmark::DoNotOptimize(i64);
  }
}
BENCHMARK(BM_FreadFields)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

// Finding every word by id, as a later look-up pass does.
void BM_FindWord(benchmark::State& state) {
  TDataTools store(u"/nonexistent/", kVersion);
  Fill(store, true);
  for (auto _ : state)
    for (const Row& r : Rows()) benchmark::DoNotOptimize(store.FindWord(r.wordId));
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_FindWord)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

}  // namespace
