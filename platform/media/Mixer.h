#pragma once
// The microphone mixer: the capture volume of the recording device as one unsigned value on a
// 0 .. 65535 scale. On a desktop it is ALSA's capture volume on the card of the device setting;
// tests install an in-memory control that records every set. Without a control the volume reads
// 0 and a set does nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace media {

class MicMixer {
 public:
  virtual ~MicMixer() = default;
  virtual bool HasControl() const = 0;
  // 0 .. 65535; 0 without a control.
  virtual uint32_t GetVolume() = 0;
  // Values above 65535 count as 65535; nothing without a control.
  virtual void SetVolume(uint32_t volume) = 0;
};

// The installed factory's mixer (tests), else ALSA's on the card of the device setting.
std::unique_ptr<MicMixer> CreateMicMixer();
using MicMixerFactory = std::function<std::unique_ptr<MicMixer>()>;
// An empty factory restores ALSA.
void SetMicMixerFactory(MicMixerFactory factory);

// ALSA's capture volume on the card of the named PCM ("hw:1,0" is card 1; other names are the
// control's own name, "default" among them). A mixer without control when there is none.
std::unique_ptr<MicMixer> CreateAlsaMicMixer(const std::string& device);

// An in-memory capture volume control: every mixer made by the scope reads and sets it.
class MemoryMicControl {
 public:
  explicit MemoryMicControl(uint32_t volume = 0) : volume_(volume) {}
  uint32_t Volume() const;
  // Every value set, in order, as the caller gave it.
  std::vector<uint32_t> Sets() const;
  void Set(uint32_t volume);

 private:
  mutable std::mutex mu_;
  uint32_t volume_;
  std::vector<uint32_t> sets_;
};

// Installs for a scope the mixer of the given control, or one without a control when it is null.
class ScopedMicControl {
 public:
  explicit ScopedMicControl(std::shared_ptr<MemoryMicControl> control);
  ~ScopedMicControl();

 private:
  std::shared_ptr<MemoryMicControl> control_;
};

}  // namespace media
