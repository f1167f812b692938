#pragma once
// MicGainControl: the recorder's automatic gain. It first moves the microphone's volume control
// (qzMixer); once that is at full scale it multiplies the samples by an extra digital gain. Fed
// every recorded 20 ms buffer on the sound thread, after the noise reduction, in place.
#include <cstdint>
#include <memory>

#include "editor/qzMixer.h"

namespace wavesmith {

class MicGainControl {
 public:
  static constexpr uint32_t kFullVolume = 65535;

  MicGainControl(uint32_t startVolume, WaveInHandle device);
  ~MicGainControl();
  MicGainControl(const MicGainControl&) = delete;
  MicGainControl& operator=(const MicGainControl&) = delete;

  // One buffer of count samples, changed in place. holdGain skips the raising.
  void Process(int16_t* samples, int count, bool holdGain);
  void Lower();
  void Raise();
  // Multiplies by (volume + extra) / 65535, saturating at the 16-bit range.
  void ApplyExtraGain(int16_t* samples, int count);

  bool Boosting() const { return m_boosting; }
  uint32_t Volume() const { return m_volume; }
  uint32_t Extra() const { return m_extra; }
  uint32_t Limit() const { return m_limit; }
  int QuietCount() const { return m_quietCount; }
  // For the tests of the inner steps: the state as a recording would have reached it.
  void SetStateForTest(bool boosting, uint32_t volume, uint32_t extra, uint32_t limit) {
    m_boosting = boosting;
    m_volume = volume;
    m_extra = extra;
    m_limit = limit;
  }

 private:
  bool m_boosting = false;
  uint32_t m_volume;
  uint32_t m_extra = 0;
  int m_quietCount = 0;
  uint32_t m_limit = 10 * kFullVolume;  // only falls
  std::unique_ptr<qzMixer> m_mixer;
};

}  // namespace wavesmith
