// REC_Stop of a 90 s recording, which normalises and encodes the whole recording on the engine's
// thread, beside encoding the same samples with libspeex directly (the pipe's encoder settings,
// no speex.conf) in the same run. The capture is a simulated input that delivers at once, so a
// recording takes no real 90 s. Times are wall-clock milliseconds per operation.
#include <benchmark/benchmark.h>
#include <speex/speex.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/AUD2/qzSpeexPipe.h"
#include "core/REC/Recorder.h"
#include "core/REC/qzRecorder.h"
#include "platform/media/Wave.h"
#include "platform/media/WaveDevice.h"
#include "platform/vcl/Strings.h"
#include "bench/support/Quick.h"

namespace {

using namespace qzcore;

constexpr size_t kFrame = 320;
const size_t kSeconds = benchsupport::Size<size_t>(90, 2);
const size_t kSamples = kSeconds * 16000;

// 90 s of speech, the spoken text repeated as needed.
const std::vector<int16_t>& Speech() {
  static const std::vector<int16_t> samples = [] {
    std::ifstream in(ZORV_BENCH_SPEECH, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    media::WaveFormat f;
    std::string pcm;
    if (!media::ParseWav(bytes, f, pcm) || pcm.size() < 2) std::abort();
    const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
    const size_t n = pcm.size() / 2;
    std::vector<int16_t> out(kSamples);
    for (size_t i = 0; i < out.size(); ++i) out[i] = s[i % n];
    return out;
  }();
  return samples;
}

// A folder of our own: no speex.conf in it (the defaults), and no log folder (no log).
const std::filesystem::path& Folder() {
  static const std::filesystem::path dir = [] {
    // In the program's private temporary folder (BenchMain), which goes with the process.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorv-recbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    const std::filesystem::path d(tmpl);
    setenv("ZORVQZCORE_SPEEX_FOLDER", d.c_str(), 1);
    setenv("ZORV_ALLUSERSPROFILE", d.c_str(), 1);
    return d;
  }();
  return dir;
}

void BM_RecStop90s(benchmark::State& state) {
  const auto& speech = Speech();
  const std::u16string path = vcl::Utf8ToWide((Folder() / "answer.zov").string());
  media::ScopedSimulatedInput input(
      media::PcmSignal(std::string(reinterpret_cast<const char*>(speech.data()), speech.size() * 2)), false);
  size_t recorded = 0;
  for (auto _ : state) {
    REC_Start(path.c_str(), "benchmark");
    while (RecordedBytes() < kSamples * 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    recorded = RecordedBytes();
    const auto t0 = std::chrono::steady_clock::now();
    REC_Stop();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["recorded_s"] = double(recorded) / 32000.0;
  state.counters["file_bytes"] = double(std::filesystem::file_size(Folder() / "answer.zov"));
}

// The encoder set up as the pipe sets it up, then every 20 ms frame encoded and written out.
void BM_DirectEncode90s(benchmark::State& state) {
  Folder();
  std::vector<int16_t> speech = Speech();
  NormalizeRecording(speech.data(), speech.size());
  qzSpeexPipe pipe(AudioFormat(16000, 16, 1));
  const auto& enc = SpeexRequestTables().at("enc");
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    for (const auto& a : pipe.AppliedRequests()) {
      if (a.prefix != "enc" || !enc.count(a.name)) continue;
      int v = a.value;
      speex_encoder_ctl(encoder, enc.at(a.name), &v);
    }
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<char> out;
    out.reserve(kSamples / kFrame * 70);
    char packet[200];
    std::vector<int16_t> frame(kFrame);
    for (size_t at = 0; at < speech.size(); at += kFrame) {
      std::copy_n(speech.begin() + long(at), kFrame, frame.begin());
      speex_encode_int(encoder, frame.data(), &bits);
      speex_bits_insert_terminator(&bits);
      const int n = speex_bits_write(&bits, packet, sizeof packet);
      speex_bits_reset(&bits);
      out.insert(out.end(), packet, packet + n);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    benchmark::DoNotOptimize(out.data());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

BENCHMARK(BM_RecStop90s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(benchsupport::Once);
BENCHMARK(BM_DirectEncode90s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(benchsupport::Once);

}  // namespace
