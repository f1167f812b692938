// The engines' devices on ALSA's null device under its file plugin: capture from the plugin's
// input file, playback into its output file, paced by the program clock (virtual here, real in the
// last test).
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/media/WaveDevice.h"
#include "platform/vcl/Clock.h"
#include "support/TempDir.h"
#include "WaveNotices.h"

namespace {

using media::WaveBuffer;
using media::WaveFormat;
using media::WaveNotice;
using media::WaveNoticeKind;
using mediatest::Notices;

// Mono, 16000 samples per second and 16 bits make 32000 bytes per second, so the 640-byte buffer
// below holds 320 samples.
const WaveFormat kAlsaVoice{1, 16000, 16};
constexpr size_t kAlsaBufferBytes = 640;  // 20 ms

// Samples i0 to i0+n-1 of a sine at hz with peak 9000, as 16-bit little-endian bytes, low byte
// first. Starting at i0 lets a later call continue the same wave. For example, i0 = 320 gives the
// second 20 ms buffer.
std::string AlsaToneBytes(size_t i0, size_t n, double hz) {
  std::string out;
  for (size_t i = i0; i < i0 + n; ++i) {
    const auto v = int16_t(std::lround(9000 * std::sin(2 * M_PI * hz * double(i) / 16000)));
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
  }
  return out;
}

// Each buffer is filled with 0x55, so bytes a device never wrote differ from both the tone and the
// zero silence. Every Prepare must succeed. Notices are matched by buffer address, so the returned
// vector must not be resized once buffers are handed to a device.
std::vector<WaveBuffer> Prepared(media::WaveDevice& dev, int count) {
  std::vector<WaveBuffer> v(static_cast<size_t>(count));
  for (auto& b : v) {
    b.data.assign(kAlsaBufferBytes, char(0x55));
    EXPECT_EQ(dev.Prepare(b), media::kWaveOk);
  }
  return v;
}

// The test's own ~/.asoundrc names the device "zorvtest"; the device setting names it.
class AlsaDeviceTest : public testsupport::TempDirTest {
 protected:
  // Writes an .asoundrc into the temp dir that defines a file-plugin PCM over the null device:
  // playback goes raw into out_ and capture reads raw from in_. HOME points at the temp dir, so
  // ALSA reads this config. The old HOME and device name are kept for TearDown.
  void SetUp() override {
    in_ = tmp_.path() / "in.raw";
    out_ = tmp_.path() / "out.raw";
    testsupport::WriteFileBytes(tmp_.path() / ".asoundrc", "pcm.zorvtest {\n type file\n slave.pcm \"null\"\n file \"" +
                                                                out_.string() + "\"\n infile \"" + in_.string() +
                                                                "\"\n format \"raw\"\n}\n");
    const char* home = std::getenv("HOME");
    oldHome_ = home ? home : "";
    oldName_ = media::AlsaDeviceName();
    setenv("HOME", tmp_.path().c_str(), 1);
    media::SetAlsaDeviceName("zorvtest");
  }
  // Restores HOME and the device name, so later tests see the settings they had before.
  void TearDown() override {
    setenv("HOME", oldHome_.c_str(), 1);
    media::SetAlsaDeviceName(oldName_);
  }

  std::filesystem::path in_, out_;
  std::string oldHome_, oldName_;
};

// Holds a virtual clock for the fixture's life, so the device's 20 ms pacing moves only when the
// test advances it.
class AlsaVirtualTest : public AlsaDeviceTest {
 protected:
  vcl::ScopedVirtualClock clock_;
};

TEST_F(AlsaVirtualTest, CaptureGivesTheInputBufferByBufferEvery20msThenSilence) {
  // 1600 samples at 16000 per second are 3200 bytes, which is five 640-byte buffers.
  const std::string tone = AlsaToneBytes(0, 1600, 1000);  // 100 ms: five buffers
  testsupport::WriteFileBytes(in_, tone);
  auto dev = media::CreateWaveInDevice();
  Notices n;
  ASSERT_EQ(dev->Open(kAlsaVoice, n.Handler()), media::kWaveOk);
  ASSERT_EQ(n.Next().kind, WaveNoticeKind::Opened);
  auto bufs = Prepared(*dev, 3);
  for (auto& b : bufs) ASSERT_EQ(dev->AddBuffer(b), media::kWaveOk);
  ASSERT_EQ(dev->Start(), media::kWaveOk);
  // Seven rounds over three buffers. Each 20 ms advance completes exactly one buffer, and each
  // buffer is re-added after its notice, so they cycle as bufs[i % 3]. Rounds 5 and 6 run past the
  // 3200-byte input and must come back as zeros.
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_TRUE(n.Quiet()) << "before " << i;
    clock_->Advance(20);
    WaveNotice d = n.Next();
    ASSERT_EQ(d.kind, WaveNoticeKind::Done);
    ASSERT_EQ(d.buffer, &bufs[i % 3]);
    ASSERT_EQ(d.buffer->recorded, kAlsaBufferBytes);
    const std::string got(d.buffer->data.data(), kAlsaBufferBytes);
    const std::string want = i < 5 ? tone.substr(i * kAlsaBufferBytes, kAlsaBufferBytes) : std::string(kAlsaBufferBytes, '\0');
    EXPECT_EQ(got, want) << i << (i < 5 ? "" : ": past the end of the input");
    ASSERT_EQ(dev->AddBuffer(*d.buffer), media::kWaveOk);
  }
  // Reset hands back all three still-queued buffers as Done notices. Only after that does Close
  // send Closed, with nothing after it.
  ASSERT_EQ(dev->Reset(), media::kWaveOk);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(n.Next().kind, WaveNoticeKind::Done);
  ASSERT_EQ(dev->Close(), media::kWaveOk);
  EXPECT_EQ(n.Next().kind, WaveNoticeKind::Closed);
  EXPECT_TRUE(n.Quiet());
}

TEST_F(AlsaVirtualTest, PlaybackWritesWhatWasQueuedAndAResetHandsEveryBufferBack) {
  std::string queued;
  {
    auto dev = media::CreateWaveOutDevice();
    Notices n;
    ASSERT_EQ(dev->Open(kAlsaVoice, n.Handler()), media::kWaveOk);
    ASSERT_EQ(n.Next().kind, WaveNoticeKind::Opened);
    auto bufs = Prepared(*dev, 4);
    for (size_t i = 0; i < bufs.size(); ++i) {
      // Each buffer takes the next 320 samples of one 500 Hz wave, so the output file must equal
      // the concatenation kept in queued.
      const std::string t = AlsaToneBytes(i * 320, 320, 500);
      bufs[i].data.assign(t.begin(), t.end());
      queued += t;
      ASSERT_EQ(dev->Write(bufs[i]), media::kWaveOk);
    }
    // Each 20 ms completes one buffer, in the order they were written.
    for (size_t i = 0; i < bufs.size(); ++i) {
      clock_->Advance(20);
      EXPECT_EQ(n.Next().buffer, &bufs[i]);
    }
    ASSERT_EQ(dev->Close(), media::kWaveOk);
    EXPECT_EQ(n.Next().kind, WaveNoticeKind::Closed);
  }
  // Read after the inner block has closed and destroyed the device, so the plugin's output file is
  // complete.
  EXPECT_EQ(testsupport::ReadFileBytes(out_), queued);

  auto dev = media::CreateWaveOutDevice();
  Notices n;
  ASSERT_EQ(dev->Open(kAlsaVoice, n.Handler()), media::kWaveOk);
  ASSERT_EQ(n.Next().kind, WaveNoticeKind::Opened);
  auto bufs = Prepared(*dev, 4);
  for (auto& b : bufs) ASSERT_EQ(dev->Write(b), media::kWaveOk);
  // Only the first buffer's 20 ms pass. Reset then hands back buffers 1 to 3 in order, each marked
  // done without having been played.
  clock_->Advance(20);
  EXPECT_EQ(n.Next().buffer, &bufs[0]);
  ASSERT_EQ(dev->Reset(), media::kWaveOk);
  for (size_t i = 1; i < bufs.size(); ++i) {
    WaveNotice d = n.Next();
    EXPECT_EQ(d.kind, WaveNoticeKind::Done);
    EXPECT_EQ(d.buffer, &bufs[i]);
    EXPECT_TRUE(bufs[i].done);
  }
  ASSERT_EQ(dev->Close(), media::kWaveOk);
  EXPECT_EQ(n.Next().kind, WaveNoticeKind::Closed);
  EXPECT_TRUE(n.Quiet()) << "one closed notice";
}

// The name is not defined in the config. Both directions fail to open with kWaveBadDevice and send
// no Opened notice.
TEST_F(AlsaVirtualTest, AnUnknownNameFailsTheOpenAndSendsNoNotice) {
  media::SetAlsaDeviceName("zorv-no-such-device");
  Notices n;
  EXPECT_EQ(media::CreateWaveInDevice()->Open(kAlsaVoice, n.Handler()), media::kWaveBadDevice);
  EXPECT_EQ(media::CreateWaveOutDevice()->Open(kAlsaVoice, n.Handler()), media::kWaveBadDevice);
  EXPECT_TRUE(n.Quiet());
}

// Real time: the pacing holds each buffer for its duration (generous bounds on a busy machine).
TEST_F(AlsaDeviceTest, InRealTimeAToneIsPlayedAndAPreparedFileIsCaptured) {
  // 3200 samples are 6400 bytes, which is exactly the ten 640-byte buffers prepared below.
  const std::string recorded = AlsaToneBytes(0, 3200, 700);  // 200 ms
  testsupport::WriteFileBytes(in_, recorded);
  const std::string tone = AlsaToneBytes(0, 3200, 440);
  // The same body runs for capture, then for playback. dev owns the device, and wi or wo selects
  // the direction-specific calls.
  for (bool input : {true, false}) {
    std::unique_ptr<media::WaveDevice> dev;
    media::WaveInDevice* wi = nullptr;
    media::WaveOutDevice* wo = nullptr;
    if (input) {
      auto d = media::CreateWaveInDevice();
      wi = d.get();
      dev = std::move(d);
    } else {
      auto d = media::CreateWaveOutDevice();
      wo = d.get();
      dev = std::move(d);
    }
    Notices n;
    ASSERT_EQ(dev->Open(kAlsaVoice, n.Handler()), media::kWaveOk);
    ASSERT_EQ(n.Next().kind, WaveNoticeKind::Opened);
    auto bufs = Prepared(*dev, 10);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < bufs.size(); ++i) {
      if (wo) {
        bufs[i].data.assign(tone.begin() + long(i * kAlsaBufferBytes), tone.begin() + long((i + 1) * kAlsaBufferBytes));
        ASSERT_EQ(wo->Write(bufs[i]), media::kWaveOk);
      } else {
        ASSERT_EQ(wi->AddBuffer(bufs[i]), media::kWaveOk);
      }
    }
    // Capture needs Start, while playback begins with the first Write.
    if (wi) {
      ASSERT_EQ(wi->Start(), media::kWaveOk);
    }
    std::string got;
    for (size_t i = 0; i < bufs.size(); ++i) {
      WaveNotice d = n.Next();
      ASSERT_EQ(d.buffer, &bufs[i]);
      // For capture the recorded bytes are collected. For playback got is not used; the output
      // file is compared instead.
      got.append(d.buffer->data.data(), input ? d.buffer->recorded : kAlsaBufferBytes);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Ten 20 ms buffers need 200 ms of real pacing. The 150 ms floor allows for timer slack, and
    // the 20 s ceiling allows for a loaded machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(150)) << input;
    EXPECT_LT(elapsed, std::chrono::seconds(20)) << input;
    ASSERT_EQ(dev->Close(), media::kWaveOk);
    EXPECT_EQ(n.Next().kind, WaveNoticeKind::Closed);
    // Capture must give back the input file. Playback must leave the tone in out_, read after
    // Close.
    EXPECT_EQ(input ? got : testsupport::ReadFileBytes(out_), input ? recorded : tone);
  }
}

}  // namespace
