#include "platform/win/Shell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/vcl/Strings.h"
#include "platform/win/CommandLine.h"

extern char** environ;

namespace win {

namespace fs = std::filesystem;

namespace {

constexpr intptr_t kAccepted = 42;

struct Recorder {
  std::mutex mu;
  bool on = false;
  std::vector<ShellRequest> requests;
};

Recorder& Rec() {
  static Recorder r;
  return r;
}

bool Recording() {
  const char* env = std::getenv("ZORV_SHELL_RECORD");
  if (env && *env) return true;
  std::lock_guard<std::mutex> g(Rec().mu);
  return Rec().on;
}

void Record(const ShellRequest& r) {
  {
    std::lock_guard<std::mutex> g(Rec().mu);
    Rec().requests.push_back(r);
  }
  const char* env = std::getenv("ZORV_SHELL_RECORD");
  if (env && env[0] == '/') {
    std::string line = r.verb + "\t" + r.file + "\t" + r.parameters + "\t" + r.directory + "\t" +
                       std::to_string(r.result) + "\n";
    int fd = ::open(env, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ssize_t n = ::write(fd, line.data(), line.size());
      (void)n;
      ::close(fd);
    }
  }
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "scheme:..." with a scheme of two or more letters (a web address, mailto: and the like).
bool IsAddress(std::string_view s) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

std::string FindInPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// A file that runs by itself: executable, and a native program or a script with "#!".
bool IsProgram(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(file.c_str(), X_OK) != 0) return false;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4] = {};
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) || (n >= 2 && head[0] == '#' && head[1] == '!');
}

// Starts argv[0] (a full path) detached: in its own session, not our child once started,
// so that nothing waits for it. False when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& directory) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int err = 0;
    // With our standard descriptors closed the pipe may sit on 0-2, which the null device takes.
    int reportFd = report[1];
    if (reportFd <= 2) {
      int moved = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
      if (moved < 0) err = errno;
      else reportFd = moved;
    }
    // No terminal of ours: xdg-open that finds no browser prints the address, a one-time web
    // password and all. Without the null device nothing is started rather than with our terminal.
    int null = err ? -1 : ::open("/dev/null", O_RDWR);  // not close-on-exec: it may land on 0-2
    if (!err && null < 0) err = errno;
    for (int fd = 0; !err && fd <= 2; ++fd)
      if (::dup2(null, fd) < 0) err = errno;
    if (null > 2) ::close(null);
    if (!err && !directory.empty() && ::chdir(directory.c_str()) != 0) err = errno;
    if (!err) {
      ::execve(args[0], args.data(), environ);
      err = errno;
    }
    ssize_t n = ::write(reportFd, &err, sizeof err);
    (void)n;
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  bool childOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return childOk && n == 0;
}

}  // namespace

intptr_t ShellOpen(std::string_view verbIn, std::string_view fileIn, std::string_view parameters,
                   std::string_view directory) {
  ShellRequest req{std::string(verbIn), std::string(fileIn), std::string(parameters), std::string(directory), {}, 0};
  std::string verb = Lower(verbIn);
  if (verb.empty()) verb = "open";
  // The program may hand the file name between double quotes, as the platform allows.
  std::string file(fileIn);
  while (!file.empty() && (file.front() == ' ' || file.back() == ' ')) {
    if (file.front() == ' ') file.erase(0, 1);
    else file.pop_back();
  }
  if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);

  auto finish = [&](intptr_t result) {
    req.result = result;
    if (result <= 32) req.argv.clear();
    bool record = Recording();
    if (record) Record(req);
    if (result > 32 && !record && !SpawnDetached(req.argv, std::string(directory))) return SE_ERR_NOASSOC;
    return result;
  };

  if (verb != "open" && verb != "explore") return finish(SE_ERR_NOASSOC);
  if (file.empty()) return finish(SE_ERR_FNF);
  std::string opener = FindInPath("xdg-open");
  if (opener.empty() && Recording()) opener = "xdg-open";  // nothing runs: the name is enough

  if (IsAddress(file) && verb == "open") {
    if (opener.empty()) return finish(SE_ERR_NOASSOC);
    req.argv = {opener, file};
    return finish(kAccepted);
  }

  fs::path path(file);
  if (path.is_relative()) path = (directory.empty() ? fs::current_path() : fs::path(directory)) / path;
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st)) {
    bool parentThere = fs::is_directory(path.parent_path(), ec);
    return finish(parentThere && verb == "open" ? SE_ERR_FNF : SE_ERR_PNF);
  }
  if (verb == "explore") {
    if (!fs::is_directory(st)) return finish(SE_ERR_PNF);
  } else if (IsProgram(path)) {
    req.argv = {path.string()};
    for (std::string& a : SplitCommandLine(parameters)) req.argv.push_back(std::move(a));
    return finish(kAccepted);
  }
  if (opener.empty()) return finish(SE_ERR_NOASSOC);
  req.argv = {opener, path.string()};
  return finish(kAccepted);
}

void RecordShellRequests(bool on) {
  std::lock_guard<std::mutex> g(Rec().mu);
  Rec().on = on;
}

std::vector<ShellRequest> RecordedShellRequests() {
  std::lock_guard<std::mutex> g(Rec().mu);
  return Rec().requests;
}

void ClearRecordedShellRequests() {
  std::lock_guard<std::mutex> g(Rec().mu);
  Rec().requests.clear();
}

}  // namespace win

namespace {
std::string W(const char16_t* s) { return s ? vcl::WideToUtf8(s) : std::string(); }
std::string A(const char* s) { return s ? vcl::AnsiToUtf8(s) : std::string(); }
}  // namespace

intptr_t ShellExecuteW(HWND, const char16_t* verb, const char16_t* file, const char16_t* parameters,
                       const char16_t* directory, int) {
  return win::ShellOpen(W(verb), W(file), W(parameters), W(directory));
}

intptr_t ShellExecute(HWND, const char* verb, const char* file, const char* parameters, const char* directory,
                      int) {
  return win::ShellOpen(A(verb), A(file), A(parameters), A(directory));
}
