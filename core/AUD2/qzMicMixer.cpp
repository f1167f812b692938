#include "core/AUD2/qzMicMixer.h"

#include <cstdlib>

namespace qzcore {

qzMicMixer::qzMicMixer() : control_(media::CreateMicMixer()) {}

qzMicMixer::qzMicMixer(std::unique_ptr<media::MicMixer> mixer) : control_(std::move(mixer)) {}

qzMicMixer::~qzMicMixer() = default;

uint32_t qzMicMixer::GetVolume() { return control_ ? control_->GetVolume() : 0; }

void qzMicMixer::SetVolume(uint32_t v) {
  if (control_) control_->SetVolume(v);
}

void qzMicMixer::AdjustInput(SampleBuffer& frame) {
  const int16_t* s = frame.Samples();
  int peak = 0;
  for (size_t i = 0; i < frame.SampleCount(); ++i)
    if (std::abs(s[i]) > std::abs(peak)) peak = s[i];
  peak_ = peak;
  // Every 26 voiced buffers the level is looked at anew. The gain law is not settled, so the
  // gain is held at 1.0: a law made up here would reshape every call's speech.
  if (counter_ > 25) counter_ = 0;
  ++counter_;
  if (gain_ != 1.0 && peak != 0) {
    const double scale = 30000.0 * gain_ / std::abs(peak);
    int16_t* w = frame.Samples();
    for (size_t i = 0; i < frame.SampleCount(); ++i) {
      double v = w[i] * scale;
      w[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
  }
}

}  // namespace qzcore
