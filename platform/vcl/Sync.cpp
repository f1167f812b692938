/*
 * Implements events on one process-wide mutex and condition variable. Setters change a flag under
 * the lock and wake every waiter; each waiter then rechecks its own predicate under that lock, so
 * waits on several events see a consistent snapshot. Finite time-outs go through the program's
 * clock rather than the condition variable directly.
 */
#include "platform/vcl/Sync.h"

#include <condition_variable>
#include <functional>

#include "platform/vcl/Clock.h"

namespace vcl {
namespace {

// All events share one lock and one condition, so that a wait on several of them checks and
// consumes them atomically. Events are set rarely enough that waking every waiter is cheap.
std::mutex& Mu() {
  // Allocated and never destroyed, so events keep working while static objects are torn down.
  static std::mutex* m = new std::mutex;
  return *m;
}
std::condition_variable& Cv() {
  static std::condition_variable* c = new std::condition_variable;
  return *c;
}

bool Wait(std::unique_lock<std::mutex>& lk, uint32_t timeoutMs, const std::function<bool()>& ready) {
  if (timeoutMs == INFINITE) {
    Cv().wait(lk, ready);
    return true;
  }
  return GetClock().WaitFor(Cv(), lk, timeoutMs, ready);
}

}  // namespace

TEvent::TEvent(bool manualReset, bool initialState) : manualReset_(manualReset), signaled_(initialState) {}

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> g(Mu());
    signaled_ = true;
  }
  Cv().notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> g(Mu());
  signaled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(Mu());
  // An auto-reset event is consumed under the same lock as the check, so only one waiter passes
  // per SetEvent.
  if (!Wait(lk, timeoutMs, [&] { return signaled_; })) return wrTimeout;
  if (!manualReset_) signaled_ = false;
  return wrSignaled;
}

uint32_t WaitForMultiple(const std::vector<TEvent*>& events, bool waitAll, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(Mu());
  auto ready = [&] {
    size_t set = 0;
    for (auto* e : events) set += e->signaled_ ? 1 : 0;
    // An empty list is never ready when waiting for all, so such a call ends only by time-out.
    return waitAll ? !events.empty() && set == events.size() : set > 0;
  };
  if (!Wait(lk, timeoutMs, ready)) return WAIT_TIMEOUT;
  if (waitAll) {
    for (auto* e : events) {
      if (!e->manualReset_) e->signaled_ = false;
    }
    return WAIT_OBJECT_0;
  }
  // Only the lowest-indexed signalled event is consumed; the others stay set.
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i]->signaled_) {
      if (!events[i]->manualReset_) events[i]->signaled_ = false;
      return WAIT_OBJECT_0 + static_cast<uint32_t>(i);
    }
  }
  return WAIT_TIMEOUT;
}

}  // namespace vcl
