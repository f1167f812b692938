/*
 * Combines all screen rectangles into one and centres windows on it. The screens come from a
 * process-wide list that ScopedScreens fills; while that list is empty, Qt's screens are used.
 */
#include "editor/Desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <utility>

namespace wavesmith {

namespace {

// Set by ScopedScreens; used and set on the user-interface thread only.
std::vector<QRect>& GivenScreens() {
  static std::vector<QRect> screens;
  return screens;
}

}  // namespace

QRect DesktopRect() {
  // This is a copy, so appending Qt's screens never changes the list a ScopedScreens installed.
  std::vector<QRect> screens = GivenScreens();
  if (screens.empty())
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->geometry());
  QRect desktop;
  for (const QRect& screen : screens) desktop |= screen;
  return desktop;
}

void CenterOnDesktop(QWidget& window) {
  const QRect desktop = DesktopRect();
  // The offsets are measured from (0, 0), not from the desktop's left edge: a 3840 by 1080 desktop
  // and an 800 by 600 window give (1520, 240).
  window.move((desktop.width() - window.width()) / 2, (desktop.height() - window.height()) / 2);
}

ScopedScreens::ScopedScreens(std::vector<QRect> screens) : previous_(std::exchange(GivenScreens(), std::move(screens))) {}

ScopedScreens::~ScopedScreens() { GivenScreens() = std::move(previous_); }

}  // namespace wavesmith
