// Who may call or offer a file (blocked users, the availability, partners only), in which modes a
// call is taken, and how the core's caller text splits into user name and full name.
#include <gtest/gtest.h>

#include <vector>

#include "client/conversation/CallAcceptance.h"
#include "client/conversation/Partner.h"

namespace {

constexpr int kCaller = 2002;

// Each case puts the caller in the partner and block lists or leaves it out, then checks the
// verdict for one availability setting. Blocking refuses the caller even when everyone may call,
// and CALLDISABLE refuses even a partner.
TEST(CallAcceptanceTest, BlockedUsersAvailabilityAndPartnersDecide) {
  struct Case {
    const char* name;
    bool partner, blocked;
    int32_t callEnable;
    bool accepted;
  };
  const Case cases[] = {
      {"everyone may call", false, false, TVoiceComm::CALLENABLE_EVERYONE, true},
      {"a partner, partners only", true, false, TVoiceComm::CALLENABLE_PARTNER, true},
      {"a stranger, partners only", false, false, TVoiceComm::CALLENABLE_PARTNER, false},
      {"calls switched off, a partner", true, false, TVoiceComm::CALLDISABLE, false},
      {"calls switched off, a stranger", false, false, TVoiceComm::CALLDISABLE, false},
      {"blocked, everyone may call", false, true, TVoiceComm::CALLENABLE_EVERYONE, false},
      {"blocked and a partner", true, true, TVoiceComm::CALLENABLE_PARTNER, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists have four rows, but only the first two are counted. Row 0 holds an unrelated id
    // and row 1 holds the caller when the case asks for it, so only the counted prefix can decide.
    std::vector<TPartner> partners(4), blocked(4);
    partners[0].Id = 17;
    blocked[0].Id = 18;
    if (c.partner) partners[1].Id = kCaller;
    if (c.blocked) blocked[1].Id = kCaller;
    EXPECT_EQ(AcceptsFromUser(partners, 2, blocked, 2, c.callEnable, kCaller), c.accepted);
  }
}

// The caller sits in row 2 of both lists. Counts of 2 or 0 leave that row out, while a partner
// count of 3 takes it in. That is why the third call is accepted under partners only: the caller
// is found as a partner but not as blocked.
TEST(CallAcceptanceTest, RowsPastTheCountDoNotCount) {
  std::vector<TPartner> partners(4), blocked(4);
  partners[2].Id = kCaller;
  blocked[2].Id = kCaller;
  // A stale row beyond the count neither lets a stranger in nor keeps a user out.
  EXPECT_FALSE(AcceptsFromUser(partners, 2, blocked, 0, TVoiceComm::CALLENABLE_PARTNER, kCaller));
  EXPECT_TRUE(AcceptsFromUser(partners, 0, blocked, 2, TVoiceComm::CALLENABLE_EVERYONE, kCaller));
  EXPECT_TRUE(AcceptsFromUser(partners, 3, blocked, 2, TVoiceComm::CALLENABLE_PARTNER, kCaller));
}

TEST(CallAcceptanceTest, OnlyTheSelectAndChatModesTakeACall) {
  // The loop assumes the modes are consecutive integers from MODE_SELECT to MODE_SPEAKING.
  // Streaming the mode names the one that failed.
  for (int mode = TVoiceComm::MODE_SELECT; mode <= TVoiceComm::MODE_SPEAKING; ++mode)
    EXPECT_EQ(ModeTakesCalls(mode), mode == TVoiceComm::MODE_SELECT || mode == TVoiceComm::MODE_CHAT) << mode;
}

// The text before the first '#' becomes the user name, and the rest, further hashes included,
// becomes the full name as wide text. Text without a hash gives an empty full name, and a leading
// hash gives an empty user name.
TEST(CallAcceptanceTest, TheCallerTextSplitsAtItsFirstHash) {
  struct Case {
    const char* text;
    const char* nick;
    const char16_t* fullName;
  };
  const Case cases[] = {{"bob#Kov\xC3\xA1" "cs B\xC3\xA9la", "bob", u"Kovács Béla"},
                        {"bob", "bob", u""},
                        {"bob#a#b", "bob", u"a#b"},
                        {"#Anna", "", u"Anna"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both outputs start as "stale" to show that each call overwrites them, even with empty
    // strings.
    AnsiString nick = "stale";
    WideString fullName = u"stale";
    SplitSenderText(c.text, nick, fullName);
    EXPECT_EQ(nick, c.nick);
    EXPECT_EQ(fullName, WideString(c.fullName));
  }
}

}  // namespace
