#pragma once
// For the threads that drive a virtual clock while real threads sleep on it.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/vcl/Clock.h"

namespace testsupport {

// Tells a driver how many threads sleep on the clock, but only once every one of them is parked
// on a deadline still ahead: a thread that the last step released and that has not yet run would
// otherwise be passed by the next step (its wait ends late, or a time-out fires that it would have
// prevented). One released thread that stays in its wait for a long real time waits for more than
// the clock (a lock that a sleeper holds): then the count is given anyway, so the driver goes on.
class SleeperGate {
 public:
  static constexpr std::chrono::milliseconds kPatience{1000};

  // The threads blocked on the clock, or -1 while the driver should hold still.
  int Sleepers(vcl::VirtualClock& clock) {
    const vcl::VirtualClock::SleeperCount n = clock.CountSleepers();
    if (n.blocked == n.waiting) {
      released_.reset();
      return n.blocked;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!released_) released_ = now;
    return now - *released_ >= kPatience ? n.blocked : -1;
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> released_;
};

// Runs action while the clock moves on whenever somebody waits on it: a gateway worker's pause
// before it sends again passes.
inline void WithRetriesPassing(vcl::VirtualClock& clock, const std::function<void()>& action) {
  std::atomic<bool> done{false};
  std::thread driver([&] {
    while (!done.load())
      if (clock.Waiting() > 0)
        clock.Advance(100);
      else
        std::this_thread::yield();
  });
  action();
  done.store(true);
  driver.join();
}

}  // namespace testsupport
