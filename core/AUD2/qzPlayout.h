#pragma once
// qzPlayout: turns the partner's packets into the call's 20 ms playback buffers. Packets are
// decoded into a PCM queue, through a resampler when the speed is not 1.0 (so the queue, and the
// jitter buffer behind it, drain faster or slower than real time), and each played buffer is
// re-encoded with a pipe of its own into the header's packet for the recording.
// Used on the sound card's thread only.
#include <memory>

#include <speex/speex_resampler.h>

#include "core/AUD2/AudioFormat.h"
#include "core/AUD2/SampleBuffer.h"
#include "core/AUD2/WaveHeader.h"
#include "core/AUD2/qzByteRing.h"
#include "core/AUD2/qzCircBuffer.h"
#include "core/AUD2/qzSpeexPipe.h"

namespace qzcore {

class qzPlayout {
 public:
  static constexpr double kMinSpeed = 0.85;
  static constexpr double kMaxSpeed = 1.15;

  qzPlayout(const AudioFormat& format, qzJitterBuffer& jitter, qzSpeexPipe& callPipe);
  ~qzPlayout();
  qzPlayout(const qzPlayout&) = delete;
  qzPlayout& operator=(const qzPlayout&) = delete;

  // Limited to 0.85..1.15; an unchanged speed leaves the resampler alone.
  void SetSpeed(double x);
  double GetSpeed() const { return speed_; }
  double PreviousSpeed() const { return previousSpeed_; }
  uint32_t OutputRate() const { return outputRate_; }
  // The rates the resampler is set to now (diagnosis).
  void ResamplerRate(uint32_t& in, uint32_t& out) const;
  int Queued() const { return queue_.Size(); }

  // Fills the header's data block with the next buffer and its packet with that buffer encoded.
  // Throws qzExpBufferOutOfRange when, away from speed 1.0, the jitter buffer runs dry, and
  // qzExpBufferFull when more than 10 s would be queued.
  void Fill(WaveHeader& header);

 private:
  AudioFormat format_;
  std::unique_ptr<qzSpeexPipe> ownPipe_;
  qzSpeexPipe& callPipe_;
  qzJitterBuffer& jitter_;
  qzByteRing queue_;
  double speed_ = 1.0;
  double previousSpeed_ = 1.0;
  uint32_t outputRate_;
  SpeexResamplerState* resampler_ = nullptr;
  SampleBuffer decoded_;
  SampleBuffer played_;
  SampleBuffer resampled_;  // one frame made longer by the slowest speed: 1505 bytes at 16 kHz
  VoicePacket packet_;
};

}  // namespace qzcore
