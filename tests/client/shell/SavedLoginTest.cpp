/*
 * Checks how a remembered password digest is stored and read back. The protected form must not
 * hold the digest in clear, and it must contain a character outside upper-case hex so it differs
 * from the older scrambled form. It must read back to the digest, and any altered form must read
 * back as empty.
 */
#include <gtest/gtest.h>

#include "client/foundation/Tools.h"
#include "client/shell/SavedLogin.h"
#include "support/TempDir.h"

namespace {

class SavedLoginTest : public testsupport::TempDirTest {};

TEST_F(SavedLoginTest, ProtectedDigestReadsBackAndNeverLooksScrambled) {
  const AnsiString digest = TTools::MD5Hex("tanulo1");
  const AnsiString stored = shell::ProtectPasswordHash(digest);
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find(digest), AnsiString::npos);
  // A scrambled value is upper-case hex only.
  EXPECT_NE(stored.find_first_not_of("0123456789ABCDEF"), AnsiString::npos);
  EXPECT_EQ(shell::ReadRememberedPasswordHash(stored), digest);
  // One flipped digit of the sealed bytes: not ours any more.
  AnsiString changed = stored;
  // Swapping between '0' and '1' always changes the last character, whatever it was.
  changed.back() = changed.back() == '0' ? '1' : '0';
  EXPECT_EQ(shell::ReadRememberedPasswordHash(changed), "");
}

// Older scrambled values count only when they unscramble to a 31-hex-digit-plus-one digest shape;
// an upper-cased digest still reads back as the original digest.
TEST_F(SavedLoginTest, OnlyValuesHoldingADigestCount) {
  const AnsiString digest = TTools::MD5Hex("x");
  struct Case {
    AnsiString value;
    AnsiString expected;
  } cases[] = {
      {TTools::ScrambleIniValue(digest), digest},                    // the older scrambled form
      {TTools::ScrambleIniValue(vcl::UpperCaseAscii(digest)), digest},
      {"", ""},                                                       // nothing remembered
      {TTools::ScrambleIniValue(""), ""},
      {TTools::ScrambleIniValue("tanulo1"), ""},                      // a plain password
      {TTools::ScrambleIniValue(digest.substr(0, 31) + "g"), ""},
      {"DP1:00", ""},
      {"DP1:zz", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::ReadRememberedPasswordHash(c.value), c.expected) << c.value;
}

}  // namespace
