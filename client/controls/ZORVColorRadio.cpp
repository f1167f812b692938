/*
 * Implements the shared look of the picture radio buttons and check boxes. TColorMarkLook holds
 * the image list link, the four state bitmaps and the background colour. It paints the picture and
 * caption for whichever control it is given, and calls back through the repaint function when the
 * list changes. Each control class forwards its image and colour setters to its look, repaints on
 * check, enable and font changes, and passes removal notices to Forget, because the look is not a
 * component and free notifications go to the owning control.
 */
#include "client/controls/ZORVColorRadio.h"

#include "client/controls/OwnPaint.h"

using namespace vcl;

// ---------------------------------------------------------------- the shared look

TColorMarkLook::TColorMarkLook(TButtonControl* owner, std::function<void()> repaint)
    : owner_(owner), repaint_(std::move(repaint)) {
  // List changes reach the look through this link once SetImages has registered it.
  link_.OnChange = [this](TObject*) { ImagesChanged(); };
}

TColorMarkLook::~TColorMarkLook() {
  if (images_) {
    images_->UnRegisterChanges(&link_);
    // Free notifications were registered for the owner control, so they are withdrawn in its name.
    images_->RemoveFreeNotification(owner_);
  }
}

void TColorMarkLook::SetImages(TCustomImageList* list) {
  if (images_ && images_ != list) {
    images_->UnRegisterChanges(&link_);
    images_->RemoveFreeNotification(owner_);
  }
  images_ = list;
  if (images_) {
    images_->RegisterChanges(&link_);
    images_->FreeNotification(owner_);
    zorvpaint::CopyListImages(images_, states_, 4);
  }
  // The repaint runs even when the list is cleared to null, so the control redraws with the
  // bitmaps it last held.
  repaint_();
}

void TColorMarkLook::ImagesChanged() {
  if (!images_) return;
  zorvpaint::CopyListImages(images_, states_, 4);
  repaint_();
}

bool TColorMarkLook::SetBkgndColor(TColor color) {
  // Returns whether the colour changed, so the owning control invalidates only then.
  if (color == bkgndColor_) return false;
  bkgndColor_ = color;
  return true;
}

void TColorMarkLook::Paint(TCanvas& canvas, TControl& control, bool checked, TAlignment alignment,
                           TOwnerDrawState state) {
  const int cw = control.Width(), ch = control.Height();
  buffer_.SetSize(cw, ch);
  TCanvas* b = buffer_.Canvas();
  b->Brush()->SetStyle(bsSolid);
  b->Brush()->SetColor(bkgndColor_);
  b->FillRect(TRect(0, 0, cw, ch));
  int w = 0, h = 0;
  const bool disabled = state.Contains(odDisabled);
  // The index packs two flags. Enabled unchecked is 0 and enabled checked is 1; disabled checked
  // is 2 + 1 = 3.
  const TBitmap& picture = states_[(disabled ? 2 : 0) + (checked ? 1 : 0)];
  if (!picture.Empty()) {
    w = picture.Width();
    h = picture.Height();
    const int y = (ch - h) / 2;
    // taLeftJustify puts the picture at the right edge and the caption at the left; any other
    // alignment puts the picture at x 0.
    const int x = alignment == taLeftJustify ? cw - w : 0;
    b->Draw(x, y, &picture);
  }
  canvas.Draw(0, 0, &buffer_);

  canvas.Brush()->SetColor(control.Color());
  canvas.Font()->Assign(control.Font());
  canvas.Font()->SetColor(disabled ? clGrayText : zorvpaint::kDarkGrey);
  const int s = control.Font()->Size();
  TRect r = control.ClientRect();
  if (alignment == taLeftJustify) {
    r.Left += 2;
    // Keeps the caption clear of the picture by its width plus 4 pixels. Fonts above 8 points give
    // up one more pixel per point: a 13-pixel picture at 10 points ends the text 13 + 4 + 2 pixels
    // before the edge.
    r.Right -= w + 4;
    if (s > 8) r.Right -= s - 8;
  } else {
    r.Left += w + 4;
    r.Right -= 2;
    if (s > 8) r.Left += s - 8;
  }
  canvas.SetBkMode(TRANSPARENT);
  TRect text = r;
  canvas.DrawText(control.Caption(), text, DT_SINGLELINE | DT_LEFT | DT_VCENTER);
  canvas.SetBkMode(OPAQUE);
  // The focus rectangle reaches 2 pixels past the text area at each side and sits 2 pixels inside
  // it at top and bottom.
  if (state.Contains(odFocused)) canvas.DrawFocusRect(TRect(r.Left - 2, r.Top + 2, r.Right + 2, r.Bottom - 2));
}

// ---------------------------------------------------------------- TZORVColorRadio

TZORVColorRadio::TZORVColorRadio(TComponent* AOwner)
    : TTntRadioButton(AOwner), look_(this, [this] { Invalidate(); }) {
  // The look is built in the initializer with this control as owner and Invalidate as its repaint.
  SetOwnerDraw(true);
}

void TZORVColorRadio::SetImages(TCustomImageList* list) { look_.SetImages(list); }
void TZORVColorRadio::ImagesChanged(TObject*) { look_.ImagesChanged(); }

void TZORVColorRadio::SetBkgndColor(TColor color) {
  if (look_.SetBkgndColor(color)) Invalidate();
}

void TZORVColorRadio::SetChecked(bool c) {
  TTntRadioButton::SetChecked(c);
  Invalidate();
}

void TZORVColorRadio::EnabledChanged() {
  TTntRadioButton::EnabledChanged();
  Invalidate();
}

void TZORVColorRadio::FontChanged() {
  TTntRadioButton::FontChanged();
  Invalidate();
}

void TZORVColorRadio::Notification(TComponent* AComponent, TOperation Operation) {
  TTntRadioButton::Notification(AComponent, Operation);
  // Any removed component is passed on; Forget clears the list only when it is the one in use.
  if (Operation == opRemove) look_.Forget(AComponent);
}

void TZORVColorRadio::DrawItem(TCanvas& canvas, TOwnerDrawState state) {
  look_.Paint(canvas, *this, Checked(), Alignment(), state);
}

// ---------------------------------------------------------------- TZORVColorCheck

TZORVColorCheck::TZORVColorCheck(TComponent* AOwner)
    : TTntCheckBox(AOwner), look_(this, [this] { Invalidate(); }) {
  SetOwnerDraw(true);
}

void TZORVColorCheck::SetImages(TCustomImageList* list) { look_.SetImages(list); }
void TZORVColorCheck::ImagesChanged(TObject*) { look_.ImagesChanged(); }

void TZORVColorCheck::SetBkgndColor(TColor color) {
  if (look_.SetBkgndColor(color)) Invalidate();
}

void TZORVColorCheck::SetChecked(bool c) {
  TTntCheckBox::SetChecked(c);
  Invalidate();
}

void TZORVColorCheck::Toggle() {
  TTntCheckBox::Toggle();
  Invalidate();
}

void TZORVColorCheck::EnabledChanged() {
  TTntCheckBox::EnabledChanged();
  Invalidate();
}

void TZORVColorCheck::FontChanged() {
  TTntCheckBox::FontChanged();
  Invalidate();
}

void TZORVColorCheck::Notification(TComponent* AComponent, TOperation Operation) {
  TTntCheckBox::Notification(AComponent, Operation);
  if (Operation == opRemove) look_.Forget(AComponent);
}

void TZORVColorCheck::DrawItem(TCanvas& canvas, TOwnerDrawState state) {
  look_.Paint(canvas, *this, Checked(), Alignment(), state);
}
