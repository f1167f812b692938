#pragma once
// Tests that need a real X server: the keyboard focus, popup grabs and window activation only
// happen there (the offscreen platform has none of them). RunUnderPrivateXServer, called once at
// namespace scope, starts a private Xvfb on a free display before the first test of the process
// and points the program (DISPLAY, QT_QPA_PLATFORM=xcb) at it, so each process has its own
// display; the server ends with the process. XInput sends real input through the XTEST
// extension: the server delivers it to whatever window has the pointer or the X focus, and Qt
// routes it from there, as it would a user's.
#include <string>

struct _XDisplay;

namespace testsupport {

// Registers the environment that starts the server; true, for a namespace-scope constant.
bool RunUnderPrivateXServer();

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

 private:
  void Tap(unsigned keycode, bool shift);
  void Flush();
  _XDisplay* display_ = nullptr;
};

}  // namespace testsupport
