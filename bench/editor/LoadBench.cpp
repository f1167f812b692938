// A one-hour 44.1 kHz stereo MP3 (made with LAME at the start of the run, 128 kbit/s) loaded into the
// editor through wndEditor::LoadMP3: decoded, mixed to mono, resampled to 32 kHz, adopted. In the
// same run, mpg123 decoding the same file alone (into one reused block) and the Speex resampler
// (quality 10) converting the same mixed samples alone. Target: the load within 1.3 times decoding
// and resampling added, and its peak memory within 1.2 times the two arrays it keeps at once (the
// mixed 44.1 kHz samples and the 32 kHz wave). ZORV_BENCH_LOAD_MINUTES sets a shorter file.
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <mpg123.h>
#include <speex/speex_resampler.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/WaveFileReader.h"
#include "editor/WaveForm.h"
#include "editor/wndEditor.h"
#include "bench/support/Quick.h"

namespace {

constexpr int kRate = 44100;

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// From here on the process's peak resident size starts again from its current size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct LoadFixture {
  LoadFixture() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_editor_load";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    const char* minutes = getenv("ZORV_BENCH_LOAD_MINUTES");
    seconds = 60 * (minutes ? std::max(1, atoi(minutes)) : benchsupport::Size(60, 1));
    // In the program's private temporary folder, which goes with the run.
    path = (std::filesystem::temp_directory_path() / ("zorv-bench-load-" + std::to_string(seconds) + "s.mp3")).string();
    Encode();
    editor = std::make_unique<wavesmith::wndEditor>();
  }

  // Music-like: two voices a fifth apart moving slowly, left and right in different mixes.
  void Encode() {
    lame_global_flags* g = lame_init();
    lame_set_in_samplerate(g, kRate);
    lame_set_num_channels(g, 2);
    lame_set_brate(g, 128);
    lame_set_quality(g, 7);
    lame_init_params(g);
    const std::string part = path + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    constexpr int kBlock = 44100;
    std::vector<short> pcm(2 * kBlock);
    std::vector<unsigned char> out(kBlock * 5 / 4 + 7200);
    for (long start = 0; start < static_cast<long>(seconds) * kRate; start += kBlock) {
      for (int i = 0; i < kBlock; ++i) {
        const double t = static_cast<double>(start + i) / kRate;
        const double f0 = 220 + 110 * std::sin(2 * M_PI * t / 37);
        const double a = 8000 * std::sin(2 * M_PI * f0 * t), b = 5000 * std::sin(2 * M_PI * 1.5 * f0 * t);
        pcm[2 * i] = static_cast<short>(a + 0.3 * b);
        pcm[2 * i + 1] = static_cast<short>(0.4 * a + b);
      }
      const int n = lame_encode_buffer_interleaved(g, pcm.data(), kBlock, out.data(), static_cast<int>(out.size()));
      std::fwrite(out.data(), 1, static_cast<size_t>(n), f);
    }
    const int n = lame_encode_flush(g, out.data(), static_cast<int>(out.size()));
    std::fwrite(out.data(), 1, static_cast<size_t>(n), f);
    unsigned char tag[4096];
    const size_t tagSize = lame_get_lametag_frame(g, tag, sizeof tag);
    std::rewind(f);
    std::fwrite(tag, 1, tagSize, f);
    std::fclose(f);
    lame_close(g);
    std::rename(part.c_str(), path.c_str());
  }

  // The file decoded and mixed to mono, for the resampler alone.
  const std::vector<short>& Mixed() {
    if (mixed.empty()) {
      QVector<short> m;
      Decode([&m](const unsigned char* data, size_t size) { wavesmith::MixToMono(data, size, 2, m); });
      mixed.assign(m.begin(), m.end());
    }
    return mixed;
  }

  template <typename Sink>
  void Decode(Sink sink) {
    mpg123_init();
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_open(h, path.c_str());
    long rate = 0;
    int channels = 0, encoding = 0;
    mpg123_getformat(h, &rate, &channels, &encoding);
    mpg123_format_none(h);
    mpg123_format(h, rate, channels, encoding);
    std::vector<unsigned char> block(mpg123_outblock(h));
    size_t got = 0;
    int rc = MPG123_OK;
    do {
      rc = mpg123_read(h, block.data(), block.size(), &got);
      sink(block.data(), got);
    } while (rc == MPG123_OK);
    mpg123_close(h);
    mpg123_delete(h);
  }

  std::unique_ptr<QApplication> app;
  std::unique_ptr<wavesmith::wndEditor> editor;
  int seconds = 0;
  std::string path;
  std::vector<short> mixed;
};

LoadFixture& Shared() {
  static LoadFixture* f = new LoadFixture;  // lives to the end: the view's sound thread stays idle
  return *f;
}

void BM_LoadMp3(benchmark::State& state) {
  LoadFixture& f = Shared();
  const QString name = QString::fromStdString(f.path);
  double peakMb = 0, arraysMb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.editor->wave()->samples() = QVector<short>();
    const long before = StatusKb("VmRSS");
    ResetPeak();
    state.ResumeTiming();
    if (f.editor->LoadMP3(name) != 0) state.SkipWithError("load failed");
    state.PauseTiming();
    peakMb = (StatusKb("VmHWM") - before) / 1024.0;
    // The mixed 44.1 kHz samples and the 32 kHz wave, 2 bytes a sample.
    const double wave = f.editor->wave()->samples().size();
    arraysMb = (wave + wave * kRate / 32000) * 2 / (1024.0 * 1024.0);
    state.ResumeTiming();
  }
  state.counters["samples"] = f.editor->wave()->samples().size();
  state.counters["peak_MB"] = peakMb;
  state.counters["arrays_MB"] = arraysMb;
  state.counters["peak_ratio"] = peakMb / arraysMb;
}

void BM_DecodeAlone(benchmark::State& state) {
  LoadFixture& f = Shared();
  for (auto _ : state) {
    size_t bytes = 0;
    f.Decode([&bytes](const unsigned char*, size_t size) { bytes += size; });
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_ResampleAlone(benchmark::State& state) {
  LoadFixture& f = Shared();
  const std::vector<short>& in = f.Mixed();
  std::vector<short> out(in.size() * 32000 / kRate + 65536);
  for (auto _ : state) {
    int err = 0;
    SpeexResamplerState* st = speex_resampler_init(1, kRate, 32000, 10, &err);
    spx_uint32_t inLen = static_cast<spx_uint32_t>(in.size()), outLen = static_cast<spx_uint32_t>(out.size());
    speex_resampler_process_int(st, 0, in.data(), &inLen, out.data(), &outLen);
    speex_resampler_destroy(st);
    benchmark::DoNotOptimize(outLen);
  }
}

BENCHMARK(BM_LoadMp3)->Unit(benchmark::kSecond)->Iterations(2)->Apply(benchsupport::Once);
BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kSecond)->Iterations(2)->Apply(benchsupport::Once);
BENCHMARK(BM_ResampleAlone)->Unit(benchmark::kSecond)->Iterations(2)->Apply(benchsupport::Once);

}  // namespace
