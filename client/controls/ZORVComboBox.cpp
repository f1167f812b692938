/*
 * Builds a drop-down selector from three children: TZORVEdit shows the text, TZORVColorButton
 * opens and closes the list, and TZORVListBox holds the items. Opening moves the list onto the
 * top-level window just below the edit. While the list is open, mouse moves select items as a
 * highlight, and a mouse-up or click puts the item's text into the edit. savedIndex_ keeps the
 * committed selection so leaving the list can restore it. Colour, font and item setters pass their
 * values on to the children. A free notification on the list covers its being freed with another
 * window.
 */
#include "client/controls/ZORVComboBox.h"

#include <QWidget>
#include <algorithm>

#include "client/controls/OwnPaint.h"

using namespace vcl;

// ---------------------------------------------------------------- TZORVListBox

TZORVListBox::TZORVListBox(TComponent* AOwner) : TTntListBox(AOwner) {
  // The style is set through the base class because this class's own SetStyle ignores its
  // argument.
  TTntListBox::SetStyle(lbOwnerDrawFixed);
  // Owner-drawn items keep the platform's default height rather than the font's.
  SetItemHeight(16);
  SetBorderStyle(bsSingle);
}

// Any requested style is dropped, so the list stays owner-drawn at a fixed height.
void TZORVListBox::SetStyle(TListBoxStyle) { Invalidate(); }

void TZORVListBox::SetSelectedColor(TColor c) {
  if (c == colorSelected_) return;
  colorSelected_ = c;
  Invalidate();
}

void TZORVListBox::SetFrameColor(TColor c) {
  if (c == colorFrame_) return;
  colorFrame_ = c;
  Invalidate();
}

void TZORVListBox::EnabledChanged() {
  TTntListBox::EnabledChanged();
  Invalidate();
}

void TZORVListBox::FontChanged() {
  TTntListBox::FontChanged();
  Invalidate();
}

void TZORVListBox::PaintFrame(TCanvas& canvas) {
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(colorFrame_);
  canvas.FrameRect(ClientRect());
}

void TZORVListBox::PaintTo(TCanvas& canvas) {
  TTntListBox::PaintTo(canvas);
  // An empty list with the focus still shows where its item would be.
  if (Count() == 0 && Focused()) {
    TOwnerDrawState st;
    st << odFocused;
    DrawItem(canvas, -1, ItemRect(0), st);
  }
}

void TZORVListBox::DrawItem(TCanvas& canvas, int index, TRect rect, TOwnerDrawState state) {
  // The highlight follows the focus, which the list holds whenever the drop-down is open.
  const bool focus = state.Contains(odFocused);
  canvas.Brush()->SetStyle(bsSolid);
  // Only the focused list highlights its selected item. Without the focus every row takes the
  // normal colour.
  canvas.Brush()->SetColor(focus && index != -1 ? colorSelected_ : Color());
  canvas.FillRect(rect);
  if (focus) canvas.DrawFocusRect(rect);
  if (index == -1) return;
  canvas.Font()->Assign(Font());
  TRect r = rect;
  r.Left += 4;
  canvas.SetBkMode(TRANSPARENT);
  // DT_NOPREFIX shows an ampersand in an item literally instead of turning it into an underline.
  canvas.DrawText(Items()->Get(index), r, DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_NOPREFIX);
  canvas.SetBkMode(OPAQUE);
}

// ---------------------------------------------------------------- TZORVComboBox

TZORVComboBox::TZORVComboBox(TComponent* AOwner) : TCustomControl(AOwner) {
  TControl::SetColor(color_);
  // The children do not exist yet at this point, so this SetBounds only sizes the control to 145 x
  // 21.
  SetBounds(Left(), Top(), 145, 21);
  edit_ = New<TZORVEdit>(this);
  edit_->SetParent(this);
  button_ = New<TZORVColorButton>(this);
  button_->SetParent(this);
  button_->SetTabStop(false);
  list_ = New<TZORVListBox>(this);
  list_->SetVisible(false);
  list_->SetParent(this);
  edit_->SetLinkedList(list_);
  edit_->SetReadOnly(!styleEditable_);
  edit_->SetColor(color_);
  edit_->SetColorFrame(colorFrame_);
  edit_->SetColorBkgnd(colorBkgnd_);
  list_->SetColor(color_);
  list_->StoreFrameColor(colorFrame_);
  button_->SetBkgndColor(colorBkgnd_);
  CopyFont();
  edit_->OnChange = [this](TObject* s) { ZORVEditChange(s); };
  button_->OnClick = [this](TObject* s) { ZORVColorButtonClick(s); };
  list_->OnEnter = [this](TObject* s) { ZORVListBoxEnter(s); };
  list_->OnExit = [this](TObject* s) { ZORVListBoxExit(s); };
  list_->OnClick = [this](TObject* s) { ZORVListBoxClick(s); };
  list_->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { ZORVListBoxMouseMove(s, sh, x, y); };
  list_->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    ZORVListBoxMouseUp(s, b, sh, x, y);
  };
  // The list may later be freed with the window it was moved to; Notification then clears list_.
  list_->FreeNotification(this);
  // Lays the children out now that they exist.
  SetBounds(Left(), Top(), Width(), Height());
}

TZORVComboBox::~TZORVComboBox() {
  // The list may sit on another window since it was last opened: it goes with the combo box.
  edit_->SetLinkedList(nullptr);
  if (TZORVListBox* list = list_) {
    list->RemoveFreeNotification(this);
    list->OnExit = nullptr;
    list->OnEnter = nullptr;
    list_ = nullptr;
    // The callbacks and notification are removed and list_ is cleared first, so freeing the list
    // calls back into neither this control nor the edit.
    list->Free();
  }
}

void TZORVComboBox::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  // A window that is freed frees the controls on it, the open list included.
  if (Operation == opRemove && AComponent == list_) {
    list_ = nullptr;
    if (edit_) edit_->SetLinkedList(nullptr);
  }
}

void TZORVComboBox::SetBounds(int l, int t, int w, int h) {
  TCustomControl::SetBounds(l, t, w, h);
  // Also reached from the constructor before the children exist, when only the control itself is
  // resized.
  if (!edit_ || !button_ || !list_) return;
  // At width 145 the edit spans 0..124 and the button spans 120..145. The button overlaps the
  // edit's last 4 pixels.
  edit_->SetBounds(0, 0, Width() - 21, 21);
  button_->SetBounds(Width() - 25, 0, 25, edit_->Height());
  // An open list keeps the place ButtonClick gave it. A closed one waits below the edit with
  // height 0, in the parent's coordinates.
  if (!list_->Visible()) list_->SetBounds(Left() + 5, Top() + edit_->Height() + 1, Width() - 8, 0);
}

void TZORVComboBox::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(colorBkgnd_);
  c->FillRect(ClientRect());
}

void TZORVComboBox::SetImages(TCustomImageList* list) {
  if (button_) button_->SetImages(list);
}

TCustomImageList* TZORVComboBox::GetImages() const { return button_ ? button_->GetImages() : nullptr; }

void TZORVComboBox::ImagesChanged(TObject* Sender) {
  if (button_) button_->ImagesChanged(Sender);
}

void TZORVComboBox::SetColor(TColor c) {
  color_ = c;
  TControl::SetColor(c);
  edit_->SetColor(c);
  list_->SetColor(c);
  Invalidate();
}

void TZORVComboBox::SetColorFrame(TColor c) {
  colorFrame_ = c;
  edit_->SetColorFrame(c);
  list_->StoreFrameColor(c);
  Invalidate();
}

void TZORVComboBox::SetColorBkgnd(TColor c) {
  colorBkgnd_ = c;
  edit_->SetColorBkgnd(c);
  button_->SetBkgndColor(c);
  Invalidate();
}

void TZORVComboBox::SetDropDownCount(int n) {
  dropDownCount_ = n;
  Invalidate();
}

void TZORVComboBox::SetStyleEditable(bool editable) {
  styleEditable_ = editable;
  edit_->SetReadOnly(!editable);
  Invalidate();
}

void TZORVComboBox::CopyFont() {
  edit_->SetFont(Font());
  list_->SetFont(Font());
}

void TZORVComboBox::FontChanged() {
  TCustomControl::FontChanged();
  if (edit_ && list_) CopyFont();
  Invalidate();
}

TWideStrings* TZORVComboBox::GetItems() const { return list_->Items(); }

void TZORVComboBox::SetItems(const TWideStrings* items) {
  if (items) list_->Items()->Assign(*items); else list_->Items()->Clear();
  Invalidate();
}

const WideString& TZORVComboBox::GetText() const { return edit_ ? edit_->Text() : TCustomControl::GetText(); }

void TZORVComboBox::SetTextValue(const WideString& text) {
  if (!edit_) return;
  if (text != edit_->Text()) edit_->SetText(text);
  Invalidate();
}

bool TZORVComboBox::GetSorted() const { return list_->Sorted(); }
void TZORVComboBox::SetSorted(bool sorted) { list_->SetSorted(sorted); }
int TZORVComboBox::GetItemIndex() const { return list_->ItemIndex(); }

void TZORVComboBox::SetItemIndex(int index) {
  // An index out of range, for example 5 with 3 items, becomes -1 and empties the edit.
  list_->SetItemIndex(index >= 0 && index < list_->Count() ? index : -1);
  savedIndex_ = list_->ItemIndex();
  edit_->SetText(savedIndex_ >= 0 ? list_->Items()->Get(savedIndex_) : WideString());
}

void TZORVComboBox::ZORVColorButtonClick(TObject*) {
  // The top-level window: the control at the end of the parent chain.
  TWinControl* top = this;
  while (top->Parent()) top = top->Parent();
  // Moved to the top-level window so the open list is not clipped to the combo box's own 21-pixel
  // height.
  if (list_->Parent() != top) list_->SetParent(top);
  const TPoint screen = ClientToScreen(TPoint(5, edit_->Height() + 1));
  const TPoint p = top->ScreenToClient(screen);
  // An empty list still opens one row high. With 20 items, 8 visible rows and 16-pixel items, the
  // height is 16 * 8 + 2 = 130.
  const int rows = list_->Count() == 0 ? 1 : std::min(list_->Count(), dropDownCount_);
  list_->SetBounds(p.x, p.y, Width() - 8, list_->ItemHeight() * rows + 2);
  list_->BringToFront();
  if (list_->Visible()) {
    list_->Hide();
    edit_->SetFocus();
  } else {
    list_->Show();
    list_->SetFocus();
    // Opening with nothing selected highlights the first item; the edit text stays unchanged until
    // a click.
    if (list_->ItemIndex() == -1 && list_->Count() > 0) list_->SetItemIndex(0);
  }
}

void TZORVComboBox::ZORVListBoxEnter(TObject*) {
  savedIndex_ = list_->ItemIndex();
  if (savedIndex_ >= 0) list_->SetTopIndex(savedIndex_);
}

void TZORVComboBox::ZORVListBoxMouseMove(TObject*, TShiftState, int X, int Y) {
  // Hovering moves the selection itself; ItemAtPos gives -1 below the last item, which clears it.
  list_->SetItemIndex(list_->ItemAtPos(TPoint(X, Y), true));
  list_->Invalidate();
}

void TZORVComboBox::ZORVListBoxMouseUp(TObject*, TMouseButton, TShiftState, int X, int Y) {
  const int index = list_->ItemAtPos(TPoint(X, Y), true);
  list_->SetItemIndex(index);
  savedIndex_ = index;
  // A release outside any item leaves the list open with nothing selected.
  if (index == -1) return;
  edit_->SetFocus();
  edit_->SetText(list_->Items()->Get(index));
  list_->Hide();
}

void TZORVComboBox::ZORVListBoxClick(TObject*) {
  const int index = list_->ItemIndex();
  if (index == -1) return;
  edit_->SetText(list_->Items()->Get(index));
  savedIndex_ = index;
}

void TZORVComboBox::ZORVListBoxExit(TObject*) {
  if (!list_) return;
  // When the focus moved to the button, its click toggles the list, so hiding it here as well
  // would make that click reopen it.
  if (!button_->Focused()) list_->Hide();
  // Undoes any hover selection that was never committed, leaving the index last taken by Enter,
  // MouseUp, Click or SetItemIndex.
  list_->SetItemIndex(savedIndex_);
}

void TZORVComboBox::ZORVEditChange(TObject*) {
  if (OnChange) OnChange(this);
}
