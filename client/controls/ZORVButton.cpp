/*
 * Paints the two picture-button kinds. Each owns TPicture objects whose OnChange prepares keyed
 * drawing bitmaps, and each owner-drawn paint builds the background and the chosen bitmap in a
 * private buffer before copying it to the canvas. TZORVButton picks its bitmap from Enabled and
 * OnOff, then lays out its caption with CaptionLayout, which tries font sizes on a scratch canvas:
 * first on one line, then broken at blanks. TZORVSystemButton picks its bitmap from the hover flag
 * kept by MouseEnter and MouseLeave and draws no caption. Every setter that changes the look ends
 * in Invalidate, so drawing happens only in DrawItem.
 */
#include "client/controls/ZORVButton.h"

#include <algorithm>

#include "client/controls/OwnPaint.h"

using namespace vcl;

namespace {

// Fills the buffer with the background and lays the keyed picture on it at its own size.
void PaintPicture(TBitmap& buffer, int w, int h, TColor bkgnd, const TBitmap& picture) {
  // The buffer is resized on every paint to the button's current size, so a resized button needs
  // no other bookkeeping.
  buffer.SetSize(w, h);
  TCanvas* c = buffer.Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(bkgnd);
  c->FillRect(TRect(0, 0, w, h));
  // An empty picture, such as one never assigned, leaves only the background colour; the picture
  // is never stretched, so a smaller one leaves background showing at its right and bottom.
  if (!picture.Empty()) c->Draw(0, 0, &picture);
}

}  // namespace

// ---------------------------------------------------------------- TZORVButton

TZORVButton::TZORVButton(TComponent* AOwner)
    : TTntButton(AOwner),
      pictureOn_(std::make_unique<TPicture>()),
      pictureOff_(std::make_unique<TPicture>()),
      pictureDisabled_(std::make_unique<TPicture>()) {
  // A change to any one of the three pictures runs PictureChanged, which prepares all three again.
  for (TPicture* p : {pictureOn_.get(), pictureOff_.get(), pictureDisabled_.get()})
    p->OnChange = [this](TObject* sender) { PictureChanged(sender); };
  SetOwnerDraw(true);
}

TZORVButton::~TZORVButton() {
  // The callbacks capture this, so they are cleared before the owned pictures are destroyed after
  // this body runs.
  for (TPicture* p : {pictureOn_.get(), pictureOff_.get(), pictureDisabled_.get()}) p->OnChange = nullptr;
}

void TZORVButton::SetOnOff(bool value) {
  if (value == onOff_) return;
  onOff_ = value;
  Invalidate();
}

void TZORVButton::SetBkgndColor(TColor color) {
  if (color == bkgndColor_) return;
  bkgndColor_ = color;
  Invalidate();
}

void TZORVButton::PictureChanged(TObject*) {
  // Drawing uses only these prepared copies, never the TPicture objects themselves.
  zorvpaint::KeyedCopy(pictureOn_->Graphic(), drawOn_);
  zorvpaint::KeyedCopy(pictureOff_->Graphic(), drawOff_);
  zorvpaint::KeyedCopy(pictureDisabled_->Graphic(), drawDisabled_);
  Invalidate();
}

void TZORVButton::EnabledChanged() {
  TTntButton::EnabledChanged();
  Invalidate();
}

void TZORVButton::FontChanged() {
  TTntButton::FontChanged();
  Invalidate();
}

TZORVButton::CaptionFit TZORVButton::CaptionLayout() const {
  const WideString caption = Caption();
  // Horizontal room for the caption. For a button 200 pixels wide: 200 - 38 - 8 = 154.
  const int room = Width() - kCaptionLeft - kCaptionRightMargin;
  TBitmap scratch;
  scratch.SetSize(1, 1);
  TCanvas* canvas = scratch.Canvas();
  canvas->Font()->Assign(Font());
  auto extent = [&](const WideString& text, unsigned flags) {
    TRect r(0, 0, room, 0);
    canvas->DrawText(text, r, DT_CALCRECT | flags);
    return r;
  };
  // Broken into lines, no word may be split across two.
  auto wordsFit = [&] {
    size_t start = 0;
    // Each blank-separated word is measured on its own. For "ab cd" the loop checks "ab" (0..2)
    // and then "cd" (3..5), and stops at start 6. Doubled or trailing blanks give empty pieces,
    // which are skipped by end > start.
    while (start <= caption.size()) {
      size_t end = caption.find(u' ', start);
      if (end == WideString::npos) end = caption.size();
      if (end > start && extent(caption.substr(start, end - start), DT_SINGLELINE).Width() > room) return false;
      start = end + 1;
    }
    return true;
  };
  const bool breakable = caption.find(u' ') != WideString::npos;
  // Every single-line size, from the font's size down to 8, is tried before any wrapped size. A
  // caption without a blank never wraps.
  for (bool wrapped : {false, true}) {
    if (wrapped && !breakable) break;
    for (int size = Font()->Size(); size >= kSmallestCaptionSize; --size) {
      canvas->Font()->SetSize(size);
      const TRect r = extent(caption, wrapped ? DT_WORDBREAK : DT_SINGLELINE);
      if (r.Width() <= room && r.Height() <= Height() && (!wrapped || wordsFit())) return {size, wrapped};
    }
  }
  // Nothing fits, so the smallest size is used on one line. A font already below 8 points, for
  // example 6, skips both loops and keeps its 6.
  return {std::min(Font()->Size(), kSmallestCaptionSize), false};
}

void TZORVButton::DrawItem(TCanvas& canvas, TOwnerDrawState) {
  // Pressed and focused states play no part in this button's look.
  const TBitmap& picture = Enabled() ? (onOff_ ? drawOn_ : drawOff_) : drawDisabled_;
  PaintPicture(buffer_, Width(), Height(), bkgndColor_, picture);
  canvas.Draw(0, 0, &buffer_);

  // The fit is worked out again on every paint, so changes to size, caption or font need no cached
  // state.
  const CaptionFit fit = CaptionLayout();
  canvas.Brush()->SetColor(Color());
  canvas.Font()->Assign(Font());
  canvas.Font()->SetSize(fit.size);
  if (!Enabled()) canvas.Font()->SetColor(clGrayText);
  canvas.SetBkMode(TRANSPARENT);
  TRect r = ClientRect();
  r.Left = kCaptionLeft;
  r.Right -= kCaptionRightMargin;
  if (fit.wrapped) {
    // The lines as one block, centred from top to bottom.
    TRect block = r;
    canvas.DrawText(Caption(), block, DT_CALCRECT | DT_WORDBREAK);
    // With a client height of 40 and a block 28 high, the lines start 6 pixels down. DT_CALCRECT
    // only measures the block and draws nothing.
    r.Top += (r.Height() - block.Height()) / 2;
    canvas.DrawText(Caption(), r, DT_WORDBREAK | DT_RIGHT);
  } else {
    canvas.DrawText(Caption(), r, DT_SINGLELINE | DT_RIGHT | DT_VCENTER);
  }
  canvas.SetBkMode(OPAQUE);
}

// ---------------------------------------------------------------- TZORVSystemButton

TZORVSystemButton::TZORVSystemButton(TComponent* AOwner)
    : TButton(AOwner), pictureE_(std::make_unique<TPicture>()), pictureD_(std::make_unique<TPicture>()) {
  for (TPicture* p : {pictureE_.get(), pictureD_.get()})
    p->OnChange = [this](TObject* sender) { PictureChanged(sender); };
  SetOwnerDraw(true);
}

TZORVSystemButton::~TZORVSystemButton() {
  for (TPicture* p : {pictureE_.get(), pictureD_.get()}) p->OnChange = nullptr;
}

void TZORVSystemButton::PictureChanged(TObject*) {
  zorvpaint::KeyedCopy(pictureE_->Graphic(), drawE_);
  zorvpaint::KeyedCopy(pictureD_->Graphic(), drawD_);
  Invalidate();
}

void TZORVSystemButton::SetBkgndColor(TColor color) {
  if (color == bkgndColor_) return;
  bkgndColor_ = color;
  Invalidate();
}

void TZORVSystemButton::MouseEnter() {
  TButton::MouseEnter();
  if (hover_) return;
  hover_ = true;
  Invalidate();
}

void TZORVSystemButton::MouseLeave() {
  TButton::MouseLeave();
  if (!hover_) return;
  hover_ = false;
  Invalidate();
}

void TZORVSystemButton::DrawItem(TCanvas& canvas, TOwnerDrawState) {
  PaintPicture(buffer_, Width(), Height(), bkgndColor_, hover_ ? drawE_ : drawD_);
  canvas.Draw(0, 0, &buffer_);
}
