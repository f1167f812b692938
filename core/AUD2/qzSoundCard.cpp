/*
 * Drives one wave output and one wave input device through their buffer headers; the devices'
 * callbacks funnel every notice into messages_, and Dispatch handles them one at a time on the
 * card's own thread. Calls run in the order Setup, Start, Stop: Setup opens a device and prepares
 * its headers, Start hands every header to the device, and each finished buffer goes to a Th hook
 * and straight back to the device until its direction is stopping. Stop resets the device and
 * posts a check, so that CloseWhenBack closes it once the outstanding count reaches zero; the loop
 * ends when neither direction is open. EndEngine, from the destructor, stops both, waits for the
 * thread and frees the headers.
 */
#include "core/AUD2/qzSoundCard.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/CoreLog.h"
#include "platform/vcl/Clock.h"

namespace qzcore {

namespace {

// Only channels, rate and bits per sample are carried over to the device format.
media::WaveFormat PcmFormat(const AudioFormat& f) {
  media::WaveFormat w;
  w.channels = f.channels;
  w.samplesPerSec = static_cast<int>(f.samplesPerSec);
  w.bitsPerSample = f.bitsPerSample;
  return w;
}

constexpr int kTimeCritical = 15;

}  // namespace

qzSoundCard::qzSoundCard() : qz::Thread(kEndWaitMs) {}

qzSoundCard::~qzSoundCard() {
  EndEngine();
  CORE_LOG("qzSoundCard::~qzSoundCard() - end..");
}

// The thread starts with the first set-up rather than in the constructor, so that a derived
// class is whole before a hook can run.
void qzSoundCard::EnsureThread() {
  if (threadStarted_) return;
  threadStarted_ = true;
  qz::Thread::Start(false, kTimeCritical);
  // A thread that did not start can never signal its end, so the end is marked here and EndEngine
  // does not wait for it.
  if (!GetHandle()) SignalEnd();
}

// Only a memory failure makes a set-up return 1; a device that fails to open is logged and its
// headers are still made, each prepare then failing with kWaveInvalidHandle.
int qzSoundCard::Setup(int direction, const AudioFormat& format, int count) {
  CORE_LOG("qzSoundCard::Setup() - begins..");
  int r;
  if (direction == 0) {
    r = SetupInput(format, count);
  } else if (direction == 1) {
    r = SetupOutput(format, count);
  } else {
    r = SetupOutput(format, count);
    if (r == 0) r = SetupInput(format, count);
  }
  CORE_LOG("qzSoundCard::Setup() - end..");
  return r;
}

int qzSoundCard::SetupOutput(const AudioFormat& format, int count) {
  CORE_LOG("qzSoundCard::SetupOutput() - begins..");
  EnsureThread();
  outFormat_ = format;
  auto dev = media::CreateWaveOutDevice();
  int r = dev->Open(PcmFormat(format), [this](const media::WaveNotice& n) { Post(n); });
  if (r != media::kWaveOk)
    CORE_LOG("qzSoundCard::SetupOutput() - waveOutOpen() failed, with errcode: %u", unsigned(r));
  else
    out_ = std::move(dev);
  const size_t bytes = format.BufferBytes();
  for (int i = 0; i < count; ++i) {
    auto h = std::unique_ptr<WaveHeader>(new (std::nothrow) WaveHeader);
    std::shared_ptr<void> block;
    try {
      if (!h) throw std::bad_alloc();
      h->data.assign(bytes, '\0');
    } catch (const std::bad_alloc&) {
      CORE_LOG("qzSoundCard::SetupOutput() - memory allocation failed: %u", unsigned(bytes));
      CORE_LOG("qzSoundCard::SetupOutput() - Premature end..");
      return 1;
    }
    try {
      // Each output header gets a zeroed user block of kUserBlockBytes; outBlocks_ owns it at the
      // same index as the header, and h->user only holds its address.
      block = std::shared_ptr<char[]>(new char[kUserBlockBytes]());
    } catch (const std::bad_alloc&) {
      CORE_LOG("qzSoundCard::SetupOutput() - memory allocation failed: %u", unsigned(kUserBlockBytes));
      CORE_LOG("qzSoundCard::SetupOutput() - Premature end..");
      return 1;
    }
    h->user = reinterpret_cast<uintptr_t>(block.get());
    r = out_ ? out_->Prepare(*h) : int(media::kWaveInvalidHandle);
    if (r != media::kWaveOk)
      CORE_LOG("qzSoundCard::SetupOutput() - waveOutPrepareHeader() failed, with errcode: %u", unsigned(r));
    outHeaders_.push_back(std::move(h));
    outBlocks_.push_back(std::move(block));
  }
  state_ |= kOutputPrepared;
  CORE_LOG("qzSoundCard::SetupOutput() - end..");
  return 0;
}

int qzSoundCard::SetupInput(const AudioFormat& format, int count) {
  CORE_LOG("qzSoundCard::SetupInput() - begins..");
  EnsureThread();
  inFormat_ = format;
  auto dev = media::CreateWaveInDevice();
  int r = dev->Open(PcmFormat(format), [this](const media::WaveNotice& n) { Post(n); });
  if (r != media::kWaveOk)
    CORE_LOG("qzSoundCard::SetupInput() - waveInOpen() failed, with errcode: %u", unsigned(r));
  else
    in_ = std::move(dev);
  inputOpened_.store(r == media::kWaveOk);
  const size_t bytes = format.BufferBytes();
  for (int i = 0; i < count; ++i) {
    auto h = std::unique_ptr<WaveHeader>(new (std::nothrow) WaveHeader);
    try {
      if (!h) throw std::bad_alloc();
      h->data.assign(bytes, '\0');
    } catch (const std::bad_alloc&) {
      CORE_LOG("qzSoundCard::SetupInput() - memory allocation failed: %u", unsigned(bytes));
      CORE_LOG("qzSoundCard::SetupInput() - Premature end..");
      return 1;
    }
    // Input headers carry their own index in user instead of a block.
    h->user = static_cast<uintptr_t>(inHeaders_.size());
    r = in_ ? in_->Prepare(*h) : int(media::kWaveInvalidHandle);
    if (r != media::kWaveOk)
      CORE_LOG("qzSoundCard::SetupInput() - waveInPrepareHeader() failed, with errcode: %u", unsigned(r));
    inHeaders_.push_back(std::move(h));
  }
  state_ |= kInputPrepared;
  CORE_LOG("qzSoundCard::SetupInput() - end..");
  return 0;
}

void qzSoundCard::ReplaceUserBlock(size_t index, std::shared_ptr<void> block) {
  // An index past the output headers is ignored; the old block is released here unless another
  // owner shares it.
  if (index >= outHeaders_.size()) return;
  outHeaders_[index]->user = reinterpret_cast<uintptr_t>(block.get());
  outBlocks_[index] = std::move(block);
}

int qzSoundCard::Start(int direction) {
  CORE_LOG("qzSoundCard::Start() - begins..");
  int r;
  if (direction == 0) {
    r = StartInput();
  } else if (direction == 1) {
    r = StartOutput();
  } else {
    r = StartOutput();
    if (r == 0) r = StartInput();
  }
  CORE_LOG("qzSoundCard::Start() - end..");
  return r;
}

int qzSoundCard::StartInput() {
  CORE_LOG("qzSoundCard::StartInput() - begins..");
  inputStopping_ = false;
  for (auto& h : inHeaders_) {
    // Counted before the hand-over, so a buffer that comes back at once on the device's side
    // cannot bring the count to zero and trigger an early close; a refused buffer is taken off
    // again.
    ++inOutstanding_;
    int r = in_ ? in_->AddBuffer(*h) : int(media::kWaveInvalidHandle);
    if (r != media::kWaveOk) {
      --inOutstanding_;
      CORE_LOG("qzSoundCard::StartInput() - waveInAddBuffer() failed, with errcode: %u", unsigned(r));
    }
  }
  int r = in_ ? in_->Start() : int(media::kWaveInvalidHandle);
  if (r != media::kWaveOk) CORE_LOG("qzSoundCard::StartInput() - waveInStart() failed, with errcode: %u", unsigned(r));
  CORE_LOG("qzSoundCard::StartInput() - end..");
  // Failures are only logged; the result is always 0.
  return 0;
}

int qzSoundCard::StartOutput() {
  CORE_LOG("qzSoundCard::StartOutput() - begins..");
  outputStopping_ = false;
  for (auto& h : outHeaders_) {
    ++outOutstanding_;
    // No device start call is made for output; writing the headers is the whole start.
    int r = out_ ? out_->Write(*h) : int(media::kWaveInvalidHandle);
    if (r != media::kWaveOk) {
      --outOutstanding_;
      CORE_LOG("qzSoundCard::StartOutput() - waveOutWrite() failed, with errcode: %u", unsigned(r));
    }
  }
  CORE_LOG("qzSoundCard::StartOutput() - end..");
  return 0;
}

int qzSoundCard::Stop(int direction) {
  CORE_LOG("qzSoundCard::Stop() - begins..");
  if (direction == 0) {
    StopInput();
  } else if (direction == 1) {
    StopOutput();
  } else {
    StopOutput();
    StopInput();
  }
  CORE_LOG("qzSoundCard::Stop() - end..");
  return 0;
}

int qzSoundCard::StopInput() {
  CORE_LOG("qzSoundCard::StopInput() - begins..");
  {
    std::lock_guard<std::mutex> g(requeueMu_);
    // The flag is swapped under requeueMu_, the lock Dispatch holds between its stopping check and
    // its requeue, so no buffer is handed back after this point; a second stop returns here.
    if (inputStopping_.exchange(true)) {
      CORE_LOG("qzSoundCard::StopInput() - Premature end..");
      return 0;
    }
  }
  int r = in_ ? in_->Reset() : int(media::kWaveInvalidHandle);
  if (r != media::kWaveOk) CORE_LOG("qzSoundCard::StopInput() - waveInReset() failed, with errcode: %u", unsigned(r));
  // Buffers never handed to the device do not come back: let the thread look now.
  messages_.Post(Message{media::WaveNotice{media::WaveNoticeKind::Done, media::WaveDirection::Input}, true});
  CORE_LOG("qzSoundCard::StopInput() - end..");
  return 0;
}

int qzSoundCard::StopOutput() {
  CORE_LOG("qzSoundCard::StopOutput() - begins..");
  {
    std::lock_guard<std::mutex> g(requeueMu_);
    if (outputStopping_.exchange(true)) {
      CORE_LOG("qzSoundCard::StopOutput() - Premature end..");
      return 0;
    }
  }
  int r = out_ ? out_->Reset() : int(media::kWaveInvalidHandle);
  if (r != media::kWaveOk) CORE_LOG("qzSoundCard::StopOutput() - waveOutReset() failed, with errcode: %u", unsigned(r));
  messages_.Post(Message{media::WaveNotice{media::WaveNoticeKind::Done, media::WaveDirection::Output}, true});
  CORE_LOG("qzSoundCard::StopOutput() - end..");
  return 0;
}

uint32_t qzSoundCard::Process() {
  CORE_LOG("qzSoundCard::Process() - begin..");
  for (;;) {
    // Get returning nothing ends the loop; EndEngine quits the queue for that.
    std::optional<Message> m = messages_.Get();
    if (!m) break;
    Dispatch(*m);
    // Checked after every message: once both open bits are clear, the loop ends.
    if ((state_.load() & (kOutputOpen | kInputOpen)) == 0) break;
  }
  SignalEnd();
  CORE_LOG("qzSoundCard::Process() - end..");
  return 0;
}

void qzSoundCard::Dispatch(const Message& m) {
  const media::WaveNotice& n = m.notice;
  const bool output = n.direction == media::WaveDirection::Output;
  // A check posted by a stop carries no buffer and only tries the close.
  if (m.checkClose) {
    CloseWhenBack(n.direction);
    return;
  }
  // Read once per message, so a destroy that begins mid-dispatch is seen with the next notice.
  const bool destroying = (state_.load() & kDestroying) != 0;
  switch (n.kind) {
    case media::WaveNoticeKind::Opened:
      state_ |= output ? kOutputOpen : kInputOpen;
      output ? ThOutputOpen(n) : ThInputOpen(n);
      break;
    case media::WaveNoticeKind::Closed:
      state_ &= ~(output ? kOutputOpen : kInputOpen);
      output ? ThOutputClose(n) : ThInputClose(n);
      break;
    case media::WaveNoticeKind::Done:
      if (output) {
        --outOutstanding_;
        ThOutputProcess(n);
        {
          // A stop between the check and the write would leave this buffer with the device after
          // its reset, and the close would wait for it to play.
          std::lock_guard<std::mutex> g(requeueMu_);
          if (!destroying && !outputStopping_ && out_ && n.buffer) {
            n.buffer->done = false;
            ++outOutstanding_;
            if (int r = out_->Write(*n.buffer); r != media::kWaveOk) {
              --outOutstanding_;
              CORE_LOG("qzSoundCard::Process() - waveOutWrite() failed, with errcode: %u", unsigned(r));
            }
          }
        }
        // Each buffer that comes back while stopping retries the close; the last one, with the
        // count at zero, performs it.
        if (outputStopping_ || destroying) CloseWhenBack(n.direction);
      } else {
        --inOutstanding_;
        ThInputProcess(n);
        {
          std::lock_guard<std::mutex> g(requeueMu_);
          if (!destroying && !inputStopping_ && in_ && n.buffer) {
            ++inOutstanding_;
            if (int r = in_->AddBuffer(*n.buffer); r != media::kWaveOk) {
              --inOutstanding_;
              CORE_LOG("qzSoundCard::Process() - waveInAddBuffer() failed, with errcode: %u", unsigned(r));
            }
          }
        }
        if (inputStopping_ || destroying) CloseWhenBack(n.direction);
      }
      break;
  }
}

// Closes a stopping device once every buffer it held is back (on this thread, as the device
// cannot be closed from its own).
void qzSoundCard::CloseWhenBack(media::WaveDirection dir) {
  const bool output = dir == media::WaveDirection::Output;
  media::WaveDevice* dev = output ? static_cast<media::WaveDevice*>(out_.get()) : in_.get();
  // asked keeps the close to one attempt at a time; a failed close clears it so that a later
  // notice can try again.
  bool& asked = output ? outCloseAsked_ : inCloseAsked_;
  const int outstanding = output ? outOutstanding_.load() : inOutstanding_.load();
  if (!dev || asked || outstanding > 0) return;
  asked = true;
  for (auto& h : output ? outHeaders_ : inHeaders_)
    if (h->prepared) dev->Unprepare(*h);
  if (int r = dev->Close(); r != media::kWaveOk) {
    asked = false;
    if (output)
      CORE_LOG("qzSoundCard::Process() - waveOutClose() failed, with errcode: %u", unsigned(r));
    else
      CORE_LOG("qzSoundCard::Process() - waveInClose() failed, with errcode: %u", unsigned(r));
  }
}

void qzSoundCard::SignalEnd() {
  {
    std::lock_guard<std::mutex> g(endMu_);
    ended_ = true;
  }
  // Notified after the flag is set under endMu_, so EndEngine's predicate wait cannot miss it.
  endCv_.notify_all();
}

bool qzSoundCard::Ended() {
  std::lock_guard<std::mutex> g(endMu_);
  return ended_;
}

void qzSoundCard::EndEngine() {
  if (endDone_) return;
  endDone_ = true;
  CORE_LOG("qzSoundCard::~qzSoundCard() - begins..");
  // Set before the stops, so Dispatch stops handing buffers back and closes each device as its
  // buffers return.
  state_ |= kDestroying;
  if (in_) StopInput();
  if (out_) StopOutput();
  // A thread never started leaves ReleaseHeaders uncalled; the members' own destructors then free
  // headers and devices.
  if (!threadStarted_) return;
  // Without an open device no notice can come to end the loop.
  if (!in_ && !out_) messages_.Quit();
  bool ended;
  {
    std::unique_lock<std::mutex> l(endMu_);
    // Waits at most kEndWaitMs on the program clock for ended_; a thread still running then gets
    // its queue quit.
    ended = vcl::GetClock().WaitFor(endCv_, l, kEndWaitMs, [&] { return ended_; });
  }
  if (!ended) {
    CORE_LOG("qzSoundCard::~qzSoundCard() - the thread did not end in %u ms", unsigned(kEndWaitMs));
    messages_.Quit();
  }
  // StopThread's failure marks the thread as lost, which decides whether the headers may be freed.
  threadLost_ = !StopThread();
  ReleaseHeaders();
}

void qzSoundCard::ReleaseHeaders() {
  if (threadLost_) {
    // The thread still runs and may touch the buffers or the devices: leave them to it.
    for (auto& h : inHeaders_) h.release();
    for (auto& h : outHeaders_) h.release();
    // Each block's ownership moves into a shared_ptr made on the heap and never deleted, so the
    // block stays valid for the running thread.
    for (auto& b : outBlocks_) new std::shared_ptr<void>(std::move(b));
    in_.release();
    out_.release();
    return;
  }
  // Any header still prepared is unprepared by its own device first; a header without a device is
  // skipped.
  for (auto& h : inHeaders_) {
    if (!h->prepared || !in_) continue;
    if (int r = in_->Unprepare(*h); r != media::kWaveOk)
      CORE_LOG("qzSoundCard::~qzSoundCard() - waveInUnprepareHeader() failed, with errcode: %u", unsigned(r));
  }
  for (auto& h : outHeaders_) {
    if (!h->prepared || !out_) continue;
    if (int r = out_->Unprepare(*h); r != media::kWaveOk)
      CORE_LOG("qzSoundCard::~qzSoundCard() - waveOutUnprepareHeader() failed, with errcode: %u", unsigned(r));
  }
  // The devices go before the header vectors, so the headers outlive the devices that used them.
  in_.reset();
  out_.reset();
  inHeaders_.clear();
  outHeaders_.clear();
  outBlocks_.clear();
}

void qzSoundCard::ListDevices() {
  CORE_LOG("qzSoundCard::ListDevices() - begins..");
  std::vector<std::string> inputs, outputs;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) == 0 && hints) {
    for (void** h = hints; *h; ++h) {
      char* name = snd_device_name_get_hint(*h, "NAME");
      char* ioid = snd_device_name_get_hint(*h, "IOID");  // null: both directions
      if (name) {
        if (!ioid || std::strcmp(ioid, "Input") == 0) inputs.emplace_back(name);
        if (!ioid || std::strcmp(ioid, "Output") == 0) outputs.emplace_back(name);
      }
      // Both hint strings are freed on every turn, a missing one too, since free accepts null.
      std::free(name);
      std::free(ioid);
    }
    snd_device_name_free_hint(hints);
  }
  CORE_LOG("qzSoundCard::ListDevices() - Listing input devices..");
  // Devices are numbered from 1 in the log.
  for (size_t i = 0; i < inputs.size(); ++i) CORE_LOG("qzSoundCard::ListDevices() - %d. %s", int(i + 1), inputs[i].c_str());
  CORE_LOG("%s", "");
  CORE_LOG("qzSoundCard::ListDevices() - Listing output devices..");
  for (size_t i = 0; i < outputs.size(); ++i)
    CORE_LOG("qzSoundCard::ListDevices() - %d. %s", int(i + 1), outputs[i].c_str());
  CORE_LOG("%s", "");
  CORE_LOG("qzSoundCard::ListDevices() - end..");
}

// Default hooks, run by Dispatch on the card's thread; each prints the notice's device id and
// returns 0.
int qzSoundCard::ThInputOpen(const media::WaveNotice& n) {
  std::printf("Input device opened: %d\n", n.deviceId);
  return 0;
}
int qzSoundCard::ThInputProcess(const media::WaveNotice& n) {
  std::printf("Input data: %d\n", n.deviceId);
  return 0;
}
int qzSoundCard::ThInputClose(const media::WaveNotice& n) {
  std::printf("Input device closed: %d\n", n.deviceId);
  return 0;
}
int qzSoundCard::ThOutputOpen(const media::WaveNotice& n) {
  std::printf("Output device opened: %d\n", n.deviceId);
  return 0;
}
int qzSoundCard::ThOutputProcess(const media::WaveNotice& n) {
  std::printf("Output data: %d\n", n.deviceId);
  return 0;
}
int qzSoundCard::ThOutputClose(const media::WaveNotice& n) {
  std::printf("Output device closed: %d\n", n.deviceId);
  return 0;
}

}  // namespace qzcore
