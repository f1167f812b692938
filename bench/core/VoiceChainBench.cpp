// The voice chain per 20 ms frame on a minute of speech, beside the same libspeex and speexdsp
// calls made directly on the same samples, with the twelve default settings (no speex.conf).
// Capture: Preprocess, AdjustInput, EchoCapture, Encode. Playback: Fill (decode, resample away
// from speed 1.0, re-encode), HandleEcho, EchoPlayback. Counters are thread CPU microseconds per
// frame, in all and by stage.
#include <benchmark/benchmark.h>
#include <speex/speex.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#include <speex/speex_resampler.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/AUD2/qzEchoControl.h"
#include "core/AUD2/qzPlayout.h"
#include "core/AUD2/qzSpeexPipe.h"
#include "platform/media/Wave.h"
#include "bench/support/Quick.h"

namespace {

using namespace qzcore;

// 320 samples at 16 kHz mono is 20 ms, which is 640 bytes of 16-bit samples. That is the size
// every memcpy in both benchmarks copies.
constexpr int kFrame = 320;
// Size chooses between 3000 and 100 frames. At 3000 frames of 20 ms each, the run covers 60 s.
const int kFrames = benchsupport::Size(3000, 100);  // 60 s

// Reads the calling thread's CPU clock, so time spent waiting or used by other threads is not
// counted. Seconds and nanoseconds become microseconds: 2 s plus 500,000 ns gives 2,000,500 us.
double CpuUs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Reads the WAV file at ZORV_BENCH_SPEECH once, on the first call. It keeps exactly kFrames *
// kFrame samples, and later calls return the same vector.
const std::vector<int16_t>& Speech() {
  static const std::vector<int16_t> samples = [] {
    std::ifstream in(ZORV_BENCH_SPEECH, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    media::WaveFormat f;
    std::string pcm;
    // The vector is sized for every frame, so speech[f * kFrame] and the 640 bytes after it are in
    // range for each f below kFrames.
    std::vector<int16_t> out(size_t(kFrames) * kFrame);
    // A failed parse aborts the run, and so does a sample area under 2 bytes. This guarantees n is
    // at least 1, so the modulo below never divides by zero.
    if (!media::ParseWav(bytes, f, pcm) || pcm.size() < 2) std::abort();
    // The PCM bytes are read as 16-bit samples in host byte order.
    const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
    const size_t n = pcm.size() / 2;
    // The index wraps around the file. At 3000 frames, 960,000 samples are needed: a 60 s file at
    // 16 kHz is copied once, and a shorter one repeats from its start.
    for (size_t i = 0; i < out.size(); ++i) out[i] = s[i % n];  // a minute, repeated as needed
    return out;
  }();
  return samples;
}

// No speex.conf in an empty folder: the defaults.
void UseDefaults() {
  // The static initialiser creates the folder once per process. mkdtemp replaces the XXXXXX with
  // unique characters and creates the folder, and the run aborts if it fails.
  static const std::string dir = [] {
    // In the program's private temporary folder (BenchMain), which goes with the process.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorv-voicebench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  // The overwrite flag is 1, so each call points the variable at the empty folder even if it was
  // set before the run.
  setenv("ZORVQZCORE_SPEEX_FOLDER", dir.c_str(), 1);
}

// These are indices into stage[] and kStageNames. kStages is the count (seven) and has to stay
// last for both arrays to be sized correctly.
enum Stage { kPre, kAdjust, kEchoCap, kEncode, kFill, kHandleEcho, kEchoPlay, kStages };
const char* const kStageNames[kStages] = {"preprocess", "adjust", "echo_capture", "encode",
                                          "fill", "handle_echo", "echo_playback"};

// The volume lives in the field value, starting at 40000, and HasControl always reports true. The
// mixer's reads and writes of the volume therefore go to this field.
class NullControl : public media::MicMixer {
 public:
  bool HasControl() const override { return true; }
  uint32_t GetVolume() override { return value; }
  void SetVolume(uint32_t v) override { value = v; }
  uint32_t value = 40000;
};

// The chain; with split, every stage is timed on its own (the clock reads cost a few microseconds
// per frame, so the total is taken without them).
void RunChain(benchmark::State& state, bool split) {
  UseDefaults();
  // The argument is the speed in percent: Arg(100) gives 1.0 and Arg(85) gives 0.85.
  const double speed = state.range(0) / 100.0;
  const auto& speech = Speech();
  const AudioFormat format(16000, 16, 1);
  // The stage and total sums add up over all iterations. They are divided only at the end, by the
  // number of frames across all iterations.
  double stage[kStages] = {};
  double total = 0;
  long frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Every object in the chain is built anew in each iteration, so the jitter buffer, canceller
    // and playout start from the same state each time. The setup is kept out of the library's
    // timing by the pause.
    qzJitterBuffer jitter(750);
    qzSpeexPipe pipe(format);
    qzPlayout playout(format, jitter, pipe);
    qzMicMixer mixer(std::make_unique<NullControl>());
    qzEchoControl echo(&mixer);
    echo.SetEchoControl(true);
    playout.SetSpeed(speed);
    SampleBuffer captured(640), scratch1(640), scratch2(640);
    VoicePacket headerPacket, out;
    WaveHeader header;
    // header.data holds one 640-byte playback frame. Fill writes into it and EchoPlayback is fed a
    // copy of it.
    header.data.assign(640, '\0');
    header.user = reinterpret_cast<uintptr_t>(&headerPacket);
    state.ResumeTiming();
    // The total is read from the thread CPU clock. With split on, it also includes the stage clock
    // reads, which is why only the per-stage counters are reported then.
    const double start = CpuUs();
    for (int f = 0; f < kFrames; ++f) {
      // t0 marks the start of the current stage. With split off, no clock is read at all.
      double t0 = split ? CpuUs() : 0, t = 0;
// STAGE adds the time since t0 to stage s and restarts t0 from the same reading. The stages
// therefore split the frame's time with no gaps. The comma expression keeps the whole macro a
// single statement under the if.
#define STAGE(s) \
  if (split) t = CpuUs(), stage[s] += t - t0, t0 = t
      std::memcpy(captured.Data(), &speech[size_t(f) * kFrame], 640);
      // The result of Preprocess decides whether the mixer adjusts the input gain for this frame;
      // a zero skips AdjustInput.
      int voice = pipe.Preprocess(captured);
      STAGE(kPre);
      if (voice) mixer.AdjustInput(captured);
      STAGE(kAdjust);
      // EchoCapture gets a copy, so captured stays as it was preprocessed and adjusted. The
      // cancelled frame lands in scratch2, which is what gets encoded.
      std::memcpy(scratch1.Data(), captured.Data(), 640);
      pipe.EchoCapture(scratch1, scratch2);
      STAGE(kEchoCap);
      pipe.Encode(scratch2, out);
      // Each packet is marked as voice before it is pushed to the jitter buffer.
      out.voice = 1;
      STAGE(kEncode);
      // The partner's side: our own packets come back; away from 1.0 the playout takes more.
      jitter.Push(out);
      while (jitter.Count() < 3) jitter.Push(out);
      playout.Fill(header);
      STAGE(kFill);
      echo.HandleEcho(header);
      STAGE(kHandleEcho);
      // The frame that was just played goes to the canceller as its playback reference for the
      // following captures.
      std::memcpy(scratch1.Data(), header.data.data(), 640);
      pipe.EchoPlayback(scratch1);
      STAGE(kEchoPlay);
#undef STAGE
    }
    total += CpuUs() - start;
    frames += kFrames;
  }
  // Each counter is a per-frame mean. For example, 3,000,000 us over 9000 frames (3 iterations of
  // 3000) gives about 333 us.
  if (split)
    for (int s = 0; s < kStages; ++s) state.counters[std::string("us_") + kStageNames[s]] = stage[s] / double(frames);
  else
    state.counters["us_per_frame"] = total / double(frames);
}

void BM_Chain(benchmark::State& state) { RunChain(state, false); }
void BM_ChainStages(benchmark::State& state) { RunChain(state, true); }

// The same Speex work called directly: one preprocessor with its canceller, an encoder, a
// decoder, the resampler away from 1.0, and a second encoder for the re-encoding.
void BM_Direct(benchmark::State& state) {
  // The speed comes from the same percent argument as the chain.
  const double speed = state.range(0) / 100.0;
  const auto& speech = Speech();
  double total = 0;
  long frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SpeexPreprocessState* pre = speex_preprocess_state_init(kFrame, 16000);
    // The echo filter is 1200 samples long, which is 75 ms at 16 kHz. The frame size matches the
    // preprocessor's.
    SpeexEchoState* echo = speex_echo_state_init(kFrame, 1200);
    // Attaching the echo state lets the preprocessor apply its residual echo suppression using the
    // canceller.
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
    // The wideband mode matches the 16 kHz rate used everywhere else here.
    const SpeexMode* mode = speex_lib_get_mode(SPEEX_MODEID_WB);
    void* enc = speex_encoder_init(mode);
    void* reenc = speex_encoder_init(mode);
    void* dec = speex_decoder_init(mode);
    // The helper copies the value into its own parameter and passes that address, since the
    // control calls take a pointer.
    auto set = [](auto fn, void* st, int req, int v) { fn(st, req, &v); };
    for (auto* e : {enc, reenc}) {
      set(speex_encoder_ctl, e, SPEEX_SET_QUALITY, 8);
      set(speex_encoder_ctl, e, SPEEX_SET_SAMPLING_RATE, 16000);
    }
    set(speex_decoder_ctl, dec, SPEEX_SET_SAMPLING_RATE, 16000);
    set(speex_decoder_ctl, dec, SPEEX_SET_ENH, 0);
    int v;
    // Each comma expression stores the setting in v first, then passes v's address to the control
    // call.
    v = -25, speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE, &v);
    v = -40, speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS, &v);
    v = 1, speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &v);
    v = -30, speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &v);
    v = 1, speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_VAD, &v);
    v = 95, speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_PROB_CONTINUE, &v);
    v = 93, speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_PROB_START, &v);
    // The output rate is 16000 * speed, so 0.85 gives 13600 Hz. At 1.0 the resampler is still
    // created, but the branch below never calls it.
    SpeexResamplerState* rs = speex_resampler_init(1, 16000, spx_uint32_t(16000 * speed), 10, nullptr);
    SpeexBits ebits, dbits, rbits;
    speex_bits_init(&ebits);
    speex_bits_init(&dbits);
    speex_bits_init(&rbits);
    int16_t in[kFrame], cancelled[kFrame], decoded[kFrame], played[kFrame];
    std::vector<int16_t> pending;
    pending.reserve(4096);
    int16_t resampled[752];
    // Packets hold at most 90 bytes, the limit passed to each speex_bits_write.
    char packet[90], repacket[90];
    state.ResumeTiming();
    double t0 = CpuUs();
    for (int f = 0; f < kFrames; ++f) {
      std::memcpy(in, &speech[size_t(f) * kFrame], sizeof in);
      speex_preprocess_run(pre, in);
      speex_echo_capture(echo, in, cancelled);
      speex_encode_int(enc, cancelled, &ebits);
      // The terminator is added, the bits are written out, and then the bits are reset so the next
      // frame starts empty.
      speex_bits_insert_terminator(&ebits);
      int len = speex_bits_write(&ebits, packet, 90);
      speex_bits_reset(&ebits);
      // The same packet is decoded until at least a full frame is pending. At 1.0 one decode adds
      // 320 samples. At 0.85 each adds about 272, so some frames need two decodes, and the surplus
      // carries over to the next frame.
      while (pending.size() < kFrame) {
        speex_bits_read_from(&dbits, packet, len);
        speex_decode_int(dec, &dbits, decoded);
        if (speed == 1.0) {
          pending.insert(pending.end(), decoded, decoded + kFrame);
        } else {
          // On input these are the sample counts available and the output capacity. The resampler
          // overwrites them with what it consumed and produced, and ol sets how much is appended.
          spx_uint32_t il = kFrame, ol = 752;
          speex_resampler_process_int(rs, 0, decoded, &il, resampled, &ol);
          pending.insert(pending.end(), resampled, resampled + ol);
        }
      }
      // The first kFrame pending samples become the played frame. The erase keeps the remainder
      // for the next frame.
      std::memcpy(played, pending.data(), sizeof played);
      pending.erase(pending.begin(), pending.begin() + kFrame);
      speex_encode_int(reenc, played, &rbits);
      speex_bits_insert_terminator(&rbits);
      // DoNotOptimize keeps the re-encoding from being dropped as unused work.
      benchmark::DoNotOptimize(speex_bits_write(&rbits, repacket, 90));
      speex_bits_reset(&rbits);
      // The played frame is the canceller's playback reference, matching EchoPlayback in the
      // chain.
      speex_echo_playback(echo, played);
    }
    total += CpuUs() - t0;
    frames += kFrames;
    // Teardown runs while the timing is paused, and the CPU total was already taken before it.
    state.PauseTiming();
    speex_bits_destroy(&ebits);
    speex_bits_destroy(&dbits);
    speex_bits_destroy(&rbits);
    speex_resampler_destroy(rs);
    speex_encoder_destroy(enc);
    speex_encoder_destroy(reenc);
    speex_decoder_destroy(dec);
    speex_echo_state_destroy(echo);
    speex_preprocess_state_destroy(pre);
    state.ResumeTiming();
  }
  state.counters["us_per_frame"] = total / double(frames);
}

// Each benchmark runs at speeds 100 and 85, three iterations each.
BENCHMARK(BM_Chain)->Arg(100)->Arg(85)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(benchsupport::Once);
BENCHMARK(BM_ChainStages)->Arg(100)->Arg(85)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(benchsupport::Once);
BENCHMARK(BM_Direct)->Arg(100)->Arg(85)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(benchsupport::Once);

}  // namespace
