// The presence rules without threads: the reachability rule of a linked user, the reading of the
// poller's reply rows, and how a cycle's rows land in the partner tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/conversation/Presence.h"

namespace {

constexpr TDateTime kNow = 45000.5;

// The fields of a partner-table row the poller writes, plus one it never touches.
struct TTableEntry {
  int Id = 0;
  bool Reachable = false;
  TDateTime LastSeen = 0;
  int PingAge = 0;
  int Untouched = 7;
};

std::string Row(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& f : fields) line += (line.empty() ? "\"" : ",\"") + f + "\"";
  return line + "\r\n";
}

TEST(PresenceRuleTest, ReachabilityFollowsTheLinkHeldBackTheCallStatusAndTheAgeOfThePing) {
  struct Case {
    int backLink;
    const char* status;
    const char* presence;
    int seconds;
    bool shown;  // the ping is shown (else LastPing 0, PingAge -1)
    bool reachable;
  };
  const Case cases[] = {
      {0, "CALLENABLE_EVERYONE", "ONLINE", 10, true, true},
      {0, "CALLENABLE", "ONLINE", 10, true, true},  // the older name of the same status
      {0, "CALLENABLE_EVERYONE", "OFFLINE", 10, true, false},
      {0, "CALLENABLE_EVERYONE", "ONLINE", 139, true, true},
      {0, "CALLENABLE_EVERYONE", "ONLINE", 140, true, false},
      {0, "CALLENABLE_PARTNER", "ONLINE", 10, false, false},  // partners only, and no link back
      {0, "CALLDISABLE", "ONLINE", 10, false, false},
      {1, "CALLENABLE_PARTNER", "ONLINE", 10, true, true},
      {1, "CALLENABLE", "ONLINE", 139, true, true},
      {1, "CALLENABLE", "ONLINE", 140, true, false},
      {1, "CALLDISABLE", "ONLINE", 10, true, false},
      {1, "CALLENABLE_EVERYONE", "AWAY", 10, true, false},
      {2, "CALLENABLE_EVERYONE", "ONLINE", 10, false, false},  // the linked user blocks the user
      {3, "CALLENABLE_EVERYONE", "ONLINE", 10, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.backLink) + " " + c.status + " " + c.presence + " " + std::to_string(c.seconds));
    const TPresenceState s = presence::LinkedUserState(c.status, c.presence, c.seconds, c.backLink, kNow);
    EXPECT_EQ(s.Reachable, c.reachable);
    EXPECT_EQ(s.PingAge, c.shown ? c.seconds : -1);
    if (c.shown) EXPECT_NEAR(s.LastPing, kNow - c.seconds / 86400.0, 1e-9);
    else EXPECT_EQ(s.LastPing, 0);
  }
}

TEST(PresenceRuleTest, OnlyRowsOfFiveFieldsThatNameAUserCountAndBadNumbersReadAsZero) {
  const std::string reply = Row({"1003", "CALLENABLE", "ONLINE", "20", "1"}) +
                            Row({"1004", "CALLENABLE_EVERYONE", "ONLINE", "", ""}) +  // never pinged, no link back
                            Row({"1005", "CALLENABLE_EVERYONE", "ONLINE", "12.5", "x"}) +
                            Row({"1006", "CALLENABLE", "ONLINE", "20"}) +                // four fields
                            Row({"abc", "CALLENABLE", "ONLINE", "20", "1"}) +            // no user
                            "-1\r\n<html><body>error</body></html>\r\n\r\n" +
                            "\"1007\",\"CALLENABLE\",\"ONLINE\",\"20\",\"1";              // cut inside a field
  const std::vector<TPresenceRow> rows = presence::ParsePartnerStates(reply, kNow);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Id, 1003);
  EXPECT_TRUE(rows[0].State.Reachable);
  EXPECT_EQ(rows[0].State.PingAge, 20);
  for (const TPresenceRow& r : {rows[1], rows[2]}) {
    SCOPED_TRACE(r.Id);
    EXPECT_TRUE(r.State.Reachable);
    EXPECT_EQ(r.State.PingAge, 0);
    EXPECT_EQ(r.State.LastPing, kNow);
  }
  EXPECT_EQ(rows[1].Id, 1004);
  EXPECT_EQ(rows[2].Id, 1005);
  // A reply without a row of five fields gives nothing, and so does an empty one.
  EXPECT_TRUE(presence::ParsePartnerStates("-1", kNow).empty());
  EXPECT_TRUE(presence::ParsePartnerStates("", kNow).empty());
}

TEST(PresenceRuleTest, RowsUpdatePartnersBlockedUsersAndTheOpenConversationInPlace) {
  const TPresenceState online{true, kNow - 20 / 86400.0, 20};
  const TPresenceState away{false, kNow - 300 / 86400.0, 300};
  const std::vector<TPresenceRow> rows = {{1003, online}, {1005, online}, {1009, away}, {1004, away}};
  // 1003 is listed twice (as the tables may hold it), 1005 is blocked though reported reachable,
  // 1020 has no row, and the entry past the count is not in the table.
  std::vector<TTableEntry> partners = {{1003}, {1020}, {1004}, {1003}, {1004}};
  std::vector<TTableEntry> blocked = {{1005}, {1020}};
  for (auto* table : {&partners, &blocked})
    for (TTableEntry& e : *table) e.PingAge = 777;
  const std::vector<TTableEntry> before = partners;

  struct Case {
    const char* name;
    int currentId;
    bool currentSet;
  };
  const Case cases[] = {{"open conversation with a partner", 1003, true},
                        {"open conversation with an unlinked user", 1009, true},
                        {"open conversation without a row", 1030, false},
                        {"no open conversation", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TTableEntry> p = before, b = blocked;
    const auto current = presence::ApplyPartnerStates(rows, p.data(), 4, b.data(), 2, c.currentId);
    ASSERT_EQ(current.has_value(), c.currentSet);
    if (c.currentSet) {
      const TPresenceState& expected = c.currentId == 1003 ? online : away;
      EXPECT_EQ(current->Reachable, expected.Reachable);
      EXPECT_EQ(current->PingAge, expected.PingAge);
    }
    for (int i : {0, 3}) {
      EXPECT_EQ(p[static_cast<size_t>(i)].Id, 1003);
      EXPECT_TRUE(p[static_cast<size_t>(i)].Reachable);
      EXPECT_EQ(p[static_cast<size_t>(i)].LastSeen, online.LastPing);
      EXPECT_EQ(p[static_cast<size_t>(i)].PingAge, 20);
    }
    EXPECT_EQ(p[2].PingAge, 300);
    EXPECT_FALSE(p[2].Reachable);
    EXPECT_EQ(p[1].PingAge, 777);  // no row
    EXPECT_EQ(p[4].PingAge, 777);  // past the count
    EXPECT_FALSE(b[0].Reachable);
    EXPECT_EQ(b[0].LastSeen, 0);
    EXPECT_EQ(b[0].PingAge, -1);
    EXPECT_EQ(b[1].PingAge, 777);
    for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i].Untouched, 7);
  }
}

TEST(PresenceRuleTest, RequestsGoToTheCommandScriptWithoutADatabaseName) {
  struct Case {
    const char* protocol;
    const char* scheme;
  };
  for (const Case& c : {Case{"https", "https"}, Case{"HTTPS", "https"}, Case{"http", "http"}, Case{"", "http"}})
    EXPECT_EQ(presence::GatewayUrl(c.protocol, "h:1"), std::string(c.scheme) + "://h:1/kordubela/command3.php");
  const AnsiString body = presence::GatewayBody("ExecSQL", "SELECT 1");
  EXPECT_EQ(body.rfind("Cmd=ExecSQL&Param=", 0), 0u) << body;
  EXPECT_EQ(body.find("DbName"), std::string::npos);
  // The parameter is the statement's bytes in upper-case hex.
  const size_t param = body.find("&Param=") + 7;
  std::string hex;
  for (const unsigned char ch : std::string("SELECT 1")) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", ch);
    hex += two;
  }
  EXPECT_EQ(body.substr(param, body.find("&Chk=") - param), hex);
  EXPECT_EQ(body.size() - body.find("&Chk=") - 5, 4u);
}

}  // namespace
