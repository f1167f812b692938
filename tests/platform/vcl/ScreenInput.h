#pragma once
// Real input on controls of the window framework, for tests that run under the private X server
// (support/XServer.h): clicks at a point of a control, keys, and the popup menu on show with the
// places of its entries. Before each input Qt's requests reach the server (a window shown or
// moved a moment ago is where Qt thinks it is), so the input lands where the test aims.
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPoint>
#include <QWidget>
#include <string>

#include "platform/vcl/Controls.h"
#include "support/XServer.h"

namespace uitest {

inline QPoint OnScreen(const vcl::TControl* control, int x, int y) {
  return control->Widget()->mapToGlobal(QPoint(x, y));
}

class ScreenInput {
 public:
  // Button 1 left, 3 right.
  void ClickAt(QPoint p, int button = 1) {
    QGuiApplication::sync();
    x_.Click(p.x(), p.y(), button);
  }
  void Click(const vcl::TControl* control, int x, int y, int button = 1) {
    ClickAt(OnScreen(control, x, y), button);
  }
  void Key(const std::string& keysymName, bool shift = false) {
    QGuiApplication::sync();
    x_.Key(keysymName, shift);
  }
  void Type(const std::string& text) {
    QGuiApplication::sync();
    x_.Type(text);
  }

 private:
  testsupport::XInput x_;
};

// The popup menu on show, or null.
inline QMenu* ShownMenu() {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  return menu && menu->isVisible() ? menu : nullptr;
}

// The middle of the menu's index-th entry (separators count) on the screen.
inline QPoint MenuEntry(QMenu* menu, int index) {
  return menu->mapToGlobal(menu->actionGeometry(menu->actions().at(index)).center());
}

}  // namespace uitest
