#pragma once
// The standard controls: labels, edits, memos, buttons, check and radio boxes, list and
// combo boxes, scroll bars; and their Unicode (Tnt) names, which the translator goes by.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/vcl/Forms.h"
#include "platform/vcl/StringList.h"

class QLineEdit;
class QTextEdit;
class QPushButton;
class QAbstractButton;
class QComboBox;
class QScrollBar;

namespace vcl {

enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCustomLabel : public TGraphicControl {
  VCL_CLASS(TCustomLabel)
 public:
  explicit TCustomLabel(TComponent* AOwner);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  // On: the label takes the size of its text (keeping its right edge when right-aligned).
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool a);
  // Off: the label fills its rectangle with its colour first.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool t);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool w);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout l);
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool s);

 protected:
  void Paint() override;
  void TextChanged() override;
  void FontChanged() override;
  void AdjustBounds();
  unsigned DrawFlags() const;

 private:
  TAlignment alignment_ = taLeftJustify;
  bool autoSize_ = true;
  bool transparent_ = false;
  bool wordWrap_ = false;
  bool showAccelChar_ = true;
  TTextLayout layout_ = tlTop;
};

class TLabel : public TCustomLabel {
  VCL_CLASS(TLabel)
 public:
  using TCustomLabel::TCustomLabel;
};

class TStaticText : public TCustomLabel {
  VCL_CLASS(TStaticText)
 public:
  using TCustomLabel::TCustomLabel;
};

class TCustomEdit : public TWinControl {
  VCL_CLASS(TCustomEdit)
 public:
  explicit TCustomEdit(TComponent* AOwner);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int n);
  // 0 shows the text; any other character stands for each character typed.
  char16_t PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char16_t c);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool r);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle b);
  int SelStart() const;
  void SetSelStart(int s);
  int SelLength() const;
  void SetSelLength(int n);
  WideString SelText() const;
  void SetSelText(const WideString& t);
  void SelectAll();
  void Clear() { SetText(WideString()); }
  TNotifyEvent OnChange;

 protected:
  const WideString& GetText() const override;
  void SetTextValue(const WideString& t) override;
  bool AcceptsClickFocus() const override { return true; }
  virtual void Change();
  void ApplyColor() override;

 private:
  QLineEdit* edit_ = nullptr;
  mutable WideString cache_;
  int maxLength_ = 0;
  char16_t passwordChar_ = 0;
  bool readOnly_ = false;
  TBorderStyle borderStyle_ = bsSingle;
};

class TEdit : public TCustomEdit {
  VCL_CLASS(TEdit)
 public:
  using TCustomEdit::TCustomEdit;
};

class TCustomMemo;

// A memo's lines as it shows them: with word wrap on, each wrapped line is a line.
class TMemoStrings : public TWideStrings {
 public:
  explicit TMemoStrings(TCustomMemo* memo) : memo_(memo) {}
  int Count() const override;
  WideString Get(int index) const override;
  void Put(int index, const WideString& s) override;
  void InsertObject(int index, const WideString& s, TObject* obj) override;
  void Delete(int index) override;
  void Clear() override;

 private:
  TCustomMemo* memo_;
};

class TCustomMemo : public TWinControl {
  VCL_CLASS(TCustomMemo)
 public:
  explicit TCustomMemo(TComponent* AOwner);
  ~TCustomMemo() override;
  TWideStrings* Lines() { return lines_.get(); }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool w);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool r);
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool w) { wantReturns_ = w; }
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle s);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle b);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int n) { maxLength_ = n; }
  int SelStart() const;
  void SetSelStart(int s);
  int SelLength() const;
  void SetSelLength(int n);
  // The caret's top-left in the memo's client pixels (where the system's EM_POSFROMCHAR puts it).
  TPoint CaretPos() const;
  void Clear() { SetText(WideString()); }
  // The width the text is broken at, in pixels.
  int WrapWidth() const;
  TNotifyEvent OnChange;

 protected:
  const WideString& GetText() const override;
  void SetTextValue(const WideString& t) override;
  bool WantsKey(uint16_t vk) const override;
  bool AcceptsClickFocus() const override { return true; }
  void Resize() override;
  void FontChanged() override;
  void ApplyColor() override;
  virtual void Change();

 private:
  friend class TMemoStrings;
  struct Line {
    int start;   // document position
    int length;  // without the line break
    bool hard;   // ends in a line break
  };
  std::vector<Line> DisplayLines() const;
  void Relayout();
  QTextEdit* edit_ = nullptr;
  std::unique_ptr<TMemoStrings> lines_;
  mutable WideString cache_;
  bool wordWrap_ = true;
  bool readOnly_ = false;
  bool wantReturns_ = true;
  TScrollStyle scrollBars_ = ssNone;
  TBorderStyle borderStyle_ = bsSingle;
  TAlignment alignment_ = taLeftJustify;
  int maxLength_ = 0;
  bool changing_ = false;
};

class TMemo : public TCustomMemo {
  VCL_CLASS(TMemo)
 public:
  using TCustomMemo::TCustomMemo;
};

// Push buttons, check boxes and radio buttons. A self-painted one draws every pixel itself.
class TButtonControl : public TWinControl {
  VCL_CLASS(TButtonControl)
 public:
  using TWinControl::TWinControl;

 protected:
  bool OwnerDraw() const { return ownerDraw_; }
  void SetOwnerDraw(bool on);
  // The paint request of a self-painted button: the canvas covers the button.
  virtual void DrawItem(TCanvas& canvas, TOwnerDrawState state);
  bool SelfPainted() const override { return ownerDraw_; }
  void PaintTo(TCanvas& canvas) override;
  bool ClicksOnMouseUp() const override { return false; }
  bool AcceptsClickFocus() const override { return true; }
  QAbstractButton* QtButton() const;

 private:
  bool ownerDraw_ = false;
};

class TButton : public TButtonControl {
  VCL_CLASS(TButton)
 public:
  explicit TButton(TComponent* AOwner);
  // Enter presses the default button of the window (unless another button has the focus).
  bool Default() const { return default_; }
  void SetDefault(bool d) { default_ = d; }
  // Esc presses the cancel button.
  bool Cancel() const { return cancel_; }
  void SetCancel(bool c) { cancel_ = c; }
  // Clicking gives the window this modal result (0 keeps a modal window open).
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult m) { modalResult_ = m; }
  bool Pressed() const;
  void Click() override;

 protected:
  bool IsPushButton() const override { return true; }
  bool IsDefaultButton() const override { return default_; }
  bool IsCancelButton() const override { return cancel_; }
  void ApplyText() override;

 private:
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modalResult_ = 0;
};

class TBitBtn : public TButton {
  VCL_CLASS(TBitBtn)
 public:
  using TButton::TButton;
};

class TCustomCheckBox : public TButtonControl {
  VCL_CLASS(TCustomCheckBox)
 public:
  explicit TCustomCheckBox(TComponent* AOwner, bool radio);
  bool Checked() const { return state_ == cbChecked; }
  // A change of state runs the click (a radio button's only when it becomes checked).
  virtual void SetChecked(bool c);
  // Right-justified (the default) puts the box left of the caption.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);

 protected:
  // A click of the user: the check box toggles, the radio button checks itself.
  virtual void Toggle();
  void ApplyText() override;
  void EnabledChanged() override;
  void SyncQt();
  TCheckBoxState state_ = cbUnchecked;

 private:
  bool radio_;
  TAlignment alignment_ = taRightJustify;
};

class TCheckBox : public TCustomCheckBox {
  VCL_CLASS(TCheckBox)
 public:
  explicit TCheckBox(TComponent* AOwner) : TCustomCheckBox(AOwner, false) {}
  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState s);
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool a) { allowGrayed_ = a; }

 protected:
  void Toggle() override;

 private:
  bool allowGrayed_ = false;
};

class TRadioButton : public TCustomCheckBox {
  VCL_CLASS(TRadioButton)
 public:
  explicit TRadioButton(TComponent* AOwner) : TCustomCheckBox(AOwner, true) {}
  // Checking one unchecks the other radio buttons of the same parent.
  void SetChecked(bool c) override;
};

// Item lists of list and combo boxes: texts with a value each, kept by the control.
class TControlItems : public TWideStrings {
 public:
  explicit TControlItems(std::function<void()> changed) : changed_(std::move(changed)) {}
  int Count() const override { return static_cast<int>(items_.size()); }
  WideString Get(int index) const override;
  void Put(int index, const WideString& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* obj) override;
  void InsertObject(int index, const WideString& s, TObject* obj) override;
  int AddObject(const WideString& s, TObject* obj) override;
  void Delete(int index) override;
  void Clear() override;
  void SetCapacity(int n) override { items_.reserve(static_cast<size_t>(std::max(n, 0))); }
  bool Sorted() const { return sorted_; }
  void SetSorted(bool s);

 private:
  struct Item {
    WideString text;
    TObject* obj;
  };
  std::vector<Item> items_;
  bool sorted_ = false;
  std::function<void()> changed_;
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed };
using TDrawItemEvent = std::function<void(TObject* Control, int Index, TRect Rect, TOwnerDrawState State)>;

class TCustomListBox : public TWinControl {
  VCL_CLASS(TCustomListBox)
 public:
  explicit TCustomListBox(TComponent* AOwner);
  ~TCustomListBox() override;
  TWideStrings* Items() { return items_.get(); }
  int Count() const { return items_->Count(); }
  // -1: none. Setting it from code runs no click.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int i);
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int h);
  TListBoxStyle Style() const { return style_; }
  virtual void SetStyle(TListBoxStyle s);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool m);
  bool Selected(int i) const;
  void SetSelected(int i, bool s);
  int SelCount() const;
  void ClearSelection();
  bool Sorted() const { return items_->Sorted(); }
  void SetSorted(bool s) { items_->SetSorted(s); }
  int TopIndex() const { return topIndex_; }
  void SetTopIndex(int t);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle b);
  // The item under a point of the control; -1 (or, when existing is false, the count)
  // below the last item.
  int ItemAtPos(TPoint p, bool existing) const;
  TRect ItemRect(int index) const;
  void Clear() { items_->Clear(); }
  // The canvas that OnDrawItem draws on.
  TCanvas* Canvas() { return ControlCanvas(); }
  TDrawItemEvent OnDrawItem;

 protected:
  // Draws one item; the default fills and writes the text, or asks OnDrawItem when owner-drawn.
  virtual void DrawItem(TCanvas& canvas, int index, TRect rect, TOwnerDrawState state);
  // The frame around the items (one pixel, when there is a border).
  virtual void PaintFrame(TCanvas& canvas);
  bool SelfPainted() const override { return true; }
  bool OpaquePaint() const override { return true; }
  void PaintTo(TCanvas& canvas) override;
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  bool ClicksOnMouseUp() const override { return false; }
  bool AcceptsClickFocus() const override { return true; }
  void Resize() override;
  int Border() const { return borderStyle_ == bsSingle ? 1 : 0; }
  int VisibleCount() const;

 private:
  void ItemsChanged();
  void UpdateScrollBar();
  void MakeVisible(int i);
  TRect ItemArea() const;
  void StandardItemHeight();
  std::unique_ptr<TControlItems> items_;
  std::vector<bool> selected_;
  QScrollBar* scroll_ = nullptr;
  int itemIndex_ = -1;
  int itemHeight_ = 16;
  int topIndex_ = 0;
  int anchor_ = -1;
  TListBoxStyle style_ = lbStandard;
  bool multiSelect_ = false;
  TBorderStyle borderStyle_ = bsSingle;
};

class TListBox : public TCustomListBox {
  VCL_CLASS(TListBox)
 public:
  using TCustomListBox::TCustomListBox;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class TCustomComboBox : public TWinControl {
  VCL_CLASS(TCustomComboBox)
 public:
  explicit TCustomComboBox(TComponent* AOwner);
  ~TCustomComboBox() override;
  TWideStrings* Items() { return items_.get(); }
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle s);
  // -1: nothing chosen (the text is empty in a drop-down list).
  int ItemIndex() const;
  void SetItemIndex(int i);
  int DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int n);
  bool Sorted() const { return items_->Sorted(); }
  void SetSorted(bool s) { items_->SetSorted(s); }
  void Clear();
  bool DroppedDown() const;
  // A choice of the user runs OnClick and OnChange; typing runs OnChange.
  TNotifyEvent OnChange;

 protected:
  const WideString& GetText() const override;
  void SetTextValue(const WideString& t) override;
  bool AcceptsClickFocus() const override { return true; }
  bool ClicksOnMouseUp() const override { return false; }

 private:
  void ItemsChanged();
  QComboBox* combo_ = nullptr;
  std::unique_ptr<TControlItems> items_;
  mutable WideString cache_;
  TComboBoxStyle style_ = csDropDown;
  int dropDownCount_ = 8;
  bool filling_ = false;
};

class TComboBox : public TCustomComboBox {
  VCL_CLASS(TComboBox)
 public:
  using TCustomComboBox::TCustomComboBox;
};

enum TScrollBarKind { sbHorizontal, sbVertical };

class TScrollBar : public TWinControl {
  VCL_CLASS(TScrollBar)
 public:
  explicit TScrollBar(TComponent* AOwner);
  TScrollBarKind Kind() const { return kind_; }
  void SetKind(TScrollBarKind k);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMin(int v) { SetParams(position_, v, max_); }
  void SetMax(int v) { SetParams(position_, min_, v); }
  // Kept inside Min..Max; a change runs OnChange, whether by the user or from code.
  void SetPosition(int v) { SetParams(v, min_, max_); }
  void SetParams(int position, int min, int max);
  int SmallChange() const { return smallChange_; }
  void SetSmallChange(int v);
  int LargeChange() const { return largeChange_; }
  void SetLargeChange(int v);
  int PageSize() const { return pageSize_; }
  void SetPageSize(int v);
  TNotifyEvent OnChange;

 protected:
  bool ClicksOnMouseUp() const override { return false; }

 private:
  void Apply();
  QScrollBar* bar_ = nullptr;
  TScrollBarKind kind_ = sbHorizontal;
  int min_ = 0, max_ = 100, position_ = 0;
  int smallChange_ = 1, largeChange_ = 1, pageSize_ = 0;
  bool applying_ = false;
};

// The Unicode controls under the names the program's designs use.
class TTntLabel : public TLabel {
  VCL_CLASS(TTntLabel)
 public:
  using TLabel::TLabel;
};
class TTntStaticText : public TStaticText {
  VCL_CLASS(TTntStaticText)
 public:
  using TStaticText::TStaticText;
};
class TTntEdit : public TEdit {
  VCL_CLASS(TTntEdit)
 public:
  using TEdit::TEdit;
};
class TTntMemo : public TMemo {
  VCL_CLASS(TTntMemo)
 public:
  using TMemo::TMemo;
};
class TTntButton : public TButton {
  VCL_CLASS(TTntButton)
 public:
  using TButton::TButton;
};
class TTntBitBtn : public TBitBtn {
  VCL_CLASS(TTntBitBtn)
 public:
  using TBitBtn::TBitBtn;
};
class TTntCheckBox : public TCheckBox {
  VCL_CLASS(TTntCheckBox)
 public:
  using TCheckBox::TCheckBox;
};
class TTntRadioButton : public TRadioButton {
  VCL_CLASS(TTntRadioButton)
 public:
  using TRadioButton::TRadioButton;
};
class TTntListBox : public TListBox {
  VCL_CLASS(TTntListBox)
 public:
  using TListBox::TListBox;
};
class TTntComboBox : public TComboBox {
  VCL_CLASS(TTntComboBox)
 public:
  using TComboBox::TComboBox;
};
class TTntScrollBar : public TScrollBar {
  VCL_CLASS(TTntScrollBar)
 public:
  using TScrollBar::TScrollBar;
};

}  // namespace vcl
