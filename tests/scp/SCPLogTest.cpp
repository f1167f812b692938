/*
 * Checks SCPLog byte for byte. Each line starts with a timestamp prefix taken from the virtual
 * clock, and its items are appended by chained calls from BeginLine to EndLine. Secrets are
 * replaced before writing, long bodies are cut after masking, and nothing is written before the
 * file is opened. The fixture pins the time zone so the prefixes depend only on the clock value.
 * Mask is also run directly over protocol messages.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/vcl/Clock.h"
#include "scp/qz/CryptoWrapper.h"
#include "scp/qz/SCPLog.h"
#include "support/TempDir.h"

using qz::SCPLog;
using testsupport::ReadFileBytes;

namespace {

class SCPLogTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // TZ is set to UTC and reread by tzset, so the expected prefix strings hold on a machine in
    // any zone.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  WideString Wide(const std::filesystem::path& p) { return vcl::Utf8ToWide(p.string()); }
  SCPLog log_;
};

// A ticket as the service issues it: Base64 of "TYPE|Tui|Version|Timestamp|Signature".
std::string Ticket(const std::string& type, const std::string& sig = "c2lnbmF0dXJl") {
  // Tui, version and timestamp are fixed, so only type and signature differ between the tickets
  // used below.
  return qz::CryptoWrapper::Base64Encode(type + "|tui-7|1.0|1700000000|" + sig);
}

}  // namespace

TEST_F(SCPLogTest, FileBytesOfTheLineForms) {
  vcl::ScopedVirtualClock clock(1700000000000LL);  // 2023-11-14 22:13:20 UTC
  auto path = tmp_ / "zorvscp.log";
  ASSERT_TRUE(log_.Open(Wide(path)));
  const std::string p = "2023/11/14 22:13:20 - ";

  log_.BeginLine().Write("SendHTTPRequest returns ").Write(-20007).EndLine();
  // The %s goes through Write, not a format, so it reaches the file unchanged; 4294967295u and
  // 12ul check that unsigned values print in full.
  log_.BeginLine().Write("100%s done ").Write(4294967295u).Write(" ").Write(12ul).EndLine();
  // With the clock above in UTC the prefix reads as p; after Advance(61000) the seconds go from 20
  // to 21 and the minute from 13 to 14, giving p2.
  clock->Advance(61000);
  log_.LogPrintf("Socket::SendData() - %s.", "Throwing exception").EndLine();
  log_.BeginLine().Write("Socket::Process() - Start address: ").LogPointer(0xABCDEF).EndLine();
  // WriteBytes copies the 11 bytes as they are, so the newline inside breaks the file line and
  // line2 gets no prefix of its own.
  log_.BeginLine().Write("GetTest() - *retval = ").WriteBytes("line1\nline2", 11).EndLine();
  log_.EndLine();
  // Values of REGTICKET, MORBPWD and TICKET become eight asterisks whatever their length, while
  // MORBUSER and the number fields stay.
  log_.BeginLine().Write("AESCMD: ").WriteMasked("13009|REGTICKET:r1;MORBUSER:joe;MORBPWD:hunter2;TICKET:T0|1700000000123").EndLine();

  // LogPointer pads to two hex digits per pointer byte: 16 digits on 64-bit, 8 on 32-bit.
  std::string pointer = sizeof(void*) == 8 ? "0x0000000000ABCDEF" : "0x00ABCDEF";
  const std::string p2 = "2023/11/14 22:14:21 - ";
  std::string expected = p + "SendHTTPRequest returns -20007\n" +
                         p + "100%s done 4294967295 12\n" +
                         p2 + "Socket::SendData() - Throwing exception.\n" +
                         p2 + "Socket::Process() - Start address: " + pointer + "\n" +
                         p2 + "GetTest() - *retval = line1\nline2\n" +
                         "\n" +
                         p2 + "AESCMD: 13009|REGTICKET:********;MORBUSER:joe;MORBPWD:********;TICKET:********|1700000000123\n";
  EXPECT_EQ(ReadFileBytes(path), expected);
}

// Mask is static and works on the text alone; each case below replaces a secret with eight
// asterisks and leaves every other field in place.
TEST_F(SCPLogTest, MaskRemovesEverySecretTheProtocolCarries) {
  const std::string hmac(40, 'e');
  const std::string cmdTicket = Ticket("CMD"), dataTicket = Ticket("DATA-TRANSF"), portal = Ticket("TOOLS-LOGIN");
  struct Case {
    std::string in, out;
  } cases[] = {
      // HELLO request and reply, AUTH-LD request: the HMAC is the last field.
      {"HELLO|1.0|Login:RSA;Crypt:AES|joe|1700000000123|" + hmac, "HELLO|1.0|Login:RSA;Crypt:AES|joe|1700000000123|********"},
      {"HELLO|1|TUI:t1;WU:w;Login:RSA;Crypt:AES|" + hmac, "HELLO|1|TUI:t1;WU:w;Login:RSA;Crypt:AES|********"},
      {"AUTH-LD|t1|QUJDRA==|" + hmac, "AUTH-LD|t1|QUJDRA==|********"},
      // Error replies carry a code, not a secret.
      {"HELLO|0|12001", "HELLO|0|12001"},
      {"AUTH-LD|0|13001", "AUTH-LD|0|13001"},
      {"CMD|0|15001", "CMD|0|15001"},
      // A successful reply's new ticket, whatever its shape; a data ticket in field 4 by its shape.
      {"AUTH|1|opaque-ticket", "AUTH|1|********"},
      {"CMD|1|" + cmdTicket + "|" + dataTicket, "CMD|1|********|********"},
      {"CMD|1|" + cmdTicket + "|<tests><test id=\"1\"/></tests>", "CMD|1|********|<tests><test id=\"1\"/></tests>"},
      // Named fields of a command text.
      {"13010|MORBUSER:joe;MORBPWD:p4ss;TICKET:" + cmdTicket + "|1700000000123", "13010|MORBUSER:joe;MORBPWD:********;TICKET:********|1700000000123"},
      // A portal ticket handed back as a payload, and a ticket's description.
      {"field 4: " + portal, "field 4: ********"},
      {"TicketType: 1\nTui: tui-7\nSignature: c2lnbmF0dXJl\n", "TicketType: 1\nTui: tui-7\nSignature: ********\n"},
      // Line by line: a reply after other text.
      {"x\r\nCMD|1|abc|def\r\n", "x\r\nCMD|1|********|def\r\n"},
      // Texts without secrets stay as they are.
      {"GetTestList() - begins..", "GetTestList() - begins.."},
      {"CMD|t1|" + qz::CryptoWrapper::Base64Encode(std::string(40, '\x01')), "CMD|t1|" + qz::CryptoWrapper::Base64Encode(std::string(40, '\x01'))},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SCPLog::Mask(c.in), c.out) << c.in;
}

// Masking before the cut means the tail counts masked bytes. With kMaxItemBytes written K, the
// masked body is 15 + 2K bytes long, so K are kept and the tail reports K + 15 more.
TEST_F(SCPLogTest, LongBodiesAreCutAfterMasking) {
  auto path = tmp_ / "body.log";
  ASSERT_TRUE(log_.Open(Wide(path)));
  std::string body = "CMD|1|secret-ticket|" + std::string(SCPLog::kMaxItemBytes * 2, 'x');
  log_.BeginLine().Write("Response: '").WriteBody(body).Write("'").EndLine();
  std::string text = ReadFileBytes(path);
  // The ticket sits within the kept prefix, so only masking keeps it out of the file.
  EXPECT_EQ(text.find("secret-ticket"), std::string::npos);
  std::string masked = "CMD|1|********|" + std::string(SCPLog::kMaxItemBytes * 2, 'x');
  std::string kept = masked.substr(0, SCPLog::kMaxItemBytes);
  std::string tail = "... (" + std::to_string(masked.size() - SCPLog::kMaxItemBytes) + " more bytes)'\n";
  // The offset 11 skips the text "Response: '" itself, leaving the kept bytes, the tail and the
  // closing quote.
  EXPECT_EQ(text.substr(text.find("Response: '") + 11), kept + tail);
}

TEST_F(SCPLogTest, NothingIsWrittenBeforeOpening) {
  log_.BeginLine().Write("early").Write(5).WriteBytes("abc", 3).EndLine();
  log_.LogPrintf("x").LogPointer(1).EndLine();
  EXPECT_FALSE(log_.IsOpen());
  auto path = tmp_ / "late.log";
  ASSERT_TRUE(log_.Open(Wide(path)));
  log_.BeginLine().Write("late").EndLine();
  std::string text = ReadFileBytes(path);
  EXPECT_EQ(text.find("early"), std::string::npos);
  EXPECT_NE(text.find("late\n"), std::string::npos);
}

TEST_F(SCPLogTest, FolderPlacementAndAFreshFileEachStart) {
  auto dir = tmp_ / "data";
  std::filesystem::create_directories(dir);
  auto file = dir / "zorvscp.log";
  // A leftover file shows that opening truncates rather than appends.
  testsupport::WriteFileBytes(file, "left by an earlier run\n");

  for (std::string folder : {dir.string(), dir.string() + "/"}) {
    SCPLog log;
    ASSERT_TRUE(log.OpenInFolder(Wide(folder))) << folder;
    EXPECT_EQ(ReadFileBytes(file), "");  // emptied on opening
    log.BeginLine().Write("from ").Write(folder).EndLine();
    // A later login call with another folder keeps the first file.
    EXPECT_TRUE(log.OpenInFolder(Wide(tmp_ / "other")));
    log.BeginLine().Write("still here").EndLine();
    std::string text = ReadFileBytes(file);
    EXPECT_NE(text.find("from " + folder + "\n"), std::string::npos);
    EXPECT_NE(text.find("still here\n"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "other" / "zorvscp.log"));

  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SCPLog none;
  // An empty folder and one with a missing parent both fail and leave the log closed.
  EXPECT_FALSE(none.OpenInFolder(u""));
  EXPECT_FALSE(none.OpenInFolder(Wide(tmp_ / "missing" / "deeper")));
  EXPECT_FALSE(none.IsOpen());
}

TEST_F(SCPLogTest, LinesOfConcurrentThreadsStayWhole) {
  auto path = tmp_ / "threads.log";
  ASSERT_TRUE(log_.Open(Wide(path)));
  constexpr int kThreads = 4, kLines = 300;
  std::vector<std::thread> threads;
  // Four threads write 300 lines each through the shared log_. Every line must come out whole and
  // each thread's lines in order, so one thread's BeginLine to EndLine never interleaves with
  // another's.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log_.BeginLine().Write("thread ").Write(t).Write(" line ").Write(i).Write(" end").EndLine();
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream in(ReadFileBytes(path));
  std::string line;
  int count = 0;
  std::vector<int> next(kThreads, 0);
  while (std::getline(in, line)) {
    ++count;
    int t = -1, i = -1;
    char endWord[8] = {};
    // Prefix of 22 characters, then the line's own items in one piece.
    ASSERT_EQ(std::sscanf(line.c_str() + 22, "thread %d line %d %3s", &t, &i, endWord), 3) << line;
    EXPECT_STREQ(endWord, "end");
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(i, next[t]++);
  }
  EXPECT_EQ(count, kThreads * kLines);
}
