// TIniFileZORV: the file format as read and rewritten, typed values, cached mode, and exclusive
// access between processes (shared among cached readers).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "client/foundation/IniFileZORV.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Messages.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Fixture for the TIniFileZORV tests: each test works in its own "adat" folder inside the
// temporary directory, on a file whose name holds non-ASCII letters, so every path goes through
// the UTF-8 to wide conversion.
class IniFile : public testsupport::TempDirTest {
 protected:
  // The base SetUp runs first because folder() is built from tmp_.
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directory(folder());
  }
  fs::path folder() { return tmp_.path() / "adat"; }
  fs::path file() { return folder() / "beállítás.ini"; }
  // TIniFileZORV takes a WideString path, so the UTF-8 path from std::filesystem is converted
  // here.
  WideString path() { return vcl::Utf8ToWide(file().string()); }
  // Sorted names of everything in the folder; tests compare this with the single ini name to show
  // that a rewrite leaves no other file beside it.
  std::vector<std::string> FilesInFolder() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The expected bytes show a bytewise order: "B" (0x42) comes before "a" (0x61), "Z" before "y"
// inside section a, "ab" after "a" because it is longer with the same prefix, and 0xE1 comes last;
// the second write of a/z leaves three keys in a.
TEST_F(IniFile, WritesSortedSectionsAndKeysWithCrLf) {
  TIniFileZORV ini(path());
  ini.WriteString("b", "k", "1");
  ini.WriteString("a", "z", "2");
  ini.WriteString("a", "y", "3");
  ini.WriteString("a", "Z", "4");
  ini.WriteString("B", "k", "5");
  ini.WriteString("ab", "k", "6");
  ini.WriteString("\xE1rv", "k", "7");  // a byte above 127 sorts after every ASCII name
  ini.WriteString("a", "z", "8");       // replaces in place
  EXPECT_EQ(ReadFileBytes(file()),
            "[B]\r\nk=5\r\n"
            "[a]\r\nZ=4\r\ny=3\r\nz=8\r\n"
            "[ab]\r\nk=6\r\n"
            "[b]\r\nk=1\r\n"
            "[\xE1rv]\r\nk=7\r\n");
  // Lookups are case-sensitive: the file has no section "A", so the default comes back.
  EXPECT_EQ(ini.ReadString("a", "Z", "-"), "4");
  EXPECT_EQ(ini.ReadString("A", "z", "-"), "-");
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"beállítás.ini"});  // nothing left beside it
}

// Each case writes raw bytes, opens a fresh object and reads one entry; the second check shows
// that reading never rewrites the file.
TEST_F(IniFile, ReadsTheFormat) {
  const struct {
    const char* what;
    std::string content;
    std::string section, key, value;  // value "<default>" = not found
  } cases[] = {
      {"last line without CR LF", "[s]\r\nk=v", "s", "k", "v"},
      {"blanks around the line dropped, around = kept", "[s]\r\n  key = value \t\r\n", "s", "key ", " value"},
      {"second = stays in the value", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
      {"lines before the first header ignored", "k=v\r\n[s]\r\nx=1\r\n", "", "k", "<default>"},
      {"comment without =", "[s]\r\n; note\r\nk=v\r\n", "s", "; note", "<default>"},
      {"sections differ by case", "[S]\r\nk=upper\r\n[s]\r\nk=lower\r\n", "s", "k", "lower"},
      {"keys differ by case", "[s]\r\nK=upper\r\nk=lower\r\n", "s", "K", "upper"},
      {"header with trailing text is no header", "[s]\r\n[t] x\r\nk=v\r\n", "s", "k", "v"},
      {"empty header name hides its entries", "[]\r\nk=v\r\n", "", "k", "<default>"},
      {"byte-order mark makes no header", "\xEF\xBB\xBF[s]\r\nk=v\r\n", "s", "k", "<default>"},
      {"empty line ends the reading", "[s]\r\na=1\r\n\r\nb=2\r\n", "s", "b", "<default>"},
      {"lines before an empty line are read", "[s]\r\na=1\r\n\r\nb=2\r\n", "s", "a", "1"},
      {"text after a lone LF is skipped", "[s]\r\na=1\nb=2\r\nc=3\r\n", "s", "a", "1"},
      {"the line behind a lone LF is skipped", "[s]\r\na=1\nb=2\r\nc=3\r\n", "s", "b", "<default>"},
      {"reading goes on after the skipped text", "[s]\r\na=1\nb=2\r\nc=3\r\n", "s", "c", "3"},
      {"a line starting with LF ends the reading", "[s]\r\n\nb=2\r\n", "s", "b", "<default>"},
      {"control characters trimmed", "[s]\r\n\x01\tk=v\x7f\x1f\r\n", "s", "k", "v\x7f"},
      {"duplicates: one of them", "[s]\r\nk=1\r\nk=1\r\n", "s", "k", "1"},
  };
  // A new object per case, so nothing read for an earlier case can answer.
  for (const auto& c : cases) {
    WriteFileBytes(file(), c.content);
    TIniFileZORV ini(path());
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.value) << c.what;
    EXPECT_EQ(ReadFileBytes(file()), c.content) << c.what << ": a read leaves the file as it was";
  }
}

// The starting file holds lines before any header, a comment, a line without "=", padded blanks
// and a duplicated key, so the check shows what a rewrite drops, trims and sorts.
TEST_F(IniFile, RewriteNormalisesTheFile) {
  WriteFileBytes(file(),
                 "stray=1\r\n; comment\r\n[z]\r\nk=v\r\n[a]\r\n  b = 2 \r\nno equals\r\n[s]\r\nd=1\r\nd=2\r\n");
  TIniFileZORV ini(path());
  ini.WriteString("s", "d", "9");  // both duplicated lines get the value
  // The empty section name sorts before every other name and is written without a header, so
  // "lost=x" lands at the top, where a read ignores it.
  ini.WriteString("", "lost", "x");
  EXPECT_EQ(ReadFileBytes(file()), "lost=x\r\n[a]\r\nb = 2\r\n[s]\r\nd=9\r\nd=9\r\n[z]\r\nk=v\r\n");
  EXPECT_EQ(ini.ReadString("", "lost", "gone"), "gone");  // written before any header, not read back

  // What stands behind an empty line is not read, and a rewrite keeps it as it stands.
  WriteFileBytes(file(), "[s]\r\nb=1\r\n\r\nforeign=text\r\n");
  // The object is uncached, so this write loads the file just replaced on disk; its b=1 and the
  // unread tail survive into the rewrite.
  ini.WriteString("s", "a", "0");
  EXPECT_EQ(ReadFileBytes(file()), "[s]\r\na=0\r\nb=1\r\n\r\nforeign=text\r\n");

  // A key written with "=" in it reads back shorter.
  WriteFileBytes(file(), "");
  // The key "k=x" gives the line "k=x=v"; a read splits at the first "=", so the key is "k" and
  // the value is "x=v".
  ini.WriteString("s", "k=x", "v");
  EXPECT_EQ(ini.ReadString("s", "k", "-"), "x=v");

  // EraseSection drops every line of s, including the entry just written, so only t remains.
  ini.EraseSection("s");
  ini.WriteString("t", "k", "1");
  EXPECT_EQ(ReadFileBytes(file()), "[t]\r\nk=1\r\n");
}

// An entry read from a line that was not whole may hold a fragment: a rewrite for another entry
// keeps it marked cut (written back before a lone CR), and only writing it anew makes it whole.
// What a reader reports is about the line its read returns, and stays after the read.
TEST_F(IniFile, ACutEntryStaysCutThroughRewritesUntilItIsWrittenAnew) {
  // Each case ends s/b in a different way; lines is the number of b lines the final write leaves,
  // one for each duplicate in the start file.
  const struct {
    const char* what;
    std::string content;
    bool cut;  // the entry s/b as a read returns it
    int lines;  // of s/b
  } cases[] = {
      {"cut by the end of the file", "[s]\r\na=1\r\nb=fra", true, 1},
      {"cut by a lone LF", "[s]\r\nb=fra\nx\r\na=1\r\n", true, 1},
      {"cut by a zero byte", std::string("[s]\r\na=1\r\nb=fra") + '\0' + "rest\r\n", true, 1},
      {"a whole line with a cut duplicate behind it", "[s]\r\nb=fra\r\na=1\r\nb=gment", false, 2},
      {"a cut line with a whole duplicate behind it", "[s]\r\nb=fra\nx\r\na=1\r\nb=gment\r\n", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(file(), c.content);
    {
      // The plain read sits in its own scope, so that object is gone before the writer below opens
      // the file.
      TIniFileZORV reader(path());
      EXPECT_EQ(reader.ReadString("s", "b", "-"), "fra");
      EXPECT_TRUE(reader.Damaged()) << "an uncached read reports the file it read";
    }
    TIniFileZORV ini(path());
    // Both rewrites touch only section t, a write and then an erase; after each one a fresh cached
    // reader must still see b as it was read and a as whole.
    for (int write = 0; write < 2; ++write) {
      ASSERT_TRUE(write == 0 ? ini.WriteString("t", "c", "3") : ini.EraseSection("t"));
      // The true argument makes the object cached: it reads the file once, and its own writes
      // leave the file alone.
      TIniFileZORV cached(path(), true);
      EXPECT_EQ(cached.ReadString("s", "b", "-"), "fra");
      EXPECT_EQ(cached.IsCut("s", "b"), c.cut) << "after write " << write;
      EXPECT_FALSE(cached.IsCut("s", "a"));
      EXPECT_TRUE(cached.Damaged());
    }
    // Writing b anew replaces every duplicate line, so the cut mark and the damage report both go.
    ASSERT_TRUE(ini.WriteString("s", "b", "whole"));
    TIniFileZORV cached(path(), true);
    EXPECT_FALSE(cached.IsCut("s", "b"));
    EXPECT_FALSE(cached.Damaged());
    // Section t is gone after the erase in the second pass, so the file holds only s.
    std::string expected = "[s]\r\na=1\r\n";
    for (int i = 0; i < c.lines; ++i) expected += "b=whole\r\n";
    EXPECT_EQ(ReadFileBytes(file()), expected);
  }
  // A whole file read afterwards is no longer reported damaged.
  TIniFileZORV reader(path());
  reader.ReadString("s", "a", "-");
  EXPECT_FALSE(reader.Damaged());
}

// After a read of a missing file, the file exists and is empty.
TEST_F(IniFile, MissingFileGivesDefaultAndIsCreatedEmpty) {
  TIniFileZORV ini(path());
  EXPECT_EQ(ini.ReadString("s", "k", "def"), "def");
  ASSERT_TRUE(fs::exists(file()));
  EXPECT_EQ(fs::file_size(file()), 0u);
}

// One section is written through each typed writer and read back through the typed readers,
// including texts that are not valid integers.
TEST_F(IniFile, TypedValues) {
  TIniFileZORV ini(path());
  ini.WriteInteger("n", "neg", -42);
  ini.WriteInteger("n", "max", INT32_MAX);
  ini.WriteBool("n", "yes", true);
  ini.WriteBool("n", "no", false);
  ini.WriteWideString("n", "wide", u"Árvíztűrő tükörfúrógép");
  ini.WriteString("n", "text", "12abc");
  ini.WriteString("n", "big", "99999999999");
  ini.WriteString("n", "spaced", " 7");
  ini.WriteString("n", "two", "2");
  // Integers are stored as decimal text and wide strings as UTF-8; only the first word of the wide
  // value is checked in the bytes.
  EXPECT_NE(ReadFileBytes(file()).find("neg=-42\r\n"), std::string::npos);
  EXPECT_NE(ReadFileBytes(file()).find("wide=\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 "), std::string::npos);

  EXPECT_EQ(ini.ReadInteger("n", "neg", 0), -42);
  EXPECT_EQ(ini.ReadInteger("n", "max", 0), INT32_MAX);
  // "12abc" and "99999999999", which is beyond the int32 range, both give the default; " 7" with a
  // leading blank reads as 7.
  EXPECT_EQ(ini.ReadInteger("n", "text", 5), 5);
  EXPECT_EQ(ini.ReadInteger("n", "big", 5), 5);
  EXPECT_EQ(ini.ReadInteger("n", "spaced", 5), 7);
  EXPECT_EQ(ini.ReadInteger("n", "missing", -1), -1);
  EXPECT_TRUE(ini.ReadBool("n", "yes", false));
  EXPECT_FALSE(ini.ReadBool("n", "no", true));
  // "2" reads as true, as "1" does.
  EXPECT_TRUE(ini.ReadBool("n", "two", false));
  EXPECT_TRUE(ini.ReadBool("n", "text", true));
  EXPECT_FALSE(ini.ReadBool("n", "missing", false));
  EXPECT_EQ(ini.ReadWideString("n", "wide", u""), u"Árvíztűrő tükörfúrógép");
  EXPECT_EQ(ini.ReadWideString("n", "missing", u"alapértelmezett"), u"alapértelmezett");

  // The vector starts with a stale entry to show that ReadSectionValues replaces the contents; the
  // nine "key=value" strings follow the file's sorted key order, from "big" to "yes".
  std::vector<AnsiString> values = {"stale"};
  ini.ReadSectionValues("n", values);
  ASSERT_EQ(values.size(), 9u);
  EXPECT_EQ(values.front(), "big=99999999999");
  EXPECT_EQ(values.back(), "yes=1");
  // An unknown section leaves the vector empty rather than keeping the earlier lines.
  ini.ReadSectionValues("none", values);
  EXPECT_TRUE(values.empty());
}

// A cached object keeps what was on disk at construction: a later change to the file is not seen,
// and its own writes and erase change neither the file nor what it reads.
TEST_F(IniFile, CachedObjectReadsOnceAndIgnoresWrites) {
  WriteFileBytes(file(), "[s]\r\nk=v\r\n");
  TIniFileZORV cached(path(), true);
  WriteFileBytes(file(), "[s]\r\nk=changed\r\n");
  EXPECT_EQ(cached.ReadString("s", "k", "-"), "v");
  cached.WriteString("s", "k", "mine");
  cached.WriteInteger("s", "n", 1);
  cached.EraseSection("s");
  EXPECT_EQ(ReadFileBytes(file()), "[s]\r\nk=changed\r\n");
  EXPECT_EQ(cached.ReadString("s", "k", "-"), "v");
  std::vector<AnsiString> values;
  cached.ReadSectionValues("s", values);
  EXPECT_EQ(values, std::vector<AnsiString>{"k=v"});
}

// Reads the inner operations the way WriteString uses them: one hold of the file from the read to
// the rewrite, so that an increment is one read-modify-write.
class IniProbe : public TIniFileZORV {
 public:
  using TIniFileZORV::TIniFileZORV;
  // Load(true) loads the entries and keeps the file held until Save, so the other process cannot
  // read between this read and this rewrite; every matching duplicate is raised, and a missing
  // entry starts at 1.
  void Increment(const AnsiString& section, const AnsiString& key) {
    Load(true);
    bool found = false;
    for (TIniLine& line : entries_) {
      if (line.Section == section && line.Key == key) {
        line.Value = std::to_string(std::stoi(line.Value) + 1);
        found = true;
      }
    }
    if (!found) entries_.push_back({section, key, "1"});
    // The appended entry is sorted into place with CompareLines, the order in which the file is
    // written.
    std::sort(entries_.begin(), entries_.end(), CompareLines);
    Save();
  }
};

// Returns the child's exit status, 128 plus the signal number if a signal killed it (SIGKILL, 9,
// gives 137), or -1 if waitpid fails.
int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Two children each add 1 to n 200 times; any lost update would leave n below 400, and the
// untouched section must survive every rewrite.
TEST_F(IniFile, TwoProcessesIncrementingOneValueLoseNothing) {
  WriteFileBytes(file(), "[other]\r\nkeep=me\r\n[count]\r\nn=0\r\n");
  // The children block on reading this pipe; once every write end is closed, all their reads
  // return at once, so the increments overlap.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);  // start together
      IniProbe ini(path());
      // _exit ends the child without running the test framework's exit handlers inherited from the
      // parent.
      for (int i = 0; i < 200; ++i) ini.Increment("count", "n");
      _exit(0);
    }
  }
  // The parent closes both ends; with the children's write ends also closed, their reads see end
  // of file and both start.
  close(go[0]);
  close(go[1]);
  for (pid_t child : children) EXPECT_EQ(ExitCode(child), 0);
  TIniFileZORV ini(path());
  EXPECT_EQ(ini.ReadInteger("count", "n", -1), 400);
  EXPECT_EQ(ini.ReadString("other", "keep", ""), "me");
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"beállítás.ini"});
}

// A clock whose sleeps only record themselves and move its own time.
class RecordingClock : public vcl::Clock {
 public:
  // Both times follow tick, which only Sleep and WaitFor move, so a test sees time pass without
  // waiting.
  uint64_t TickMs() override { return tick; }
  int64_t WallMs() override { return 1700000000000LL + static_cast<int64_t>(tick); }
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    tick += ms;
  }
  // The timeout is added in full and the predicate is checked once; nothing waits on the condition
  // variable.
  bool WaitFor(std::condition_variable&, std::unique_lock<std::mutex>&, uint32_t timeoutMs,
               const std::function<bool()>& pred) override {
    tick += timeoutMs;
    return pred();
  }
  // The duration of each Sleep in call order, compared by the tests with the expected waits
  // between attempts.
  uint64_t tick = 0;
  std::vector<uint32_t> sleeps;
};

// The file taken by another process (exclusively, or shared as a reader does) until the object goes.
class HeldByAnotherProcess {
 public:
  // The child opens the file, flocks it with lock, reports "1" or "0" through held_, then blocks
  // on release_; the constructor waits for that report, so on return the lock is in place or held
  // is false.
  explicit HeldByAnotherProcess(const fs::path& file, int lock = LOCK_EX) {
    // If a pipe fails, child_ stays -1, held stays false and Release returns -1.
    if (pipe(held_) != 0 || pipe(release_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      const int fd = open(file.c_str(), O_RDWR);
      const bool locked = fd >= 0 && flock(fd, lock) == 0;
      (void)!write(held_[1], locked ? "1" : "0", 1);
      char c;
      (void)!read(release_[0], &c, 1);
      _exit(0);
    }
    char state = 0;
    held = child_ > 0 && read(held_[0], &state, 1) == 1 && state == '1';
  }
  ~HeldByAnotherProcess() { Release(); }
  // The byte on release_ lets the child exit, which drops its lock; child_ is reset, so a later
  // call, such as the destructor's, returns -1 and does nothing.
  int Release() {
    if (child_ <= 0) return -1;
    (void)!write(release_[1], "x", 1);
    const int code = ExitCode(child_);
    child_ = -1;
    for (int fd : {held_[0], held_[1], release_[0], release_[1]}) close(fd);
    return code;
  }
  bool held = false;

 private:
  int held_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t child_ = -1;
};

// While another process holds the file exclusively, a read gives the default and a write answers
// false after all attempts; the recording clock makes the waits cost no real time.
TEST_F(IniFile, FileHeldByAnotherProcessGivesTheDefaultAfterTheRetries) {
  WriteFileBytes(file(), "[s]\r\nk=v\r\n");
  HeldByAnotherProcess other(file());
  ASSERT_TRUE(other.held);

  RecordingClock clock;
  vcl::SetClock(&clock);
  TIniFileZORV ini(path());
  const AnsiString whileHeld = ini.ReadString("s", "k", "default");
  const std::vector<uint32_t> readSleeps = clock.sleeps;
  clock.sleeps.clear();
  const bool stored = ini.WriteString("s", "k", "not stored");
  const std::vector<uint32_t> writeSleeps = clock.sleeps;
  // The hold ends before the last read, so that read succeeds at its first attempt without any
  // sleep.
  EXPECT_EQ(other.Release(), 0);
  clock.sleeps.clear();
  const AnsiString afterwards = ini.ReadString("s", "k", "default");
  vcl::SetClock(nullptr);

  EXPECT_EQ(whileHeld, "default");
  EXPECT_FALSE(stored);
  // 30 attempts: 29 waits of 100 ms between them, through the program's clock.
  EXPECT_EQ(readSleeps, std::vector<uint32_t>(29, 100));
  EXPECT_EQ(writeSleeps, std::vector<uint32_t>(29, 100));
  EXPECT_EQ(afterwards, "v");
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(ReadFileBytes(file()), "[s]\r\nk=v\r\n");
  // The write after the release succeeds because the file is free again.
  EXPECT_TRUE(ini.WriteInteger("s", "n", 5));
}

// Cached loads only read: they share the file with other readers, but not with a writer, and a
// writer waits for the readers.
TEST_F(IniFile, CachedReadersShareTheFileAndWritersKeepItToThemselves) {
  // otherLock is the flock taken by the other process, write picks a writer or a cached reader,
  // and waits says whether every attempt fails.
  struct Case {
    const char* what;
    int otherLock;
    bool write;
    bool waits;
  };
  const Case cases[] = {
      {"a cached reader beside another reader", LOCK_SH, false, false},
      {"a cached reader against a writer", LOCK_EX, false, true},
      {"a writer against a reader", LOCK_SH, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(file(), "[s]\r\nk=v\r\n");
    HeldByAnotherProcess other(file(), c.otherLock);
    ASSERT_TRUE(other.held);
    RecordingClock clock;
    vcl::SetClock(&clock);
    bool stored = false;
    AnsiString read;
    if (c.write) {
      TIniFileZORV ini(path());
      stored = ini.WriteString("s", "k", "w");
    } else {
      TIniFileZORV ini(path(), true);
      read = ini.ReadString("s", "k", "default");
    }
    vcl::SetClock(nullptr);
    EXPECT_EQ(other.Release(), 0);

    // kOpenAttempts attempts leave one wait fewer between them, each of 100 ms.
    EXPECT_EQ(clock.sleeps, c.waits ? std::vector<uint32_t>(TIniFileZORV::kOpenAttempts - 1, 100)
                                    : std::vector<uint32_t>{});
    if (c.write) {
      // A writer stores only when it did not have to wait; otherwise the file keeps its bytes.
      EXPECT_EQ(stored, !c.waits);
      EXPECT_EQ(ReadFileBytes(file()), "[s]\r\nk=v\r\n");
    } else {
      EXPECT_EQ(read, c.waits ? "default" : "v");
    }
  }
}

TEST_F(IniFile, BetweenAttemptsTheWaitHookHandlesMessagesWithoutNestingOnOneFile) {
  WriteFileBytes(file(), "[s]\r\nk=v\r\n");
  HeldByAnotherProcess other(file());
  ASSERT_TRUE(other.held);
  vcl::TApplication app;
  RecordingClock clock;
  vcl::SetClock(&clock);
  // The hook runs between attempts; here it lets the application handle the posted messages while
  // the file is held.
  TIniFileZORV::SetWaitHook([] { vcl::Application->ProcessMessages(); });

  // A handler that is due while the file is awaited posts a second one and takes the same file.
  std::vector<std::string> events;
  size_t sleepsSeen = 0;
  // note first adds one "sleep" for each clock sleep not yet recorded, so events shows handler
  // runs and waits in the order they happened.
  auto note = [&](const std::string& what) {
    for (; sleepsSeen < clock.sleeps.size(); ++sleepsSeen) events.push_back("sleep");
    events.push_back(what);
  };
  int handled = 0;
  HWND window = nullptr;
  // The first run posts a second message and then opens the same file; the second message is
  // handled only after that nested read has given up.
  window = vcl::AllocateHWnd([&](TMessage&) {
    note("handler " + std::to_string(++handled));
    // Only the first run nests a read; later runs just record themselves.
    if (handled > 1) return;
    PostMessage(window, WM_USER);
    TIniFileZORV again(path());
    note("nested " + again.ReadString("s", "k", "default"));
  });
  // The message is queued before the read, so it is due at the outer read's first wait.
  PostMessage(window, WM_USER);
  TIniFileZORV ini(path());
  note("outer " + ini.ReadString("s", "k", "default"));
  // Window, hook and clock are removed before the checks, so nothing after this test runs the
  // handler or sees this clock.
  vcl::DeallocateHWnd(window);
  TIniFileZORV::SetWaitHook(nullptr);
  vcl::SetClock(nullptr);

  // The first handler runs at the first wait, before its sleep; its own 29 waits only sleep, and
  // the second handler waits for the outer read's turn of messages.
  std::vector<std::string> expected{"handler 1"};
  expected.insert(expected.end(), 29, "sleep");
  expected.insert(expected.end(), {"nested default", "handler 2"});
  expected.insert(expected.end(), 29, "sleep");
  expected.push_back("outer default");
  EXPECT_EQ(events, expected);
}

// A child process whose file size is limited tries a rewrite that cannot fit; the parent then
// checks the file.
TEST_F(IniFile, FailedRewriteLeavesTheOldFileWhole) {
  const std::string old = "[s]\r\nk=old\r\n";
  WriteFileBytes(file(), old);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Files may grow to 64 bytes only: the rewrite fails in the middle of writing.
    signal(SIGXFSZ, SIG_IGN);
    // The limit is above the old file's size but below the 1000-byte value.
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    TIniFileZORV ini(path());
    // The child exits with 0 when the write answers false and with 1 when it claims success.
    _exit(ini.WriteString("s", "k", std::string(1000, 'n')) ? 1 : 0);
  }
  EXPECT_EQ(ExitCode(child), 0) << "the failed write answers false";
  // The old bytes stand unchanged, and no other file remains in the folder.
  EXPECT_EQ(ReadFileBytes(file()), old);
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"beállítás.ini"});
  TIniFileZORV ini(path());
  // The child's hold ended when it exited, so this write can take the file.
  ini.WriteString("s", "k", "new");  // the file is free again
  EXPECT_EQ(ini.ReadString("s", "k", ""), "new");
}

// The mode is set to owner read and write only, and must be the same after a rewrite.
TEST_F(IniFile, RewriteKeepsTheFileMode) {
  WriteFileBytes(file(), "[s]\r\nk=v\r\n");
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  TIniFileZORV ini(path());
  ini.WriteString("s", "k", "w");
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
