/*
 * Tests TProgramLog against a temporary "AllUsers" folder, with TZ pinned to UTC so formatted
 * local times are predictable, and reads "zorv.log" back as CRLF-terminated lines. A virtual wall
 * clock fixes the time that each line carries. The tests cover concurrent writers, a file deleted
 * between writes, a missing or unset folder, and the static MaskSecrets routine. The trimming
 * tests use a derived fixture that also gives the full log path, and they run TrimLogFile on files
 * just at and just over sixteen million bytes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/foundation/FileSystem.h"
#include "client/foundation/ProgramLog.h"
#include "platform/vcl/Clock.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

class ProgramLogTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    // The base SetUp must run first, because folder_ is built from tmp_.
    TempDirTest::SetUp();
    // tzset only re-reads TZ after the variable is set, so this order makes local time equal UTC
    // for every date in these tests.
    setenv("TZ", "UTC", 1);
    tzset();
    folder_ = tmp_.path() / "AllUsers";
    fs::create_directories(folder_);
  }
  // The trailing "/" hands the log a folder rather than a file path; the tests then expect
  // "zorv.log" inside it.
  WideString Folder() const { return foundation::FromFsPath(folder_.string() + "/"); }
  // Splits at CRLF only, so a bare LF stays inside a line. A last piece without CRLF gets "<no
  // line end>" appended, so a missing terminator fails any comparison. An empty file gives an
  // empty vector.
  std::vector<std::string> Lines() const {
    const std::string bytes = ReadFileBytes(folder_ / "zorv.log");
    std::vector<std::string> lines;
    size_t p = 0;
    while (p < bytes.size()) {
      const size_t e = bytes.find("\r\n", p);
      if (e == std::string::npos) {
        lines.push_back(bytes.substr(p) + "<no line end>");
        break;
      }
      lines.push_back(bytes.substr(p, e - p));
      // Skip both bytes of the CRLF terminator.
      p = e + 2;
    }
    return lines;
  }
  fs::path folder_;
};

// 1700000000 s after the epoch is 2023-11-14 22:13:20 UTC.
constexpr int64_t kWallMs = 1700000000000LL;

TEST_F(ProgramLogTest, ALineIsLocalDateAndTimeColonTextAndCrLfWithTheTimeLeftOutAtMidnight) {
  vcl::ScopedVirtualClock clock(kWallMs);
  TProgramLog log(Folder());
  log.WriteLog("Start ZORV");
  // 22:13:20 plus 6400 s (1 h 46 min 40 s) is exactly 24:00:00, the case where only the date and
  // ":" are written.
  clock->SetWallMs(kWallMs + 6400 * 1000LL);  // 2023-11-15 00:00:00
  log.WriteLog("midnight");
  EXPECT_EQ(ReadFileBytes(folder_ / "zorv.log"), "2023.11.14. 22:13:20: Start ZORV\r\n2023.11.15.: midnight\r\n");
}

// Eight threads each write 1000 lines; afterwards every (thread, index) pair must appear exactly
// once, in a line that parses whole.
TEST_F(ProgramLogTest, EightThreadsWritingAThousandLinesEachLeaveEightThousandWholeLines) {
  vcl::ScopedVirtualClock clock(kWallMs);  // not midnight, so every line carries its time
  TProgramLog log(Folder());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&log, t] {
      // Lines of different lengths, so that torn writes would show.
      const std::string padding(static_cast<size_t>(t * 37), 'a' + t);
      for (int i = 0; i < 1000; ++i) log.WriteLog("T" + std::to_string(t) + " " + std::to_string(i) + " " + padding);
    });
  }
  for (auto& th : threads) th.join();

  std::map<int, std::set<int>> seen;
  const auto lines = Lines();
  // Exactly 8000 lines means no line was lost, split or merged with another by interleaved writes.
  ASSERT_EQ(lines.size(), 8000u);
  for (const std::string& l : lines) {
    // "yyyy.mm.dd. hh:nn:ss: T<t> <i> <padding>"
    std::istringstream in(l);
    int y, mo, d, h, mi, sec, t, i;
    char dot1, dot2, dot3, c1, c2, colon, letter;
    // Each int extraction stops at the next '.' or ':', which the char reads then consume; e.g.
    // "2023.11.14. 22:13:20: T3 17" fills y=2023, mo=11, d=14, h=22, mi=13, sec=20, t=3, i=17.
    ASSERT_TRUE(in >> y >> dot1 >> mo >> dot2 >> d >> dot3 >> h >> c1 >> mi >> c2 >> sec >> colon >> letter >> t >> i) << l;
    ASSERT_EQ(std::string({dot1, dot2, dot3, c1, c2, colon, letter}), "...:::T") << l;
    std::string padding;
    in >> padding;
    EXPECT_EQ(padding, std::string(static_cast<size_t>(t * 37), static_cast<char>('a' + t))) << l;
    // insert reports false on a repeated index, so a line written twice fails here even if the
    // total count matched.
    EXPECT_TRUE(seen[t].insert(i).second) << l;
  }
  for (int t = 0; t < 8; ++t) EXPECT_EQ(seen[t].size(), 1000u) << "thread " << t;
}

TEST_F(ProgramLogTest, ALogDeletedMeanwhileIsCreatedAgainAndAMissingFolderDropsTheLine) {
  TProgramLog log(Folder());
  log.WriteLog("one");
  // The next write must recreate the file, so it then holds only that one line.
  fs::remove(folder_ / "zorv.log");
  log.WriteLog("two");
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_NE(Lines()[0].find(": two"), std::string::npos);

  // This folder was never created; the write is dropped and must not create it.
  TProgramLog nowhere(foundation::FromFsPath((tmp_.path() / "missing").string() + "/"));
  nowhere.WriteLog("dropped");  // must not throw or create the folder
  EXPECT_FALSE(fs::exists(tmp_.path() / "missing"));

  // A default-constructed log has no file name, and writing to it has no visible effect.
  TProgramLog unset;
  unset.WriteLog("dropped too");
  EXPECT_TRUE(unset.FileName().empty());
}

// Masking happens on the WriteLog path, so the secret never reaches the file.
TEST_F(ProgramLogTest, LinesAreMaskedBeforeTheyReachTheFile) {
  TProgramLog log(Folder());
  log.WriteLog("GET https://tm.example/phone/connect.php?user=bob&pwd=5f4dcc3b5aa765d61d8327deb882cf99");
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("5f4dcc3b"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("user=bob&pwd=********"), std::string::npos) << lines[0];
}

// ---------------------------------------------------------------- masking

TEST(ProgramLogMask, SecretsAreMaskedAndOrdinaryTextIsLeftAlone) {
  // A 32-character lowercase hex run, the length the masker treats as a digest when it stands
  // alone.
  const std::string digest = "d41d8cd98f00b204e9800998ecf8427e";
  struct Case {
    std::string in, out;
  } cases[] = {
      // addresses and forms
      {"connect.php?user=bob&pwd=abc123", "connect.php?user=bob&pwd=********"},
      {"page.php?id=5&lang=hu&tmppass=" + digest + "&x=1", "page.php?id=5&lang=hu&tmppass=********&x=1"},
      {"TICKET=AbC+/9= next", "TICKET=******** next"},
      // SQL, also when the text breaks off inside the literal (the first 32 characters of a statement)
      {"UPDATE users SET tmppassword='" + digest + "',timetmppassword=now() WHERE username='o''k' AND MD5(password)='" +
           digest + "'",
       "UPDATE users SET tmppassword='********',timetmppassword=now() WHERE username='o''k' AND "
       "MD5(password)='********'"},
      {"UPDATE users SET tmppassword='ab", "UPDATE users SET tmppassword='********"},
      {"WHERE password = 'it''s \\' here' AND x=1", "WHERE password = '********' AND x=1"},
      // a digest standing alone
      {"login " + digest + " done", "login ******** done"},
      {"hash:" + digest, "hash:********"},
      // left alone: other fields, a longer hex run, a digest glued to a word, a password column not compared
      {"SELECT id, password FROM users WHERE username='password'",
       "SELECT id, password FROM users WHERE username='password'"},
      {"Param=53454C454354202A2046524F4D2075736572733B0D0A", "Param=53454C454354202A2046524F4D2075736572733B0D0A"},
      {"x" + digest, "x" + digest},
      {"LogAction: 10001", "LogAction: 10001"},
      {"pwd=", "pwd="},
      {"", ""},
  };
  // Every secret, whatever its length, becomes exactly eight asterisks. An empty value after
  // "pwd=", a longer hex run and a hex run glued to a word are all left unchanged.
  for (const Case& c : cases) EXPECT_EQ(TProgramLog::MaskSecrets(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------- trimming

class TrimTest : public ProgramLogTest {
 protected:
  // Unlike Folder(), this is the full file path with no trailing slash, as TrimLogFile takes it.
  WideString LogPath() const { return foundation::FromFsPath((folder_ / "zorv.log").string()); }
};

TEST_F(TrimTest, AFileOfExactlySixteenMillionBytesIsLeftUnchanged) {
  std::string bytes;
  // 160,000 lines of 99 characters plus LF, 100 bytes each, give exactly 16,000,000 bytes.
  for (int i = 0; i < 160000; ++i) {
    std::string line = std::to_string(i);
    line.resize(99, '.');
    bytes += line + "\n";
  }
  ASSERT_EQ(bytes.size(), 16000000u);
  WriteFileBytes(folder_ / "zorv.log", bytes);
  TProgramLog log(Folder());
  log.TrimLogFile(LogPath());
  // At exactly the threshold nothing is trimmed, and no "zorv.tmp" work file is left behind.
  EXPECT_EQ(ReadFileBytes(folder_ / "zorv.log"), bytes);
  EXPECT_FALSE(fs::exists(folder_ / "zorv.tmp"));
}

TEST_F(TrimTest, OneByteMoreKeepsTheLastEightMillionBytesFromALineStart) {
  // 160,000 lines of 100 bytes and one byte more: the boundary 16,000,001 - 8,000,000 = 8,000,001
  // falls in line 80,001 (bytes 8,000,000 .. 8,000,099), which is kept whole.
  std::string bytes;
  // Same 100-byte lines as the previous test; line k starts at byte k x 100.
  for (int i = 0; i < 160000; ++i) {
    std::string line = std::to_string(i);
    line.resize(99, '.');
    bytes += line + "\n";
  }
  bytes += "x";
  ASSERT_EQ(bytes.size(), 16000001u);
  WriteFileBytes(folder_ / "zorv.log", bytes);
  TProgramLog log(Folder());
  log.TrimLogFile(LogPath());
  const std::string kept = ReadFileBytes(folder_ / "zorv.log");
  EXPECT_EQ(kept.size(), 8000001u);
  EXPECT_EQ(kept.substr(0, 6), "80000.");
  EXPECT_TRUE(kept == bytes.substr(8000000));
  EXPECT_FALSE(fs::exists(folder_ / "zorv.tmp"));

  log.WriteLog("after");  // the log goes on where the kept part ends
  // The kept part ends in "x" with no line break, so the next line's date (whose year starts with
  // "20") follows it directly.
  EXPECT_NE(ReadFileBytes(folder_ / "zorv.log").find("x20"), std::string::npos);
}

TEST_F(TrimTest, WithoutLineFeedsTheCutFallsAtAPieceOf2047Bytes) {
  // 16,000,010 bytes without a line feed: pieces of 2047 bytes; the boundary 8,000,010 lies in
  // piece 3909 (bytes 7,999,676 .. 8,001,722), so the kept part starts at 3908 x 2047 = 7,999,676.
  std::string bytes(16000010, 'z');
  // A letter every 1000 bytes makes the comparison sensitive to the exact cut offset, not only to
  // the kept length.
  for (size_t i = 0; i < bytes.size(); i += 1000) bytes[i] = static_cast<char>('A' + (i / 1000) % 26);
  // A different file name shows that TrimLogFile works on whatever path it is given.
  WriteFileBytes(folder_ / "zorvqzlogz.log", bytes);
  TProgramLog log(Folder());
  log.TrimLogFile(foundation::FromFsPath((folder_ / "zorvqzlogz.log").string()));
  EXPECT_TRUE(ReadFileBytes(folder_ / "zorvqzlogz.log") == bytes.substr(7999676));
}

// Trimming a file that does not exist creates neither the log nor the work file.
TEST_F(TrimTest, AMissingFileIsNoError) {
  TProgramLog log(Folder());
  log.TrimLogFile(LogPath());
  EXPECT_FALSE(fs::exists(folder_ / "zorv.log"));
  EXPECT_FALSE(fs::exists(folder_ / "zorv.tmp"));
}

}  // namespace
