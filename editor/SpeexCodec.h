#pragma once
// SpeexCodec: the Speex speech codec and the speexdsp preprocessor for one wave format. The
// recorder cleans up every 20 ms of microphone sound with the preprocessor; the ".spx" writer
// encodes 20 ms frames into length-prefixed frames, which the loader decodes.
#include <speex/speex_bits.h>
#include <speex/speex_preprocess.h>

#include <cstdint>

#include "editor/WaveFormat.h"

namespace wavesmith {

class SpeexCodec {
 public:
  // Bytes EncodeFrame may write: the length byte and at most 200 bytes of codec data.
  static constexpr int kMaxFrameBytes = 201;

  // The Speex mode for a rate (0 narrowband, 1 wideband, 2 ultra-wideband), -1 when the rate
  // has none.
  static int ModeForRate(uint32_t rate);
  // Samples of one preprocessor frame: 20 ms at the rate.
  static int PreprocessFrame(uint32_t rate) { return static_cast<int>(rate / 50); }

  explicit SpeexCodec(const WaveFormat& format);
  ~SpeexCodec();
  SpeexCodec(const SpeexCodec&) = delete;
  SpeexCodec& operator=(const SpeexCodec&) = delete;

  bool HasCodec() const { return m_encoder != nullptr; }
  // Samples of one codec frame (640 in ultra-wideband); 0 without a codec.
  int FrameSize() const { return m_frameSize; }

  void PreprocessCtl(int request, int32_t value);
  // One preprocessor frame of rate / 50 samples, in place.
  void Preprocess(int16_t* samples);
  // One codec frame into out (kMaxFrameBytes): a length byte L, then L bytes. 0, or -1 without a
  // codec.
  int EncodeFrame(const int16_t* samples, uint8_t* out);
  // One length-prefixed frame back into FrameSize() samples. 0, or -1 without a codec or when the
  // frame does not decode.
  int DecodeFrame(const uint8_t* in, int16_t* samples);

 private:
  SpeexPreprocessState* m_preprocess = nullptr;
  void* m_encoder = nullptr;
  void* m_decoder = nullptr;
  WaveFormat m_format;
  SpeexBits m_encBits;
  SpeexBits m_decBits;
  int m_frameSize = 0;
};

}  // namespace wavesmith
