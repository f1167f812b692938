#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "WinTestSupport.h"
#include "platform/vcl/Strings.h"
#include "platform/win/Folders.h"

namespace fs = std::filesystem;
using wintest::WinTest;

namespace {

std::string EnvW(const char16_t* name) {
  char16_t buf[1024];
  uint32_t n = GetEnvironmentVariableW(name, buf, 1024);
  return n == 0 ? std::string() : vcl::WideToUtf8(std::u16string_view(buf, n));
}

mode_t ModeOf(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

}  // namespace

// Before any fixture sets folders of its own, the program's main has moved the user's folders
// into a private one: the autostart folder and the settings' folders are not the user's.
TEST(ProgramFolders, AreNotTheUsersOwnBeforeAnyTestSetsThem) {
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const std::string home = fs::weakly_canonical(user->pw_dir).string() + "/";
  const struct {
    const char* what;
    fs::path folder;
  } cases[] = {{"autostart", win::AutostartFolder()},
               {"per-user data", win::AppDataFolder()},
               {"all-users data", win::AllUsersDataFolder()},
               {"user configuration", win::UserConfigFolder()}};
  for (const auto& c : cases) {
    const std::string folder = fs::weakly_canonical(c.folder).string() + "/";
    EXPECT_NE(folder.rfind(home, 0), 0u) << c.what << ": " << folder;
  }
}

TEST_F(WinTest, FoldersFollowXdgAndTheirOverrides) {
  fs::path data = tmp_ / "home/.local/share";
  // Defaults: the program appends "/Application Data/ZORV/" and "/ZORV/" to these.
  EXPECT_EQ(EnvW(u"ALLUSERSPROFILE"), (data / "zorv/AllUsers").string());
  EXPECT_EQ(EnvW(u"AppData"), data.string());  // any letter case, as on Windows
  EXPECT_EQ(win::AllUsersDataFolder(), data / "zorv/AllUsers/Application Data");
  EXPECT_EQ(win::UserConfigFolder(), tmp_ / "home/.config/zorv");

  setenv("ZORV_ALLUSERSPROFILE", (tmp_ / "all").c_str(), 1);
  setenv("ZORV_APPDATA", (tmp_ / "app").c_str(), 1);
  setenv("ZORV_PROGRAM_DIR", (tmp_ / "prog").c_str(), 1);
  EXPECT_EQ(EnvW(u"ALLUSERSPROFILE"), (tmp_ / "all").string());
  EXPECT_EQ(win::AllUsersDataFolder(), tmp_ / "all/Application Data");
  EXPECT_EQ(EnvW(u"APPDATA"), (tmp_ / "app").string());
  EXPECT_EQ(win::ProgramFolder(), tmp_ / "prog");

  // Set empty, the variables read as not there, so the program falls back to its own folder.
  setenv("ZORV_ALLUSERSPROFILE", "", 1);
  setenv("ZORV_APPDATA", "", 1);
  EXPECT_EQ(EnvW(u"ALLUSERSPROFILE"), "");
  EXPECT_EQ(EnvW(u"APPDATA"), "");
  EXPECT_TRUE(win::AllUsersDataFolder().empty());

  // Other names are the process environment, Unicode intact.
  setenv("ZORV_SOME_VALUE", "árvíztűrő 文", 1);
  EXPECT_EQ(EnvW(u"ZORV_SOME_VALUE"), "árvíztűrő 文");
  EXPECT_EQ(EnvW(u"ZORV_NOT_SET_ANYWHERE"), "");
}

TEST_F(WinTest, EnvironmentBufferRulesAreThePlatformsOnes) {
  setenv("ZORV_APPDATA", "/abc", 1);
  char16_t buf[8];
  EXPECT_EQ(GetEnvironmentVariableW(u"APPDATA", buf, 5), 4u);  // fits with its zero
  EXPECT_EQ(std::u16string(buf), u"/abc");
  EXPECT_EQ(GetEnvironmentVariableW(u"APPDATA", buf, 4), 5u);  // too small: the size needed
  EXPECT_EQ(GetEnvironmentVariableW(u"APPDATA", nullptr, 0), 5u);
}

TEST_F(WinTest, ProgramFileIsThisTestProgram) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(n, 0);
  EXPECT_EQ(win::ProgramFile(), fs::path(std::string(self, static_cast<size_t>(n))));
  EXPECT_EQ(win::ProgramFolder(), win::ProgramFile().parent_path());
}

TEST_F(WinTest, TemporaryFolderIsPrivateAndMadeOnDemand) {
  fs::path expected = tmp_ / "tmp" / ("zorv-" + std::to_string(geteuid()));
  ASSERT_FALSE(fs::exists(expected));
  umask(0);  // a careless umask must not open the folder
  auto dir = win::TempFolder();
  umask(022);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, expected);
  EXPECT_EQ(ModeOf(expected), 0700u);

  char16_t buf[512];
  uint32_t n = GetTempPathW(512, buf);
  EXPECT_EQ(vcl::WideToUtf8(std::u16string_view(buf, n)), expected.string() + "/");

  setenv("ZORV_TEMP", (tmp_ / "own/temp").c_str(), 1);
  auto moved = win::TempFolder();
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, tmp_ / "own/temp");
  EXPECT_EQ(ModeOf(*moved), 0700u);
}

TEST_F(WinTest, TemporaryFolderOpenToOthersOrNotAFolderIsRefused) {
  fs::path open = tmp_ / "open";
  fs::create_directories(open);
  chmod(open.c_str(), 0755);
  fs::path real = tmp_ / "real";
  fs::create_directories(real);
  chmod(real.c_str(), 0700);
  fs::path link = tmp_ / "link";
  fs::create_directory_symlink(real, link);
  fs::path file = tmp_ / "file";
  testsupport::WriteFileBytes(file, "x");

  for (const fs::path& p : {open, link, file}) {
    setenv("ZORV_TEMP", p.c_str(), 1);
    EXPECT_FALSE(win::TempFolder()) << p;
    char16_t buf[512];
    EXPECT_EQ(GetTempPathW(512, buf), 0u) << p;
  }
  EXPECT_EQ(ModeOf(open), 0755u);  // refused, not changed
}

TEST_F(WinTest, RuntimeFolderIsPrivate) {
  auto dir = win::RuntimeFolder();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, tmp_ / "run/zorv");
  EXPECT_EQ(ModeOf(*dir), 0700u);
  chmod(dir->c_str(), 0770);
  EXPECT_FALSE(win::RuntimeFolder());
}
