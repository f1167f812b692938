#pragma once
// The PCM format of the voice path, passed by value: built from rate, bits and channels, with the
// derived fields computed once. The voice path uses 16000 Hz, 16 bits, mono (32 bytes per ms).
#include <cstdint>

namespace qzcore {

struct AudioFormat {
  uint32_t samplesPerSec = 0;
  uint16_t bitsPerSample = 0;
  uint16_t channels = 0;
  uint16_t blockAlign = 0;
  uint16_t spare = 0;
  uint32_t bytesPerSec = 0;
  uint32_t bytesPerMs = 0;

  AudioFormat() = default;
  AudioFormat(uint32_t rate, uint16_t bits, uint16_t chans)
      : samplesPerSec(rate),
        bitsPerSample(bits),
        channels(chans),
        blockAlign(static_cast<uint16_t>(chans * (bits / 8))),
        bytesPerSec(static_cast<uint32_t>(chans * (bits / 8)) * rate),
        bytesPerMs(static_cast<uint32_t>(chans * (bits / 8)) * rate / 1000) {}

  // One 20 ms buffer.
  uint32_t BufferBytes() const { return bytesPerSec / 50; }
};

static_assert(sizeof(AudioFormat) == 20, "the record is 20 bytes");

}  // namespace qzcore
