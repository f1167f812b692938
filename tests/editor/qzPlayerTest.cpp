// The player against the simulated devices in virtual time: what a playback puts on the device
// (160 ms of silence, then the whole range), pause, an empty range, a new range during a playback,
// Jump, the stops, a recording through the preprocessor and gain, and the signals' thread.
#include <gtest/gtest.h>

#include <QThread>
#include <algorithm>
#include <chrono>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "editor/EngineSupport.h"
#include "editor/MicGainControl.h"
#include "editor/SpeexCodec.h"
#include "editor/qzPlayer.h"
#include "platform/media/Mixer.h"
#include "platform/media/WaveDevice.h"
#include "support/TempDir.h"

using editortest::Await;
using editortest::Difference;
using editortest::Drive;
using wavesmith::IOBoth;
using wavesmith::IOInput;
using wavesmith::IOOutput;
using wavesmith::qzPlayer;
using wavesmith::WaveFormat;

namespace {

constexpr int kBuffer = 640;               // samples of one 20 ms buffer
constexpr size_t kLeadBytes = 8 * 1280;   // the eight zero buffers of the setup

// Counts the signals as they arrive on the receiving thread, and remembers that thread.
struct Signals : QObject {
  std::atomic<int> playStarted{0}, playStopped{0}, recStarted{0}, recStopped{0};
  std::vector<int> progress, recProgress;
  std::vector<QThread*> threads;
  std::mutex emitMu;
  std::vector<QThread*> emitThreads;  // where each signal was emitted
  void Attach(qzPlayer& p) {
    auto note = [this] { threads.push_back(QThread::currentThread()); };
    auto emitted = [this] {
      std::lock_guard<std::mutex> g(emitMu);
      emitThreads.push_back(QThread::currentThread());
    };
    connect(&p, &qzPlayer::playStarted, this, emitted, Qt::DirectConnection);
    connect(&p, &qzPlayer::playStopped, this, emitted, Qt::DirectConnection);
    connect(&p, &qzPlayer::playProgress, this, emitted, Qt::DirectConnection);
    connect(&p, &qzPlayer::recStarted, this, emitted, Qt::DirectConnection);
    connect(&p, &qzPlayer::recStopped, this, emitted, Qt::DirectConnection);
    connect(&p, &qzPlayer::recProgress, this, emitted, Qt::DirectConnection);
    connect(&p, &qzPlayer::playStarted, this, [this, note] { note(); ++playStarted; });
    connect(&p, &qzPlayer::playStopped, this, [this, note] { note(); ++playStopped; });
    connect(&p, &qzPlayer::playProgress, this, [this, note](int n) { note(); progress.push_back(n); });
    connect(&p, &qzPlayer::recStarted, this, [this, note] { note(); ++recStarted; });
    connect(&p, &qzPlayer::recStopped, this, [this, note] { note(); ++recStopped; });
    connect(&p, &qzPlayer::recProgress, this, [this, note](int n) { note(); recProgress.push_back(n); });
  }
};

std::vector<short> Ramp(int count) {
  std::vector<short> s(count);
  for (int i = 0; i < count; ++i) s[i] = static_cast<short>(1 + i % 30000);
  return s;
}

std::string Bytes(const short* s, int count) { return std::string(reinterpret_cast<const char*>(s), count * 2); }

// A player whose Play holds the user-interface thread once the new range is set, while the sound
// thread goes on for a few buffers of virtual time.
class HeldPlayer : public qzPlayer {
 public:
  HeldPlayer(const WaveFormat& format, vcl::VirtualClock& clock) : qzPlayer(format), clock_(clock) {}
  std::atomic<bool> hold{false};

 protected:
  void RangeSet() override {
    if (!hold) return;
    for (int i = 0; i < 4; ++i) {
      clock_.Advance(20);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }

 private:
  vcl::VirtualClock& clock_;
};

class PlayerTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    editortest::EnsureApplication();
    player_ = wavesmith::MakeEngine<HeldPlayer>(format_, *clock_);
    signals_.Attach(*player_);
  }
  void TearDown() override { editortest::DestroyAdvancing(std::move(player_), *clock_); }

  // What the output device has played so far.
  std::string Pcm() {
    auto sessions = out_->Sessions();
    return sessions.empty() ? std::string() : sessions.back().pcm;
  }
  // What it played from mark on, with trailing silence cut.
  std::string Played(size_t mark = 0) {
    std::string pcm = Pcm();
    pcm = pcm.size() > mark ? pcm.substr(mark) : std::string();
    while (pcm.size() >= 2 && pcm[pcm.size() - 1] == 0 && pcm[pcm.size() - 2] == 0) pcm.resize(pcm.size() - 2);
    return pcm;
  }
  // Moves time 20 ms at a time, each step once its buffer has been refilled, until n refills
  // were reported: the position is then known however slow the machine is.
  bool PlayUntil(size_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (signals_.progress.size() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      const size_t before = signals_.progress.size();
      clock_->Advance(20);
      const auto stepEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (signals_.progress.size() == before && std::chrono::steady_clock::now() < stepEnd) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return true;
  }
  bool Stopped(int count = 1) { return signals_.playStopped >= count && !player_->IsPlaying(); }

  vcl::ScopedVirtualClock clock_{0};
  media::ScopedSimulatedOutput out_{true};
  media::ScopedSimulatedInput in_{media::ToneSignal(440, 6000)};
  std::shared_ptr<media::MemoryMicControl> mic_ = std::make_shared<media::MemoryMicControl>(20000);
  media::ScopedMicControl micScope_{mic_};
  const WaveFormat format_ = WaveFormat::Working();
  Signals signals_;
  wavesmith::EnginePtr<HeldPlayer> player_;
};

}  // namespace

TEST_F(PlayerTest, APlaybackIsSilenceThenTheWholeRange) {
  struct Case {
    int start, length;
  } cases[] = {{0, 3 * kBuffer}, {100, 3 * kBuffer + 217}, {5, 17}, {0, 12 * kBuffer}};
  auto samples = Ramp(20 * kBuffer);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const size_t mark = Pcm().size();
    const int before = signals_.playStopped;
    player_->Play(samples.data(), c.start, c.length);
    ASSERT_TRUE(Drive(*clock_, [&] { return Stopped(before + 1); }));
    const std::string pcm = Pcm().substr(mark);
    ASSERT_GE(pcm.size(), kLeadBytes + c.length * 2u);
    EXPECT_EQ(Difference(pcm.substr(0, kLeadBytes), std::string(kLeadBytes, '\0')), "");
    EXPECT_EQ(Difference(pcm.substr(kLeadBytes, c.length * 2), Bytes(samples.data() + c.start, c.length)), "");
    EXPECT_EQ(Played(mark).size(), kLeadBytes + c.length * 2u);  // only silence after it
    ASSERT_FALSE(signals_.progress.empty());
    EXPECT_EQ(signals_.progress.back(), c.start + (c.length - 1) / kBuffer * kBuffer);
  }
}

TEST_F(PlayerTest, AnEmptyRangePlaysSilenceAndStops) {
  auto samples = Ramp(kBuffer);
  player_->Play(samples.data(), 0, 0);
  ASSERT_TRUE(Drive(*clock_, [&] { return Stopped(); }));
  EXPECT_TRUE(Played().empty());
  EXPECT_EQ(signals_.playStarted, 1);
  EXPECT_TRUE(signals_.progress.empty());
}

TEST_F(PlayerTest, PlayWhilePausedResumesAndIgnoresItsArguments) {
  auto samples = Ramp(20 * kBuffer);
  auto other = Ramp(3 * kBuffer);
  player_->Play(samples.data(), 0, 15 * kBuffer);
  ASSERT_TRUE(PlayUntil(3));
  player_->Pause();
  EXPECT_TRUE(player_->IsPaused());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const size_t atPause = Pcm().size();
  clock_->Advance(1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Pcm().size(), atPause);

  player_->Play(other.data(), 7, 5);
  EXPECT_FALSE(player_->IsPaused());
  ASSERT_TRUE(Drive(*clock_, [&] { return Stopped(); }));
  EXPECT_EQ(Difference(Played(), std::string(kLeadBytes, '\0') + Bytes(samples.data(), 15 * kBuffer)), "");
}

TEST_F(PlayerTest, PlayDuringAPlaybackDrainsItAndPlaysTheNewRange) {
  auto first = Ramp(20 * kBuffer);
  std::vector<short> second(4 * kBuffer + 50, 1234);
  player_->Play(first.data(), 0, 20 * kBuffer);
  ASSERT_TRUE(PlayUntil(10));
  player_->Play(second.data(), 0, static_cast<int>(second.size()));
  ASSERT_TRUE(Drive(*clock_, [&] { return Stopped(2); }));
  EXPECT_EQ(signals_.playStarted, 2);
  const std::string played = Played();
  const std::string tail = std::string(kLeadBytes, '\0') + Bytes(second.data(), static_cast<int>(second.size()));
  ASSERT_GT(played.size(), tail.size());
  EXPECT_EQ(Difference(played.substr(played.size() - tail.size()), tail), "");
}

// Buffers that come back while the second Play is between its new range and the output's set-up
// are not refilled from the new range: the second playback plays it whole and ends.
TEST_F(PlayerTest, ASecondPlayHeldBeforeItsSetUpStillPlaysItsRangeAndStops) {
  auto first = Ramp(30 * kBuffer);
  std::vector<short> second(3 * kBuffer + 70, 4321);
  player_->Play(first.data(), 0, 30 * kBuffer);
  ASSERT_TRUE(PlayUntil(5));
  player_->hold = true;
  player_->Play(second.data(), 0, static_cast<int>(second.size()));
  player_->hold = false;
  ASSERT_TRUE(Drive(*clock_, [&] { return Stopped(2); }));
  const std::string played = Played();
  const std::string tail = std::string(kLeadBytes, '\0') + Bytes(second.data(), static_cast<int>(second.size()));
  ASSERT_GT(played.size(), tail.size());
  EXPECT_EQ(Difference(played.substr(played.size() - tail.size()), tail), "");
}

TEST_F(PlayerTest, JumpKeepsThePositionOrRestartsWhenForced) {
  auto samples = Ramp(30 * kBuffer);
  for (bool forced : {false, true}) {
    SCOPED_TRACE(forced);
    const size_t mark = Pcm().size();
    signals_.progress.clear();
    const int before = signals_.playStopped;
    player_->Play(samples.data(), 0, 25 * kBuffer);
    ASSERT_TRUE(PlayUntil(4));
    player_->Jump(samples.data(), 0, 10 * kBuffer, forced);
    ASSERT_TRUE(Drive(*clock_, [&] { return Stopped(before + 1); }));
    const std::string played = Played(mark);
    const std::string range = Bytes(samples.data(), 10 * kBuffer);
    ASSERT_GE(played.size(), kLeadBytes + range.size());
    if (!forced) {
      EXPECT_EQ(Difference(played, std::string(kLeadBytes, '\0') + range), "");
    } else {
      // What was handed out before the jump plays, then the range from its first sample.
      EXPECT_GT(played.size(), kLeadBytes + range.size());
      EXPECT_EQ(Difference(played.substr(played.size() - range.size()), range), "");
    }
  }
}

TEST_F(PlayerTest, StopWithoutATypeStopsThePlayback) {
  auto samples = Ramp(50 * kBuffer);
  player_->Play(samples.data(), 0, 50 * kBuffer);
  ASSERT_TRUE(PlayUntil(3));
  player_->Stop();
  ASSERT_TRUE(Await([&] { return Stopped(); }));
  EXPECT_LT(Played().size(), kLeadBytes + 50u * 1280);
}

TEST_F(PlayerTest, ARecordingIsThePreprocessedAndGainedSignal) {
  QVector<short> recorded;
  player_->Rec(recorded);
  ASSERT_TRUE(Drive(*clock_, [&] { return signals_.recStarted == 1; }, 0));
  // One second, 20 ms at a time, each step once the device has delivered its buffer.
  for (size_t i = 1; i <= 50; ++i) {
    clock_->Advance(20);
    ASSERT_TRUE(Await([&] { return signals_.recProgress.size() >= i; })) << i;
  }
  player_->Stop(IOInput);
  ASSERT_TRUE(Await([&] { return signals_.recStopped == 1; }));

  EXPECT_GE(signals_.recProgress.size(), 48u);
  EXPECT_LE(signals_.recProgress.size(), 51u);
  for (int n : signals_.recProgress) EXPECT_EQ(n, kBuffer);
  {
    std::lock_guard<std::mutex> g(player_->Lock());
    ASSERT_EQ(static_cast<size_t>(recorded.size()), signals_.recProgress.size() * kBuffer);
  }

  // The recording began at full microphone volume; a quiet tone is then raised digitally.
  EXPECT_EQ(mic_->Sets(), std::vector<uint32_t>{65535});

  // The same tone through a codec and gain control of the recorder's settings.
  wavesmith::SpeexCodec codec(format_);
  codec.PreprocessCtl(SPEEX_PREPROCESS_SET_DENOISE, 1);
  codec.PreprocessCtl(SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, -30);
  wavesmith::MicGainControl gain(65535, nullptr);
  auto tone = media::ToneSignal(440, 6000);
  media::WaveFormat device{1, 32000, 16};
  std::vector<short> expected;
  for (size_t b = 0; b < signals_.recProgress.size(); ++b) {
    std::vector<short> buffer(kBuffer);
    tone(device, b * 1280, reinterpret_cast<char*>(buffer.data()), 1280);
    codec.Preprocess(buffer.data());
    gain.Process(buffer.data(), kBuffer, false);
    expected.insert(expected.end(), buffer.begin(), buffer.end());
  }
  EXPECT_TRUE(std::vector<short>(recorded.begin(), recorded.end()) == expected);
  EXPECT_TRUE(player_->Device(IOInput).buffers.empty());
}

TEST_F(PlayerTest, StopOfBothKeepsTheInputBuffers) {
  QVector<short> recorded;
  auto samples = Ramp(50 * kBuffer);
  player_->Rec(recorded);
  player_->Play(samples.data(), 0, 50 * kBuffer);
  ASSERT_TRUE(PlayUntil(3));
  ASSERT_TRUE(Await([&] { return signals_.recProgress.size() >= 3; }));
  player_->Stop(IOBoth);
  ASSERT_TRUE(Await([&] { return signals_.recStopped == 1 && Stopped(); }));
  EXPECT_EQ(player_->Device(IOInput).buffers.size(), 8u);
  EXPECT_EQ(player_->Device(IOOutput).buffers.size(), 8u);
}

TEST_F(PlayerTest, AllSixSignalsArriveQueuedOnTheInterfaceThread) {
  QVector<short> recorded;
  auto samples = Ramp(4 * kBuffer);
  player_->Rec(recorded);
  player_->Play(samples.data(), 0, 4 * kBuffer);
  ASSERT_TRUE(Drive(*clock_, [&] { return Stopped() && signals_.recProgress.size() >= 3; }));
  player_->Stop(IOInput);
  ASSERT_TRUE(Await([&] { return signals_.recStopped == 1; }));
  EXPECT_EQ(signals_.playStarted, 1);
  EXPECT_EQ(signals_.recStarted, 1);
  EXPECT_FALSE(signals_.progress.empty());
  ASSERT_FALSE(signals_.threads.empty());
  for (QThread* t : signals_.threads) EXPECT_EQ(t, QThread::currentThread());
  std::lock_guard<std::mutex> g(signals_.emitMu);
  EXPECT_EQ(signals_.emitThreads.size(), signals_.threads.size());
  for (QThread* t : signals_.emitThreads) EXPECT_NE(t, QThread::currentThread());
}
