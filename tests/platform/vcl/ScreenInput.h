#pragma once
// Real input on controls of the window framework, for tests that run under the private X server
// (support/XServer.h): clicks at a point of a control, keys, and the popup menu on show with the
// places of its entries. Before each input Qt's requests reach the server (a window shown or
// moved a moment ago is where Qt thinks it is), and a control's point is read from the server (a
// window manager frames and places a window, and Qt may not have heard yet), so the input lands
// where the test aims. A click returns once the program has its press: a window manager holds a
// press on a window until it has focused it, and keys typed meanwhile would overtake it.
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <string>

#include "platform/vcl/Controls.h"
#include "platform/vcl/TestHooks.h"
#include "support/XServer.h"

namespace uitest {

class ScreenInput {
 public:
  ~ScreenInput() {
    if (presses_ && qApp) qApp->removeEventFilter(presses_.get());
  }
  // Button 1 left, 3 right.
  void ClickAt(QPoint p, int button = 1) {
    if (!presses_) {
      presses_ = std::make_unique<PressCount>();
      qApp->installEventFilter(presses_.get());
    }
    const int before = presses_->count;
    QGuiApplication::sync();
    x_.Click(p.x(), p.y(), button);
    if (!vcl::testhooks::PumpUntil([&] { return presses_->count > before; }, 20000))
      ADD_FAILURE() << "the click at " << p.x() << "," << p.y() << " never reached the program";
  }
  void Click(const vcl::TControl* control, int x, int y, int button = 1) {
    ClickAt(OnScreen(control, x, y), button);
  }
  // A point of the control on the screen.
  QPoint OnScreen(const vcl::TControl* control, int x, int y) {
    QWidget* w = control->Widget();
    QWidget* top = w->window();
    const QPoint p = w->mapTo(top, QPoint(x, y));
    QGuiApplication::sync();
    const auto [sx, sy] = x_.OnScreen(top->winId(), p.x(), p.y());
    return QPoint(sx, sy);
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
  struct PressCount : QObject {
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress && o->isWidgetType()) ++count;
      return false;
    }
    int count = 0;
  };
  testsupport::XInput x_;
  std::unique_ptr<PressCount> presses_;
};

// The window is on the screen: the framework makes a window active as it asks for it to be shown,
// while the server (and a window manager) may show it only a moment later.
inline bool Exposed(const vcl::TControl* window) {
  QWindow* w = window->Widget()->windowHandle();
  return window->Widget()->isVisible() && w && w->isExposed();
}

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
