// TTools: text helpers, hex, digests, gateway request fields, reply rows, SQL escaping, INI scrambling.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/foundation/Tools.h"

namespace {

using Fields = std::vector<std::string>;
// A single double quote, so that reply rows built below stay readable.
const std::string Q = "\"";

// The reply-row grammar walked byte by byte, as the format describes it; the tool's own parser
// takes shortcuts and must agree with this on every line.
Fields ReferenceParse(const std::string& line) {
  // A line "-1" or one starting with '<' yields no fields. Commas split only outside quotes; every
  // quote flips the state, so a doubled quote flips twice. A field must be at least 2 bytes and
  // start and end with a quote. Otherwise parsing stops and earlier fields are returned. Doubled
  // quotes become one, \x01 becomes CR and \x02 becomes LF.
  Fields out;
  if (line == "-1" || (!line.empty() && line[0] == '<')) return out;
  std::string field;
  bool inside = false;
  auto finish = [&]() {
    if (field.size() < 2 || field.front() != '"' || field.back() != '"') return false;
    const std::string body = field.substr(1, field.size() - 2);
    std::string decoded;
    for (size_t i = 0; i < body.size();) {
      if (body[i] == '"' && i + 1 < body.size() && body[i + 1] == '"') {
        decoded += '"';
        i += 2;
      } else {
        decoded += body[i++];
      }
    }
    for (char& c : decoded) c = c == '\x01' ? '\r' : c == '\x02' ? '\n' : c;
    out.push_back(decoded);
    field.clear();
    return true;
  };
  for (char c : line) {
    if (c == '"') inside = !inside;
    if (c == ',' && !inside) {
      // A malformed field ends the row; fields decoded before it are kept.
      if (!finish()) return out;
      continue;
    }
    field += c;
  }
  // After a trailing comma the field is empty, so nothing more is added: '"a",' gives just "a".
  if (!field.empty()) finish();
  return out;
}

TEST(ToolsReplyRow, ParsesTheGrammar) {
  struct Case {
    std::string line;
    Fields fields;
  } cases[] = {
      {Q + "12" + Q + "," + Q + "a,b" + Q + "," + Q + "say " + Q + Q + "hi" + Q + Q + Q, {"12", "a,b", "say \"hi\""}},
      {Q + Q, {""}},
      {Q + "1" + Q + ",2", {"1"}},
      {"-1", {}},
      {"<html><body>error</body></html>", {}},
      {Q + "a" + Q + ",b," + Q + "c" + Q, {"a"}},
      {Q + "x" + Q + Q + "y" + Q, {"x\"y"}},
      {std::string(6, '"'), {"\"\""}},
      {Q + "\x01\x02" + Q, {"\r\n"}},
      {"", {}},
      {Q + "a" + Q + ",", {"a"}},
      {Q + "a" + Q + ",," + Q + "b" + Q, {"a"}},
      {Q + "a" + Q + Q + ",b" + Q, {"a\",b"}},                   // a doubled quote keeps the comma inside
      {Q + "a" + Q + "b" + Q + "c" + Q, {"a\"b\"c"}},            // lone quotes inside a field stay
      {Q + "a" + Q + "b," + Q + "c" + Q, {}},                     // bytes after the closing quote
      {Q + "a", {}},
      {Q, {}},
      {Q + "a" + Q + "," + Q + "b", {"a"}},
      {"-1" + Q, {}},
      {Q + "-1" + Q, {"-1"}},
      {Q + "\xE1rv\xEDz" + Q + "," + Q + std::string(1, '\0') + Q, {"\xE1rv\xEDz", std::string(1, '\0')}},
  };
  for (const Case& c : cases) {
    std::vector<AnsiString> fields = {"left", "over", "from", "before", "!"};
    // The vector starts with leftovers, so the parser must replace its contents, not append to
    // them.
    TTools::ParseReplyRow(c.line, fields);
    EXPECT_EQ(fields, c.fields) << "line: " << c.line;
  }
}

TEST(ToolsReplyRow, AgreesWithTheByteWalkOnRandomLines) {
  // A fixed seed makes any failing line repeat. The alphabet favours quotes and commas, and lines
  // are up to 13 bytes long.
  std::mt19937 gen(12345);
  const char alphabet[] = {'"', '"', '"', ',', ',', 'a', '\x01', '\x02', '<', '-', '1'};
  std::vector<AnsiString> fields;
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    const int len = static_cast<int>(gen() % 14);
    for (int j = 0; j < len; ++j) line += alphabet[gen() % sizeof alphabet];
    TTools::ParseReplyRow(line, fields);
    ASSERT_EQ(fields, ReferenceParse(line)) << "line: " << line;
  }
}

TEST(ToolsReplyRow, LineEndingAtAnUnreadablePageIsReadNoFurther) {
  // Each suffix of the row is placed so that its last byte sits just before a PROT_NONE page; any
  // read past the line's end faults at once. The empty suffix starts at the guard itself.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  char* const guard = static_cast<char*>(mem) + page;
  ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
  const std::string row = Q + "12" + Q + "," + Q + "a\x01b" + Q + "," + Q + "x" + Q + Q + "y" + Q + "," + Q +
                          "a longer field of text" + Q;
  std::vector<AnsiString> fields;
  for (size_t cut = 0; cut <= row.size(); ++cut) {
    const std::string line = row.substr(cut);
    char* at = guard - line.size();
    std::memcpy(at, line.data(), line.size());
    TTools::ParseReplyRow(std::string_view(at, line.size()), fields);
    EXPECT_EQ(fields, ReferenceParse(line)) << line;
  }
  munmap(mem, 2 * page);
}

TEST(ToolsReplyRow, ReadsNoByteBeyondTheLine) {
  // Each line alone in a heap block of exactly its size, so that the sanitizers see any read past
  // its end; every length of the last block and every start within a block.
  const std::string row = Q + "12" + Q + "," + Q + "a\x01" + "b" + Q + "," + Q + "x" + Q + Q + "y" + Q + "," + Q +
                          "a field of text that fills more than one block" + Q + "," + Q + "z\x02" + Q;
  // make_unique<char[]> gives a block of exactly the line's size with no terminator after it.
  std::vector<AnsiString> fields;
  for (size_t cut = 0; cut <= row.size(); ++cut) {
    const std::string line = row.substr(cut);
    auto block = std::make_unique<char[]>(line.size());
    std::memcpy(block.get(), line.data(), line.size());
    TTools::ParseReplyRow(std::string_view(block.get(), line.size()), fields);
    EXPECT_EQ(fields, ReferenceParse(line)) << line;
  }
}

// BytesToHex writes lower-case hex and returns empty for a zero or negative count. HexToBytes
// accepts either case and returns the byte count. The buffer shows a zero byte written after the
// decoded bytes and nothing beyond it.
TEST(ToolsHex, BytesAndDigests) {
  const unsigned char bytes[] = {0x00, 0x0a, 0xff, 0x7f};
  EXPECT_EQ(TTools::BytesToHex(bytes, 4), "000aff7f");
  EXPECT_EQ(TTools::BytesToHex(bytes, 0), "");
  EXPECT_EQ(TTools::BytesToHex(bytes, -3), "");

  unsigned char buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(TTools::HexToBytes("0aFF", buffer), 2);
  EXPECT_EQ(buffer[0], 0x0A);
  EXPECT_EQ(buffer[1], 0xFF);
  EXPECT_EQ(buffer[2], 0x00);
  EXPECT_EQ(buffer[3], 0xEE);

  // RFC 1321 test suite values.
  EXPECT_EQ(TTools::MD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(TTools::MD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(TTools::MD5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

// param is the upper-case hex of the statement bytes up to the first NUL. chk is made of the
// characters of the MD5 of param taken at the ZORV_CHK_POSITIONS indices, in that order.
TEST(ToolsRequest, ParamIsUpperHexAndCheckTakesTheSharedDigestPositions) {
  const int positions[] = {ZORV_CHK_POSITIONS};
  struct Case {
    std::string statement, param, md5OfParam;
  } cases[] = {
      {"ab", "6162", "6aaba9a124857622930ca4e50f5afed2"},
      {"\xE9", "E9", "87f3796bf2661557bf3cce69ff5a904b"},
      {std::string("ab\0cd", 5), "6162", "6aaba9a124857622930ca4e50f5afed2"},  // ends at the first NUL
      {"", "", "d41d8cd98f00b204e9800998ecf8427e"},
  };
  for (const Case& c : cases) {
    AnsiString param = "stale", chk = "stale";
    TTools::MakeRequestParam(c.statement, param, chk);
    EXPECT_EQ(param, c.param);
    std::string expected;
    for (int p : positions) expected += c.md5OfParam[static_cast<size_t>(p)];
    EXPECT_EQ(chk, expected) << c.param;
  }
}

// A quote is doubled; a backslash, NUL, CR, LF and \x1a become backslash escapes. Bytes above 0x7F
// pass unchanged.
TEST(ToolsSql, EscapesQuotesAndWhatMySqlReadsAsEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"O'Neil", "O''Neil"},
      {"plain text \xE1", "plain text \xE1"},
      {"''", "''''"},
      {"a\\b", "a\\\\b"},
      {"\\'", "\\\\''"},
      {std::string(1, '\0'), "\\0"},
      {"line\r\nnext", "line\\r\\nnext"},
      {"\x1a", "\\Z"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TTools::EscapeSQL(in), out);
}

TEST(ToolsIniScramble, RoundTripsTheFirst63Bytes) {
  // Only the first 63 bytes are kept. The scrambled form is 2 hex digits per byte plus 2 for the
  // key, e.g. 63 bytes give 128 characters, all upper-case hex.
  for (int n : {0, 1, 63, 64, 100}) {
    std::string text;
    for (int i = 0; i < n; ++i) text += static_cast<char>((i * 37 + 1) & 0xFF);
    const AnsiString scrambled = TTools::ScrambleIniValue(text);
    const size_t kept = std::min(n, 63);
    EXPECT_EQ(scrambled.size(), 2 * kept + 2) << n;
    EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos) << n;
    EXPECT_EQ(TTools::UnscrambleIniValue(scrambled), text.substr(0, kept)) << n;
  }
}

TEST(ToolsIniScramble, FormIsKeyThenXoredBytesReversed) {
  // "A" (0x41) with key 0x01: "01" "40" -> "0140", reversed "0410".
  EXPECT_EQ(TTools::UnscrambleIniValue("0410"), "A");
  // "hi" with key 0xFF: "FF" "97" "96" -> reversed "6979FF".
  EXPECT_EQ(TTools::UnscrambleIniValue("6979FF"), "hi");
  EXPECT_EQ(TTools::UnscrambleIniValue(""), "");

  // Twenty scrambles of the same text must give at least two forms.
  std::set<std::string> forms;
  for (int i = 0; i < 20; ++i) forms.insert(TTools::ScrambleIniValue("secret"));
  EXPECT_GT(forms.size(), 1u);  // a fresh key each time
  for (const auto& f : forms) {
    // The key sits reversed at the end of the form, so its two hex digits are read from the last
    // character backward; it is never "00".
    const std::string key = {f[f.size() - 1], f[f.size() - 2]};
    EXPECT_NE(key, "00");
  }
}

TEST(ToolsText, TrimsAndTightens) {
  // TrimLineEnds strips trailing spaces, CR and LF only; leading CRLF stays. TrimSpaces strips
  // trailing spaces only, so a leading tab and space stay.
  WideString s = u"abc \r\n";
  TTools::TrimLineEnds(s);
  EXPECT_EQ(s, u"abc");
  s = u"\r\nabc\n \r";
  TTools::TrimLineEnds(s);
  EXPECT_EQ(s, u"\r\nabc");
  s = u"\t a  ";
  TTools::TrimSpaces(s);
  EXPECT_EQ(s, u"\t a");
  s = u"   ";
  TTools::TrimSpaces(s);
  EXPECT_EQ(s, u"");

  // Runs of spaces collapse to one. Spaces around commas, slashes, hyphens and parentheses, and
  // before an apostrophe, are removed.
  const std::pair<WideString, WideString> tighten[] = {
      {u"a  , b ( x )", u"a, b (x)"}, {u"a    b", u"a b"},     {u"x / y", u"x/y"},
      {u"a - b -  c", u"a-b-c"},      {u"it 's", u"it's"},     {u"( ( a ) )", u"((a))"},
      {u"a ,  ,b", u"a,,b"},          {u"no change", u"no change"},
  };
  for (const auto& [in, out] : tighten) {
    WideString t = in;
    TTools::TightenSpaces(t);
    EXPECT_EQ(t, out);
  }
}

TEST(ToolsText, ReplaceAndFind) {
  const struct {
    WideString text, oldText, newText, result;
  } replace[] = {
      {u"aaa", u"a", u"aa", u"aaaaaa"},
      {u"abcabc", u"bc", u"", u"aa"},
      {u"abc", u"", u"x", u"abc"},
      {u"aaaa", u"aa", u"a", u"aa"},
      {u"xyz", u"q", u"r", u"xyz"},
  };
  // Replacement is left to right without rescanning inserted text, so "a" to "aa" on "aaa" ends
  // after three steps. An empty search text changes nothing, and "aaaa" with "aa" to "a" gives
  // "aa".
  for (const auto& c : replace) {
    WideString t = c.text;
    TTools::ReplaceAll(t, c.oldText, c.newText);
    EXPECT_EQ(t, c.result);
  }

  const struct {
    WideString text, part;
    int from, pos;
  } pos[] = {
      {u"abcabc", u"bc", 3, 5}, {u"abcabc", u"bc", 0, 0}, {u"abcabc", u"bc", 1, 2}, {u"abcabc", u"bc", 2, 2},
      {u"abcabc", u"bc", 6, 0}, {u"abcabc", u"bc", 99, 0}, {u"abc", u"", 1, 0},      {u"abc", u"x", 1, 0},
  };
  // from and the result are 1-based: from 1 and 2 find "bc" at 2, and from 3 finds it at 5. from
  // 0, a start past the end, an empty part or no match all give 0.
  for (const auto& c : pos) EXPECT_EQ(TTools::PosFrom(c.text, c.part, c.from), c.pos) << c.from;
}

TEST(ToolsText, Splits) {
  std::vector<WideString> list = {u"kept"};
  // SplitBySemicolon appends to the list, trims each piece and skips empty pieces.
  TTools::SplitBySemicolon(u"a; b;;c;", list);
  EXPECT_EQ(list, (std::vector<WideString>{u"kept", u"a", u"b", u"c"}));

  list.clear();
  TTools::SplitBySemicolon(u"\t x y ;\r\n", list);
  EXPECT_EQ(list, (std::vector<WideString>{u"x y"}));

  list.clear();
  TTools::SplitBySpace(u"  one  two\t three", list);
  EXPECT_EQ(list, (std::vector<WideString>{u"one", u"two", u"three"}));

  list = {u"kept"};
  // The expected lists show only pieces followed by a hash kept, empty ones included; the text
  // after the last hash is not added. In the next case that is 4 words plus 4 empties out of 8
  // hashes.
  TTools::SplitByHash(u"x#y##z", list);
  EXPECT_EQ(list, (std::vector<WideString>{u"kept", u"x", u"y", u""}));

  list.clear();
  TTools::SplitByHash(u"goes#going#went#gone#####", list);
  EXPECT_EQ(list.size(), 8u);
  EXPECT_EQ(list[3], u"gone");
  EXPECT_EQ(list[7], u"");
}

}  // namespace
