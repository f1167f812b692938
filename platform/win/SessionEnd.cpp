/*
 * Turns SIGTERM into a call of a request handler on a watcher thread. The signal handler writes
 * one byte to a non-blocking pipe; the watcher polls that pipe and a stop pipe, drains the signal
 * bytes and runs the handler the first time. Install and Remove share one heap State under its
 * mutex, and Install first removes any earlier installation, so only one handler is active at a
 * time.
 */
#include "platform/win/SessionEnd.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace win {

namespace {

struct State {
  std::mutex mu;
  bool installed = false;
  struct sigaction previous{};
  int signalPipe[2] = {-1, -1};
  int stopPipe[2] = {-1, -1};
  std::thread watcher;
  // Set by the watcher when it has left its loop; Remove waits on it before joining.
  std::atomic<bool> watcherDone{false};
};

// Never destroyed: the watcher may still wait in a hand-over while the program ends.
State& S() {
  static State* s = new State;
  return *s;
}

// Atomic, so the signal handler reads a whole descriptor; -1 makes the handler write nothing.
std::atomic<int> g_writeFd{-1};

void OnSigterm(int) {
  // errno is saved because the write may change it under the interrupted code.
  int saved = errno;
  int fd = g_writeFd.load();
  if (fd >= 0) {
    char b = 1;
    // The pipe is non-blocking, so when it is full the write fails at once instead of stalling the
    // handler, and the bytes already waiting are enough.
    ssize_t n = ::write(fd, &b, 1);
    (void)n;
  }
  errno = saved;
}

void ClosePair(int (&p)[2]) {
  for (int& fd : p) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void WatchLoop(int signalFd, int stopFd, const std::function<void()>& onRequest) {
  bool delivered = false;
  for (;;) {
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      // Any poll error other than an interruption ends the watcher.
      if (errno == EINTR) continue;
      return;
    }
    // Signals that came before the stop are still handled.
    if (fds[0].revents) {
      char buf[64];
      // The signal pipe is non-blocking, so draining stops at the first empty read.
      while (::read(signalFd, buf, sizeof buf) > 0) {
      }
      // The session ends once; later signals while it is ending change nothing.
      if (!delivered && onRequest) {
        delivered = true;
        onRequest();
      }
    }
    if (fds[1].revents) return;
  }
}

void Watch(int signalFd, int stopFd, std::function<void()> onRequest, std::atomic<bool>* done) {
  WatchLoop(signalFd, stopFd, onRequest);
  done->store(true);
  // Waiters are woken so that a WaitRunningHandOvers in RemoveSessionEndHandler checks watcherDone
  // again.
  vcl::msgloop::NotifyWaiters();
}

}  // namespace

bool InstallSessionEndHandler(std::function<void()> onRequest) {
  RemoveSessionEndHandler();
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  if (::pipe2(s.signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // The stop pipe stays blocking: the watcher only polls it and never reads from it.
  if (::pipe2(s.stopPipe, O_CLOEXEC) != 0) {
    ClosePair(s.signalPipe);
    return false;
  }
  // The descriptor is published before the handler is installed, so the first SIGTERM already
  // finds it.
  g_writeFd = s.signalPipe[1];
  struct sigaction sa{};
  sa.sa_handler = OnSigterm;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART lets calls elsewhere in the program that the signal interrupts resume.
  sa.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &sa, &s.previous) != 0) {
    g_writeFd = -1;
    ClosePair(s.signalPipe);
    ClosePair(s.stopPipe);
    return false;
  }
  s.watcherDone = false;
  s.watcher = std::thread(Watch, s.signalPipe[0], s.stopPipe[0], std::move(onRequest), &s.watcherDone);
  s.installed = true;
  return true;
}

bool InstallSessionEndHandler(HWND mainWindow) {
  return InstallSessionEndHandler([mainWindow] {
    LRESULT canEnd = SendMessage(mainWindow, WM_QUERYENDSESSION, 0, 0);
    SendMessage(mainWindow, WM_ENDSESSION, canEnd != 0, 0);
  });
}

void RemoveSessionEndHandler() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  if (!s.installed) return;
  ::sigaction(SIGTERM, &s.previous, nullptr);
  g_writeFd = -1;
  char b = 1;
  ssize_t n = ::write(s.stopPipe[1], &b, 1);
  (void)n;
  // On the user-interface thread the watcher may be waiting for it in a hand-over: run those
  // until it has finished.
  if (vcl::IsUiThread()) vcl::msgloop::WaitRunningHandOvers([&s] { return s.watcherDone.load(); }, INFINITE);
  // After the join both pipes are closed and installed is cleared, so a new installation starts
  // from scratch.
  s.watcher.join();
  ClosePair(s.signalPipe);
  ClosePair(s.stopPipe);
  s.installed = false;
}

}  // namespace win
