#pragma once
// qzMixer: the volume control of the microphone line on the recording device's mixer. The line
// is looked up once; every change opens the mixer, sets one value for all channels and closes it
// again. Without a mixer, line or control, SetVolume changes nothing; errors are not reported.
#include <cstdint>

namespace media {
class WaveInDevice;
}

namespace wavesmith {

// The component type the recorder asks for: the microphone source line.
constexpr uint32_t kMixerMicrophone = 0x1003;

// The open recording device whose mixer is used.
using WaveInHandle = media::WaveInDevice*;

class qzMixer {
 public:
  qzMixer(uint32_t componentType, WaveInHandle device);
  virtual ~qzMixer();
  qzMixer(const qzMixer&) = delete;
  qzMixer& operator=(const qzMixer&) = delete;

  // 0 .. 65535.
  void SetVolume(uint32_t value);
  bool Ready() const { return m_ready; }
  bool HasControl() const { return m_controlId >= 0; }

 private:
  uint32_t m_channels = 0;
  int32_t m_controlId = -1;
  bool m_ready = false;
  WaveInHandle m_device;
};

}  // namespace wavesmith
