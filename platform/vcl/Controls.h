#pragma once
// Controls: position, size, visibility, enabled state, caption, hint, font, colour, parent,
// cursor, focus and the events of mouse, keyboard and drag and drop. Every control stands on
// one Qt widget; the Qt side lives in the framework's sources only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/Graphics.h"
#include "platform/vcl/Messages.h"

class QWidget;

// Virtual-key codes the program handles (Shift and Control are with GetKeyState, in
// platform/win/System.h).
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_F1 = 0x70;

namespace vcl {

class TWinControl;
class TCustomForm;
class TPopupMenu;
class ControlRouter;
struct HostBase;
class DragManager;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;
enum TDragMode { dmManual, dmAutomatic };
// Windows use all of these; controls only none and single.
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crHandPoint = -21;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;

// State handed to self-painted buttons and list items.
enum TOwnerDrawStateItem { odSelected, odDisabled, odChecked, odFocused, odDefault };
using TOwnerDrawState = TSet<TOwnerDrawStateItem>;

class TControl : public TComponent {
  VCL_CLASS(TControl)
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // Position and size in the parent's client area.
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int l, int t, int w, int h);
  TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  virtual int ClientWidth() const { return width_; }
  virtual int ClientHeight() const { return height_; }
  void SetClientWidth(int w) { SetWidth(w + width_ - ClientWidth()); }
  void SetClientHeight(int h) { SetHeight(h + height_ - ClientHeight()); }
  TRect ClientRect() const { return TRect(0, 0, ClientWidth(), ClientHeight()); }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and every parent up to a shown window too.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e);

  // Caption and Text are the same text, as on the platform.
  const WideString& Caption() const { return text_; }
  void SetCaption(const WideString& t);
  const WideString& Text() const { return GetText(); }
  void SetText(const WideString& t) { SetTextValue(t); }
  const WideString& Hint() const { return hint_; }
  void SetHint(const WideString& h);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool s);

  TFont* Font() { return &font_; }
  const TFont* Font() const { return &font_; }
  void SetFont(const TFont* f) { font_.Assign(f); }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool p);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool p);

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* p);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* m);

  TDragMode DragMode() const { return dragMode_; }
  void SetDragMode(TDragMode m) { dragMode_ = m; }
  TCursor DragCursor() const { return dragCursor_; }
  void SetDragCursor(TCursor c) { dragCursor_ = c; }
  // Immediate starts at once; otherwise once the mouse has moved Threshold pixels (-1: 5).
  void BeginDrag(bool Immediate, int Threshold = -1);
  bool Dragging() const;
  void EndDrag(bool Drop);

  // Repaint later, at once, or paint what is pending now.
  void Invalidate();
  void Repaint();
  void Update();
  void Refresh() { Repaint(); }
  void BringToFront();
  void SendToBack();
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  // Runs the click: the event handler (and a button's modal result).
  virtual void Click();
  virtual void DblClick();

  // A message handled at once, without the queue; returns its result.
  LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  // The message map: what a class handles, the rest to DefaultHandler.
  virtual void Dispatch(TMessage& message);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;
  TContextPopupEvent OnContextPopup;

  // Platform boundary: the widget that stands for the control.
  QWidget* Widget() const;

 protected:
  // Called once by the constructor of the concrete class.
  void AttachWidget(QWidget* w, vcl::HostBase* host);
  virtual void DefaultHandler(TMessage& message);
  virtual const WideString& GetText() const { return text_; }
  virtual void SetTextValue(const WideString& t);

  // Change notices (the platform's CM_ messages).
  virtual void FontChanged();
  virtual void EnabledChanged();
  virtual void ColorChanged();
  virtual void TextChanged();
  virtual void Resize();
  virtual void MouseDown(TMouseButton b, TShiftState s, int x, int y);
  virtual void MouseMove(TShiftState s, int x, int y);
  virtual void MouseUp(TMouseButton b, TShiftState s, int x, int y);
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual void DragOver(TObject* source, int x, int y, TDragState state, bool& accept);
  virtual void DragDrop(TObject* source, int x, int y);
  virtual void DoEndDrag(TObject* target, int x, int y);
  // A click comes from pressing and releasing the left button on the control.
  virtual bool ClicksOnMouseUp() const { return true; }

  // Self-painted controls: the canvas covers the control; its clip is the part to paint.
  // The canvas draws on the control's off-screen image and measures in its font.
  TCanvas* ControlCanvas();
  virtual bool SelfPainted() const { return false; }
  // Self-painted controls start each paint from their colour, or transparent.
  virtual bool OpaquePaint() const { return false; }
  virtual void PaintTo(TCanvas& canvas);

  // Buttons answer the window's Enter and Esc (see TCustomForm::DialogKey).
  virtual bool IsPushButton() const { return false; }
  virtual bool IsDefaultButton() const { return false; }
  virtual bool IsCancelButton() const { return false; }
  // Whether a press on the control gives it the focus; a tab stop that does not (a frame) takes
  // it by Tab or from code only, and a press on a control on it leaves the focus where it was.
  virtual bool AcceptsClickFocus() const { return false; }

  // Push the state to the widget.
  virtual void ApplyFont();
  virtual void ApplyColor();
  virtual void ApplyText();
  virtual void ApplyGeometry();
  void ApplyVisibility();

  void ParentFontChanged();
  void ParentColorChanged();

 private:
  friend class TWinControl;
  friend class TCustomForm;
  friend class vcl::ControlRouter;
  friend class vcl::DragManager;

  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  bool visible_ = true;
  bool enabled_ = true;
  bool showHint_ = false;
  bool parentFont_ = true;
  bool parentColor_ = false;
  bool pressed_ = false;
  bool applyingGeometry_ = false;
  WideString text_;
  WideString hint_;
  TFont font_;
  TColor color_ = clBtnFace;
  TWinControl* parent_ = nullptr;
  TCursor cursor_ = crDefault;
  TPopupMenu* popupMenu_ = nullptr;
  TDragMode dragMode_ = dmManual;
  TCursor dragCursor_ = crDrag;
  struct Native;
  std::unique_ptr<Native> native_;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
};

class TWinControl : public TControl {
  VCL_CLASS(TWinControl)
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // Child controls in the order they were placed (the drawing order).
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int i) const { return controls_.at(static_cast<size_t>(i)); }
  bool ContainsControl(const TControl* c) const;

  int TabOrder() const;
  void SetTabOrder(int order);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool t);
  bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  bool DoubleBuffered() const { return true; }
  void SetDoubleBuffered(bool) {}

  // The handle that messages are posted to from any thread; made on first use and
  // invalid once the control is freed.
  HWND Handle();
  bool HandleAllocated() const { return handle_ != nullptr; }

  // Lays out the aligned children again.
  void Realign();
  void DisableAlign() { ++alignLock_; }
  void EnableAlign();

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;

  // Platform boundary: the widget children are placed on.
  virtual QWidget* ClientWidget() const;
  // Where the client area starts inside the control (a border moves it).
  virtual TPoint ClientOffset() const { return TPoint(0, 0); }

 protected:
  // Keys the control keeps from the window's dialog handling (Enter, Esc).
  virtual bool WantsKey(uint16_t vk) const;
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char16_t& key);
  virtual void DoEnter();
  virtual void DoExit();
  virtual void AlignControls(TRect& rect);
  // A child moved or changed size.
  virtual void ChildBoundsChanged() {}
  // Tab stops take the focus by Tab and click, others by click when they accept it.
  void ApplyFocusPolicy();
  // Places the children's widgets again (after the client area moved).
  void ReapplyChildGeometry();
  void Resize() override;
  void FontChanged() override;
  void ColorChanged() override;
  void EnabledChanged() override;

 private:
  friend class TControl;
  friend class TCustomForm;
  friend class vcl::ControlRouter;
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);
  // Offers Enter or Esc to the buttons below this control; true when one took it.
  bool OfferDialogKey(uint16_t vk, bool toDefault, bool toCancel);
  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tabList_;
  HWND handle_ = nullptr;
  bool tabStop_ = false;
  int alignLock_ = 0;
  bool aligning_ = false;
};

// A control without a window of its own that paints itself on its parent.
class TGraphicControl : public TControl {
  VCL_CLASS(TGraphicControl)
 public:
  explicit TGraphicControl(TComponent* AOwner);
  TCanvas* Canvas() { return ControlCanvas(); }

 protected:
  virtual void Paint() {}
  bool SelfPainted() const override { return true; }
  void PaintTo(TCanvas& canvas) override;
};

// A windowed control that paints itself.
class TCustomControl : public TWinControl {
  VCL_CLASS(TCustomControl)
 public:
  explicit TCustomControl(TComponent* AOwner);
  TCanvas* Canvas() { return ControlCanvas(); }

 protected:
  virtual void Paint() {}
  bool SelfPainted() const override { return true; }
  bool OpaquePaint() const override { return true; }
  bool AcceptsClickFocus() const override { return TabStop(); }
  void PaintTo(TCanvas& canvas) override;
};

// How long a hint stays on screen, in milliseconds (the application's hint hide pause).
void SetHintHidePause(int ms);
int HintHidePause();

// The form a control sits on, or null.
TCustomForm* GetParentForm(const TControl* c);
// The control that stands on a widget (or the nearest widget above it), or null.
TControl* FindControl(QWidget* w);

}  // namespace vcl
