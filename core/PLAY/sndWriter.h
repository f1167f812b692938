#pragma once
// sndWriter: a sound output on the platform's wave-out device. Its thread takes the device's
// notices one at a time: on each returned buffer it asks ThOutputProcess for the next 20 ms and
// writes the buffer again; after a Reset (a stop) or the end of the data the buffers are only
// collected, and once the device holds none it is closed, ThOutputClose runs and the thread's
// loop ends.
//
// The end of the data lets the buffers already with the device play out before the close, so
// the last 140 ms of a recording are heard; a Reset cuts them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/PLAY/sndBuffers.h"
#include "platform/media/NoticeQueue.h"
#include "platform/media/WaveDevice.h"
#include "scp/qz/Thread.h"

namespace qzcore {

class sndWriter : public sndBuffers, public qz::Thread {
 public:
  static constexpr uint32_t kOpened = 1;
  static constexpr uint32_t kPrepared = 2;
  static constexpr uint32_t kLoopWaitMs = 2000;

  sndWriter();
  ~sndWriter() override;

  // Setup, then the default output device for the format with every buffer prepared, and this
  // writer's thread (started here) taking its notices. 0, or the device's error.
  int Open(const AudioFormat& format, int count);
  // Writes every buffer to the device in order (silence at first); the first error stops it.
  int Start() override;
  // Only the first call acts: the device hands back every buffer it holds.
  int Reset() override;
  // Unprepares the buffers and releases them.
  void Close();
  // The stop: Reset, wait up to 2000 ms for the loop to end, stop the thread, Close. False when
  // the thread had to be abandoned: then the buffers, the device and whatever the hooks use are
  // left to it, and the owner must not free them either.
  bool Shutdown();

  uint32_t Flags() const { return flags_.load(); }
  // True on this writer's output thread (a hook or a callback raised by one).
  bool OnOutputThread() const { return threadId_.load() == std::this_thread::get_id(); }

 protected:
  uint32_t Process() override;
  virtual int ThOutputOpen(const media::WaveNotice& n);
  virtual int ThOutputProcess(const media::WaveNotice& n);
  virtual int ThOutputClose(const media::WaveNotice& n);
  // From ThOutputProcess at the end of the data: nothing more is written, the device closes
  // once the buffers it holds have played.
  void EndOfData() { draining_ = true; }

 private:
  void Dispatch(const media::WaveNotice& n);
  void CloseDevice();
  bool LoopEnded();

  std::unique_ptr<media::WaveOutDevice> device_;
  std::atomic<uint32_t> flags_{0};
  std::atomic<bool> reset_{false};
  std::mutex writeMu_;  // a Reset against the thread writing a returned buffer again
  std::atomic<bool> draining_{false};
  std::atomic<int> outstanding_{0};  // buffers the device holds
  bool closeAsked_ = false;          // output thread only
  bool threadStarted_ = false;
  bool shutDown_ = false;
  bool shutdownResult_ = true;
  std::atomic<std::thread::id> threadId_{};

  std::mutex loopMu_;
  std::condition_variable loopCv_;
  bool loopEnded_ = true;

  media::NoticeQueue<media::WaveNotice> queue_;
};

}  // namespace qzcore
