// ALSA capture and playback for the engines' devices, and the device setting. A PCM that keeps no
// time of its own (the null device, and the file plugin over it, which tests use) takes or gives
// a second of sound at once, so such a device is paced by the program clock, one buffer's
// duration per buffer: tests then run in virtual time and benchmarks in real time.
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/media/DeviceCore.h"

namespace media {

namespace {

std::mutex settingMu;
std::optional<std::string> deviceName;

// ALSA calls per device are short: a period of 20 ms at most, so a reset cuts soon.
constexpr int kPeriodMs = 20;

class AlsaBackend final : public DeviceBackend {
 public:
  AlsaBackend(std::string device, std::string configText)
      : device_(std::move(device)), configText_(std::move(configText)) {}
  ~AlsaBackend() override { Close(); }

  int Open(const WaveFormat& f, WaveDirection direction) override {
    input_ = direction == WaveDirection::Input;
    const snd_pcm_stream_t stream = input_ ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    int r;
    if (configText_.empty()) {
      r = snd_pcm_open(&pcm_, device_.c_str(), stream, 0);
    } else {
      snd_input_t* in = nullptr;
      if (snd_config_top(&config_) < 0) return kWaveNoMemory;
      r = snd_input_buffer_open(&in, configText_.data(), ssize_t(configText_.size()));
      if (r >= 0) {
        r = snd_config_load(config_, in);
        snd_input_close(in);
      }
      if (r >= 0) r = snd_pcm_open_lconf(&pcm_, device_.c_str(), stream, 0, config_);
    }
    if (r < 0) {
      pcm_ = nullptr;
      Close();
      return kWaveBadDevice;
    }
    const snd_pcm_format_t fmt = f.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(pcm_, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(f.channels), unsigned(f.samplesPerSec), 1,
                           100000) < 0) {
      Close();
      return kWaveBadFormat;
    }
    const snd_pcm_type_t type = snd_pcm_type(pcm_);
    clocked_ = type == SND_PCM_TYPE_NULL || type == SND_PCM_TYPE_FILE;
    format_ = f;
    return kWaveOk;
  }

  void Transfer(WaveBuffer& b, DeviceCore& core) override {
    const size_t frameBytes = size_t(format_.BlockAlign());
    const size_t period = std::max<size_t>(size_t(format_.samplesPerSec * kPeriodMs / 1000), 1);
    const size_t frames = b.data.size() / frameBytes;
    if (input_) {
      // Past the end of its input the file plugin reports a full read and writes nothing.
      std::memset(b.data.data(), format_.bitsPerSample == 8 ? 0x80 : 0, b.data.size());
      if (clocked_ && !core.Pace(frames * frameBytes, true)) return;
    }
    size_t at = 0;
    while (at < frames && !core.Cut()) {
      const size_t n = std::min(period, frames - at);
      char* p = b.data.data() + at * frameBytes;
      snd_pcm_sframes_t got = input_ ? snd_pcm_readi(pcm_, p, n) : snd_pcm_writei(pcm_, p, n);
      if (got < 0) got = snd_pcm_recover(pcm_, int(got), 1);
      if (got < 0) break;
      at += size_t(got);
      if (!input_ && !core.Pace(size_t(got) * frameBytes, clocked_)) break;
    }
    if (input_) b.recorded = at * frameBytes;
    if (core.Cut()) {
      snd_pcm_drop(pcm_);
      snd_pcm_prepare(pcm_);
    }
  }

  void Close() override {
    if (pcm_) {
      if (!input_) snd_pcm_drain(pcm_);
      snd_pcm_close(pcm_);
    }
    pcm_ = nullptr;
    if (config_) snd_config_delete(config_);
    config_ = nullptr;
  }

 private:
  const std::string device_, configText_;
  snd_pcm_t* pcm_ = nullptr;
  snd_config_t* config_ = nullptr;
  WaveFormat format_;
  bool input_ = false;
  bool clocked_ = false;
};

}  // namespace

std::string AlsaDeviceName() {
  std::lock_guard<std::mutex> g(settingMu);
  if (!deviceName) {
    const char* env = std::getenv("ZORV_ALSA_DEVICE");
    deviceName = env && *env ? env : "default";
  }
  return *deviceName;
}

void SetAlsaDeviceName(const std::string& name) {
  std::lock_guard<std::mutex> g(settingMu);
  deviceName = name.empty() ? "default" : name;
  // The next open reads the configuration files anew (a test's own ~/.asoundrc).
  snd_config_update_free_global();
}

std::unique_ptr<WaveInDevice> CreateAlsaWaveIn(const std::string& device, const std::string& configText) {
  return MakeWaveIn(std::make_unique<AlsaBackend>(device, configText));
}

std::unique_ptr<WaveOutDevice> CreateAlsaWaveOutDevice(const std::string& device, const std::string& configText) {
  return MakeWaveOut(std::make_unique<AlsaBackend>(device, configText));
}

}  // namespace media
