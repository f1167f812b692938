// The engines' wave devices: the simulated capture and playback in virtual time with failures on
// demand, and ALSA's null device under its file plugin, paced by the program clock.
#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/media/Mixer.h"
#include "platform/media/Wave.h"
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

// Mono, 16000 samples per second, 16-bit is 32000 bytes per second, so 640 bytes are 320 samples.
const WaveFormat kVoice{1, 16000, 16};
constexpr size_t kBufferBytes = 640;  // 20 ms of kVoice

// Samples i0 .. i0+n-1 of a 16-bit mono tone, as raw little-endian bytes.
std::string ToneBytes(size_t i0, size_t n, double hz = 1000, int peak = 8000) {
  // Low byte first. A nonzero i0 continues the same wave from sample i0.
  std::string out;
  for (size_t i = i0; i < i0 + n; ++i) {
    const auto v = int16_t(std::lround(peak * std::sin(2 * M_PI * hz * double(i) / 16000)));
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
  }
  return out;
}

// The first n bytes of the buffer's data; n must not exceed its size.
std::string Bytes(const WaveBuffer& b, size_t n) { return std::string(b.data.data(), n); }

// Buffers are filled with 0x55 and left unprepared, so each test prepares them through the device
// under test.
std::vector<WaveBuffer> MakeBuffers(int count, size_t bytes = kBufferBytes) {
  std::vector<WaveBuffer> v(static_cast<size_t>(count));
  for (auto& b : v) b.data.assign(bytes, char(0x55));
  return v;
}

class WaveDeviceTest : public testsupport::TempDirTest {
 protected:
  vcl::ScopedVirtualClock clock_;
};

// Capture: one buffer per 20 ms of virtual time, the signal continuing from buffer to buffer; a
// reset hands back every queued buffer in order, and the closed notice is the last.
TEST_F(WaveDeviceTest, SimulatedCaptureFillsABufferPer20msAndResetHandsEveryBufferBack) {
  // The test expects each captured buffer to match ToneBytes at 1000 Hz with the default peak,
  // continuing from sample 0 at Start.
  media::ScopedSimulatedInput sim(media::ToneSignal(1000));
  auto dev = media::CreateWaveInDevice();
  Notices n;
  ASSERT_EQ(dev->Open(kVoice, n.Handler()), media::kWaveOk);
  WaveNotice opened = n.Next();
  EXPECT_EQ(opened.kind, WaveNoticeKind::Opened);
  EXPECT_EQ(opened.deviceId, dev->Id());
  EXPECT_EQ(opened.direction, media::WaveDirection::Input);

  auto bufs = MakeBuffers(4);
  for (auto& b : bufs) {
    ASSERT_EQ(dev->Prepare(b), media::kWaveOk);
    ASSERT_EQ(dev->AddBuffer(b), media::kWaveOk);
  }
  // A queued buffer can be neither unprepared nor queued again; both calls report
  // kWaveStillPlaying.
  EXPECT_EQ(dev->Unprepare(bufs[0]), media::kWaveStillPlaying);
  EXPECT_EQ(dev->AddBuffer(bufs[0]), media::kWaveStillPlaying);
  // 40 ms before Start fill nothing. Buffer 0 must still hold samples 0 to 319, so the signal
  // starts at Start.
  clock_->Advance(40);
  EXPECT_TRUE(n.Quiet()) << "nothing is captured before Start";
  ASSERT_EQ(dev->Start(), media::kWaveOk);
  for (size_t i = 0; i < 2; ++i) {
    clock_->Advance(10);
    EXPECT_TRUE(n.Quiet()) << "half a buffer's time fills nothing";
    clock_->Advance(10);
    WaveNotice d = n.Next();
    ASSERT_EQ(d.kind, WaveNoticeKind::Done);
    ASSERT_EQ(d.buffer, &bufs[i]);
    EXPECT_TRUE(d.buffer->done);
    EXPECT_FALSE(d.buffer->queued);
    ASSERT_EQ(d.buffer->recorded, kBufferBytes);
    EXPECT_EQ(Bytes(*d.buffer, kBufferBytes), ToneBytes(i * 320, 320)) << i;
  }
  // Close is refused while buffers are queued. Reset first hands them back.
  ASSERT_EQ(dev->Close(), media::kWaveStillPlaying);
  ASSERT_EQ(dev->Reset(), media::kWaveOk);
  for (size_t i = 2; i < 4; ++i) {
    WaveNotice d = n.Next();
    EXPECT_EQ(d.kind, WaveNoticeKind::Done);
    EXPECT_EQ(d.buffer, &bufs[i]);
    EXPECT_TRUE(bufs[i].done);
    // Buffers handed back by Reset report 0 recorded bytes.
    EXPECT_EQ(bufs[i].recorded, 0u);
  }
  // Stopped by the reset: a buffer added now stays until the next Start.
  ASSERT_EQ(dev->AddBuffer(bufs[0]), media::kWaveOk);
  // After the reset the device stays stopped, so 100 ms pass with no notice until Start.
  clock_->Advance(100);
  EXPECT_TRUE(n.Quiet());
  ASSERT_EQ(dev->Start(), media::kWaveOk);
  clock_->Advance(20);
  EXPECT_EQ(n.Next().buffer, &bufs[0]);
  ASSERT_EQ(dev->Close(), media::kWaveOk);
  EXPECT_EQ(n.Next().kind, WaveNoticeKind::Closed);
  EXPECT_TRUE(n.Quiet());
  // After Close the device refuses buffers as an invalid handle.
  EXPECT_EQ(dev->Prepare(bufs[0]), media::kWaveInvalidHandle);
  // The source is opened and closed once, despite the reset and the second Start.
  EXPECT_EQ(sim->Opens(), 1);
  EXPECT_EQ(sim->Closes(), 1);
}

// Playback: buffers play back to back into the session, a pause holds within a buffer, and a reset
// hands back the rest.
TEST_F(WaveDeviceTest, SimulatedPlaybackPlaysInOrderPausesAndResets) {
  media::ScopedSimulatedOutput sim;
  auto dev = media::CreateWaveOutDevice();
  Notices n;
  ASSERT_EQ(dev->Open(kVoice, n.Handler()), media::kWaveOk);
  ASSERT_EQ(n.Next().kind, WaveNoticeKind::Opened);
  auto bufs = MakeBuffers(4);
  std::string queued;
  for (size_t i = 0; i < bufs.size(); ++i) {
    // Each buffer gets its own letter, so the order in the session is visible.
    bufs[i].data.assign(kBufferBytes, char('a' + i));
    // Write before Prepare fails with kWaveUnprepared.
    EXPECT_EQ(dev->Write(bufs[i]), media::kWaveUnprepared);
    ASSERT_EQ(dev->Prepare(bufs[i]), media::kWaveOk);
    ASSERT_EQ(dev->Write(bufs[i]), media::kWaveOk);
    queued += Bytes(bufs[i], kBufferBytes);
  }
  clock_->Advance(20);
  EXPECT_EQ(n.Next().buffer, &bufs[0]);
  // Paused after the first buffer: 200 ms pass with no notice, then Restart plays buffer 1.
  ASSERT_EQ(dev->Pause(), media::kWaveOk);
  clock_->Advance(200);
  EXPECT_TRUE(n.Quiet()) << "paused";
  ASSERT_EQ(dev->Restart(), media::kWaveOk);
  clock_->Advance(20);
  EXPECT_EQ(n.Next().buffer, &bufs[1]);
  // Reset returns buffers 2 and 3 unplayed. The session must begin with the first two buffers,
  // 1280 bytes.
  ASSERT_EQ(dev->Reset(), media::kWaveOk);
  EXPECT_EQ(n.Next().buffer, &bufs[2]);
  EXPECT_EQ(n.Next().buffer, &bufs[3]);
  ASSERT_EQ(dev->Close(), media::kWaveOk);
  EXPECT_EQ(n.Next().kind, WaveNoticeKind::Closed);
  const auto sessions = sim->Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].pcm.substr(0, 2 * kBufferBytes), queued.substr(0, 2 * kBufferBytes));
  EXPECT_TRUE(sessions[0].closed);
}

// Every call can be made to fail once: it returns the error and changes nothing; the next one works.
TEST_F(WaveDeviceTest, AFailureOnDemandReturnsItsErrorAndChangesNothing) {
  struct Case {
    media::WaveCall call;
    bool input;
  };
  const Case cases[] = {
      {media::WaveCall::Open, true},    {media::WaveCall::Prepare, true}, {media::WaveCall::Add, true},
      {media::WaveCall::Start, true},   {media::WaveCall::Reset, true},   {media::WaveCall::Close, true},
      {media::WaveCall::Open, false},   {media::WaveCall::Add, false},    {media::WaveCall::Pause, false},
      {media::WaveCall::Reset, false},  {media::WaveCall::Close, false},
  };
  auto in = std::make_shared<media::SimulatedInput>(media::ToneSignal(440));
  auto out = std::make_shared<media::SimulatedOutput>();
  // The injected code has no meaning of its own. Each failing call must return it unchanged.
  constexpr int kErr = 11;
  for (const auto& c : cases) {
    const std::string name = std::to_string(int(c.call)) + (c.input ? " in" : " out");
    (c.input ? in->Faults() : out->Faults()).Fail(c.call, kErr);
    std::unique_ptr<media::WaveDevice> dev;
    media::WaveInDevice* wi = nullptr;
    media::WaveOutDevice* wo = nullptr;
    if (c.input) {
      auto d = in->Create();
      wi = d.get();
      dev = std::move(d);
    } else {
      auto d = out->CreateDevice();
      wo = d.get();
      dev = std::move(d);
    }
    // Queues a buffer the way each direction does: AddBuffer for capture, Write for playback.
    auto add = [&](WaveBuffer& b) { return wi ? wi->AddBuffer(b) : wo->Write(b); };
    Notices n;
    WaveBuffer b;
    b.data.assign(kBufferBytes, 0);
    // Each case makes its one call fail, checks that nothing changed, then makes the same call
    // succeed.
    if (c.call == media::WaveCall::Open) {
      EXPECT_EQ(dev->Open(kVoice, n.Handler()), kErr) << name;
      EXPECT_TRUE(n.Quiet()) << name << ": a failed open sends no notice";
    }
    ASSERT_EQ(dev->Open(kVoice, n.Handler()), media::kWaveOk) << name;
    EXPECT_EQ(n.Next().kind, WaveNoticeKind::Opened);
    if (c.call == media::WaveCall::Prepare) {
      EXPECT_EQ(dev->Prepare(b), kErr) << name;
      EXPECT_FALSE(b.prepared) << name;
    }
    ASSERT_EQ(dev->Prepare(b), media::kWaveOk) << name;
    if (c.call == media::WaveCall::Add) {
      EXPECT_EQ(add(b), kErr) << name;
      EXPECT_FALSE(b.queued) << name;
    }
    // After a failed Start a queued buffer gets no data in 40 ms, and Reset still hands it back.
    if (c.call == media::WaveCall::Start) {
      EXPECT_EQ(wi->Start(), kErr) << name;
      ASSERT_EQ(add(b), media::kWaveOk);
      clock_->Advance(40);
      EXPECT_TRUE(n.Quiet()) << name << ": not started";
      ASSERT_EQ(dev->Reset(), media::kWaveOk);
      EXPECT_EQ(n.Next().buffer, &b);
    }
    if (c.call == media::WaveCall::Pause) {
      EXPECT_EQ(wo->Pause(), kErr) << name;
    }
    // Playback is paused before the write. The test then expects the buffer to stay queued through
    // the failed Reset.
    if (c.call == media::WaveCall::Reset) {
      if (wo) {
        ASSERT_EQ(wo->Pause(), media::kWaveOk);
      }
      ASSERT_EQ(add(b), media::kWaveOk);
      EXPECT_EQ(dev->Reset(), kErr) << name;
      EXPECT_TRUE(n.Quiet()) << name;
      EXPECT_TRUE(b.queued) << name;
      ASSERT_EQ(dev->Reset(), media::kWaveOk);
      EXPECT_EQ(n.Next().buffer, &b);
    }
    // A failed Close leaves the device open, so Unprepare still works.
    if (c.call == media::WaveCall::Close) {
      EXPECT_EQ(dev->Close(), kErr) << name;
      EXPECT_TRUE(n.Quiet()) << name;
      EXPECT_EQ(dev->Unprepare(b), media::kWaveOk) << name << ": still open";
    }
    ASSERT_EQ(dev->Close(), media::kWaveOk) << name;
    EXPECT_EQ(n.Next().kind, WaveNoticeKind::Closed) << name;
  }
}

// A WAV file is heard as it is, then silence; a device of another format does not open.
TEST_F(WaveDeviceTest, SimulatedCaptureFromAWavFileThenSilence) {
  // 480 samples are 960 bytes, 30 ms. Two 640-byte buffers take 1280 bytes: the 960 tone bytes,
  // then 320 zero bytes.
  const std::string pcm = ToneBytes(0, 480, 300);  // 30 ms
  const auto wav = tmp_.path() / "in.wav";
  testsupport::WriteFileBytes(wav, media::MakeWav(kVoice, pcm));
  auto in = media::SimulatedInput::FromWavFile(wav);
  ASSERT_TRUE(in);
  Notices n;
  // The file is mono at 16 kHz, so a stereo open fails with kWaveBadFormat.
  EXPECT_EQ(in->Create()->Open(WaveFormat{2, 16000, 16}, n.Handler()), media::kWaveBadFormat);
  auto dev = in->Create();
  ASSERT_EQ(dev->Open(kVoice, n.Handler()), media::kWaveOk);
  auto bufs = MakeBuffers(2);
  for (auto& b : bufs) {
    ASSERT_EQ(dev->Prepare(b), media::kWaveOk);
    ASSERT_EQ(dev->AddBuffer(b), media::kWaveOk);
  }
  ASSERT_EQ(dev->Start(), media::kWaveOk);
  clock_->Advance(40);
  EXPECT_EQ(n.Next().kind, WaveNoticeKind::Opened);
  // The two Done notices, one per filled buffer.
  n.Next();
  n.Next();
  EXPECT_EQ(Bytes(bufs[0], kBufferBytes) + Bytes(bufs[1], kBufferBytes), pcm + std::string(320, '\0'));
  // A missing file yields no input source.
  EXPECT_FALSE(media::SimulatedInput::FromWavFile(tmp_.path() / "missing.wav"));
}

// The microphone mixer: an in-memory control reads and records every set; without a control (none
// installed, or ALSA without such a card) it reads 0 and a set changes nothing.
TEST(MicMixerTest, TheMemoryControlReadsAndSetsAndWithoutOneReadsZero) {
  {
    // Starts at 40000. While the scope lives, every mixer uses this one control, and Sets records
    // each SetVolume in order.
    auto control = std::make_shared<media::MemoryMicControl>(40000);
    media::ScopedMicControl scope(control);
    auto mixer = media::CreateMicMixer();
    EXPECT_TRUE(mixer->HasControl());
    EXPECT_EQ(mixer->GetVolume(), 40000u);
    mixer->SetVolume(20000);
    EXPECT_EQ(media::CreateMicMixer()->GetVolume(), 20000u) << "one control for every mixer";
    mixer->SetVolume(40000);
    EXPECT_EQ(control->Sets(), (std::vector<uint32_t>{20000, 40000}));
  }
  // Keeps the device name, then names a card that does not exist. ScopedMicControl(nullptr)
  // installs no control, and the explicit ALSA mixer gets the same missing card.
  const std::string oldName = media::AlsaDeviceName();
  media::SetAlsaDeviceName("zorv-no-such-card");
  {
    media::ScopedMicControl none(nullptr);
    std::unique_ptr<media::MicMixer> mixers[] = {media::CreateMicMixer(), media::CreateAlsaMicMixer("zorv-no-such-card")};
    for (auto& mixer : mixers) {
      EXPECT_FALSE(mixer->HasControl());
      mixer->SetVolume(30000);
      EXPECT_EQ(mixer->GetVolume(), 0u);
    }
  }
  // Outside the scope, the mixer goes to ALSA on the device setting, which still names the missing
  // card. The old name is restored after this check.
  EXPECT_FALSE(media::CreateMicMixer()->HasControl()) << "ALSA on the device setting";
  media::SetAlsaDeviceName(oldName);
}

}  // namespace
