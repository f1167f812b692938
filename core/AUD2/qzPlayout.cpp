/*
 * Fill is the only path from jitter buffer to speaker: it serves the header from the byte queue
 * and, while the queue is short, pops and decodes one packet per loop turn, resampling it when the
 * speed is not 1.0.
 */
#include "core/AUD2/qzPlayout.h"

#include <cstdio>
#include <cstring>

namespace qzcore {

qzPlayout::qzPlayout(const AudioFormat& format, qzJitterBuffer& jitter, qzSpeexPipe& callPipe)
    : format_(format),
      ownPipe_(std::make_unique<qzSpeexPipe>(format)),
      callPipe_(callPipe),
      jitter_(jitter),
      queue_(static_cast<int>(format.bytesPerSec * 10)),
      outputRate_(format.samplesPerSec),
      decoded_(format.BufferBytes()),
      played_(format.BufferBytes()),
      resampled_(static_cast<size_t>(format.BufferBytes() / kMinSpeed * 2)) {
  const uint32_t firstRate = 8000;
  // The resampler is used only away from speed 1.0, which only SetSpeed reaches, and SetSpeed sets
  // its rate first, so this starting output rate is replaced before any use.
  resampler_ = speex_resampler_init(1, format_.samplesPerSec, firstRate, 10, nullptr);
  std::printf("Uj frekv(%p): %u\n", static_cast<void*>(resampler_), firstRate);
}

qzPlayout::~qzPlayout() {
  if (resampler_) speex_resampler_destroy(resampler_);
}

void qzPlayout::SetSpeed(double x) {
  if (x == speed_) return;
  if (x > kMaxSpeed) x = kMaxSpeed;
  if (x < kMinSpeed) x = kMinSpeed;
  previousSpeed_ = speed_;
  speed_ = x;
  // The speed is cut to hundredths before scaling: 1.1 at 16000 samples per second gives 110 *
  // 16000 / 100 = 17600.
  outputRate_ = static_cast<uint32_t>(static_cast<int>(speed_ * 100)) * format_.samplesPerSec / 100;
  if (resampler_) speex_resampler_set_rate(resampler_, format_.samplesPerSec, outputRate_);
}

void qzPlayout::ResamplerRate(uint32_t& in, uint32_t& out) const {
  in = out = 0;
  if (resampler_) speex_resampler_get_rate(resampler_, &in, &out);
}

void qzPlayout::Fill(WaveHeader& header) {
  const int length = static_cast<int>(header.data.size());
  if (!decoded_.Data() || !resampled_.Data()) throw qzExpBufferOutOfRange(queue_.Size(), length);
  for (;;) {
    if (queue_.Size() >= length) {
      queue_.Read(header.data.data(), length);
      // The copy for the recording is made only when played_ can hold the whole buffer; otherwise
      // the header's packet is left as it was.
      if (played_.Length() >= static_cast<size_t>(length)) {
        std::memcpy(played_.Data(), header.data.data(), static_cast<size_t>(length));
        ownPipe_->Encode(played_, PacketOf(header));
      }
      return;
    }
    if (speed_ == 1.0) {
      try {
        packet_ = jitter_.Pop();
      } catch (const qzExpBufferOutOfRange&) {
        // Nothing new: the previous packet is decoded again.
      }
      callPipe_.Decode(packet_, decoded_);
      queue_.Write(decoded_.Data(), static_cast<int>(decoded_.Length()));
    } else {
      packet_ = jitter_.Pop();
      callPipe_.Decode(packet_, decoded_);
      spx_uint32_t inLen = static_cast<spx_uint32_t>(decoded_.SampleCount());
      spx_uint32_t outLen = static_cast<spx_uint32_t>(resampled_.SampleCount());
      speex_resampler_process_int(resampler_, 0, decoded_.Samples(), &inLen, resampled_.Samples(), &outLen);
      // One channel is resampled, so the byte count is outLen times the bytes per sample: 352
      // samples of 16 bits make 704 bytes.
      queue_.Write(resampled_.Data(), static_cast<int>(format_.bitsPerSample * outLen / 8));
    }
  }
}

}  // namespace qzcore
