/*
 * Builds forms, scroll boxes, frames and the screen object on Qt widgets. Every form joins a
 * static list on construction and leaves it in its destructor; the deferred free that Release
 * posts checks that list first. A form keeps its outer size, client plus frame and caption, in its
 * own fields, pushes the client size into the Qt window in ApplyGeometry, and reads user changes
 * back in WindowEvent. Showing runs HandleNeeded for window flags and the owner link, then
 * placement, geometry, raising and focus. ShowModal runs its own message loop, which the test
 * queue answers when modals are intercepted.
 */
#include "platform/vcl/Forms.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>

#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtBridge.h"
#include "platform/vcl/QtHost.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiLoop.h"
#include "platform/win/System.h"

namespace vcl {

namespace {

// A function-local static is built on first use, so forms made during static initialisation still
// find the list.
std::vector<TCustomForm*>& AllForms() {
  static std::vector<TCustomForm*> v;
  return v;
}

TCustomForm* mainForm = nullptr;

// Tells whether the pointer is still a live form, which protects callbacks that run after the form
// may have been freed.
bool Alive(TCustomForm* f) {
  auto& v = AllForms();
  return std::find(v.begin(), v.end(), f) != v.end();
}

}  // namespace

// ---------------------------------------------------------------- scrolling controls, frames

TScrollingWinControl::TScrollingWinControl(TComponent* AOwner) : TScrollingWinControl(AOwner, true) {}

TScrollingWinControl::TScrollingWinControl(TComponent* AOwner, bool attach) : TWinControl(AOwner) {
  // With attach false, subclasses such as TScrollBox and TCustomForm attach their own widget
  // instead.
  if (attach) {
    auto* w = new vcl::HostWidget(this);
    w->setAutoFillBackground(true);
    AttachWidget(w, w);
    ApplyFocusPolicy();
  }
}

TScrollBox::TScrollBox(TComponent* AOwner) : TScrollingWinControl(AOwner, false) {
  auto* w = new vcl::ScrollHosted<QScrollArea>(this);
  w->setFrameShape(QFrame::NoFrame);
  // Children live on this content widget. widgetResizable is off, so UpdateScrollRange sizes it by
  // hand.
  content_ = new QWidget();
  content_->setAutoFillBackground(false);
  w->setWidget(content_);
  w->setWidgetResizable(false);
  AttachWidget(w, w);
  ApplyFocusPolicy();
}

QWidget* TScrollBox::ClientWidget() const { return content_; }

int TScrollBox::ClientWidth() const {
  auto* a = static_cast<QScrollArea*>(Widget());
  // The viewport width is used only while the box is showing and the width is positive; before the
  // first show the control's own Width stands in.
  return a->viewport()->width() > 0 && Showing() ? a->viewport()->width() : Width();
}

int TScrollBox::ClientHeight() const {
  auto* a = static_cast<QScrollArea*>(Widget());
  return a->viewport()->height() > 0 && Showing() ? a->viewport()->height() : Height();
}

void TScrollBox::UpdateScrollRange() {
  int w = 0, h = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible()) continue;
    w = std::max(w, c->Left() + c->Width());
    h = std::max(h, c->Top() + c->Height());
  }
  // The content reaches the farthest right and bottom edge of any visible child, and is at least
  // the client size. A child at Top 300 with Height 100 in a 250-high client makes it 400 tall, so
  // a vertical scroll bar appears.
  content_->resize(std::max(w, ClientWidth()), std::max(h, ClientHeight()));
}

int TScrollBox::VertScrollPosition() const {
  return static_cast<QScrollArea*>(Widget())->verticalScrollBar()->value();
}

void TScrollBox::SetVertScrollPosition(int p) { static_cast<QScrollArea*>(Widget())->verticalScrollBar()->setValue(p); }

void TScrollBox::Resize() {
  // The range is brought up to date before the base Resize runs.
  UpdateScrollRange();
  TScrollingWinControl::Resize();
}

TCustomFrame::TCustomFrame(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  SetBounds(0, 0, 320, 240);
  SetTabStop(true);
}

// ---------------------------------------------------------------- forms

TCustomForm::TCustomForm(TComponent* AOwner) : TScrollingWinControl(AOwner, false) {
  auto* w = new vcl::HostWidget(this);
  w->setWindowFlags(Qt::Window);
  w->setAutoFillBackground(true);
  AttachWidget(w, w);
  ApplyFocusPolicy();
  // A form stays hidden until it is shown, and it joins AllForms so Screen and Alive can see it.
  visible_ = false;
  AllForms().push_back(this);
  SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() {
  // Clearing mainForm keeps MainForm from returning a destroyed form.
  if (mainForm == this) mainForm = nullptr;
  auto& v = AllForms();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void TCustomForm::AfterConstruction() {
  TScrollingWinControl::AfterConstruction();
  if (OnCreate) OnCreate(this);
}

void TCustomForm::BeforeDestruction() {
  // The window is hidden and OnDestroy fires only while Destroying() is false.
  if (!Destroying()) {
    if (Visible() && Widget()) Widget()->hide();
    if (OnDestroy) OnDestroy(this);
  }
  TScrollingWinControl::BeforeDestruction();
}

// Frame thickness on each side: 0 for bsNone, 4 for sizeable styles, 3 for the rest.
int TCustomForm::FrameWidth() const {
  switch (borderStyle_) {
    case bsNone: return 0;
    case bsSizeable: case bsSizeToolWin: return 4;
    default: return 3;
  }
}

int TCustomForm::CaptionHeight() const {
  switch (borderStyle_) {
    case bsNone: return 0;
    case bsToolWindow: case bsSizeToolWin: return 15;
    default: return 19;
  }
}

// A sizeable 320x240 form has a client of 312 by 213, that is 240 minus 8 minus 19; both values
// are clamped at 0.
int TCustomForm::ClientWidth() const { return std::max(0, Width() - 2 * FrameWidth()); }
int TCustomForm::ClientHeight() const { return std::max(0, Height() - 2 * FrameWidth() - CaptionHeight()); }

void TCustomForm::ApplyGeometry() {
  QWidget* w = Widget();
  if (!w) return;
  // Moving and resizing the window sends Move and Resize events; the flag makes WindowEvent skip
  // them instead of reading them back as user changes.
  applyingGeometry_ = true;
  w->move(Left(), Top());
  // Fixed-frame styles get a fixed client size. The others first drop any earlier limit, because a
  // fixed size left from an earlier style would block the resize.
  if (borderStyle_ == bsSingle || borderStyle_ == bsDialog || borderStyle_ == bsToolWindow)
    w->setFixedSize(ClientWidth(), ClientHeight());
  else {
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->resize(ClientWidth(), ClientHeight());
  }
  applyingGeometry_ = false;
  // The colour-key mask depends on the window's size and content, so it is rebuilt.
  if (transparentColor_ && Showing()) ApplyColorKey();
}

void TCustomForm::ApplyText() {
  if (QWidget* w = Widget()) w->setWindowTitle(vcl::ToQString(Caption()));
}

void TCustomForm::ApplyWindowFlags() {
  QWidget* w = Widget();
  if (!w) return;
  Qt::WindowFlags f;
  switch (borderStyle_) {
    case bsNone: f = Qt::Window | Qt::FramelessWindowHint; break;
    case bsDialog: f = Qt::Dialog; break;
    case bsToolWindow: case bsSizeToolWin: f = Qt::Tool; break;
    default: f = Qt::Window; break;
  }
  // Without biSystemMenu, the customize hint with only the title hint keeps the title bar and
  // drops the system buttons.
  if (borderStyle_ != bsNone && !borderIcons_.Contains(biSystemMenu))
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (borderStyle_ == bsSizeable || borderStyle_ == bsSingle) {
    if (borderIcons_.Contains(biMinimize)) f |= Qt::WindowMinimizeButtonHint;
    if (borderIcons_.Contains(biMaximize) && borderStyle_ == bsSizeable) f |= Qt::WindowMaximizeButtonHint;
  }
  if (formStyle_ == fsStayOnTop) f |= Qt::WindowStaysOnTopHint;
  // Qt's setWindowFlags hides a visible window, so unchanged flags are skipped and a visible
  // window is shown again.
  if (w->windowFlags() == f) return;
  const bool wasVisible = w->isVisible();
  w->setWindowFlags(f);
  if (wasVisible) w->show();
}

void TCustomForm::CreateParams(TCreateParams& params) {
  // An owned window belongs to its owner's window; others to the main window.
  TCustomForm* parent = dynamic_cast<TCustomForm*>(Owner());
  if (!parent) parent = MainForm();
  // The main form has no parent window of its own.
  params.WndParent = parent == this ? nullptr : parent;
  if (formStyle_ == fsStayOnTop) params.ExStyle |= WS_EX_TOPMOST;
}

void TCustomForm::HandleNeeded() {
  // Runs once for each form.
  if (handleMade_) return;
  handleMade_ = true;
  TCreateParams params;
  CreateParams(params);
  // A form gets its own taskbar entry when it has no parent window or it asks for the app-window
  // style.
  ownTaskbarEntry_ = !params.WndParent || (params.ExStyle & WS_EX_APPWINDOW);
  // A topmost style added in CreateParams becomes fsStayOnTop, so the flags below include it.
  if (params.ExStyle & WS_EX_TOPMOST) formStyle_ = fsStayOnTop;
  ApplyWindowFlags();
  QWidget* w = Widget();
  // winId creates the native windows, which is needed before windowHandle can take a transient
  // parent.
  w->winId();
  if (!ownTaskbarEntry_ && params.WndParent && params.WndParent->Widget()) {
    QWidget* pw = params.WndParent->Widget()->window();
    pw->winId();
    if (w->windowHandle() && pw->windowHandle()) w->windowHandle()->setTransientParent(pw->windowHandle());
  }
  w->setProperty("zorvOwnTaskbarEntry", ownTaskbarEntry_);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle s) {
  if (s == borderStyle_) return;
  const int cw = ClientWidth(), ch = ClientHeight();
  borderStyle_ = s;
  // The client area keeps its size; the outer size follows the new frame.
  SetBounds(Left(), Top(), cw + 2 * FrameWidth(), ch + 2 * FrameWidth() + CaptionHeight());
  ApplyGeometry();
  if (handleMade_) ApplyWindowFlags();
}

void TCustomForm::SetBorderIcons(TBorderIcons i) {
  borderIcons_ = i;
  if (handleMade_) ApplyWindowFlags();
}

void TCustomForm::SetFormStyle(TFormStyle s) {
  formStyle_ = s;
  if (handleMade_) ApplyWindowFlags();
}

void TCustomForm::SetMinClientSize(int width, int height) {
  if (QWidget* w = Widget()) w->setMinimumSize(width, height);
  // A client already smaller than the new minimum is enlarged to it.
  if (ClientWidth() < width) SetClientWidth(width);
  if (ClientHeight() < height) SetClientHeight(height);
}

void TCustomForm::ShowInactive() {
  HandleNeeded();
  QWidget* w = Widget();
  showInactive_ = true;
  // For Qt's widget layer; the window manager learns it from the window handle (SetVisible).
  w->setAttribute(Qt::WA_ShowWithoutActivating, true);
  SetVisible(true);
  // The attribute is set only around this SetVisible, so later shows activate again.
  w->setAttribute(Qt::WA_ShowWithoutActivating, false);
  showInactive_ = false;
}

void TCustomForm::SetWindowState(TWindowState s) {
  windowState_ = s;
  QWidget* w = Widget();
  // The state is stored; a hidden window takes it at its next show in SetVisible.
  if (!w || !w->isVisible()) return;
  if (s == wsMinimized)
    w->showMinimized();
  else if (s == wsMaximized)
    w->showMaximized();
  else
    w->showNormal();
}

void TCustomForm::SetAlphaBlend(bool on) {
  alphaBlend_ = on;
  // The opacity is the value divided by 255: 128 gives about 0.5.
  if (QWidget* w = Widget()) w->setWindowOpacity(on ? alphaBlendValue_ / 255.0 : 1.0);
}

void TCustomForm::SetAlphaBlendValue(int v) {
  alphaBlendValue_ = std::clamp(v, 0, 255);
  SetAlphaBlend(alphaBlend_);
}

void TCustomForm::SetTransparentColor(bool on) {
  transparentColor_ = on;
  ApplyColorKey();
}

void TCustomForm::SetTransparentColorValue(TColor c) {
  transparentColorValue_ = c;
  ApplyColorKey();
}

void TCustomForm::ApplyColorKey() {
  QWidget* w = Widget();
  if (!w) return;
  if (!transparentColor_) {
    w->clearMask();
    return;
  }
  // The window keeps only the pixels that are not the key colour.
  QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The comparison ignores alpha. Mask bit 1 marks pixels kept, bit 0 marks those cut out, and the
  // mask starts all cut out.
  const QRgb key = vcl::ToQRgb(transparentColorValue_) & 0xFFFFFF;
  QImage mask(img.size(), QImage::Format_Mono);
  mask.setColor(0, qRgb(255, 255, 255));  // left out
  mask.setColor(1, qRgb(0, 0, 0));        // kept
  mask.fill(0);
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if ((line[x] & 0xFFFFFF) != key) mask.setPixel(x, y, 1);
  }
  w->setMask(QBitmap::fromImage(mask));
}

void TCustomForm::SetActiveControl(TWinControl* c) {
  activeControl_ = c;
  // When the control cannot take focus yet, it is only remembered, and FocusFirst uses it at the
  // next show.
  if (c && Showing() && c->CanFocus()) c->SetFocus();
}

bool TCustomForm::Active() const {
  QWidget* w = Widget();
  return w && w->isActiveWindow();
}

namespace {
// The off-screen platform of the tests has no window order.
bool CanRaise() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }
}  // namespace

void TCustomForm::BringToFront() {
  QWidget* w = Widget();
  if (!w) return;
  if (CanRaise()) w->raise();
  if (w->isVisible()) w->activateWindow();
}

void TCustomForm::FlashWindow() {
  if (QWidget* w = Widget()) QApplication::alert(w);
}

void TCustomForm::PlaceAtFirstShow() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen, an 800x600 area stands in.
  QRect area = screen ? screen->geometry() : QRect(0, 0, 800, 600);
  TCustomForm* over = nullptr;
  switch (position_) {
    case poScreenCenter: case poDesktopCenter: break;
    case poMainFormCenter: over = MainForm(); break;
    case poOwnerFormCenter: over = dynamic_cast<TCustomForm*>(Owner()); break;
    default: return;
  }
  // When the other form is missing or is this form, the form centres on the screen.
  if (over && over != this)
    area = QRect(over->Left(), over->Top(), over->Width(), over->Height());
  // On a 1920x1080 screen, a 320x240 form lands at 800, 420.
  SetBounds(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2, Width(), Height());
  // The placement happens once; later shows keep wherever the form has been moved.
  position_ = poDesigned;
}

void TCustomForm::SetVisible(bool v) {
  // Returns early only when both the flag and the widget already agree.
  if (v == Visible() && v == Widget()->isVisible()) return;
  QWidget* w = Widget();
  if (v) {
    HandleNeeded();
    visible_ = true;
    DoShow();
    // The DoShow event runs before placement, so an OnShow that hides the form stops the show.
    if (!visible_) return;  // OnShow hid it again
    PlaceAtFirstShow();
    ApplyGeometry();
    EnsureTabOrder();
    // Qt tells the window manager at the native show not to focus the window (a user time of 0)
    // when the window handle has this property; the widget attribute sets it only on a handle
    // made after it, so it is put on the handle for this show alone.
    QWindow* handle = showInactive_ ? w->windowHandle() : nullptr;
    if (handle) handle->setProperty("_q_showWithoutActivating", true);
    if (windowState_ == wsMinimized)
      w->showMinimized();
    else if (windowState_ == wsMaximized)
      w->showMaximized();
    else
      w->show();
    if (handle) handle->setProperty("_q_showWithoutActivating", QVariant());
    if (CanRaise()) w->raise();
    if (!showInactive_) {
      w->activateWindow();
      QApplication::setActiveWindow(w);
    }
    // The mask needs the window's painted content, so it is built after the show.
    if (transparentColor_) ApplyColorKey();
    FocusFirst();
  } else {
    visible_ = false;
    DoHide();
    w->hide();
  }
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

void TCustomForm::DefaultHandler(TMessage& message) {
  // WM_CLOSE goes through Close, so CloseQuery and OnClose apply as for the close button.
  if (message.Msg == WM_CLOSE) Close();
  TScrollingWinControl::DefaultHandler(message);
}

void TCustomForm::ApplyTabOrder() {
  tabOrderDirty_ = false;
  std::vector<QWidget*> chain;
  // The walk is depth-first, each container before its children, in tabList_ order. Adjacent pairs
  // are then chained with setTabOrder.
  std::function<void(TWinControl*)> walk = [&](TWinControl* wc) {
    for (TWinControl* c : wc->tabList_) {
      if (c->TabStop() && c->Widget()) chain.push_back(c->Widget());
      walk(c);
    }
  };
  walk(this);
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TCustomForm::FocusFirst() {
  // ActiveControl wins when it is still inside this form and can take focus.
  if (activeControl_ && ContainsControl(activeControl_) && activeControl_->CanFocus()) {
    activeControl_->SetFocus();
    return;
  }
  std::function<TWinControl*(TWinControl*)> first = [&](TWinControl* wc) -> TWinControl* {
    for (TWinControl* c : wc->tabList_) {
      // A hidden or disabled container is skipped together with all its children.
      if (!c->Visible() || !c->Enabled()) continue;
      if (c->TabStop() && c->CanFocus()) return c;
      if (TWinControl* inner = first(c)) return inner;
    }
    return nullptr;
  };
  if (TWinControl* c = first(this)) c->SetFocus();
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::Close() {
  // On a modal form, Close only sets the result; the ShowModal loop then runs CloseModal.
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // Closing the main form ends the message loop whatever the action is; caFree and any other
  // remaining action go to Release.
  if (MainForm() == this) {
    vcl::uiloop::Terminate();
  } else if (action == caHide) {
    Hide();
  } else if (action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    Release();
  }
}

void TCustomForm::Release() {
  // The free is deferred to the loop, and Alive skips it if the form was already destroyed, for
  // example by an earlier Release.
  vcl::uiloop::Post([this] {
    if (Alive(this)) Free();
  });
}

void TCustomForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  // A refused close resets the result so the modal loop goes on. caHide and caMinimize end the
  // loop, and ShowModal hides the form.
  if (action == caNone)
    modalResult_ = mrNone;
  else if (action == caFree)
    Release();
}

int TCustomForm::ShowModal() {
  modal_ = true;
  QWidget* w = Widget();
  w->setWindowModality(Qt::ApplicationModal);
  // The cursor is reset for the modal and put back on return.
  const TCursor savedCursor = Screen->Cursor();
  Screen->SetCursor(crDefault);
  Show();
  modalResult_ = mrNone;
  namespace hooks = vcl::testhooks;
  bool answered = false;
  hooks::Meddle("modal");
  for (;;) {
    if (hooks::InterceptModals()) {
      // Tests: the queue answers; nothing waits for a person.
      vcl::uiloop::ProcessMessages();
      hooks::ModalAnswer answer;
      // An answer is taken only while no result is set. The answer acts as a user would, and the
      // messages it caused are processed.
      if (modalResult_ == mrNone && hooks::detail::TakeModalAnswer(*this, answer)) {
        answered = true;
        answer(*this);
        vcl::uiloop::ProcessMessages();
      } else if (modalResult_ == mrNone) {
        // The log says "no answer" when none came and "left open" when earlier answers did not
        // close the form; the form is then cancelled.
        hooks::detail::RecordUnanswered(*this, answered ? "left open" : "no answer");
        modalResult_ = mrCancel;
        break;
      }
    } else {
      vcl::uiloop::HandleMessage();
    }
    // A terminated loop cancels the modal.
    if (vcl::uiloop::Terminated())
      modalResult_ = mrCancel;
    else if (modalResult_ != mrNone)
      CloseModal();
    // CloseModal may reset the result to mrNone, and then the loop waits again.
    if (modalResult_ != mrNone) break;
  }
  const int result = modalResult_;
  modal_ = false;
  Hide();
  w->setWindowModality(Qt::NonModal);
  Screen->SetCursor(savedCursor);
  return result;
}

bool TCustomForm::DialogKey(uint16_t vk, TWinControl* focused) {
  // Enter on a focused push button clicks it. A button that cannot take focus lets the key go
  // unhandled.
  if (vk == VK_RETURN && focused && focused->IsPushButton()) {
    if (!focused->CanFocus()) return false;
    focused->Click();
    return true;
  }
  const bool focusedButton = focused && focused->IsPushButton();
  return OfferDialogKey(vk, !focusedButton, true);
}

bool TCustomForm::WindowEvent(QEvent* e, bool& handled) {
  QWidget* w = Widget();
  switch (e->type()) {
    case QEvent::Close: {
      handled = true;
      // The Qt close is ignored so Qt does not hide the window itself; Close decides what happens.
      e->ignore();
      Close();
      return true;
    }
    case QEvent::Resize: {
      // Qt reports the client size, so the outer size is rebuilt from it: a 400x300 sizeable
      // client gives width_ 408 and height_ 327.
      if (!applyingGeometry_ && (w->width() != ClientWidth() || w->height() != ClientHeight())) {
        width_ = w->width() + 2 * FrameWidth();
        height_ = w->height() + 2 * FrameWidth() + CaptionHeight();
        Resize();
      }
      return false;
    }
    case QEvent::Move: {
      if (!applyingGeometry_) {
        left_ = w->x();
        top_ = w->y();
      }
      return false;
    }
    case QEvent::WindowStateChange: {
      // Minimising and restoring reach the window as a resize, as the platform's size message does.
      const Qt::WindowStates state = w->windowState();
      // Minimised takes precedence over maximised when both bits are set.
      windowState_ = (state & Qt::WindowMinimized) ? wsMinimized : (state & Qt::WindowMaximized) ? wsMaximized : wsNormal;
      Resize();
      return false;
    }
    case QEvent::WindowActivate:
      if (OnActivate) OnActivate(this);
      return false;
    case QEvent::WindowDeactivate:
      if (OnDeactivate) OnDeactivate(this);
      return false;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- screen

namespace {
TScreen screenInstance;
}
// The one screen object, reached through Screen.
TScreen* const Screen = &screenInstance;

int TScreen::Width() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 0;
}

int TScreen::Height() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}

TRect TScreen::WorkAreaRect() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? vcl::FromQRect(s->availableGeometry()) : TRect();
}

void TScreen::SetCursor(TCursor c) {
  if (c == cursor_) return;
  // Without a QApplication there are no override cursors; only the value is recorded.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    cursor_ = c;
    return;
  }
  // Screen keeps at most one override entry: the first non-default cursor pushes it, a later one
  // replaces it, and crDefault pops it.
  if (cursor_ == crDefault)
    QApplication::setOverrideCursor(vcl::ToQCursor(c));
  else if (c == crDefault)
    QApplication::restoreOverrideCursor();
  else
    QApplication::changeOverrideCursor(vcl::ToQCursor(c));
  cursor_ = c;
}

void TScreen::SetCustomCursor(TCursor id, const TBitmap* shape, int hotX, int hotY) {
  // A null or empty shape removes the custom cursor for that id.
  if (!shape || shape->Empty()) {
    vcl::CustomCursors().erase(id);
    return;
  }
  QImage img = shape->Image().convertToFormat(QImage::Format_ARGB32);
  if (shape->Transparent()) {
    const QRgb key = vcl::ToQRgb(shape->TransparentColor()) & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if ((img.pixel(x, y) & 0xFFFFFF) == key) img.setPixel(x, y, 0);
  }
  vcl::CustomCursors()[id] = QCursor(QPixmap::fromImage(img), hotX, hotY);
}

int TScreen::FormCount() const { return static_cast<int>(AllForms().size()); }
// at throws std::out_of_range for a bad index.
TCustomForm* TScreen::Forms(int i) const { return AllForms().at(static_cast<size_t>(i)); }

TCustomForm* TScreen::ActiveForm() const {
  QWidget* w = QApplication::activeWindow();
  // Returns nullptr when the active window is not a form.
  return dynamic_cast<TCustomForm*>(FindControl(w));
}

TWinControl* TScreen::ActiveControl() const {
  return dynamic_cast<TWinControl*>(FindControl(QApplication::focusWidget()));
}

TCustomForm* MainForm() { return mainForm; }
void SetMainForm(TCustomForm* f) { mainForm = f; }

void InitializeWindows(int& argc, char** argv) {
  // Kept for the whole run, as the platform's application is.
  static QApplication* app = nullptr;
  // A QApplication is made only when no application exists yet.
  if (!QCoreApplication::instance() && !app) app = new QApplication(argc, argv);
  // Only Terminate ends the loop; closing windows does not.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // With quit-on-last-window-closed off, only Terminate ends the loop.
  EnsureFonts();
  // The exception display shows its error window.
  SetExceptionDisplay(ShowErrorWindow);
  SetMessageBoxDisplay(ShowMessageBoxWindow);
  // GetKeyState reads the keyboard and mouse as the windows see them: while a key event is
  // handled, as that event found them.
  win::SetKeyStateProvider([](int vk) {
    // While a key event is handled, its modifiers are used; otherwise Qt is asked for the current
    // ones.
    const Qt::KeyboardModifiers* held = KeyEventModifiers();
    const Qt::KeyboardModifiers m = held ? *held : QGuiApplication::queryKeyboardModifiers();
    switch (vk) {
      case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: return (m & Qt::ShiftModifier) != 0;
      case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: return (m & Qt::ControlModifier) != 0;
      case VK_MENU: return (m & Qt::AltModifier) != 0;
      // Only the left mouse button is reported; any other key code reads as not pressed.
      case VK_LBUTTON: return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
      default: return false;
    }
  });
}

}  // namespace vcl
