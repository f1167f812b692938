#pragma once
// The keep-alive of the manager connection: PING after maxidle seconds without data from the
// manager, CB_TELMAN 45 after maxwait seconds more. Data from the manager resets the count.
// Counts one step per second of program-clock time, looking every 100 ms.
#include <atomic>
#include <cstdint>

#include "platform/vcl/Sync.h"
#include "scp/qz/Thread.h"

namespace qzcore {

class TelManner2;

class Pinger4 : public qz::Thread {
 public:
  Pinger4(TelManner2* manager, int maxIdle, int maxWait);
  ~Pinger4() override;

  void Reset() { counter_.store(maxIdle_); }
  // Sets the stop flag and waits up to waitMs for the body to end: true when it has (a body held
  // in a callback may not have).
  bool Stop(uint32_t waitMs = 2000);
  int Counter() const { return counter_.load(); }

 protected:
  uint32_t Process() override;

 private:
  TelManner2* manager_;
  std::atomic<bool> stop_{false};
  vcl::TEvent wake_{false, false};
  vcl::TEvent ended_{true, false};
  const int maxIdle_;
  const int minusMaxWait_;
  std::atomic<int> counter_;
};

}  // namespace qzcore
