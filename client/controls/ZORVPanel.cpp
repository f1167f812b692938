/*
 * Panel bevels, background and a tab-strip outline, all painted with the canvas. TZORVPanel draws
 * the outer bevel, a BorderWidth ring in Color() and the inner bevel; each Frame3D call moves r
 * inwards, and whatever remains is filled. TZORVTab draws up to kMaxTabs tab outlines left to
 * right from widths_ and leaves the bottom line open under tabIndex_. Below the tabs it draws the
 * body frame, in the border colour on the left and white on the right and bottom.
 */
#include "client/controls/ZORVPanel.h"

#include <algorithm>

using namespace vcl;

// ---------------------------------------------------------------- TZORVPanel

TZORVPanel::TZORVPanel(TComponent* AOwner) : TTntPanel(AOwner) {
  SetBorderStyle(bsNone);
  TControl::SetColor(0xDAF0FC);
}

void TZORVPanel::SetColorLight(TColor c) {
  if (c == light_) return;
  light_ = c;
  Invalidate();
}

void TZORVPanel::SetColorMedium(TColor c) {
  if (c == medium_) return;
  medium_ = c;
  Invalidate();
}

void TZORVPanel::SetColorDark(TColor c) {
  if (c == dark_) return;
  dark_ = c;
  Invalidate();
}

void TZORVPanel::AdjustColors(TBevelCut bevel, TColor& top, TColor& bottom) const {
  top = light_;
  bottom = dark_;
  // A lowered bevel puts the dark edge at top-left.
  if (bevel == bvLowered) std::swap(top, bottom);
}

void TZORVPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  TColor top, bottom;
  if (BevelOuter() != bvNone) {
    AdjustColors(BevelOuter(), top, bottom);
    Frame3D(c, r, top, bottom, BevelWidth());
  }
  // The border ring uses Color() on both edges, so it reads as plain background.
  Frame3D(c, r, Color(), Color(), BorderWidth());
  if (BevelInner() != bvNone) {
    AdjustColors(BevelInner(), top, bottom);
    Frame3D(c, r, top, bottom, BevelWidth());
  }
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(r);
}

// ---------------------------------------------------------------- TZORVTab

TZORVTab::TZORVTab(TComponent* AOwner) : TGraphicControl(AOwner) {
  TControl::SetColor(0xDAF0FC);
  SetBounds(Left(), Top(), 200, 80);
}

void TZORVTab::SetTabIndex(int i) {
  // No clamping: an index outside the drawn tabs leaves every tab closed at the bottom.
  tabIndex_ = i;
  Invalidate();
}

void TZORVTab::SetTabCount(int n) {
  tabCount_ = n;
  Invalidate();
}

void TZORVTab::StoreWidth(int i, int w) {
  // Only the SetTabWidthN setters call it, with indices 0 to 5.
  widths_[i] = w;
  Invalidate();
}

void TZORVTab::SetColor(TColor c) {
  TControl::SetColor(c);
  Invalidate();
}

void TZORVTab::SetColorBorder(TColor c) {
  colorBorder_ = c;
  Invalidate();
}

void TZORVTab::Paint() {
  TCanvas* c = Canvas();
  const int H = kTabHeight, W = Width(), Ht = Height();
  auto line = [c](int x0, int y0, int x1, int y1) {
    c->MoveTo(x0, y0);
    c->LineTo(x1, y1);
  };
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(TRect(0, 0, W, Ht));
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(colorBorder_);
  int x = 0;
  // There are six width slots; more tabs than that are not drawn.
  const int count = std::clamp(tabCount_, 0, kMaxTabs);
  for (int i = 0; i < count; ++i) {
    const int r = x + widths_[i];
    // Each tab gets a two-pixel left edge, a two-pixel top, a small step at its top right, and a
    // two-pixel right edge from y 4 down. A tab of width 60 starting at 0 has its right edge at x
    // 60 and 61; the next tab's left edge draws there again.
    line(x, 1, x, H + 1);
    line(x + 1, 0, x + 1, H + 1);
    line(x + 2, 0, r - 2, 0);
    line(x + 2, 1, r - 2, 1);
    line(r - 2, 2, r - 2, 4);
    line(r - 1, 2, r - 1, 4);
    line(r, 4, r, H + 1);
    line(r + 1, 4, r + 1, H + 1);
    // The current tab has no bottom line, so it opens into the body.
    if (i != tabIndex_) {
      line(x + 2, H - 1, r, H - 1);
      line(x + 2, H, r, H);
    }
    x = r;
  }
  // The baseline continues from the last tab to the right edge.
  line(x + 2, H - 1, W, H - 1);
  line(x + 2, H, W - 1, H);
  line(0, H + 1, 0, Ht);
  line(1, H + 1, 1, Ht - 1);
  // Right and bottom edges of the body in white.
  c->Pen()->SetColor(clWhite);
  line(W - 2, H + 1, W - 2, Ht - 2);
  line(W - 1, H, W - 1, Ht - 1);
  line(2, Ht - 2, W - 1, Ht - 2);
  line(1, Ht - 1, W, Ht - 1);
}
