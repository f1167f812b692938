/*
 * Waits on one descriptor until it is ready or a deadline in program-clock ticks passes. An
 * eventfd, rung by a clock time listener, interrupts the system poll when the virtual clock
 * changes. Each system wait is capped at one second, so the deadline is rechecked at least that
 * often.
 */
#include "core/ClockPoll.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/vcl/Clock.h"

namespace qzcore {

namespace {

// Owned jointly by the waiter and its time listener, which may still run after removal.
struct Wake {
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ~Wake() {
    if (fd >= 0) ::close(fd);
  }
  void Ring() const {
    uint64_t one = 1;
    if (fd >= 0) (void)!::write(fd, &one, sizeof one);
  }
  void Drain() const {
    uint64_t v;
    if (fd >= 0) (void)!::read(fd, &v, sizeof v);
  }
};

}  // namespace

int ClockPoll(int fd, short events, uint32_t timeoutMs, std::atomic<int>* waiting) {
  vcl::Clock& clock = vcl::GetClock();
  // Shared with the listener's lambda, so the eventfd stays open if the listener runs after
  // removal.
  auto wake = std::make_shared<Wake>();
  const int listener = vcl::AddTimeListener([wake](vcl::TimeChange) { wake->Ring(); });
  const uint64_t deadline = clock.TickMs() + timeoutMs;
  if (waiting) ++*waiting;
  int result = 0;
  for (;;) {
    const uint64_t now = clock.TickMs();
    // For example, a timeout of 2500 with no clock jumps waits 1000, 1000, then 500 ms. Once the
    // deadline has passed, a waitMs of 0 gives one last non-blocking check, so readiness at the
    // deadline is still reported.
    const int waitMs = now >= deadline ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, 1000));
    pollfd fds[2] = {{fd, events, 0}, {wake->fd, POLLIN, 0}};
    // When eventfd failed, only the descriptor is polled, and a clock jump is noticed within the
    // one-second cap.
    const int r = ::poll(fds, wake->fd >= 0 ? 2 : 1, waitMs);
    if (r < 0) {
      // An interrupted wait loops back, recomputes the remaining time and retries.
      if (errno == EINTR) continue;
      result = -1;
      break;
    }
    if (fds[0].revents) {
      result = fds[0].revents;
      break;
    }
    if (fds[1].revents) wake->Drain();
    if (clock.TickMs() >= deadline) break;
  }
  if (waiting) --*waiting;
  vcl::RemoveTimeListener(listener);
  return result;
}

}  // namespace qzcore
