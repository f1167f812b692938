// The echo level control over the microphone mixer: what counts as loud, the halving and the
// 20-buffer hold, one read per loud stretch, a line without a volume control, restoring when
// switched off or destroyed; and the input level stage that leaves speech unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/AUD2/qzEchoControl.h"
#include "core/CoreLogFixture.h"

namespace qzcore {
namespace {

struct Line {
  uint32_t volume = 40000;
  int gets = 0;
  int sets = 0;
};

// Counts the reads too, which the platform's in-memory control does not.
class FakeControl : public media::MicMixer {
 public:
  explicit FakeControl(Line& line) : line_(line) {}
  bool HasControl() const override { return true; }
  uint32_t GetVolume() override {
    ++line_.gets;
    return line_.volume;
  }
  void SetVolume(uint32_t v) override {
    ++line_.sets;
    line_.volume = v;
  }

 private:
  Line& line_;
};

std::vector<int16_t> Buffer(int16_t peak) {
  std::vector<int16_t> b(320, 100);
  b[123] = peak;
  return b;
}

class EchoControlTest : public coretest::CoreLogTest {
 protected:
  Line line_;
  qzMicMixer mixer_{std::make_unique<FakeControl>(line_)};
  void Play(qzEchoControl& echo, int16_t peak, int times = 1) {
    auto b = Buffer(peak);
    for (int i = 0; i < times; ++i) echo.HandleEcho(b.data(), b.size());
  }
};

TEST_F(EchoControlTest, OnlyAPeakAboveAFifthOfFullScaleLowersTheMicrophone) {
  struct Case {
    int16_t peak;
    bool lowered;
  } cases[] = {{6553, false}, {-6553, false}, {6554, true}, {-6554, true}, {-32768, true}};
  for (const auto& c : cases) {
    line_ = Line();
    qzEchoControl echo(&mixer_);
    echo.SetEchoControl(true);
    auto b = Buffer(c.peak);
    EXPECT_EQ(echo.HandleEcho(b.data(), b.size()), std::abs(int(c.peak)));
    EXPECT_EQ(echo.MicrophoneLowered(), c.lowered) << c.peak;
    EXPECT_EQ(line_.volume, c.lowered ? 20000u : 40000u) << c.peak;
  }
}

TEST_F(EchoControlTest, HalvesWhileLoudAndRestoresAfterTwentyQuietBuffers) {
  qzEchoControl echo(&mixer_);
  echo.SetEchoControl(true);
  Play(echo, 20000, 3);  // loud in a row: one read, each restarts the hold
  EXPECT_EQ(line_.gets, 1);
  EXPECT_EQ(line_.volume, 20000u);
  EXPECT_EQ(echo.SavedVolume(), 40000u);
  Play(echo, 500, 19);
  EXPECT_EQ(line_.volume, 20000u);
  Play(echo, 20000);  // loud again: the hold starts over, nothing read
  Play(echo, 500, 19);
  EXPECT_EQ(line_.volume, 20000u);
  EXPECT_EQ(line_.gets, 1);
  Play(echo, 500);
  EXPECT_EQ(line_.volume, 40000u);
  EXPECT_FALSE(echo.MicrophoneLowered());
  EXPECT_EQ(line_.sets, 2);
}

TEST_F(EchoControlTest, OffItDoesNothingAndSwitchingOffOrEndingRestores) {
  {
    qzEchoControl echo(&mixer_);
    Play(echo, 30000);
    EXPECT_EQ(line_.gets + line_.sets, 0);
    echo.SetEchoControl(true);
    Play(echo, 30000);
    echo.SetEchoControl(false);
    EXPECT_EQ(line_.volume, 40000u);
    EXPECT_FALSE(echo.MicrophoneLowered());
    echo.SetEchoControl(true);
    Play(echo, 30000);
    EXPECT_EQ(line_.volume, 20000u);
  }
  EXPECT_EQ(line_.volume, 40000u);  // the call went while the microphone was lowered
}

TEST_F(EchoControlTest, ALineWithoutAVolumeControlReadsZeroAndIgnoresSets) {
  media::ScopedMicControl noControl(nullptr);
  qzMicMixer none;
  EXPECT_FALSE(none.HasControl());
  EXPECT_EQ(none.GetVolume(), 0u);
  none.SetVolume(1234);
  EXPECT_EQ(none.GetVolume(), 0u);
  for (qzMicMixer* mixer : {&none, static_cast<qzMicMixer*>(nullptr)}) {
    qzEchoControl echo(mixer);
    echo.SetEchoControl(true);
    Play(echo, 30000);
    Play(echo, 0, 25);
    EXPECT_FALSE(echo.MicrophoneLowered());
  }
  EXPECT_EQ(line_.gets + line_.sets, 0);
}

TEST_F(EchoControlTest, ThePlatformsControlIsReadAndSetAsOneValue) {
  auto control = std::make_shared<media::MemoryMicControl>(40000);
  media::ScopedMicControl scope(control);
  qzMicMixer mixer;
  ASSERT_TRUE(mixer.HasControl());
  qzEchoControl echo(&mixer);
  echo.SetEchoControl(true);
  Play(echo, 30000);
  Play(echo, 0, 20);
  EXPECT_EQ(control->Sets(), (std::vector<uint32_t>{20000, 40000}));
}

TEST_F(EchoControlTest, AdjustInputKeepsThePeakAndCounterAndPassesSamplesUnchanged) {
  SampleBuffer frame(640);
  for (size_t i = 0; i < frame.SampleCount(); ++i) frame.Samples()[i] = static_cast<int16_t>(i * 37 % 9000 - 4500);
  frame.Samples()[200] = -12000;
  std::vector<int16_t> before(frame.Samples(), frame.Samples() + frame.SampleCount());
  for (unsigned n = 1; n <= 26; ++n) {
    mixer_.AdjustInput(frame);
    EXPECT_EQ(mixer_.Counter(), n);
  }
  mixer_.AdjustInput(frame);  // past 25: looked at, counted afresh
  EXPECT_EQ(mixer_.Counter(), 1u);
  EXPECT_EQ(mixer_.Peak(), -12000);
  EXPECT_EQ(mixer_.Gain(), 1.0);
  EXPECT_EQ(std::vector<int16_t>(frame.Samples(), frame.Samples() + frame.SampleCount()), before);
}

}  // namespace
}  // namespace qzcore
