/*
 * A thread-shared event log for tests: a subclass appends through the protected Push, which wakes
 * every waiter, and tests read it with All, Count or WaitFor, all under one mutex.
 */
#pragma once
// Events recorded as threads raise them, with a wait for the first one that matches.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace testsupport {

template <class E, int DefaultBoundMs>
class RecordedEvents {
 public:
  void Clear() {
    std::lock_guard<std::mutex> g(mu_);
    list_.clear();
  }
  std::vector<E> All() const {
    std::lock_guard<std::mutex> g(mu_);
    return list_;
  }
  // Scans the whole list, so an event pushed before the call matches too; returns false once
  // boundMs passes without a match, leaving *out unchanged.
  bool WaitFor(const std::function<bool(const E&)>& pred, E* out = nullptr, int boundMs = DefaultBoundMs) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(boundMs), [&] {
      for (const auto& e : list_)
        if (pred(e)) {
          if (out) *out = e;
          return true;
        }
      return false;
    });
  }
  int Count(const std::function<bool(const E&)>& pred) const {
    std::lock_guard<std::mutex> g(mu_);
    int n = 0;
    for (const auto& e : list_) n += pred(e);
    return n;
  }

 protected:
  void Push(const E& e) {
    {
      std::lock_guard<std::mutex> g(mu_);
      list_.push_back(e);
    }
    cv_.notify_all();
  }

  // Mutable so that the const readers can lock it.
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<E> list_;
};

}  // namespace testsupport
