/*
 * Starts the probe program as a child process with its standard output on a pipe, then reads from
 * it, waits for it or kills it within time bounds. StartProbe returns a Child holding the pid and
 * the pipe's read end. ReadLine reads that end one byte at a time. WaitExit reaps the process,
 * closes the read end and sets both fields to -1, so a later Kill or WaitExit on the same Child
 * returns at once. The fixture clears a set of environment variables before each test so that no
 * probe inherits them.
 */
#include "WinTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace wintest {

void WinTest::SetUp() {
  TempDirTest::SetUp();
  // These are unset after the temporary-folder setup so that each test starts without values left
  // by an earlier test or the calling shell; StartProbe copies environ, so anything left here
  // would reach the probe.
  for (const char* v : {"ZORV_ALLUSERSPROFILE", "ZORV_APPDATA", "ZORV_TEMP", "ZORV_PROGRAM_DIR", "ZORV_SHELL_RECORD",
                        "ZORV_FREE_DISK_BYTES", "ZORV_PROBE_MODE"})
    unsetenv(v);
}

Child StartProbe(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  // The parent's environment comes first and extraEnv after it, so an extra entry is appended even
  // when its name is already present.
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& e : extraEnv) env.push_back(e);
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = ZORV_PROBE_PATH;
  argv.push_back(prog.data());
  // The arguments are copied because argv needs non-const char pointers; copy, env and prog must
  // all outlive the posix_spawn call.
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child except the copy that dup2 makes its stdout. If
  // the pipe cannot be made, a default Child with pid and stdoutFd both -1 is returned.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  Child c;
  // A failed spawn sets pid to -1 but still hands back the read end, so WaitExit returns -1
  // without closing that descriptor.
  if (posix_spawn(&c.pid, prog.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so that ReadLine sees end of file once the child's stdout
  // closes.
  close(out[1]);
  c.stdoutFd = out[0];
  return c;
}

int WaitExit(Child& child, int timeoutMs) {
  if (child.pid <= 0) return -1;
  // A pidfd lets poll wait for the exit with a time bound; if it cannot be opened, the waitpid
  // below blocks with no bound.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    close(pidfd);
    // On time-out the child is left running and unreaped with its pid kept, so Kill can still end
    // it.
    if (r == 0) return -1;
  }
  int status = 0;
  if (waitpid(child.pid, &status, 0) != child.pid) return -1;
  child.pid = -1;
  if (child.stdoutFd >= 0) close(child.stdoutFd);
  child.stdoutFd = -1;
  // A child ended by SIGKILL (9) gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadLine(Child& child, int timeoutMs) {
  std::string line;
  for (;;) {
    pollfd p{child.stdoutFd, POLLIN, 0};
    // timeoutMs applies to each byte, not to the whole line; a time-out, a read error or end of
    // file returns whatever was read so far.
    if (poll(&p, 1, timeoutMs) <= 0) return line;
    char c;
    if (read(child.stdoutFd, &c, 1) != 1 || c == '\n') return line;
    line += c;
  }
}

void Kill(Child& child) {
  if (child.pid <= 0) return;
  kill(child.pid, SIGKILL);
  WaitExit(child);
}

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace wintest
