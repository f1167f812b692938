#pragma once
// Windows (forms), frames, the scroll box and the screen.
#include <cstdint>
#include <vector>

#include "platform/vcl/Controls.h"

class QEvent;

namespace vcl {


using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
enum TFormStyle { fsNormal, fsStayOnTop };
enum TPosition {
  poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly,
  poScreenCenter, poDesktopCenter, poMainFormCenter, poOwnerFormCenter
};
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// Window styles a form may ask for when its window is made.
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;

struct TCreateParams {
  // The window this one belongs to; null gives a window of its own with its own task-bar entry.
  TWinControl* WndParent = nullptr;
  uint32_t ExStyle = 0;
  AnsiString WinClassName;
};

// A windowed control whose client area may scroll.
class TScrollingWinControl : public TWinControl {
  VCL_CLASS(TScrollingWinControl)
 public:
  explicit TScrollingWinControl(TComponent* AOwner);

 protected:
  explicit TScrollingWinControl(TComponent* AOwner, bool attach);
};

class TScrollBox : public TScrollingWinControl {
  VCL_CLASS(TScrollBox)
 public:
  explicit TScrollBox(TComponent* AOwner);
  QWidget* ClientWidget() const override;
  int ClientWidth() const override;
  int ClientHeight() const override;
  int VertScrollPosition() const;
  void SetVertScrollPosition(int p);
  // The scroll range follows the children.
  void UpdateScrollRange();

 protected:
  void Resize() override;
  void ChildBoundsChanged() override { UpdateScrollRange(); }

 private:
  QWidget* content_ = nullptr;
};

class TCustomFrame : public TScrollingWinControl {
  VCL_CLASS(TCustomFrame)
 public:
  explicit TCustomFrame(TComponent* AOwner);
};

class TFrame : public TCustomFrame {
  VCL_CLASS(TFrame)
 public:
  using TCustomFrame::TCustomFrame;
};

class TCustomForm : public TScrollingWinControl {
  VCL_CLASS(TCustomForm)
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  void SetVisible(bool v) override;
  // Shows the window in its window state without activating it: the keys stay where they were.
  void ShowInactive();
  // Shows the window modally and returns its modal result.
  int ShowModal();
  // Asks OnCloseQuery, then OnClose, then hides (or frees) the window; a modal window ends its loop.
  void Close();
  bool CloseQuery();
  // Frees the window once the messages now waiting have been handled.
  void Release();

  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult r) { modalResult_ = r; }
  bool Modal() const { return modal_; }

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons i);
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle s);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState s);
  // The smallest client area the user can size the window to (the design's constraints).
  void SetMinClientSize(int width, int height);
  // Whole-window opacity 0..255 when AlphaBlend is on.
  bool AlphaBlend() const { return alphaBlend_; }
  void SetAlphaBlend(bool on);
  int AlphaBlendValue() const { return alphaBlendValue_; }
  void SetAlphaBlendValue(int v);
  // Pixels of this colour are left out of the window (a colour key).
  bool TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(bool on);
  TColor TransparentColorValue() const { return transparentColorValue_; }
  void SetTransparentColorValue(TColor c);
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool k) { keyPreview_ = k; }
  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* c);
  bool Active() const;

  // Brings the window to the front and gives it the focus.
  void BringToFront();
  // Asks for the user's attention (the task-bar entry flashes).
  void FlashWindow();
  // Enter and Esc: the focused button, else the default button on Enter and the cancel
  // button on Esc. True when a button took the key.
  virtual bool DialogKey(uint16_t vk, TWinControl* focused);

  int ClientWidth() const override;
  int ClientHeight() const override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  // Called once before the window first shows; forms may change what they ask for.
  virtual void CreateParams(TCreateParams& params);
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& action);
  // WM_CLOSE closes the window as its close box does.
  void DefaultHandler(TMessage& message) override;
  void ApplyGeometry() override;
  void ApplyText() override;

 private:
  friend class vcl::ControlRouter;
  friend class TWinControl;
  bool WindowEvent(QEvent* e, bool& handled);
  void TabOrderChanged() { tabOrderDirty_ = true; }
  void SetActiveControlValue(TWinControl* c) { activeControl_ = c; }
  void ApplyTabOrder();
  void EnsureTabOrder() {
    if (tabOrderDirty_) ApplyTabOrder();
  }
  void FocusFirst();
  void HandleNeeded();
  void ApplyWindowFlags();
  void ApplyColorKey();
  void PlaceAtFirstShow();
  void CloseModal();
  int FrameWidth() const;
  int CaptionHeight() const;

  TModalResult modalResult_ = mrNone;
  bool modal_ = false;
  bool handleMade_ = false;
  bool ownTaskbarEntry_ = false;
  bool tabOrderDirty_ = true;
  bool showing_ = false;
  bool showInactive_ = false;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_ = TBorderIcons{biSystemMenu, biMinimize, biMaximize};
  TFormStyle formStyle_ = fsNormal;
  TPosition position_ = poDesigned;
  TWindowState windowState_ = wsNormal;
  bool alphaBlend_ = false;
  int alphaBlendValue_ = 255;
  bool transparentColor_ = false;
  TColor transparentColorValue_ = clBlack;
  bool keyPreview_ = false;
  TWinControl* activeControl_ = nullptr;
};

class TForm : public TCustomForm {
  VCL_CLASS(TForm)
 public:
  using TCustomForm::TCustomForm;
};

class TScreen : public TComponent {
  VCL_CLASS(TScreen)
 public:
  TScreen() : TComponent(nullptr) {}
  int Width() const;
  int Height() const;
  TRect WorkAreaRect() const;
  // The cursor over every window (the hourglass during long work); crDefault lets each
  // control show its own.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  // A picture cursor under a number of the program's own; the mask's white pixels are transparent.
  void SetCustomCursor(TCursor id, const TBitmap* shape, int hotX, int hotY);
  int FormCount() const;
  TCustomForm* Forms(int i) const;
  TCustomForm* ActiveForm() const;
  TWinControl* ActiveControl() const;

 private:
  TCursor cursor_ = crDefault;
};

extern TScreen* const Screen;

// The main window: closing it ends the application; other windows belong to it.
TCustomForm* MainForm();
void SetMainForm(TCustomForm* f);

// Creates the QApplication that windows need (once, before the application object) and
// registers the fonts the layouts were made for.
void InitializeWindows(int& argc, char** argv);

}  // namespace vcl
