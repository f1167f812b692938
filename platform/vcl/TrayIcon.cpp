/*
 * Wraps the system notification-area icon in a component whose hint, visibility, menu and balloon
 * state are kept in its own fields, so that state stays readable when no notification area exists
 * and no Qt tray object is made. Setters store a value and call Apply, which pushes the hint,
 * picture and visibility to the Qt object when there is one. Qt's activation and message-click
 * signals are routed into IconClicked, IconDoubleClicked and BalloonClicked, which tests may also
 * call directly. The balloon timer clears the balloon state when its time runs out.
 */
#include "platform/vcl/TrayIcon.h"

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "platform/vcl/QtBridge.h"
#include "platform/vcl/TestHooks.h"

namespace vcl {

TCoolTrayIcon::TCoolTrayIcon(TComponent* AOwner) : TComponent(AOwner), icon_(std::make_unique<TPicture>()) {
  // Any change to the picture is pushed to the tray at once.
  icon_->OnChange = [this](TObject*) { Apply(); };
  balloonTimer_.SetEnabled(false);
  balloonTimer_.SetOnTimer([this](TObject*) { HideBalloonHint(); });
  if (TrayAvailable()) {
    tray_ = std::make_unique<QSystemTrayIcon>();
    // A Context activation opens the popup menu at the mouse position, but only when a menu is set
    // and the icon is enabled.
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::DoubleClick)
        IconDoubleClicked();
      else if (r == QSystemTrayIcon::Trigger)
        IconClicked();
      else if (r == QSystemTrayIcon::Context && popupMenu_ && enabled_)
        popupMenu_->Popup(QCursor::pos().x(), QCursor::pos().y());
    });
    QObject::connect(tray_.get(), &QSystemTrayIcon::messageClicked, [this] { BalloonClicked(); });
  }
}

TCoolTrayIcon::~TCoolTrayIcon() {
  // Clearing the handler keeps a change to the picture during teardown from calling Apply on this
  // object.
  icon_->OnChange = nullptr;
  // Undoes the registration made in SetPopupMenu, so the menu does not notify an object that is
  // gone.
  if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
}

namespace {
std::optional<bool> g_trayAvailable;
}  // namespace

namespace testhooks {
void SetTrayAvailable(std::optional<bool> available) { g_trayAvailable = available; }
}  // namespace testhooks

bool TCoolTrayIcon::TrayAvailable() {
  // A value set through the test hook overrides the desktop's answer, for example to act as if
  // there were no tray.
  return g_trayAvailable ? *g_trayAvailable : QSystemTrayIcon::isSystemTrayAvailable();
}

void TCoolTrayIcon::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Clears the pointer when the menu is freed, so a later Context click does not call into it.
  if (Operation == opRemove && AComponent == popupMenu_) popupMenu_ = nullptr;
}

void TCoolTrayIcon::SetPopupMenu(TPopupMenu* m) {
  if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
  popupMenu_ = m;
  if (m) m->FreeNotification(this);
}

void TCoolTrayIcon::SetHint(const WideString& h) {
  hint_ = h;
  Apply();
}

void TCoolTrayIcon::SetIconVisible(bool v) {
  iconVisible_ = v;
  if (!v) HideBalloonHint();
  Apply();
}

void TCoolTrayIcon::Apply() {
  if (!tray_) return;
  tray_->setToolTip(ToQString(hint_));
  // An empty picture leaves whatever icon the tray already shows.
  if (icon_->Graphic() && !icon_->Empty()) tray_->setIcon(QIcon(QPixmap::fromImage(icon_->Graphic()->Image())));
  tray_->setVisible(iconVisible_);
}

bool TCoolTrayIcon::ShowBalloonHint(const WideString& title, const WideString& text, TBalloonHintIcon icon,
                                    int timeoutSeconds) {
  if (!iconVisible_) return false;
  balloonTitle_ = title;
  balloonText_ = text;
  balloonVisible_ = true;
  // Timeouts below one second are raised to one second: 0 gives 1000 ms and 5 gives 5000 ms. The
  // same value goes to both the timer and Qt.
  const int ms = std::max(1, timeoutSeconds) * 1000;
  balloonTimer_.SetEnabled(false);
  balloonTimer_.SetInterval(static_cast<uint32_t>(ms));
  balloonTimer_.SetEnabled(true);
  if (tray_) {
    // bitNone, and any value not listed, maps to no icon.
    QSystemTrayIcon::MessageIcon qi = icon == bitInfo      ? QSystemTrayIcon::Information
                                      : icon == bitWarning ? QSystemTrayIcon::Warning
                                      : icon == bitError   ? QSystemTrayIcon::Critical
                                                           : QSystemTrayIcon::NoIcon;
    tray_->showMessage(ToQString(title), ToQString(text), qi, ms);
  }
  return true;
}

void TCoolTrayIcon::HideBalloonHint() {
  balloonVisible_ = false;
  balloonTimer_.SetEnabled(false);
}

void TCoolTrayIcon::IconDoubleClicked() {
  if (enabled_ && OnDblClick) OnDblClick(this);
}

void TCoolTrayIcon::IconClicked() {
  if (enabled_ && OnClick) OnClick(this);
}

void TCoolTrayIcon::BalloonClicked() {
  // A click that comes after the timeout or after HideBalloonHint is ignored, so
  // OnBalloonHintClick fires at most once per balloon shown.
  if (!balloonVisible_) return;
  HideBalloonHint();
  if (OnBalloonHintClick) OnBalloonHintClick(this);
}

}  // namespace vcl
