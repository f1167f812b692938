#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "WinTestSupport.h"
#include "platform/win/Shell.h"

namespace fs = std::filesystem;
using wintest::WinTest;

namespace {

class ShellTest : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    win::ClearRecordedShellRequests();
    win::RecordShellRequests(true);
    fs::create_directories(tmp_ / "docs");
    testsupport::WriteFileBytes(tmp_ / "docs/ZOR1.zorv", "[MediaUpload]\n");
  }
  void TearDown() override { win::RecordShellRequests(false); }

  // A script that writes its arguments, one a line, to the file named by $ARGS_OUT.
  fs::path Script(const std::string& name) {
    fs::path p = tmp_ / "bin" / name;
    fs::create_directories(p.parent_path());
    testsupport::WriteFileBytes(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGS_OUT.part\"\n"
                                   "pwd >> \"$ARGS_OUT.part\"\nmv \"$ARGS_OUT.part\" \"$ARGS_OUT\"\n");
    chmod(p.c_str(), 0755);
    return p;
  }
};

}  // namespace

TEST_F(ShellTest, RequestsAreRecordedWithWhatWouldRun) {
  std::string doc = (tmp_ / "docs/ZOR1.zorv").string();
  std::string folder = (tmp_ / "docs").string();
  struct Case {
    std::string verb, file, params, dir;
    intptr_t result;
    std::vector<std::string> argvTail;  // after the opener
  } cases[] = {
      {"open", doc, "", "", 42, {doc}},
      {"", "\"" + doc + "\"", "", "", 42, {doc}},        // default verb, quoted name
      {"open", "ZOR1.zorv", "", folder, 42, {doc}},       // relative to the folder given
      {"explore", folder, "", "", 42, {folder}},
      {"OPEN", "https://example.org/index.php?page=up&x=1", "", "", 42, {"https://example.org/index.php?page=up&x=1"}},
      {"open", folder + "/missing.mp3", "", "", SE_ERR_FNF, {}},
      {"open", folder + "/nofolder/missing.mp3", "", "", SE_ERR_PNF, {}},
      {"explore", doc, "", "", SE_ERR_PNF, {}},           // a file is no folder
      {"explore", folder + "/nofolder", "", "", SE_ERR_PNF, {}},
      {"print", doc, "", "", SE_ERR_NOASSOC, {}},
      {"open", "", "", "", SE_ERR_FNF, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb + " " + c.file);
    EXPECT_EQ(win::ShellOpen(c.verb, c.file, c.params, c.dir), c.result);
    auto recorded = win::RecordedShellRequests();
    ASSERT_FALSE(recorded.empty());
    const win::ShellRequest& r = recorded.back();
    EXPECT_EQ(r.verb, c.verb);
    EXPECT_EQ(r.file, c.file);
    EXPECT_EQ(r.result, c.result);
    if (c.argvTail.empty()) {
      EXPECT_TRUE(r.argv.empty());
    } else {
      ASSERT_EQ(r.argv.size(), 1 + c.argvTail.size());
      EXPECT_EQ(fs::path(r.argv[0]).filename(), "xdg-open");
      EXPECT_EQ(std::vector<std::string>(r.argv.begin() + 1, r.argv.end()), c.argvTail);
    }
  }
  EXPECT_EQ(win::RecordedShellRequests().size(), std::size(cases));
}

TEST_F(ShellTest, ProgramsAreStartedThemselvesWithTheirParameters) {
  fs::path prog = Script("install_zorv");
  std::u16string quoted = u"\"";  // the program writes the path between quotes
  quoted += prog.u16string();
  quoted += u'"';
  EXPECT_EQ(ShellExecuteW(nullptr, u"open", quoted.c_str(), u"/SILENT \"a b\"", nullptr, SW_SHOWNORMAL), 42);
  auto r = win::RecordedShellRequests().back();
  EXPECT_EQ(r.argv, (std::vector<std::string>{prog.string(), "/SILENT", "a b"}));
  // An executable document (as on a Windows-formatted drive) is still opened, not run.
  fs::path doc = tmp_ / "docs/ZOR1.zorv";
  chmod(doc.c_str(), 0755);
  EXPECT_EQ(win::ShellOpen("open", doc.string(), "/x", ""), 42);
  EXPECT_EQ(fs::path(win::RecordedShellRequests().back().argv.at(0)).filename(), "xdg-open");
}

TEST_F(ShellTest, RecordingByEnvironmentAppendsToAFile) {
  win::RecordShellRequests(false);
  fs::path log = tmp_ / "shell.log";
  setenv("ZORV_SHELL_RECORD", log.c_str(), 1);
  std::string doc = (tmp_ / "docs/ZOR1.zorv").string();
  EXPECT_EQ(ShellExecute(nullptr, "open", doc.c_str(), nullptr, nullptr, SW_SHOWNORMAL), 42);
  EXPECT_EQ(ShellExecute(nullptr, "explore", "/no/such/folder", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_PNF);
  EXPECT_EQ(testsupport::ReadFileBytes(log), "open\t" + doc + "\t\t\t42\nexplore\t/no/such/folder\t\t\t3\n");
}

TEST_F(ShellTest, RealStartsPassArgumentsWithoutAShell) {
  win::RecordShellRequests(false);
  // xdg-open is played by a script in front of the path.
  Script("xdg-open");
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", ((tmp_ / "bin").string() + ":" + path).c_str(), 1);
  fs::path out = tmp_ / "args.txt";
  setenv("ARGS_OUT", out.c_str(), 1);

  // A name a shell would act on.
  fs::path odd = tmp_ / "docs/a b;$(touch pwned)'`x`.zorv";
  testsupport::WriteFileBytes(odd, "x");
  EXPECT_EQ(win::ShellOpen("open", odd.string(), "", ""), 42);
  ASSERT_TRUE(wintest::WaitUntil([&] { return fs::exists(out); }));
  EXPECT_EQ(testsupport::ReadFileBytes(out), odd.string() + "\n" + fs::current_path().string() + "\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(tmp_ / "docs/pwned"));
  fs::remove(out);

  // A program runs in the folder given, with its parameters split as the program wrote them.
  fs::path prog = Script("tool");
  EXPECT_EQ(win::ShellOpen("open", prog.string(), "one \"two three\" $PATH", (tmp_ / "docs").string()), 42);
  ASSERT_TRUE(wintest::WaitUntil([&] { return fs::exists(out); }));
  EXPECT_EQ(testsupport::ReadFileBytes(out), "one\ntwo three\n$PATH\n" + (tmp_ / "docs").string() + "\n");
  EXPECT_TRUE(win::RecordedShellRequests().empty());

  // Without anything to open it with, the shell says so.
  setenv("PATH", (tmp_ / "empty").c_str(), 1);
  EXPECT_EQ(win::ShellOpen("open", odd.string(), "", ""), SE_ERR_NOASSOC);
  setenv("PATH", path.c_str(), 1);
}
