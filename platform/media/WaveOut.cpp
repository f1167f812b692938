#include "platform/media/WaveOut.h"

#include <fstream>

#include "platform/media/QueuedWaveOut.h"
#include "platform/media/Wave.h"
#include "platform/media/WaveDevice.h"
#include "platform/vcl/Clock.h"

namespace media {

namespace {

std::mutex factoryMu;
WaveOutFactory factory;

}  // namespace

std::unique_ptr<WaveOut> CreateWaveOut() {
  {
    std::lock_guard<std::mutex> g(factoryMu);
    if (factory) return factory();
  }
  return CreateAlsaWaveOut(AlsaDeviceName());
}

void SetWaveOutFactory(WaveOutFactory f) {
  std::lock_guard<std::mutex> g(factoryMu);
  factory = std::move(f);
}

// ---- The simulated device ----

class SimulatedWaveOut final : public QueuedWaveOut {
 public:
  explicit SimulatedWaveOut(std::shared_ptr<SimulatedOutput> out) : out_(std::move(out)) {
    // A moved clock wakes the pacing wait at once, so that a slice ends on its deadline.
    // The listener holds the waker, not the device: a call already under way outlives removal.
    listener_ = vcl::AddTimeListener([w = waker_](vcl::TimeChange) { w->Wake(); });
  }
  ~SimulatedWaveOut() override {
    Close();
    vcl::RemoveTimeListener(listener_);
  }

 protected:
  bool OpenDevice(const WaveFormat& format) override {
    session_ = out_->Begin(format);
    return true;
  }

  void PlayBuffer(const std::string& data, bool continues) override {
    // Played in slices of at most 100 ms, so that a reset cuts within one slice. Each slice ends at
    // a deadline counted from where the device began playing, so waits that wake late add no drift.
    const size_t block = size_t(Format().BlockAlign());
    const size_t slice = std::max<size_t>(size_t(Format().BytesPerSec() / 10) / block, 1) * block;
    if (!continues) {
      startMs_ = vcl::GetClock().TickMs();  // the device ran dry: a new stretch begins
      played_ = 0;
    }
    for (size_t at = 0; at < data.size() && !StopRequested(); at += slice) {
      const size_t n = std::min(slice, data.size() - at);
      out_->Played(session_, data.data() + at, n);
      played_ += n;
      if (!out_->paced_) continue;
      const uint64_t deadline = startMs_ + uint64_t(DurationMs(Format(), played_));
      std::unique_lock<std::mutex> l(waker_->mu);
      for (uint64_t t = vcl::GetClock().TickMs(); t < deadline && !StopRequested(); t = vcl::GetClock().TickMs())
        vcl::GetClock().WaitFor(waker_->cv, l, uint32_t(deadline - t), [&] { return StopRequested(); });
    }
    // The end on the device's own sample clock (a late wake-up does not move it).
    out_->Ended(session_, StopRequested() || !out_->paced_ ? vcl::GetClock().TickMs() : startMs_ + uint64_t(DurationMs(Format(), played_)));
  }

  void InterruptPlay() override { Wake(); }

  void CloseDevice() override {
    std::lock_guard<std::mutex> g(out_->mu_);
    out_->sessions_[session_].closed = true;
    out_->sessions_[session_].closedMs = vcl::GetClock().TickMs();
    if (!out_->wavFile_.empty()) out_->AppendToWav(out_->sessions_[session_].format, out_->sessions_[session_].pcm);
  }

 private:
  std::shared_ptr<SimulatedOutput> out_;
  struct Waker {
    std::mutex mu;
    std::condition_variable cv;
    void Wake() {
      std::lock_guard<std::mutex> g(mu);
      cv.notify_all();
    }
  };
  void Wake() { waker_->Wake(); }

  size_t session_ = 0;
  int listener_ = 0;
  std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
  uint64_t startMs_ = 0;
  size_t played_ = 0;
};

SimulatedOutput::SimulatedOutput(bool paced, std::filesystem::path wavFile)
    : paced_(paced), wavFile_(std::move(wavFile)), faults_(std::make_shared<WaveFaults>()) {}

WaveFaults& SimulatedOutput::Faults() { return *faults_; }

SimulatedOutput::~SimulatedOutput() = default;

std::unique_ptr<WaveOut> SimulatedOutput::Create() { return std::make_unique<SimulatedWaveOut>(shared_from_this()); }

std::vector<PlayedSession> SimulatedOutput::Sessions() const {
  std::lock_guard<std::mutex> g(mu_);
  return sessions_;
}

void SimulatedOutput::Clear() {
  std::lock_guard<std::mutex> g(mu_);
  sessions_.clear();
}

void SimulatedOutput::SetOnFirstSamples(std::function<void()> handler) {
  std::lock_guard<std::mutex> g(mu_);
  onFirstSamples_ = std::move(handler);
}

size_t SimulatedOutput::Begin(const WaveFormat& format) {
  std::lock_guard<std::mutex> g(mu_);
  PlayedSession s;
  s.format = format;
  s.openedMs = vcl::GetClock().TickMs();
  sessions_.push_back(std::move(s));
  return sessions_.size() - 1;
}

void SimulatedOutput::Played(size_t session, const char* data, size_t bytes) {
  std::function<void()> first;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (session >= sessions_.size()) return;  // cleared meanwhile
    auto& s = sessions_[session];
    if (s.pcm.empty()) {
      s.firstSamplesMs = vcl::GetClock().TickMs();
      first = onFirstSamples_;
    }
    s.pcm.append(data, bytes);
  }
  if (first) first();
}

void SimulatedOutput::Ended(size_t session, uint64_t atMs) {
  std::lock_guard<std::mutex> g(mu_);
  if (session < sessions_.size()) sessions_[session].endMs = atMs;
}

void SimulatedOutput::AppendToWav(const WaveFormat& format, const std::string& pcm) {
  // The file holds everything played so far; a format change starts it anew.
  WaveFormat had;
  std::string all;
  std::ifstream in(wavFile_, std::ios::binary);
  if (in) {
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (ParseWav(bytes, had, all) && !(had == format)) all.clear();
  }
  all += pcm;
  std::ofstream out(wavFile_, std::ios::binary | std::ios::trunc);
  out << MakeWav(format, all);
}

ScopedSimulatedOutput::ScopedSimulatedOutput(bool paced, std::filesystem::path wavFile)
    : out_(std::make_shared<SimulatedOutput>(paced, std::move(wavFile))) {
  auto out = out_;
  SetWaveOutFactory([out] { return out->Create(); });
  SetWaveOutDeviceFactory([out] { return out->CreateDevice(); });
}

ScopedSimulatedOutput::~ScopedSimulatedOutput() {
  SetWaveOutFactory({});
  SetWaveOutDeviceFactory({});
}

}  // namespace media
