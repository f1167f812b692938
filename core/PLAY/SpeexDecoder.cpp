/*
 * Wraps one Speex decoder for a single recording channel. The constructor picks the mode from the
 * rate and applies the decoder settings. Decode feeds one packet through the decoder's bit buffer
 * and maps the library's results to 0–3.
 */
#include "core/PLAY/SpeexDecoder.h"

#include <cstring>

namespace qzcore {

SpeexDecoder::SpeexDecoder(uint32_t rate) {
  int mode;
  switch (rate) {
    case 8000: mode = SPEEX_MODEID_NB; break;
    case 16000: mode = SPEEX_MODEID_WB; break;
    case 32000: mode = SPEEX_MODEID_UWB; break;
    // Any other rate leaves state_ null and bits_ never initialised; the destructor and Decode
    // both test state_ first.
    default: return;
  }
  speex_bits_init(&bits_);
  state_ = speex_decoder_init(speex_lib_get_mode(mode));
  if (!state_) {
    // Freed here because the destructor skips everything once state_ is null.
    speex_bits_destroy(&bits_);
    return;
  }
  spx_int32_t r = static_cast<spx_int32_t>(rate);
  speex_decoder_ctl(state_, SPEEX_SET_SAMPLING_RATE, &r);
  int off = 0;
  speex_decoder_ctl(state_, SPEEX_SET_ENH, &off);
  // For example, 16000 Hz wideband gives 320 samples per 20 ms frame.
  speex_decoder_ctl(state_, SPEEX_GET_FRAME_SIZE, &frameSamples_);
}

SpeexDecoder::~SpeexDecoder() {
  if (!state_) return;
  speex_decoder_destroy(state_);
  speex_bits_destroy(&bits_);
}

int SpeexDecoder::Decode(const uint8_t* packet, int bytes, int16_t* out) {
  if (!state_) {
    // Without a decoder, frameSamples_ is still 0, so nothing is written to out, and 2 is
    // reported.
    std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(frameSamples_));
    return 2;
  }
  // speex_bits_read_from copies the bytes; the pointer is non-const only by its signature.
  speex_bits_read_from(&bits_, const_cast<char*>(reinterpret_cast<const char*>(packet)), bytes);
  const int r = speex_decode_int(state_, &bits_, out);
  if (r == -1) return 1;
  if (r == -2) return 2;
  // A negative remainder means the decoder read past the bits the packet held.
  if (speex_bits_remaining(&bits_) < 0) return 3;
  return 0;
}

}  // namespace qzcore
