#pragma once
// qzCallModule2: one voice conversation. Every captured 20 ms buffer is preprocessed, echo-
// cancelled, encoded and sent to the voice gateway; every played buffer is refilled from the
// jitter buffer through the playout with an adaptive playout delay. Both sides go to the call's
// recording. A gateway that refuses (or never answers) leaves the call without devices; the
// object then just waits to be deleted.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/AUD2/AudioFormat.h"
#include "core/AUD2/CallCancel.h"
#include "core/AUD2/CallEnd.h"
#include "core/AUD2/qzCallRecorder.h"
#include "core/AUD2/qzCircBuffer.h"
#include "core/AUD2/qzEchoControl.h"
#include "core/AUD2/qzMicMixer.h"
#include "core/AUD2/qzPlayout.h"
#include "core/AUD2/qzSoundCard.h"
#include "core/AUD2/qzSpeexPipe.h"
#include "core/AUD2/qzVoipSocket.h"
#include "platform/vcl/Strings.h"

namespace qzcore {

class qzCallModule2 : public qzSoundCard {
 public:
  static constexpr int kJitterPackets = 750;   // 15 s
  static constexpr int kPlaybackBuffers = 8;
  static constexpr int kMinTargetMs = 200;
  static constexpr int kMaxTargetMs = 10000;
  static constexpr int kTargetStepMs = 20;
  static constexpr uint64_t kDecaySeconds = 10;  // the target falls once more than this passed

  // The adaptive playout delay; each call starts with its own.
  struct DelayState {
    bool playing = false;
    int targetDelay = kMinTargetMs;   // ms of speech buffered before playing starts
    bool underrunNoted = false;       // this dry episode already raised the target
    int buffered = 0;                 // jitter buffer count x 20 ms
    uint64_t lastAdjustment = 0;      // program-clock ms of the last target change or check
  };

  // Connects to the gateway and waits for its answer (at most 15 s of program time since its
  // last byte); once accepted, opens both devices and starts them. A cancel (from another thread)
  // ends that wait at once as a refusal. The end, shared with the session, tells the call's end
  // once; without one the call has its own.
  qzCallModule2(const AudioFormat& inFormat, const AudioFormat& outFormat, const WideString& recordingFolder,
                int connType, const std::string& ownNick, uint32_t ownId, const std::string& partnerNick,
                uint32_t partnerId, const std::string& gatewayHost, uint16_t gatewayPort, uint32_t userId,
                uint32_t sessionId, CallCancel* cancel = nullptr, std::shared_ptr<CallEnd> end = nullptr);
  ~qzCallModule2() override;
  qzCallModule2(const qzCallModule2&) = delete;
  qzCallModule2& operator=(const qzCallModule2&) = delete;

  // From the export's thread.
  void SetEchoControl(bool on);

  // The playback path's steps; on the sound card's thread while the call runs.
  void FillHeader(WaveHeader& header);
  void FillWithGap(WaveHeader& header);

  bool Accepted() const { return accepted_; }
  bool Stopping() const { return stopping_.load(); }
  DelayState Delay() const { return delay_; }
  qzJitterBuffer& Jitter() { return *jitter_; }
  qzPlayout& Playout() { return *playout_; }
  const std::string& RecordingPath() const { return recorder_->Path(); }

 protected:
  int ThInputOpen(const media::WaveNotice& n) override;
  int ThInputProcess(const media::WaveNotice& n) override;
  int ThInputClose(const media::WaveNotice& n) override;
  int ThOutputOpen(const media::WaveNotice& n) override;
  int ThOutputProcess(const media::WaveNotice& n) override;
  int ThOutputClose(const media::WaveNotice& n) override;

 private:
  AudioFormat inFormat_, outFormat_;
  int connType_;
  std::atomic<bool> stopping_{false};
  bool accepted_ = false;
  DelayState delay_;
  std::shared_ptr<CallEnd> end_;  // outlives the socket, which tells through it

  std::unique_ptr<qzJitterBuffer> jitter_;
  std::unique_ptr<qzSpeexPipe> pipe_;
  std::unique_ptr<qzCallRecorder> recorder_;
  std::unique_ptr<qzVoipSocket> socket_;
  std::unique_ptr<qzPlayout> playout_;
  std::unique_ptr<qzMicMixer> mixer_;
  std::unique_ptr<qzEchoControl> echo_;
  // The call's PCM copies of the device blocks, made once.
  SampleBuffer captured_;
  SampleBuffer played_;
};

}  // namespace qzcore
