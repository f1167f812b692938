// The shared helpers: the line tokenizer, MD5 and its hex text, file digests and sizes, and the
// file-name check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CoreHelpers.h"
#include "core/CoreLogFixture.h"
#include "core/Md5.h"

namespace coretest {
namespace {

// SplitTokens allocates an array of n C strings into t. The strings are copied into std::string
// values before FreeTokens releases the array, using the same count.
std::vector<std::string> Split(const char* text) {
  char** t = nullptr;
  const int n = qzcore::SplitTokens(text, &t);
  std::vector<std::string> out(t, t + n);
  qzcore::FreeTokens(t, n);
  return out;
}

TEST(SplitTokensTest, SplitsLikeTheManagerLines) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  // Commas, colons and newlines all separate tokens, and empty tokens are dropped. Leading blanks
  // are removed but trailing ones kept, and "\r" is ordinary text. Double quotes group separators
  // and are stripped, an empty quoted token yields nothing, and an unclosed quote runs to the end.
  const Case cases[] = {
      {"OK, MODE, X", {"OK", "MODE", "X"}},
      {"CALLING, 7, \"a:b\"", {"CALLING", "7", "a:b"}},
      {" , ,OK", {"OK"}},
      {"   ", {}},
      {"", {}},
      {"A,,B::C\nD", {"A", "B", "C", "D"}},
      {"PONG\r", {"PONG\r"}},
      {"x,  keep inner  blanks ,y", {"x", "keep inner  blanks ", "y"}},
      {"\" lead\",\"\",z", {" lead", "z"}},
      {"FILE_SEND, 1, \"me\", 2, 600, \"my, file: v1.txt\", ABC, 9, 0",
       {"FILE_SEND", "1", "me", "2", "600", "my, file: v1.txt", "ABC", "9", "0"}},
      {"open \"quote, never closed", {"open quote, never closed"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.text), c.tokens) << "text: " << c.text;
}

std::string Hex(const std::string& data, size_t chunk) {
  qzcore::Md5 md5;
  // Data goes in chunks of up to chunk bytes, with the last one being whatever remains. For
  // example, 10 bytes with chunk 7 are fed as 7, then 3.
  for (size_t i = 0; i < data.size(); i += chunk) md5.Update(data.data() + i, std::min(chunk, data.size() - i));
  uint8_t digest[16];
  md5.Final(digest);
  char hex[33];
  qzcore::Md5Hex(digest, hex);
  return hex;
}

TEST(Md5Test, TheTestSuiteOfRfc1321InUpperCaseHexWholeAndInPieces) {
  const std::pair<std::string, std::string> suite[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [text, digest] : suite) {
    EXPECT_EQ(Hex(text, 1 << 20), digest) << text;
    // Chunks of 7 make updates straddle the 64-byte block edges. The 80-digit input, for example,
    // goes in as eleven 7s and a 3.
    EXPECT_EQ(Hex(text, 7), digest) << text;  // across the 64-byte blocks
  }
}

using FileHelpersTest = CoreLogTest;

TEST_F(FileHelpersTest, AFileDigestTakesTheFirstBytesOrTheWholeFile) {
  std::string bytes;
  // i*7 wraps into char, giving 600 varied bytes rather than a repeating short run.
  for (int i = 0; i < 600; ++i) bytes += static_cast<char>(i * 7);
  testsupport::WriteFileBytes(tmp_ / "f.bin", bytes);
  const WideString path = vcl::Utf8ToWide((tmp_ / "f.bin").string());
  struct Case {
    int32_t length;
    size_t digested;
  };
  // A length of 1000 (past the file's end) and a length of 0 both digest all 600 bytes, while 100
  // digests only the first 100.
  for (const Case c : {Case{1000, 600}, Case{0, 600}, Case{100, 100}, Case{600, 600}}) {
    uint8_t digest[16];
    ASSERT_EQ(qzcore::GetHashFromFile(path, c.length, digest), 0);
    char hex[33];
    qzcore::Md5Hex(digest, hex);
    EXPECT_EQ(hex, Hex(bytes.substr(0, c.digested), 64)) << "length " << c.length;
  }
  uint8_t whole[16];
  // The overload without a length digests the whole file.
  ASSERT_EQ(qzcore::GetHashFromFile(path, whole), 0);
  char hex[33];
  qzcore::Md5Hex(whole, hex);
  EXPECT_EQ(hex, Hex(bytes, 64));
  EXPECT_EQ(qzcore::FileSize(path), 600);
  // FileSize is checked with both the wide path and the narrow c_str path.
  EXPECT_EQ(qzcore::FileSize((tmp_ / "f.bin").c_str()), 600);
}

TEST_F(FileHelpersTest, AMissingFileLeavesTheDigestAndLogsTheFailure) {
  uint8_t digest[16];
  std::fill(std::begin(digest), std::end(digest), 0xAB);
  EXPECT_EQ(qzcore::GetHashFromFile(vcl::Utf8ToWide((tmp_ / "none").string()), 0, digest), 1);
  // On failure the call returns 1 and leaves every byte of the caller's digest at 0xAB.
  for (uint8_t b : digest) EXPECT_EQ(b, 0xAB);
  EXPECT_NE(LogText().find("GetHashFromFile() - Failed opening file.\n"), std::string::npos);
  EXPECT_EQ(qzcore::FileSize(vcl::Utf8ToWide((tmp_ / "none").string())), 0);
}

TEST(FilenameTest, OnlyTheNamePartIsChecked) {
  const std::pair<std::u16string, int> cases[] = {
      {u"/home/a:b/name.txt", 1},  {u"dir/na:me.txt", 0},   {u"tab\there", 0},
      {u"/x/\u00e1rv\u00edzt\u0171r\u0151.txt", 1}, {u"q?.txt", 0}, {u"a\\b", 0},
      {u"pipe|", 0},              {u"\u4e2d.txt", 0},      {u"plain", 1},
      {std::u16string(255, u'a'), 1}, {std::u16string(256, u'a'), 0},
  };
  // Only the part after the last '/' is checked. A colon in a directory passes, but one in the
  // name fails. Tab, '?', '\\' and '|' are rejected, accented Latin letters pass, the CJK
  // character fails, and 255 characters pass while 256 do not.
  for (const auto& [path, valid] : cases) EXPECT_EQ(qzcore::IsFilenameValid(path), valid) << vcl::WideToUtf8(path);
}

}  // namespace
}  // namespace coretest
