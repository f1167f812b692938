/*
 * Runs one recording and one playback device through a message loop on the engine's own thread.
 * Open turns each device notice into a message posted on the engine's queue; Setup opens a
 * direction if needed and prepares count buffers of a fiftieth of a second each; Start queues them
 * on the device. Process takes each message, and Dispatch counts the buffers in flight, hands each
 * finished one back unless a stop is under way, and calls the hooks through Hook. A stop resets
 * the device, WaitForDrain blocks until the loop has settled its counters at zero, and Teardown
 * runs stop, wait, close and free once.
 */
#include "editor/qzSoundCard.h"

#include <cstdio>
#include <iterator>
#include <new>

#include "platform/vcl/Clock.h"

namespace wavesmith {

namespace {

// Index n names the bit 1 << n, so this order must match the State enum: ten names for the bits
// 0x001 to 0x200.
constexpr const char* kStateNames[] = {"InitializedPlay", "InitializedRecord", "OpenedPlay", "OpenedRecord",
                                       "Playing",         "Recording",         "Paused",     "DonePlay",
                                       "DoneRecord",      "Destructing"};

// The two threads write their lines independently; each line is written whole.
void Trace(const std::string& line) {
  static std::mutex mu;
  std::lock_guard<std::mutex> g(mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Flushed after every line, so the trace is current while both threads are still running.
  std::fflush(stdout);
}

void TraceNumber(const char* text, int number) { Trace(text + std::to_string(number) + "\n"); }

// Only channels, rate and bits are copied; every other field keeps what default construction gave
// it.
media::WaveFormat DeviceFormat(const WaveFormat& f) {
  media::WaveFormat d;
  d.channels = f.channels;
  d.samplesPerSec = static_cast<int>(f.rate);
  d.bitsPerSample = f.bits;
  return d;
}

}  // namespace

qzSoundCard::qzSoundCard() {
  // Suspended until the first Open: no virtual call of the loop meets a derived constructor, and
  // the queue exists already, so nothing a device posts is lost.
  qzThread::Start(true, kTimeCritical);
}

qzSoundCard::~qzSoundCard() { Teardown(); }

// A null pointer is ignored. The destructor's own Teardown call later returns at once, because
// m_tornDown is already set.
void EngineDeleter::operator()(qzSoundCard* engine) const {
  if (!engine) return;
  engine->Teardown();
  delete engine;
}

// Adds one " | Name" part per set bit, lowest bit first; bits above the ten names are ignored.
// Example: 0x014 (OpenedPlay and Playing) gives " | OpenedPlay | Playing", and zero gives an empty
// string.
std::string qzSoundCard::StateText(uint32_t state) {
  std::string text;
  for (size_t bit = 0; bit < std::size(kStateNames); ++bit)
    if (state & (1u << bit)) text += std::string(" | ") + kStateNames[bit];
  return text;
}

void qzSoundCard::TraceState() const { Trace("New State: " + StateText() + "\n"); }

// With the sound thread changing the state beside the caller, each line shows the state its own
// change left, in the order of the changes.
void qzSoundCard::SetState(uint32_t bits) {
  std::lock_guard<std::mutex> g(m_stateMu);
  // fetch_or keeps the word whole for readers that skip the mutex, such as IsPlaying and the
  // loop's checks; the mutex only keeps each change next to its own trace line.
  m_state.fetch_or(bits);
  TraceState();
}

void qzSoundCard::ClearState(uint32_t bits) {
  std::lock_guard<std::mutex> g(m_stateMu);
  m_state.fetch_and(~bits);
  TraceState();
}

void qzSoundCard::Post(const ThreadMessage& msg) { m_queue.Post(msg); }

// Returns 1 for a type other than input or output, the device's error code when creation or
// opening fails, and 0 on success. The callback only maps the notice kind to the matching input or
// output message and posts it; all handling happens later on the sound thread.
int qzSoundCard::Open(IOType type) {
  if (type != IOInput && type != IOOutput) return 1;
  qzWaveDevice& d = m_dev[type];
  std::unique_ptr<media::WaveDevice> device;
  if (type == IOInput)
    device = media::CreateWaveInDevice();
  else
    device = media::CreateWaveOutDevice();
  if (!device) return media::kWaveBadDevice;
  const bool input = type == IOInput;
  int result = device->Open(d.format, [this, input](const media::WaveNotice& n) {
    ThreadMessage m;
    m.device = n.device;
    m.deviceId = n.deviceId;
    m.buffer = n.buffer;
    switch (n.kind) {
      case media::WaveNoticeKind::Opened: m.message = input ? MM_WIM_OPEN : MM_WOM_OPEN; break;
      case media::WaveNoticeKind::Done: m.message = input ? MM_WIM_DATA : MM_WOM_DONE; break;
      case media::WaveNoticeKind::Closed: m.message = input ? MM_WIM_CLOSE : MM_WOM_CLOSE; break;
    }
    Post(m);
  });
  if (result != 0) return result;
  // The device is kept only once it has opened; on failure it is dropped here and the direction
  // stays unopened.
  d.handle = std::move(device);
  // Wakes the loop thread that the constructor started suspended; anything already posted waits in
  // the queue until then.
  if (auto handle = Handle()) handle.Resume();
  SetState(input ? OpenedRecord : OpenedPlay);
  return 0;
}

int qzSoundCard::Close(IOType type) {
  if (type != IOInput && type != IOOutput) return 1;
  qzWaveDevice& d = m_dev[type];
  // Fails with the invalid-handle code when the direction never opened. The handle is kept after
  // closing, and Teardown releases it.
  if (!d.handle) return media::kWaveInvalidHandle;
  int result = d.handle->Close();
  if (result != 0) return result;
  ClearState(type == IOInput ? OpenedRecord : OpenedPlay);
  return 0;
}

// Any type other than output or input sets up both directions, the input only when the output
// succeeded.
void qzSoundCard::Setup(IOType type, const WaveFormat& format, int count) {
  if (type == IOOutput) {
    SetupOutput(format, count);
  } else if (type == IOInput) {
    SetupInput(format, count);
  } else if (SetupOutput(format, count) == 0) {
    SetupInput(format, count);
  }
}

int qzSoundCard::SetupOutput(const WaveFormat& format, int count) {
  qzWaveDevice& d = m_dev[IOOutput];
  d.format = DeviceFormat(format);
  Trace("SetupOutput()\n");
  if (!(m_state & OpenedPlay)) {
    if (int e = Open(IOOutput)) TraceNumber("SetupOutput() - waveOutOpen() = ", e);
  }
  // Old buffers are drained first, and the drain stops a running output.
  if (!d.buffers.empty()) FreeOutputBuffers();
  // A fiftieth of a second per buffer: at 16000 bytes per second that is 320 bytes.
  const size_t size = format.bytesPerSecond / 50;
  for (int i = 0; i < count; ++i) {
    auto buffer = std::make_unique<media::WaveBuffer>();
    try {
      buffer->data.assign(size, 0);
    } catch (const std::bad_alloc&) {
      TraceNumber("SetupOutput() - memory allocation failed: ", static_cast<int>(size));
      // The buffers made so far stay in the list, and neither the counter reset nor
      // InitializedPlay follows.
      return 1;
    }
    // A failed prepare is only traced: the buffer is kept and is still queued by StartOutput.
    int e = d.handle ? d.handle->Prepare(*buffer) : media::kWaveInvalidHandle;
    if (e) TraceNumber("SetupOutput() - waveOutPrepareHeader() = ", e);
    d.buffers.push_back(std::move(buffer));
  }
  // Every old buffer is gone; StartOutput counts the new ones as the device accepts them.
  m_queuedOut = 0;
  SetState(InitializedPlay);
  return 0;
}

int qzSoundCard::SetupInput(const WaveFormat& format, int count) {
  qzWaveDevice& d = m_dev[IOInput];
  d.format = DeviceFormat(format);
  Trace("SetupInput()\n");
  if (!(m_state & OpenedRecord)) Open(IOInput);
  if (!d.buffers.empty()) FreeInputBuffers();
  const size_t size = format.bytesPerSecond / 50;
  for (int i = 0; i < count; ++i) {
    auto buffer = std::make_unique<media::WaveBuffer>();
    try {
      buffer->data.assign(size, 0);
    } catch (const std::bad_alloc&) {
      return 1;
    }
    int e = d.handle ? d.handle->Prepare(*buffer) : media::kWaveInvalidHandle;
    if (e) TraceNumber("SetupInput() - waveInPrepareHeader() = ", e);
    d.buffers.push_back(std::move(buffer));
  }
  m_queuedIn = 0;
  SetState(InitializedRecord);
  return 0;
}

int qzSoundCard::Start(IOType type) {
  if (type == IOInput) return StartInput();
  if (type == IOOutput) return StartOutput();
  StartOutput();
  return StartInput();
}

int qzSoundCard::StartInput() {
  qzWaveDevice& d = m_dev[IOInput];
  // Cleared before queuing, so Dispatch hands the returned buffers back again.
  m_stoppingIn = false;
  auto* device = static_cast<media::WaveInDevice*>(d.handle.get());
  for (auto& buffer : d.buffers)
    if (device && device->AddBuffer(*buffer) == 0) ++m_queuedIn;
  int e = device ? device->Start() : media::kWaveInvalidHandle;
  if (e) TraceNumber("StartInput() - waveInStart() = ", e);
  return 0;
}

int qzSoundCard::StartOutput() {
  qzWaveDevice& d = m_dev[IOOutput];
  m_stoppingOut = false;
  auto* device = static_cast<media::WaveOutDevice*>(d.handle.get());
  for (auto& buffer : d.buffers) {
    // Cleared before every write, as Dispatch also does on each hand-back.
    buffer->done = false;
    if (device && device->Write(*buffer) == 0) ++m_queuedOut;
  }
  ClearState(Paused);
  return 0;
}

int qzSoundCard::Stop(IOType type) {
  if (type == IOOutput) return StopOutput();
  if (type == IOInput) return StopInput();
  StopOutput();
  return StopInput();
}

int qzSoundCard::StopInput() {
  {
    std::lock_guard<std::mutex> g(m_requeueMu);
    // The exchange runs under the requeue lock: a second stop returns without a second reset, and
    // the loop cannot hand a buffer back between the flag and its own check.
    if (m_stoppingIn.exchange(true)) return 0;
  }
  // The reset sends the queued buffers home; the loop sees the flag, keeps them, and the count
  // falls to zero.
  if (auto& device = m_dev[IOInput].handle) device->Reset();
  return 0;
}

int qzSoundCard::StopOutput() {
  {
    std::lock_guard<std::mutex> g(m_requeueMu);
    if (m_stoppingOut.exchange(true)) return 0;
  }
  if (auto& device = m_dev[IOOutput].handle) device->Reset();
  return 0;
}

int qzSoundCard::Pause() {
  auto* device = static_cast<media::WaveOutDevice*>(m_dev[IOOutput].handle.get());
  int e = device ? device->Pause() : media::kWaveInvalidHandle;
  // The Paused bit is set only when the device accepted the pause; the buffers stay queued
  // meanwhile.
  if (e) return e;
  SetState(Paused);
  return 0;
}

int qzSoundCard::Resume() {
  auto* device = static_cast<media::WaveOutDevice*>(m_dev[IOOutput].handle.get());
  int e = device ? device->Restart() : media::kWaveInvalidHandle;
  if (e) return e;
  ClearState(Paused);
  return 0;
}

bool qzSoundCard::WaitForDrain(IOType type) {
  auto& queued = type == IOInput ? m_queuedIn : m_queuedOut;
  // With nothing in flight it returns at once, without stopping anything.
  if (queued == 0) return true;
  Stop(type);  // does nothing when a stop is already under way
  const int& settled = type == IOInput ? m_settledIn : m_settledOut;
  // Waits at most kDrainWaitMs (2000 ms) on the program clock; the callers go on to free their
  // buffers in either case.
  std::unique_lock<std::mutex> l(m_drainMu);
  // The loop must also be done with the last message: its hook may still use the buffer.
  return vcl::GetClock().WaitFor(m_drainCv, l, kDrainWaitMs, [&] { return queued == 0 && settled == 0; });
}

void qzSoundCard::FreeBuffers(IOType type) {
  if (type == IOOutput || type == IOBoth) FreeOutputBuffers();
  if (type == IOInput || type == IOBoth) FreeInputBuffers();
}

void qzSoundCard::FreeInputBuffers() {
  WaitForDrain(IOInput);
  qzWaveDevice& d = m_dev[IOInput];
  for (auto& buffer : d.buffers)
    if (d.handle && buffer->prepared) d.handle->Unprepare(*buffer);
  d.buffers.clear();
}

void qzSoundCard::FreeOutputBuffers() {
  WaitForDrain(IOOutput);
  qzWaveDevice& d = m_dev[IOOutput];
  for (auto& buffer : d.buffers)
    if (d.handle && buffer->prepared) d.handle->Unprepare(*buffer);
  d.buffers.clear();
}

int qzSoundCard::Hook(int (qzSoundCard::*hook)(ThreadMessage*), ThreadMessage* msg) {
  if (m_state & Destructing) {
    // This class's own hook, whatever a derived class put in its place.
    if (hook == &qzSoundCard::ThInputOpen) return qzSoundCard::ThInputOpen(msg);
    if (hook == &qzSoundCard::ThInputProcess) return qzSoundCard::ThInputProcess(msg);
    if (hook == &qzSoundCard::ThInputClose) return qzSoundCard::ThInputClose(msg);
    if (hook == &qzSoundCard::ThOutputOpen) return qzSoundCard::ThOutputOpen(msg);
    if (hook == &qzSoundCard::ThOutputProcess) return qzSoundCard::ThOutputProcess(msg);
    return qzSoundCard::ThOutputClose(msg);
  }
  // In the normal case the virtual call reaches the derived class's override.
  return (this->*hook)(msg);
}

void qzSoundCard::Dispatch(ThreadMessage& msg) {
  switch (msg.message) {
    case MM_WOM_OPEN:
      SetState(Playing);
      Hook(&qzSoundCard::ThOutputOpen, &msg);
      break;
    case MM_WOM_CLOSE:
      ClearState(Playing);
      Hook(&qzSoundCard::ThOutputClose, &msg);
      break;
    case MM_WOM_DONE: {
      // The buffer has left the device's queue; it counts again only if the write below succeeds.
      --m_queuedOut;
      // The process hook runs before the rewrite, so whatever it puts into the buffer is what
      // plays next.
      Hook(&qzSoundCard::ThOutputProcess, &msg);
      {
        // A stop between the check and the write would leave this buffer queued after the
        // reset, and the drain would wait for it.
        std::lock_guard<std::mutex> g(m_requeueMu);
        if (!(m_state & Destructing) && !m_stoppingOut) {
          msg.buffer->done = false;
          auto* device = static_cast<media::WaveOutDevice*>(msg.device);
          if (device->Write(*msg.buffer) == 0) ++m_queuedOut;
        }
      }
      // While destructing nothing is handed back, so the last buffer home ends the playback even
      // when the stop came after it.
      if ((m_stoppingOut || (m_state & Destructing)) && m_queuedOut == 0) {
        ClearState(Playing);
        Hook(&qzSoundCard::ThOutputClose, &msg);
      } else if (!m_stoppingOut && !(m_state & Playing) && m_queuedOut > 0) {
        SetState(Playing);
        Hook(&qzSoundCard::ThOutputOpen, &msg);
      }
      break;
    }
    case MM_WIM_OPEN:
      SetState(Recording);
      Hook(&qzSoundCard::ThInputOpen, &msg);
      break;
    case MM_WIM_CLOSE:
      ClearState(Recording);
      Hook(&qzSoundCard::ThInputClose, &msg);
      break;
    case MM_WIM_DATA: {
      --m_queuedIn;
      // Data is given to the hook only while no stop is under way; buffers that the reset sends
      // home are not processed.
      if (!m_stoppingIn) Hook(&qzSoundCard::ThInputProcess, &msg);
      {
        std::lock_guard<std::mutex> g(m_requeueMu);
        if (!(m_state & Destructing) && !m_stoppingIn) {
          auto* device = static_cast<media::WaveInDevice*>(msg.device);
          if (device->AddBuffer(*msg.buffer) == 0) ++m_queuedIn;
        }
      }
      if ((m_stoppingIn || (m_state & Destructing)) && m_queuedIn == 0) {
        ClearState(Recording);
        Hook(&qzSoundCard::ThInputClose, &msg);
      } else if (!m_stoppingIn && !(m_state & Recording) && m_queuedIn > 0) {
        SetState(Recording);
        Hook(&qzSoundCard::ThInputOpen, &msg);
      }
      break;
    }
    default:
      break;
  }
}

int qzSoundCard::Process() {
  for (;;) {
    std::optional<ThreadMessage> msg = m_queue.Get();
    // An empty result or WM_QUIT ends the loop.
    if (!msg || msg->message == WM_QUIT) break;
    // Only the six device messages get this far; any other message is skipped without updating the
    // settled counters.
    if (msg->message < MM_WOM_OPEN || msg->message > MM_WIM_DATA) continue;
    Dispatch(*msg);
    {
      // What the loop has finished with, for the drain waits; set under their lock, so none is missed.
      std::lock_guard<std::mutex> g(m_drainMu);
      m_settledIn = m_queuedIn;
      m_settledOut = m_queuedOut;
    }
    m_drainCv.notify_all();
    const uint32_t state = m_state;
    // Apart from WM_QUIT, the loop ends on its own once the engine is destructing, neither
    // direction is active, and no buffer is out.
    if (!(state & (Playing | Recording)) && (state & Destructing) && m_queuedIn == 0 && m_queuedOut == 0) break;
  }
  // Tells Teardown the loop has ended, whichever way it left.
  SignalRunning();
  Trace("Thread Ended..\n");
  return 0;
}

void qzSoundCard::SignalRunning() {
  {
    std::lock_guard<std::mutex> g(m_runningMu);
    m_running = true;
  }
  m_runningCv.notify_all();
}

void qzSoundCard::Teardown() {
  // The second call, from the destructor after EngineDeleter, does nothing.
  if (m_tornDown) return;
  m_tornDown = true;
  SetState(Destructing);
  // A direction whose buffers are still counted is stopped even when its state bit is clear, so
  // their return can end the loop.
  if ((m_state & Recording) || m_queuedIn > 0) StopInput();
  if ((m_state & Playing) || m_queuedOut > 0) StopOutput();
  // A loop whose devices were never opened waits for messages that never come: wake it.
  if (!(m_state & (OpenedPlay | OpenedRecord))) {
    if (auto handle = Handle()) handle.Resume();
    Post(ThreadMessage{WM_QUIT});
  }
  {
    std::unique_lock<std::mutex> l(m_runningMu);
    // Waits at most kRunningWaitMs (1000 ms) and goes on whether or not the loop signalled;
    // clearing the flag makes the event reset itself.
    vcl::GetClock().WaitFor(m_runningCv, l, kRunningWaitMs, [&] { return m_running; });
    m_running = false;
  }
  // Closing comes after the wait, so a loop that has ended no longer dispatches the close notices.
  if (m_state & OpenedPlay) Close(IOOutput);
  if (m_state & OpenedRecord) Close(IOInput);
  // The devices are closed: the loop ends now, whatever it still waits for.
  Post(ThreadMessage{WM_QUIT});
  // Waits up to the thread's stop wait for Process to return after the quit message, and abandons
  // it otherwise.
  EndThread(kEndExitCode);
  // The buffers go after their devices: a device that refused to close still holds some, and
  // hands them back when it goes.
  for (auto& d : m_dev) {
    for (auto& buffer : d.buffers)
      if (d.handle && buffer->prepared && !buffer->queued) d.handle->Unprepare(*buffer);
    d.handle.reset();
    d.buffers.clear();
  }
}

// The base hooks only trace; Hook falls back to these once Destructing is set.
int qzSoundCard::ThInputOpen(ThreadMessage* msg) {
  TraceNumber("Input device opened: ", msg->deviceId);
  return 0;
}

int qzSoundCard::ThInputProcess(ThreadMessage* msg) {
  TraceNumber("Input data: ", msg->deviceId);
  return 0;
}

int qzSoundCard::ThInputClose(ThreadMessage* msg) {
  TraceNumber("Input device closed: ", msg->deviceId);
  return 0;
}

int qzSoundCard::ThOutputOpen(ThreadMessage* msg) {
  TraceNumber("Output device opened: ", msg->deviceId);
  return 0;
}

int qzSoundCard::ThOutputProcess(ThreadMessage* msg) {
  TraceNumber("Output data: ", msg->deviceId);
  return 0;
}

int qzSoundCard::ThOutputClose(ThreadMessage* msg) {
  TraceNumber("Output device closed: ", msg->deviceId);
  return 0;
}

}  // namespace wavesmith
