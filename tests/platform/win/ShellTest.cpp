#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

  // An executable file of that text in the test's bin folder.
  fs::path Program(const std::string& name, const std::string& text) {
    fs::path p = tmp_ / "bin" / name;
    fs::create_directories(p.parent_path());
    testsupport::WriteFileBytes(p, text);
    chmod(p.c_str(), 0755);
    return p;
  }

  // A script that writes its arguments, one a line, to the file named by $ARGS_OUT.
  fs::path Script(const std::string& name) {
    return Program(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGS_OUT.part\"\n"
                         "pwd >> \"$ARGS_OUT.part\"\nmv \"$ARGS_OUT.part\" \"$ARGS_OUT\"\n");
  }

  // A script that prints its arguments to its standard output and error, as xdg-open does with
  // the address when it finds no browser, then writes where its fds 0, 1 and 2 lead, one a line
  // (none for a closed one), to the file named by $FDS_OUT.
  fs::path Talker(const std::string& name) {
    return Program(name, "#!/bin/sh\nprintf 'out: %s\\n' \"$*\"\nprintf 'err: %s\\n' \"$*\" >&2\n"
                         "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                         "printf '%s\\n' \"$fds\" > \"$FDS_OUT.part\"\n"
                         "mv \"$FDS_OUT.part\" \"$FDS_OUT\"\n");
  }
};

// This process's standard input read from one file, its output and error written to another
// (an empty name: closed), until Stop (or the end of the scope).
class OwnStdio {
 public:
  OwnStdio(const fs::path& input, const fs::path& output) {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 0; fd < 3; ++fd) saved_[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    for (int fd = 0; fd < 3; ++fd) close(fd);
    if (!input.empty()) {
      int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
      dup2(in, 0);
      close(in);
    }
    if (!output.empty()) {
      int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      close(out);
    }
  }
  ~OwnStdio() { Stop(); }
  void Stop() {
    if (saved_[0] < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 0; fd < 3; ++fd) {
      dup2(saved_[fd], fd);
      close(saved_[fd]);
      saved_[fd] = -1;
    }
  }

 private:
  int saved_[3] = {-1, -1, -1};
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

// A started program gets no terminal of ours: what xdg-open prints of an address (a one-time web
// password in its query) reaches neither our output nor a session's error log.
TEST_F(ShellTest, StartedProgramsWriteToTheNullDeviceNotToOurOutput) {
  win::RecordShellRequests(false);
  Talker("xdg-open");
  fs::path prog = Talker("tool");
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", ((tmp_ / "bin").string() + ":" + path).c_str(), 1);
  fs::path fds = tmp_ / "fds.txt";
  setenv("FDS_OUT", fds.c_str(), 1);
  fs::path input = tmp_ / "input.txt";  // our input is no null device either
  testsupport::WriteFileBytes(input, "yes\n");

  const std::string secret = "pw=K7q2x9Zt";
  const fs::path captured = tmp_ / "captured.txt";
  struct Case {
    std::string what, file, params;
    bool ourStdioClosed;
  } cases[] = {
      {"an address through xdg-open", "https://example.org/login.php?u=anna&" + secret, "", false},
      {"a program started itself", prog.string(), "/u anna /" + secret, false},
      {"our own descriptors closed", prog.string(), "/u anna /" + secret, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(fds);
    OwnStdio stdio(c.ourStdioClosed ? fs::path() : input, c.ourStdioClosed ? fs::path() : captured);
    intptr_t result = win::ShellOpen("open", c.file, c.params, "");
    bool done = wintest::WaitUntil([&] { return fs::exists(fds); });
    stdio.Stop();
    EXPECT_EQ(result, 42);
    ASSERT_TRUE(done);
    EXPECT_EQ(testsupport::ReadFileBytes(fds), "/dev/null\n/dev/null\n/dev/null\n");
    if (!c.ourStdioClosed) {
      const std::string ours = testsupport::ReadFileBytes(captured);
      EXPECT_EQ(ours.find(secret), std::string::npos) << ours;
    }
  }
  setenv("PATH", path.c_str(), 1);
}

// A program that cannot be run (its interpreter is missing) is reported, also when our standard
// descriptors are closed and the pipe that carries the report gets one of their numbers.
TEST_F(ShellTest, AFailedStartIsReportedAlsoWithOurStandardDescriptorsClosed) {
  win::RecordShellRequests(false);
  const fs::path broken = Program("broken", "#!/no/such/interpreter\n");
  const fs::path input = tmp_ / "input.txt", output = tmp_ / "output.txt";
  testsupport::WriteFileBytes(input, "");
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    OwnStdio stdio(closed ? fs::path() : input, closed ? fs::path() : output);
    intptr_t result = win::ShellOpen("open", broken.string(), "", "");
    stdio.Stop();
    EXPECT_EQ(result, SE_ERR_NOASSOC);
  }
}
