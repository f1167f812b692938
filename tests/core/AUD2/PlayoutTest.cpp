// The playout: speed limits and output rates, what one Fill takes from the jitter buffer at and
// away from speed 1.0, and the re-encoded packet each played buffer leaves in its header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/AUD2/qzPlayout.h"
#include "core/CoreLogFixture.h"

namespace qzcore {
namespace {

class PlayoutTest : public coretest::CoreLogTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first because tmp_, which the folder variable points at, comes from that
    // fixture.
    CoreLogTest::SetUp();
    ::setenv("ZORVQZCORE_SPEEX_FOLDER", tmp_.path().c_str(), 1);  // no file: the defaults
  }
  void TearDown() override {
    ::unsetenv("ZORVQZCORE_SPEEX_FOLDER");
    CoreLogTest::TearDown();
  }

  // n packets of a 440 Hz tone, encoded by a pipe of their own.
  std::vector<VoicePacket> TonePackets(int n) {
    // The encoder has its own pipe so encoding the test packets leaves no state in the pipe the
    // playout decodes with.
    qzSpeexPipe enc(format_);
    std::vector<VoicePacket> out;
    SampleBuffer frame(640);
    for (int k = 0; k < n; ++k) {
      // 320 samples are 20 ms at 16 kHz; the phase uses k * 320 + i so the tone runs on unbroken
      // from packet to packet.
      for (int i = 0; i < 320; ++i)
        frame.Samples()[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * (k * 320 + i) / 16000.0));
      VoicePacket p;
      enc.Encode(frame, p);
      p.voice = 1;
      out.push_back(p);
    }
    return out;
  }

  // One played buffer: 640 bytes of samples, and user holding the address of the packet that Fill
  // writes the re-encoded packet into.
  struct Header {
    VoicePacket packet;
    WaveHeader h;
    char* data;
    Header() {
      h.data.assign(640, '\0');
      h.user = reinterpret_cast<uintptr_t>(&packet);
      data = h.data.data();
    }
  };

  AudioFormat format_{16000, 16, 1};
  qzJitterBuffer jitter_{750};
};

TEST_F(PlayoutTest, SpeedIsLimitedAndSetsTheOutputRate) {
  qzSpeexPipe pipe(format_);
  qzPlayout playout(format_, jitter_, pipe);
  struct Case {
    double asked;
    double speed;
    uint32_t rate;
  } cases[] = {{2.0, 1.15, 18240 /* 1.15 x 100 is 114.99.. in binary */}, {0.5, 0.85, 13600}, {0.95, 0.95, 15200}, {0.9, 0.9, 14400}, {0.85, 0.85, 13600}};
  for (const auto& c : cases) {
    // Returning to 1.0 before each case makes every asked speed a change; 2.0 is held at 1.15 and
    // 0.5 at 0.85, and the output rate is 16000 times the speed, so 0.9 gives 14400.
    playout.SetSpeed(1.0);
    playout.SetSpeed(c.asked);
    EXPECT_DOUBLE_EQ(playout.GetSpeed(), c.speed) << c.asked;
    EXPECT_EQ(playout.OutputRate(), c.rate) << c.asked;
    uint32_t in, out;
    playout.ResamplerRate(in, out);
    EXPECT_EQ(in, 16000u);
    EXPECT_EQ(out, c.rate);
  }
}

TEST_F(PlayoutTest, AnUnchangedSpeedLeavesTheResamplerAlone) {
  qzSpeexPipe pipe(format_);
  testing::internal::CaptureStdout();
  qzPlayout playout(format_, jitter_, pipe);
  // The constructor prints the resampler's first output rate, 8000, before any speed has been set.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("): 8000\n"), std::string::npos);
  playout.SetSpeed(1.0);
  uint32_t in, out;
  playout.ResamplerRate(in, out);
  EXPECT_EQ(out, 8000u);  // still the first rate: speed 1.0 bypasses the resampler
  EXPECT_EQ(playout.OutputRate(), 16000u);
  EXPECT_DOUBLE_EQ(playout.PreviousSpeed(), 1.0);
}

TEST_F(PlayoutTest, AtSpeedOneEachBufferIsOneDecodedPacketAndItsReencoding) {
  // The reference pipe decodes the same packets on its own, giving the samples each played buffer
  // must match byte for byte.
  qzSpeexPipe pipe(format_), reference(format_);
  qzPlayout playout(format_, jitter_, pipe);
  auto packets = TonePackets(3);
  for (const auto& p : packets) jitter_.Push(p);

  SampleBuffer expected(640);
  for (int k = 0; k < 2; ++k) {
    Header hdr;
    // Fill writes length and payload but leaves the packet's voice field, so 7 must survive.
    hdr.packet.voice = 7;
    playout.Fill(hdr.h);
    EXPECT_EQ(jitter_.Count(), 2 - k);
    EXPECT_EQ(playout.Queued(), 0);
    reference.Decode(packets[k], expected);
    EXPECT_EQ(std::memcmp(hdr.data, expected.Data(), 640), 0) << k;
    EXPECT_EQ(hdr.packet.length, 70);
    EXPECT_EQ(hdr.packet.voice, 7);  // left as it was
  }
}

TEST_F(PlayoutTest, AtSpeedOneAnEmptyJitterBufferRepeatsThePreviousPacket) {
  qzSpeexPipe pipe(format_);
  qzPlayout playout(format_, jitter_, pipe);
  jitter_.Push(TonePackets(1)[0]);
  Header first, second;
  playout.Fill(first.h);
  // At speed one an empty jitter buffer does not throw; the previous packet is played again.
  EXPECT_NO_THROW(playout.Fill(second.h));
  int peak = 0;
  for (int i = 0; i < 320; ++i) peak = std::max(peak, std::abs(reinterpret_cast<int16_t*>(second.data)[i]));
  EXPECT_GT(peak, 1000);  // speech again, not silence
}

TEST_F(PlayoutTest, AwayFromSpeedOneTheJitterBufferDrainsAndRunningDryThrows) {
  qzSpeexPipe pipe(format_);
  qzPlayout playout(format_, jitter_, pipe);
  // At 0.85 one 20 ms packet does not fill a 640-byte buffer: Fill drains the jitter buffer,
  // throws, and keeps what it resampled queued, more than nothing but less than a full buffer.
  playout.SetSpeed(0.85);
  jitter_.Push(TonePackets(1)[0]);
  Header hdr;
  EXPECT_THROW(playout.Fill(hdr.h), qzExpBufferOutOfRange);
  EXPECT_EQ(jitter_.Count(), 0);
  EXPECT_GT(playout.Queued(), 0);
  EXPECT_LT(playout.Queued(), 640);

  for (const auto& p : TonePackets(40)) jitter_.Push(p);
  int buffers = 0;
  try {
    for (;;) {
      playout.Fill(hdr.h);
      ++buffers;
    }
  } catch (const qzExpBufferOutOfRange&) {
  }
  // 41 frames of 20 ms played at 0.85 give about 35 buffers.
  EXPECT_GE(buffers, 33);
  EXPECT_LE(buffers, 36);
}

}  // namespace
}  // namespace qzcore
