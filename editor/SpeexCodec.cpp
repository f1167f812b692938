/*
 * Wraps a speexdsp preprocessor and a Speex encoder/decoder pair for one wave format. The
 * preprocessor is set up for any rate. The codec pair exists only when the rate is in the mode
 * table; for any other rate, EncodeFrame and DecodeFrame return -1 and FrameSize stays 0. Encoding
 * and decoding each keep their own SpeexBits. Each encoded frame is written as one length byte
 * followed by that many codec bytes.
 */
#include "editor/SpeexCodec.h"

#include <speex/speex.h>

#include <iterator>

namespace wavesmith {

namespace {

struct ModeRow {
  uint32_t rate;
  int mode;
};
// Only these five rates get a codec; 22050 shares wideband mode 1 with 16000, and 44100 shares
// mode 2 with 32000.
constexpr ModeRow kModes[] = {{8000, 0}, {16000, 1}, {22050, 1}, {32000, 2}, {44100, 2}};

// At most 200 codec bytes, so the count fits the single length byte and the whole frame fits
// kMaxFrameBytes.
constexpr int kMaxCodecBytes = 200;

}  // namespace

int SpeexCodec::ModeForRate(uint32_t rate) {
  for (const auto& row : kModes)
    if (row.rate == rate) return row.mode;
  return -1;
}

SpeexCodec::SpeexCodec(const WaveFormat& format) : m_format(format) {
  m_preprocess = speex_preprocess_state_init(PreprocessFrame(format.rate), static_cast<int>(format.rate));
  int mode = ModeForRate(format.rate);
  if (mode >= 0) {
    m_encoder = speex_encoder_init(speex_lib_get_mode(mode));
    m_decoder = speex_decoder_init(speex_lib_get_mode(mode));
    // The frame size is read from the encoder alone; the decoder was built from the same mode.
    if (m_encoder) speex_encoder_ctl(m_encoder, SPEEX_GET_FRAME_SIZE, &m_frameSize);
  }
  speex_bits_init(&m_encBits);
  speex_bits_init(&m_decBits);
}

SpeexCodec::~SpeexCodec() {
  if (m_preprocess) speex_preprocess_state_destroy(m_preprocess);
  if (m_encoder) speex_encoder_destroy(m_encoder);
  if (m_decoder) speex_decoder_destroy(m_decoder);
  speex_bits_destroy(&m_encBits);
  speex_bits_destroy(&m_decBits);
}

void SpeexCodec::PreprocessCtl(int request, int32_t value) {
  if (m_preprocess) speex_preprocess_ctl(m_preprocess, request, &value);
}

void SpeexCodec::Preprocess(int16_t* samples) {
  if (m_preprocess) speex_preprocess_run(m_preprocess, samples);
}

int SpeexCodec::EncodeFrame(const int16_t* samples, uint8_t* out) {
  if (!m_encoder) return -1;
  // The library takes the frame as non-const but does not change it.
  speex_encode_int(m_encoder, const_cast<spx_int16_t*>(samples), &m_encBits);
  speex_bits_insert_terminator(&m_encBits);
  int length = speex_bits_write(&m_encBits, reinterpret_cast<char*>(out + 1), kMaxCodecBytes);
  out[0] = static_cast<uint8_t>(length);
  // Emptied after each frame so the next frame's bits start fresh.
  speex_bits_reset(&m_encBits);
  return 0;
}

int SpeexCodec::DecodeFrame(const uint8_t* in, int16_t* samples) {
  if (!m_decoder) return -1;
  speex_bits_read_from(&m_decBits, reinterpret_cast<const char*>(in + 1), in[0]);
  // Any non-zero result from the library, whether end of stream or a corrupt frame, becomes -1.
  return speex_decode_int(m_decoder, &m_decBits, samples) == 0 ? 0 : -1;
}

}  // namespace wavesmith
