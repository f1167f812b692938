#pragma once
// Moves virtual time whenever the test's user-interface thread sleeps on the clock (the remote
// API's connection wait, the install checks). While held (a wait for a loopback peer, which must
// see its reply rather than a hurried time-out) only when the waiter and a worker both sleep, as
// a worker's retry pause does.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/vcl/Clock.h"
#include "platform/vcl/ClockGuard.h"
#include "tests/support/ClockDriving.h"

namespace handheldtest {

class ClockDriver {
 public:
  ClockDriver(vcl::VirtualClock& clock, uint32_t stepMs) : clock_(clock), driving_(clock), stepMs_(stepMs) {
    thread_ = std::thread([this] {
      while (!stop_) {
        // Only once every sleeper the last step released has run and slept again: under load a
        // pause would otherwise grow by the steps taken while its thread waited for a core.
        if (gate_.Sleepers(clock_) >= (hold_ ? 2 : 1)) clock_.Advance(stepMs_);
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
  vcl::ClockDriverRegistration driving_;
  uint32_t stepMs_;
  std::atomic<bool> stop_{false}, hold_{false};
  testsupport::SleeperGate gate_;
  std::thread thread_;
};

}  // namespace handheldtest
