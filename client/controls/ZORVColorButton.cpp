/*
 * Draws TZORVColorButton from three state bitmaps taken from a shared image list. A change link
 * refreshes them whenever the list changes. A free notification drops the list if it is freed
 * first. Each paint stretches the state bitmap over the background in a buffer, then adds the
 * focus frame and a centred caption.
 */
#include "client/controls/ZORVColorButton.h"

#include "client/controls/DataModuleZORV.h"
#include "client/controls/OwnPaint.h"

using namespace vcl;

TZORVColorButton::TZORVColorButton(TComponent* AOwner) : TTntButton(AOwner) {
  // The link is attached to a list only in SetImages; until then no list change reaches the
  // button.
  link_.OnChange = [this](TObject* sender) { ImagesChanged(sender); };
  SetOwnerDraw(true);
}

TZORVColorButton::~TZORVColorButton() {
  // images_ is already null when the list was freed first (see Notification), so a freed list is
  // never touched here.
  if (images_) {
    images_->UnRegisterChanges(&link_);
    images_->RemoveFreeNotification(this);
  }
}

void TZORVColorButton::SetImages(TCustomImageList* list) {
  if (images_ && images_ != list) {
    images_->UnRegisterChanges(&link_);
    images_->RemoveFreeNotification(this);
  }
  images_ = list;
  if (images_) {
    images_->RegisterChanges(&link_);
    images_->FreeNotification(this);
    // Refreshes the three state bitmaps at once. Without a list they keep what they last held.
    zorvpaint::CopyListImages(images_, states_, 3);
  }
  Invalidate();
}

void TZORVColorButton::ImagesChanged(TObject*) {
  if (!images_) return;
  zorvpaint::CopyListImages(images_, states_, 3);
  Invalidate();
}

void TZORVColorButton::Notification(TComponent* AComponent, TOperation Operation) {
  TTntButton::Notification(AComponent, Operation);
  // Forgetting the list stops the destructor and SetImages from unregistering from a freed object.
  if (Operation == opRemove && AComponent == images_) images_ = nullptr;
}

void TZORVColorButton::SetBkgndColor(TColor color) {
  if (color == bkgndColor_) return;
  bkgndColor_ = color;
  Invalidate();
}

void TZORVColorButton::EnabledChanged() {
  TTntButton::EnabledChanged();
  Invalidate();
}

void TZORVColorButton::FontChanged() {
  TTntButton::FontChanged();
  Invalidate();
}

void TZORVColorButton::DrawItem(TCanvas& canvas, TOwnerDrawState state) {
  const int w = Width(), h = Height();
  buffer_.SetSize(w, h);
  TCanvas* b = buffer_.Canvas();
  b->Brush()->SetStyle(bsSolid);
  b->Brush()->SetColor(bkgndColor_);
  b->FillRect(TRect(0, 0, w, h));
  // Disabled wins over pressed. A disabled button never shows the pressed face, even while the
  // mouse holds it down.
  const TBitmap& picture =
      state.Contains(odDisabled) ? states_[2] : state.Contains(odSelected) ? states_[1] : states_[0];
  if (!picture.Empty()) b->StretchDraw(TRect(0, 0, w, h), &picture);
  canvas.Draw(0, 0, &buffer_);

  if (state.Contains(odFocused)) {
    canvas.Pen()->SetStyle(psDot);
    canvas.Pen()->SetWidth(1);
    canvas.Pen()->SetColor(zorvpaint::kDarkGrey);
    canvas.Brush()->SetStyle(bsClear);
    canvas.SetBkMode(TRANSPARENT);
    // Dotted frame inset 2 pixels on each side, with 6-pixel rounded corners. It is drawn straight
    // onto the canvas over the copied buffer.
    canvas.RoundRect(2, 2, w - 2, h - 2, 6, 6);
    canvas.Pen()->SetStyle(psSolid);
    canvas.Brush()->SetStyle(bsSolid);
  }

  // The caption keeps the font's colour in every state, disabled included.
  canvas.Brush()->SetColor(Color());
  canvas.Font()->Assign(Font());
  canvas.SetBkMode(TRANSPARENT);
  TRect r = ClientRect();
  canvas.DrawText(Caption(), r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  canvas.SetBkMode(OPAQUE);
}

void StyleColorButton(TZORVColorButton* b, TColor background, int fontHeight) {
  b->SetBkgndColor(background);
  b->Font()->SetName("Tahoma");
  b->Font()->SetHeight(fontHeight);
  b->Font()->SetColor(clWhite);
  b->Font()->SetStyle({fsBold});
  // Without the data module the button keeps its empty state bitmaps and shows only the background
  // and caption.
  if (DataModuleZORV) b->SetImages(DataModuleZORV->ImageListButton);
}
