/*
 * Chooses and implements the microphone mixer. A process-wide factory, guarded by its mutex, wins
 * when one is set. Otherwise an ALSA mixer for AlsaDeviceName() is built, and it is swapped for a
 * no-control mixer when no capture element is found. The ALSA mixer maps its element's raw capture
 * range linearly onto 0..65535, rounding in both directions. MemoryMicControl keeps a volume and
 * the history of sets behind a mutex, and ScopedMicControl installs a factory that hands out
 * mixers over one shared control until it is destroyed.
 */
#include "platform/media/Mixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <string>

#include "platform/media/WaveDevice.h"

namespace media {

namespace {

constexpr uint32_t kFullScale = 65535;

std::mutex micMixerFactoryMu;
MicMixerFactory micMixerFactory;

class NoControlMixer final : public MicMixer {
 public:
  bool HasControl() const override { return false; }
  uint32_t GetVolume() override { return 0; }
  void SetVolume(uint32_t) override {}
};

class MemoryMixer final : public MicMixer {
 public:
  explicit MemoryMixer(std::shared_ptr<MemoryMicControl> control) : control_(std::move(control)) {}
  bool HasControl() const override { return true; }
  uint32_t GetVolume() override { return control_->Volume(); }
  void SetVolume(uint32_t volume) override { control_->Set(volume); }

 private:
  std::shared_ptr<MemoryMicControl> control_;
};

// The control's name of a PCM's card: "hw:N" for the hw and plughw names, else the name itself.
std::string ControlName(const std::string& device) {
  for (const char* prefix : {"hw:", "plughw:"}) {
    const std::string p = prefix;
    // Example: "hw:1,0" and "plughw:1,0" both give "hw:1". Without a comma, find returns npos, the
    // length covers the rest of the string, and "hw:1" stays "hw:1".
    if (device.compare(0, p.size(), p) == 0) return "hw:" + device.substr(p.size(), device.find(',') - p.size());
  }
  return device;
}

class AlsaMixer final : public MicMixer {
 public:
  explicit AlsaMixer(const std::string& device) {
    if (snd_mixer_open(&mixer_, 0) < 0) {
      mixer_ = nullptr;
      return;
    }
    // If any step fails, the mixer stays open with elem_ null: HasControl reads false, and the
    // destructor still closes it.
    if (snd_mixer_attach(mixer_, ControlName(device).c_str()) < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer_) < 0)
      return;
    // The element named "Capture" if there is one, else the first with a capture volume.
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
      if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_capture_volume(e)) continue;
      // The first active element with a capture volume is taken; a later one named "Capture"
      // replaces it, and no other element does.
      if (!elem_ || std::string(snd_mixer_selem_get_name(e)) == "Capture") elem_ = e;
    }
    if (elem_ && snd_mixer_selem_get_capture_volume_range(elem_, &min_, &max_) < 0) elem_ = nullptr;
    // An empty range also counts as no control, so GetVolume and SetVolume never divide by zero.
    if (max_ <= min_) elem_ = nullptr;
  }
  ~AlsaMixer() override {
    if (mixer_) snd_mixer_close(mixer_);
  }

  bool HasControl() const override { return elem_ != nullptr; }

  uint32_t GetVolume() override {
    long raw = 0;
    // Only the front-left channel is read.
    if (!elem_ || snd_mixer_selem_get_capture_volume(elem_, SND_MIXER_SCHN_FRONT_LEFT, &raw) < 0) return 0;
    raw = std::clamp(raw, min_, max_);
    // Example: with range 0..31 and raw 16, (16*65535 + 15) / 31 = 33825.
    return uint32_t((int64_t(raw - min_) * kFullScale + (max_ - min_) / 2) / (max_ - min_));
  }

  void SetVolume(uint32_t volume) override {
    if (!elem_) return;
    const int64_t v = std::min(volume, kFullScale);
    // Example: 65535 on 0..31 gives (65535*31 + 32767) / 65535 = 31. The same value is set on
    // every channel.
    snd_mixer_selem_set_capture_volume_all(elem_, long(min_ + (v * (max_ - min_) + kFullScale / 2) / kFullScale));
  }

 private:
  snd_mixer_t* mixer_ = nullptr;
  snd_mixer_elem_t* elem_ = nullptr;
  long min_ = 0, max_ = 0;
};

}  // namespace

uint32_t MemoryMicControl::Volume() const {
  std::lock_guard<std::mutex> g(mu_);
  return volume_;
}

std::vector<uint32_t> MemoryMicControl::Sets() const {
  std::lock_guard<std::mutex> g(mu_);
  return sets_;
}

void MemoryMicControl::Set(uint32_t volume) {
  std::lock_guard<std::mutex> g(mu_);
  // The stored volume is capped at full scale, while the history keeps the value as given.
  volume_ = std::min(volume, kFullScale);
  sets_.push_back(volume);
}

std::unique_ptr<MicMixer> CreateMicMixer() {
  {
    std::lock_guard<std::mutex> g(micMixerFactoryMu);
    // The installed factory runs while micMixerFactoryMu is held.
    if (micMixerFactory) return micMixerFactory();
  }
  return CreateAlsaMicMixer(AlsaDeviceName());
}

void SetMicMixerFactory(MicMixerFactory f) {
  std::lock_guard<std::mutex> g(micMixerFactoryMu);
  micMixerFactory = std::move(f);
}

std::unique_ptr<MicMixer> CreateAlsaMicMixer(const std::string& device) {
  auto m = std::make_unique<AlsaMixer>(device);
  // The ALSA mixer is destroyed here, which closes its handle.
  if (!m->HasControl()) return std::make_unique<NoControlMixer>();
  return m;
}

ScopedMicControl::ScopedMicControl(std::shared_ptr<MemoryMicControl> control) : control_(std::move(control)) {
  auto c = control_;
  SetMicMixerFactory([c]() -> std::unique_ptr<MicMixer> {
    // A null control still installs a factory, so tests get a mixer without control instead of
    // ALSA.
    if (!c) return std::make_unique<NoControlMixer>();
    return std::make_unique<MemoryMixer>(c);
  });
}

// An empty factory brings ALSA back, whatever was installed before this scope.
ScopedMicControl::~ScopedMicControl() { SetMicMixerFactory({}); }

}  // namespace media
