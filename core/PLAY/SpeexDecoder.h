#pragma once
// One Speex decoder for one channel of a recording: the mode by rate (8000 narrowband, 16000
// wideband, 32000 ultra-wideband), the sampling rate set, perceptual enhancement off, so that a
// recording plays as it was encoded.
#include <cstdint>

#include <speex/speex.h>
#include <speex/speex_bits.h>

namespace qzcore {

class SpeexDecoder {
 public:
  explicit SpeexDecoder(uint32_t rate);
  ~SpeexDecoder();
  SpeexDecoder(const SpeexDecoder&) = delete;
  SpeexDecoder& operator=(const SpeexDecoder&) = delete;

  bool Valid() const { return state_ != nullptr; }
  // Samples of one 20 ms frame.
  int FrameSamples() const { return frameSamples_; }
  // Decodes one packet into FrameSamples() samples: 0 ok, 1 end of stream, 2 corrupt stream,
  // 3 too few bits in the packet.
  int Decode(const uint8_t* packet, int bytes, int16_t* out);

 private:
  void* state_ = nullptr;
  SpeexBits bits_;
  int frameSamples_ = 0;
};

}  // namespace qzcore
