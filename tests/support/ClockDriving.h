#pragma once
// For the threads that drive a virtual clock while real threads sleep on it.
#include <chrono>
#include <optional>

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

}  // namespace testsupport
