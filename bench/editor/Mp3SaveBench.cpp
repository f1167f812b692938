// A ten-minute selection (19.2 million samples at 32000 Hz) saved as MP3 through the editor's
// BladeEnc-style adapter (WaveForm::SaveMP3: the library loaded by name, the chunks, the file, the
// VBR header written into the closed file), against the same samples encoded by libmp3lame called
// directly with the same settings and written the same way. The adapter should cost next to
// nothing: the save within 1.2 times the direct encoding.
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/WaveForm.h"
#include "bench/support/Quick.h"

namespace {

constexpr int kRate = 32000;
const int kSamples = benchsupport::Size(600, 5) * kRate;

struct Mp3Fixture {
  Mp3Fixture() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_editor";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    // In the program's private temporary folder (BenchMain), which goes with the process.
    std::string dirTemplate = (std::filesystem::temp_directory_path() / "bench-editor-XXXXXX").string();
    if (!mkdtemp(dirTemplate.data())) std::abort();
    dir = dirTemplate;
    view = std::make_unique<wavesmith::WaveForm>();
    auto& s = view->samples();
    s.resize(kSamples);
    // Speech-like: a voiced tone under a syllable-rate swell, with some noise.
    uint32_t noise = 7;
    for (int i = 0; i < kSamples; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const double swell = 0.55 + 0.45 * std::sin(i * (2 * M_PI * 4 / kRate));
      s[i] = static_cast<short>(swell * (9000 * std::sin(i * (2 * M_PI * 180 / kRate)) +
                                         3000 * std::sin(i * (2 * M_PI * 720 / kRate))) +
                                static_cast<int>(noise >> 22) - 512);
    }
    view->ReInitialize(wavesmith::WaveFormat::Working());
    view->SetSelection(0, kSamples);
  }
  ~Mp3Fixture() {
    std::remove((dir + "/adapter.mp3").c_str());
    std::remove((dir + "/direct.mp3").c_str());
    rmdir(dir.c_str());
  }
  std::unique_ptr<QApplication> app;
  std::unique_ptr<wavesmith::WaveForm> view;
  std::string dir;
};

Mp3Fixture& Shared() {
  static Mp3Fixture* f = new Mp3Fixture;  // lives to the end: the view's sound thread stays idle
  return *f;
}

void BM_SaveMp3ThroughTheAdapter(benchmark::State& state) {
  Mp3Fixture& f = Shared();
  const QString name = QString::fromStdString(f.dir + "/adapter.mp3");
  for (auto _ : state) {
    if (f.view->SaveMP3(name) != 0) state.SkipWithError("save failed");
  }
  state.counters["bytes"] = static_cast<double>(QFile(name).size());
}

// The adapter's settings: 32000 Hz mono in, MPEG-1, VBR by the new method at quality 0 from
// 32 kbit/s, high quality, VBR header.
void BM_EncodeMp3Directly(benchmark::State& state) {
  Mp3Fixture& f = Shared();
  const std::string name = f.dir + "/direct.mp3";
  const short* pcm = f.view->samples().constData();
  for (auto _ : state) {
    lame_global_flags* gf = lame_init();
    lame_set_in_samplerate(gf, kRate);
    lame_set_out_samplerate(gf, 0);
    lame_set_num_channels(gf, 1);
    lame_set_mode(gf, MONO);
    lame_set_quality(gf, 2);
    lame_set_VBR(gf, vbr_mtrh);
    lame_set_VBR_q(gf, 0);
    lame_set_VBR_min_bitrate_kbps(gf, 32);
    lame_set_bWriteVbrTag(gf, 1);
    lame_init_params(gf);
    const int chunk = lame_get_framesize(gf);
    std::vector<unsigned char> out(chunk * 5 / 4 + 7200);
    std::FILE* file = std::fopen(name.c_str(), "wb");
    for (int done = 0; done < kSamples; done += chunk) {
      const int n = std::min(chunk, kSamples - done);
      const int bytes = lame_encode_buffer(gf, pcm + done, nullptr, n, out.data(), static_cast<int>(out.size()));
      std::fwrite(out.data(), 1, static_cast<size_t>(bytes), file);
    }
    const int bytes = lame_encode_flush(gf, out.data(), static_cast<int>(out.size()));
    std::fwrite(out.data(), 1, static_cast<size_t>(bytes), file);
    std::fclose(file);
    unsigned char tag[4096];
    const size_t tagSize = lame_get_lametag_frame(gf, tag, sizeof tag);
    lame_close(gf);
    file = std::fopen(name.c_str(), "r+b");
    std::fwrite(tag, 1, tagSize, file);
    std::fclose(file);
  }
  state.counters["bytes"] = static_cast<double>(QFile(QString::fromStdString(name)).size());
}

BENCHMARK(BM_SaveMp3ThroughTheAdapter)->Unit(benchmark::kMillisecond)->Apply(benchsupport::MinSeconds<3>);
BENCHMARK(BM_EncodeMp3Directly)->Unit(benchmark::kMillisecond)->Apply(benchsupport::MinSeconds<3>);

}  // namespace
