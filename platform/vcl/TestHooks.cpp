/*
 * Lets tests answer modal windows and common dialogs, send key presses and mouse clicks, pump the
 * loop until a condition holds, and capture pixels or drawn text. Modal answers wait in one queue
 * and dialog answers in another. ShowModal and the dialogs take them through the detail functions,
 * oldest first. With interception on, windows and dialogs that find no answer are logged, and
 * TakeUnansweredModals returns that log. Text capture works through a file-wide sink pointer and a
 * current painting control, which the painting code reads through detail.
 */
#include "platform/vcl/TestHooks.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPointer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QThread>
#include <QWidget>
#include <deque>
#include <mutex>

#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtBridge.h"
#include "platform/vcl/QtHost.h"
#include "platform/vcl/UiLoop.h"

namespace vcl {

namespace testhooks {

namespace {

// A queued answer and the form class it is meant for; an empty class name accepts any form.
struct Queued {
  ModalAnswer answer;
  AnsiString className;
};

std::deque<Queued>& Queue() {
  static std::deque<Queued> q;
  return q;
}
bool intercept = false;
std::deque<std::function<bool(TCommonDialog&)>>& DialogQueue() {
  static std::deque<std::function<bool(TCommonDialog&)>> q;
  return q;
}
// Entries read "ClassName (reason)", in the order they were recorded.
std::vector<AnsiString>& Unanswered() {
  static std::vector<AnsiString> v;
  return v;
}

}  // namespace

void QueueModalAnswer(ModalAnswer answer, const AnsiString& className) {
  Queue().push_back({std::move(answer), className});
}

void QueueModalResult(TModalResult result, const AnsiString& className) {
  QueueModalAnswer([result](TCustomForm& f) { f.SetModalResult(result); }, className);
}

void QueueModalClick(const AnsiString& componentName, const AnsiString& className) {
  QueueModalAnswer(
      [componentName](TCustomForm& f) {
        if (auto* c = dynamic_cast<TControl*>(FindComponentDeep(&f, componentName))) c->Click();
      },
      className);
}

void QueueModalKey(uint16_t vk, const AnsiString& className) {
  QueueModalAnswer([vk](TCustomForm& f) { PressKey(&f, vk); }, className);
}

void QueueDialogAnswer(std::function<bool(TCommonDialog& dialog)> answer) {
  DialogQueue().push_back(std::move(answer));
}

// Counts modal and dialog answers together.
size_t PendingModalAnswers() { return Queue().size() + DialogQueue().size(); }
void ClearModalAnswers() {
  Queue().clear();
  DialogQueue().clear();
}
void SetInterceptModals(bool on) { intercept = on; }
bool InterceptModals() { return intercept; }

std::vector<AnsiString> TakeUnansweredModals() {
  // Cleared after the move because a moved-from vector's contents are unspecified; this guarantees
  // the next read starts empty.
  auto v = std::move(Unanswered());
  Unanswered().clear();
  return v;
}

namespace detail {

// Only the front answer is considered. If it names another class, it stays queued and false is
// returned, so every later answer waits behind it.
bool TakeModalAnswer(const TCustomForm& form, ModalAnswer& out) {
  if (Queue().empty()) return false;
  Queued& q = Queue().front();
  if (!q.className.empty() && q.className != form.ClassName()) return false;
  out = std::move(q.answer);
  Queue().pop_front();
  return true;
}

void RecordUnanswered(const TCustomForm& form, const char* why) {
  Unanswered().push_back(form.ClassName() + " (" + why + ")");
}

// With nothing queued, the return is the intercept flag: true tells the dialog not to show itself,
// while answered stays false and ok is left untouched.
bool TakeDialogAnswer(TCommonDialog& dialog, bool& ok, bool& answered) {
  answered = false;
  Meddle("dialog");
  if (DialogQueue().empty()) {
    if (intercept) Unanswered().push_back(dialog.ClassName() + " (no answer)");
    return intercept;
  }
  auto answer = std::move(DialogQueue().front());
  DialogQueue().pop_front();
  ok = answer(dialog);
  answered = true;
  return true;
}

}  // namespace detail

void PressKey(TWinControl* target, uint16_t vk, TShiftState shift) {
  if (!target || !target->Widget()) return;
  // The key goes to the focused widget only when it lies in target's window; otherwise it goes to
  // target itself.
  QWidget* w = QApplication::focusWidget();
  if (!w || w->window() != target->Widget()->window()) w = target->Widget();
  int key = vcl::FromVirtualKey(vk);
  Qt::KeyboardModifiers mods;
  if (shift.Contains(ssShift)) mods |= Qt::ShiftModifier;
  if (shift.Contains(ssCtrl)) mods |= Qt::ControlModifier;
  if (shift.Contains(ssAlt)) mods |= Qt::AltModifier;
  QString text;
  // Letters are lowercased unless Shift is held: 'A' (65) becomes 'a' (65+32=97). Digits stay as
  // they are, and Ctrl+'C' below yields character 3.
  if (vk == VK_RETURN) text = QStringLiteral("\r");
  else if (vk == VK_ESCAPE) text = QString(QChar(0x1B));
  else if (vk == VK_BACK) text = QStringLiteral("\b");
  else if (vk == VK_TAB) text = QStringLiteral("\t");
  else if (vk == VK_SPACE) text = QStringLiteral(" ");
  else if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
    text = QString(QChar(shift.Contains(ssShift) || vk < 'A' ? vk : vk + 32));
  // Ctrl turns a letter into its control character, and the space into the character 0 (as X11 does).
  if (shift.Contains(ssCtrl) && vk >= 'A' && vk <= 'Z') text = QString(QChar(vk - 'A' + 1));
  if (shift.Contains(ssCtrl) && vk == VK_SPACE) text = QString(QChar(0));
  // A press handler may destroy the widget, for example by closing its window; the release is then
  // skipped.
  QPointer<QWidget> guard(w);
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
  if (!guard) return;
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &release);
}

void MouseClick(TControl* target, int x, int y, TMouseButton button, bool doubleClick) {
  if (!target || !target->Widget()) return;
  QWidget* w = target->Widget();
  QPoint p(x, y);
  // The widget that really sits under the point (a scroll area's viewport, a child).
  if (QWidget* child = w->childAt(p)) {
    // Retargets to the child only when it belongs to the same control, mapping the point into the
    // child's coordinates.
    if (FindControl(child) == target) {
      p = child->mapFrom(w, p);
      w = child;
    }
  }
  Qt::MouseButton b = button == mbRight ? Qt::RightButton : button == mbMiddle ? Qt::MiddleButton : Qt::LeftButton;
  QPointer<QWidget> guard(w);
  // Checks the guard before each event, so a handler that destroys the widget stops the rest of
  // the sequence.
  auto send = [&](QEvent::Type t, Qt::MouseButtons held) {
    if (!guard) return;
    QMouseEvent e(t, p, w->mapToGlobal(p), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  send(QEvent::MouseButtonPress, b);
  // A release reports no buttons held, because the button is already up.
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  if (doubleClick) {
    send(QEvent::MouseButtonDblClick, b);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
  }
  // The context menu event follows the release, and only if the widget still exists.
  if (b == Qt::RightButton && guard) {
    QContextMenuEvent ce(QContextMenuEvent::Mouse, p, w->mapToGlobal(p));
    QApplication::sendEvent(w, &ce);
  }
}

bool PumpUntil(const std::function<bool()>& cond, int boundMs) {
  // Delegates to the application's own pump when one exists; the loop below serves only without
  // it.
  if (Application) return Application->PumpUntil(cond, static_cast<uint32_t>(boundMs));
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    vcl::uiloop::ProcessMessages();
    if (cond()) return true;
    // The condition is tested before the deadline, so a condition that becomes true at the last
    // pump still returns true.
    if (timer.elapsed() > boundMs) return false;
    QThread::msleep(1);
  }
}

bool GrabToPng(TControl* control, const std::string& path) {
  if (!control || !control->Widget()) return false;
  QPixmap pm = control->Widget()->grab();
  if (pm.isNull()) return false;
  return pm.save(QString::fromStdString(path), "PNG");
}

namespace {
// Null whenever no recording is active, which makes AddTextDrawn a no-op.
std::vector<TextDrawn>* textSink = nullptr;
const TControl* paintingControl = nullptr;
}  // namespace

void RecordTextDrawn(std::vector<TextDrawn>* into) { textSink = into; }

std::vector<TextDrawn> GrabTextDrawn(TControl* control) {
  std::vector<TextDrawn> drawn;
  if (!control || !control->Widget()) return drawn;
  // The sink points at a local vector, so it must be reset to null before returning, or later
  // paints would write into freed memory.
  RecordTextDrawn(&drawn);
  control->Widget()->grab();
  RecordTextDrawn(nullptr);
  return drawn;
}

namespace detail {
bool RecordingText() { return textSink != nullptr; }
// Returns the previous control so a nested paint can restore it afterwards.
const TControl* SetPaintingControl(const TControl* control) {
  const TControl* before = paintingControl;
  paintingControl = control;
  return before;
}
void AddTextDrawn(const WideString& text, const TRect& ink, const TRect& clip) {
  if (textSink) textSink->push_back({paintingControl, text, ink, clip});
}
}  // namespace detail

TComponent* FindComponentDeep(const TComponent* root, const AnsiString& name) {
  if (!root) return nullptr;
  // Looks at the components root owns directly first, then searches each owned component depth
  // first; a null root yields null.
  if (TComponent* c = root->FindComponent(name)) return c;
  for (int i = 0; i < root->ComponentCount(); ++i)
    if (TComponent* c = FindComponentDeep(root->Components(i), name)) return c;
  return nullptr;
}

}  // namespace testhooks

}  // namespace vcl
