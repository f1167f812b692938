#pragma once
// qzSoundCard: drives the capture device, the playback device or both with one PCM format, keeps a
// fixed set of 20 ms buffers circulating through each, and hands every device notice, one at a
// time and in order, to a virtual hook on a thread of its own. A derived class does the audio
// work in the hooks: ThInputProcess takes what it needs before it returns (the buffer goes back to
// the device at once); ThOutputProcess leaves the next 20 ms in the header's data block.
// Nothing here throws: device errors are logged with their error number and the engine goes on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/AUD2/AudioFormat.h"
#include "core/AUD2/WaveHeader.h"
#include "platform/media/NoticeQueue.h"
#include "platform/media/WaveDevice.h"
#include "scp/qz/Thread.h"

namespace qzcore {

class qzSoundCard : public qz::Thread {
 public:
  // State bits.
  static constexpr uint32_t kOutputPrepared = 1;
  static constexpr uint32_t kInputPrepared = 2;
  static constexpr uint32_t kOutputOpen = 4;
  static constexpr uint32_t kInputOpen = 8;
  static constexpr uint32_t kDestroying = 0x10;
  static constexpr int kUserBlockBytes = 90;
  static constexpr uint32_t kEndWaitMs = 5000;

  qzSoundCard();
  ~qzSoundCard() override;

  // direction 0: capture only; 1: playback only; otherwise playback, then (when that worked)
  // capture. 0 on success, 1 when memory ran out.
  int Setup(int direction, const AudioFormat& format, int count);
  int SetupInput(const AudioFormat& format, int count);
  int SetupOutput(const AudioFormat& format, int count);
  int Start(int direction);
  int StartInput();
  int StartOutput();
  // Stopping resets the devices; they close on the engine's thread once every buffer is back.
  int Stop(int direction);
  int StopInput();
  int StopOutput();
  // The PCM devices ALSA's hints name, capture and playback, into the core log.
  void ListDevices();

  uint32_t State() const { return state_.load(); }
  // True when the last capture set-up opened its device (only then does a close notice come).
  bool InputOpened() const { return inputOpened_.load(); }
  // True once the engine's thread has left its loop.
  bool Ended();

 protected:
  uint32_t Process() override;

  // The hooks; each gets the device's notice and runs on the engine's thread.
  virtual int ThInputOpen(const media::WaveNotice& n);
  virtual int ThInputProcess(const media::WaveNotice& n);
  virtual int ThInputClose(const media::WaveNotice& n);
  virtual int ThOutputOpen(const media::WaveNotice& n);
  virtual int ThOutputProcess(const media::WaveNotice& n);
  virtual int ThOutputClose(const media::WaveNotice& n);

  std::vector<std::unique_ptr<WaveHeader>>& OutputHeaders() { return outHeaders_; }
  std::vector<std::unique_ptr<WaveHeader>>& InputHeaders() { return inHeaders_; }
  // Puts a block of the derived class's own in a playback header's user field in place of the
  // 90-byte one, which is released; the engine owns the new block from now on.
  void ReplaceUserBlock(size_t index, std::shared_ptr<void> block);

  // The destruction's first steps: stop both directions and wait for the thread to end. A derived
  // class calls it in its destructor before its own members go, so that no hook runs on them;
  // the engine's destructor calls it again, harmlessly.
  void EndEngine();

 private:
  struct Message {
    media::WaveNotice notice;
    bool checkClose = false;  // a stop asks the thread to close a device with nothing outstanding
  };

  void EnsureThread();
  void Post(const media::WaveNotice& n) { messages_.Post(Message{n, false}); }
  void Dispatch(const Message& m);
  void CloseWhenBack(media::WaveDirection dir);
  void SignalEnd();
  void ReleaseHeaders();

  std::atomic<uint32_t> state_{0};
  std::atomic<bool> inputStopping_{false};
  std::atomic<bool> inputOpened_{false};
  std::atomic<bool> outputStopping_{false};
  std::mutex requeueMu_;  // a stop and the loop handing a buffer back to its device
  AudioFormat inFormat_, outFormat_;

  media::NoticeQueue<Message> messages_;
  std::mutex endMu_;
  std::condition_variable endCv_;
  bool ended_ = false;
  bool threadStarted_ = false;
  bool endDone_ = false;
  bool threadLost_ = false;

  std::vector<std::unique_ptr<WaveHeader>> inHeaders_, outHeaders_;
  std::vector<std::shared_ptr<void>> outBlocks_;
  // Buffers the device holds; a stopping direction closes when it reaches 0.
  std::atomic<int> inOutstanding_{0}, outOutstanding_{0};
  bool inCloseAsked_ = false, outCloseAsked_ = false;  // engine's thread only
  // Declared last: destroyed first, so no device thread posts into a queue that is gone.
  std::unique_ptr<media::WaveInDevice> in_;
  std::unique_ptr<media::WaveOutDevice> out_;
};

}  // namespace qzcore
