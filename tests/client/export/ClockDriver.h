#pragma once
// Moves virtual time whenever the test's user-interface thread sleeps on the clock (the remote
// API's connection wait, the install checks), unless held: a wait for a loopback peer must see
// its reply, not a hurried time-out.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/vcl/Clock.h"

namespace handheldtest {

class ClockDriver {
 public:
  ClockDriver(vcl::VirtualClock& clock, uint32_t stepMs) : clock_(clock), stepMs_(stepMs) {
    thread_ = std::thread([this] {
      while (!stop_) {
        if (!hold_ && clock_.Sleepers() > 0) clock_.Advance(stepMs_);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  ~ClockDriver() {
    stop_ = true;
    thread_.join();
  }
  void Hold(bool hold) { hold_ = hold; }

 private:
  vcl::VirtualClock& clock_;
  uint32_t stepMs_;
  std::atomic<bool> stop_{false}, hold_{false};
  std::thread thread_;
};

}  // namespace handheldtest
