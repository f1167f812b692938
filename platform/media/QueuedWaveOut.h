#pragma once
// The part every back end shares: the queue, the device thread, Reset, Drain and the done notices.
// A back end opens and closes its device and plays one buffer at a time, returning early when
// asked to stop.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/media/WaveOut.h"

namespace media {

class QueuedWaveOut : public WaveOut {
 public:
  ~QueuedWaveOut() override;
  bool Open(const WaveFormat& format) override;
  uint64_t Write(const void* data, size_t bytes) override;
  void Reset() override;
  void Drain() override;
  bool Busy() const override;
  void Close() override;

 protected:
  virtual bool OpenDevice(const WaveFormat& format) = 0;
  // Plays the bytes; returns early once StopRequested() holds. continues: the buffer follows the
  // previous one without a gap (it was queued before that one ended, and nothing was cut).
  virtual void PlayBuffer(const std::string& data, bool continues) = 0;
  // The device thread has ended (also after a failed play).
  virtual void CloseDevice() = 0;
  // Called on the caller's thread by Reset, so that a blocking play returns soon.
  virtual void InterruptPlay() {}
  bool StopRequested() const { return cut_.load(); }
  const WaveFormat& Format() const { return format_; }
  // Back ends derived from this call Close in their own destructor, while their part still exists.

 private:
  void Run();

  WaveFormat format_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  struct Buffer {
    uint64_t id;
    std::string data;
  };
  std::deque<Buffer> queue_;
  bool playing_ = false;
  bool continues_ = false;
  bool open_ = false;
  bool quit_ = false;
  uint64_t nextId_ = 1;
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

}  // namespace media
