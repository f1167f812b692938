#pragma once
// The part every wave device shares, whatever its back end and direction: the queue of the
// caller's buffers, the device thread that moves one buffer at a time and posts the notices,
// Reset, Close, pause and start, the pacing on the program clock, and failures on demand.
#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/media/WaveDevice.h"

namespace media {

class DeviceCore;

// One direction of one device as the shared part drives it.
class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  // Opens the device (a WaveResult).
  virtual int Open(const WaveFormat& format, WaveDirection direction) = 0;
  // Plays the buffer's bytes, or fills the buffer and sets its recorded size. Returns early once
  // core.Cut() holds.
  virtual void Transfer(WaveBuffer& buffer, DeviceCore& core) = 0;
  // Called on the caller's thread by Reset, so that a blocking transfer returns soon.
  virtual void Interrupt() {}
  virtual void Close() = 0;
};

class DeviceCore {
 public:
  DeviceCore(WaveDevice& owner, std::unique_ptr<DeviceBackend> backend, std::shared_ptr<WaveFaults> faults = {});
  ~DeviceCore();  // resets and closes

  int Id() const { return id_; }
  const WaveFormat& Format() const { return format_; }
  int Open(const WaveFormat& format, WaveNoticeHandler handler);
  int Prepare(WaveBuffer& buffer);
  int Unprepare(WaveBuffer& buffer);
  int Add(WaveBuffer& buffer);
  int Start();  // capture
  int Pause();  // playback
  int Restart();
  int Reset();
  int Close();

  // For back ends, on the device thread.
  bool Cut() const { return cut_.load(); }
  // Counts `bytes` more of the stream and returns when they have passed: while paused it waits
  // for the restart; clocked, it waits until the stretch of back-to-back buffers has lasted their
  // duration on the program clock. False once cut.
  bool Pace(size_t bytes, bool clocked);
  // Where the next bytes lie in the stream, in bytes since the capture started (device thread).
  uint64_t StreamOffset() const { return streamOffset_; }

 private:
  void Run();
  void Post(WaveNoticeKind kind, WaveBuffer* buffer);
  void HandBackAll(std::unique_lock<std::mutex>& l);
  // Open and not closing: a call in the middle of a close must not queue or wait for the thread.
  bool Usable() const { return open_ && !quit_; }
  bool OnDeviceThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  int Fault(WaveCall call) { return faults_ ? faults_->Take(call) : 0; }

  WaveDevice& owner_;
  const WaveDirection direction_;
  std::unique_ptr<DeviceBackend> backend_;
  std::shared_ptr<WaveFaults> faults_;
  const int id_;
  WaveFormat format_;
  WaveNoticeHandler handler_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<WaveBuffer*> queue_;
  bool open_ = false;
  bool quit_ = false;
  bool busy_ = false;      // the device thread is moving the front buffer
  bool started_ = false;   // capture runs
  bool paused_ = false;    // playback held
  bool newStretch_ = true; // the next buffer does not follow the previous one without a gap
  bool pausedWithin_ = false;
  std::atomic<bool> cut_{false};
  uint64_t readyMs_ = 0;        // playback: when the device last had a buffer to play after idling
  uint64_t restartMs_ = 0;      // playback: the last restart
  uint64_t stretchStartMs_ = 0;
  uint64_t stretchBytes_ = 0;
  uint64_t streamOffset_ = 0;   // device thread only
  std::thread thread_;
};

}  // namespace media

namespace media {

// The devices over a back end.
std::unique_ptr<WaveInDevice> MakeWaveIn(std::unique_ptr<DeviceBackend> backend, std::shared_ptr<WaveFaults> faults = {});
std::unique_ptr<WaveOutDevice> MakeWaveOut(std::unique_ptr<DeviceBackend> backend,
                                           std::shared_ptr<WaveFaults> faults = {});

}  // namespace media
