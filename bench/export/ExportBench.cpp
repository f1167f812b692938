// The MP3 export of 5,000 words with an English and an own-language voice each (about 8 and 6 KB,
// tags included) from a voice store on disk, beside the floor: the same voices read from the same
// store and their bytes written with plain stdio calls. Counters: bytes written by each.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/drills/questions/FormZORVDrills.h"
#include "client/export/pages/Frame6_1.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/IOTools.h"
#include "client/foundation/Tools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Application.h"
#include "bench/support/Quick.h"

namespace {

constexpr uint32_t kVersion = PackProgramVersion(4, 2, 0, 17);
// Every store the fixture opens gets this same packed program version.
const int kWords = benchsupport::Size(5000, 50);
const int kWordsPerLesson = benchsupport::Size(1000, 10);

// mkdtemp fills in the XXXXXX in place, so templ ends up naming the new folder. An unset or empty
// ZORV_BENCH_TMP falls back to /tmp, and a failed create aborts the run.
std::filesystem::path FreshFolder() {
  const char* base = getenv("ZORV_BENCH_TMP");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zorvbench-XXXXXX";
  if (!mkdtemp(templ.data())) abort();
  return templ;
}

// The result is 10 + 128 + 104 × frames + 128 bytes: a leading block padded with 't', then the
// frames, then a 128-byte trailing block. For example, 76 frames give 8,170 bytes and 56 give
// 6,090.
std::string Voice(int64_t key, int frames) {
  std::string v = "ID3\x03";
  v.append(4, '\0');
  v += '\x01';
  v += '\x00';
  v.append(128, 't');
  for (int i = 0; i < frames; ++i) {
    // The fill byte wraps to char, so it changes from key to key and from frame to frame.
    std::string f(104, static_cast<char>(key * 7 + i));
    f[0] = '\xFF', f[1] = '\xF3', f[2] = '\x40', f[3] = '\xC4';
    v += f;
  }
  return v + "TAG" + std::string(125, 'y');
}

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<TDataTools> data;
  std::unique_ptr<TLessonTools> lessons;
  std::unique_ptr<TBinaryTools> voices;
  std::unique_ptr<TIOTools> io;
  std::unique_ptr<TFormZORVDrills> drills;
  std::vector<int64_t> order;  // the voice keys in export order

  // Each word's two voices are stored under its translation ids, 1,000,000 + w and 2,000,000 + w.
  // With up to 5,000 words, the two key ranges never overlap.
  Fixture() : dir(FreshFolder()) {
    for (const char* d : {"DATA", "LESSON", "MEDIA"}) std::filesystem::create_directories(dir / d);
    auto folder = [this](const char* d) { return vcl::Utf8ToWide((dir / d).string() + "/"); };
    data = std::make_unique<TDataTools>(folder("DATA"), kVersion);
    lessons = std::make_unique<TLessonTools>(folder("LESSON"), kVersion);
    voices = std::make_unique<TBinaryTools>(folder("MEDIA"), "voice", kVersion);
    io = std::make_unique<TIOTools>();
    // Every voice add happens between this Lock and the UnLock below; if the lock fails, the run
    // aborts.
    if (!voices->Lock()) abort();
    std::vector<int64_t> items;
    for (int w = 1; w <= kWords; ++w) {
      const int64_t dst = 1000000 + w, src = 2000000 + w;
      TDic* word = nullptr;
      if (!data->AddWord(0, "s", w, 0, false, 0, 0, word) ||
          !data->SetDstTranslation(word, 0, w, dst, u"en", u"", u"", u"", u"", false, 0, 0) ||
          !data->AddSrcTranslation(word, 0, w, src, u"hu", false, 0, 0))
        abort();
      const std::string e = Voice(dst, 76), s = Voice(src, 56);
      voices->Add(dst, w, "", e.data(), static_cast<int32_t>(e.size()), 1);
      voices->Add(src, w, "", s.data(), static_cast<int32_t>(s.size()), 1);
      order.push_back(dst);
      order.push_back(src);
      items.push_back(dst);
      items.push_back(src);
      // At w = 1,000, lesson 1 is created with the 2,000 voice keys of words 1 to 1,000, and then
      // the list starts over.
      if (w % kWordsPerLesson == 0) {
        const int64_t id = w / kWordsPerLesson;
        if (!lessons->CreateLesson(static_cast<int32_t>(id), u"L", id, 0, 0, u"", 1, u"", u"", u"", u"") ||
            !lessons->AddItems(items, id))
          abort();
        items.clear();
      }
    }
    voices->UnLock();
    // The lambdas capture this, so the drills read the fixture's own stores; the fixture owns the
    // drills and outlives them.
    TDrillsContext c;
    c.DataTools = [this] { return data.get(); };
    c.LessonTools = [this] { return lessons.get(); };
    c.UserLangId = [] { return 7; };
    drills = std::make_unique<TFormZORVDrills>(std::move(c));
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

// Built on first use; when it is destroyed at exit, the whole folder is deleted.
Fixture& Shared() {
  static Fixture f;
  return f;
}

// Does its work only once per process. setenv with 0 keeps any platform already set, and argc and
// argv are static so they outlive this call.
void EnsureApplication() {
  static std::unique_ptr<vcl::TApplication> app;
  if (app) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "bench-export";
  static char* argv[] = {name, nullptr};
  vcl::InitializeWindows(argc, argv);
  app = std::make_unique<vcl::TApplication>();
}

void Mp3Export(benchmark::State& state) {
  EnsureApplication();
  Fixture& f = Shared();
  // Every question gets 1, messages are dropped, and errors are printed to stderr by key.
  TFrame6_1* page = vcl::New<TFrame6_1>(nullptr);
  page->Context.LessonTools = [&f] { return f.lessons.get(); };
  page->Context.VoiceStore = [&f] { return f.voices.get(); };
  page->Context.Drills = [&f] { return f.drills.get(); };
  page->Context.IOTools = [&f] { return f.io.get(); };
  page->Context.Question = [](const AnsiString&, int) { return 1; };
  page->Context.Message = [](const AnsiString&) {};
  page->Context.Error = [](const AnsiString& key) { fprintf(stderr, "%s\n", key.c_str()); };
  page->ZORVComboBoxDT1->SetItemIndex(0);
  page->ZORVComboBoxDT2->SetItemIndex(0);
  const std::filesystem::path out = f.dir / "export.mp3";
  page->TNTEditFileName->SetText(vcl::Utf8ToWide(out.string()));
  // Each iteration exports again over export.mp3, and the byte counter reads the file left by the
  // last one.
  for (auto _ : state) page->ZORVColorButtonExportClick(nullptr);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
  page->Free();
}

// Writes the voices in the export's order, reopening with "wb" so each pass truncates the file.
void PlainCopy(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string out = (f.dir / "plain.mp3").string();
  for (auto _ : state) {
    FILE* file = fopen(out.c_str(), "wb");
    for (int64_t key : f.order) {
      char* data = nullptr;
      int32_t length = 0;
      // Search hands over a buffer that the caller frees with delete[]; a missing key or a short
      // write aborts.
      if (!f.voices->Search(key, data, length)) abort();
      if (fwrite(data, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) abort();
      delete[] data;
    }
    fclose(file);
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
}

BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond)->Apply(benchsupport::MinSeconds<2>);
BENCHMARK(Mp3Export)->Unit(benchmark::kMillisecond)->Apply(benchsupport::MinSeconds<2>);

}  // namespace
