/*
 * Draws the wait page's file-copy animation: two folders and a page moving on an arc between them.
 * A timer advances the frame counter only while the control is active. Each tick invalidates the
 * control, and Paint draws the current frame. Any other animation kind paints nothing.
 */
#include "client/tests/Animate.h"

namespace vcl {

namespace {

void DrawFolder(TCanvas& c, int x, int y) {
  c.Pen()->SetColor(0x00408080);
  c.Brush()->SetColor(0x0080FFFF);
  c.Rectangle(x, y + 4, x + 40, y + 30);
  c.Rectangle(x, y, x + 16, y + 5);
}

void DrawPage(TCanvas& c, int x, int y) {
  c.Pen()->SetColor(0x00000000);
  c.Brush()->SetColor(0x00FFFFFF);
  c.Rectangle(x, y, x + 18, y + 22);
  for (int line = 0; line < 4; ++line) {
    c.MoveTo(x + 3, y + 5 + line * 4);
    c.LineTo(x + 15, y + 5 + line * 4);
  }
}

}  // namespace

TAnimate::TAnimate(TComponent* AOwner) : TGraphicControl(AOwner) {
  timer_.SetEnabled(false);
  timer_.SetInterval(kFrameMs);
  timer_.SetOnTimer([this](TObject*) { NextFrame(); });
}

void TAnimate::SetCommonAVI(TCommonAVI a) {
  commonAvi_ = a;
  frame_ = 0;
  Invalidate();
}

void TAnimate::SetActive(bool a) {
  if (a == active_) return;
  active_ = a;
  if (a) frame_ = 0;
  timer_.SetEnabled(a);
  Invalidate();
}

void TAnimate::NextFrame() {
  // Wraps from frame 15 back to 0, so the flight repeats for as long as the timer runs.
  frame_ = (frame_ + 1) % kFrameCount;
  Invalidate();
}

void TAnimate::Paint() {
  if (commonAvi_ != aviCopyFiles) return;
  TCanvas& c = *Canvas();
  const int w = Width(), h = Height();
  const int top = (h - 30) / 2;
  DrawFolder(c, 8, top);
  DrawFolder(c, w - 48, top);
  // The page flies on an arc from the left folder to the right one.
  const int span = w - 48 - 8 - 18 + 20;
  const int x = 18 + span * frame_ / (kFrameCount - 1);
  const int mid = kFrameCount / 2;
  // A parabola that is zero at frame 0 and peaks at frame 8 (mid 8), where it is top+4, so the
  // page's top reaches y 0. At frame 15 the lift is (64-49)/64 of the peak.
  const int lift = (mid * mid - (frame_ - mid) * (frame_ - mid)) * (top + 4) / (mid * mid);
  // This keeps the page clear of the right edge. For example, with w 200 the span is 146, and
  // frame 15 gives x 164, which is clamped to 162.
  DrawPage(c, std::min(x, w - 38), top + 4 - lift);
}

}  // namespace vcl
