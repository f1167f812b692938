/*
 * Tests the registry emulation. Values written through TRegistry are read back by a fresh object
 * with their types, names and order kept. Keys and value names match without regard to letter
 * case. The tests also cover open, create and read-only rules, relative and rooted paths, and
 * deletion. The two roots are kept in separate private files, and writes from three processes at
 * once are all kept. A value in the user's Run key is mirrored as an autostart desktop entry.
 * Windows-style command-line splitting and desktop Exec quoting are checked too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "WinTestSupport.h"
#include "platform/win/Autostart.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Folders.h"
#include "platform/win/Registry.h"

namespace fs = std::filesystem;
using wintest::WinTest;

namespace {

// The trailing backslash is optional: other tests open the same key without it.
const char* kSettings = "Software\\ZORV\\ZORV\\Settings\\";
const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";

// GetValueNames fills the list in the order the values were first written, so tests can compare it
// with their write order.
std::vector<AnsiString> Names(TRegistry& reg) {
  std::vector<AnsiString> names;
  reg.GetValueNames(names);
  return names;
}

}  // namespace

// isInteger chooses WriteInteger with number or WriteString with text; the other field is unused
// for that case.
TEST_F(WinTest, RegistryValuesRoundTripThroughTheFile) {
  struct Case {
    AnsiString name, text;
    bool isInteger;
    int number;
  };
  // Bytes that the file's own syntax uses, line ends, Windows-1250 letters, the empty name.
  const std::vector<Case> cases = {
      {"FirstStart", "", false, 0},
      {"Path", "\"/opt/zorv/zorv\" /Minimize", false, 0},
      {"Odd", "a=b [c] %41 #x\r\n\ty\x7f", false, 0},
      {"\xe1rv\xedzt\xfbr\xf5", "t\xfck\xf6rf\xfar\xf3g\xe9p", false, 0},
      {"", "default", false, 0},
      {"Count", "", true, -2147483647 - 1},
      {"Big", "", true, 2147483647},
      {"name with = and %", "", true, 7},
  };
  {
    // The block ends this writer's life before reading, so the reads below cannot come from its
    // in-memory state.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettings, true));
    for (const Case& c : cases) {
      if (c.isInteger) reg.WriteInteger(c.name, c.number);
      else reg.WriteString(c.name, c.text);
    }
  }
  TRegistry reg;  // a fresh object reads what the file holds
  ASSERT_TRUE(reg.OpenKeyReadOnly(kSettings));
  std::vector<AnsiString> expectedNames;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectedNames.push_back(c.name);
    EXPECT_TRUE(reg.ValueExists(c.name));
    if (c.isInteger) {
      // Each value keeps its type: reading it through the other type's reader throws instead of
      // converting, e.g. "Count" read as a string.
      EXPECT_EQ(reg.ReadInteger(c.name), c.number);
      EXPECT_THROW(reg.ReadString(c.name), ERegistryException);
    } else {
      EXPECT_EQ(reg.ReadString(c.name), c.text);
      EXPECT_THROW(reg.ReadInteger(c.name), ERegistryException);
    }
  }
  // The empty name counts as a value too, so exactly the eight names come back in write order.
  EXPECT_EQ(Names(reg), expectedNames);
}

TEST_F(WinTest, RegistryKeysAndNamesIgnoreLetterCase) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\ZORV\\ZORV\\Settings", true));
  reg.WriteString("FlgMinimize", "");
  reg.WriteString("FLGMINIMIZE", "again");  // the same value; it keeps its first spelling
  reg.CloseKey();
  // A leading backslash, a trailing one and other letter case still reach the key made above.
  ASSERT_TRUE(reg.OpenKey("\\software\\zorv\\zorv\\SETTINGS\\", false));
  EXPECT_TRUE(reg.ValueExists("flgminimize"));
  EXPECT_EQ(reg.ReadString("FlgMinimize"), "again");
  EXPECT_EQ(Names(reg), std::vector<AnsiString>{"FlgMinimize"});
  EXPECT_EQ(reg.CurrentPath(), "software\\zorv\\zorv\\SETTINGS");  // as asked for
}

TEST_F(WinTest, RegistryOpenRules) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey(kRun, false));  // not there and not to be made
  EXPECT_FALSE(reg.OpenKeyReadOnly(kRun));
  // With no key open, ValueExists answers false rather than throwing as WriteString does.
  EXPECT_FALSE(reg.ValueExists("ZORV.EXE"));
  EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);  // no key open

  ASSERT_TRUE(reg.OpenKey("Software\\ZORV", true));
  // A relative path goes on from the open key; a leading "\" starts again at the root.
  ASSERT_TRUE(reg.OpenKey("ZORV\\Settings", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\ZORV\\ZORV\\Settings");
  ASSERT_TRUE(reg.OpenKey("\\Software", false));
  EXPECT_EQ(reg.CurrentPath(), "Software");
  reg.CloseKey();
  EXPECT_TRUE(reg.OpenKey("Software\\ZORV\\ZORV", false));  // parents were made too
  reg.CloseKey();

  ASSERT_TRUE(reg.OpenKeyReadOnly(kSettings));
  EXPECT_THROW(reg.WriteString("FirstStart", ""), ERegistryException);
  EXPECT_THROW(reg.WriteInteger("n", 1), ERegistryException);
  // On a read-only key, DeleteValue reports false instead of throwing like the writers.
  EXPECT_FALSE(reg.DeleteValue("FirstStart"));
  // A missing value reads as an empty string, but as an integer it throws.
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
}

TEST_F(WinTest, RegistryDeleteValueAndRootsApart) {
  TRegistry user;
  ASSERT_TRUE(user.OpenKey(kSettings, true));
  user.WriteString("FirstStart", "");
  user.WriteString("FlgMinimize", "");
  // The delete matches "FirstStart" despite its case; a second delete finds nothing and returns
  // false.
  EXPECT_TRUE(user.DeleteValue("firststart"));
  EXPECT_FALSE(user.DeleteValue("FirstStart"));
  EXPECT_FALSE(user.ValueExists("FirstStart"));
  EXPECT_EQ(Names(user), std::vector<AnsiString>{"FlgMinimize"});

  TRegistry machine;
  // RootKey must be set before OpenKey; the user's settings key is not visible under this root.
  machine.RootKey = HKEY_LOCAL_MACHINE;
  EXPECT_FALSE(machine.OpenKey(kSettings, false));
  ASSERT_TRUE(machine.OpenKey("SOFTWARE\\Apps\\Zorv Zorv", true));
  machine.WriteString("InstallDir", "\\Program Files\\ZORV");
  user.CloseKey();
  // The key just made under HKEY_LOCAL_MACHINE does not appear under the user's root.
  EXPECT_FALSE(user.OpenKey("SOFTWARE\\Apps\\Zorv Zorv", false));

  // Each root is one private file, replaced whole: no temporary file stays behind.
  fs::path dir = win::UserConfigFolder() / "registry";
  struct stat st{};
  // The folder is 0700 and each root file 0600, and each root has one lock file beside it.
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> files;
  for (auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"current_user.reg", "current_user.reg.lock", "local_machine.reg",
                                             "local_machine.reg.lock"}));
  ASSERT_EQ(stat((dir / "current_user.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WinTest, RegistryWritesFromTwoProcessesAreAllKept) {
  constexpr int kEach = 40;
  auto a = wintest::StartProbe({"a", std::to_string(kEach)}, {"ZORV_PROBE_MODE=registry"});
  auto b = wintest::StartProbe({"b", std::to_string(kEach)}, {"ZORV_PROBE_MODE=registry"});
  {
    TRegistry reg;  // and this process at the same time
    ASSERT_TRUE(reg.OpenKey("Software\\ZORV\\Test", true));
    for (int i = 0; i < kEach; ++i) reg.WriteInteger("t_" + std::to_string(i), i);
  }
  EXPECT_EQ(wintest::WaitExit(a), 0);
  EXPECT_EQ(wintest::WaitExit(b), 0);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\ZORV\\Test"));
  // Two probes and this process each write 40 values, so 120 names show that no writer's file
  // rewrite dropped another's values.
  EXPECT_EQ(Names(reg).size(), 3u * kEach);
  for (const char* p : {"a", "b", "t"})
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(reg.ReadInteger(std::string(p) + "_" + std::to_string(i)), i);
}

TEST_F(WinTest, AutostartValueIsMirroredAsDesktopEntry) {
  // Here the value name "ZORV.EXE" gives the entry file "zorv.exe.desktop".
  fs::path entry = tmp_ / "home/.config/autostart/zorv.exe.desktop";
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kRun, true));
  reg.WriteString("ZORV.EXE", "\"/opt/my zorv/zorv\" /Minimize");
  ASSERT_TRUE(fs::exists(entry));
  // The Exec line keeps the command as written, the quotes round the path with a space included.
  EXPECT_EQ(testsupport::ReadFileBytes(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=ZORV.EXE\n"
            "Exec=\"/opt/my zorv/zorv\" /Minimize\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // Deleting the value, named here in another case, removes the desktop entry.
  EXPECT_TRUE(reg.DeleteValue("zorv.exe"));
  EXPECT_FALSE(fs::exists(entry));

  // Only the user's Run key stands for autostart.
  reg.CloseKey();
  // A value of that name under another key, or in the Run key of HKEY_LOCAL_MACHINE, makes no
  // entry.
  ASSERT_TRUE(reg.OpenKey(kSettings, true));
  reg.WriteString("ZORV.EXE", "/opt/zorv/zorv");
  EXPECT_FALSE(fs::exists(entry));
  TRegistry machine;
  machine.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(machine.OpenKey(kRun, true));
  machine.WriteString("ZORV.EXE", "/opt/zorv/zorv");
  EXPECT_FALSE(fs::exists(entry));
}

TEST(CommandLine, SplitsAsWindowsAndQuotesAsDesktopEntries) {
  struct Case {
    std::string line;
    std::vector<std::string> argv;
  } split[] = {
      {"\"/opt/zorv/zorv\" /Minimize", {"/opt/zorv/zorv", "/Minimize"}},
      {"  a\t b  ", {"a", "b"}},
      {"\"a b\"c d", {"a bc", "d"}},
      {"a\\\\\"b c\" d", {"a\\b c", "d"}},      // 2 backslashes + quote: one backslash, quote groups
      {"a\\\"b c", {"a\"b", "c"}},              // 1 backslash + quote: a literal quote
      {"a\\b \\\\c", {"a\\b", "\\\\c"}},        // backslashes not before a quote stay
      {"\"\"", {""}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"", {}},
  };
  // Doubled quotes inside quotes give one literal quote, so "say ""hi""" yields say "hi"; an empty
  // line yields no arguments.
  for (const Case& c : split) EXPECT_EQ(win::SplitCommandLine(c.line), c.argv) << c.line;

  // Quoting of the desktop-entry Exec key, then its string escapes (a backslash is four).
  EXPECT_EQ(win::DesktopExecLine({"/usr/bin/zorv", "/Minimize"}), "/usr/bin/zorv /Minimize");
  EXPECT_EQ(win::DesktopExecLine({"/a b/x", "100%", "$HOME", "q\"`\\"}),
            "\"/a b/x\" 100%% \"\\\\$HOME\" \"q\\\\\"\\\\`\\\\\\\\\"");
  // Arguments without special characters stay bare, and an empty argument becomes "".
  EXPECT_EQ(win::DesktopExecLine({"/x", ""}), "/x \"\"");
}
