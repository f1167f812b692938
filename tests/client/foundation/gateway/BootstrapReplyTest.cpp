// Reading the bootstrap page's reply, and what of it may be logged.
#include <gtest/gtest.h>

#include "client/foundation/IndyTools.h"

namespace {

// Items holds one output slot per item that ReadBootstrapReply can fill. Each text starts as "?"
// and sid as -1, so a test can tell a value the reader wrote from one it left alone.
struct Items {
  AnsiString ccd = "?", mip = "?", bins = "?", commip = "?";
  int sid = -1;
  std::vector<int> ports;
};

Items Read(std::string_view reply) {
  Items i;
  // Every pointer is given, so every slot is written. The cases expect "" and 0 for items missing
  // from the reply, not the "?" and -1 that Items starts with.
  TIndyTools::ReadBootstrapReply(reply, &i.ccd, &i.sid, &i.ports, &i.mip, &i.bins, &i.commip);
  return i;
}

TEST(BootstrapReplyTest, ItemsAreReadByKeyAtTheStartOfAnItem) {
  struct Case {
    const char* name;
    std::string reply;
    AnsiString mip, bins, commip, ccd;
    int sid;
    std::vector<int> ports;
  };
  const Case cases[] = {
      {"one line", "COMMIP: a;BINS: b;CCD: c", "", "b", "a", "c", 0, {}},
      {"lines with CR LF", "MIP: 10.0.0.1;\r\nMPRT: 5000;\r\nMPRT: 5001;\r\nSID: 42;\r\n", "10.0.0.1", "", "", "", 42,
       {5000, 5001}},
      {"MIP inside COMMIP is not MIP", "COMMIP: db.example;MIP: comm.example", "comm.example", "", "db.example", "", 0,
       {}},
      {"no MIP item at all", "COMMIP: db.example;SID: 7", "", "", "db.example", "", 7, {}},
      {"first occurrence counts", "BINS: one;BINS: two", "", "one", "", "", 0, {}},
      {"blanks after the key are optional", "MIP:x;CCD:\t  y", "x", "", "", "y", 0, {}},
      {"a port without a number", "MPRT: ;MPRT: 17", "", "", "", "", 0, {0, 17}},
      {"texts are cut at 31 characters", "CCD: " + std::string(40, 'k'), "", "", "", AnsiString(31, 'k'), 0, {}},
      {"empty", "", "", "", "", "", 0, {}},
      {"a key in the middle of a value is no item", "CCD: see MIP: 1.2.3.4", "", "", "", "see MIP: 1.2.3.4", 0, {}},
  };
  // Each case starts from a fresh Items, so no value carries over from an earlier reply.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Items i = Read(c.reply);
    EXPECT_EQ(i.mip, c.mip);
    EXPECT_EQ(i.bins, c.bins);
    EXPECT_EQ(i.commip, c.commip);
    EXPECT_EQ(i.ccd, c.ccd);
    EXPECT_EQ(i.sid, c.sid);
    EXPECT_EQ(i.ports, c.ports);
  }
}

// An existing ports list is extended, not replaced: {1} plus "MPRT: 2" gives {1, 2}. A null
// pointer simply skips that item, as BINS and SID show here.
TEST(BootstrapReplyTest, PortsAreAppendedAndOtherItemsMayBeLeftOut) {
  std::vector<int> ports{1};
  TIndyTools::ReadBootstrapReply("BINS: new;MPRT: 2;SID: 3", nullptr, nullptr, &ports, nullptr, nullptr, nullptr);
  EXPECT_EQ(ports, (std::vector<int>{1, 2}));
}

// Each SID value, with the blanks after its colon, is cut up to the next ';' or line end, so
// "SID:77" and "SID: 78" both become "SID:". A SID inside a CCD value is no key and stays.
TEST(BootstrapReplyTest, TheSessionNumberNeverReachesTheLog) {
  const std::pair<std::string, std::string> cases[] = {
      {"MIP: h;\nSID: 123456;\nCCD: c;\n", "MIP: h;\nSID:;\nCCD: c;\n"},
      {"SID: 9", "SID:"},
      {"COMMIP: x;SID:77;SID: 78", "COMMIP: x;SID:;SID:"},
      {"CCD: no SID: here", "CCD: no SID: here"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TIndyTools::MaskBootstrapReply(in), out) << in;
}

// When the host has no port, the GET URL gets the scheme's default, whatever its case ("HTTP"
// gives 80). A host with a port, bracketed IPv6 included, keeps it. The POST URL has no port at
// all.
TEST(GatewayUrlTest, TheWireFormatOfTheRequests) {
  EXPECT_EQ(TIndyTools::GatewayGetUrl("https", "db.example", "maribunda", "OpenSQL", "AB", "1234"),
            "https://db.example:443/kordubela/command3.php?DbName=maribunda&Cmd=OpenSQL&Param=AB&Chk=1234");
  EXPECT_EQ(TIndyTools::GatewayGetUrl("HTTP", "db.example", "maribunda_bin", "OpenBLOB", "AB", "1234"),
            "HTTP://db.example:80/kordubela/command3.php?DbName=maribunda_bin&Cmd=OpenBLOB&Param=AB&Chk=1234");
  // A host with its own port keeps it.
  EXPECT_EQ(TIndyTools::GatewayGetUrl("http", "127.0.0.1:8080", "maribunda", "ExecSQL", "AB", "1234"),
            "http://127.0.0.1:8080/kordubela/command3.php?DbName=maribunda&Cmd=ExecSQL&Param=AB&Chk=1234");
  EXPECT_EQ(TIndyTools::GatewayGetUrl("https", "[::1]:8443", "maribunda", "ExecSQL", "AB", "1234"),
            "https://[::1]:8443/kordubela/command3.php?DbName=maribunda&Cmd=ExecSQL&Param=AB&Chk=1234");
  EXPECT_EQ(TIndyTools::GatewayPostUrl("https", "db.example"), "https://db.example/kordubela/command3.php");
  EXPECT_EQ(TIndyTools::GatewayPostBody("maribunda", "ExecSQL", "AB", "1234"),
            "DbName=maribunda&Cmd=ExecSQL&Param=AB&Chk=1234");
  // The bootstrap query percent-encodes its values, so "a&b" becomes "a%26b" and "p=w" becomes
  // "p%3Dw".
  EXPECT_EQ(TIndyTools::BootstrapUrl("https", "tm.example", "a&b", "p=w"),
            "https://tm.example/phone/connect.php?user=a%26b&pwd=p%3Dw");
}

}  // namespace
