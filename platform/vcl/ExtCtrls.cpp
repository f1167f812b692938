/*
 * Implements the panel, image and splitter controls, each of which draws through its Canvas in
 * Paint. Panel setters store the value and repaint, and a change of border style also moves the
 * client area, so the children are placed again. The image listens to its picture's OnChange to
 * apply transparency, auto-size and repaint, and DestRect works out where the picture lands. At
 * mouse-down the splitter finds the sibling it touches, then resizes that sibling from the
 * screen-space drag distance until mouse-up.
 */
#include "platform/vcl/ExtCtrls.h"

#include <QWidget>
#include <algorithm>

namespace vcl {

// ---------------------------------------------------------------- panel

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  // The default panel size is 185 by 41.
  SetBounds(0, 0, 185, 41);
}

void TCustomPanel::SetBevelOuter(TBevelCut b) {
  bevelOuter_ = b;
  Invalidate();
}
void TCustomPanel::SetBevelInner(TBevelCut b) {
  bevelInner_ = b;
  Invalidate();
}
void TCustomPanel::SetBevelWidth(int w) {
  // The bevel width is kept at 1 or more and the border width at 0 or more, so a negative width
  // never reaches Frame3D.
  bevelWidth_ = std::max(1, w);
  Invalidate();
}
void TCustomPanel::SetBorderWidth(int w) {
  borderWidth_ = std::max(0, w);
  Invalidate();
}
void TCustomPanel::SetAlignment(TAlignment a) {
  alignment_ = a;
  Invalidate();
}

void TCustomPanel::SetBorderStyle(TBorderStyle b) {
  // Only bsSingle is kept; every other style becomes bsNone.
  borderStyle_ = b == bsSingle ? bsSingle : bsNone;
  // The single border changes ClientOffset and the client size, so child geometry is applied again
  // and realigned before the repaint.
  ReapplyChildGeometry();
  Realign();
  Invalidate();
}

// The single border takes one pixel on each side: a width of 185 gives a client width of 183, and
// the result is clamped at 0 for tiny panels.
int TCustomPanel::ClientWidth() const { return std::max(0, Width() - (borderStyle_ == bsSingle ? 2 : 0)); }
int TCustomPanel::ClientHeight() const { return std::max(0, Height() - (borderStyle_ == bsSingle ? 2 : 0)); }
TPoint TCustomPanel::ClientOffset() const { return borderStyle_ == bsSingle ? TPoint(1, 1) : TPoint(0, 0); }

void TCustomPanel::AdjustColors(TBevelCut bevel, TColor& top, TColor& bottom) const {
  top = bevel == bvLowered ? clBtnShadow : clBtnHighlight;
  bottom = bevel == bvLowered ? clBtnHighlight : clBtnShadow;
}

void TCustomPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r(0, 0, Width(), Height());
  // Drawing runs from the outside in: black frame, outer bevel, a border band in the panel colour,
  // inner bevel, then the fill and the caption.
  if (borderStyle_ == bsSingle) {
    c->Brush()->SetColor(clBlack);
    c->FrameRect(r);
    // The rectangle shrinks by one pixel on each side so the bevels sit inside the black frame.
    InflateRect(r, -1, -1);
  }
  TColor top, bottom;
  if (bevelOuter_ != bvNone) {
    AdjustColors(bevelOuter_, top, bottom);
    Frame3D(c, r, top, bottom, bevelWidth_);
  }
  Frame3D(c, r, Color(), Color(), borderWidth_);
  if (bevelInner_ != bvNone) {
    AdjustColors(bevelInner_, top, bottom);
    Frame3D(c, r, top, bottom, bevelWidth_);
  }
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  if (!Caption().empty()) {
    // A clear brush keeps the caption from painting a background box over the fill.
    c->Brush()->SetStyle(bsClear);
    c->Font()->Assign(Font());
    unsigned f = DT_SINGLELINE | DT_VCENTER;
    // taCenter and taRightJustify map to their flags; any other alignment draws the caption on the
    // left.
    f |= alignment_ == taCenter ? DT_CENTER : alignment_ == taRightJustify ? DT_RIGHT : DT_LEFT;
    c->DrawText(Caption(), r, f);
  }
}

// ---------------------------------------------------------------- image

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), picture_(std::make_unique<TPicture>()) {
  // The handler captures this, so the destructor unhooks it before picture_ is destroyed with the
  // members.
  picture_->OnChange = [this](TObject*) { PictureChanged(); };
  SetBounds(0, 0, 105, 105);
}

TImage::~TImage() { picture_->OnChange = nullptr; }

void TImage::PictureChanged() {
  // When transparency is wanted but the graphic is still opaque, only the flag is set here; the
  // change notifies again, and that second call does the sizing and repaint.
  if (transparent_ && picture_->Graphic() && !picture_->Graphic()->Transparent()) {
    picture_->Graphic()->SetTransparent(true);  // notifies again
    return;
  }
  // AutoSize follows the picture only when it has content; an empty picture leaves the bounds as
  // they are.
  if (autoSize_ && !picture_->Empty()) SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
  Invalidate();
}

void TImage::SetStretch(bool s) {
  stretch_ = s;
  Invalidate();
}
void TImage::SetCenter(bool c) {
  center_ = c;
  Invalidate();
}
void TImage::SetProportional(bool p) {
  proportional_ = p;
  Invalidate();
}

void TImage::SetTransparent(bool t) {
  transparent_ = t;
  if (picture_->Graphic()) picture_->Graphic()->SetTransparent(t);
  Invalidate();
}

void TImage::SetAutoSize(bool a) {
  autoSize_ = a;
  // Running PictureChanged applies the new AutoSize at once instead of waiting for the next
  // picture change.
  PictureChanged();
}

TRect TImage::DestRect() const {
  int w = picture_->Width(), h = picture_->Height();
  const int cw = ClientWidth(), ch = ClientHeight();
  // Proportional alone scales only a picture larger than the client; a smaller one keeps its
  // natural size unless Stretch is on.
  if (stretch_ || (proportional_ && (w > cw || h > ch))) {
    // The w > 0 and h > 0 check keeps the integer scaling from dividing by zero on an empty
    // picture.
    if (proportional_ && w > 0 && h > 0) {
      // The smaller scale factor wins. A 200x100 picture in a 100x100 client gives 0.5 against
      // 1.0, so it becomes 100x50.
      if (static_cast<double>(cw) / w < static_cast<double>(ch) / h) {
        h = h * cw / w;
        w = cw;
      } else {
        w = w * ch / h;
        h = ch;
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  TRect r(0, 0, w, h);
  // Centring offsets by half the space left over, which is negative when an unscaled picture is
  // larger than the client, so it is cut evenly on both sides.
  if (center_) OffsetRect(r, (cw - w) / 2, (ch - h) / 2);
  return r;
}

void TImage::Paint() {
  TGraphic* g = picture_->Graphic();
  if (!g || g->Empty()) return;
  TRect r = DestRect();
  // A picture whose size already matches is drawn unscaled; any other size goes through
  // StretchDraw.
  if (r.Width() == g->Width() && r.Height() == g->Height())
    Canvas()->Draw(r.Left, r.Top, g);
  else
    Canvas()->StretchDraw(r, g);
}

// ---------------------------------------------------------------- splitter

TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 3, 100);
  SetAlign(alLeft);
  SetCursor(crHSplit);
}

void TSplitter::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(ClientRect());
}

// Returns the first visible sibling with the same Align whose edge touches this splitter's
// opposite edge. For example, a left-aligned splitter at Left 120 matches a left-aligned control
// at Left 0 with Width 120.
TControl* TSplitter::FindTarget() const {
  TWinControl* p = Parent();
  if (!p) return nullptr;
  for (int i = 0; i < p->ControlCount(); ++i) {
    TControl* c = p->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    switch (Align()) {
      case alLeft: if (c->Left() + c->Width() == Left()) return c; break;
      case alRight: if (c->Left() == Left() + Width()) return c; break;
      case alTop: if (c->Top() + c->Height() == Top()) return c; break;
      case alBottom: if (c->Top() == Top() + Height()) return c; break;
      // For alNone, alClient and other aligns there is no target, so dragging does nothing.
      default: break;
    }
  }
  return nullptr;
}

void TSplitter::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TGraphicControl::MouseDown(b, s, x, y);
  if (b != mbLeft) return;
  target_ = FindTarget();
  // The press point is kept in screen coordinates because the splitter itself moves while the
  // target resizes, and client coordinates would shift under the mouse.
  down_ = ClientToScreen(TPoint(x, y));
  if (target_) startSize_ = (Align() == alLeft || Align() == alRight) ? target_->Width() : target_->Height();
}

void TSplitter::MouseMove(TShiftState s, int x, int y) {
  TGraphicControl::MouseMove(s, x, y);
  if (!target_ || !s.Contains(ssLeft)) return;
  TPoint now = ClientToScreen(TPoint(x, y));
  int delta = (Align() == alLeft || Align() == alRight) ? now.x - down_.x : now.y - down_.y;
  // A right or bottom target lies past the splitter, so dragging towards it shrinks it. With
  // startSize_ 200, dragging 30 pixels left gives a delta of 30 and a size of 230.
  if (Align() == alRight || Align() == alBottom) delta = -delta;
  // MinSize is the only bound; nothing here stops the target from growing past its parent.
  int size = std::max(minSize_, startSize_ + delta);
  if (Align() == alLeft || Align() == alRight)
    target_->SetWidth(size);
  else
    target_->SetHeight(size);
}

void TSplitter::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
  TGraphicControl::MouseUp(b, s, x, y);
  // OnMoved fires only for a left-button drag that found a target, and clearing target_ ends the
  // drag.
  if (target_ && b == mbLeft) {
    target_ = nullptr;
    if (OnMoved) OnMoved(this);
  }
}

}  // namespace vcl
