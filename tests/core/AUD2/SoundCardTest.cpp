// The sound card engine on ALSA's null device under its file plugin (the test's own ~/.asoundrc),
// paced by the virtual clock: which devices a set-up opens, the silent start of playback, what
// capture hands the hooks, stopping and closing on the engine's thread, failures, and two
// engines that live together.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/AUD2/qzSoundCard.h"
#include "core/CoreLogFixture.h"
#include "platform/media/WaveDevice.h"
#include "platform/vcl/Clock.h"
#include "support/AlsaTestDevice.h"
#include "support/HeldWriteOut.h"

namespace qzcore {
namespace {

const AudioFormat kVoice(16000, 16, 1);
constexpr size_t kBytes = 640;

std::string ToneBytes(size_t i0, size_t n) {
  std::string out;
  for (size_t i = i0; i < i0 + n; ++i) {
    const auto v = int16_t(std::lround(9000 * std::sin(2 * M_PI * 1000 * double(i) / 16000)));
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
  }
  return out;
}

// What the hooks saw, shared with the test thread.
struct Journal {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, int> counts;
  std::map<std::string, int> deviceIds;
  std::vector<std::string> captured;

  void Note(const std::string& what, int id, const std::string* data = nullptr) {
    {
      std::lock_guard<std::mutex> g(mu);
      ++counts[what];
      deviceIds[what] = id;
      if (data) captured.push_back(*data);
    }
    cv.notify_all();
  }
  int Count(const std::string& what) {
    std::lock_guard<std::mutex> g(mu);
    return counts[what];
  }
  // Generous real-time bound: the engine's thread only has to be scheduled.
  bool WaitCount(const std::string& what, int n) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, std::chrono::seconds(10), [&] { return counts[what] >= n; });
  }
};

// Fills every played buffer with its own number, so the output file shows the order.
class TestCard : public qzSoundCard {
 public:
  explicit TestCard(Journal& j) : j_(j) {}
  ~TestCard() override { EndEngine(); }
  using qzSoundCard::InputHeaders;
  using qzSoundCard::OutputHeaders;

 protected:
  int ThInputOpen(const media::WaveNotice& n) override { return j_.Note("in-open", n.deviceId), 0; }
  int ThInputClose(const media::WaveNotice& n) override { return j_.Note("in-close", n.deviceId), 0; }
  int ThOutputOpen(const media::WaveNotice& n) override { return j_.Note("out-open", n.deviceId), 0; }
  int ThOutputClose(const media::WaveNotice& n) override { return j_.Note("out-close", n.deviceId), 0; }
  int ThInputProcess(const media::WaveNotice& n) override {
    const std::string data(n.buffer->data.data(), n.buffer->recorded);
    j_.Note("in-data", n.deviceId, &data);
    return 0;
  }
  int ThOutputProcess(const media::WaveNotice& n) override {
    std::fill(n.buffer->data.begin(), n.buffer->data.end(), char(++filled_));
    j_.Note("out-data", n.deviceId);
    return 0;
  }

 private:
  Journal& j_;
  int filled_ = 0;
};

class SoundCardTest : public coretest::CoreLogTest {
 protected:
  void SetUp() override {
    CoreLogTest::SetUp();  // HOME is in the test's folder
    in_ = tmp_.path() / "in.raw";
    out_ = tmp_.path() / "out.raw";
    device_.emplace(in_, out_);
  }
  void TearDown() override {
    media::SetWaveInFactory({});
    device_.reset();
    CoreLogTest::TearDown();
  }
  // Moves virtual time in 20 ms steps until the journal has n of what, at most `steps` steps.
  bool RunUntil(Journal& j, const std::string& what, int n, int steps = 200) {
    for (int i = 0; i < steps && j.Count(what) < n; ++i) {
      clock_->Advance(20);
      j.WaitCount(what, std::min(n, j.Count(what) + 1));
    }
    return j.Count(what) >= n;
  }
  static bool WaitEnded(qzSoundCard& card) {
    for (int i = 0; i < 2000 && !card.Ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return card.Ended();
  }
  size_t Occurrences(const std::string& text) {
    std::string log = LogText();
    size_t n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }

  vcl::ScopedVirtualClock clock_;
  std::filesystem::path in_, out_;
  std::optional<testsupport::ScopedAlsaTestDevice> device_;
};

TEST_F(SoundCardTest, TwoWaySetupOpensPlaybackThenCaptureWith640ByteBuffers) {
  Journal j;
  TestCard card(j);
  ASSERT_EQ(card.Setup(2, kVoice, 8), 0);
  ASSERT_TRUE(j.WaitCount("out-open", 1));
  ASSERT_TRUE(j.WaitCount("in-open", 1));
  EXPECT_LT(j.deviceIds["out-open"], j.deviceIds["in-open"]);  // numbered as they are made
  std::string log = LogText();
  EXPECT_LT(log.find("SetupOutput() - begins.."), log.find("SetupInput() - begins.."));
  ASSERT_EQ(card.OutputHeaders().size(), 8u);
  ASSERT_EQ(card.InputHeaders().size(), 8u);
  for (auto& h : card.OutputHeaders()) EXPECT_EQ(h->data.size(), kBytes);
  for (auto& h : card.InputHeaders()) EXPECT_EQ(h->data.size(), kBytes);
  EXPECT_EQ(card.State() & 0xF, 0xFu);
  card.ListDevices();
  log = LogText();
  EXPECT_LT(log.find("ListDevices() - Listing input devices.."), log.find("ListDevices() - Listing output devices.."));
}

TEST_F(SoundCardTest, PlaybackStartsWithEightSilentBuffersThenPlaysWhatTheHookLeft) {
  Journal j;
  {
    TestCard card(j);
    ASSERT_EQ(card.Setup(1, kVoice, 8), 0);
    ASSERT_TRUE(j.WaitCount("out-open", 1));
    card.Start(1);
    ASSERT_TRUE(RunUntil(j, "out-data", 12));
    card.Stop(2);
    ASSERT_TRUE(WaitEnded(card));
    EXPECT_EQ(j.Count("in-open"), 0);
    EXPECT_EQ(j.Count("out-close"), 1);
  }
  const std::string played = testsupport::ReadFileBytes(out_);
  ASSERT_GE(played.size(), 12 * kBytes);
  EXPECT_EQ(played.substr(0, 8 * kBytes), std::string(8 * kBytes, '\0'));
  for (size_t b = 8; b < played.size() / kBytes; ++b)  // the hook's fills, in order
    ASSERT_EQ(played.substr(b * kBytes, kBytes), std::string(kBytes, char(b - 7))) << b;
}

TEST_F(SoundCardTest, CaptureHandsTheToneBufferByBufferThenSilenceAndEndsAfterClosing) {
  const std::string tone = ToneBytes(0, 1600);  // 100 ms
  testsupport::WriteFileBytes(in_, tone);
  Journal j;
  TestCard card(j);
  ASSERT_EQ(card.Setup(0, kVoice, 8), 0);
  ASSERT_TRUE(j.WaitCount("in-open", 1));
  card.Start(0);
  for (int i = 1; i <= 7; ++i) {
    clock_->Advance(20);
    ASSERT_TRUE(j.WaitCount("in-data", i)) << i;
  }
  {
    std::lock_guard<std::mutex> g(j.mu);
    for (size_t i = 0; i < 7; ++i)
      EXPECT_EQ(j.captured[i], i < 5 ? tone.substr(i * kBytes, kBytes) : std::string(kBytes, '\0')) << i;
  }
  EXPECT_FALSE(card.Ended());
  card.Stop(0);
  ASSERT_TRUE(WaitEnded(card));  // no playback device: capture's close ends the thread
  EXPECT_GE(j.Count("in-data"), 14);  // those the reset hands back pass the hook too
  EXPECT_EQ(j.Count("in-close"), 1);
  EXPECT_EQ(j.Count("out-open"), 0);
  EXPECT_EQ(card.State() & (qzSoundCard::kInputOpen | qzSoundCard::kOutputOpen), 0u);
}

TEST_F(SoundCardTest, AFailedCaptureOpenIsLoggedAndTheEngineRunsOn) {
  media::SetWaveInFactory([] { return media::CreateAlsaWaveIn("zorv_no_such_device"); });
  Journal j;
  TestCard card(j);
  EXPECT_EQ(card.Setup(2, kVoice, 8), 0);
  EXPECT_NE(LogText().find("SetupInput() - waveInOpen() failed, with errcode: "), std::string::npos);
  card.Start(2);
  ASSERT_TRUE(RunUntil(j, "out-data", 3));
  EXPECT_EQ(j.Count("in-open"), 0);
  EXPECT_EQ(j.Count("in-data"), 0);
  card.Stop(2);
  ASSERT_TRUE(WaitEnded(card));
}

TEST_F(SoundCardTest, StopClosesBothDevicesOnceTheirBuffersAreBackAndASecondStopDoesNothing) {
  Journal j;
  TestCard card(j);
  card.Setup(2, kVoice, 8);
  card.Start(2);
  ASSERT_TRUE(RunUntil(j, "in-data", 3));
  card.Stop(2);
  ASSERT_TRUE(WaitEnded(card));  // by itself, before any destruction
  EXPECT_EQ(j.Count("in-close"), 1);
  EXPECT_EQ(j.Count("out-close"), 1);
  const int inData = j.Count("in-data");
  card.StopInput();
  EXPECT_EQ(Occurrences("StopInput() - Premature end.."), 1u);
  EXPECT_EQ(Occurrences("waveInReset"), 0u);
  EXPECT_EQ(j.Count("in-data"), inData);
}

TEST_F(SoundCardTest, AStopAsTheThreadWritesABufferAgainEndsWithoutWaitingForItToPlay) {
  using Gate = testsupport::WriteGate;
  testsupport::ScopedHeldWriteOut held;
  Journal j;
  TestCard card(j);
  card.Setup(1, kVoice, 8);
  card.Start(1);
  ASSERT_TRUE(RunUntil(j, "out-data", 3));
  held.Gate().Set(&Gate::armed);
  for (int i = 0; i < 200 && !held.Gate().Is(&Gate::writing); ++i) RunUntil(j, "out-data", j.Count("out-data") + 1, 1);
  ASSERT_TRUE(held.Gate().Is(&Gate::writing));

  // Time stands still from here: a buffer left with the device after its reset would never play
  // out, and the engine would not end.
  held.Gate().Set(&Gate::stopBegun);
  card.Stop(1);
  const bool ended = WaitEnded(card);
  // Released by moving time, so that a failure ends too.
  for (int i = 0; i < 500 && !card.Ended(); ++i) RunUntil(j, "out-close", 1, 1);
  EXPECT_TRUE(ended);
  EXPECT_EQ(j.Count("out-close"), 1);
}

TEST_F(SoundCardTest, ACaptureEngineAndATwoWayEngineEndOneAfterTheOther) {
  testsupport::WriteFileBytes(in_, ToneBytes(0, 16000));
  Journal ja, jb;
  auto recorder = std::make_unique<TestCard>(ja);
  TestCard call(jb);
  recorder->Setup(0, kVoice, 8);
  call.Setup(2, kVoice, 8);
  recorder->Start(0);
  call.Start(2);
  ASSERT_TRUE(RunUntil(ja, "in-data", 3));
  ASSERT_TRUE(RunUntil(jb, "in-data", 3));
  recorder->Stop(2);
  ASSERT_TRUE(WaitEnded(*recorder));
  EXPECT_FALSE(call.Ended());
  recorder.reset();  // its buffers go; the call's stay in use
  const int played = jb.Count("out-data");
  ASSERT_TRUE(RunUntil(jb, "out-data", played + 10));
  EXPECT_FALSE(call.Ended());
  call.Stop(2);
  ASSERT_TRUE(WaitEnded(call));
  EXPECT_EQ(jb.Count("in-close") + jb.Count("out-close"), 2);
}

}  // namespace
}  // namespace qzcore
