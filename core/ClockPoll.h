#pragma once
// A poll on one descriptor bounded in program-clock time: a virtual clock that moves wakes it
// (through the clock's time listeners), the real clock bounds each system wait.
#include <atomic>
#include <cstdint>

namespace qzcore {

// The descriptor's revents once any of events (or an error or hang-up) is ready; 0 when
// timeoutMs of clock time passed first; -1 when poll itself failed. waiting, when given, counts
// this wait from the moment its deadline is fixed until it ends.
int ClockPoll(int fd, short events, uint32_t timeoutMs, std::atomic<int>* waiting = nullptr);

}  // namespace qzcore
