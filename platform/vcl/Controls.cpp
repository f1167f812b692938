/*
 * Connects the component-style control classes to Qt widgets. ControlRouter turns each Qt event a
 * host widget receives into key, mouse, focus, drag and context-menu calls on the control behind
 * it, and paints self-painted controls into an off-screen image through a TCanvas. DragManager is
 * one shared state machine for drags between controls, running from a pending press past a
 * movement threshold to a drop or a cancel. TControl keeps bounds, visibility, font, colour and
 * text in fields and pushes them to its widget once one is attached. TWinControl adds child lists,
 * tab order, focus policy and the strip-by-strip alignment of aligned children.
 */
#include "platform/vcl/Controls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <map>

#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/QtBridge.h"
#include "platform/vcl/QtHost.h"
#include "platform/vcl/TestHooks.h"

namespace vcl {

// Per-control Qt state: the widget (the QPointer turns null if Qt deletes it), the host that
// routes its events, the paint buffer, and a canvas over that buffer made on first use.
struct TControl::Native {
  QPointer<QWidget> widget;
  vcl::HostBase* host = nullptr;
  QImage buffer;
  std::unique_ptr<TCanvas> canvas;
};


// ---------------------------------------------------------------- cursors

std::map<TCursor, QCursor>& CustomCursors() {
  // A function-local static, so the map is built on first use whenever registration happens.
  static std::map<TCursor, QCursor> m;
  return m;
}

// Known cursor ids map to Qt shapes, and crSizeWE and crHSplit share one shape. Any other id is
// looked up among the custom cursors, and unknown ids fall back to the arrow.
QCursor ToQCursor(TCursor c) {
  switch (c) {
    case crNone: return QCursor(Qt::BlankCursor);
    case crCross: return QCursor(Qt::CrossCursor);
    case crIBeam: return QCursor(Qt::IBeamCursor);
    case crSizeWE: case crHSplit: return QCursor(Qt::SplitHCursor);
    case crVSplit: return QCursor(Qt::SplitVCursor);
    case crHourGlass: return QCursor(Qt::WaitCursor);
    case crDrag: case crMultiDrag: return QCursor(Qt::DragMoveCursor);
    case crNoDrop: return QCursor(Qt::ForbiddenCursor);
    case crHandPoint: return QCursor(Qt::PointingHandCursor);
    default: break;
  }
  auto it = CustomCursors().find(c);
  if (it != CustomCursors().end()) return it->second;
  return QCursor(Qt::ArrowCursor);
}

// ---------------------------------------------------------------- key and mouse mapping

// Shift and Control, as the platform numbers them.
constexpr uint16_t kVkShift = 0x10;
constexpr uint16_t kVkControl = 0x11;

// Qt key codes for A to Z and 0 to 9 equal their ASCII codes, so they pass through unchanged. F1
// to F24 are offset from VK_F1, so Qt::Key_F3 gives VK_F1 + 2. Keys without a mapping give 0,
// which the router treats as no virtual key.
uint16_t ToVirtualKey(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint16_t>(key);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint16_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return kVkShift;
    case Qt::Key_Control: return kVkControl;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

// The reverse mapping does not bring back Backtab or Enter: VK_TAB gives Key_Tab and VK_RETURN
// gives Key_Return. Unmapped codes give 0.
int FromVirtualKey(uint16_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  if (vk >= VK_F1 && vk < VK_F1 + 24) return Qt::Key_F1 + (vk - VK_F1);
  switch (vk) {
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case kVkShift: return Qt::Key_Shift;
    case kVkControl: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    default: return 0;
  }
}

// The shift state combines keyboard modifiers and held mouse buttons; key events pass
// Qt::NoButton.
TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
  TShiftState s;
  if (m & Qt::ShiftModifier) s << ssShift;
  if (m & Qt::ControlModifier) s << ssCtrl;
  if (m & Qt::AltModifier) s << ssAlt;
  if (b & Qt::LeftButton) s << ssLeft;
  if (b & Qt::RightButton) s << ssRight;
  if (b & Qt::MiddleButton) s << ssMiddle;
  return s;
}

// Any button other than right or middle counts as left.
TMouseButton ButtonOf(Qt::MouseButton b) {
  if (b == Qt::RightButton) return mbRight;
  if (b == Qt::MiddleButton) return mbMiddle;
  return mbLeft;
}

// ---------------------------------------------------------------- drag and drop inside the program

class DragManager {
 public:
  static DragManager& Get() {
    static DragManager d;
    return d;
  }

  // Begin first cancels any drag in progress, which ends it without a drop and calls DoEndDrag on
  // its source. A non-immediate drag stays pending until the pointer has moved threshold pixels
  // (Manhattan distance) from globalStart; a negative threshold means 5.
  void Begin(TControl* source, bool immediate, int threshold, QPoint globalStart) {
    Cancel();
    source_ = source;
    pending_ = !immediate;
    active_ = immediate;
    threshold_ = threshold < 0 ? 5 : threshold;
    start_ = globalStart;
    target_ = nullptr;
    accepted_ = false;
    if (active_) Start();
  }

  // True for the source of a pending or active drag, so that control's mouse moves go to the
  // manager instead of MouseMove.
  bool Involves(const TControl* c) const { return source_ == c && (pending_ || active_); }
  bool Active() const { return active_; }

  // Example: with threshold 5 and start (100,100), a move to (102,102) has Manhattan length 4 and
  // is ignored, while (103,102) gives 5 and starts the drag.
  void Move(QPoint global) {
    if (!source_) return;
    if (pending_) {
      if ((global - start_).manhattanLength() < threshold_) return;
      pending_ = false;
      active_ = true;
      Start();
    }
    TControl* over = TargetAt(global);
    // A target being left gets dsDragLeave, a new target gets dsDragEnter and the same target gets
    // dsDragMove. Each answer replaces accepted_, and no target means not accepted.
    if (over != target_) {
      if (target_) Ask(target_, global, dsDragLeave);
      target_ = over;
      accepted_ = target_ && Ask(target_, global, dsDragEnter);
    } else if (target_) {
      accepted_ = Ask(target_, global, dsDragMove);
    }
    // Start pushed exactly one override cursor, and this replaces it instead of stacking another,
    // so the single restore in Reset pops it.
    QApplication::changeOverrideCursor(ToQCursor(accepted_ ? source_->DragCursor() : crNoDrop));
  }

  // The button was released (or the drag was ended from code).
  void Finish(QPoint global, bool drop) {
    if (!source_) return;
    if (active_) Move(global);
    TControl* source = source_;
    // Only an active drag that was accepted and is finished with drop set keeps its target.
    // Cancelled or refused drags end with a null target.
    TControl* target = drop && active_ && accepted_ ? target_ : nullptr;
    QPoint tp = target ? target->Widget()->mapFromGlobal(global) : QPoint();
    // The state is reset before any handler is called, so a handler that starts a new drag or
    // frees controls finds the manager idle.
    Reset();
    if (target) target->DragDrop(source, tp.x(), tp.y());
    // Without a target, the end position is given in the source's own coordinates.
    QPoint sp = source->Widget() ? source->Widget()->mapFromGlobal(global) : QPoint();
    source->DoEndDrag(target, target ? tp.x() : sp.x(), target ? tp.y() : sp.y());
  }

  void Cancel() {
    // A cancel finishes at the starting point without a drop.
    if (source_) Finish(start_, false);
  }

  // A control being freed drops out of the drag.
  void Forget(TControl* c) {
    // Forgetting the source drops the drag without DoEndDrag, because the source is being
    // destroyed.
    if (target_ == c) target_ = nullptr;
    if (source_ == c) Reset();
  }

 private:
  void Start() { QApplication::setOverrideCursor(ToQCursor(source_->DragCursor())); }

  void Reset() {
    if (active_) QApplication::restoreOverrideCursor();
    source_ = nullptr;
    target_ = nullptr;
    pending_ = active_ = accepted_ = false;
  }

  // A disabled control under the pointer hands the drop test to its nearest enabled parent.
  static TControl* TargetAt(QPoint global) {
    QWidget* w = QApplication::widgetAt(global);
    TControl* c = FindControl(w);
    while (c && !c->Enabled()) c = c->Parent();
    return c;
  }

  // accept starts false, and TControl::DragOver turns it true only when OnDragOver is assigned.
  bool Ask(TControl* target, QPoint global, TDragState state) {
    QPoint p = target->Widget()->mapFromGlobal(global);
    bool accept = false;
    target->DragOver(source_, p.x(), p.y(), state, accept);
    return accept;
  }

  TControl* source_ = nullptr;
  TControl* target_ = nullptr;
  bool pending_ = false, active_ = false, accepted_ = false;
  int threshold_ = 5;
  QPoint start_;
};

// ---------------------------------------------------------------- event routing

namespace {

// Events can come from a child widget of the control's main widget, so positions are mapped into
// the main widget.
QPoint MapToControl(TControl* c, QWidget* w, QPoint p) {
  QWidget* main = c->Widget();
  if (!main || w == main) return p;
  return w->mapTo(main, p);
}

// Global position of the last mouse press; a non-immediate BeginDrag measures its threshold from
// here.
QPoint lastPressGlobal;

// Points to the modifiers of the key event being handled on this thread, or is null outside key
// handling; KeyEventModifiers reads it.
thread_local const Qt::KeyboardModifiers* keyEventModifiers = nullptr;

class KeyEventScope {
 public:
  // The scope saves the previous pointer and restores it when it ends, so a nested key event gives
  // the outer one back.
  explicit KeyEventScope(Qt::KeyboardModifiers m) : mods_(m), was_(keyEventModifiers) { keyEventModifiers = &mods_; }
  ~KeyEventScope() { keyEventModifiers = was_; }
  KeyEventScope(const KeyEventScope&) = delete;
  KeyEventScope& operator=(const KeyEventScope&) = delete;

 private:
  const Qt::KeyboardModifiers mods_;
  const Qt::KeyboardModifiers* const was_;
};

}  // namespace

const Qt::KeyboardModifiers* KeyEventModifiers() { return keyEventModifiers; }

// Returns what the native handler returns where an event is passed through, and true where the
// control consumed it.
bool ControlRouter::Event(TControl* c, QWidget* w, QEvent* e, const Native& native) {
  switch (e->type()) {
    case QEvent::KeyPress: {
      auto* wc = dynamic_cast<TWinControl*>(c);
      // Only windowed controls get key handling; others get the native behaviour alone.
      if (!wc) return native(e);
      auto* ke = static_cast<QKeyEvent*>(e);
      const KeyEventScope held(ke->modifiers());
      uint16_t vk = ToVirtualKey(ke->key());
      TShiftState shift = ShiftOf(ke->modifiers(), Qt::NoButton);
      TCustomForm* form = GetParentForm(wc);
      // The form's tab order is brought up to date before Tab is handled.
      if (vk == VK_TAB && form) form->EnsureTabOrder();
      // Return and Escape go to the form's DialogKey (default and cancel buttons) unless the
      // focused control wants them itself.
      if (vk == VK_RETURN || vk == VK_ESCAPE) {
        if (!wc->WantsKey(vk) && form && form->DialogKey(vk, wc)) {
          e->accept();
          return true;
        }
      }
      if (vk) {
        // Short cuts of the popup menus of the control and its parents.
        const TShortCut sc = ShortCut(vk, shift);
        // The search walks from the focused control up to the top parent. The first popup menu
        // with an item for this short cut wins, and that item is clicked.
        for (TControl* p = wc; p; p = p->Parent())
          if (p->popupMenu_)
            if (TMenuItem* item = p->popupMenu_->Items()->FindShortCut(sc)) {
              item->Click();
              e->accept();
              return true;
            }
      }
      // With KeyPreview the form sees the key before the control. A handler that sets vk to 0
      // consumes it, and the control never sees it.
      if (form && form != wc && form->KeyPreview() && vk) {
        static_cast<TWinControl*>(form)->KeyDown(vk, shift);
        if (!vk) {
          e->accept();
          return true;
        }
      }
      if (vk) {
        wc->KeyDown(vk, shift);
        if (!vk) {
          e->accept();
          return true;
        }
      }
      // Only single-character text goes through KeyPress, and its handlers may change or clear the
      // character.
      QString text = ke->text();
      if (text.size() == 1) {
        char16_t ch = text[0].unicode();
        // X11 gives Ctrl+Space as the character 0; Windows as a blank with Ctrl held.
        if (ch == 0 && ke->key() == Qt::Key_Space) ch = u' ';
        const char16_t was = ch;
        if (form && form != wc && form->KeyPreview()) static_cast<TWinControl*>(form)->KeyPress(ch);
        // A character cleared by the form's preview is not passed to the control.
        if (ch) wc->KeyPress(ch);
        if (!ch) {
          e->accept();
          return true;
        }
        // A changed character reaches the native widget as a new key event carrying it, so a
        // handler that maps 'a' to 'A' makes the widget receive 'A'.
        if (ch != was) {
          QKeyEvent changed(QEvent::KeyPress, ke->key(), ke->modifiers(), QString(QChar(ch)), ke->isAutoRepeat());
          native(&changed);
          e->accept();
          return true;
        }
      }
      // Key presses that get this far are always marked accepted after native handling, so they do
      // not travel on to parent widgets.
      native(e);
      e->accept();
      return true;
    }
    case QEvent::KeyRelease: {
      auto* wc = dynamic_cast<TWinControl*>(c);
      if (!wc) return native(e);
      auto* ke = static_cast<QKeyEvent*>(e);
      const KeyEventScope held(ke->modifiers());
      uint16_t vk = ToVirtualKey(ke->key());
      if (vk) wc->KeyUp(vk, ShiftOf(ke->modifiers(), Qt::NoButton));
      native(e);
      e->accept();
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(e);
      QPointer<QWidget> guard(w);
      if (!c->Enabled()) return native(e);
      auto* wc = dynamic_cast<TWinControl*>(c);
      // A left press on a control that takes click focus but is no tab stop goes through SetFocus,
      // which also records the form's active control.
      if (wc && me->button() == Qt::LeftButton && !wc->TabStop() && wc->AcceptsClickFocus() && wc->CanFocus())
        wc->SetFocus();
      native(e);
      QPoint p = MapToControl(c, w, me->pos());
      lastPressGlobal = me->globalPos();
      if (me->button() == Qt::LeftButton) {
        c->pressed_ = true;
        // dmAutomatic starts a pending drag from the press position recorded just above.
        if (c->dragMode_ == dmAutomatic) c->BeginDrag(false);
      }
      c->MouseDown(ButtonOf(me->button()), ShiftOf(me->modifiers(), me->buttons()), p.x(), p.y());
      e->accept();
      return true;
    }
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(e);
      if (!c->Enabled()) return native(e);
      native(e);
      QPoint p = MapToControl(c, w, me->pos());
      if (me->button() == Qt::LeftButton) c->DblClick();
      // A double click is also reported as a second MouseDown with ssDouble added.
      c->MouseDown(ButtonOf(me->button()), ShiftOf(me->modifiers(), me->buttons()) << ssDouble, p.x(), p.y());
      e->accept();
      return true;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(e);
      native(e);
      // While this control is a drag source, moves drive the drag and MouseMove is not called.
      if (DragManager::Get().Involves(c)) {
        DragManager::Get().Move(me->globalPos());
      } else {
        QPoint p = MapToControl(c, w, me->pos());
        c->MouseMove(ShiftOf(me->modifiers(), me->buttons()), p.x(), p.y());
      }
      e->accept();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(e);
      native(e);
      QPoint p = MapToControl(c, w, me->pos());
      // A left release ends the drag with a drop, and neither MouseUp nor Click is sent then.
      if (DragManager::Get().Involves(c) && me->button() == Qt::LeftButton) {
        c->pressed_ = false;
        DragManager::Get().Finish(me->globalPos(), true);
      } else {
        c->MouseUp(ButtonOf(me->button()), ShiftOf(me->modifiers(), me->buttons()), p.x(), p.y());
        if (me->button() == Qt::LeftButton && c->pressed_) {
          c->pressed_ = false;
          // Click fires on release only when the control clicks on mouse up, is enabled, was
          // pressed with the left button, and is released inside its client rectangle.
          if (c->ClicksOnMouseUp() && c->Enabled() && c->ClientRect().Contains(TPoint(p.x(), p.y()))) c->Click();
        }
      }
      e->accept();
      return true;
    }
    case QEvent::Enter: {
      bool r = native(e);
      c->MouseEnter();
      return r;
    }
    case QEvent::Leave: {
      bool r = native(e);
      c->MouseLeave();
      return r;
    }
    case QEvent::FocusIn: {
      bool r = native(e);
      auto reason = static_cast<QFocusEvent*>(e)->reason();
      // Focus changes caused by popups or window activation do not fire DoEnter, so opening a menu
      // does not count as leaving a control.
      if (auto* wc = dynamic_cast<TWinControl*>(c))
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) wc->DoEnter();
      return r;
    }
    case QEvent::FocusOut: {
      bool r = native(e);
      auto reason = static_cast<QFocusEvent*>(e)->reason();
      if (auto* wc = dynamic_cast<TWinControl*>(c))
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) wc->DoExit();
      return r;
    }
    case QEvent::ContextMenu: {
      auto* ce = static_cast<QContextMenuEvent*>(e);
      QPoint p = MapToControl(c, w, ce->pos());
      bool handled = false;
      // OnContextPopup can set handled to stop the control's own popup menu from opening.
      if (c->OnContextPopup) c->OnContextPopup(c, TPoint(p.x(), p.y()), handled);
      if (handled) {
        e->accept();
        return true;
      }
      if (c->popupMenu_ && c->popupMenu_->AutoPopup()) {
        c->popupMenu_->SetPopupComponent(c);
        c->popupMenu_->Popup(ce->globalPos().x(), ce->globalPos().y());
        e->accept();
        return true;
      }
      e->ignore();  // the parent's menu, as on the platform
      return false;
    }
    default:
      break;
  }
  // Any other event goes first to a form's WindowEvent, and the native handler runs only if the
  // form leaves handled false.
  if (auto* form = dynamic_cast<TCustomForm*>(c)) {
    bool handled = false;
    bool r = form->WindowEvent(e, handled);
    if (handled) return r;
  }
  return native(e);
}

// Returns false for controls that are not self-painted, which leaves painting to the widget. The
// buffer is made again whenever the widget size changes. A null image, such as one of zero size,
// paints nothing but still counts as handled.
bool ControlRouter::Paint(TControl* c, QWidget* w, QPaintEvent* e) {
  if (!c->SelfPainted()) return false;
  QImage& buf = c->native_->buffer;
  if (buf.size() != w->size()) buf = QImage(w->size(), QImage::Format_ARGB32_Premultiplied);
  if (buf.isNull()) return true;
  // Opaque controls start from their own colour and others from transparent before PaintTo draws.
  buf.fill(c->OpaquePaint() ? ToQColor(c->color_) : QColor(Qt::transparent));
  TCanvas* canvas = c->ControlCanvas();
  canvas->SetTarget(&buf);
  canvas->ResetClipRect();
  // The clip is limited to the rectangle the paint event asks for.
  canvas->SetClipRect(FromQRect(e->rect()));
  canvas->Font()->Assign(&c->font_);
  canvas->Brush()->SetColor(c->color_);
  // The painting control is recorded for the test hooks and the outer one is put back afterwards,
  // so nested paints keep the right value.
  const TControl* outer = testhooks::detail::SetPaintingControl(c);
  c->PaintTo(*canvas);
  testhooks::detail::SetPaintingControl(outer);
  canvas->ResetClipRect();
  QPainter p(w);
  // Only the requested rectangle is copied to the widget.
  p.drawImage(e->rect().topLeft(), buf, e->rect());
  return true;
}


// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), native_(std::make_unique<Native>()) {
  // Any change to the font through OnChange stops following the parent font. ParentFontChanged
  // sets parentFont_ back after its own Assign.
  font_.OnChange = [this](TObject*) {
    parentFont_ = false;
    FontChanged();
  };
}

TControl::~TControl() {
  // Drag and popup-menu links are dropped first, so neither keeps a pointer to this control.
  vcl::DragManager::Get().Forget(this);
  if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
  if (parent_) parent_->RemoveControl(this);
  // The host is the widget itself: touch it only while it lives.
  if (native_->widget) {
    native_->host->control = nullptr;
    delete native_->widget.data();
  }
}

QWidget* TControl::Widget() const { return native_->widget.data(); }

// The property lets FindControl get from this widget, or any widget inside it, back to the
// control. The widget starts hidden, and ApplyVisibility shows it once the control has a parent.
// Font, colour and text stored before attaching are then pushed to it.
void TControl::AttachWidget(QWidget* w, vcl::HostBase* host) {
  native_->widget = w;
  native_->host = host;
  w->setProperty("zorvControl", QVariant::fromValue<void*>(this));
  w->setAttribute(Qt::WA_NoMousePropagation, false);
  // The platform reports mouse moves without a button held too (hover pictures rely on them).
  w->setMouseTracking(true);
  w->hide();
  ApplyFont();
  ApplyColor();
  ApplyText();
}

TCanvas* TControl::ControlCanvas() {
  // The canvas is made on first use over the paint buffer with the control's font, and FontChanged
  // keeps that font current afterwards.
  if (!native_->canvas) {
    native_->canvas = std::make_unique<TCanvas>(&native_->buffer);
    native_->canvas->Font()->Assign(&font_);
  }
  return native_->canvas.get();
}

// Negative sizes clamp to 0, so SetBounds(10,10,-5,20) stores width 0. An unchanged rectangle
// returns early with no realign. Otherwise the widget geometry is applied, an aligned control's
// parent realigns, the parent is told, and Resize runs only when the size changed.
void TControl::SetBounds(int l, int t, int w, int h) {
  w = std::max(0, w);
  h = std::max(0, h);
  if (l == left_ && t == top_ && w == width_ && h == height_) return;
  const bool resized = w != width_ || h != height_;
  left_ = l;
  top_ = t;
  width_ = w;
  height_ = h;
  ApplyGeometry();
  if (parent_ && align_ != alNone) parent_->Realign();
  if (parent_) parent_->ChildBoundsChanged();
  if (resized) Resize();
}

void TControl::ApplyGeometry() {
  QWidget* w = Widget();
  if (!w) return;
  applyingGeometry_ = true;
  // The widget is offset by the parent's client offset, so left_ and top_ stay relative to the
  // parent's client area. applyingGeometry_ is set only while Qt applies the geometry.
  const TPoint off = parent_ ? parent_->ClientOffset() : TPoint(0, 0);
  w->setGeometry(left_ + off.x, top_ + off.y, width_, height_);
  applyingGeometry_ = false;
}

void TControl::ApplyVisibility() {
  QWidget* w = Widget();
  if (!w) return;
  // A control without a parent stays hidden even when Visible is true.
  w->setVisible(visible_ && parent_ != nullptr);
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  if (parent_) parent_->Realign();
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  ApplyVisibility();
  // Showing or hiding an aligned control changes the room its siblings get.
  if (parent_ && align_ != alNone) parent_->Realign();
}

bool TControl::Showing() const {
  QWidget* w = Widget();
  return w && w->isVisible();
}

void TControl::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  if (QWidget* w = Widget()) w->setEnabled(e);
  EnabledChanged();
}

void TControl::SetCaption(const WideString& t) { SetTextValue(t); }

void TControl::SetTextValue(const WideString& t) {
  if (t == text_) return;
  text_ = t;
  ApplyText();
  TextChanged();
}

namespace {
int hintHidePause = 2500;
}

void SetHintHidePause(int ms) { hintHidePause = ms; }
int HintHidePause() { return hintHidePause; }

void TControl::SetHint(const WideString& h) {
  hint_ = h;
  if (QWidget* w = Widget()) {
    // With ShowHint off the tool tip is empty, but the hint text is kept for when it is turned
    // back on.
    w->setToolTip(showHint_ ? vcl::ToQString(hint_) : QString());
    w->setToolTipDuration(hintHidePause);
  }
}

void TControl::SetShowHint(bool s) {
  showHint_ = s;
  SetHint(hint_);
}

void TControl::SetParentFont(bool p) {
  if (p == parentFont_) return;
  // Turning ParentFont on copies the parent's font now. Without a parent it only records the flag,
  // which SetParent acts on later.
  if (p && parent_) {
    ParentFontChanged();
  } else {
    parentFont_ = p;
  }
}

void TControl::ParentFontChanged() {
  if (!parent_) return;
  font_.Assign(&parent_->font_);  // clears parentFont_ through OnChange
  parentFont_ = true;
}

void TControl::SetColor(TColor c) {
  // Setting any colour, even the current one, stops following the parent's colour.
  parentColor_ = false;
  if (c == color_) return;
  color_ = c;
  ColorChanged();
}

void TControl::SetParentColor(bool p) {
  parentColor_ = p;
  if (p) ParentColorChanged();
}

void TControl::ParentColorChanged() {
  if (!parent_ || !parentColor_) return;
  if (color_ == parent_->color_) return;
  color_ = parent_->color_;
  ColorChanged();
}

// The old parent drops the control before the new one takes it. The widget then moves into the new
// parent's client widget, and its geometry is applied again with the new client offset. Parent
// font and colour are inherited after that, and visibility is applied last, which hides the widget
// when the parent is null.
void TControl::SetParent(TWinControl* p) {
  if (p == parent_) return;
  if (parent_) parent_->RemoveControl(this);
  parent_ = nullptr;
  if (p) p->InsertControl(this);
  if (QWidget* w = Widget()) {
    w->setParent(p ? p->ClientWidget() : nullptr);
    ApplyGeometry();
  }
  if (p) {
    if (parentFont_) ParentFontChanged();
    if (parentColor_) ParentColorChanged();
    if (align_ != alNone) p->Realign();
  }
  ApplyVisibility();
}

void TControl::SetCursor(TCursor c) {
  cursor_ = c;
  if (QWidget* w = Widget()) {
    if (c == crDefault)
      w->unsetCursor();
    else
      w->setCursor(vcl::ToQCursor(c));
  }
}

// The free notification lets the menu's destruction clear popupMenu_ through Notification.
void TControl::SetPopupMenu(TPopupMenu* m) {
  if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
  popupMenu_ = m;
  if (m) m->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == popupMenu_) popupMenu_ = nullptr;
}

void TControl::BeginDrag(bool Immediate, int Threshold) {
  // A non-immediate drag measures from the last press, and an immediate one from the current
  // cursor position.
  QPoint start = vcl::lastPressGlobal;
  if (Immediate) start = QCursor::pos();
  vcl::DragManager::Get().Begin(this, Immediate, Threshold, start);
}

bool TControl::Dragging() const { return vcl::DragManager::Get().Involves(this) && vcl::DragManager::Get().Active(); }

void TControl::EndDrag(bool Drop) {
  if (vcl::DragManager::Get().Involves(this)) vcl::DragManager::Get().Finish(QCursor::pos(), Drop);
}

void TControl::Invalidate() {
  if (QWidget* w = Widget()) w->update();
}

void TControl::Repaint() {
  // Repaint paints at once only when the widget is visible; otherwise it schedules an update.
  if (QWidget* w = Widget()) {
    if (w->isVisible())
      w->repaint();
    else
      w->update();
  }
}

void TControl::Update() { Repaint(); }

void TControl::BringToFront() {
  if (parent_) {
    // The order of the parent's control list follows the z order, last at the front, matching
    // raise here and lower in SendToBack.
    auto& v = parent_->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    v.push_back(this);
  }
  if (QWidget* w = Widget()) w->raise();
}

void TControl::SendToBack() {
  if (parent_) {
    auto& v = parent_->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    v.insert(v.begin(), this);
  }
  if (QWidget* w = Widget()) w->lower();
}

TPoint TControl::ClientToScreen(TPoint p) const {
  QWidget* w = Widget();
  return w ? vcl::FromQPoint(w->mapToGlobal(vcl::ToQPoint(p))) : p;
}

TPoint TControl::ScreenToClient(TPoint p) const {
  QWidget* w = Widget();
  return w ? vcl::FromQPoint(w->mapFromGlobal(vcl::ToQPoint(p))) : p;
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

// Builds a message, dispatches it, and returns whatever Result the handlers leave in it;
// DefaultHandler here leaves it untouched.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  Dispatch(m);
  return m.Result;
}

void TControl::Dispatch(TMessage& message) { DefaultHandler(message); }

void TControl::DefaultHandler(TMessage&) {}

void TControl::FontChanged() {
  ApplyFont();
  if (native_->canvas) native_->canvas->Font()->Assign(&font_);
  Invalidate();
}

void TControl::EnabledChanged() { Invalidate(); }

void TControl::ColorChanged() {
  ApplyColor();
  Invalidate();
}

void TControl::TextChanged() { Invalidate(); }

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, b, s, x, y);
}
void TControl::MouseMove(TShiftState s, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, s, x, y);
}
void TControl::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, b, s, x, y);
}
void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::DragOver(TObject* source, int x, int y, TDragState state, bool& accept) {
  // Without OnDragOver nothing is accepted. With it, accept starts true and the handler may
  // refuse.
  accept = false;
  if (OnDragOver) {
    accept = true;
    OnDragOver(this, source, x, y, state, accept);
  }
}

void TControl::DragDrop(TObject* source, int x, int y) {
  if (OnDragDrop) OnDragDrop(this, source, x, y);
}

void TControl::DoEndDrag(TObject* target, int x, int y) {
  if (OnEndDrag) OnEndDrag(this, target, x, y);
}

void TControl::PaintTo(TCanvas&) {}

void TControl::ApplyFont() {
  QWidget* w = Widget();
  if (!w) return;
  w->setFont(font_.ToQFont());
  QPalette pal = w->palette();
  QColor c = vcl::ToQColor(font_.Color());
  // The font colour goes to the WindowText, Text and ButtonText roles, so labels, editors and
  // buttons all show it.
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::Text, c);
  pal.setColor(QPalette::ButtonText, c);
  w->setPalette(pal);
}

void TControl::ApplyColor() {
  QWidget* w = Widget();
  if (!w) return;
  QPalette pal = w->palette();
  QColor c = vcl::ToQColor(color_);
  // The control colour goes to the Window, Base and Button palette roles.
  pal.setColor(QPalette::Window, c);
  pal.setColor(QPalette::Base, c);
  pal.setColor(QPalette::Button, c);
  w->setPalette(pal);
}

void TControl::ApplyText() {}

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  if (handle_) DeallocateHWnd(handle_);
  handle_ = nullptr;
  // A windowed control frees the controls placed on it, whoever owns them.
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    RemoveControl(c);
    c->Free();
  }
}

QWidget* TWinControl::ClientWidget() const { return Widget(); }

HWND TWinControl::Handle() {
  // The handle is made on first request, and messages sent to it go to Dispatch.
  if (!handle_) handle_ = AllocateHWnd([this](TMessage& m) { Dispatch(m); });
  return handle_;
}

bool TWinControl::ContainsControl(const TControl* c) const {
  // A control counts as containing itself.
  for (; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

void TWinControl::InsertControl(TControl* c) {
  controls_.push_back(c);
  c->parent_ = this;
  // Only windowed children join the tab list, appended in insertion order, and the parent form is
  // told.
  if (auto* wc = dynamic_cast<TWinControl*>(c)) {
    tabList_.push_back(wc);
    if (TCustomForm* f = GetParentForm(this)) f->TabOrderChanged();
  }
}

void TWinControl::RemoveControl(TControl* c) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
  if (auto* wc = dynamic_cast<TWinControl*>(c))
    tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), wc), tabList_.end());
  c->parent_ = nullptr;
  // Removing an aligned child gives its space back to the others.
  if (c->align_ != alNone) Realign();
}

int TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  auto& v = Parent()->tabList_;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

void TWinControl::SetTabOrder(int order) {
  TWinControl* p = Parent();
  if (!p) return;
  auto& v = p->tabList_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  // The order is clamped after this control is taken out. With three other siblings,
  // SetTabOrder(10) puts it last at 3 and SetTabOrder(-1) first at 0.
  order = std::clamp(order, 0, static_cast<int>(v.size()));
  v.insert(v.begin() + order, this);
  if (TCustomForm* f = GetParentForm(this)) f->TabOrderChanged();
}

void TWinControl::SetTabStop(bool t) {
  if (t == tabStop_) return;
  tabStop_ = t;
  ApplyFocusPolicy();
  if (TCustomForm* f = GetParentForm(this)) f->TabOrderChanged();
}

void TWinControl::ApplyFocusPolicy() {
  QWidget* w = Widget();
  if (!w) return;
  // A press gives the focus only to the control pressed, and only when it takes the focus on a
  // click. Qt would hand it on to the nearest parent that takes click focus (a frame is a tab
  // stop): a press on a panel of a page, a right press for its menu too, would leave the keys to
  // the page and the menu would give the focus back there.
  int policy = Qt::NoFocus;
  // The flags add up, so a tab stop that takes click focus gets Qt::StrongFocus.
  if (tabStop_) policy |= Qt::TabFocus;
  if (AcceptsClickFocus()) policy |= Qt::ClickFocus;
  w->setFocusPolicy(static_cast<Qt::FocusPolicy>(policy));
}

bool TWinControl::CanFocus() const {
  QWidget* w = Widget();
  if (!w || !w->isVisible()) return false;
  // The widget must be visible, and every control up the parent chain must be enabled and visible.
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Enabled() || !c->Visible()) return false;
  return true;
}

bool TWinControl::Focused() const {
  QWidget* w = Widget();
  return w && (w->hasFocus() || QApplication::focusWidget() == w);
}

void TWinControl::SetFocus() {
  QWidget* w = Widget();
  if (!w) return;
  // The form's active control is recorded first. A widget with NoFocus gets ClickFocus so that Qt
  // accepts setFocus at all.
  if (TCustomForm* f = GetParentForm(this)) f->SetActiveControlValue(this);
  if (w->focusPolicy() == Qt::NoFocus) w->setFocusPolicy(Qt::ClickFocus);
  w->setFocus(Qt::OtherFocusReason);
}

void TWinControl::ReapplyChildGeometry() {
  for (TControl* c : controls_) c->ApplyGeometry();
}

void TWinControl::EnableAlign() {
  // Each call lowers the lock by one, and the call that brings it to zero runs the held-back
  // Realign. At zero the call does nothing.
  if (alignLock_ > 0 && --alignLock_ == 0) Realign();
}

void TWinControl::Realign() {
  // aligning_ stops the recursion that would follow when the SetBounds calls made by AlignControls
  // ask this parent to realign.
  if (alignLock_ > 0 || aligning_) return;
  aligning_ = true;
  TRect r = ClientRect();
  AlignControls(r);
  aligning_ = false;
}

// Example: a 200x100 client area with a top child of height 20, a left child of width 50 and a
// client child gives the top child (0,0,200,20), the left child (0,20,50,80) and the client child
// (50,20,150,80). Within a pass, children go in controls_ order, and hidden ones are skipped.
void TWinControl::AlignControls(TRect& rect) {
  // Top, bottom, left, right, then the client: each takes its strip off what is left.
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : controls_) {
      if (c->align_ != pass || !c->visible_) continue;
      switch (pass) {
        case alTop:
          c->SetBounds(rect.Left, rect.Top, rect.Width(), c->height_);
          rect.Top += c->height_;
          break;
        case alBottom:
          c->SetBounds(rect.Left, rect.Bottom - c->height_, rect.Width(), c->height_);
          rect.Bottom -= c->height_;
          break;
        case alLeft:
          c->SetBounds(rect.Left, rect.Top, c->width_, rect.Height());
          rect.Left += c->width_;
          break;
        case alRight:
          c->SetBounds(rect.Right - c->width_, rect.Top, c->width_, rect.Height());
          rect.Right -= c->width_;
          break;
        case alClient:
          c->SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
          break;
        default:
          break;
      }
    }
  }
}

void TWinControl::Resize() {
  // Children are realigned before OnResize fires.
  Realign();
  TControl::Resize();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  // Children that follow the parent font get the new one, and their own FontChanged passes it
  // further down.
  for (TControl* c : controls_)
    if (c->parentFont_) c->ParentFontChanged();
}

void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  // Children that follow the parent colour get the new one, and ColorChanged passes it further
  // down.
  for (TControl* c : controls_)
    if (c->parentColor_) c->ParentColorChanged();
}

void TWinControl::EnabledChanged() { TControl::EnabledChanged(); }

bool TWinControl::WantsKey(uint16_t) const { return false; }

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  // key is passed by reference, and a handler that sets it to 0 consumes the key, which the router
  // checks.
  if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}
void TWinControl::KeyPress(char16_t& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}
void TWinControl::DoEnter() {
  // The control becomes the form's active control before OnEnter fires.
  if (TCustomForm* f = GetParentForm(this)) f->SetActiveControlValue(this);
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// Searches depth first in controls_ order. The first focusable default button (Return with
// toDefault) or cancel button (Escape with toCancel) is clicked. Hidden windowed children are not
// searched, and false means no button took the key.
bool TWinControl::OfferDialogKey(uint16_t vk, bool toDefault, bool toCancel) {
  for (TControl* c : controls_) {
    if (((vk == VK_RETURN && toDefault && c->IsDefaultButton()) || (vk == VK_ESCAPE && toCancel && c->IsCancelButton())) &&
        static_cast<TWinControl*>(c)->CanFocus()) {
      c->Click();
      return true;
    }
    if (auto* wc = dynamic_cast<TWinControl*>(c))
      if (wc->visible_ && wc->OfferDialogKey(vk, toDefault, toCancel)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- graphic and custom controls

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {
  // The host widget acts as both the widget and the host that routes its events.
  auto* w = new vcl::HostWidget(this);
  AttachWidget(w, w);
}

void TGraphicControl::PaintTo(TCanvas&) { Paint(); }

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {
  auto* w = new vcl::HostWidget(this);
  // WA_OpaquePaintEvent tells Qt the control paints its whole area, so Qt does not clear the
  // background first. Focus policy is applied after attaching, once the widget exists.
  w->setAttribute(Qt::WA_OpaquePaintEvent);
  AttachWidget(w, w);
  ApplyFocusPolicy();
}

void TCustomControl::PaintTo(TCanvas&) { Paint(); }

// ---------------------------------------------------------------- lookups

TCustomForm* GetParentForm(const TControl* c) {
  while (c && c->Parent()) c = c->Parent();
  // Climbs to the top parent and returns it only if it is a form; otherwise the result is null.
  return const_cast<TCustomForm*>(dynamic_cast<const TCustomForm*>(c));
}

TControl* FindControl(QWidget* w) {
  // Walking up the parent widgets lets an event on an inner child widget find the control that
  // owns it.
  for (; w; w = w->parentWidget()) {
    QVariant v = w->property("zorvControl");
    if (v.isValid()) return static_cast<TControl*>(v.value<void*>());
  }
  return nullptr;
}

}  // namespace vcl
