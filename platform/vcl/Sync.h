#pragma once
// Synchronisation objects: events (single and multiple waits), a critical section and a busy flag.
// Every time-out is measured by the clock, so that tests run them in virtual time.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/vcl/Messages.h"  // INFINITE

constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;

namespace vcl {

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// An auto-reset event lets one waiter through per SetEvent and clears itself; a manual-reset
// event stays signalled until ResetEvent.
class TEvent {
 public:
  TEvent(bool manualReset, bool initialState);
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;
  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

 private:
  friend uint32_t WaitForMultiple(const std::vector<TEvent*>& events, bool waitAll, uint32_t timeoutMs);
  const bool manualReset_;
  bool signaled_;  // guarded by the one lock all events share
};

// Waits for any (WAIT_OBJECT_0 + index of the lowest signalled event, which alone is consumed)
// or all (WAIT_OBJECT_0, all consumed together) of the events; WAIT_TIMEOUT when time runs out.
uint32_t WaitForMultiple(const std::vector<TEvent*>& events, bool waitAll, uint32_t timeoutMs);

// Recursive, as the platform's critical sections are. Also usable with std::lock_guard.
class TCriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex m_;
};

// A one-at-a-time guard: a second taker is refused, not queued.
class TBusyFlag {
 public:
  // True when the flag was free and is now taken by the caller.
  bool TryAcquire() { return !busy_.exchange(true, std::memory_order_acq_rel); }
  void Release() { busy_.store(false, std::memory_order_release); }
  bool Busy() const { return busy_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> busy_{false};
};

}  // namespace vcl
