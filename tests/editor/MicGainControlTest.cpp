// The microphone gain control as sequences of buffers: the mixer stage's steps down and up, the
// start of the digital boost, its reset by a loud peak, its ceiling, and saturation.
#include <gtest/gtest.h>

#include <vector>

#include "editor/MicGainControl.h"
#include "platform/media/Mixer.h"

using wavesmith::MicGainControl;

namespace {

// Only the first sample differs from the rest, so a test can put a peak or a clip at index 0 and
// read what Process did at index 1.
std::vector<int16_t> Buffer(int16_t first, int16_t rest = 1000, int count = 640) {
  std::vector<int16_t> b(count, rest);
  b[0] = first;
  return b;
}

// Every case runs against an in-memory microphone control that records what is set.
class MicGainControlTest : public ::testing::Test {
 protected:
  // The mixer control starts at volume 0. scope_ installs it for each test and is declared after
  // control_, because members initialise in declaration order.
  std::shared_ptr<media::MemoryMicControl> control_ = std::make_shared<media::MemoryMicControl>(0);
  media::ScopedMicControl scope_{control_};
};

}  // namespace

TEST_F(MicGainControlTest, AFullScaleFirstSampleLowersAndLeavesTheBuffer) {
  MicGainControl gain(65535, nullptr);
  auto b = Buffer(-32767, 20000);
  b[1] = 32767;  // past the first clipping sample nothing is looked at
  const auto before = b;
  gain.Process(b.data(), static_cast<int>(b.size()), false);
  EXPECT_EQ(b, before);
  // One clipping buffer takes a single step of 3276 off the volume: 65535 becomes 62259.
  EXPECT_EQ(gain.Volume(), 65535u - 3276);
  EXPECT_EQ(gain.QuietCount(), 0);
  EXPECT_FALSE(gain.Boosting());
}

TEST_F(MicGainControlTest, TwentySixQuietBuffersBeginTheBoostOnTheTwentySixth) {
  MicGainControl gain(65535, nullptr);
  for (int i = 1; i <= 26; ++i) {
    auto b = Buffer(1000);
    gain.Process(b.data(), static_cast<int>(b.size()), false);
    if (i < 26) {
      ASSERT_FALSE(gain.Boosting()) << i;
      EXPECT_EQ(b[1], 1000) << i;
    } else {
      EXPECT_TRUE(gain.Boosting());
      EXPECT_EQ(gain.Extra(), 6553u);
      EXPECT_EQ(b[1], 1099);  // trunc(1000 * 72088 / 65535)
    }
  }
  // Boosting, a raise comes every sixth quiet buffer.
  for (int i = 1; i <= 6; ++i) {
    auto b = Buffer(1000);
    gain.Process(b.data(), static_cast<int>(b.size()), false);
  }
  EXPECT_EQ(gain.Extra(), 2u * 6553);
  // holdGain keeps it there.
  for (int i = 1; i <= 12; ++i) {
    auto b = Buffer(1000);
    // With holdGain true, twelve quiet buffers, two raises' worth, leave the extra where it was.
    gain.Process(b.data(), static_cast<int>(b.size()), true);
  }
  EXPECT_EQ(gain.Extra(), 2u * 6553);
}

TEST_F(MicGainControlTest, ALoudPeakWhileBoostingSetsTheExtraGainAndTheLimit) {
  MicGainControl gain(65535, nullptr);
  // The arguments are boosting, volume, extra and limit. A limit of 655350 is ten times full
  // volume.
  gain.SetStateForTest(true, 65535, 6553, 655350);
  auto b = Buffer(30000, 10000);
  gain.Process(b.data(), static_cast<int>(b.size()), false);
  EXPECT_TRUE(gain.Boosting());
  // A peak of 30000 while boosting sets the extra to 2463 and the limit to the volume plus that
  // extra, 67998.
  EXPECT_EQ(gain.Extra(), 2463u);
  EXPECT_EQ(gain.Limit(), 65535u + 2463);
  EXPECT_EQ(b[0], 31127);  // trunc(30000 * 67998 / 65535)
  // The other samples scale by the same gain: 10000 * 67998 / 65535 = 10375.8, truncated to 10375.
  EXPECT_EQ(b[1], 10375);

  // Raising now stops at four times the limit.
  gain.SetStateForTest(true, 65535, 4 * (65535 + 2463) - 65535 + 1, 65535 + 2463);
  uint32_t extra = gain.Extra();
  // Volume plus extra is now 4 * 67998 + 1 = 271993, one past four times the limit, so Raise
  // leaves the extra unchanged.
  gain.Raise();
  EXPECT_EQ(gain.Extra(), extra);
}

TEST_F(MicGainControlTest, ClippingStepsTheVolumeDownToItsFloor) {
  MicGainControl gain(65535, nullptr);
  for (int i = 0; i < 25; ++i) {
    auto b = Buffer(32767);
    gain.Process(b.data(), static_cast<int>(b.size()), false);
    if (i == 18) {
      // Nineteen steps of 3276 reach the floor, since 65535 - 19 * 3276 = 3291; the six clipping
      // buffers after that leave it there.
      EXPECT_EQ(gain.Volume(), 3291u);
    }
  }
  EXPECT_EQ(gain.Volume(), 3291u);
  EXPECT_FALSE(gain.Boosting());
}

TEST_F(MicGainControlTest, RaiseAndLowerAtTheirBounds) {
  struct Case {
    const char* what;
    bool boosting;
    uint32_t volume, extra;
    bool raise;  // else lower
    bool boostingAfter;
    uint32_t volumeAfter, extraAfter;
  } cases[] = {
      {"extra at the ceiling still rises", true, 65535, 589814, true, true, 65535, 596367},
      {"extra above the ceiling stays", true, 65535, 596367, true, true, 65535, 596367},
      {"volume rises to full scale", false, 62000, 0, true, false, 65535, 0},
      {"full volume begins the boost", false, 65535, 0, true, true, 65535, 6553},
      {"extra steps down", true, 65535, 6553, false, true, 65535, 3277},
      {"a small extra ends the boost", true, 65535, 3276, false, false, 65535, 0},
  };
  // With the limit at 655350, a sum of 65535 + 589814 = 655349 is just below it, so one more step
  // of 6553 is taken; at 596367 the sum is past the limit and nothing changes. Lowering takes 3276
  // off the extra, and an extra of 3276 drops to 0 and ends the boost.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MicGainControl gain(65535, nullptr);
    gain.SetStateForTest(c.boosting, c.volume, c.extra, 655350);
    c.raise ? gain.Raise() : gain.Lower();
    EXPECT_EQ(gain.Boosting(), c.boostingAfter);
    EXPECT_EQ(gain.Volume(), c.volumeAfter);
    EXPECT_EQ(gain.Extra(), c.extraAfter);
  }
}

TEST_F(MicGainControlTest, ExtraGainSaturates) {
  MicGainControl gain(65535, nullptr);
  gain.SetStateForTest(true, 65535, 65535, 655350);  // gain 2
  std::vector<int16_t> b = {20000, -20000, 100, -100, 32767, -32768};
  gain.ApplyExtraGain(b.data(), static_cast<int>(b.size()));
  // Each sample is doubled and clamped to the int16 range, so 20000 becomes 32767 and -20000
  // becomes -32768.
  EXPECT_EQ(b, (std::vector<int16_t>{32767, -32768, 200, -200, 32767, -32768}));
}

TEST_F(MicGainControlTest, TheMixerFollowsTheVolume) {
  MicGainControl gain(65535, nullptr);
  std::vector<uint32_t> expected = {65535};  // every recording starts at full volume
  for (int i = 0; i < 20; ++i) {
    auto b = Buffer(32767);
    gain.Process(b.data(), static_cast<int>(b.size()), false);
  }
  // These are the nineteen expected steps, 62259 down to 3291; the twentieth clipping buffer,
  // already at the floor, adds no set.
  for (uint32_t v = 65535 - 3276; v >= 3291; v -= 3276) expected.push_back(v);
  // Fifty-two quiet buffers at the floor raise the mixer twice by 6553.
  for (int i = 0; i < 26 * 2; ++i) {
    auto b = Buffer(1000);
    gain.Process(b.data(), static_cast<int>(b.size()), false);
  }
  expected.push_back(3291 + 6553);
  expected.push_back(3291 + 2 * 6553);
  EXPECT_EQ(control_->Sets(), expected);
  EXPECT_EQ(control_->Volume(), 3291u + 2 * 6553);
}

TEST(MicGainControlWithoutMixer, TheDigitalStageStillWorks) {
  media::ScopedMicControl none(nullptr);
  // Without a mixer the gain still starts at 65535, and boosting begins after 26 quiet buffers, as
  // it does with one.
  MicGainControl gain(65535, nullptr);
  for (int i = 0; i < 26; ++i) {
    auto b = Buffer(1000);
    gain.Process(b.data(), static_cast<int>(b.size()), false);
  }
  EXPECT_TRUE(gain.Boosting());
}
