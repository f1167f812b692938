#pragma once
// Tests that need a real X server: the keyboard focus, popup grabs and window activation only
// happen there (the offscreen platform has none of them). RunUnderPrivateXServer, called at
// namespace scope (by each source that needs it; the process gets one server), starts a private
// Xvfb on a free display before the first test of the process and points the program (DISPLAY,
// QT_QPA_PLATFORM=xcb) at it, so each process has its own display; the server ends with the
// process. XInput sends real input through the XTEST extension: the server delivers it to
// whatever window has the pointer or the X focus, and Qt routes it from there, as it would a
// user's. Without a window manager the program's own requests decide which window is active;
// WindowManager puts one on the server, as a user's desktop has.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <ostream>
#include <string>
#include <utility>

#include "support/TempDir.h"

struct _XDisplay;

namespace testsupport {

// Registers the environment that starts the server, once per process; true, for a namespace-scope
// constant.
bool RunUnderPrivateXServer();

// openbox on the private server while the object lives, with the focus rules and click bindings
// of its default configuration: a new window gets the focus unless it asks not to, a press on a
// window focuses and raises it. Construction returns once it has taken the screen and set itself
// up (a window shown after that is framed, placed and focused by it), destruction once it has let
// the windows go. One at a time, started before the test's windows.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  TempDir folder_;  // its configuration, cache and log
  pid_t pid_ = 0;
};

// Where a test of the focus runs, a parameter of its suite: on the bare server, where the
// program's own requests decide which window is active, or under a WindowManager, which decides
// it as a user's desktop does.
enum class Desktop { kBareServer, kWindowManager };
// The rows' names: INSTANTIATE_TEST_SUITE_P(Desktops, Suite, Desktops(), DesktopName).
inline auto Desktops() { return ::testing::Values(Desktop::kBareServer, Desktop::kWindowManager); }
std::string DesktopName(const ::testing::TestParamInfo<Desktop>& info);
void PrintTo(Desktop d, std::ostream* os);

// Input on the private server (its own connection); coordinates are the screen's.
class XInput {
 public:
  XInput();
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  void MoveTo(int x, int y);
  // Button 1 left, 2 middle, 3 right: moves there, presses and releases.
  void Click(int x, int y, int button = 1);
  // One key by its X name ("Escape", "Return", "a"), pressed and released with Shift held when
  // shift is set.
  void Key(const std::string& keysymName, bool shift = false);
  // Printable ASCII, each character as its key with Shift where the keyboard map needs it.
  void Type(const std::string& text);
  // Where a point of a window (its X id) is on the screen now: a window manager places a window
  // and frames it, and the program may not have heard of that yet.
  std::pair<int, int> OnScreen(unsigned long window, int x, int y);

 private:
  void Tap(unsigned keycode, bool shift);
  void Flush();
  _XDisplay* display_ = nullptr;
};

}  // namespace testsupport
