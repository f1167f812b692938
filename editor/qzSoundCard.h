#pragma once
// qzSoundCard: the editor's engine for one recording and one playback device. The devices post
// their notices (opened, buffer done, closed) as messages into the engine's own thread queue; the
// loop on the sound thread counts the buffers in flight, hands each finished buffer back, keeps
// the state word and calls six hooks that a derived class overrides. Buffers hold 20 ms each.
// Every change of the state word and every device error is traced to standard output.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "editor/EnginePtr.h"
#include "editor/WaveFormat.h"
#include "editor/qzThread.h"
#include "platform/media/NoticeQueue.h"
#include "platform/media/WaveDevice.h"

namespace wavesmith {

// The device messages of the sound thread's queue, and the quit message.
enum : uint32_t {
  WM_QUIT = 0x0012,
  MM_WOM_OPEN = 0x3BB,
  MM_WOM_CLOSE = 0x3BC,
  MM_WOM_DONE = 0x3BD,
  MM_WIM_OPEN = 0x3BE,
  MM_WIM_CLOSE = 0x3BF,
  MM_WIM_DATA = 0x3C0,
};

struct ThreadMessage {
  uint32_t message = 0;
  media::WaveDevice* device = nullptr;  // first parameter: the device
  media::WaveBuffer* buffer = nullptr;  // second parameter of the two buffer messages
  int deviceId = 0;                     // the device as trace lines name it
};

// One direction: its device, the format it opens with, and its buffers (each owns its data).
struct qzWaveDevice {
  std::unique_ptr<media::WaveDevice> handle;
  media::WaveFormat format;
  std::vector<std::unique_ptr<media::WaveBuffer>> buffers;
};

class qzSoundCard : public qzThread {
  Q_OBJECT

 public:
  enum State : uint32_t {
    InitializedPlay = 0x001,
    InitializedRecord = 0x002,
    OpenedPlay = 0x004,
    OpenedRecord = 0x008,
    Playing = 0x010,
    Recording = 0x020,
    Paused = 0x040,
    DonePlay = 0x080,
    DoneRecord = 0x100,
    Destructing = 0x200,
  };
  static constexpr int kTimeCritical = 15;
  static constexpr int kRunningWaitMs = 1000;
  static constexpr int kDrainWaitMs = 2000;

  qzSoundCard();
  ~qzSoundCard() override;

  int Open(IOType type);
  int Close(IOType type);
  void Setup(IOType type, const WaveFormat& format, int count);
  int SetupOutput(const WaveFormat& format, int count);
  int SetupInput(const WaveFormat& format, int count);
  int Start(IOType type);
  int StartInput();
  int StartOutput();
  int Stop(IOType type);
  int StopInput();
  int StopOutput();
  int Pause();
  int Resume();
  bool IsPaused() const { return (m_state & Paused) != 0; }
  bool IsPlaying() const { return (m_state & Playing) != 0; }
  void FreeBuffers(IOType type);
  void FreeInputBuffers();
  void FreeOutputBuffers();
  void SetState(uint32_t bits);
  uint32_t GetState() const { return m_state; }
  std::string StateText() const { return StateText(m_state); }
  static std::string StateText(uint32_t state);
  // The direction's record: its device and buffers.
  const qzWaveDevice& Device(IOType type) const { return m_dev[type == IOInput ? 0 : 1]; }
  // A stop of the output is under way: returned buffers are not handed back.
  bool IsStoppingOutput() const { return m_stoppingOut; }

  // The message loop.
  int Process() override;

 public slots:
  virtual int ThInputOpen(ThreadMessage* msg);
  virtual int ThInputProcess(ThreadMessage* msg);
  virtual int ThInputClose(ThreadMessage* msg);
  virtual int ThOutputOpen(ThreadMessage* msg);
  virtual int ThOutputProcess(ThreadMessage* msg);
  virtual int ThOutputClose(ThreadMessage* msg);

 protected:
  // The destructor's steps: stops, waits for the loop, closes the devices, frees the buffers and
  // ends the thread. Runs once. EngineDeleter runs it before any destructor of the object begins:
  // the loop calls the hooks through the object's virtual table, which each destructor rewrites.
  // The destructors' own calls only end an engine that was deleted otherwise.
  void Teardown();
  // Waits until the direction has no buffer in circulation, stopping it first unless a stop is
  // already under way. False when the drain did not come within its bound.
  bool WaitForDrain(IOType type);

 private:
  void ClearState(uint32_t bits);
  void TraceState() const;
  void Post(const ThreadMessage& msg);
  void Dispatch(ThreadMessage& msg);
  void SignalRunning();
  // The hooks as the loop calls them: only this class's own once the engine is destructing.
  int Hook(int (qzSoundCard::*hook)(ThreadMessage*), ThreadMessage* msg);

  std::atomic<int> m_queuedIn{0};
  std::atomic<int> m_queuedOut{0};
  std::atomic<uint32_t> m_state{0};
  std::mutex m_stateMu;  // a change and its trace line, one at a time
  // The running event: this engine's own, signalled when the loop has ended (auto-reset).
  std::mutex m_runningMu;
  std::condition_variable m_runningCv;
  bool m_running = false;
  std::atomic<bool> m_stoppingIn{false};
  std::atomic<bool> m_stoppingOut{false};
  std::mutex m_requeueMu;  // a stop and the loop handing a buffer back to its device
  // The sound thread's message queue; outlives the devices, which post into it.
  media::NoticeQueue<ThreadMessage> m_queue;
  // Lets the drain waits hear of every handled buffer message.
  std::mutex m_drainMu;
  std::condition_variable m_drainCv;
  int m_settledIn = 0;  // the counters as the loop left them after its last message
  int m_settledOut = 0;
  qzWaveDevice m_dev[2];
  bool m_tornDown = false;

  friend struct EngineDeleter;
};

}  // namespace wavesmith
