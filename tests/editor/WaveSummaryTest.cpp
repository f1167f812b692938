// The min/max summary against a plain scan: every range of waves whose lengths fall on and off
// block edges, a summary grown in pieces as a recording grows, and a mapped summary.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "editor/WaveSummary.h"

using wavesmith::WaveSummary;

namespace {

std::vector<int16_t> Noise(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> d(-32768, 32767);
  std::vector<int16_t> s(n);
  for (auto& v : s) v = static_cast<int16_t>(d(gen));
  return s;
}

WaveSummary::Range Scan(const std::vector<int16_t>& s, size_t a, size_t b) {
  WaveSummary::Range r;
  for (size_t j = a; j < b; ++j) r.Add(s[j]);
  return r;
}

// Compares the summary with the scan over many ranges, short and long, aligned and not.
void ExpectMatches(const WaveSummary& summary, const std::vector<int16_t>& s, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<size_t> pos(0, s.size() - 1);
  for (int k = 0; k < 3000; ++k) {
    size_t a = pos(gen), b = pos(gen);
    if (a > b) std::swap(a, b);
    ++b;
    const auto got = summary.MinMax(s.data(), a, b);
    const auto want = Scan(s, a, b);
    ASSERT_EQ(got.min, want.min) << a << ".." << b;
    ASSERT_EQ(got.max, want.max) << a << ".." << b;
  }
  const auto whole = summary.MinMax(s.data(), 0, s.size());
  EXPECT_EQ(whole.min, Scan(s, 0, s.size()).min);
  EXPECT_EQ(whole.max, Scan(s, 0, s.size()).max);
}

}  // namespace

TEST(WaveSummaryTest, EveryRangeGivesTheScansMinimumAndMaximum) {
  const size_t sizes[] = {1, 63, 64, 65, 512, 4095, 4096 * 8 + 17, 300000};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    const auto s = Noise(n, static_cast<unsigned>(n));
    WaveSummary summary;
    summary.Rebuild(s.data(), s.size());
    EXPECT_EQ(summary.Covered(), n / WaveSummary::kBlock * WaveSummary::kBlock);
    ExpectMatches(summary, s, 7);
  }
}

TEST(WaveSummaryTest, ASummaryGrownInPiecesEqualsOneBuiltAtOnce) {
  const auto s = Noise(200000, 3);
  WaveSummary grown;
  // Pieces of a recording's 640-sample buffers, and odd ones.
  for (size_t n = 0; n < s.size();) {
    n = std::min(s.size(), n + (n % 3 ? 640 : 1001));
    grown.Extend(s.data(), n);
    if (n == 64000) ExpectMatches(grown, std::vector<int16_t>(s.begin(), s.begin() + 64000), 5);
  }
  ExpectMatches(grown, s, 11);
}

TEST(WaveSummaryTest, AMappedSummaryFollowsTheMappedSamples) {
  auto s = Noise(100000, 9);
  WaveSummary summary;
  summary.Rebuild(s.data(), s.size());
  const double factor = 30000.0 / 32768.0;
  auto scale = [factor](int16_t v) { return static_cast<int16_t>(factor * v); };
  for (auto& v : s) v = scale(v);
  summary.Map(scale);
  ExpectMatches(summary, s, 13);
}
