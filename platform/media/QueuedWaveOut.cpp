/*
 * Plays queued copies of the caller's PCM on one worker thread. Write copies whole frames into the
 * queue and returns an id; Run plays each buffer through the derived PlayBuffer and reports its id
 * to OnDone. Reset marks a cut that makes Run skip the remaining buffers until the queue is empty.
 * OpenDevice must succeed before the thread starts, and Close resets, stops and joins the thread
 * before it calls CloseDevice.
 */
#include "platform/media/QueuedWaveOut.h"

namespace media {

QueuedWaveOut::~QueuedWaveOut() {
  // A derived destructor has closed already; this only catches a device that never opened.
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> g(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
}

bool QueuedWaveOut::Open(const WaveFormat& format) {
  if (open_ || !format.Valid()) return false;
  if (!OpenDevice(format)) return false;
  format_ = format;
  open_ = true;
  quit_ = false;
  cut_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

uint64_t QueuedWaveOut::Write(const void* data, size_t bytes) {
  std::lock_guard<std::mutex> g(mu_);
  if (!open_) return 0;
  // A partial last frame is dropped: 10 bytes at block 4 queue 8. Even an empty result is queued
  // and gets its own id.
  bytes -= bytes % size_t(format_.BlockAlign());
  const uint64_t id = nextId_++;
  queue_.push_back({id, std::string(static_cast<const char*>(data), bytes)});
  cv_.notify_all();
  return id;
}

void QueuedWaveOut::Run() {
  for (;;) {
    Buffer b;
    {
      std::unique_lock<std::mutex> l(mu_);
      // continues_ is true only when the next buffer was already queued as the last one ended
      // without a cut; PlayBuffer receives it.
      if (queue_.empty()) continues_ = false;
      cv_.wait(l, [&] { return quit_ || !queue_.empty(); });
      if (queue_.empty()) break;
      b = std::move(queue_.front());
      queue_.pop_front();
      playing_ = true;
    }
    // A buffer skipped by a cut still leaves the queue and still reaches OnDone.
    if (!cut_) PlayBuffer(b.data, continues_);
    continues_ = !cut_;
    if (OnDone) OnDone(b.id);
    {
      std::lock_guard<std::mutex> g(mu_);
      playing_ = false;
      // A cut lasts until the queue that was there at the reset is gone.
      if (queue_.empty()) cut_ = false;
    }
    cv_.notify_all();
  }
}

void QueuedWaveOut::Reset() {
  {
    std::lock_guard<std::mutex> g(mu_);
    // With nothing queued or playing there is nothing to cut, so Reset returns at once.
    if (!open_ || (queue_.empty() && !playing_)) return;
    cut_ = true;
  }
  // The derived InterruptPlay runs without mu_ held, so a PlayBuffer in progress can return early.
  InterruptPlay();
  cv_.notify_all();
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait(l, [&] { return queue_.empty() && !playing_; });
  cut_ = false;
}

void QueuedWaveOut::Drain() {
  std::unique_lock<std::mutex> l(mu_);
  // The wait also ends when the device closes.
  cv_.wait(l, [&] { return !open_ || (queue_.empty() && !playing_); });
}

bool QueuedWaveOut::Busy() const {
  std::lock_guard<std::mutex> g(mu_);
  return !queue_.empty() || playing_;
}

void QueuedWaveOut::Close() {
  if (!open_) return;
  // Reset skips the rest of the queue, so joining the thread does not wait for it to play.
  Reset();
  {
    std::lock_guard<std::mutex> g(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard<std::mutex> g(mu_);
    open_ = false;
  }
  cv_.notify_all();
  CloseDevice();
}

}  // namespace media
