#pragma once
// CallEnd: the host hears a call's end once. The gateway's close, a fatal send and the manager's
// end line may each notice it; only the first claim tells. The session's own hang-up claims it
// without telling, so the side that ended the call hears nothing.
#include <atomic>

namespace qzcore {

class CallEnd {
 public:
  // True for the first claim only.
  bool Claim() { return !claimed_.exchange(true); }

 private:
  std::atomic<bool> claimed_{false};
};

}  // namespace qzcore
