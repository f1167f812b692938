// The main window's PlayWordSound for a word with three cached voices of about 10 KB each (one
// own-language, the learned-language and its "bre" voice, each with ID3v2 and ID3v1 tags), from the
// call until the sound device receives its first samples (the simulated device, unpaced); beside
// it, mpg123 decoding the same joined bytes alone. Target: under 20 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/FormZORVLogo.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/Translate.h"
#include "client/shell/FormZORV.h"
#include "platform/media/Wave.h"
#include "platform/media/WaveOut.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/TestHooks.h"
#include "bench/support/Quick.h"

namespace {

namespace fs = std::filesystem;

// These are the ids of the three voices and of the learned word they belong to.
constexpr int64_t kSrc = 9100000001, kDst = 9100000002, kBre = 9100000003, kWord = 9100000100;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// About 10 KB of MP3 frames (2.5 s at 32 kbit/s) made by LAME from a tone.
std::string Voice(const fs::path& folder, double hz) {
  std::string pcm;
  for (int i = 0; i < 16000 * 5 / 2; ++i) {
    const auto v = int16_t(std::lround(6000 * std::sin(2 * M_PI * hz * i / 16000)));
    pcm.push_back(char(v & 0xFF));
    pcm.push_back(char((v >> 8) & 0xFF));
  }
  const fs::path wav = folder / "v.wav", mp3 = folder / "v.mp3";
  std::ofstream(wav, std::ios::binary) << media::MakeWav({1, 16000, 16}, pcm);
  // LAME encodes at 32 kbit/s. The paths are single-quoted for the shell, and a non-zero exit
  // aborts the run.
  const std::string cmd = "lame --quiet -b 32 '" + wav.string() + "' '" + mp3.string() + "'";
  if (std::system(cmd.c_str()) != 0) std::abort();
  return ReadAll(mp3);
}

// The frames get a 10-byte header with 64 zero bytes in front, and "TAG" plus 125 spaces behind,
// which is a 128-byte trailer.
std::string Tagged(const std::string& frames) {
  std::string v2 = "ID3" + std::string("\x03\0\0\0\0\0\x40", 7) + std::string(64, '\0');
  return v2 + frames + "TAG" + std::string(125, ' ');
}

struct World {
  World() {
    // The overwrite flag is 0, so values set before the run are kept.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ZORV_DATA_DIR", ZORV_SOURCE_DATA_DIR, 0);
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorv-playbench-XXXXXX";
    root = mkdtemp(pattern.data());
    // Home, temporary and XDG folders all point into the new folder, so files the program writes
    // land there.
    for (const char* v : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
      setenv(v, root.c_str(), 1);
    setenv("ZORV_ALLUSERSPROFILE", (root / "allusers").c_str(), 1);
    setenv("ZORV_APPDATA", (root / "appdata").c_str(), 1);
    // The argument variables are static so they outlive this constructor.
    static int argc = 1;
    static char name[] = "zorv-play-bench";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app = std::make_unique<vcl::TApplication>();
    vcl::testhooks::SetInterceptModals(true);
    translator = std::make_unique<TTranslate>(vcl::Utf8ToWide(std::string(getenv("ZORV_DATA_DIR")) + "/zorv"));
    Translator = translator.get();
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    // The flag is cleared before the form is created.
    TFormZORV::RunChainAtStartUp = false;
    form = vcl::New<TFormZORV>(nullptr);
    if (FormZORVLogo) FormZORVLogo->ImageLogoClick(nullptr);

    src = Voice(root, 300);
    dst = Voice(root, 600);
    bre = Voice(root, 900);
    fs::create_directories(root / "media");
    form->VoiceStore = std::make_unique<TBinaryTools>(foundation::FromFsPath((root / "media").string() + "/"), "voice",
                                                      form->ProgramVersion);
    TBinaryTools& store = *form->VoiceStore;
    // The store must be locked for the additions and unlocked after them; a failed lock aborts the
    // run.
    if (!store.Lock()) std::abort();
    const std::string s = Tagged(src), d = Tagged(dst), b = Tagged(bre);
    // The own-language voice is linked to kSrc + 1000. The "eng" and "bre" voices are both linked
    // to kWord.
    store.Add(kSrc, kSrc + 1000, "hun", s.data(), int32_t(s.size()), 1);
    store.Add(kDst, kWord, "eng", d.data(), int32_t(d.size()), 1);
    store.Add(kBre, kWord, "bre", b.data(), int32_t(b.size()), 1);
    store.UnLock();
    std::fprintf(stderr, "voices: %zu, %zu, %zu bytes with tags\n", s.size(), d.size(), b.size());
  }
  fs::path root;
  std::unique_ptr<vcl::TApplication> app;
  std::unique_ptr<TTranslate> translator;
  TFormZORV* form = nullptr;
  std::string src, dst, bre;
};

World& TheWorld() {
  static World w;
  return w;
}

void BM_PlayWordSound(benchmark::State& state) {
  World& w = TheWorld();
  media::ScopedSimulatedOutput sim(false);
  std::atomic<bool> arrived{false};
  // The callback sets arrived when the simulated device gets its first samples. The benchmark uses
  // real time, so the measured span runs from the call to that moment.
  sim->SetOnFirstSamples([&] { arrived = true; });
  const int64_t ids[] = {kSrc};
  for (auto _ : state) {
    arrived = false;
    w.form->PlayWordSound(ids, 1, false, kDst);
    // This busy wait ends when the callback's store to the atomic flag becomes visible.
    while (!arrived) {
    }
    state.PauseTiming();
    // Closing the player and clearing the device stay untimed, so each iteration starts with
    // nothing playing.
    w.form->MediaPlayer->Close();
    sim->Clear();
    state.ResumeTiming();
  }
  state.SetLabel("call to first samples");
}
BENCHMARK(BM_PlayWordSound)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchsupport::Once);

void BM_Mpg123DecodeAlone(benchmark::State& state) {
  World& w = TheWorld();
  // The untagged MP3 frames of the three voices are joined and decoded in a single call.
  const std::string joined = w.src + w.dst + w.bre;
  for (auto _ : state) {
    media::WaveFormat f;
    std::string pcm, error;
    if (!media::DecodeMp3(joined, f, pcm, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(pcm.data());
  }
  state.SetLabel("the same joined bytes");
}
BENCHMARK(BM_Mpg123DecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchsupport::Once);

}  // namespace
