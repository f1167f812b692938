/*
 * Watches each playback buffer's peak and, under one mutex shared with the switch and the getters,
 * lowers and restores the microphone through the mixer; RestoreLocked is the only place that puts
 * the saved volume back.
 */
#include "core/AUD2/qzEchoControl.h"

#include "core/CoreLog.h"

namespace qzcore {

qzEchoControl::qzEchoControl(qzMicMixer* mixer) : mixer_(mixer) {}

qzEchoControl::~qzEchoControl() {
  std::lock_guard<std::mutex> g(mu_);
  RestoreLocked();
}

void qzEchoControl::RestoreLocked() {
  if (lowered_ && mixer_) mixer_->SetVolume(saved_);
  lowered_ = false;
}

int qzEchoControl::HandleEcho(const WaveHeader& header) {
  return HandleEcho(reinterpret_cast<const int16_t*>(header.data.data()), header.data.size() / 2);
}

int qzEchoControl::HandleEcho(const int16_t* samples, size_t count) {
  CORE_LOG("qzCallModule2::HandleEcho() - begin..");
  int high = -32768, low = 32767;
  for (size_t i = 0; i < count; ++i) {
    if (samples[i] > high) high = samples[i];
    if (samples[i] < low) low = samples[i];
  }
  // The level is the larger of the highest sample and the negated lowest: samples from -8000 to
  // 7000 give 8000, above kLoudLevel; an empty buffer gives 0.
  const int level = count == 0 ? 0 : (high > -low ? high : -low);

  std::lock_guard<std::mutex> g(mu_);
  if (on_) {
    if (level > kLoudLevel) {
      if (!lowered_ && mixer_) {
        saved_ = mixer_->GetVolume();
        lowered_ = true;
        // Only the first loud buffer saves and halves the volume, 40000 to 20000; later loud ones
        // just renew the hold.
        mixer_->SetVolume(saved_ / 2);
      }
      hold_ = kHoldBuffers;
    } else {
      if (hold_ > 0) --hold_;
      if (lowered_ && hold_ == 0 && mixer_) RestoreLocked();
    }
  }
  CORE_LOG("qzCallModule2::HandleEcho() - end..");
  return level;
}

void qzEchoControl::SetEchoControl(bool on) {
  std::lock_guard<std::mutex> g(mu_);
  on_ = on;
  if (!on) RestoreLocked();
}

bool qzEchoControl::EchoControlOn() {
  std::lock_guard<std::mutex> g(mu_);
  return on_;
}

bool qzEchoControl::MicrophoneLowered() {
  std::lock_guard<std::mutex> g(mu_);
  return lowered_;
}

uint32_t qzEchoControl::SavedVolume() {
  std::lock_guard<std::mutex> g(mu_);
  return saved_;
}

int qzEchoControl::Hold() {
  std::lock_guard<std::mutex> g(mu_);
  return hold_;
}

}  // namespace qzcore
