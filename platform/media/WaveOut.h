#pragma once
// Sound output in the shape the program uses: a device opened with a format, buffers queued in
// order and played by the device's own thread, a done notice per buffer on that thread. Two back
// ends: ALSA for a real desktop, and a simulated device that plays into memory (and optionally a
// WAV file), paced by the program clock or not at all. Tests install the simulated one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace media {

class WaveOutDevice;
class WaveFaults;

struct WaveFormat {
  int channels = 1;
  int samplesPerSec = 16000;
  int bitsPerSample = 16;
  int BlockAlign() const { return channels * bitsPerSample / 8; }
  int BytesPerSec() const { return samplesPerSec * BlockAlign(); }
  bool Valid() const {
    return channels >= 1 && channels <= 8 && samplesPerSec >= 1000 && samplesPerSec <= 192000 &&
           (bitsPerSample == 8 || bitsPerSample == 16);
  }
  bool operator==(const WaveFormat&) const = default;
};

class WaveOut {
 public:
  using DoneHandler = std::function<void(uint64_t bufferId)>;
  virtual ~WaveOut() = default;
  // False when the format is refused or the device cannot be opened.
  virtual bool Open(const WaveFormat& format) = 0;
  // Queues a copy of the bytes (whole sample frames); the buffer's id, 0 when not open.
  virtual uint64_t Write(const void* data, size_t bytes) = 0;
  // Drops what is queued and cuts what plays; their done notices still come.
  virtual void Reset() = 0;
  // Returns when every queued buffer has played.
  virtual void Drain() = 0;
  // True while buffers are queued or playing.
  virtual bool Busy() const = 0;
  // Resets, waits for the device thread and closes the device.
  virtual void Close() = 0;
  // Called on the device thread when a buffer has played or was dropped. Set before Open.
  DoneHandler OnDone;
};

// The device a player or a sound opens: the installed factory's (tests), else ALSA's device named
// by the device setting (AlsaDeviceName in WaveDevice.h).
std::unique_ptr<WaveOut> CreateWaveOut();
using WaveOutFactory = std::function<std::unique_ptr<WaveOut>()>;
// Installs a factory; an empty one restores ALSA.
void SetWaveOutFactory(WaveOutFactory factory);

// ALSA playback on the named PCM. configText, when given, is an ALSA configuration (for instance a
// "file" plugin over "null") in which the name is looked up instead of the system's.
std::unique_ptr<WaveOut> CreateAlsaWaveOut(const std::string& device, const std::string& configText = {});

// One open-to-close use of a simulated device.
struct PlayedSession {
  WaveFormat format;
  std::string pcm;             // every byte that played, in order
  uint64_t openedMs = 0;       // program clock
  uint64_t firstSamplesMs = 0; // when the first buffer began to play (0: none played)
  uint64_t endMs = 0;          // when the last buffer ended (unpaced: when it was taken)
  uint64_t closedMs = 0;       // when the device was closed
  bool closed = false;
};

// What the simulated devices played. Paced: a buffer takes its duration on the program clock (real
// time, or virtual time when a test installed a virtual clock); unpaced: it plays at once.
class SimulatedOutput : public std::enable_shared_from_this<SimulatedOutput> {
 public:
  // Made with std::make_shared: its devices keep it alive.
  explicit SimulatedOutput(bool paced = true, std::filesystem::path wavFile = {});
  ~SimulatedOutput();
  SimulatedOutput(const SimulatedOutput&) = delete;
  SimulatedOutput& operator=(const SimulatedOutput&) = delete;

  std::unique_ptr<WaveOut> Create();
  // A device of the engines' shape (WaveDevice.h) that plays into the same sessions.
  std::unique_ptr<WaveOutDevice> CreateDevice();
  // Failures on demand for the devices CreateDevice makes.
  WaveFaults& Faults();
  std::vector<PlayedSession> Sessions() const;
  void Clear();
  // Called on the device thread when a session's first samples arrive (benchmarks).
  void SetOnFirstSamples(std::function<void()> handler);

 private:
  friend class SimulatedWaveOut;
  friend class SimulatedPlayback;
  size_t Begin(const WaveFormat& format);
  void Played(size_t session, const char* data, size_t bytes);
  void Ended(size_t session, uint64_t atMs);
  void AppendToWav(const WaveFormat& format, const std::string& pcm);

  const bool paced_;
  const std::filesystem::path wavFile_;
  mutable std::mutex mu_;
  std::vector<PlayedSession> sessions_;
  std::function<void()> onFirstSamples_;
  std::shared_ptr<WaveFaults> faults_;
};

// Installs a simulated output as the factory of both output shapes for a scope (tests, benchmarks).
class ScopedSimulatedOutput {
 public:
  explicit ScopedSimulatedOutput(bool paced = true, std::filesystem::path wavFile = {});
  ~ScopedSimulatedOutput();
  SimulatedOutput& operator*() { return *out_; }
  SimulatedOutput* operator->() { return out_.get(); }

 private:
  std::shared_ptr<SimulatedOutput> out_;
};

}  // namespace media
