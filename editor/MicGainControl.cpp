/*
 * Adjusts the recording gain once per buffer. Process finds the peak, lowers the gain when a
 * sample clips, and raises it after enough buffers without clipping. Raise steps the mixer volume
 * up to full scale, then starts boosting, where an extra amount multiplies the samples digitally.
 * m_limit keeps the lowest gain at which the output came near full scale and caps later raises.
 */
#include "editor/MicGainControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace wavesmith {

namespace {

constexpr int kClip = 32765;                 // a sample above this reaches full scale
constexpr double kPeakTarget = 2039953819.5;  // 31128.65 (95 % of full scale) at full volume, times 65535
constexpr double kNearFull = 31128.65;
constexpr uint32_t kStepUp = 6553;
constexpr uint32_t kStepDown = 3276;
constexpr int kQuietMixer = 25;  // buffers without clipping before a raise: 520 ms
constexpr int kQuietBoost = 5;   // 120 ms while boosting
constexpr uint32_t kExtraCeiling = 589814;

}  // namespace

MicGainControl::MicGainControl(uint32_t startVolume, WaveInHandle device)
    : m_volume(startVolume), m_mixer(std::make_unique<qzMixer>(kMixerMicrophone, device)) {
  m_mixer->SetVolume(m_volume);
}

MicGainControl::~MicGainControl() = default;

void MicGainControl::Process(int16_t* samples, int count, bool holdGain) {
  const uint32_t vol0 = m_volume;
  const float gain = m_boosting ? static_cast<float>(m_volume + m_extra) / 65535.0f : 1.0f;
  ++m_quietCount;

  int peak = 0;
  for (int i = 0; i < count; ++i) {
    int magnitude = std::abs(static_cast<int>(samples[i]));
    if (magnitude > peak) peak = magnitude;
    if (magnitude > kClip) break;
  }

  const int64_t e = static_cast<int64_t>(gain * static_cast<float>(peak));
  if (m_boosting && e > kClip) {
    // With the volume at full scale, this picks the extra that brings this peak to about
    // kNearFull. A peak of 20000 gives 101997.69 - 65535, so extra is 36462. Any peak above 31128
    // makes x negative and ends boosting.
    double x = kPeakTarget / peak - 65535.0;
    if (x < 0) {
      m_extra = 0;
      m_boosting = false;
    } else {
      m_extra = static_cast<uint32_t>(x);
    }
  }
  if (static_cast<double>(e) >= kNearFull) m_limit = std::min(m_limit, vol0 + m_extra);

  // A clipped buffer lowers the gain and restarts the quiet count. It returns before
  // ApplyExtraGain, so this buffer stays unboosted.
  if (peak > kClip) {
    Lower();
    m_quietCount = 0;
    return;
  }
  if (!holdGain) {
    int quietBound = m_boosting ? kQuietBoost : kQuietMixer;
    // The count must exceed the bound, so with kQuietMixer a raise comes on the 26th buffer
    // without clipping. holdGain does not reset the count.
    if (m_quietCount > quietBound) {
      m_quietCount = 0;
      Raise();
    }
  }
  if (m_boosting) ApplyExtraGain(samples, count);
}

void MicGainControl::Lower() {
  if (m_boosting) {
    // While extra is at most a step, boosting ends instead of subtracting, so the unsigned value
    // cannot wrap.
    if (m_extra > 3276.75) {
      m_extra -= kStepDown;
    } else {
      m_extra = 0;
      m_boosting = false;
    }
    return;
  }
  if (m_volume > 6553.5) {
    m_volume -= kStepDown;
    m_mixer->SetVolume(m_volume);
  }
}

void MicGainControl::Raise() {
  // Computed in 64 bits. A limit of 40000 stops every raise once volume plus extra passes 160000.
  if (static_cast<uint64_t>(m_volume) + m_extra > 4ull * m_limit) return;
  if (m_volume < kFullVolume) {
    m_volume = std::min(m_volume + kStepUp, kFullVolume);
    m_mixer->SetVolume(m_volume);
  } else if (!m_boosting) {
    m_boosting = true;
    m_extra = kStepUp;
  } else if (m_extra <= kExtraCeiling) {
    m_extra += kStepUp;
  }
}

void MicGainControl::ApplyExtraGain(int16_t* samples, int count) {
  const float g = static_cast<float>(m_volume + m_extra) / 65535.0f;
  for (int i = 0; i < count; ++i) {
    // Truncate, then saturate: 20000 times 1.5 stays 30000, while 30000 times 1.5 becomes 32767.
    float v = std::trunc(static_cast<float>(samples[i]) * g);
    samples[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
  }
}

}  // namespace wavesmith
