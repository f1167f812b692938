// The speech codec helper: the mode and preprocessor frame per rate, and one 20 ms frame of
// speech-like sound through the encoder and back through the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/SpeexCodec.h"

using wavesmith::SpeexCodec;
using wavesmith::WaveFormat;

namespace {

// A voiced sound: a 140 Hz fundamental with falling harmonics, like a vowel.
std::vector<int16_t> Vowel(uint32_t rate, int count, int offset = 0) {
  std::vector<int16_t> s(count);
  for (int i = 0; i < count; ++i) {
    double t = static_cast<double>(i + offset) / rate, v = 0;
    for (int h = 1; h <= 8; ++h) v += std::sin(2 * M_PI * 140 * h * t) / h;
    s[i] = static_cast<int16_t>(5000 * v);
  }
  return s;
}

double Correlation(const int16_t* a, const int16_t* b, int n) {
  double ab = 0, aa = 0, bb = 0;
  for (int i = 0; i < n; ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

}  // namespace

TEST(SpeexCodec, ModeAndPreprocessorFrameFollowTheRate) {
  struct Case {
    uint32_t rate;
    int mode;  // -1: no codec
    int frame;
    int codecFrame;
  } cases[] = {{8000, 0, 160, 160},   {11025, -1, 220, 0}, {16000, 1, 320, 320},
               {22050, 1, 441, 320},  {32000, 2, 640, 640}, {44100, 2, 882, 640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(SpeexCodec::ModeForRate(c.rate), c.mode);
    EXPECT_EQ(SpeexCodec::PreprocessFrame(c.rate), c.frame);
    SpeexCodec codec(WaveFormat::Make(c.rate, 16, 1));
    EXPECT_EQ(codec.HasCodec(), c.mode >= 0);
    EXPECT_EQ(codec.FrameSize(), c.codecFrame);
    // The preprocessor works at every rate, with or without a codec.
    auto samples = Vowel(c.rate, c.frame);
    codec.PreprocessCtl(SPEEX_PREPROCESS_SET_DENOISE, 1);
    codec.Preprocess(samples.data());
    uint8_t out[SpeexCodec::kMaxFrameBytes];
    EXPECT_EQ(codec.EncodeFrame(samples.data(), out) == 0, c.mode >= 0);
  }
}

TEST(SpeexCodec, AFrameEncodesToALengthByteAndDecodesBackToTheSound) {
  SpeexCodec encoder(WaveFormat::Working());
  SpeexCodec decoder(WaveFormat::Working());
  constexpr int kFrames = 8;
  const auto input = Vowel(32000, 640 * kFrames);
  std::vector<int16_t> decoded(640 * kFrames);
  for (int frame = 0; frame < kFrames; ++frame) {
    uint8_t out[SpeexCodec::kMaxFrameBytes + 16];
    std::fill(std::begin(out), std::end(out), 0xEE);
    ASSERT_EQ(encoder.EncodeFrame(input.data() + frame * 640, out), 0);
    const int length = out[0];
    EXPECT_GT(length, 0);
    EXPECT_LT(length, 200);
    EXPECT_EQ(out[length + 1], 0xEE) << "wrote past L + 1 bytes";
    ASSERT_EQ(decoder.DecodeFrame(out, decoded.data() + frame * 640), 0);
  }
  // The last frame decoded, against the input at the codec's delay (a few ms at most).
  const int16_t* last = decoded.data() + 640 * (kFrames - 1);
  double best = 0;
  for (int delay = 0; delay <= 320; ++delay)
    best = std::max(best, Correlation(input.data() + 640 * (kFrames - 1) - delay, last, 640));
  EXPECT_GT(best, 0.8);
}
