#pragma once
// The call's blunt echo tool: while the partner's voice played to the loudspeaker is loud (above a
// fifth of full scale), the microphone volume is halved; it is restored after 20 quiet playback
// buffers (400 ms). One object per call, so its state starts afresh with every call. A lowered
// microphone is also restored when the control is switched off and when the object goes with its
// call, so that a call never leaves the user's microphone at half volume.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/AUD2/WaveHeader.h"
#include "core/AUD2/qzMicMixer.h"

namespace qzcore {

class qzEchoControl {
 public:
  static constexpr int kLoudLevel = 6553;
  static constexpr int kHoldBuffers = 20;
  static constexpr uint32_t kStartVolume = 26214;

  // mixer may be null (a call without a capture device); it must outlive this object.
  explicit qzEchoControl(qzMicMixer* mixer);
  ~qzEchoControl();
  qzEchoControl(const qzEchoControl&) = delete;
  qzEchoControl& operator=(const qzEchoControl&) = delete;

  // After a playback buffer was filled; returns its level (the largest sample magnitude).
  int HandleEcho(const WaveHeader& header);
  int HandleEcho(const int16_t* samples, size_t count);
  // From the export's thread.
  void SetEchoControl(bool on);

  bool EchoControlOn();
  bool MicrophoneLowered();
  uint32_t SavedVolume();
  int Hold();

 private:
  void RestoreLocked();

  std::mutex mu_;  // the export's thread switches while the sound card's thread handles buffers
  qzMicMixer* mixer_;
  bool on_ = false;
  bool lowered_ = false;
  uint32_t saved_ = kStartVolume;
  int hold_ = 0;
};

}  // namespace qzcore
