// Mouth-to-ear delay of a call, in real time: bursts of a voiced, speech-like sound (300 ms, a
// 150 Hz pulse with its harmonics) separated by 1 s of silence are written into the capture input
// of the ALSA test device (the null device under the file plugin), and found again by their
// onsets in the playback output. Both positions are times on the program clock from the start
// of each device. BM_CallDelay runs a qzCallModule2 through the voice gateway's peer in echo mode
// on loopback; BM_DevicesDelay, in the same run, copies each capture buffer straight into the
// next playback buffer (the devices' own share). Counters: median and 95th percentile in ms, and
// the bursts found.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/AUD2/qzCallModule2.h"
#include "core/AUD2/qzSoundCard.h"
#include "core/CoreLog.h"
#include "platform/media/WaveDevice.h"
#include "platform/vcl/Strings.h"
#include "testbed/comm/VoiceGatewayPeer.h"
#include "bench/support/Quick.h"

namespace {

using namespace qzcore;

constexpr int kRate = 16000;
const int kBursts = benchsupport::Size(12, 2);
constexpr int kLeadMs = 1000;
constexpr int kBurstMs = 300;
constexpr int kGapMs = 1000;
constexpr int kBlockBytes = 640;
const AudioFormat kVoice(16000, 16, 1);

struct Files {
  std::filesystem::path dir, in, out;
};

// One folder for the run: HOME (ALSA's ~/.asoundrc), the core log, an empty speex.conf folder.
const Files& Setup() {
  static const Files f = [] {
    // In the program's private temporary folder (BenchMain), which goes with the process.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorv-calldelay-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    Files r;
    r.dir = tmpl;
    r.in = r.dir / "in.raw";
    r.out = r.dir / "out.raw";
    setenv("HOME", r.dir.c_str(), 1);
    // Capture and playback on PCMs of their own: the file plugin also writes what it captures.
    std::ofstream(r.dir / ".asoundrc")
        << "pcm.zorvtest {\n type asym\n playback.pcm \"zorvplay\"\n capture.pcm \"zorvcap\"\n}\n"
        << "pcm.zorvplay {\n type file\n slave.pcm \"null\"\n file \"" << r.out.string() << "\"\n format \"raw\"\n}\n"
        << "pcm.zorvcap {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n infile \"" << r.in.string()
        << "\"\n format \"raw\"\n}\n";
    setenv("ZORV_ALLUSERSPROFILE", (r.dir / "allusers").c_str(), 1);
    std::filesystem::create_directories(r.dir / "allusers" / "Application Data" / "ZORV");
    std::filesystem::create_directories(r.dir / "speex");
    std::filesystem::create_directories(r.dir / "rec");
    setenv("ZORVQZCORE_SPEEX_FOLDER", (r.dir / "speex").c_str(), 1);
    InitCoreLog();
    media::SetAlsaDeviceName("zorvtest");
    return r;
  }();
  return f;
}

int OnsetMs(int burst) { return kLeadMs + burst * (kBurstMs + kGapMs); }

// The capture input: silence, then the bursts.
std::string Input() {
  const int totalMs = OnsetMs(kBursts) + 2000;
  std::vector<int16_t> s(size_t(totalMs) * kRate / 1000, 0);
  for (int b = 0; b < kBursts; ++b) {
    const size_t at = size_t(OnsetMs(b)) * kRate / 1000;
    for (size_t i = 0; i < size_t(kBurstMs) * kRate / 1000; ++i) {
      double v = 0;
      for (int h = 1; h <= 12; ++h) v += std::sin(2 * M_PI * 150 * h * double(i) / kRate) / h;
      const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 4 * double(i) / kRate);  // syllable-like
      s[at + i] = int16_t(std::lround(7000 * envelope * v));
    }
  }
  return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

// Onsets in the output: the first millisecond louder than the threshold after 500 ms below it.
std::vector<int> Onsets(const std::string& bytes) {
  const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
  const size_t ms = bytes.size() / 2 / (kRate / 1000);
  std::vector<int> out;
  int quiet = 500;
  for (size_t m = 0; m < ms; ++m) {
    int peak = 0;
    for (int i = 0; i < kRate / 1000; ++i) peak = std::max(peak, std::abs(int(s[m * (kRate / 1000) + i])));
    if (peak > 1500 && quiet >= 500) out.push_back(int(m));
    quiet = peak > 1500 ? 0 : quiet + 1;
  }
  return out;
}

// Each input burst matched with the first output onset within 1200 ms after it.
void Report(benchmark::State& state, std::vector<double>& delays) {
  const std::string out = [] {
    std::ifstream f(Setup().out, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }();
  const std::vector<int> onsets = Onsets(out);
  for (int b = 0; b < kBursts; ++b) {
    for (int o : onsets) {
      const int d = o - OnsetMs(b);
      if (d >= 0 && d < 1200) {
        delays.push_back(d);
        break;
      }
    }
  }
  (void)state;
}

void Summarise(benchmark::State& state, std::vector<double> delays) {
  std::sort(delays.begin(), delays.end());
  auto pct = [&](double p) {
    if (delays.empty()) return -1.0;
    return delays[std::min(delays.size() - 1, size_t(std::ceil(p * double(delays.size()))) - 1)];
  };
  state.counters["median_ms"] = pct(0.5);
  state.counters["p95_ms"] = pct(0.95);
  state.counters["found"] = double(delays.size());
  state.counters["min_ms"] = delays.empty() ? -1 : delays.front();
  state.counters["max_ms"] = delays.empty() ? -1 : delays.back();
}

void PrepareFiles() {
  const Files& f = Setup();
  std::ofstream(f.in, std::ios::binary) << Input();
  std::filesystem::remove(f.out);
}

void WaitForTheBursts() {
  std::this_thread::sleep_for(std::chrono::milliseconds(OnsetMs(kBursts) + 1500));
}

void BM_CallDelay(benchmark::State& state) {
  Setup();
  testbed::VoiceGatewayPeer gateway(testbed::VoiceGatewayPeer::Mode::Echo);
  gateway.AllowAny(true);
  gateway.Start();
  std::vector<double> delays;
  for (auto _ : state) {
    PrepareFiles();
    {
      qzCallModule2 call(kVoice, kVoice, vcl::Utf8ToWide((Setup().dir / "rec").string()), 1, "anna", 7, "bob", 8, "127.0.0.1", gateway.Port(), 7, 900);
      if (!call.Accepted()) {
        state.SkipWithError("the gateway did not accept the call");
        break;
      }
      WaitForTheBursts();
    }
    Report(state, delays);
  }
  gateway.Stop();
  Summarise(state, delays);
}

// The devices alone: what was captured is played from the next free playback buffer.
class Loop : public qzSoundCard {
 public:
  ~Loop() override { EndEngine(); }

 protected:
  int ThInputProcess(const media::WaveNotice& n) override {
    if (n.buffer) queue_.emplace_back(n.buffer->data.begin(), n.buffer->data.begin() + long(n.buffer->recorded));
    return 0;
  }
  int ThOutputProcess(const media::WaveNotice& n) override {
    if (!n.buffer) return 0;
    std::fill(n.buffer->data.begin(), n.buffer->data.end(), 0);
    if (!queue_.empty()) {
      std::copy_n(queue_.front().begin(), std::min(queue_.front().size(), n.buffer->data.size()), n.buffer->data.begin());
      queue_.pop_front();
    }
    return 0;
  }

 private:
  std::deque<std::vector<char>> queue_;  // the engine's thread only
};

void BM_DevicesDelay(benchmark::State& state) {
  Setup();
  std::vector<double> delays;
  for (auto _ : state) {
    PrepareFiles();
    {
      Loop loop;
      loop.Setup(1, kVoice, 8);
      loop.Setup(0, kVoice, 8);
      loop.Start(2);
      WaitForTheBursts();
      loop.Stop(2);
    }
    Report(state, delays);
  }
  Summarise(state, delays);
}

BENCHMARK(BM_CallDelay)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime()->Apply(benchsupport::Once);
BENCHMARK(BM_DevicesDelay)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime()->Apply(benchsupport::Once);

}  // namespace
