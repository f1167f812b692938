/*
 * A self-painted single-line edit field. KeyDown handles caret moves, deletion, Up/Down stepping
 * through a linked list, and Tab; it sets swallowChar_ so the KeyPress that follows the same key
 * inserts nothing. KeyPress inserts every other character at the caret. Editing calls
 * TCustomControl::SetTextValue directly, not the overridden SetTextValue, so the caret stays where
 * the edit put it, and then fires Change. Paint draws into buffer_, copies it to the screen, then
 * inverts screen pixels for the caret.
 */
#include "client/controls/ZORVEdit.h"

#include <algorithm>

#include "client/controls/OwnPaint.h"
#include "client/controls/ZORVComboBox.h"

using namespace vcl;

TZORVEdit::TZORVEdit(TComponent* AOwner) : TCustomControl(AOwner) {
  TControl::SetColor(0xFFFFFF);
  SetTabStop(true);
  SetBounds(Left(), Top(), 121, 21);
  SetCursor(crIBeam);
}

TZORVEdit::~TZORVEdit() = default;

void TZORVEdit::Change() {
  if (OnChange) OnChange(this);
}

void TZORVEdit::SetTextValue(const WideString& t) {
  // An equal text returns early: no OnChange fires and the caret keeps its position.
  if (t == Text()) return;
  TCustomControl::SetTextValue(t);
  // Text set from outside puts the caret at the start, so caret_ never exceeds the new length.
  caret_ = 0;
  Change();
  Invalidate();
}

void TZORVEdit::SetColor(TColor c) {
  TControl::SetColor(c);
  Invalidate();
}

void TZORVEdit::SetColorFrame(TColor c) {
  colorFrame_ = c;
  Invalidate();
}

void TZORVEdit::SetColorBkgnd(TColor c) {
  colorBkgnd_ = c;
  Invalidate();
}

void TZORVEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  Invalidate();
}

void TZORVEdit::SetReadOnly(bool r) {
  readOnly_ = r;
  Invalidate();
}

void TZORVEdit::FontChanged() {
  TCustomControl::FontChanged();
  Invalidate();
}

void TZORVEdit::DoEnter() {
  TCustomControl::DoEnter();
  // focused_ is what Paint uses for the caret and the dotted frame; the field repaints only when
  // it actually flips.
  if (!focused_) {
    focused_ = true;
    Invalidate();
  }
}

void TZORVEdit::DoExit() {
  TCustomControl::DoExit();
  if (focused_) {
    focused_ = false;
    Invalidate();
  }
}

void TZORVEdit::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  // A click focuses the field; the caret stays where it was.
  if (b == mbLeft && !Focused() && Enabled() && CanFocus()) SetFocus();
  TCustomControl::MouseDown(b, s, x, y);
}

// Returns true for Up and Down even when nothing moves (no list, first or last item), so read-only
// KeyDown still treats the key as handled. Example: with 3 items and nothing selected (index -1),
// Down selects item 0; at index 2, Down returns without touching the text.
bool TZORVEdit::StepList(uint16_t key) {
  if (key != VK_UP && key != VK_DOWN) return false;
  if (!list_) return true;
  const int index = list_->ItemIndex();
  int next = index;
  if (key == VK_UP && index > 0) next = index - 1;
  if (key == VK_DOWN && index < list_->Count() - 1) next = index + 1;
  if (next == index) return true;
  list_->SetItemIndex(next);
  // Stepping always reports a change, also onto an item with the same text.
  TCustomControl::SetTextValue(list_->Items()->Get(next));
  caret_ = 0;
  Change();
  return true;
}

void TZORVEdit::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  // A key zeroed by the inherited handling is consumed, and nothing else happens.
  if (!key) return;
  // Cleared for each key so an earlier key's flag cannot block this key's character.
  swallowChar_ = false;
  if (readOnly_) {
    // Only the linked list's keys work; nothing else is typed, nothing else repaints.
    if (StepList(key)) Invalidate();
    swallowChar_ = true;
    // Tab keeps its code so the window can still move focus.
    if (key != VK_TAB) key = 0;
    return;
  }
  const int length = static_cast<int>(Text().size());
  switch (key) {
    case VK_BACK:
      if (caret_ >= 1) {
        WideString t = Text();
        // Backspace removes the character before the caret; e.g. "abc" with caret 2 becomes "ac"
        // with caret 1.
        t.erase(static_cast<size_t>(caret_ - 1), 1);
        --caret_;
        TCustomControl::SetTextValue(t);
        Change();
      }
      break;
    case VK_END: caret_ = length; break;
    case VK_HOME: caret_ = 0; break;
    case VK_LEFT:
      if (caret_ > 0) --caret_;
      break;
    case VK_RIGHT:
      if (caret_ < length) ++caret_;
      break;
    case VK_UP:
    case VK_DOWN: StepList(key); break;
    case VK_DELETE:
      if (caret_ < length) {
        WideString t = Text();
        // Delete removes the character at the caret, and the caret stays put.
        t.erase(static_cast<size_t>(caret_), 1);
        TCustomControl::SetTextValue(t);
        Change();
      }
      break;
    case VK_TAB:
      // Tab belongs to the window's focus handling and never reaches the text.
      swallowChar_ = true;
      return;
    default:
      // Typed characters arrive with the key's character (KeyPress).
      return;
  }
  // Handled keys are zeroed so no later handler sees them; Up and Down also end here.
  key = 0;
  Invalidate();
}

void TZORVEdit::KeyPress(char16_t& key) {
  TCustomControl::KeyPress(key);
  if (!key) return;
  // The flag blocks only one character, the one produced by the key that set it.
  if (swallowChar_ || readOnly_) {
    swallowChar_ = false;
    return;
  }
  WideString t = Text();
  // E.g. "ac" with caret 1 plus 'b' gives "abc" with caret 2.
  t.insert(static_cast<size_t>(caret_), 1, key);
  ++caret_;
  TCustomControl::SetTextValue(t);
  Change();
  Invalidate();
  key = 0;
}

WideString TZORVEdit::DisplayText() const {
  if (!passwordChar_) return Text();
  // One mask character per text character, so caret_ counts line up with the drawn mask.
  return WideString(Text().size(), AnsiToWide(std::string(1, passwordChar_))[0]);
}

void TZORVEdit::Paint() {
  const int w = Width(), h = Height();
  buffer_.SetSize(w, h);
  TCanvas* c = buffer_.Canvas();
  c->ResetClipRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(colorBkgnd_);
  c->FillRect(TRect(0, 0, w, h));
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(colorFrame_);
  c->Brush()->SetColor(Color());
  // Drawn on the colorBkgnd_ fill, so the rounded corners outside the frame show the background.
  c->RoundRect(0, 0, w, h, 10, 10);
  if (list_ && readOnly_ && (focused_ || list_->Focused())) {
    // The combo box's button covers the field's right end, so this frame is not inset there.
    c->Pen()->SetStyle(psDot);
    c->Pen()->SetColor(zorvpaint::kDarkGrey);
    c->RoundRect(2, 2, w, h - 2, 8, 8);
    c->Pen()->SetStyle(psSolid);
  }
  c->Font()->Assign(Font());
  c->SetClipRect(TRect(5, 0, w - 5, h));
  const WideString shown = DisplayText();
  const int cx = c->TextWidth(shown.substr(0, static_cast<size_t>(caret_)));
  // The text scrolls left once the part before the caret would pass the right margin. With w 121
  // and cx 130: left = min(5, -14) = -14, so the caret lands at x 116, i.e. w - 5.
  const int left = std::min(5, w - 5 - cx);
  c->SetBkMode(TRANSPARENT);
  TRect r(left, 0, w - 5, h);
  c->DrawText(shown, r, DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_NOPREFIX);
  c->SetBkMode(OPAQUE);
  c->ResetClipRect();
  Canvas()->Draw(0, 0, &buffer_);
  // The caret is drawn on the screen canvas after the copy, so buffer_ holds only frame and text.
  if (focused_ && !readOnly_) {
    // The caret: one pixel wide, inverting what lies under it.
    const int x = left + cx;
    TCanvas* cv = Canvas();
    for (int y = 2; y < h - 2; ++y) {
      const TColor under = cv->Pixel(x, y);
      if (under < 0) continue;
      cv->SetPixel(x, y, 0xFFFFFF ^ under);
    }
  }
}
