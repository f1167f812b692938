/*
 * Checks the conversions between UTF-8, Windows-1250 and UTF-16 strings, case mapping, integer
 * parsing with overflow limits, and a locale comparison that ignores case and sorts Hungarian
 * words in their alphabetical order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/Strings.h"

using namespace vcl;

TEST(Strings, HungarianLettersRoundTripThroughWindows1250) {
  // The letters in UTF-8 source, and the code page bytes they must become.
  const std::string utf8 = "áéíóöőúüű ÁÉÍÓÖŐÚÜŰ";
  const std::string cp1250 = "\xE1\xE9\xED\xF3\xF6\xF5\xFA\xFC\xFB \xC1\xC9\xCD\xD3\xD6\xD5\xDA\xDC\xDB";
  EXPECT_EQ(Utf8ToAnsi(utf8), cp1250);
  EXPECT_EQ(AnsiToUtf8(cp1250), utf8);
  WideString w = AnsiToWide(cp1250);
  // 19 = 9 lower-case letters, a space and 9 capitals, one UTF-16 unit each.
  EXPECT_EQ(w.size(), 19u);
  EXPECT_EQ(WideToAnsi(w), cp1250);
}

TEST(Strings, EveryByteRoundTripsAndForeignCharactersBecomeQuestionMarks) {
  std::string all;
  // Bytes 1 to 255; zero is left out of the round trip.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);

  struct Case { std::string utf8; std::string ansi; } cases[] = {
      {"Ж", "?"}, {"日本", "??"}, {"a😀b", "a?b"}, {"€", "\x80"}, {"ő", "\xF5"},
  };
  for (auto& c : cases) EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
}

TEST(Strings, Utf8Conversion) {
  EXPECT_EQ(WideToUtf8(Utf8ToWide("a😀ő")), "a😀ő");
  EXPECT_EQ(Utf8ToWide("a😀").size(), 3u);  // surrogate pair counts as two units
  // A lead byte with its continuation cut off, and a byte that can never start a sequence, each
  // become one U+FFFD.
  EXPECT_EQ(Utf8ToWide("\xC3"), u"\xFFFD");  // cut sequence
  EXPECT_EQ(Utf8ToWide("\xFF" "a"), u"\xFFFD" u"a");
}

TEST(Strings, CaseMappingCoversHungarianLetters) {
  EXPECT_EQ(AnsiToUtf8(AnsiUpperCase(Utf8ToAnsi("árvíztűrő tükörfúrógép"))), "ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP");
  EXPECT_EQ(AnsiToUtf8(AnsiLowerCase(Utf8ToAnsi("ÁRVÍZTŰRŐ ŁĽŹ"))), "árvíztűrő łľź");
  // UpperCaseAscii changes only bytes below 0x80, so the accented byte stays as it was.
  EXPECT_EQ(UpperCaseAscii("\xE1x"), "\xE1X");
}

TEST(Strings, IntegerParsing) {
  // 18446744073709551617 is 2^64 + 1 and 36893488147419103232 is 2^65. A 64-bit accumulator would
  // wrap them to 1 and 0, so both must be rejected.
  struct Case { const char* text; bool ok; long long value; } cases[] = {
      {"12", true, 12}, {" -7 ", true, -7}, {"+3", true, 3}, {"", false, 0}, {"1a", false, 0},
      {"-", false, 0}, {"9223372036854775807", true, 9223372036854775807LL}, {"9223372036854775808", false, 0},
      {"-9223372036854775808", true, INT64_MIN}, {"-9223372036854775809", false, 0},
      // Values that wrap an unsigned 64-bit accumulator back into range.
      {"18446744073709551617", false, 0}, {"-18446744073709551617", false, 0}, {"36893488147419103232", false, 0},
      {"00000000000000000000000000042", true, 42},
  };
  for (auto& c : cases) {
    long long v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(StrToIntDef("x", 5), 5);
}

TEST(Strings, LocaleComparisonIsHungarianAndIgnoresCase) {
  // Shuffled, then sorted: accented vowels beside their base letters, "cs", "gy", "sz", "zs" after
  // their first letter's words, "ö"/"ő" after "o" and "ü"/"ű" after "u".
  const std::vector<std::string> ordered = {"ágy",  "alma", "Arc",   "cukor", "csiga", "gond", "gyár",
                                            "orr",  "Öröm", "őz",    "sas",   "szál",  "uborka",
                                            "ügy",  "űr",   "zab",   "zsák"};
  std::vector<WideString> words;
  // 7 and 17 share no factor, so (i * 7) % 17 visits each of the 17 words exactly once, in
  // shuffled order.
  for (size_t i = 0; i < ordered.size(); ++i) words.push_back(Utf8ToWide(ordered[(i * 7) % ordered.size()]));
  std::sort(words.begin(), words.end(), [](const WideString& a, const WideString& b) { return WideCompareText(a, b) < 0; });
  std::vector<std::string> sorted;
  for (const auto& w : words) sorted.push_back(WideToUtf8(w));
  EXPECT_EQ(sorted, ordered);

  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"ALMA", "alma", 0}, {"Őz", "őZ", 0}, {"", "", 0}, {"", "a", -1},
      {"ár", "arc", -1},   // the accent orders only when the letters tie
      {"ar", "ár", -1},    {"szál", "Szal", 1}, {"zsák", "zab", 1},
  };
  for (const auto& c : cases) {
    const WideString a = Utf8ToWide(c.a), b = Utf8ToWide(c.b);
    const int r = WideCompareText(a, b), back = WideCompareText(b, a);
    // Only the sign is compared, and both argument orders are tried, so the comparison must also
    // be antisymmetric.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " / " << c.a;
  }
}
