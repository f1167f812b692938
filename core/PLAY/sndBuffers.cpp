/*
 * Builds the output's PCM format from an AudioFormat and allocates count zero-filled buffers, each
 * bytesPerSec / 50 bytes, that is 20 ms. Setup always starts by releasing the old buffers.
 */
#include "core/PLAY/sndBuffers.h"

#include <new>

namespace qzcore {

sndBuffers::~sndBuffers() = default;

int sndBuffers::Setup(const AudioFormat& format, int count) {
  Release();
  waveFormat_ = media::WaveFormat();
  waveFormat_.channels = format.channels;
  waveFormat_.samplesPerSec = static_cast<int>(format.samplesPerSec);
  waveFormat_.bitsPerSample = format.bitsPerSample;
  try {
    for (int i = 0; i < count; ++i) {
      auto b = std::make_unique<media::WaveBuffer>();
      // Example: 32000 bytes per second gives 32000 / 50 = 640 bytes per buffer.
      b->data.assign(format.bytesPerSec / 50, '\0');
      b->user = static_cast<uintptr_t>(i);
      headers_.push_back(std::move(b));
    }
  } catch (const std::bad_alloc&) {
    Release();
    return 1;
  }
  return 0;
}

void sndBuffers::Release() { headers_.clear(); }

}  // namespace qzcore
