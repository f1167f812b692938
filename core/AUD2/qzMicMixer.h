#pragma once
// qzMicMixer: the call's handle on the capture line's volume (one unsigned value), and the input
// level stage AdjustInput. Without a volume control it reads 0 and ignores a set.
#include <cstdint>
#include <memory>

#include "core/AUD2/SampleBuffer.h"
#include "platform/media/Mixer.h"

namespace qzcore {

class qzMicMixer {
 public:
  // The platform's mixer of the capture device (the device setting's card).
  qzMicMixer();
  // The given mixer; null: a line without a volume control.
  explicit qzMicMixer(std::unique_ptr<media::MicMixer> mixer);
  ~qzMicMixer();

  bool HasControl() const { return control_ && control_->HasControl(); }
  uint32_t GetVolume();
  void SetVolume(uint32_t v);

  // Called for every captured buffer that holds speech, before echo cancellation. Keeps the
  // counter and the peak; the gain stays 1.0, so the samples pass unchanged (docs/architecture.md).
  void AdjustInput(SampleBuffer& frame);
  double Gain() const { return gain_; }
  unsigned Counter() const { return counter_; }
  int Peak() const { return peak_; }

 private:
  std::unique_ptr<media::MicMixer> control_;
  double gain_ = 1.0;
  unsigned counter_ = 0;
  int peak_ = 0;
};

}  // namespace qzcore
