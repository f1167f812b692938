#pragma once
// The engines' output device with one write held back: once armed, the next write waits until a
// stop has reset the device (or half a second after the stop began) and only then reaches it.
// That is a buffer the engine's thread hands back to the device just as a stop comes; the
// engine must not leave it with the device after the reset, where it would play on.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/media/WaveDevice.h"

namespace testsupport {

struct WriteGate {
  std::mutex mu;
  std::condition_variable cv;
  bool armed = false, writing = false, stopBegun = false, reset = false;

  void Set(bool WriteGate::*flag) {
    {
      std::lock_guard<std::mutex> g(mu);
      this->*flag = true;
    }
    cv.notify_all();
  }
  bool Is(bool WriteGate::*flag) {
    std::lock_guard<std::mutex> g(mu);
    return this->*flag;
  }
};

class HeldWriteOut : public media::WaveOutDevice {
 public:
  HeldWriteOut(std::unique_ptr<media::WaveOutDevice> inner, std::shared_ptr<WriteGate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}
  int Id() const override { return inner_->Id(); }
  const media::WaveFormat& Format() const override { return inner_->Format(); }
  int Open(const media::WaveFormat& f, media::WaveNoticeHandler h) override { return inner_->Open(f, std::move(h)); }
  int Prepare(media::WaveBuffer& b) override { return inner_->Prepare(b); }
  int Unprepare(media::WaveBuffer& b) override { return inner_->Unprepare(b); }
  int Pause() override { return inner_->Pause(); }
  int Restart() override { return inner_->Restart(); }
  int Close() override { return inner_->Close(); }
  int Reset() override {
    const int r = inner_->Reset();
    gate_->Set(&WriteGate::reset);
    return r;
  }
  int Write(media::WaveBuffer& b) override {
    std::unique_lock<std::mutex> l(gate_->mu);
    if (gate_->armed && !gate_->writing) {
      gate_->writing = true;
      gate_->cv.notify_all();
      gate_->cv.wait_for(l, std::chrono::seconds(30), [&] { return gate_->stopBegun; });
      gate_->cv.wait_for(l, std::chrono::milliseconds(500), [&] { return gate_->reset; });
    }
    l.unlock();
    return inner_->Write(b);
  }

 private:
  std::unique_ptr<media::WaveOutDevice> inner_;
  std::shared_ptr<WriteGate> gate_;
};

// Makes the program's output devices held ones on the device setting while the object lives.
class ScopedHeldWriteOut {
 public:
  ScopedHeldWriteOut() {
    media::SetWaveOutDeviceFactory([g = gate_] {
      return std::make_unique<HeldWriteOut>(media::CreateAlsaWaveOutDevice(media::AlsaDeviceName()), g);
    });
  }
  ~ScopedHeldWriteOut() { media::SetWaveOutDeviceFactory({}); }
  ScopedHeldWriteOut(const ScopedHeldWriteOut&) = delete;
  ScopedHeldWriteOut& operator=(const ScopedHeldWriteOut&) = delete;
  WriteGate& Gate() { return *gate_; }

 private:
  std::shared_ptr<WriteGate> gate_ = std::make_shared<WriteGate>();
};

}  // namespace testsupport
