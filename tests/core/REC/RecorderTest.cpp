// The voice recorder on the ALSA test device (capture read from in.raw), in virtual time: the
// file's packets, the normalisation to ±30000 as the written packets show it, REC_Stop without a
// recording, a second REC_Start, and the comment as the player reports it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/PLAY/PlaybackFixture.h"
#include "core/PLAY/Player.h"
#include "core/REC/Recorder.h"
#include "core/REC/qzRecorder.h"
#include "platform/media/WaveDevice.h"

namespace playtest {
namespace {

using qzcore::REC_Start;
using qzcore::REC_Stop;

// Reinterprets the samples as raw bytes, two per sample in host byte order, which is the form the
// test device reads from in.raw.
std::string Bytes(const Samples& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

class RecorderTest : public PlaybackTest {
 protected:
  // Stops recording and playback before the base fixture is torn down, so nothing started by a
  // test outlives it; REC_Stop with no recording running returns 0, as
  // StopWithoutARecordingDoesNothing shows.
  void TearDown() override {
    REC_Stop();
    qzcore::PLAY_StopPlayback();
    PlaybackTest::TearDown();
  }
  // Lets the capture run for `buffers` buffers of 20 ms, one at a time: after each step the
  // recorder has kept the buffer the device filled and given it back to the device, which counts it.
  void Capture(int buffers) {
    // Counts from what was already recorded and queued, so Capture can be called again partway
    // through a recording.
    const size_t start = qzcore::RecordedBytes();
    const uint64_t queued = media::BuffersQueued();
    // One real-time deadline covers the whole loop, so a capture that stalls fails the test
    // instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int k = 1; k <= buffers; ++k) {
      // Each 20 ms of virtual time fills one buffer; the wait confirms the device got it back,
      // then the recorded total must have grown by exactly kBlock per step.
      clock_->Advance(20);
      ASSERT_TRUE(media::WaitBuffersQueued(queued + uint64_t(k), until)) << k;
      ASSERT_EQ(qzcore::RecordedBytes(), start + size_t(k) * kBlock) << k;
    }
  }
  void Record(const std::filesystem::path& path, const char* comment, const Samples& in) {
    testsupport::WriteFileBytes(in_, Bytes(in));
    EXPECT_EQ(REC_Start(Wide(path).c_str(), comment), 0);
    // A 20 ms buffer holds 320 samples at 16 kHz, so 3000 ms gives 48000 samples and 150 buffers;
    // integer division drops any partial tail.
    Capture(int(in.size() / 320));
    EXPECT_EQ(REC_Stop(), 0);
  }
  // The header (read back) and the packets of a .zov.
  std::string Body(const std::filesystem::path& path, qzcore::ZovHeader* h) {
    // The header is parsed from an open file to learn its size, then the file is read again whole
    // and those bytes are cut off, leaving only the packets; an empty string comes back if the
    // file cannot be opened.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    int size = 0;
    EXPECT_EQ(qzcore::ReadZovHeader(f, h, &size), 0);
    std::fclose(f);
    return testsupport::ReadFileBytes(path).substr(size_t(size));
  }
  static std::string Joined(const std::vector<std::vector<uint8_t>>& packets) {
    std::string out;
    // Packets are joined back to back in order, to match a file body that holds them with nothing
    // in between.
    for (const auto& p : packets) out.append(p.begin(), p.end());
    return out;
  }
};

TEST(NormalizeRecording, TheLoudestSampleBecomesThirtyThousandWithItsSign) {
  struct Row {
    const char* name;
    Samples in, out;
  } rows[] = {
      {"-15000 doubles everything", {-15000, 7000, -3, 14999}, {-30000, 14000, -6, 29998}},
      {"-32768 scales by 30000/32768", {-32768, 32767, 1000, -1000}, {-30000, 29999, 915, -915}},
      {"the first of equal magnitudes", {20000, -20000, 3}, {30000, -30000, 4}},
      {"louder than 30000 is scaled down", {31000, -100}, {30000, -96}},
      {"silence stays silence", {0, 0, 0}, {0, 0, 0}},
      {"nothing at all", {}, {}},
  };
  // Traced through the rows: -15000 gives factor 2; with -32768, 1000 × 30000/32768 = 915.5
  // truncates to 915; 31000 scales -100 to -96.77, which truncates toward zero to -96; all-zero
  // input is left as it is.
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    qzcore::NormalizeRecording(r.in.data(), r.in.size());
    EXPECT_EQ(r.in, r.out);
  }
}

TEST_F(RecorderTest, ThreeSecondsAt16kHzGive150PacketsOf70BytesAfterTheHeader) {
  const auto path = tmp_.path() / "answer.zov";
  // The 3000 ms tone is 150 buffers, and each is encoded as one 70-byte packet at 16000 Hz, so the
  // body is 10500 bytes.
  Samples in = Tone(440, 3000, 9000);
  Record(path, "Question 7", in);
  qzcore::ZovHeader h;
  const std::string body = Body(path, &h);
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.originalRate, 16000u);
  EXPECT_EQ(h.speexRate, 16000u);
  EXPECT_EQ(h.bitsPerSample, 16);
  EXPECT_EQ(h.channels, 1);
  EXPECT_EQ(h.comment, "Question 7");
  EXPECT_EQ(body.size(), 150u * 70u);
}

TEST_F(RecorderTest, TheWholeRecordingIsScaledToItsLoudestSampleBeforeEncoding) {
  // Copies the tone and overwrites chosen samples, planting the loudest sample at a known index.
  auto with = [](Samples s, std::initializer_list<std::pair<size_t, int16_t>> set) {
    for (auto [i, v] : set) s[i] = v;
    return s;
  };
  struct Row {
    const char* name;
    Samples in;
    double factor;
  } rows[] = {
      {"a loudest sample of -15000 doubles every sample", with(Tone(440, 1000, 10000), {{4000, -15000}}), 2.0},
      {"-32768 scales by 30000/32768 and keeps its sign",
       with(Tone(440, 1000, 20000), {{100, -32768}, {9000, 32767}}), 30000.0 / 32768.0},
      {"silence is written as encoded silence", Samples(16000, 0), 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto path = tmp_.path() / "scaled.zov";
    // A null comment is read back as an empty one.
    Record(path, nullptr, r.in);
    Samples expected(r.in.size());
    // The expected samples truncate like NormalizeRecording, for example 32767 × 30000/32768 =
    // 29999.08 becomes 29999; factor 0 turns the silence row into zeros.
    for (size_t i = 0; i < r.in.size(); ++i) expected[i] = int16_t(std::trunc(r.in[i] * r.factor));
    qzcore::ZovHeader h;
    // The body must equal the expected samples encoded in one go, so the scaling spans the whole
    // recording and happens before encoding.
    EXPECT_EQ(Body(path, &h), Joined(Encode(expected)));
    EXPECT_EQ(h.comment, "");
  }
}

TEST_F(RecorderTest, StopWithoutARecordingDoesNothing) {
  EXPECT_EQ(REC_Stop(), 0);
  EXPECT_EQ(LogText().find("qzRecorder"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "answer.zov"));
}

TEST_F(RecorderTest, ASecondStartWritesTheFirstRecordingWholeFirst) {
  // A 2000 ms tone gives 100 buffers, enough for the 50 + 25 captured below.
  testsupport::WriteFileBytes(in_, Bytes(Tone(440, 2000)));
  const auto first = tmp_.path() / "first.zov", second = tmp_.path() / "second.zov";
  REC_Start(Wide(first).c_str(), "one");
  Capture(50);
  // By the time this second start returns, the first file is already complete with all 50 packets
  // and its comment.
  REC_Start(Wide(second).c_str(), "two");
  qzcore::ZovHeader h;
  EXPECT_EQ(Body(first, &h).size(), 50u * 70u);
  EXPECT_EQ(h.comment, "one");
  Capture(25);
  REC_Stop();
  EXPECT_EQ(Body(second, &h).size(), 25u * 70u);
  EXPECT_EQ(h.comment, "two");
}

TEST_F(RecorderTest, AFileThatCannotBeCreatedLeavesTheRecorderWorkingAndWritesNothing) {
  const auto path = tmp_.path() / "missing" / "answer.zov";
  // The directory "missing" does not exist, so the file cannot be created; the 10 buffers of the
  // 200 ms tone are still captured and encoding still ends.
  Record(path, "x", Tone(440, 200));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NE(LogText().find("FileWriter2::FileWriter2() - Cannot open file(2): " + path.string()), std::string::npos);
  EXPECT_NE(LogText().find("qzRecorder::ThInputClose() - encode end"), std::string::npos);
}

// Without a microphone no close notice ever comes: the stop finishes the file, its header only,
// at once rather than waiting out its time.
TEST_F(RecorderTest, WithoutAMicrophoneStopWritesTheHeaderOnlyAtOnce) {
  const std::string device = media::AlsaDeviceName();
  // This device name cannot be opened, so there is no microphone.
  media::SetAlsaDeviceName("zorv_no_such_device");
  const auto path = tmp_.path() / "nomic.zov";
  const uint64_t t0 = clock_->TickMs();
  std::atomic<bool> stopped{false};
  // Start and stop run on their own thread, so this thread can watch whether the stop returns
  // without virtual time being advanced.
  std::thread stopper([&] {
    REC_Start(Wide(path).c_str(), "no mic");
    REC_Stop();
    stopped = true;
  });
  bool atOnce = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !(atOnce = stopped.load()) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!atOnce) clock_->Advance(qzcore::kRecStopWaitMs);  // so that a missed stop ends and the test fails, not hangs
  stopper.join();
  // The device name is restored before the checks, so later tests get the real device even when
  // this one fails.
  media::SetAlsaDeviceName(device);
  EXPECT_TRUE(atOnce);
  // An unchanged virtual clock shows the stop did not wait out kRecStopWaitMs.
  EXPECT_EQ(clock_->TickMs(), t0);
  qzcore::ZovHeader h;
  EXPECT_EQ(Body(path, &h), "");
  EXPECT_EQ(h.comment, "no mic");
  EXPECT_EQ(h.speexRate, 16000u);
}

TEST_F(RecorderTest, TheCommentComesBackWhenTheRecordingIsPlayed) {
  const auto path = tmp_.path() / "answer.zov";
  const std::string comment = "Hallgassa meg és ismételje!";
  // The comment is stored in the ANSI encoding and compared after converting back to UTF-8.
  Record(path, vcl::Utf8ToAnsi(comment).c_str(), Tone(440, 400));
  qzcore::PLAY_StartPlayback(Wide(path).c_str());
  const auto opened = Journal::Get().PlayInfo(CB_PLAY_ZOV);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(vcl::AnsiToUtf8(opened[0].text.at("comment")), comment);
  // 400 ms of tone is 20 buffers, which is why 20 of the blocks counted below come from the
  // recording.
  EXPECT_EQ(opened[0].Int("sizeinmsec"), 400);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Played().size() / 320, 8u + 20u);
}

}  // namespace
}  // namespace playtest
