/*
 * Implements drawing on top of Qt. TFont, TPen and TBrush hold drawing settings and fire OnChange
 * only when a value really changes. TCanvas draws onto a borrowed QImage through a fresh
 * CanvasPainter for each call, so every call gets the canvas's own clip and non-antialiased pixel
 * rules. Thin lines are plotted pixel by pixel with dash patterns, and text is placed using a line
 * box measured from real rendered ink and cached per font. TGraphic and TBitmap own a QImage and
 * create a canvas on demand that draws into it and forwards its changes to the graphic's OnChange.
 */
#include "platform/vcl/Graphics.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/vcl/QtBridge.h"
#include "platform/vcl/TestHooks.h"

namespace vcl {

// Takes the larger left and top and the smaller right and bottom; for example (0,0,10,10) and
// (5,5,20,20) give (5,5,10,10). A result with no area is stored as an empty rectangle and reported
// as false.
bool IntersectRect(TRect& out, const TRect& a, const TRect& b) {
  TRect r(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom));
  if (r.IsEmpty()) {
    out = TRect();
    return false;
  }
  out = r;
  return true;
}

// A value whose high byte is all ones is a system colour: its low byte picks a fixed RGB value.
// Any other value keeps only its low 24 bits.
uint32_t ColorToRGB(TColor c) {
  if ((static_cast<uint32_t>(c) & 0xFF000000u) == 0xFF000000u) {
    switch (c & 0xFF) {
      case 5: case 14: case 20: return 0xFFFFFF;       // window, highlight text, button highlight
      case 13: return RGB(51, 153, 255);                // highlight
      case 15: return RGB(240, 240, 240);               // button face
      case 16: return RGB(160, 160, 160);               // button shadow
      case 17: return RGB(109, 109, 109);               // grey text
      case 24: return RGB(255, 255, 225);               // tooltip background
      default: return 0x000000;                         // window text, button text and the rest
    }
  }
  return static_cast<uint32_t>(c) & 0x00FFFFFFu;
}


void EnsureFonts() {
  static std::once_flag once;
  // Fonts can only be registered once a QGuiApplication exists. Returning here does not use up the
  // once flag, so a later call after the application starts still registers the fonts.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  std::call_once(once, [] {
    // Wine's own fonts folder is outside fontconfig's path.
    for (const char* f : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
      if (QFile::exists(QString::fromLatin1(f))) QFontDatabase::addApplicationFont(QString::fromLatin1(f));
  });
}


// Measures where text really puts ink. It draws the text black on a transparent scratch image with
// a margin on every side, then scans the alpha channel. The result is relative to the pen on the
// baseline, so negative y is above the baseline. Empty text or text that draws nothing gives a
// null rectangle. Example: with a 13-pixel metric height and an 11-pixel font, pad = 2*13+4 = 30.
QRect TextInk(const QFont& font, const QString& text) {
  if (text.isEmpty()) return QRect();
  const QFontMetrics fm(font);
  // Drawn as the canvas draws, on room enough for any overhang.
  const int pad = 2 * std::max(fm.height(), font.pixelSize()) + 4;
  QImage img(fm.horizontalAdvance(text) + 2 * pad, fm.height() + 2 * pad, QImage::Format_ARGB32_Premultiplied);
  if (img.isNull()) return QRect();
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPoint(pad, pad + fm.ascent()), text);
  }
  // The minimums start past the image and the maximums at -1, so the first inked pixel sets all
  // four. If right is still negative afterwards, nothing was drawn.
  int left = img.width(), right = -1, top = img.height(), bottom = -1;
  for (int y = 0; y < img.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(line[x]) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  }
  if (right < 0) return QRect();
  // Shifts from image coordinates to the pen origin. With pad 30 and ascent 10, the baseline is
  // image row 40, and ink on row 31 maps to -9, nine pixels above the baseline.
  return QRect(QPoint(left - pad, top - pad - fm.ascent()), QPoint(right - pad, bottom - pad - fm.ascent()));
}

// Gives a font's ascent and descent as the larger of the font metrics and the measured ink of two
// probe strings. The cache is keyed by font.key(). The lock is not held while measuring, so two
// threads may both compute the same key; emplace keeps the first result.
LineBox TextLineBox(const QFont& font) {
  static std::mutex lock;
  static std::map<QString, LineBox> known;
  const QString key = font.key();
  {
    std::lock_guard<std::mutex> hold(lock);
    if (auto it = known.find(key); it != known.end()) return it->second;
  }
  const QFontMetrics fm(font);
  const QRect up = TextInk(font, QString::fromUtf8("\u00C1\u00C9\u00CD\u00D3\u00D6\u0150\u00DA\u00DC\u0170\u00C5"));
  const QRect down = TextInk(font, QStringLiteral("gjpqy(),;_"));
  LineBox box;
  // The first probe reaches above the ascent. For example, metrics ascent 11 with ink top -13
  // gives 13. The bottom is inclusive, hence the +1 on the descent.
  box.ascent = std::max(fm.ascent(), up.isNull() ? 0 : -up.top());
  box.descent = std::max(fm.descent(), down.isNull() ? 0 : down.bottom() + 1);
  std::lock_guard<std::mutex> hold(lock);
  known.emplace(key, box);
  return box;
}

namespace {

// How far a letter's ink reaches left of its pen position and right of its advance.
std::pair<int, int> GlyphOverhang(const QFont& font, QChar ch) {
  // Cached per font key and character under the same unlocked-while-measuring pattern as
  // TextLineBox. The left overhang is ink drawn before the pen. The right overhang is ink past the
  // advance: with advance 7 and ink.right 7, it is 1.
  static std::mutex lock;
  static std::map<std::pair<QString, ushort>, std::pair<int, int>> known;
  const auto key = std::make_pair(font.key(), ch.unicode());
  {
    std::lock_guard<std::mutex> hold(lock);
    if (auto it = known.find(key); it != known.end()) return it->second;
  }
  const QRect ink = TextInk(font, QString(ch));
  const int advance = QFontMetrics(font).horizontalAdvance(ch);
  const std::pair<int, int> over = ink.isNull() ? std::make_pair(0, 0)
                                                : std::make_pair(std::max(0, -ink.left()),
                                                                 std::max(0, ink.right() + 1 - advance));
  std::lock_guard<std::mutex> hold(lock);
  known.emplace(key, over);
  return over;
}

// The width a line of text takes with the ink of its first and last letter, and how far its pen
// starts right of the box's edge.
int InkWidth(const QFont& font, const QFontMetrics& fm, const QString& line, int& penOffset) {
  // Reset first, so an empty line reports pen 0 and width 0. Otherwise, with a first-letter
  // overhang of 1, an advance of 40 and a last-letter overhang of 2, the width is 43 and the pen
  // starts 1 in.
  penOffset = 0;
  if (line.isEmpty()) return 0;
  penOffset = GlyphOverhang(font, line.front()).first;
  return penOffset + fm.horizontalAdvance(line) + GlyphOverhang(font, line.back()).second;
}

}  // namespace

// ---------------------------------------------------------------- TFont

TFont::TFont() = default;
TFont::~TFont() = default;

// Copies all five settings and fires Changed once, even if they were already equal. Null or self
// is a no-op.
void TFont::Assign(const TFont* src) {
  if (!src || src == this) return;
  name_ = src->name_;
  height_ = src->height_;
  style_ = src->style_;
  color_ = src->color_;
  charset_ = src->charset_;
  Changed();
}

void TFont::Changed() {
  if (OnChange) OnChange(this);
}

void TFont::SetName(const AnsiString& n) {
  // An empty name is ignored, so the previous face stays.
  if (n.empty() || n == name_) return;
  name_ = n;
  Changed();
}

void TFont::SetHeight(int h) {
  if (h == height_) return;
  height_ = h;
  Changed();
}

// Rounds half away from zero in double: MulDiv(-11,72,96) = -8.25 gives -8, and 8.5 gives 9.
static int MulDiv(int a, int b, int c) {
  double v = static_cast<double>(a) * b / c;
  return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// A negative height is a character pixel height, so a negative height gives a positive point size.
// Both conversions round, so SetSize followed by Size may not return the same number.
int TFont::Size() const { return -MulDiv(height_, 72, kScreenPixelsPerInch); }
void TFont::SetSize(int points) { SetHeight(-MulDiv(points, kScreenPixelsPerInch, 72)); }

void TFont::SetStyle(TFontStyles s) {
  if (s == style_) return;
  style_ = s;
  Changed();
}

void TFont::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Changed();
}

void TFont::SetCharset(TFontCharset c) {
  if (c == charset_) return;
  charset_ = c;
  Changed();
}

// Subpixel antialiasing, kerning and light hinting are switched off so that measurements and
// drawing stay the same pixel for pixel. Fonts are registered first so the named face can be
// found.
QFont TFont::ToQFont() const {
  vcl::EnsureFonts();
  QFont f(vcl::AnsiToQString(name_));
  f.setStyleStrategy(QFont::NoSubpixelAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  f.setKerning(false);
  if (height_ < 0) {
    f.setPixelSize(-height_);
  } else if (height_ > 0) {
    // A cell height includes the internal leading: scale by the face's ascent + descent.
    QFont probe(f);
    probe.setPixelSize(100);
    QFontMetricsF fm(probe);
    double cell = fm.ascent() + fm.descent();
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(height_ * 100.0 / (cell > 0 ? cell : 100)))));
  } else {
    f.setPixelSize(11);
  }
  f.setBold(style_.Contains(fsBold));
  f.setItalic(style_.Contains(fsItalic));
  f.setUnderline(style_.Contains(fsUnderline));
  f.setStrikeOut(style_.Contains(fsStrikeOut));
  return f;
}

// ---------------------------------------------------------------- TPen, TBrush

void TPen::Assign(const TPen* src) {
  // Null or self is ignored; otherwise all three settings are copied and Changed fires once.
  if (!src || src == this) return;
  color_ = src->color_;
  width_ = src->width_;
  style_ = src->style_;
  Changed();
}
void TPen::Changed() {
  if (OnChange) OnChange(this);
}
void TPen::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Changed();
}
void TPen::SetWidth(int w) {
  if (w == width_) return;
  width_ = w;
  Changed();
}
void TPen::SetStyle(TPenStyle s) {
  if (s == style_) return;
  style_ = s;
  Changed();
}

void TBrush::Assign(const TBrush* src) {
  if (!src || src == this) return;
  color_ = src->color_;
  style_ = src->style_;
  Changed();
}
void TBrush::Changed() {
  if (OnChange) OnChange(this);
}
void TBrush::SetColor(TColor c) {
  // Setting a colour on a clear brush switches it to solid and fires Changed, even when the colour
  // is unchanged.
  if (c == color_ && style_ != bsClear) return;
  color_ = c;
  if (style_ == bsClear) style_ = bsSolid;
  Changed();
}
void TBrush::SetStyle(TBrushStyle s) {
  if (s == style_) return;
  style_ = s;
  Changed();
}

// ---------------------------------------------------------------- TCanvas

namespace {

// A canvas without a target, or with a null image, draws nothing and reports an empty clip.
bool Usable(const QImage* img) { return img && !img->isNull(); }

// Dash patterns of the platform's one-pixel pens, in pixels on and off.
const std::vector<int>& Pattern(TPenStyle s) {
  // Solid is empty, which PatternOn treats as always on. In the others, even entries are pixels
  // drawn and odd entries are gaps.
  static const std::vector<int> solid{};
  static const std::vector<int> dot{1, 1};
  static const std::vector<int> dash{18, 6};
  static const std::vector<int> dashDot{9, 6, 3, 6};
  static const std::vector<int> dashDotDot{9, 3, 3, 3, 3, 3};
  switch (s) {
    case psDot: return dot;
    case psDash: return dash;
    case psDashDot: return dashDot;
    case psDashDotDot: return dashDotDot;
    default: return solid;
  }
}

// Wraps the position over the pattern's total and walks the entries. For dash-dot {9,6,3,6}, total
// 24: pos 40 gives 16, then 16-9 = 7, then 7-6 = 1, which is less than 3 at index 2, so the pixel
// is drawn.
bool PatternOn(const std::vector<int>& pat, int pos) {
  if (pat.empty()) return true;
  int total = 0;
  for (int v : pat) total += v;
  int p = pos % total;
  for (size_t i = 0; i < pat.size(); ++i) {
    if (p < pat[i]) return i % 2 == 0;
    p -= pat[i];
  }
  return true;
}

// Removes the accelerator marks: "&x" shows x, "&&" shows &.
QString StripPrefix(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (int i = 0; i < s.size(); ++i) {
    // The ampersand is dropped and the character after it is kept, so "&&" gives one "&". A lone
    // trailing "&" is kept.
    if (s[i] == QLatin1Char('&') && i + 1 < s.size()) {
      ++i;
    }
    out.append(s[i]);
  }
  return out;
}

}  // namespace

// A painter on the canvas's target with the canvas's clip, in the platform's pixel rules.
class CanvasPainter {
 public:
  // Made fresh for every drawing call, so pen, brush and clip changes on one painter never leak
  // into the next call. Antialiasing is off so shapes land on exact pixels, while text stays
  // smoothed.
  explicit CanvasPainter(TCanvas& c) : p_(c.target_) {
    p_.setRenderHint(QPainter::Antialiasing, false);
    p_.setRenderHint(QPainter::TextAntialiasing, true);
    p_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (c.clipped_) p_.setClipRect(vcl::ToQRect(c.clip_));
  }
  QPainter& operator*() { return p_; }
  QPainter* operator->() { return &p_; }

 private:
  QPainter p_;
};

TCanvas::TCanvas(QImage* target) : target_(target) {}
TCanvas::~TCanvas() = default;

void TCanvas::SetTarget(QImage* target) { target_ = target; }

// The explicit clip is always intersected with the whole target, so ClipRect never reaches outside
// the image.
TRect TCanvas::ClipRect() const {
  TRect whole = Usable(target_) ? TRect(0, 0, target_->width(), target_->height()) : TRect();
  if (!clipped_) return whole;
  TRect r;
  IntersectRect(r, whole, clip_);
  return r;
}

void TCanvas::SetClipRect(const TRect& r) {
  clipped_ = true;
  clip_ = r;
}

// The first call just sets the clip; later calls only narrow it. Disjoint rectangles leave an
// empty clip that hides all drawing.
void TCanvas::IntersectClipRect(const TRect& r) {
  if (!clipped_) {
    SetClipRect(r);
    return;
  }
  TRect out;
  IntersectRect(out, clip_, r);
  clip_ = out;
}

void TCanvas::ResetClipRect() { clipped_ = false; }

void TCanvas::MoveTo(int x, int y) { penPos_ = TPoint(x, y); }

// Bresenham line with one-pixel steps. patternPos is shared across segments, so dashes continue
// around corners. Example: (0,0) to (3,0) plots x = 0, 1 and 2.
void TCanvas::PlotLine(int x0, int y0, int x1, int y1, int& patternPos) {
  if (!Usable(target_) || pen_.Style() == psClear) return;
  const auto& pat = Pattern(pen_.Style());
  std::vector<QPoint> pts;
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0, y = y0;
  while (!(x == x1 && y == y1)) {  // the end pixel is left out
    if (PatternOn(pat, patternPos)) pts.emplace_back(x, y);
    ++patternPos;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  if (pts.empty()) return;
  CanvasPainter p(*this);
  QPen qp(vcl::ToQColor(pen_.Color()));
  qp.setWidth(1);
  p->setPen(qp);
  p->drawPoints(pts.data(), static_cast<int>(pts.size()));
}

// Pens of width 1 or less go through PlotLine, which honours the dash style. Wider pens are drawn
// as a solid Qt polyline with flat caps and mitred joins, so their style is not applied.
void TCanvas::DrawLineSegments(const std::vector<TPoint>& pts) {
  if (pts.size() < 2 || !Usable(target_) || pen_.Style() == psClear) return;
  if (pen_.Width() <= 1) {
    int pos = 0;
    for (size_t i = 1; i < pts.size(); ++i) PlotLine(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y, pos);
    return;
  }
  CanvasPainter p(*this);
  QPen qp(vcl::ToQColor(pen_.Color()), pen_.Width(), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  p->setPen(qp);
  std::vector<QPoint> q;
  for (auto& t : pts) q.emplace_back(t.x, t.y);
  p->drawPolyline(q.data(), static_cast<int>(q.size()));
}

// The pen position moves to the end point even when nothing could be drawn.
void TCanvas::LineTo(int x, int y) {
  DrawLineSegments({penPos_, TPoint(x, y)});
  penPos_ = TPoint(x, y);
  if (OnChange) OnChange(this);
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  DrawLineSegments(points);
  if (OnChange) OnChange(this);
}

void TCanvas::PolyPolyline(const std::vector<TPoint>& points, const std::vector<int>& counts) {
  size_t at = 0;
  for (int n : counts) {
    // A count that is zero, negative or runs past the points stops the loop; the groups after it
    // are not drawn.
    if (n <= 0 || at + static_cast<size_t>(n) > points.size()) break;
    DrawLineSegments(std::vector<TPoint>(points.begin() + at, points.begin() + at + n));
    at += static_cast<size_t>(n);
  }
  if (OnChange) OnChange(this);
}

// Right and bottom are exclusive. With a pen, the fill goes inside the outline: for (0,0,10,5) the
// outline covers x 0..9 and the fill covers x 1..8, a width of 8.
void TCanvas::Rectangle(int l, int t, int r, int b) {
  if (!Usable(target_) || r <= l || b <= t) return;
  const bool pen = pen_.Style() != psClear;
  if (brush_.Style() != bsClear) {
    CanvasPainter p(*this);
    QRect inner = pen ? QRect(l + 1, t + 1, r - l - 2, b - t - 2) : QRect(l, t, r - l - 1, b - t - 1);
    if (inner.isValid()) p->fillRect(inner, vcl::ToQColor(brush_.Color()));
  }
  if (pen) {
    if (pen_.Width() <= 1) {
      // The path returns to its start, and PlotLine leaves each end pixel out, so every corner is
      // plotted exactly once.
      DrawLineSegments({{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}, {l, t}});
    } else {
      CanvasPainter p(*this);
      int w = pen_.Width();
      QPen qp(vcl::ToQColor(pen_.Color()), w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
      p->setPen(qp);
      p->setBrush(Qt::NoBrush);
      // Offsets the path so the wide stroke stays inside l..r-1. With w = 3 on (0,0,10,10), the
      // path runs from 1 to 8 and the stroke covers pixels 0 through 9.
      p->drawRect(QRectF(l + (w - 1) / 2.0, t + (w - 1) / 2.0, r - l - w, b - t - w));
    }
  }
  if (OnChange) OnChange(this);
}

// Dash patterns apply only to thin pens; wider pens stay solid, matching DrawLineSegments.
static QPen ShapePen(const TPen& pen) {
  if (pen.Style() == psClear) return QPen(Qt::NoPen);
  QPen qp(vcl::ToQColor(pen.Color()));
  qp.setWidth(std::max(1, pen.Width()));
  if (pen.Width() <= 1) {
    const auto& pat = Pattern(pen.Style());
    if (!pat.empty()) {
      QVector<qreal> d;
      for (int v : pat) d << v;
      qp.setDashPattern(d);
    }
  }
  return qp;
}

void TCanvas::RoundRect(int l, int t, int r, int b, int ew, int eh) {
  if (!Usable(target_) || r <= l || b <= t) return;
  CanvasPainter p(*this);
  p->setPen(ShapePen(pen_));
  p->setBrush(brush_.Style() == bsClear ? QBrush(Qt::NoBrush) : QBrush(vcl::ToQColor(brush_.Color())));
  // The ellipse width and height are halved because Qt takes corner radii.
  p->drawRoundedRect(QRect(l, t, r - l - 1, b - t - 1), ew / 2.0, eh / 2.0);
  if (OnChange) OnChange(this);
}

void TCanvas::Ellipse(int l, int t, int r, int b) {
  if (!Usable(target_) || r <= l || b <= t) return;
  CanvasPainter p(*this);
  p->setPen(ShapePen(pen_));
  p->setBrush(brush_.Style() == bsClear ? QBrush(Qt::NoBrush) : QBrush(vcl::ToQColor(brush_.Color())));
  p->drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
  if (OnChange) OnChange(this);
}

void TCanvas::FillRect(const TRect& r) {
  if (!Usable(target_) || r.IsEmpty() || brush_.Style() == bsClear) return;
  CanvasPainter p(*this);
  p->fillRect(vcl::ToQRect(r), vcl::ToQColor(brush_.Color()));
  if (OnChange) OnChange(this);
}

// Draws a one-pixel border in the brush colour, not the pen colour, without filling the inside.
void TCanvas::FrameRect(const TRect& r) {
  if (!Usable(target_) || r.IsEmpty()) return;
  CanvasPainter p(*this);
  QColor c = vcl::ToQColor(brush_.Color());
  p->fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
  p->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
  p->fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
  p->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
  if (OnChange) OnChange(this);
}

// Inverts every other pixel of the border. Parity is taken from the top-left corner, so that
// corner is always flipped. Calling it again on the same rectangle restores the pixels. Because it
// writes to the image directly rather than through a painter, the clip is checked pixel by pixel,
// and fully transparent pixels become opaque.
void TCanvas::DrawFocusRect(const TRect& r) {
  if (!Usable(target_) || r.IsEmpty()) return;
  TRect clip = ClipRect();
  auto flip = [&](int x, int y) {
    if (((x + y) & 1) != ((r.Left + r.Top) & 1)) return;
    if (!clip.Contains(TPoint(x, y))) return;
    QRgb v = target_->pixel(x, y);
    target_->setPixel(x, y, qRgba(255 - qRed(v), 255 - qGreen(v), 255 - qBlue(v), qAlpha(v) ? qAlpha(v) : 255));
  };
  for (int x = r.Left; x < r.Right; ++x) {
    flip(x, r.Top);
    // Skipped when the rectangle is one pixel tall, because flipping the same pixel twice would
    // cancel out; the check on the right edge does the same for one-pixel widths.
    if (r.Bottom - 1 != r.Top) flip(x, r.Bottom - 1);
  }
  for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
    flip(r.Left, y);
    if (r.Right - 1 != r.Left) flip(r.Right - 1, y);
  }
  if (OnChange) OnChange(this);
}

int TCanvas::TextWidth(const WideString& text) const { return TextExtent(text).cx; }
int TCanvas::TextHeight(const WideString& text) const { return TextExtent(text).cy; }

// The height comes from the cached line box rather than the font metrics, so measured text matches
// the spacing TextOut and DrawText use.
TSize TCanvas::TextExtent(const WideString& text) const {
  const QFont qf = font_.ToQFont();
  QFontMetrics fm(qf);
  return TSize{fm.horizontalAdvance(vcl::ToQString(text)), TextLineBox(qf).Height()};
}

void TCanvas::TextOut(int x, int y, const WideString& text) {
  if (!Usable(target_)) return;
  QFont qf = font_.ToQFont();
  QFontMetrics fm(qf);
  const LineBox box = TextLineBox(qf);
  QString qs = vcl::ToQString(text);
  CanvasPainter p(*this);
  // The opaque background covers the advance width times the line-box height, starting at (x, y).
  if (bkMode_ == OPAQUE && brush_.Style() != bsClear)
    p->fillRect(QRect(x, y, fm.horizontalAdvance(qs), box.Height()), vcl::ToQColor(brush_.Color()));
  p->setFont(qf);
  p->setPen(vcl::ToQColor(font_.Color()));
  // y is the top of the line box; the text is drawn on the baseline, ascent pixels lower.
  p->drawText(QPoint(x, y + box.ascent), qs);
  // When test recording is on, the ink rectangle of the text is reported in canvas coordinates
  // together with the current clip.
  if (testhooks::detail::RecordingText()) {
    const QRect ink = TextInk(qf, qs);
    if (!ink.isNull()) testhooks::detail::AddTextDrawn(text, FromQRect(ink.translated(x, y + box.ascent)), ClipRect());
  }
  // The pen position moves to the end of the text's advance on the same top line.
  penPos_ = TPoint(x + fm.horizontalAdvance(qs), y);
  if (OnChange) OnChange(this);
}

// Narrows the clip to r for this one draw, then restores both the clip flag and the previous
// rectangle.
void TCanvas::TextRect(const TRect& r, int x, int y, const WideString& text) {
  bool was = clipped_;
  TRect old = clip_;
  IntersectClipRect(r);
  TextOut(x, y, text);
  clipped_ = was;
  clip_ = old;
}

namespace {

// Greedy word wrap at a pixel width: breaks after blanks, and inside a word only when the
// word alone is wider than the line.
QStringList WrapLine(const QString& line, const QFontMetrics& fm, int width) {
  QStringList out;
  if (line.isEmpty()) {
    out << QString();
    return out;
  }
  int start = 0;
  const int n = line.size();
  while (start < n) {
    int lastBreak = -1;
    int end = start;
    while (end < n) {
      // Stops before the character that would overflow the width, but always takes at least one
      // character, so a very narrow width still makes progress.
      if (fm.horizontalAdvance(line.mid(start, end - start + 1)) > width && end > start) break;
      if (line[end] == QLatin1Char(' ')) lastBreak = end;
      ++end;
    }
    if (end >= n) {
      out << line.mid(start);
      break;
    }
    // Example: if "ab" fits but "ab c" does not, end stops at 'c' with lastBreak at the blank, so
    // "ab" is emitted and the next line starts at 'c'.
    if (line[end] == QLatin1Char(' ')) {
      out << line.mid(start, end - start);
      start = end;
    } else if (lastBreak >= start) {
      out << line.mid(start, lastBreak - start);
      start = lastBreak + 1;
    } else {
      out << line.mid(start, end - start);
      start = end;
    }
    while (start < n && line[start] == QLatin1Char(' ')) ++start;
  }
  return out;
}

}  // namespace

int TCanvas::DrawText(const WideString& text, TRect& r, unsigned flags) {
  QFont qf = font_.ToQFont();
  QFontMetrics fm(qf);
  QString qs = vcl::ToQString(text);
  // Accelerator marks are removed unless DT_NOPREFIX is set; they are not underlined.
  if (!(flags & DT_NOPREFIX)) qs = StripPrefix(qs);
  QStringList lines;
  if (flags & DT_SINGLELINE) {
    // Single-line mode removes carriage returns and turns line feeds into blanks instead of
    // breaking.
    lines << QString(qs).remove(QLatin1Char('\r')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  } else {
    for (QString l : qs.split(QLatin1Char('\n'))) {
      if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
      if (flags & DT_WORDBREAK)
        lines << WrapLine(l, fm, std::max(1, r.Width()));
      else
        lines << l;
    }
  }
  const LineBox box = TextLineBox(qf);
  const int lineH = box.Height();
  const int totalH = lineH * lines.size();
  // A line's box also holds the ink its first letter puts left of the pen and its last one past
  // its advance ("A" and "t" in some sizes), so that text drawn in the box it measured keeps all
  // its ink; the pen starts that much right of the box's edge.
  if (flags & DT_CALCRECT) {
    // Measures only: r is widened to the widest ink width and made as tall as the lines, and
    // nothing is drawn.
    int w = 0, pen = 0;
    for (auto& l : lines) w = std::max(w, InkWidth(qf, fm, l, pen));
    r.Right = r.Left + w;
    r.Bottom = r.Top + totalH;
    return totalH;
  }
  // Without a target the height is still returned, so layout code can rely on it.
  if (!Usable(target_)) return totalH;
  int y = r.Top;
  // Vertical centring and bottom alignment apply only to single-line text; multi-line text always
  // starts at the top.
  if (flags & DT_SINGLELINE) {
    if (flags & DT_VCENTER)
      y = r.Top + (r.Height() - lineH) / 2;
    else if (flags & DT_BOTTOM)
      y = r.Bottom - lineH;
  }
  CanvasPainter p(*this);
  // Clips to r on top of any canvas clip unless DT_NOCLIP is set.
  if (!(flags & DT_NOCLIP)) {
    if (p->hasClipping())
      p->setClipRect(vcl::ToQRect(r), Qt::IntersectClip);
    else
      p->setClipRect(vcl::ToQRect(r));
  }
  p->setFont(qf);
  for (QString l : lines) {
    // Lines are shortened with an ellipsis to r's width before their ink width is measured, so
    // alignment uses the shortened line.
    if (flags & DT_END_ELLIPSIS) l = fm.elidedText(l, Qt::ElideRight, r.Width());
    int pen = 0;
    const int w = InkWidth(qf, fm, l, pen);
    int x = r.Left;
    if (flags & DT_CENTER)
      x = r.Left + (r.Width() - w) / 2;
    else if (flags & DT_RIGHT)
      x = r.Right - w;
    if (bkMode_ == OPAQUE && brush_.Style() != bsClear)
      p->fillRect(QRect(x, y, w, lineH), vcl::ToQColor(brush_.Color()));
    p->setPen(vcl::ToQColor(font_.Color()));
    // The pen starts right of the aligned box by the first letter's left overhang, so that ink
    // stays inside the measured width.
    p->drawText(QPoint(x + pen, y + box.ascent), l);
    if (testhooks::detail::RecordingText()) {
      const QRect ink = TextInk(qf, l);
      TRect clip = ClipRect();
      if (!(flags & DT_NOCLIP)) IntersectRect(clip, clip, r);
      if (!ink.isNull())
        testhooks::detail::AddTextDrawn(vcl::FromQString(l), FromQRect(ink.translated(x + pen, y + box.ascent)), clip);
    }
    y += lineH;
  }
  if (OnChange) OnChange(this);
  return totalH;
}

namespace {

// The graphic's image with its transparent colour turned into alpha.
QImage DrawableImage(const TGraphic* g) {
  // Non-transparent graphics are returned unchanged. Otherwise every pixel whose RGB matches the
  // key in its low 24 bits becomes fully transparent.
  QImage img = g->Image();
  if (!g->Transparent()) return img;
  const QRgb key = vcl::ToQRgb(g->TransparentColor()) & 0xFFFFFF;
  QImage out = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
  }
  return out;
}

}  // namespace

// Drawn at its own size, blended over the target, and clipped by the canvas clip.
void TCanvas::Draw(int x, int y, const TGraphic* g) {
  if (!g || g->Empty() || !Usable(target_)) return;
  CanvasPainter p(*this);
  p->drawImage(QPoint(x, y), DrawableImage(g));
  if (OnChange) OnChange(this);
}

void TCanvas::StretchDraw(const TRect& r, const TGraphic* g) {
  if (!g || g->Empty() || !Usable(target_) || r.IsEmpty()) return;
  QImage img = DrawableImage(g);
  if (img.width() != r.Width() || img.height() != r.Height())
    img = img.scaled(r.Width(), r.Height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  CanvasPainter p(*this);
  p->drawImage(QPoint(r.Left, r.Top), img);
  if (OnChange) OnChange(this);
}

// Source composition copies pixels, alpha included, instead of blending them. The source area is
// scaled to dest when the sizes differ.
void TCanvas::CopyRect(const TRect& dest, TCanvas* src, const TRect& srcRect) {
  if (!src || !Usable(src->target_) || !Usable(target_) || dest.IsEmpty() || srcRect.IsEmpty()) return;
  QImage part = src->target_->copy(vcl::ToQRect(srcRect));
  if (part.width() != dest.Width() || part.height() != dest.Height())
    part = part.scaled(dest.Width(), dest.Height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  CanvasPainter p(*this);
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->drawImage(QPoint(dest.Left, dest.Top), part);
  if (OnChange) OnChange(this);
}

TColor TCanvas::Pixel(int x, int y) const {
  // -1 means there is no target or the point is off the image; the canvas clip is not checked
  // here.
  if (!Usable(target_) || !target_->rect().contains(x, y)) return -1;
  return vcl::FromQRgb(target_->pixel(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor c) {
  // Unlike reading, writing respects the clip.
  if (!Usable(target_) || !ClipRect().Contains(TPoint(x, y))) return;
  target_->setPixel(x, y, vcl::ToQRgb(c));
  if (OnChange) OnChange(this);
}

// Draws width rings inward: top and left in topColor, bottom and right in bottomColor. The bottom
// line runs to Left-1 because the end pixel is not plotted. For r (0,0,10,10) with width 1, r
// comes back as (1,1,9,9). The pen is left at width 1, solid style and bottomColor.
void Frame3D(TCanvas* canvas, TRect& r, TColor topColor, TColor bottomColor, int width) {
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetStyle(psSolid);
  --r.Bottom;
  --r.Right;
  while (width > 0) {
    --width;
    canvas->Pen()->SetColor(topColor);
    canvas->Polyline({{r.Left, r.Bottom}, {r.Left, r.Top}, {r.Right, r.Top}});
    canvas->Pen()->SetColor(bottomColor);
    canvas->Polyline({{r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left - 1, r.Bottom}});
    InflateRect(r, -1, -1);
  }
  ++r.Bottom;
  ++r.Right;
}

// ---------------------------------------------------------------- TGraphic

TGraphic::TGraphic() : image_(std::make_unique<QImage>()) {}
TGraphic::~TGraphic() = default;

bool TGraphic::Empty() const { return image_->isNull(); }
int TGraphic::Width() const { return image_->width(); }
int TGraphic::Height() const { return image_->height(); }

void TGraphic::Changed() {
  if (OnChange) OnChange(this);
}

void TGraphic::SetTransparent(bool t) {
  if (t == transparent_) return;
  transparent_ = t;
  Changed();
}

TColor TGraphic::TransparentColor() const {
  // In automatic mode the colour is read from the bottom-left pixel; an empty image gives
  // clDefault.
  if (transparentMode_ == tmFixed) return transparentColor_;
  if (Empty()) return clDefault;
  return vcl::FromQRgb(image_->pixel(0, image_->height() - 1));
}

void TGraphic::SetTransparentColor(TColor c) {
  transparentColor_ = c;
  // clDefault switches to automatic mode; any other colour fixes it.
  transparentMode_ = c == clDefault ? tmAuto : tmFixed;
  Changed();
}

void TGraphic::SetTransparentMode(TTransparentMode m) {
  if (m == transparentMode_) return;
  if (m == tmAuto)
    transparentColor_ = clDefault;
  else if (transparentColor_ == clDefault)
    transparentColor_ = TransparentColor();
  transparentMode_ = m;
  Changed();
}

bool TGraphic::LoadFromFile(const WideString& path) {
  std::ifstream f(vcl::WideToUtf8(path), std::ios::binary);
  if (!f) return false;
  // The whole file is read into memory before decoding; a file that cannot be opened returns false
  // without touching the image.
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return LoadFromMemory(bytes.data(), bytes.size());
}

bool TGraphic::LoadFromMemory(const void* data, size_t size) {
  QImage img;
  // A failed decode keeps the current image.
  if (!img.loadFromData(static_cast<const uchar*>(data), static_cast<int>(size))) return false;
  SetImage(img);
  return true;
}

bool TGraphic::SaveToFile(const WideString& path) const {
  if (Empty()) return false;
  return image_->save(vcl::ToQString(path), SaveFormat());
}

// SetImage applies the destination's Opaque() rule, so copying into an opaque graphic flattens the
// source's alpha.
void TGraphic::Assign(const TGraphic* src) {
  if (!src || src == this) return;
  transparent_ = src->transparent_;
  transparentColor_ = src->transparentColor_;
  transparentMode_ = src->transparentMode_;
  SetImage(*src->image_);
}

// Returns a new object that the caller owns.
TGraphic* TGraphic::Clone() const {
  auto* g = new TGraphic();
  g->Assign(this);
  return g;
}

void TGraphic::SetImage(const QImage& img) {
  // Opaque graphics drop alpha by compositing the image over white, so transparent areas become
  // white rather than black.
  if (Opaque() && !img.isNull()) {
    if (img.hasAlphaChannel()) {
      QImage out(img.size(), QImage::Format_RGB32);
      out.fill(Qt::white);
      QPainter p(&out);
      p.drawImage(0, 0, img);
      p.end();
      *image_ = out;
    } else {
      *image_ = img.convertToFormat(QImage::Format_RGB32);
    }
  } else {
    *image_ = img;
  }
  // Changed fires even when the image is null.
  Changed();
}

// ---------------------------------------------------------------- TBitmap

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

// Negative sizes are clamped to 0, and a zero width or height makes the image null. Otherwise a
// new white image keeps the old pixels at the top left, cropped or padded with white. The QImage
// object is reassigned in place, so the canvas's pointer to it stays valid.
void TBitmap::SetSize(int w, int h) {
  w = std::max(0, w);
  h = std::max(0, h);
  if (w == Width() && h == Height()) return;
  if (w == 0 || h == 0) {
    *image_ = QImage();
  } else {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    if (!image_->isNull()) {
      QPainter p(&img);
      p.drawImage(0, 0, *image_);
    }
    *image_ = img;
  }
  Changed();
}

// Created on first use, drawing into the bitmap's own QImage; every canvas change fires the
// bitmap's Changed.
TCanvas* TBitmap::Canvas() {
  if (!canvas_) {
    canvas_ = std::make_unique<TCanvas>(image_.get());
    canvas_->OnChange = [this](TObject*) { Changed(); };
  }
  return canvas_.get();
}

TColor TBitmap::Pixel(int x, int y) const {
  if (Empty() || !image_->rect().contains(x, y)) return -1;
  return vcl::FromQRgb(image_->pixel(x, y));
}

// Writes directly: there is no clip and no Changed, unlike TCanvas::SetPixel.
void TBitmap::SetPixel(int x, int y, TColor c) {
  if (Empty() || !image_->rect().contains(x, y)) return;
  image_->setPixel(x, y, vcl::ToQRgb(c));
}

bool TBitmap::LoadFromMemory(const void* data, size_t size) {
  // Only data that starts with the BMP signature is accepted, and it is decoded as BMP only.
  if (size < 2 || static_cast<const char*>(data)[0] != 'B' || static_cast<const char*>(data)[1] != 'M') return false;
  QImage img;
  if (!img.loadFromData(static_cast<const uchar*>(data), static_cast<int>(size), "BMP")) return false;
  SetImage(img);
  return true;
}

void TBitmap::Assign(const TGraphic* src) { TGraphic::Assign(src); }

// Returns a TBitmap that the caller owns, with the same image and transparency settings.
TGraphic* TBitmap::Clone() const {
  auto* b = new TBitmap();
  b->Assign(this);
  return b;
}

}  // namespace vcl
