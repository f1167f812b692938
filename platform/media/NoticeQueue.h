#pragma once
// A queue between threads: a device thread posts, the engine's thread takes one at a time,
// blocking until one comes or the queue is told to quit.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace media {

template <typename T>
class NoticeQueue {
 public:
  void Post(T item) {
    {
      std::lock_guard<std::mutex> g(mu_);
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
  }
  // The next item; empty once Quit was called and the items posted before it are taken.
  std::optional<T> Get() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return quit_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  // Wakes every Get; later ones return at once when nothing is left.
  void Quit() {
    {
      std::lock_guard<std::mutex> g(mu_);
      quit_ = true;
    }
    cv_.notify_all();
  }
  size_t Size() const {
    std::lock_guard<std::mutex> g(mu_);
    return items_.size();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool quit_ = false;
};

}  // namespace media
