// ALSA playback: one PCM per open device, written from the device thread in periods of about
// 50 ms, so that a reset cuts soon.
#include <alsa/asoundlib.h>

#include "platform/media/QueuedWaveOut.h"

namespace media {

namespace {

// Plays through one ALSA PCM. QueuedWaveOut calls OpenDevice from Open, PlayBuffer from its device
// thread and CloseDevice from Close.
class AlsaWaveOut final : public QueuedWaveOut {
 public:
  AlsaWaveOut(std::string device, std::string configText)
      : device_(std::move(device)), configText_(std::move(configText)) {}
  // Close runs here, while the object is still an AlsaWaveOut, so the thread stops before this
  // part is destroyed. CloseDevice nulls its pointers, so the second call does no more than the
  // first.
  ~AlsaWaveOut() override {
    Close();
    CloseDevice();
  }

 protected:
  bool OpenDevice(const WaveFormat& f) override {
    int r;
    // Without config text the PCM opens by name; with it, the text is loaded into config_ and the
    // PCM opens against that tree.
    if (configText_.empty()) {
      r = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    } else {
      snd_input_t* in = nullptr;
      if (snd_config_top(&config_) < 0) return false;
      if (snd_input_buffer_open(&in, configText_.data(), ssize_t(configText_.size())) < 0) return false;
      r = snd_config_load(config_, in);
      snd_input_close(in);
      if (r >= 0) r = snd_pcm_open_lconf(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0, config_);
    }
    if (r < 0) {
      pcm_ = nullptr;
      FreeConfig();
      return false;
    }
    // 8 bits are sent as unsigned; every other depth is sent as signed 16-bit little-endian.
    const snd_pcm_format_t fmt = f.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // The 1 lets ALSA resample, and 200000 asks for 200 ms of latency.
    if (snd_pcm_set_params(pcm_, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(f.channels), unsigned(f.samplesPerSec),
                           1, 200000) < 0) {
      CloseDevice();
      return false;
    }
    return true;
  }

  void PlayBuffer(const std::string& data, bool) override {
    const size_t frameBytes = size_t(Format().BlockAlign());
    // Example: at 44100 Hz a period is 2205 frames, 50 ms, and StopRequested is checked between
    // periods.
    const size_t period = size_t(Format().samplesPerSec / 20);
    size_t frames = data.size() / frameBytes, at = 0;
    while (at < frames && !StopRequested()) {
      const size_t n = std::min(period, frames - at);
      snd_pcm_sframes_t w = snd_pcm_writei(pcm_, data.data() + at * frameBytes, n);
      // snd_pcm_recover returns 0 after an underrun it could mend, so the loop writes the same
      // frames again.
      if (w < 0) w = snd_pcm_recover(pcm_, int(w), 1);
      if (w < 0) break;
      at += size_t(w);
    }
    // A stop drops the frames still queued in ALSA, and otherwise drain waits until they are
    // played; either way, prepare makes the PCM ready for the next buffer.
    if (StopRequested()) {
      snd_pcm_drop(pcm_);
      snd_pcm_prepare(pcm_);
    } else {
      snd_pcm_drain(pcm_);
      snd_pcm_prepare(pcm_);
    }
  }

  void CloseDevice() override {
    if (pcm_) snd_pcm_close(pcm_);
    pcm_ = nullptr;
    FreeConfig();
  }

 private:
  void FreeConfig() {
    if (config_) snd_config_delete(config_);
    config_ = nullptr;
  }

  std::string device_, configText_;
  snd_pcm_t* pcm_ = nullptr;
  snd_config_t* config_ = nullptr;
};

}  // namespace

std::unique_ptr<WaveOut> CreateAlsaWaveOut(const std::string& device, const std::string& configText) {
  return std::make_unique<AlsaWaveOut>(device, configText);
}

}  // namespace media
