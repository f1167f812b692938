#include "support/XServer.h"

// GoogleTest before Xlib, whose macros (None, Bool) would rewrite its names.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

constexpr int kStartBoundMs = 30000;
constexpr auto kStopBound = std::chrono::seconds(10);

pid_t g_server = 0;

// At exit, after everything that still talks to the server (the window layer's application is
// never freed, so it lives until here).
void StopServer() {
  if (g_server <= 0) return;
  const pid_t pid = g_server;
  g_server = 0;
  ::kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + kStopBound;
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string FileText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Xvfb picks the first free display itself and writes its number to the pipe once it accepts
// connections; it gets SIGTERM when this thread ends, however the process goes.
void StartServer() {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path log = std::filesystem::path(tmp ? tmp : "/tmp") / "xvfb.log";
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::string logPath = log.string();
  const std::string fdText = std::to_string(fds[1]);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDONLY);
    const int err = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null >= 0) ::dup2(null, 0);
    if (err >= 0) {
      ::dup2(err, 1);
      ::dup2(err, 2);
    }
    ::fcntl(fds[1], F_SETFD, 0);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
             "-dpi", "96", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  g_server = pid;
  std::atexit(StopServer);
  std::string number;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 || ::read(fds[0], &c, 1) != 1) {
      ::close(fds[0]);
      StopServer();
      throw std::runtime_error("Xvfb did not start: " + FileText(log));
    }
    number += c;
  }
  ::close(fds[0]);
  number.pop_back();
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

class PrivateXServer : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      StartServer();
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
  }
};

}  // namespace

bool RunUnderPrivateXServer() {
  ::testing::AddGlobalTestEnvironment(new PrivateXServer);
  return true;
}

XInput::XInput() : display_(XOpenDisplay(std::getenv("DISPLAY"))) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!display_ || !XTestQueryExtension(display_, &event, &error, &major, &minor))
    throw std::runtime_error("no X server with XTEST");
}

XInput::~XInput() {
  if (display_) XCloseDisplay(display_);
}

// The server has handled every request once XSync returns, so the input is on its way to the
// windows when a call here ends.
void XInput::Flush() { XSync(display_, False); }

void XInput::MoveTo(int x, int y) {
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  Flush();
}

void XInput::Click(int x, int y, int button) {
  MoveTo(x, y);
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
  Flush();
}

void XInput::Tap(unsigned keycode, bool shift) {
  const KeyCode shiftKey = XKeysymToKeycode(display_, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(display_, shiftKey, True, CurrentTime);
  XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
  XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display_, shiftKey, False, CurrentTime);
  Flush();
}

void XInput::Key(const std::string& keysymName, bool shift) {
  const KeySym sym = XStringToKeysym(keysymName.c_str());
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
  if (!code) throw std::runtime_error("no key for " + keysymName);
  Tap(code, shift);
}

void XInput::Type(const std::string& text) {
  for (unsigned char c : text) {
    // Latin-1 characters are their own key symbols.
    const KeySym sym = c;
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (!code) throw std::runtime_error(std::string("no key for ") + static_cast<char>(c));
    Tap(code, XkbKeycodeToKeysym(display_, code, 0, 0) != sym);
  }
}

}  // namespace testsupport
