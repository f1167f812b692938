/*
 * Runs each wave device over a DeviceBackend. The caller's thread queues WaveBuffer pointers under
 * mu_, and the device thread started by Open takes the front buffer, hands it to the backend's
 * Transfer with the lock released, and then posts a Done notice for it. Reset sets cut_,
 * interrupts the backend and waits until the device thread has handed back every queued buffer.
 * Close needs an empty queue; it stops and joins the thread, then closes the backend. Back ends
 * call Pace during a transfer to keep playback on the program clock across buffers that follow one
 * another without a gap, and WaveFaults can make any public call return a chosen error a set
 * number of times.
 */
#include "platform/media/DeviceCore.h"

#include "platform/media/Wave.h"
#include "platform/vcl/Clock.h"

namespace media {

namespace {

// Shared by every DeviceCore in the process; ids start at 1 and each construction takes the next
// one.
std::atomic<int> nextDeviceId{1};

std::mutex queuedMu;
std::condition_variable queuedCv;
// Counts every successful Add on any device and never goes down; BuffersQueued and
// WaitBuffersQueued read it under queuedMu.
uint64_t queuedBuffers = 0;

void CountQueued() {
  {
    std::lock_guard<std::mutex> g(queuedMu);
    ++queuedBuffers;
  }
  queuedCv.notify_all();
}

}  // namespace

uint64_t BuffersQueued() {
  std::lock_guard<std::mutex> g(queuedMu);
  return queuedBuffers;
}

bool WaitBuffersQueued(uint64_t count, std::chrono::steady_clock::time_point until) {
  std::unique_lock<std::mutex> l(queuedMu);
  // The predicate is checked first, so this returns true at once when the count is already
  // reached; it returns false only if until passes first.
  return queuedCv.wait_until(l, until, [&] { return queuedBuffers >= count; });
}

// An error or times of 0 removes the call's fault. A negative times is never counted down, so it
// fails every call. Example: Fail(Add, e, 2) makes the next two Adds return e, and the third goes
// through.
void WaveFaults::Fail(WaveCall call, int error, int times) {
  std::lock_guard<std::mutex> g(mu_);
  if (error == 0 || times == 0)
    faults_.erase(call);
  else
    faults_[call] = {error, times};
}

void WaveFaults::Clear() {
  std::lock_guard<std::mutex> g(mu_);
  faults_.clear();
}

int WaveFaults::Take(WaveCall call) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = faults_.find(call);
  if (it == faults_.end()) return 0;
  const int error = it->second.error;
  if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
  return error;
}

DeviceCore::DeviceCore(WaveDevice& owner, std::unique_ptr<DeviceBackend> backend, std::shared_ptr<WaveFaults> faults)
    : owner_(owner), direction_(owner.Direction()), backend_(std::move(backend)), faults_(std::move(faults)),
      id_(nextDeviceId++) {}

DeviceCore::~DeviceCore() {
  if (faults_) faults_.reset();  // an injected failure never keeps a device open past its owner
  // Reset hands back any queued buffers first, because Close refuses with kWaveStillPlaying while
  // the queue is not empty. On a device that never opened, both return kWaveInvalidHandle.
  Reset();
  Close();
}

int DeviceCore::Open(const WaveFormat& format, WaveNoticeHandler handler) {
  // The injected fault wins over every other check, even on a device that is already open.
  if (int e = Fault(WaveCall::Open)) return e;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (open_) return kWaveError;
  }
  if (!format.Valid()) return kWaveBadFormat;
  if (int e = backend_->Open(format, direction_)) return e;
  std::lock_guard<std::mutex> g(mu_);
  format_ = format;
  handler_ = std::move(handler);
  open_ = true;
  quit_ = false;
  started_ = paused_ = false;
  newStretch_ = true;
  // The thread starts only after the state is set under the lock; Run posts Opened before it waits
  // for buffers.
  thread_ = std::thread([this] { Run(); });
  return kWaveOk;
}

int DeviceCore::Prepare(WaveBuffer& buffer) {
  if (int e = Fault(WaveCall::Prepare)) return e;
  std::lock_guard<std::mutex> g(mu_);
  if (!Usable()) return kWaveInvalidHandle;
  // Preparing only marks the buffer; the backend does not take part.
  buffer.prepared = true;
  return kWaveOk;
}

int DeviceCore::Unprepare(WaveBuffer& buffer) {
  if (int e = Fault(WaveCall::Unprepare)) return e;
  std::lock_guard<std::mutex> g(mu_);
  if (!Usable()) return kWaveInvalidHandle;
  if (buffer.queued) return kWaveStillPlaying;
  buffer.prepared = false;
  return kWaveOk;
}

int DeviceCore::Add(WaveBuffer& buffer) {
  if (int e = Fault(WaveCall::Add)) return e;
  std::lock_guard<std::mutex> g(mu_);
  if (!Usable()) return kWaveInvalidHandle;
  if (!buffer.prepared) return kWaveUnprepared;
  if (buffer.queued) return kWaveStillPlaying;
  buffer.queued = true;
  buffer.done = false;
  buffer.recorded = 0;
  // On an idle device this moment becomes the start of a new playback stretch: Run copies readyMs_
  // into stretchStartMs_ while newStretch_ is set.
  if (queue_.empty() && !busy_) readyMs_ = vcl::GetClock().TickMs();  // playback begins now
  queue_.push_back(&buffer);
  cv_.notify_all();
  // CountQueued takes queuedMu while mu_ is still held, so the lock order is mu_ first, then
  // queuedMu.
  CountQueued();
  return kWaveOk;
}

int DeviceCore::Start() {
  if (int e = Fault(WaveCall::Start)) return e;
  std::lock_guard<std::mutex> g(mu_);
  if (!Usable()) return kWaveInvalidHandle;
  // Run waits for started_ only on capture. A second Start keeps the running stretch and the
  // stream offset.
  if (!started_) {
    // One stretch from here on: the signal is heard without a gap, whenever buffers come.
    started_ = true;
    stretchStartMs_ = vcl::GetClock().TickMs();
    stretchBytes_ = 0;
    streamOffset_ = 0;
  }
  cv_.notify_all();
  return kWaveOk;
}

int DeviceCore::Pause() {
  if (int e = Fault(WaveCall::Pause)) return e;
  std::lock_guard<std::mutex> g(mu_);
  if (!Usable()) return kWaveInvalidHandle;
  // Pausing does not end a transfer in progress: Pace blocks until the restart, and Run takes no
  // new playback buffer while paused_ is set.
  paused_ = true;
  cv_.notify_all();
  return kWaveOk;
}

int DeviceCore::Restart() {
  if (int e = Fault(WaveCall::Restart)) return e;
  std::lock_guard<std::mutex> g(mu_);
  if (!Usable()) return kWaveInvalidHandle;
  // The times change only on a real resume. restartMs_ rebases the stretch in Pace, and readyMs_
  // moves only while no transfer is running.
  if (paused_) {
    if (!busy_) readyMs_ = vcl::GetClock().TickMs();
    restartMs_ = vcl::GetClock().TickMs();
  }
  paused_ = false;
  cv_.notify_all();
  return kWaveOk;
}

int DeviceCore::Reset() {
  if (int e = Fault(WaveCall::Reset)) return e;
  std::unique_lock<std::mutex> l(mu_);
  if (!Usable()) return kWaveInvalidHandle;
  // Only the device thread clears cut_, in HandBackAll, so a Reset from a notice handler would
  // wait forever.
  if (OnDeviceThread()) return kWaveError;  // it would wait for itself
  cut_ = true;
  cv_.notify_all();
  l.unlock();
  // Interrupt runs without mu_ held, so a backend that blocks in Transfer can return and let Run
  // reach HandBackAll.
  backend_->Interrupt();
  l.lock();
  cv_.wait(l, [&] { return !cut_; });
  return kWaveOk;
}

int DeviceCore::Close() {
  if (int e = Fault(WaveCall::Close)) return e;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!Usable()) return kWaveInvalidHandle;
    if (OnDeviceThread()) return kWaveError;
    if (!queue_.empty()) return kWaveStillPlaying;
    // Setting quit_ makes Usable false, so any other call made during the join is refused instead
    // of queuing.
    quit_ = true;
  }
  cv_.notify_all();
  // Run posts Closed before it exits, so the Closed notice comes before the backend closes.
  thread_.join();
  backend_->Close();
  std::lock_guard<std::mutex> g(mu_);
  open_ = false;
  return kWaveOk;
}

void DeviceCore::Post(WaveNoticeKind kind, WaveBuffer* buffer) {
  // Every caller releases mu_ before this call, so a handler may call back into the device, for
  // example to Add the buffer again.
  if (handler_) handler_({kind, direction_, &owner_, id_, buffer});
}

void DeviceCore::HandBackAll(std::unique_lock<std::mutex>& l) {
  // Buffers added meanwhile go back too: a reset ends when the queue is empty.
  while (!queue_.empty()) {
    WaveBuffer* b = queue_.front();
    queue_.pop_front();
    // Each buffer is marked done before its notice goes out. The lock is dropped for the notice,
    // which is why the loop tests the queue again each time.
    b->queued = false;
    b->done = true;
    l.unlock();
    Post(WaveNoticeKind::Done, b);
    l.lock();
  }
  started_ = false;
  paused_ = false;
  pausedWithin_ = false;
  newStretch_ = true;
  // Clearing cut_ and notifying releases Reset's wait and ends the cut for Pace. Capture then
  // needs a new Start.
  cut_ = false;
  cv_.notify_all();
}

void DeviceCore::Run() {
  Post(WaveNoticeKind::Opened, nullptr);
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    const bool input = direction_ == WaveDirection::Input;
    // Capture waits for Start and playback for no pause; cut_ and quit_ wake it either way. cut_
    // is tested first, so the buffers are handed back before the thread ends.
    cv_.wait(l, [&] { return quit_ || cut_ || (!queue_.empty() && (input ? started_ : !paused_)); });
    if (cut_) {
      HandBackAll(l);
      continue;
    }
    if (quit_) break;
    WaveBuffer* b = queue_.front();
    // Only playback keeps stretches; capture paces by the stream offset alone.
    if (newStretch_ && !input) {
      // Playback began when the buffer came to an idle device (or at the restart).
      newStretch_ = false;
      stretchStartMs_ = readyMs_;
      stretchBytes_ = 0;
    }
    // While busy_ is set, Add and Restart leave readyMs_ alone, because the stretch that is
    // playing goes on.
    busy_ = true;
    l.unlock();
    backend_->Transfer(*b, *this);
    l.lock();
    busy_ = false;
    // After a cut, the front buffer is not popped here: HandBackAll returns it together with the
    // rest.
    if (cut_) {
      HandBackAll(l);
      continue;
    }
    queue_.pop_front();
    b->queued = false;
    b->done = true;
    // An empty queue ends the stretch, and the next buffer starts a new one at the readyMs_ set by
    // Add.
    if (queue_.empty()) newStretch_ = true;
    l.unlock();
    Post(WaveNoticeKind::Done, b);
    l.lock();
  }
  l.unlock();
  Post(WaveNoticeKind::Closed, nullptr);
}

bool DeviceCore::Pace(size_t bytes, bool clocked) {
  std::unique_lock<std::mutex> l(mu_);
  // before holds the stretch's bytes ahead of this chunk, which the rebase after a pause needs.
  const uint64_t before = stretchBytes_;
  stretchBytes_ += bytes;
  streamOffset_ += bytes;
  for (;;) {
    if (cut_) return false;
    if (paused_) {
      pausedWithin_ = true;
      cv_.wait(l, [&] { return cut_ || !paused_; });
      continue;
    }
    const uint64_t now = vcl::GetClock().TickMs();
    if (pausedWithin_) {
      // Restarted: these bytes take their whole duration from now on.
      pausedWithin_ = false;
      // This treats the earlier bytes as played just before the restart. Example: if before lasts
      // 1000 ms and the restart came at 10000, the start becomes 9000, so this chunk's whole
      // duration lies after 10000. The min keeps the subtraction from wrapping around.
      stretchStartMs_ = restartMs_ - std::min<uint64_t>(restartMs_, uint64_t(DurationMs(format_, size_t(before))));
    }
    // An unclocked caller gets only the byte counting and the pause and cut handling.
    if (!clocked) return true;
    // Example: with stretchStartMs_ 1000 and 500 ms of stretch bytes, the deadline is 1500. The
    // loop then waits until the clock passes it, or until a pause or cut ends the wait.
    const uint64_t deadline = stretchStartMs_ + uint64_t(DurationMs(format_, size_t(stretchBytes_)));
    if (now >= deadline) return true;
    // The clock may move between reading it and the wait's start, which then counts its time
    // from later: the deadline itself ends the wait.
    vcl::GetClock().WaitFor(cv_, l, uint32_t(deadline - now),
                            [&] { return cut_.load() || paused_ || vcl::GetClock().TickMs() >= deadline; });
  }
}

}  // namespace media

namespace media {

namespace {

// What both directions forward to the shared core.
template <class Device>
class CoreDevice : public Device {
 public:
  // core_ keeps a reference to this device and passes it as the owner in every notice; ~DeviceCore
  // resets and closes when the device goes away.
  CoreDevice(std::unique_ptr<DeviceBackend> backend, std::shared_ptr<WaveFaults> faults)
      : core_(*this, std::move(backend), std::move(faults)) {}
  int Id() const override { return core_.Id(); }
  const WaveFormat& Format() const override { return core_.Format(); }
  int Open(const WaveFormat& format, WaveNoticeHandler handler) override { return core_.Open(format, std::move(handler)); }
  int Prepare(WaveBuffer& b) override { return core_.Prepare(b); }
  int Unprepare(WaveBuffer& b) override { return core_.Unprepare(b); }
  int Reset() override { return core_.Reset(); }
  int Close() override { return core_.Close(); }

 protected:
  DeviceCore core_;
};

class CoreWaveIn final : public CoreDevice<WaveInDevice> {
 public:
  using CoreDevice::CoreDevice;
  int AddBuffer(WaveBuffer& b) override { return core_.Add(b); }
  int Start() override { return core_.Start(); }
};

class CoreWaveOut final : public CoreDevice<WaveOutDevice> {
 public:
  using CoreDevice::CoreDevice;
  // Write and AddBuffer both go to Add; the core's direction decides what Run waits for.
  int Write(WaveBuffer& b) override { return core_.Add(b); }
  int Pause() override { return core_.Pause(); }
  int Restart() override { return core_.Restart(); }
};

}  // namespace

std::unique_ptr<WaveInDevice> MakeWaveIn(std::unique_ptr<DeviceBackend> backend, std::shared_ptr<WaveFaults> faults) {
  return std::make_unique<CoreWaveIn>(std::move(backend), std::move(faults));
}

std::unique_ptr<WaveOutDevice> MakeWaveOut(std::unique_ptr<DeviceBackend> backend, std::shared_ptr<WaveFaults> faults) {
  return std::make_unique<CoreWaveOut>(std::move(backend), std::move(faults));
}

}  // namespace media
