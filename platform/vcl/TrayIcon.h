#pragma once
// The notification-area icon with its menu and balloon messages. Where there is no
// notification area (as under Xvfb) it keeps its state and shows nothing.
#include <memory>

#include "platform/vcl/Menus.h"
#include "platform/vcl/Pictures.h"
#include "platform/vcl/Timer.h"

class QSystemTrayIcon;

namespace vcl {

enum TBalloonHintIcon { bitNone, bitInfo, bitWarning, bitError };

class TCoolTrayIcon : public TComponent {
  VCL_CLASS(TCoolTrayIcon)
 public:
  explicit TCoolTrayIcon(TComponent* AOwner);
  ~TCoolTrayIcon() override;

  TPicture* Icon() { return icon_.get(); }
  const WideString& Hint() const { return hint_; }
  void SetHint(const WideString& h);
  bool IconVisible() const { return iconVisible_; }
  void SetIconVisible(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e) { enabled_ = e; }
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* m);

  // Shows a balloon for timeoutSeconds; false when the icon is hidden.
  bool ShowBalloonHint(const WideString& title, const WideString& text, TBalloonHintIcon icon, int timeoutSeconds);
  void HideBalloonHint();
  bool BalloonVisible() const { return balloonVisible_; }
  const WideString& BalloonTitle() const { return balloonTitle_; }
  const WideString& BalloonText() const { return balloonText_; }
  // Whether the desktop has a notification area.
  static bool TrayAvailable();

  // What the notification area reports (also called by tests where there is none).
  void IconDoubleClicked();
  void IconClicked();
  void BalloonClicked();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnBalloonHintClick;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void Apply();
  std::unique_ptr<TPicture> icon_;
  WideString hint_, balloonTitle_, balloonText_;
  bool iconVisible_ = false, enabled_ = true, balloonVisible_ = false;
  TPopupMenu* popupMenu_ = nullptr;
  std::unique_ptr<QSystemTrayIcon> tray_;
  TTimer balloonTimer_;
};

}  // namespace vcl
