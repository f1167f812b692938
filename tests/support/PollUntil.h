#pragma once
// Polls a condition in real time until it holds or the bound passes, for state that no event
// announces (a file growing, a thread leaving). True when it held.
#include <chrono>
#include <thread>

namespace testsupport {

template <typename Pred>
bool PollUntil(Pred pred, int boundMs, int stepMs = 2) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
  return true;
}

}  // namespace testsupport
