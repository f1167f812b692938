#pragma once
// Moves virtual time whenever the test's user-interface thread sleeps on the clock (the remote
// API's connection wait, the install checks). While held (a wait for a loopback peer, which must
// see its reply rather than a hurried time-out) only when the waiter and a worker both sleep, as
// a worker's retry pause does.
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
        const int sleepers = clock_.Sleepers();
        if (sleepers >= (hold_ ? 2 : 1)) {
          clock_.Advance(stepMs_);
          // A sleeper whose time has come counts until it runs again: give it that moment, so a
          // pause is not lengthened by a step it did not wait for.
          const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
          while (clock_.Sleepers() >= sleepers && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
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
