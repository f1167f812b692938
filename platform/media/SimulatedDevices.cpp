// The simulated wave devices of the engines' shape, the factories, and the capture signals.
#include <cmath>
#include <fstream>

#include "platform/media/DeviceCore.h"
#include "platform/media/Wave.h"
#include "platform/vcl/Clock.h"

namespace media {

namespace {

// One mutex guards both factories, so a Create call never sees a factory half-assigned by a Set
// call on another thread.
std::mutex simulatedFactoryMu;
WaveInFactory inFactory;
WaveOutDeviceFactory outFactory;

}  // namespace

std::unique_ptr<WaveInDevice> CreateWaveInDevice() {
  {
    std::lock_guard<std::mutex> g(simulatedFactoryMu);
    // The installed factory runs while the lock is held; the ALSA fallback runs after it is
    // released.
    if (inFactory) return inFactory();
  }
  return CreateAlsaWaveIn(AlsaDeviceName());
}

std::unique_ptr<WaveOutDevice> CreateWaveOutDevice() {
  {
    std::lock_guard<std::mutex> g(simulatedFactoryMu);
    if (outFactory) return outFactory();
  }
  return CreateAlsaWaveOutDevice(AlsaDeviceName());
}

void SetWaveInFactory(WaveInFactory f) {
  std::lock_guard<std::mutex> g(simulatedFactoryMu);
  inFactory = std::move(f);
}

void SetWaveOutDeviceFactory(WaveOutDeviceFactory f) {
  std::lock_guard<std::mutex> g(simulatedFactoryMu);
  outFactory = std::move(f);
}

// ---- Signals ----

CaptureSignal ToneSignal(double hz, int peak) {
  // The frame number comes from the byte offset, so successive buffers continue the sine without a
  // phase jump; at 16 kHz mono 16-bit (block 2), offset 320 is frame 160, 10 ms in.
  return [hz, peak](const WaveFormat& f, uint64_t offset, char* out, size_t bytes) {
    const size_t block = size_t(f.BlockAlign());
    uint64_t frame = offset / block;
    // Only whole frames are written; a trailing partial frame stays as it was.
    for (size_t at = 0; at + block <= bytes; at += block, ++frame) {
      const double v = peak * std::sin(2 * M_PI * hz * double(frame) / f.samplesPerSec);
      const auto s = int16_t(std::lround(v));
      for (int c = 0; c < f.channels; ++c) {
        if (f.bitsPerSample == 8) {
          // Unsigned 8-bit: the 16-bit sample divided by 256 and shifted by 128, so a peak of 8000
          // gives 128 + 31 = 159.
          out[at + size_t(c)] = char(uint8_t(128 + s / 256));
        } else {
          // 16-bit samples go out little-endian, the same value on every channel.
          out[at + size_t(c) * 2] = char(s & 0xFF);
          out[at + size_t(c) * 2 + 1] = char((s >> 8) & 0xFF);
        }
      }
    }
  };
}

CaptureSignal PcmSignal(std::string pcm) {
  // The recording sits behind a shared pointer, so copies of the returned function share one
  // string.
  auto data = std::make_shared<const std::string>(std::move(pcm));
  return [data](const WaveFormat& f, uint64_t offset, char* out, size_t bytes) {
    // Past the recording's end the silence is 0x80 for unsigned 8-bit and 0 for 16-bit.
    const char silence = f.bitsPerSample == 8 ? char(0x80) : 0;
    // The offset indexes the recording's bytes directly, so the recording must already be in the
    // device's format.
    for (size_t i = 0; i < bytes; ++i) out[i] = offset + i < data->size() ? (*data)[size_t(offset + i)] : silence;
  };
}

// ---- Simulated capture ----

class SimulatedCapture final : public DeviceBackend {
 public:
  explicit SimulatedCapture(std::shared_ptr<SimulatedInput> in) : in_(std::move(in)) {}

  int Open(const WaveFormat& format, WaveDirection) override {
    // Only an input made from a WAV file holds a format; a generated signal accepts any.
    if (in_->hasFormat_ && !(format == in_->format_)) return kWaveBadFormat;
    format_ = format;
    ++in_->opens_;
    return kWaveOk;
  }

  void Transfer(WaveBuffer& b, DeviceCore& core) override {
    const size_t block = size_t(format_.BlockAlign());
    // Rounds the buffer down to whole frames: 1001 bytes with a 2-byte block capture 1000.
    const size_t n = b.data.size() / block * block;
    const uint64_t at = core.StreamOffset();
    // The samples exist once they have been heard.
    if (!core.Pace(n, in_->paced_)) return;
    // When Pace returns false the signal is not asked and recorded keeps its earlier value.
    in_->signal_(format_, at, b.data.data(), n);
    b.recorded = n;
  }

  void Close() override { ++in_->closes_; }

 private:
  std::shared_ptr<SimulatedInput> in_;
  WaveFormat format_;
};

SimulatedInput::SimulatedInput(CaptureSignal signal, bool paced) : signal_(std::move(signal)), paced_(paced) {}

// The whole file is read into memory; null when it cannot be opened or ParseWav refuses it.
std::shared_ptr<SimulatedInput> SimulatedInput::FromWavFile(const std::filesystem::path& file, bool paced) {
  std::ifstream f(file, std::ios::binary);
  if (!f) return nullptr;
  const std::string bytes((std::istreambuf_iterator<char>(f)), {});
  WaveFormat format;
  std::string pcm;
  if (!ParseWav(bytes, format, pcm)) return nullptr;
  auto in = std::make_shared<SimulatedInput>(PcmSignal(std::move(pcm)), paced);
  in->hasFormat_ = true;
  in->format_ = format;
  return in;
}

std::unique_ptr<WaveInDevice> SimulatedInput::Create() {
  // shared_from_this needs the input to be owned by a shared pointer; every device made here
  // shares the same faults.
  return MakeWaveIn(std::make_unique<SimulatedCapture>(shared_from_this()), faults_);
}

ScopedSimulatedInput::ScopedSimulatedInput(CaptureSignal signal, bool paced)
    : ScopedSimulatedInput(std::make_shared<SimulatedInput>(std::move(signal), paced)) {}

ScopedSimulatedInput::ScopedSimulatedInput(std::shared_ptr<SimulatedInput> in) : in_(std::move(in)) {
  // The lambda holds its own reference, so the input lives as long as the installed factory.
  auto keep = in_;
  SetWaveInFactory([keep] { return keep->Create(); });
}

// An empty factory makes CreateWaveInDevice fall back to ALSA.
ScopedSimulatedInput::~ScopedSimulatedInput() { SetWaveInFactory({}); }

// ---- Simulated playback, into the sessions of a SimulatedOutput ----

class SimulatedPlayback final : public DeviceBackend {
 public:
  explicit SimulatedPlayback(std::shared_ptr<SimulatedOutput> out) : out_(std::move(out)) {}

  int Open(const WaveFormat& format, WaveDirection) override {
    format_ = format;
    session_ = out_->Begin(format);
    return kWaveOk;
  }

  void Transfer(WaveBuffer& b, DeviceCore& core) override {
    // In slices of at most 20 ms, so that a reset or a pause takes hold within one slice.
    const size_t block = size_t(format_.BlockAlign());
    // A slice is a fiftieth of a second, rounded down to whole frames and at least one frame: 16
    // kHz mono 16-bit gives 32000 / 50 = 640 bytes.
    const size_t slice = std::max<size_t>(size_t(format_.BytesPerSec() / 50) / block, 1) * block;
    const size_t size = b.data.size() / block * block;
    for (size_t at = 0; at < size; at += slice) {
      const size_t n = std::min(slice, size - at);
      // Each slice is recorded before its pacing wait, so the session holds the bytes as they
      // begin to play.
      out_->Played(session_, b.data.data() + at, n);
      // A false Pace ends the buffer early; the end time is still stamped below.
      if (!core.Pace(n, out_->paced_)) break;
    }
    // The end is the clock at return, so a late wake-up shows in endMs.
    out_->Ended(session_, vcl::GetClock().TickMs());
  }

  void Close() override {
    std::lock_guard<std::mutex> g(out_->mu_);
    // The session index is past the end when Clear emptied the sessions.
    if (session_ >= out_->sessions_.size()) return;  // cleared meanwhile
    auto& s = out_->sessions_[session_];
    s.closed = true;
    s.closedMs = vcl::GetClock().TickMs();
    // With a WAV file set, the session's whole PCM is appended to it while the lock is held.
    if (!out_->wavFile_.empty()) out_->AppendToWav(s.format, s.pcm);
  }

 private:
  std::shared_ptr<SimulatedOutput> out_;
  WaveFormat format_;
  size_t session_ = 0;
};

std::unique_ptr<WaveOutDevice> SimulatedOutput::CreateDevice() {
  return MakeWaveOut(std::make_unique<SimulatedPlayback>(shared_from_this()), faults_);
}

}  // namespace media
