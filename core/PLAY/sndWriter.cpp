#include "core/PLAY/sndWriter.h"

#include "core/CoreLog.h"
#include "platform/vcl/Clock.h"

namespace qzcore {

sndWriter::sndWriter() : qz::Thread(kDefaultStopWait) {}

sndWriter::~sndWriter() { Shutdown(); }

int sndWriter::Open(const AudioFormat& format, int count) {
  if (int r = Setup(format, count); r != 0) return media::kWaveNoMemory;
  auto dev = media::CreateWaveOutDevice();
  const int r = dev->Open(waveFormat_, [this](const media::WaveNotice& n) { queue_.Post(n); });
  if (r != media::kWaveOk) {
    CORE_LOG("sndWriter::Open() - waveOutOpen() failed, with errcode: %d", r);
    return r;
  }
  device_ = std::move(dev);
  for (auto& h : headers_) {
    if (int p = device_->Prepare(*h); p != media::kWaveOk)
      CORE_LOG("sndWriter::Open() - waveOutPrepareHeader() failed, with errcode: %d", p);
  }
  flags_ |= kPrepared;
  // The notices wait in the queue until the thread takes them; it starts once the device and
  // the buffers are in place, so it never sees them half made.
  if (!threadStarted_) {
    threadStarted_ = true;
    {
      std::lock_guard<std::mutex> g(loopMu_);
      loopEnded_ = false;
    }
    qz::Thread::Start(false, 0);
    if (!GetHandle()) {
      std::lock_guard<std::mutex> g(loopMu_);
      loopEnded_ = true;
    }
  }
  return 0;
}

int sndWriter::Start() {
  if (!device_) return media::kWaveInvalidHandle;
  for (auto& h : headers_) {
    ++outstanding_;
    if (int r = device_->Write(*h); r != media::kWaveOk) {
      --outstanding_;
      CORE_LOG("sndWriter::Start() - waveOutWrite() failed, with errcode: %d", r);
      return r;
    }
  }
  return 0;
}

int sndWriter::Reset() {
  {
    // Taken between the thread's look at reset_ and its write: a buffer written again reaches the
    // device before the reset below, which hands it back; one written after it would play on
    // and keep the device from closing.
    std::lock_guard<std::mutex> g(writeMu_);
    if (reset_.exchange(true)) return 0;
  }
  if (!device_) return 0;
  const int r = device_->Reset();
  if (r != media::kWaveOk && (flags_.load() & kOpened))
    CORE_LOG("sndWriter::Reset() - waveOutReset() failed, with errcode: %d", r);
  // Buffers that never reached the device do not come back: let the thread look now.
  queue_.Post(media::WaveNotice{media::WaveNoticeKind::Done, media::WaveDirection::Output, nullptr, 0, nullptr});
  return r;
}

void sndWriter::Close() {
  for (auto& h : headers_)
    if (h->prepared && device_) device_->Unprepare(*h);
  Release();
}

uint32_t sndWriter::Process() {
  threadId_ = std::this_thread::get_id();
  for (;;) {
    std::optional<media::WaveNotice> n = queue_.Get();
    if (!n) break;
    Dispatch(*n);
    if ((flags_.load() & (kOpened | kPrepared)) == 0) break;
  }
  {
    std::lock_guard<std::mutex> g(loopMu_);
    loopEnded_ = true;
  }
  loopCv_.notify_all();
  return 0;
}

void sndWriter::Dispatch(const media::WaveNotice& n) {
  switch (n.kind) {
    case media::WaveNoticeKind::Opened:
      flags_ |= kOpened;
      ThOutputOpen(n);
      // A stop that came before this notice found nothing to collect.
      if ((reset_ || draining_) && outstanding_.load() <= 0) CloseDevice();
      break;
    case media::WaveNoticeKind::Done:
      if (n.buffer) {
        --outstanding_;
        if (!reset_ && !draining_) {
          ThOutputProcess(n);
          std::lock_guard<std::mutex> g(writeMu_);
          if (!reset_ && !draining_ && device_) {
            n.buffer->done = false;
            ++outstanding_;
            if (int r = device_->Write(*n.buffer); r != media::kWaveOk) {
              --outstanding_;
              CORE_LOG("sndWriter::Process() - waveOutWrite() failed, with errcode: %d", r);
            }
          }
        }
      }
      if ((reset_ || draining_) && outstanding_.load() <= 0) CloseDevice();
      break;
    case media::WaveNoticeKind::Closed:
      flags_ &= ~(kOpened | kPrepared);
      ThOutputClose(n);
      break;
  }
}

// On this thread, not the device's: the device cannot be closed from its own thread.
void sndWriter::CloseDevice() {
  if (closeAsked_ || !device_ || !(flags_.load() & kOpened)) return;
  closeAsked_ = true;
  for (auto& h : headers_)
    if (h->prepared) device_->Unprepare(*h);
  if (int r = device_->Close(); r != media::kWaveOk) {
    closeAsked_ = false;
    CORE_LOG("sndWriter::Process() - waveOutClose() failed, with errcode: %d", r);
  }
}

bool sndWriter::LoopEnded() {
  std::unique_lock<std::mutex> l(loopMu_);
  return vcl::GetClock().WaitFor(loopCv_, l, kLoopWaitMs, [&] { return loopEnded_; });
}

bool sndWriter::Shutdown() {
  if (shutDown_) return shutdownResult_;
  shutDown_ = true;
  if (device_) Reset();
  // Without an open device no notice comes to end the loop.
  if (!device_ || !LoopEnded()) queue_.Quit();
  if (threadStarted_ && !StopThread()) {
    CORE_LOG("sndWriter::Shutdown() - the output thread did not end, abandoned..");
    // The thread may still touch the buffers and the device.
    for (auto& h : headers_) h.release();
    headers_.clear();
    device_.release();
    shutdownResult_ = false;
    return false;
  }
  Close();
  device_.reset();
  return true;
}

int sndWriter::ThOutputOpen(const media::WaveNotice&) { return 0; }
int sndWriter::ThOutputProcess(const media::WaveNotice&) { return 0; }
int sndWriter::ThOutputClose(const media::WaveNotice&) { return 0; }

}  // namespace qzcore
