/*
 * Runs a keep-alive count on its own thread. The count starts at maxIdle and drops by one for each
 * second of clock time, checked about every 100 ms. At zero it sends PING through the manager, and
 * at minus maxWait it raises the ping-timeout callback. Reset restores the count from outside.
 * Stop sets the flag, wakes the wait and waits on ended_, which Process sets as its last step.
 */
#include "core/comm/Pinger4.h"

#include "core/Callbacks.h"
#include "core/CoreLog.h"
#include "core/comm/TelManner2.h"
#include "platform/vcl/Clock.h"

namespace qzcore {

Pinger4::Pinger4(TelManner2* manager, int maxIdle, int maxWait)
    : manager_(manager), maxIdle_(maxIdle), minusMaxWait_(-maxWait), counter_(maxIdle) {
  Start(false, 0);
}

Pinger4::~Pinger4() {
  Stop();
  if (!StopThread())
    CORE_LOG("Pinger4::~Pinger4() - thread did not end in %u ms, abandoned.", unsigned(kDefaultStopWait));
}

bool Pinger4::Stop(uint32_t waitMs) {
  // Only the first Stop signals wake_, so the wait on ended_ is the only cost of repeated calls.
  if (!stop_.exchange(true)) wake_.SetEvent();
  return ended_.WaitFor(waitMs) == vcl::wrSignaled;
}

uint32_t Pinger4::Process() {
  try {
    uint64_t last = vcl::GetClock().TickMs();
    while (!stop_.load()) {
      wake_.WaitFor(100);
      if (stop_.load()) break;
      const uint64_t now = vcl::GetClock().TickMs();
      if (now - last < 1000) continue;
      last = now;
      // With maxIdle 30 and maxWait 10: PING at count 0 after 30 s, then the timeout at -10 ten
      // seconds later. The count keeps falling, so each fires once per Reset.
      const int c = --counter_;
      if (c == 0) {
        CORE_LOG("Pinger4::Process() - Time is up, pinging");
        manager_->SendCommand(TelManner2::kPing, 0);
      } else if (c == minusMaxWait_) {
        CORE_LOG("Pinger4::Process() - No response to ping, dying");
        RaiseCallback(CB_TELMAN, "dsd", CB_TELMAN_PINGTIMEOUT, "Connection to TelMan pingged out.", "waittime",
                      -minusMaxWait_);
      }
    }
  } catch (...) {
  }
  // Reached after a normal stop or a swallowed exception, so Stop's wait is released either way.
  ended_.SetEvent();
  return 0;
}

}  // namespace qzcore
