#pragma once
// The one source of time. Every interval, time-out and watchdog reads it, so that tests
// can replace it with virtual time and check "after 300 s" in milliseconds of real time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vcl {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic milliseconds since an arbitrary start.
  virtual uint64_t TickMs() = 0;
  // Wall time as milliseconds since the Unix epoch (UTC).
  virtual int64_t WallMs() = 0;
  virtual void Sleep(uint32_t ms) = 0;
  // Waits on cv until pred holds or timeoutMs of this clock's time has passed. True when pred held.
  virtual bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                       const std::function<bool()>& pred) = 0;
};

// The real clock: steady_clock and system_clock.
class SystemClock final : public Clock {
 public:
  uint64_t TickMs() override;
  int64_t WallMs() override;
  void Sleep(uint32_t ms) override;
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
               const std::function<bool()>& pred) override;
};

// Time that moves only when a test advances it. Sleepers and waiters wake when their
// deadline is reached. Listeners hear of every advance of this clock.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(int64_t wallStartMs = 1700000000000LL);
  uint64_t TickMs() override;
  int64_t WallMs() override;
  void Sleep(uint32_t ms) override;
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
               const std::function<bool()>& pred) override;

  // Moves time forward; blocked sleepers whose deadline passed are released.
  void Advance(uint64_t ms);
  void SetWallMs(int64_t wallMs);
  // Number of threads currently blocked in Sleep or WaitFor on this clock.
  int Sleepers();
  // Of those, the ones whose deadline is still ahead. A sleeper that an Advance released counts in
  // Sleepers() until it has run and left, but not here: a driver that advances only while the two
  // agree never moves time past a thread that has not yet seen the last step.
  int Waiting();
  // Whether that thread is blocked on this clock with its deadline still ahead: a driver that must
  // move time only while one thread waits (and not while it works) asks this.
  bool IsWaiting(std::thread::id thread);
  // Both, read at once.
  struct SleeperCount {
    int blocked = 0;
    int waiting = 0;
  };
  SleeperCount CountSleepers();
  // Called (outside the clock's lock) after every Advance.
  using Listener = std::function<void()>;
  int AddListener(Listener l);
  void RemoveListener(int id);

 private:
  std::mutex mu_;
  std::condition_variable advanced_;
  uint64_t tick_ = 0;
  int64_t wallOffset_;
  int sleepers_ = 0;
  std::multiset<uint64_t> deadlines_;  // one per sleeper
  std::multimap<std::thread::id, uint64_t> threadDeadlines_;  // the same, by thread
  int nextListener_ = 1;
  std::vector<std::pair<int, Listener>> listeners_;
};

// The clock in use; the system clock unless a test installed another.
Clock& GetClock();
// Installs c (not owned) as the clock; nullptr restores the system clock.
void SetClock(Clock* c);

// Changes of time that a timed wait cannot see by itself: a virtual clock moved forward, or
// another clock installed. The timer scheduler listens here rather than on one clock object,
// which a test may destroy while timers still exist. Listeners are called outside any lock,
// on the thread that made the change.
enum class TimeChange { Advanced, ClockReplaced };
using TimeListener = std::function<void(TimeChange)>;
int AddTimeListener(TimeListener l);
void RemoveTimeListener(int id);

// Installs a virtual clock for a scope (tests).
class ScopedVirtualClock {
 public:
  explicit ScopedVirtualClock(int64_t wallStartMs = 1700000000000LL) : clock_(wallStartMs) { SetClock(&clock_); }
  ~ScopedVirtualClock() { SetClock(nullptr); }
  VirtualClock& operator*() { return clock_; }
  VirtualClock* operator->() { return &clock_; }

 private:
  VirtualClock clock_;
};

}  // namespace vcl

// The platform's names, as the program calls them.
inline uint32_t GetTickCount() { return static_cast<uint32_t>(vcl::GetClock().TickMs()); }
inline void Sleep(uint32_t ms) { vcl::GetClock().Sleep(ms); }
