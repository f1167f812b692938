#pragma once
// The desktop the editor's windows are centred on: every screen together (the virtual desktop),
// not the primary screen alone and not the work area. The screens come from Qt, or from a test
// through ScopedScreens (the offscreen platform has one screen only).
#include <QRect>
#include <vector>

class QWidget;

namespace wavesmith {

// The rectangle that holds every screen.
QRect DesktopRect();
// Moves the window so that it is centred on the desktop's size.
void CenterOnDesktop(QWidget& window);

// While it lives, the screens are these rectangles instead of Qt's.
class ScopedScreens {
 public:
  explicit ScopedScreens(std::vector<QRect> screens);
  ~ScopedScreens();
  ScopedScreens(const ScopedScreens&) = delete;
  ScopedScreens& operator=(const ScopedScreens&) = delete;

 private:
  std::vector<QRect> previous_;
};

}  // namespace wavesmith
