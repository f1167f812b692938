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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testsupport {
namespace {

constexpr int kStartBoundMs = 30000;
constexpr auto kStopBound = std::chrono::seconds(10);

pid_t g_server = 0;

// SIGTERM, then SIGKILL if the process has not ended within the bound.
void Stop(pid_t pid) {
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

// At exit, after everything that still talks to the server (the window layer's application is
// never freed, so it lives until here).
void StopServer() {
  if (g_server <= 0) return;
  const pid_t pid = g_server;
  g_server = 0;
  Stop(pid);
}

std::string FileText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp ? tmp : "/tmp";
}

// Runs the program with its output in the log; it gets SIGTERM when this thread ends, however the
// process goes. keepFd stays open in it; env, when given, is its whole environment.
pid_t Spawn(const std::vector<std::string>& args, const std::string& logPath, int keepFd = -1,
            const std::vector<std::string>& env = {}) {
  const auto pointers = [](const std::vector<std::string>& strings) {
    std::vector<char*> v;
    for (const std::string& a : strings) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
  };
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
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
    if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
    ::execvpe(argv[0], argv.data(), env.empty() ? environ : envp.data());
    ::_exit(127);
  }
  return pid;
}

// Xvfb picks the first free display itself and writes its number to the pipe once it accepts
// connections.
void StartServer() {
  const std::filesystem::path log = TempFolder() / "xvfb.log";
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                           "1280x1024x24", "-dpi", "96"},
                          log.string(), fds[1]);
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

// The parts of openbox's default configuration that decide the focus.
constexpr char kOpenboxConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Middle" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";

bool HasProperty(Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool read = XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                                       &data) == Success;
  if (data) XFree(data);
  return read && type != None;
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
  static const bool registered = (::testing::AddGlobalTestEnvironment(new PrivateXServer), true);
  return registered;
}

WindowManager::WindowManager() {
  const std::filesystem::path config = folder_ / "rc.xml";
  const std::filesystem::path log = folder_ / "openbox.log";
  std::ofstream(config) << kOpenboxConfig;
  // Its settings, cache and log in its own folder: a test's folders may be gone by now.
  const std::vector<std::string> own = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (std::find(own.begin(), own.end(), entry.substr(0, entry.find('='))) == own.end()) env.push_back(entry);
  }
  for (const std::string& var : own) env.push_back(var + "=" + folder_.path().string());
  Display* d = XOpenDisplay(std::getenv("DISPLAY"));
  if (!d) throw std::runtime_error("no X server");
  // Never shown: openbox answers a question about its frame only from its event loop, which it
  // enters once it has taken the screen and set itself up (until then it may still move the
  // focus). Asked again at each wake-up, since what reaches it before may be dropped.
  const Window root = DefaultRootWindow(d);
  const Window probe = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  XSelectInput(d, probe, PropertyChangeMask);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSync(d, False);
  pid_ = Spawn({"openbox", "--sm-disable", "--config-file", config.string()}, log.string(), -1, env);

  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
  bool up = false, ended = false;
  while (!(up = HasProperty(d, probe, extents))) {
    if (std::chrono::steady_clock::now() > until || (ended = ::waitpid(pid_, nullptr, WNOHANG) != 0)) break;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(d);
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, 50);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
    }
  }
  XDestroyWindow(d, probe);
  XCloseDisplay(d);
  if (!up) {
    if (!ended) Stop(pid_);
    pid_ = 0;
    throw std::runtime_error("openbox did not take the screen: " + FileText(log));
  }
}

// openbox hands the windows back to the root as it ends.
WindowManager::~WindowManager() {
  if (pid_ > 0) Stop(pid_);
}

std::string DesktopName(const ::testing::TestParamInfo<Desktop>& info) {
  return info.param == Desktop::kBareServer ? "BareServer" : "WindowManager";
}

void PrintTo(Desktop d, std::ostream* os) { *os << (d == Desktop::kBareServer ? "bare server" : "window manager"); }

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

std::pair<int, int> XInput::OnScreen(unsigned long window, int x, int y) {
  int rx = 0, ry = 0;
  Window child = None;
  if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rx, &ry, &child))
    throw std::runtime_error("the window is on another screen");
  return {rx, ry};
}

}  // namespace testsupport
