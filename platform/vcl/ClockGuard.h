#pragma once
// Sleeps that could never end. Only another thread can move a virtual clock past a sleep of the
// thread that installed it (SetClock). When that thread sleeps while no driver of the clock is
// registered and the clock's time stands still for kUnmovedSleepLimit of real time, the sleep ends
// with UnmovedClockSleep, whose message names the caller of the sleep, instead of never ending.
// A thread that moves the clock while others sleep on it registers itself for its lifetime.
#include <chrono>
#include <stdexcept>

#include "platform/vcl/Clock.h"

namespace vcl {

inline constexpr std::chrono::seconds kUnmovedSleepLimit{10};

class UnmovedClockSleep : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class ClockDriverRegistration {
 public:
  explicit ClockDriverRegistration(VirtualClock& clock);
  ~ClockDriverRegistration();
  ClockDriverRegistration(const ClockDriverRegistration&) = delete;
  ClockDriverRegistration& operator=(const ClockDriverRegistration&) = delete;

 private:
  VirtualClock& clock_;
};

}  // namespace vcl
