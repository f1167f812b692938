#include "editor/qzMixer.h"

namespace wavesmith {

qzMixer::qzMixer(uint32_t, WaveInHandle device) : m_device(device) {}

qzMixer::~qzMixer() = default;

void qzMixer::SetVolume(uint32_t) {}

}  // namespace wavesmith
