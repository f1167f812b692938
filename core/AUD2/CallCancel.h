#pragma once
// CallCancel: lets another thread end a call that is still being built. The call registers what
// wakes its wait for the gateway; Cancel runs it (or the call sees the flag before it waits).
#include <functional>
#include <mutex>

namespace qzcore {

class CallCancel {
 public:
  // Keeps wake until Forget; runs it at once when the set-up was already cancelled.
  void OnCancel(std::function<void()> wake) {
    std::lock_guard<std::mutex> g(mu_);
    if (cancelled_) {
      wake();
      return;
    }
    wake_ = std::move(wake);
  }
  // Once Forget returned, wake no longer runs and is not running.
  void Forget() {
    std::lock_guard<std::mutex> g(mu_);
    wake_ = nullptr;
  }
  void Cancel() {
    std::lock_guard<std::mutex> g(mu_);
    cancelled_ = true;
    if (wake_) wake_();
  }
  bool Cancelled() const {
    std::lock_guard<std::mutex> g(mu_);
    return cancelled_;
  }

 private:
  mutable std::mutex mu_;
  bool cancelled_ = false;
  std::function<void()> wake_;
};

}  // namespace qzcore
