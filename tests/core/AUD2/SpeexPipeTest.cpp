// The speech codec pipe: speex.conf's syntax and defaults, which requests reach Speex, the codec
// by sample rate, frame sizes, and decoding of damaged packets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "core/AUD2/qzSpeexPipe.h"
#include "core/CoreLogFixture.h"

namespace qzcore {
namespace {

// Fills the buffer with a sine of `hz` at `rate`. `start` shifts the sample index so that
// successive frames continue one wave; the loop in the missing-file test passes i*320 for its
// 640-byte frames.
void Tone(SampleBuffer& b, double hz, int amplitude, int rate = 16000, int start = 0) {
  for (size_t i = 0; i < b.SampleCount(); ++i)
    b.Samples()[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * double(start + i) / rate));
}

class SpeexPipeTest : public coretest::CoreLogTest {
 protected:
  // The pipe reads speex.conf from the folder this variable names, so every test starts with no
  // file until Conf writes one there. The missing-file test's log message shows that path.
  void SetUp() override {
    CoreLogTest::SetUp();
    ::setenv("ZORVQZCORE_SPEEX_FOLDER", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZORVQZCORE_SPEEX_FOLDER");
    CoreLogTest::TearDown();
  }
  // The tests call this before constructing a pipe, because the pipe's applied requests and filter
  // length reflect the file as it was at construction.
  void Conf(const std::string& text) { testsupport::WriteFileBytes(tmp_ / "speex.conf", text); }
  // Keys are "prefix name", for example "enc SET_QUALITY". If the pipe reports the same request
  // twice, the later value replaces the earlier one in the map.
  static std::map<std::string, int> AppliedOf(const qzSpeexPipe& p) {
    std::map<std::string, int> out;
    for (const auto& a : p.AppliedRequests()) out[a.prefix + " " + a.name] = a.value;
    return out;
  }
};

// Each case rewrites the same file, so no lines carry over between cases. The count is the number
// of key lines read, duplicates included, while the map keeps one value per key.
TEST_F(SpeexPipeTest, ReadsTheFileLineByLine) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    const char* text;
    int count;
    Map pairs;
  } cases[] = {
      {"comments, blanks, no equals sign", "# note\n\n   \nno pair here\nenc SET_QUALITY=4\n", 1,
       {{"enc SET_QUALITY", "4"}}},
      {"blanks around key and value", "\t enc SET_QUALITY \t=  6 \r\n", 1, {{"enc SET_QUALITY", "6"}}},
      {"!exit ends the reading", "pre SET_VAD=1\n!exit\nenc SET_QUALITY=4\n", 1, {{"pre SET_VAD", "1"}}},
      {"other ! lines are read", "!other=5\n", 1, {{"!other", "5"}}},
      {"a repeated key counts twice, the last wins", "a=1\na=2\nb = x=y\n", 3, {{"a", "2"}, {"b", "x=y"}}},
  };
  for (const auto& c : cases) {
    Conf(c.text);
    Map conf;
    EXPECT_EQ(LoadSpeexConf(tmp_ / "speex.conf", conf), c.count) << c.name;
    EXPECT_EQ(conf, c.pairs) << c.name;
  }
}

// One line replaces all twelve defaults. Only SET_QUALITY is requested, the filter length stays
// 1200, and VAD reads back as whatever Speex starts with.
TEST_F(SpeexPipeTest, OneQualityLineIssuesThatRequestAloneAndKeepsAWorkingCanceller) {
  Conf("enc SET_QUALITY=4\n");
  qzSpeexPipe pipe(AudioFormat(16000, 16, 1));
  EXPECT_EQ(AppliedOf(pipe), (std::map<std::string, int>{{"enc SET_QUALITY", 4}}));
  EXPECT_EQ(pipe.EchoFilterLength(), 1200);
  int vad = -1;
  ASSERT_TRUE(pipe.Query("pre", SPEEX_PREPROCESS_GET_VAD, vad));
  EXPECT_EQ(vad, 0);  // Speex's own default, not ours
  SampleBuffer frame(640);
  Tone(frame, 440, 8000);
  VoicePacket p;
  // Encode returns the packet's byte count, 70 at the default quality 8, so a smaller value shows
  // that quality 4 reached the encoder.
  EXPECT_LT(pipe.Encode(frame, p), 70);  // quality 4 is smaller than the default 8
  EXPECT_GT(p.length, 0);
}

// Nine lines have an equals sign, so the load reports 9, but only SET_DENOISE is applied. The
// getter, unknown prefix, bare key and unknown name are skipped. SET_ECHO_STATE and SET_AGC_LEVEL
// are named in the log. The bare ECHO_FILTER_LENGTH key sets the filter length to 800.
TEST_F(SpeexPipeTest, IgnoresGettersOtherPrefixesBareKeysAndRefusesNonIntegerRequests) {
  Conf("pre GET_PROB=5\nxyz SET_QUALITY=3\nSET_QUALITY=3\nenc NO_SUCH=1\npre SET_ECHO_STATE=7\n"
       "enc SET_HANDLER=1\npre SET_AGC_LEVEL=8000\nECHO_FILTER_LENGTH=800\npre SET_DENOISE=1\n");
  qzSpeexPipe pipe(AudioFormat(16000, 16, 1));
  EXPECT_EQ(AppliedOf(pipe), (std::map<std::string, int>{{"pre SET_DENOISE", 1}}));
  EXPECT_EQ(pipe.EchoFilterLength(), 800);
  std::string log = LogText();
  EXPECT_NE(log.find("pre SET_ECHO_STATE"), std::string::npos) << log;
  EXPECT_NE(log.find("pre SET_AGC_LEVEL"), std::string::npos);
  EXPECT_NE(log.find("load_speexopts() = 9"), std::string::npos);
}

// Without a file the twelve defaults are loaded, yet only eleven of them show up as applied
// requests.
TEST_F(SpeexPipeTest, AMissingFileGivesTheTwelveDefaultsAndSeventyByteFrames) {
  qzSpeexPipe pipe(AudioFormat(16000, 16, 1));
  std::string log = LogText();
  EXPECT_NE(log.find("loadConf - Cannot open: " + (tmp_ / "speex.conf").string() + ", using defaults"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("load_speexopts() = 12"), std::string::npos);
  auto applied = AppliedOf(pipe);
  EXPECT_EQ(applied.size(), 11u);
  EXPECT_EQ(applied["enc SET_QUALITY"], 8);
  EXPECT_EQ(applied["pre SET_ECHO_SUPPRESS_ACTIVE"], -25);
  EXPECT_EQ(applied["pre SET_PROB_START"], 93);
  EXPECT_EQ(pipe.EchoFilterLength(), 1200);

  SampleBuffer frame(640), decoded(640);
  VoicePacket p;
  // Five consecutive 20 ms frames of one tone, each encoding to a 70-byte packet and decoding
  // without error.
  for (int i = 0; i < 5; ++i) {
    Tone(frame, 440, 8000, 16000, i * 320);
    EXPECT_EQ(pipe.Encode(frame, p), 70);
    EXPECT_EQ(p.length, 70);
    EXPECT_EQ(pipe.Decode(p, decoded), 0);
  }
  // Peak absolute sample of the last decoded frame.
  int energy = 0;
  for (size_t i = 0; i < decoded.SampleCount(); ++i) energy = std::max(energy, std::abs(decoded.Samples()[i]));
  EXPECT_GT(energy, 2000);  // the tone came through
}

TEST_F(SpeexPipeTest, ADamagedPacketDecodesToSilenceWithANegativeResult) {
  qzSpeexPipe pipe(AudioFormat(16000, 16, 1));
  SampleBuffer frame(640), decoded(640);
  Tone(frame, 440, 8000);
  VoicePacket p;
  ASSERT_EQ(pipe.Encode(frame, p), 70);
  // "cut short" keeps the encoded bytes but claims 8 of them, "terminator only" is one byte of
  // 0xF0, and "empty" has length 0.
  struct Case {
    const char* name;
    int length;
    uint8_t fill;  // 0: keep the encoded bytes
  } cases[] = {{"cut short", 8, 0}, {"terminator only", 1, 0xF0}, {"empty", 0, 0}};
  for (const auto& c : cases) {
    VoicePacket bad = p;
    bad.length = static_cast<int8_t>(c.length);
    if (c.fill) std::memset(bad.payload, c.fill, sizeof bad.payload);
    // Prefilled with 1234 so that reading zeros afterwards proves Decode wrote silence rather than
    // leaving the buffer alone.
    for (size_t i = 0; i < decoded.SampleCount(); ++i) decoded.Samples()[i] = 1234;
    EXPECT_LT(pipe.Decode(bad, decoded), 0) << c.name;
    for (size_t i = 0; i < decoded.SampleCount(); ++i) ASSERT_EQ(decoded.Samples()[i], 0) << c.name;
  }
}

// At 11025 Hz there is no codec, but preprocessing and both echo calls must still run on the
// frame, and Encode must not return a positive size.
TEST_F(SpeexPipeTest, TheRateChoosesTheCodec) {
  Conf("# none\n");
  struct Case {
    uint32_t rate;
    bool codec;
  } cases[] = {{8000, true}, {16000, true}, {22050, true}, {32000, true}, {44100, true}, {11025, false}};
  for (const auto& c : cases) {
    qzSpeexPipe pipe(AudioFormat(c.rate, 16, 1));
    EXPECT_EQ(pipe.HasCodec(), c.codec) << c.rate;
    // 20 ms of 16-bit samples in bytes: rate/50*2, e.g. 16000 gives 640.
    SampleBuffer frame(c.rate / 50 * 2), out(c.rate / 50 * 2);
    Tone(frame, 300, 6000, static_cast<int>(c.rate));
    pipe.Preprocess(frame);
    pipe.EchoPlayback(frame);
    pipe.EchoCapture(frame, out);
    VoicePacket p;
    EXPECT_EQ(pipe.Encode(frame, p) > 0, c.codec) << c.rate;
  }
}

// With the variable unset the pipe uses the program folder. The file shipped there and the
// built-in defaults for an absent file both give the same twelve pairs.
TEST_F(SpeexPipeTest, TheProgramFolderIsTheDefaultAndItsFileHoldsTheDefaults) {
  ::unsetenv("ZORVQZCORE_SPEEX_FOLDER");
  std::map<std::string, std::string> shipped, defaults;
  ASSERT_EQ(LoadSpeexConf(SpeexConfFolder() / "speex.conf", shipped), 12);
  EXPECT_EQ(LoadSpeexConf(tmp_ / "absent" / "speex.conf", defaults), 12);
  EXPECT_EQ(shipped, defaults);
}

// The four tables together hold 104 names, and each sampled name maps to the Speex header constant
// of that name.
TEST(SpeexRequestTablesTest, HoldTheFourPrefixesWithTheHeadersNumbers) {
  const auto& t = SpeexRequestTables();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t.at("pre").size() + t.at("enc").size() + t.at("dec").size() + t.at("echo").size(), 104u);
  EXPECT_EQ(t.at("pre").at("SET_AGC_TARGET"), SPEEX_PREPROCESS_SET_AGC_TARGET);
  EXPECT_EQ(t.at("enc").at("GET_ACTIVITY"), SPEEX_GET_ACTIVITY);
  EXPECT_EQ(t.at("dec").at("SET_ENH"), SPEEX_SET_ENH);
  EXPECT_EQ(t.at("echo").at("GET_IMPULSE_RESPONSE"), SPEEX_ECHO_GET_IMPULSE_RESPONSE);
}

}  // namespace
}  // namespace qzcore
