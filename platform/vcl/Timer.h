#pragma once
// TTimer: an interval event on the user-interface thread, timed by the clock.
//
// A timer runs while it is enabled, has a non-zero interval and a handler; any change of these
// restarts its interval, so switching it off and on starts counting afresh. Due timers fire when
// the loop runs, earliest first. Like the platform's timer messages, a timer that fell behind fires
// once and counts its next interval from then. In virtual time, advancing the clock makes the due
// timers fire at the loop's next turn. Use timers on the user-interface thread only.
#include <cstdint>

#include "platform/vcl/Object.h"

namespace vcl {

class TTimer : public TObject {
 public:
  TTimer();
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  const TNotifyEvent& OnTimer() const { return onTimer_; }
  void SetOnTimer(TNotifyEvent handler);

 private:
  friend struct TimerSchedule;
  void Restart();

  uint32_t interval_ = 1000;
  bool enabled_ = true;
  TNotifyEvent onTimer_;
  bool running_ = false;
  uint64_t due_ = 0;
  uint64_t order_ = 0;
};

namespace timers {
// For the loop, on the user-interface thread.
// Fires the timers that are due now, earliest first; each at most once per call.
void RunDue();
// Milliseconds of clock time until the next timer is due (0 when one is due), -1 when none runs.
int64_t NextDueIn();
}  // namespace timers

}  // namespace vcl
