/*
 * Pins the qz string helpers on their edge cases: delimiter counting, hex parsing that stops at
 * the first non-digit, and Split with a part limit that appends to its list. It also covers prefix
 * number parsing, pipe escaping, clock-based timestamps and a tokenizer. Table rows pair input
 * with expected output, and each failure prints its input.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/vcl/Clock.h"
#include "scp/qz/StringUtils.h"

using namespace qz;
using Parts = std::vector<std::string>;

// n counts from 1, an n of 0 finds nothing, and a match at index 0 counts.
TEST(StringUtils, FindNthCountsOccurrencesFromTheStart) {
  struct Case {
    std::string text;
    unsigned n;
    size_t start, expected;
  } cases[] = {
      {"a|b|c", 1, 0, 1}, {"a|b|c", 2, 0, 3}, {"a|b|c", 2, 2, npos},  // only one bar at or after 2
      {"a|b", 2, 0, npos}, {"a|b", 0, 0, npos}, {"|", 1, 0, 0},      {"", 1, 0, npos},
  };
  for (const auto& c : cases) EXPECT_EQ(FindNth(c.text, '|', c.n, c.start), c.expected) << c.text << " n=" << c.n;
}

TEST(StringUtils, HexConversions) {
  EXPECT_EQ(HexToInt("1A"), 26);
  EXPECT_EQ(HexToInt("ff;ext=1"), 255);  // a chunk extension after the digits is ignored
  EXPECT_EQ(HexToInt("zz"), 0);
  EXPECT_EQ(HexToInt(""), 0);
  EXPECT_EQ(HexToBytes("0aFF"), (Bytes{10, 255}));
  EXPECT_EQ(HexToBytes("zz"), (Bytes{0}));
  EXPECT_EQ(HexToBytes("abc"), (Bytes{0xab, 0xc0}));  // odd last digit paired with 0
  EXPECT_EQ(BytesToHex(Bytes{0, 171}), "00ab");
  EXPECT_EQ(BytesToHex(Bytes{}), "");
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(HexToBytes(BytesToHex(all)), all);
}

// max caps the number of parts, with the last part keeping the rest and its bars; 0 gives no parts
// and -1 no limit.
TEST(StringUtils, SplitFollowsItsRules) {
  struct Case {
    std::string text;
    int max;
    Parts expected;
  } cases[] = {
      {"a|b|c", 2, {"a", "b|c"}},
      {"a|b|", -1, {"a", "b", ""}},
      {"a|b|c", -1, {"a", "b", "c"}},
      {"a|b|c", 1, {"a|b|c"}},
      {"abc", -1, {"abc"}},
      {"|", -1, {"", ""}},
      {"a||b", -1, {"a", "", "b"}},
      {"a|b|", 2, {"a", "b|", ""}},  // the rest keeps its bar, and the closing bar adds an empty part
      {"", -1, {}},
      {"a|b", 0, {}},
  };
  for (const auto& c : cases) {
    Parts got;
    EXPECT_EQ(Split(c.text, '|', got, c.max), static_cast<int>(c.expected.size())) << c.text << " max " << c.max;
    EXPECT_EQ(got, c.expected) << c.text << " max " << c.max;
  }
  Parts kept{"x"};
  EXPECT_EQ(Split("a|b", '|', kept), 3);  // appends to what the list holds
  Parts emptied{"x"};
  // Empty input, by contrast, clears what the list held.
  EXPECT_EQ(Split("", '|', emptied), 0);
  EXPECT_TRUE(emptied.empty());
}

TEST(StringUtils, JoinAndSplitAt) {
  EXPECT_EQ(Join({"a", "b", ""}, "|"), "a|b|");
  EXPECT_EQ(Join({}, "|"), "");
  std::string before = "?", after = "?";
  // Splits at the first colon only. With no colon, before gets the whole text and after keeps its
  // old value, and a null pointer skips that output.
  SplitAt("name:va:lue", ':', &before, &after);
  EXPECT_EQ(before, "name");
  EXPECT_EQ(after, "va:lue");
  before = after = "?";
  SplitAt("plain", ':', &before, &after);
  EXPECT_EQ(before, "plain");
  EXPECT_EQ(after, "?");
  SplitAt("x:y", ':', nullptr, &after);
  EXPECT_EQ(after, "y");
}

TEST(StringUtils, NumbersAndPipes) {
  struct Case {
    std::string text;
    int32_t value;
  } cases[] = {{"42abc", 42}, {"-17", -17}, {"  7", 7}, {"abc", 0}, {"", 0}, {"2147483647", 2147483647}};
  // Leading spaces are skipped, trailing text is ignored, and no digits gives 0.
  for (const auto& c : cases) EXPECT_EQ(ToInt(c.text), c.value) << c.text;
  EXPECT_EQ(IntToString(-5), "-5");
  EXPECT_EQ(IntToString(0), "0");

  std::string in = "a|b|c";
  Bytes escaped = EscapePipes(Bytes(in.begin(), in.end()));
  EXPECT_EQ(std::string(escaped.begin(), escaped.end()), "a[PIPE/]b[PIPE/]c");
  // "[PIPE/]" is seven bytes, six more than the bar, so two bars add 12.
  EXPECT_EQ(escaped.size(), in.size() + 12);
}

TEST(StringUtils, TimestampsReadTheClock) {
  vcl::ScopedVirtualClock clock(1700000000007LL);  // 7 ms past a second
  EXPECT_EQ(TimestampMs(), "1700000000007");
  // The first 993 ms reach the next second, and 120 more give the milliseconds 120.
  clock->Advance(993 + 120);
  EXPECT_EQ(TimestampMs(), "1700000001120");

  // The strict form returns the clock's second, or the last value handed out plus one when the
  // clock has not passed it: 002, 003, then 011 once 10 s have passed.
  std::string first = UniqueTimestamp(false);
  EXPECT_EQ(first, "1700000001");
  // Within one second the strict form counts ahead of the clock.
  EXPECT_EQ(UniqueTimestamp(true), "1700000002");
  EXPECT_EQ(UniqueTimestamp(true), "1700000003");
  clock->Advance(10000);
  EXPECT_EQ(UniqueTimestamp(true), "1700000011");
  EXPECT_EQ(UniqueTimestamp(false), "1700000011");
}

TEST(StringUtils, TokenizerWalksFromDelimiterToDelimiter) {
  std::string text = "a||b";
  // Next returns the text up to the next delimiter; past the end it keeps returning empty strings.
  StringTokenizer t(text, '|');
  EXPECT_EQ(t.Next(), "a");
  EXPECT_EQ(t.Next(), "");
  EXPECT_EQ(t.Next(), "b");
  EXPECT_EQ(t.Next(), "");
  EXPECT_EQ(t.Next(), "");

  std::string reply = "CMD|1|ticket|rest|with|bars";
  StringTokenizer r(reply, '|');
  EXPECT_EQ(r.Next(), "CMD");
  EXPECT_EQ(r.Next(), "1");
  EXPECT_EQ(r.Next(), "ticket");
  // Head is what Next has consumed, without the last delimiter, and Rest is what remains after it.
  EXPECT_EQ(r.Head(), "CMD|1|ticket");
  EXPECT_EQ(r.Rest(), "rest|with|bars");

  std::string single = "only";
  StringTokenizer s(single, '|');
  EXPECT_EQ(s.Next(), "only");
  EXPECT_EQ(s.Next(), "");
}
