#include "platform/vcl/Timer.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/vcl/Clock.h"
#include "platform/vcl/Messages.h"

namespace vcl {

struct TimerSchedule {
  std::vector<TTimer*> running;  // touched on the user-interface thread only
  uint64_t nextOrder = 0;
  std::atomic<bool> clockReplaced{false};
  std::atomic<uint64_t> replacedAt{0};  // the new clock's tick when it was installed

  TimerSchedule() {
    // Another clock means other ticks: every running timer then starts its interval afresh,
    // counted from the installation (the loop may turn only later).
    AddTimeListener([this](TimeChange change) {
      if (change == TimeChange::ClockReplaced) {
        replacedAt = GetClock().TickMs();
        clockReplaced = true;
      }
      msgloop::Wake();
    });
  }

  static TimerSchedule& Get() {
    static TimerSchedule* s = new TimerSchedule;  // never destroyed: its listener outlives statics
    return *s;
  }

  void Arm(TTimer* t, uint64_t now) {
    t->due_ = now + t->interval_;
    t->order_ = ++nextOrder;
  }

  void Remove(TTimer* t) {
    if (!t->running_) return;
    t->running_ = false;
    std::erase(running, t);
  }

  void RunDue() {
    const uint64_t now = GetClock().TickMs();
    if (clockReplaced.exchange(false)) {
      for (auto* t : running) Arm(t, std::min(now, replacedAt.load()));
    }
    // Only what is due at the start fires, so slow handlers cannot keep this loop going.
    for (;;) {
      TTimer* next = nullptr;
      for (auto* t : running) {
        if (t->due_ > now) continue;
        if (!next || t->due_ < next->due_ || (t->due_ == next->due_ && t->order_ < next->order_)) next = t;
      }
      if (!next) return;
      Arm(next, std::max(now, GetClock().TickMs()));
      TNotifyEvent handler = next->onTimer_;  // the handler may free its own timer
      try {
        handler(next);
      } catch (...) {
        msgloop::ReportException(std::current_exception());
      }
    }
  }

  int64_t NextDueIn() {
    if (running.empty()) return -1;
    uint64_t due = UINT64_MAX;
    for (auto* t : running) due = std::min(due, t->due_);
    uint64_t now = GetClock().TickMs();
    return due <= now ? 0 : static_cast<int64_t>(due - now);
  }
};

TTimer::TTimer() = default;

TTimer::~TTimer() { TimerSchedule::Get().Remove(this); }

void TTimer::SetInterval(uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Restart();
}

void TTimer::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Restart();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  Restart();
}

void TTimer::Restart() {
  auto& s = TimerSchedule::Get();
  s.Remove(this);
  if (enabled_ && interval_ > 0 && onTimer_) {
    s.Arm(this, GetClock().TickMs());
    running_ = true;
    s.running.push_back(this);
  }
  msgloop::Wake();  // the loop sets its wake-up for the new schedule
}

namespace timers {
void RunDue() { TimerSchedule::Get().RunDue(); }
int64_t NextDueIn() { return TimerSchedule::Get().NextDueIn(); }
}  // namespace timers
}  // namespace vcl
