#pragma once
// The Qt side of a control: a widget class that hands its events to the control first.
#include <QAbstractScrollArea>
#include <QEvent>
#include <QPaintEvent>
#include <QWidget>
#include <functional>
#include <utility>

#include "platform/vcl/Controls.h"

#include <QCursor>
#include <map>

namespace vcl {


uint16_t ToVirtualKey(int qtKey);
int FromVirtualKey(uint16_t vk);
TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b);
TMouseButton ButtonOf(Qt::MouseButton b);
// The modifiers of the key event being handled on this thread, null outside one: GetKeyState
// answers with them, as a Windows thread's key state goes with the message it handles.
const Qt::KeyboardModifiers* KeyEventModifiers();
QCursor ToQCursor(TCursor c);
// Cursors the program registers under its own numbers.
std::map<TCursor, QCursor>& CustomCursors();

struct HostBase {
  explicit HostBase(TControl* c) : control(c) {}
  virtual ~HostBase() = default;
  TControl* control;  // null once the control is gone
};

class ControlRouter {
 public:
  using Native = std::function<bool(QEvent*)>;
  // Runs the control's part of an event around the widget's own handling.
  static bool Event(TControl* c, QWidget* w, QEvent* e, const Native& native);
  // Paints a self-painted control through its canvas; false leaves the widget to paint.
  static bool Paint(TControl* c, QWidget* w, QPaintEvent* e);
};

template <class W>
class Hosted : public W, public HostBase {
 public:
  template <class... A>
  explicit Hosted(TControl* c, A&&... args) : W(std::forward<A>(args)...), HostBase(c) {}

 protected:
  bool event(QEvent* e) override {
    if (!control) return W::event(e);
    return ControlRouter::Event(control, this, e, [this](QEvent* ev) { return W::event(ev); });
  }
  void paintEvent(QPaintEvent* e) override {
    if (!control || !ControlRouter::Paint(control, this, e)) W::paintEvent(e);
  }
};

// Scroll areas get their mouse through the viewport.
template <class W>
class ScrollHosted : public Hosted<W> {
 public:
  using Hosted<W>::Hosted;

 protected:
  bool viewportEvent(QEvent* e) override {
    if (!this->control || e->type() == QEvent::Paint || e->type() == QEvent::Resize) return W::viewportEvent(e);
    return ControlRouter::Event(this->control, this->viewport(), e,
                                [this](QEvent* ev) { return W::viewportEvent(ev); });
  }
};

using HostWidget = Hosted<QWidget>;

}  // namespace vcl
