#pragma once
// Wave devices in the shape the sound engines use: a capture or playback device opened with a
// format, buffers the caller owns prepared and handed to it, each handed back with a notice, and
// notices of the open and the close. Every notice comes on the device's own thread, in the order
// the device produced them; an engine posts them into a queue of its own thread (NoticeQueue.h).
// Results are small error numbers, 0 for success, as the engines log them.
//
// Back ends: ALSA (the PCM named by the device setting), and simulated devices that capture from
// a generated signal or a WAV file and play into memory, paced by the program clock, with failures
// on demand for any call.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/WaveOut.h"

namespace media {

// Results of the device calls.
enum WaveResult : int {
  kWaveOk = 0,
  kWaveError = 1,           // unspecified failure (also: a call made on the device's own thread)
  kWaveBadDevice = 2,       // no such device: the name cannot be opened
  kWaveInvalidHandle = 5,   // the device is not open
  kWaveNoMemory = 7,
  kWaveNotSupported = 8,
  kWaveBadFormat = 32,      // the device takes no such format
  kWaveStillPlaying = 33,   // buffers are still queued (close, unprepare, a second add)
  kWaveUnprepared = 34,     // the buffer was not prepared
};

// A buffer the caller owns. The device holds it from Add until its done notice; meanwhile the
// caller leaves it alone.
struct WaveBuffer {
  std::vector<char> data;  // its size is the buffer's length
  size_t recorded = 0;     // capture: bytes the device filled in
  uintptr_t user = 0;      // the caller's own
  bool prepared = false;   // set by Prepare, cleared by Unprepare
  bool queued = false;     // held by the device
  bool done = false;       // set when the device hands it back; Add clears it
};

enum class WaveDirection { Input, Output };
enum class WaveNoticeKind { Opened, Done, Closed };  // Done: played (output) or filled (input)

class WaveDevice;

struct WaveNotice {
  WaveNoticeKind kind = WaveNoticeKind::Opened;
  WaveDirection direction = WaveDirection::Input;
  WaveDevice* device = nullptr;
  int deviceId = 0;              // the device's number, as a log line shows it
  WaveBuffer* buffer = nullptr;  // Done only
};
using WaveNoticeHandler = std::function<void(const WaveNotice&)>;

// The calls a failure can be asked for.
enum class WaveCall { Open, Prepare, Unprepare, Add, Start, Pause, Restart, Reset, Close };

// Failures on demand: the next `times` calls of a kind (or every one, times < 0) return the error
// and do nothing else. Shared by the devices a simulated input or output makes.
class WaveFaults {
 public:
  void Fail(WaveCall call, int error, int times = 1);
  void Clear();
  // The error the call is to return, 0 for none; counts the call down.
  int Take(WaveCall call);

 private:
  std::mutex mu_;
  struct Fault {
    int error;
    int times;
  };
  std::map<WaveCall, Fault> faults_;
};

class WaveDevice {
 public:
  virtual ~WaveDevice() = default;
  virtual WaveDirection Direction() const = 0;
  // A number unique in the process, above 0.
  virtual int Id() const = 0;
  // Opens the device; the opened notice follows on the device thread. On failure no notice comes.
  virtual int Open(const WaveFormat& format, WaveNoticeHandler handler) = 0;
  virtual int Prepare(WaveBuffer& buffer) = 0;
  virtual int Unprepare(WaveBuffer& buffer) = 0;
  // Hands every queued buffer back at once, each with its done notice, in queue order; returns
  // when all are back. Capture stops until the next Start; paused playback is no longer paused.
  virtual int Reset() = 0;
  // Closes the device; the closed notice is the last one. kWaveStillPlaying while buffers are queued.
  virtual int Close() = 0;
  virtual const WaveFormat& Format() const = 0;
};

class WaveInDevice : public WaveDevice {
 public:
  WaveDirection Direction() const override { return WaveDirection::Input; }
  // Queues a prepared buffer to be filled.
  virtual int AddBuffer(WaveBuffer& buffer) = 0;
  // Starts capturing into the queued buffers, one buffer's duration each. (ALSA loses the sound that
  // comes while no buffer is queued; the simulated device goes on where it stopped.)
  virtual int Start() = 0;
};

class WaveOutDevice : public WaveDevice {
 public:
  WaveDirection Direction() const override { return WaveDirection::Output; }
  // Queues a prepared buffer; buffers play back to back in the order written.
  virtual int Write(WaveBuffer& buffer) = 0;
  // Holds playback (also within a buffer) until Restart.
  virtual int Pause() = 0;
  virtual int Restart() = 0;
};

// The device setting: the ALSA PCM the program's devices open, both directions. "default" unless
// set; the environment variable ZORV_ALSA_DEVICE sets it at start. Setting it also makes ALSA read
// its configuration anew at the next open (a test's own ~/.asoundrc).
std::string AlsaDeviceName();
void SetAlsaDeviceName(const std::string& name);

// The devices the engines open: the installed factories' (tests), else ALSA's on the device setting.
std::unique_ptr<WaveInDevice> CreateWaveInDevice();
std::unique_ptr<WaveOutDevice> CreateWaveOutDevice();
using WaveInFactory = std::function<std::unique_ptr<WaveInDevice>()>;
using WaveOutDeviceFactory = std::function<std::unique_ptr<WaveOutDevice>()>;
// An empty factory restores ALSA.
void SetWaveInFactory(WaveInFactory factory);
void SetWaveOutDeviceFactory(WaveOutDeviceFactory factory);

// How many buffers the program's devices have been given (AddBuffer and Write, every device): an
// engine gives a buffer back once it has handled what the device did with it, so a test that steps
// the clock waits for this count instead of polling the engine.
uint64_t BuffersQueued();
// Waits until BuffersQueued() reaches `count` or real time reaches `until`; true when reached.
bool WaitBuffersQueued(uint64_t count, std::chrono::steady_clock::time_point until);

// ALSA devices on the named PCM; configText, when given, is an ALSA configuration in which the
// name is looked up instead of the system's.
std::unique_ptr<WaveInDevice> CreateAlsaWaveIn(const std::string& device, const std::string& configText = {});
std::unique_ptr<WaveOutDevice> CreateAlsaWaveOutDevice(const std::string& device, const std::string& configText = {});

// What a simulated capture device hears: fills `bytes` bytes (whole frames in the device's format)
// that begin `offset` bytes after the capture started.
using CaptureSignal = std::function<void(const WaveFormat& format, uint64_t offset, char* out, size_t bytes)>;
// A sine tone of the given frequency and peak on every channel.
CaptureSignal ToneSignal(double hz, int peak = 8000);
// Recorded samples (in the device's format), then silence.
CaptureSignal PcmSignal(std::string pcm);

// The simulated capture devices: each captures the signal from its Start on, one buffer's duration
// per buffer on the program clock (virtual in tests), or at once when unpaced.
class SimulatedInput : public std::enable_shared_from_this<SimulatedInput> {
 public:
  // Made with std::make_shared: its devices keep it alive.
  explicit SimulatedInput(CaptureSignal signal, bool paced = true);
  // The samples of a PCM WAV file; a device opened with another format fails with kWaveBadFormat.
  // Null when the file is no PCM WAV file.
  static std::shared_ptr<SimulatedInput> FromWavFile(const std::filesystem::path& file, bool paced = true);

  std::unique_ptr<WaveInDevice> Create();
  WaveFaults& Faults() { return *faults_; }
  // How many devices were opened and closed.
  int Opens() const { return opens_; }
  int Closes() const { return closes_; }

 private:
  friend class SimulatedCapture;
  CaptureSignal signal_;
  const bool paced_;
  bool hasFormat_ = false;
  WaveFormat format_;
  std::shared_ptr<WaveFaults> faults_ = std::make_shared<WaveFaults>();
  std::atomic<int> opens_{0}, closes_{0};
};

// Installs a simulated input as the capture factory for a scope (tests, benchmarks).
class ScopedSimulatedInput {
 public:
  explicit ScopedSimulatedInput(CaptureSignal signal, bool paced = true);
  explicit ScopedSimulatedInput(std::shared_ptr<SimulatedInput> in);
  ~ScopedSimulatedInput();
  SimulatedInput& operator*() { return *in_; }
  SimulatedInput* operator->() { return in_.get(); }

 private:
  std::shared_ptr<SimulatedInput> in_;
};

}  // namespace media
