#include "editor/qzMixer.h"

#include "platform/media/Mixer.h"

namespace wavesmith {

// The platform's mixer is the capture volume of the recording device's card: one control that
// stands for the microphone line with all its channels.
qzMixer::qzMixer(uint32_t componentType, WaveInHandle device) : m_device(device) {
  if (componentType != kMixerMicrophone) return;
  std::unique_ptr<media::MicMixer> mixer = media::CreateMicMixer();
  if (!mixer) return;
  if (mixer->HasControl()) {
    m_channels = 1;
    m_controlId = 0;
  }
  m_ready = true;
}

qzMixer::~qzMixer() = default;

void qzMixer::SetVolume(uint32_t value) {
  if (!m_ready || m_controlId < 0) return;
  if (std::unique_ptr<media::MicMixer> mixer = media::CreateMicMixer()) mixer->SetVolume(value);
}

}  // namespace wavesmith
