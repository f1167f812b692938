// Draws the program's pictures into PNG files: the image lists of the image module (one strip per
// list), the navigation and caption-bar button pictures, the error window's comment picture, the
// grid header, the sort cursor, the splash logo and the chat smileys. Run it with the target
// folder (the repository's data/images).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "client/controls/DataModuleZORV.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Pictures.h"

using namespace vcl;

namespace {

using Shape = std::function<bool(int, int)>;

// Each channel is meant to be 0..255, and Mix never clamps its result, so callers keep t within
// 0..1. Face clamps t; most other gradients divide y by the picture's last row (for example y /
// 17.0 for 18 rows), so t runs from 0 at the top to 1 at the bottom.
struct Rgb {
  int r, g, b;
};

// Converts to the platform's TColor through RGB, which is the form that TBitmap::SetPixel takes.
TColor C(Rgb c) { return RGB(c.r, c.g, c.b); }

// Linear blend from a (t = 0) to b (t = 1), rounded to the nearest integer per channel. For
// example, Mix({0,0,0}, {255,255,255}, 0.5) gives 127.5 per channel, which std::lround turns into
// 128. With t = 0.35 towards black, 206 becomes 133.9, which rounds to 134.
Rgb Mix(Rgb a, Rgb b, double t) {
  auto m = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Background colour of every picture. A pixel that no later Fill or Outline covers keeps this
// colour in the saved PNG.
const Rgb kKey{255, 0, 255};

// A picture being drawn pixel by pixel on the key colour.
class Raster {
 public:
  // The constructor first paints every pixel with kKey, because Fill with an always-true shape
  // visits the whole bitmap. Drawing then only ever overwrites pixels, so the order of later calls
  // decides which colour wins.
  Raster(int w, int h) : w_(w), h_(h) {
    bmp_.SetSize(w, h);
    Fill([](int, int) { return true; }, [](int, int) { return kKey; });
  }
  int W() const { return w_; }
  int H() const { return h_; }
  // Coordinates outside the bitmap are dropped silently. Shapes may therefore reach past the edge,
  // as the footer's rounded rectangle starting at y = -8 does, without any clipping by the caller.
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) bmp_.SetPixel(x, y, C(c));
  }
  // Scans the whole raster and asks inside() for each pixel, then color() for each pixel inside.
  // In a strip this means every picture's Fill tests all pixels of all pictures, so each shape
  // must itself stay within its own picture's columns.
  void Fill(const std::function<bool(int, int)>& inside, const std::function<Rgb(int, int)>& color) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        if (inside(x, y)) Set(x, y, color(x, y));
  }
  // The shape's edge: its pixels with a neighbour outside it.
  void Outline(const std::function<bool(int, int)>& inside, Rgb c) {
    // Tests the four direct neighbours only, so diagonal steps still count as edge pixels. Because
    // the neighbour test calls inside() with coordinates such as -1, the result depends on what
    // the shape reports beyond the raster. A shape clipped by a lambda such as y < 38 gets its
    // last row outlined.
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        if (inside(x, y) && (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1)))
          Set(x, y, c);
  }
  // Only the splash logo draws through the canvas (text). Every other picture is set pixel by
  // pixel.
  TCanvas* Canvas() { return bmp_.Canvas(); }
  TBitmap& Bitmap() { return bmp_; }

 private:
  // Kept separately from the bitmap so that Set can bounds-check without querying it.
  int w_, h_;
  TBitmap bmp_;
};

// Inside a rectangle with rounded corners of radius r.
std::function<bool(int, int)> RoundedRect(int l, int t, int w, int h, double r) {
  // The pixel centre (x + 0.5, y + 0.5) is clamped into the inner rectangle shrunk by r on each
  // side, and the pixel counts as inside when it lies within r of that clamped point. Example with
  // l = 0, w = 25, r = 4: pixel (0,0) has centre (0.5,0.5), clamped to (4,4), distance squared
  // 24.5 > 16.01, so it is outside. Pixel (1,1) gives 12.5, so it is inside. The 0.01 admits
  // pixels lying exactly on the radius.
  return [=](int x, int y) {
    if (x < l || y < t || x >= l + w || y >= t + h) return false;
    const double px = x + 0.5, py = y + 0.5;
    const double cx = std::clamp(px, l + r, l + w - r), cy = std::clamp(py, t + r, t + h - r);
    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r + 0.01;
  };
}

// Tests the pixel centre, so Circle(left + 8.5, 8.5, r) is centred in a 17-pixel cell.
std::function<bool(int, int)> Circle(double cx, double cy, double r) {
  return [=](int x, int y) {
    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    return dx * dx + dy * dy <= r * r;
  };
}

// Inside a convex polygon given clockwise in pixel-centre coordinates.
std::function<bool(int, int)> Polygon(std::vector<std::pair<double, double>> pts) {
  // Accepts a pixel centre only if it lies on the inner side of every edge. With y pointing down,
  // a clockwise vertex order makes the cross product of edge and point non-negative inside. For
  // example, edge (0,0)→(10,0) gives 10·py, which is positive below it. The -0.01 tolerance keeps
  // centres lying on an edge. A vertex list in the other order gives an empty shape.
  return [pts](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    for (size_t i = 0; i < pts.size(); ++i) {
      auto [x0, y0] = pts[i];
      auto [x1, y1] = pts[(i + 1) % pts.size()];
      if ((x1 - x0) * (py - y0) - (y1 - y0) * (px - x0) < -0.01) return false;
    }
    return true;
  };
}

// Half-open: covers columns l..l+w-1 and rows t..t+h-1.
std::function<bool(int, int)> Box(int l, int t, int w, int h) {
  return [=](int x, int y) { return x >= l && y >= t && x < l + w && y < t + h; };
}

// Both shapes are held by value inside the lambda, so temporaries passed in stay valid after the
// call returns.
std::function<bool(int, int)> Union(std::function<bool(int, int)> a, std::function<bool(int, int)> b) {
  return [a, b](int x, int y) { return a(x, y) || b(x, y); };
}

// A face filled with a vertical gradient and outlined.
void Face(Raster& r, const std::function<bool(int, int)>& shape, int top, int height, Rgb from, Rgb to, Rgb border,
          Rgb shine) {
  // t = (y - top) / (height - 1), clamped to 0..1. With top 0 and height 24, row 0 gets from, row
  // 23 gets to, and row 12 gets about 0.52. The max with 1.0 avoids a division by zero when height
  // is 1.
  r.Fill(shape, [&](int, int y) { return Mix(from, to, std::clamp((y - top) / std::max(1.0, height - 1.0), 0.0, 1.0)); });
  // A lighter line just under the top edge gives the face some depth.
  r.Fill([&](int x, int y) { return shape(x, y) && shape(x, y - 1) && !shape(x, y - 2) && shape(x - 1, y) && shape(x + 1, y); },
         [&](int, int) { return shine; });
  // The outline is drawn last so that the border colour overwrites the gradient and the shine on
  // the shape's edge pixels. Swapping the order would hide the border.
  r.Outline(shape, border);
}

// The three states of a button face, side by side.
enum State { kNormal, kPressed, kDisabled };

// In SmallButtonStrip, symbol is used only for the disabled state. The other states take the
// caller's symbol colour. The combo strip does not read symbol at all.
struct Palette {
  Rgb from, to, border, shine, symbol;
};

Palette SmallButton(State s) {
  switch (s) {
    case kNormal: return {{252, 238, 212}, {226, 190, 140}, {150, 98, 46}, {255, 250, 240}, {110, 58, 20}};
    case kPressed: return {{206, 166, 112}, {240, 214, 176}, {120, 74, 30}, {214, 176, 126}, {90, 44, 12}};
    default: return {{232, 232, 232}, {208, 208, 208}, {168, 168, 168}, {240, 240, 240}, {160, 160, 160}};
  }
}

Palette BigButton(State s) {
  switch (s) {
    case kNormal: return {{212, 124, 52}, {158, 72, 22}, {106, 46, 12}, {236, 168, 104}, {255, 255, 255}};
    case kPressed: return {{140, 62, 18}, {190, 100, 40}, {90, 38, 8}, {150, 70, 24}, {255, 255, 255}};
    default: return {{168, 168, 168}, {136, 136, 136}, {112, 112, 112}, {186, 186, 186}, {255, 255, 255}};
  }
}

// The bitmap is copied into a PNG image and written to folder/name. Each path written is echoed to
// stdout, and a failure is reported on stderr and returned as false so that main can still try the
// remaining pictures.
bool Save(TBitmap& bmp, const std::string& folder, const std::string& name) {
  TPngImage png;
  png.Assign(&bmp);
  const std::string path = folder + "/" + name;
  if (!png.SaveToFile(Utf8ToWide(path))) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

// A strip of count pictures of w x h; draw(raster, index, left) paints picture index at left.
bool Strip(const std::string& folder, const std::string& name, int count, int w, int h,
           const std::function<void(Raster&, int, int)>& draw) {
  // The strip is count pictures wide; for example ImageListButton is 3 × 120 = 360 by 24. Picture
  // i starts at column i·w, and ".png" is appended to the name.
  Raster r(w * count, h);
  for (int i = 0; i < count; ++i) draw(r, i, i * w);
  return Save(r.Bitmap(), folder, name + ".png");
}

// A small three-state button with a symbol: symbol(left, top) gives the symbol's shape.
void SmallButtonStrip(Raster& r, int i, int left, int w, int h,
                      const std::function<std::function<bool(int, int)>(int, int)>& symbol, Rgb symbolColor) {
  // The strip index is cast directly to State, so a strip drawn with this function needs three
  // pictures in the order normal, pressed, disabled.
  const State s = static_cast<State>(i);
  const Palette p = SmallButton(s);
  const auto shape = RoundedRect(left, 0, w, h, 4);
  Face(r, shape, 0, h, p.from, p.to, p.border, p.shine);
  // A pressed button moves its symbol one pixel right and one pixel down, which makes the button
  // look pushed in.
  const int shift = s == kPressed ? 1 : 0;
  // The symbol is painted after Face, so it lies over the gradient and the border.
  r.Fill(symbol(left + shift, shift), [&](int, int) { return s == kDisabled ? p.symbol : symbolColor; });
}

// Vertices must be given clockwise on screen (y down), as Polygon requires.
std::function<bool(int, int)> Triangle(double ax, double ay, double bx, double by, double cx, double cy) {
  return Polygon({{ax, ay}, {bx, by}, {cx, cy}});
}

// A right-pointing arrow (shaft and head) in a w x h box at (l, t).
std::function<bool(int, int)> ArrowRight(int l, int t, int w, int h) {
  // Example for the copy buttons (l = left + 6, t = 3, w = 13, h = 10): cy = 8 and head = 5. The
  // shaft is Box(left + 7, 7, 8, 3), covering rows 7..9. The head runs from x = left + 13 to the
  // tip at left + 19, over y 3..13.
  const double cy = t + h / 2.0;
  const double head = h * 0.5;
  return Union(Box(l + 1, static_cast<int>(cy) - 1, w - static_cast<int>(head), 3),
               Triangle(l + w - head - 1, cy - head, l + w, cy, l + w - head - 1, cy + head));
}

std::function<bool(int, int)> Mirror(std::function<bool(int, int)> f, int l, int w) {
  // Reflects horizontally within the w columns starting at l: x maps to 2l + w - 1 - x. With l = 0
  // and w = 25, column 0 swaps with column 24.
  return [f, l, w](int x, int y) { return f(2 * l + w - 1 - x, y); };
}

std::function<bool(int, int)> Chevron(double x, double cy, double size, bool right) {
  // Two strokes of width 2 meeting at the point.
  return [=](int px, int py) {
    // dx is measured from x towards the tip, so the tip lies size pixels right of x (right) or
    // left of x (not right). The arms run back to x at dy = size.
    const double dx = right ? (px + 0.5 - x) : (x - (px + 0.5));
    const double dy = std::abs(py + 0.5 - cy);
    // |dx - (size - dy)| ≤ 1.1 keeps a band about two pixels wide along each arm. For Chevron(l +
    // 14.5, 9, 5, true), the tip is at l + 19.5 on row 9, and the arm ends are at l + 14.5 on rows
    // 4 and 14.
    return dx >= 0 && dx <= size && std::abs(dx - (size - dy)) <= 1.1 && dy <= size;
  };
}

}  // namespace

int main(int argc, char** argv) {
  // Without a target folder the program stops with exit code 2 before drawing anything.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <image folder>\n", argv[0]);
    return 2;
  }
  // The third argument 0 keeps any value already set. Otherwise Qt is asked for its offscreen
  // platform, so no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Called before the first Raster, which is where bitmaps are first created.
  InitializeWindows(argc, argv);
  const std::string out = argv[1];
  // Every picture is combined with &=, so one failed save does not stop the rest. The final result
  // only decides the exit code.
  bool ok = true;

  // Dialog and page buttons: a warm brown face, white caption on top.
  ok &= Strip(out, "ImageListButton", 3, 120, 24, [](Raster& r, int i, int left) {
    const Palette p = BigButton(static_cast<State>(i));
    Face(r, RoundedRect(left, 0, 120, 24, 5), 0, 24, p.from, p.to, p.border, p.shine);
  });

  // Radio marks: a ring, filled when chosen; grey when disabled.
  ok &= Strip(out, "ImageListRadio", 4, 17, 17, [](Raster& r, int i, int left) {
    // Picture order: 0 normal, 1 normal chosen, 2 disabled, 3 disabled chosen. i ≥ 2 selects the
    // grey colours and an odd i draws the dot.
    const bool disabled = i >= 2, checked = i % 2 == 1;
    const Rgb ring = disabled ? Rgb{168, 168, 168} : Rgb{173, 46, 15};
    const Rgb fill = disabled ? Rgb{236, 236, 236} : Rgb{255, 255, 254};
    const Rgb dot = disabled ? Rgb{150, 150, 150} : Rgb{200, 96, 30};
    // A 7.6 radius around the cell centre 8.5 keeps the ring inside the 17 × 17 picture.
    const auto outer = Circle(left + 8.5, 8.5, 7.6);
    r.Fill(outer, [&](int, int) { return fill; });
    r.Outline(outer, ring);
    if (checked) r.Fill(Circle(left + 8.5, 8.5, 3.6), [&](int, int) { return dot; });
  });

  // Shared by the two check strips, which differ only in which states they draw.
  auto checkBox = [](Raster& r, int left, bool disabled, bool checked) {
    const Rgb frame = disabled ? Rgb{168, 168, 168} : Rgb{173, 46, 15};
    const Rgb fill = disabled ? Rgb{236, 236, 236} : Rgb{255, 255, 254};
    const Rgb tick = disabled ? Rgb{150, 150, 150} : Rgb{34, 130, 40};
    const auto box = RoundedRect(left + 1, 1, 14, 14, 2.5);
    r.Fill(box, [&](int, int) { return fill; });
    r.Outline(box, frame);
    if (checked) {
      // A tick of two strokes, two pixels thick.
      for (int k = 0; k < 3; ++k) {
        // Each column of the short stroke gets three stacked pixels. Column left + 4 takes rows
        // 7..9, and the stroke ends at column left + 6 on rows 9..11.
        r.Set(left + 4 + k, 7 + k, tick), r.Set(left + 4 + k, 8 + k, tick), r.Set(left + 4 + k, 9 + k, tick);
      }
      // The long stroke rises one row per column, from column left + 7 (rows 8..10) to column left
      // + 12 (rows 3..5).
      for (int k = 0; k < 6; ++k) {
        r.Set(left + 7 + k, 8 - k, tick), r.Set(left + 7 + k, 9 - k, tick), r.Set(left + 7 + k, 10 - k, tick);
      }
    }
  };
  // Uses the same four-state order as the radio strip.
  ok &= Strip(out, "ImageListCheck", 4, 16, 16,
              [&](Raster& r, int i, int left) { checkBox(r, left, i >= 2, i % 2 == 1); });
  // Both pictures are grey: index 0 unchecked, index 1 checked.
  ok &= Strip(out, "ImageListCheckDisabled", 2, 16, 16,
              [&](Raster& r, int i, int left) { checkBox(r, left, true, i == 1); });
  // Partner-search rows: a cream box that gets an orange plus when the row is chosen.
  ok &= Strip(out, "ImageListCheckSpc", 4, 16, 16, [](Raster& r, int i, int left) {
    const bool disabled = i >= 2, checked = i % 2 == 1;
    const Rgb frame = disabled ? Rgb{168, 168, 168} : Rgb{150, 98, 46};
    const Rgb fill = disabled ? Rgb{236, 236, 236} : Rgb{252, 240, 218};
    const Rgb mark = disabled ? Rgb{150, 150, 150} : Rgb{214, 110, 20};
    const auto box = RoundedRect(left + 1, 1, 14, 14, 3.5);
    r.Fill(box, [&](int, int) { return fill; });
    r.Outline(box, frame);
    // The plus is an 8 × 2 bar on rows 7..8 crossed by a 2 × 8 bar in columns left + 7..8.
    if (checked) r.Fill(Union(Box(left + 4, 7, 8, 2), Box(left + 7, 4, 2, 8)), [&](int, int) { return mark; });
  });

  // The combo box's drop-down button: square on the left where it meets the field.
  ok &= Strip(out, "ImageListCombo", 3, 25, 21, [](Raster& r, int i, int left) {
    const State s = static_cast<State>(i);
    const Palette p = BigButton(s);
    // The box covers the first six columns, wider than the 5-pixel corner radius, so the left
    // corners come out square while the right corners stay rounded.
    const auto shape = Union(RoundedRect(left, 0, 25, 21, 5), Box(left, 0, 6, 21));
    Face(r, shape, 0, 21, p.from, p.to, p.border, p.shine);
    const int d = s == kPressed ? 1 : 0;
    // The arrow is always white and moves by one pixel when pressed, like SmallButtonStrip's
    // symbols. Its first two vertices are on the same row, left to right, which is clockwise.
    r.Fill(Triangle(left + 7.5 + d, 8.0 + d, left + 17.5 + d, 8.0 + d, left + 12.5 + d, 14.0 + d),
           [](int, int) { return Rgb{250, 250, 250}; });
  });

  ok &= Strip(out, "ImageListAddWordButton", 3, 25, 21, [](Raster& r, int i, int left) {
    // The plus has an 11 × 3 bar and a 3 × 11 bar, both centred on (l + 12, t + 10).
    SmallButtonStrip(r, i, left, 25, 21,
                     [](int l, int t) -> Shape { return Union(Box(l + 7, t + 9, 11, 3), Box(l + 11, t + 5, 3, 11)); },
                     {40, 140, 40});
  });
  ok &= Strip(out, "ImageListCopyRightButton", 3, 25, 16, [](Raster& r, int i, int left) {
    // Shifting by l + 6 places the 13-wide arrow in columns 6..18 of the 25-wide button.
    SmallButtonStrip(r, i, left, 25, 16, [](int l, int t) -> Shape { return ArrowRight(l + 6, t + 3, 13, 10); }, {110, 58, 20});
  });
  ok &= Strip(out, "ImageListCopyLeftButton", 3, 25, 16, [](Raster& r, int i, int left) {
    // The arrow is built at the same place as the right-pointing copy and then reflected across
    // the button's own 25 columns. For this reason Mirror gets l and not left.
    SmallButtonStrip(r, i, left, 25, 16,
                     [](int l, int t) -> Shape { return Mirror(ArrowRight(l + 6, t + 3, 13, 10), l, 25); }, {110, 58, 20});
  });
  ok &= Strip(out, "ImageListDeleteWordButton", 3, 25, 16, [](Raster& r, int i, int left) {
    SmallButtonStrip(r, i, left, 25, 16,
                     [](int l, int t) -> Shape {
                       return [l, t](int x, int y) {
                         // dx and dy are measured from the corner of a 10 × 10 cell.
                         const int dx = x - (l + 8), dy = y - (t + 3);
                         // |dx - dy| ≤ 1 is the falling diagonal and |dx + dy - 9| ≤ 1 the rising
                         // one. Each is three pixels wide where the difference is 0 or ±1.
                         return dx >= 0 && dy >= 0 && dx < 10 && dy < 10 && (std::abs(dx - dy) <= 1 || std::abs(dx + dy - 9) <= 1);
                       };
                     },
                     {200, 40, 30});
  });
  // The triangle's apex is at (l + 12.5, t + 2.5) and its base on row t + 9. The shaft continues
  // down from row t + 8 to t + 13.
  auto upArrow = [](int l, int t) -> Shape {
    return Union(Triangle(l + 6.5, t + 9.0, l + 12.5, t + 2.5, l + 18.5, t + 9.0), Box(l + 11, t + 8, 3, 6));
  };
  ok &= Strip(out, "ImageListUpButton", 3, 25, 16,
              [&](Raster& r, int i, int left) { SmallButtonStrip(r, i, left, 25, 16, upArrow, {110, 58, 20}); });
  ok &= Strip(out, "ImageListDownButton", 3, 25, 16, [&](Raster& r, int i, int left) {
    SmallButtonStrip(r, i, left, 25, 16,
                     [&](int l, int t) -> Shape {
                       // The down arrow reuses the up arrow and flips it vertically rather than
                       // being drawn separately.
                       auto up = upArrow(l, t);
                       // y maps to 2t + 15 - y, which swaps row t with t + 15 within the 16-row
                       // button, turning the up arrow upside down.
                       return [up, t](int x, int y) { return up(x, 2 * t + 15 - y); };
                     },
                     {110, 58, 20});
  });
  // Read again: an open ring with an arrow head.
  ok &= Strip(out, "ImageListRetryButton", 3, 25, 16, [](Raster& r, int i, int left) {
    SmallButtonStrip(r, i, left, 25, 16,
                     [](int l, int t) -> Shape {
                       const double cx = l + 12.5, cy = t + 8.0;
                       // The ring covers distances 3.0 to 5.2 from the centre.
                       auto ring = [=](int x, int y) {
                         const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                         const double d = std::sqrt(dx * dx + dy * dy);
                         // The gap is the upper right part (dx > 0, dy < 0) where the rise exceeds
                         // 0.3·dx. The arrow head is drawn in that gap.
                         return d >= 3.0 && d <= 5.2 && !(dx > 0 && dy < 0 && dy < -dx * 0.3);
                       };
                       // The head's vertices run from above the centre to the right and back down,
                       // which is clockwise.
                       return Union(ring, Triangle(cx + 1.0, cy - 8.0, cx + 6.0, cy - 4.0, cx + 1.0, cy - 1.0));
                     },
                     {30, 100, 160});
  });
  // Show or hide the caller's details: a chevron up over a chevron down.
  ok &= Strip(out, "ImageListUpDownButton", 3, 25, 25, [](Raster& r, int i, int left) {
    SmallButtonStrip(r, i, left, 25, 25,
                     [](int l, int t) -> Shape {
                       return [=](int x, int y) {
                         // x and y are swapped on the call, so the chevrons point vertically. The
                         // first has its tip at t + 2, pointing up; the second has its tip at t +
                         // 23, pointing down. Both are centred on column l + 12.5.
                         return Chevron(t + 7.0, l + 12.5, 5, false)(y, x) || Chevron(t + 18.0, l + 12.5, 5, true)(y, x);
                       };
                     },
                     {110, 58, 20});
  });
  ok &= Strip(out, "ImageListPrevMonthButton", 3, 41, 18, [](Raster& r, int i, int left) {
    SmallButtonStrip(r, i, left, 41, 18,
                     [](int l, int t) -> Shape {
                       // Two left-pointing chevrons with tips at l + 14.5 and l + 21.5, whose arms
                       // end at l + 19.5 and l + 26.5.
                       return Union(Chevron(l + 19.5, t + 9.0, 5, false), Chevron(l + 26.5, t + 9.0, 5, false));
                     },
                     {110, 58, 20});
  });
  ok &= Strip(out, "ImageListNextMonthButton", 3, 41, 18, [](Raster& r, int i, int left) {
    SmallButtonStrip(r, i, left, 41, 18,
                     [](int l, int t) -> Shape {
                       // This is the mirror of the previous month button within the same span. The
                       // arms are at l + 14.5 and l + 21.5 and the tips at l + 19.5 and l + 26.5.
                       return Union(Chevron(l + 14.5, t + 9.0, 5, true), Chevron(l + 21.5, t + 9.0, 5, true));
                     },
                     {110, 58, 20});
  });
  ok &= Strip(out, "ImageListMediaRecord", 3, 25, 21, [](Raster& r, int i, int left) {
    SmallButtonStrip(r, i, left, 25, 21, [](int l, int t) -> Shape { return Circle(l + 12.5, t + 10.5, 5.0); }, {214, 30, 30});
  });
  ok &= Strip(out, "ImageListMediaPlay", 3, 25, 21, [](Raster& r, int i, int left) {
    SmallButtonStrip(r, i, left, 25, 21,
                     [](int l, int t) -> Shape { return Triangle(l + 8.5, t + 4.5, l + 18.0, t + 10.5, l + 8.5, t + 16.5); },
                     {30, 140, 50});
  });
  ok &= Strip(out, "ImageListMediaStop", 3, 25, 21, [](Raster& r, int i, int left) {
    SmallButtonStrip(r, i, left, 25, 21, [](int l, int t) -> Shape { return Box(l + 8, t + 6, 9, 9); }, {60, 60, 60});
  });
  // Remaining playbacks: picture n has n lit blocks of five.
  ok &= Strip(out, "ImageListMaxSoundPlay", 6, 21, 5, [](Raster& r, int i, int left) {
    // Block k starts at column 4k + 1 and is 3 wide, so the five blocks fill columns 1..19 of the
    // 21-pixel picture. In picture 3, blocks 0, 1 and 2 are green and blocks 3 and 4 are beige.
    for (int k = 0; k < 5; ++k) {
      const Rgb c = k < i ? Rgb{40, 150, 60} : Rgb{205, 190, 165};
      r.Fill(Box(left + k * 4 + 1, 0, 3, 5), [&](int, int) { return c; });
    }
  });
  // Pause while the media plays, play while it is paused.
  ok &= Strip(out, "ImageListPlayPause", 2, 15, 15, [](Raster& r, int i, int left) {
    const auto disc = Circle(left + 7.5, 7.5, 7.3);
    // y / 14.0 reaches 1 at the disc's last row, so the gradient runs over the whole 15-pixel
    // picture.
    r.Fill(disc, [](int, int y) { return Mix({226, 150, 70}, {170, 84, 26}, y / 14.0); });
    r.Outline(disc, {120, 56, 14});
    const Rgb white{252, 252, 252};
    // Picture 0 is the two pause bars and picture 1 the play triangle, matching the order in the
    // comment above.
    if (i == 0)
      r.Fill(Union(Box(left + 5, 4, 2, 7), Box(left + 9, 4, 2, 7)), [&](int, int) { return white; });
    else
      r.Fill(Triangle(left + 5.5, 3.5, left + 11.5, 7.5, left + 5.5, 11.5), [&](int, int) { return white; });
  });

  // The history lists' pictures (16 x 16). Learning: a wrong answer (red cross), a right one
  // (green tick). Conversation: call answered, refused, placed, chat, file received, file sent.
  ok &= Strip(out, "HistoryLearning", 2, 16, 16, [](Raster& r, int i, int left) {
    const auto disc = Circle(left + 7.5, 7.5, 7.3);
    const Rgb fill = i == 0 ? Rgb{206, 48, 38} : Rgb{52, 150, 62};
    r.Fill(disc, [&](int, int) { return fill; });
    // The border is the fill taken 35 percent of the way towards black. For example, 206 becomes
    // 134 (206 - 72.1, rounded).
    r.Outline(disc, Mix(fill, {0, 0, 0}, 0.35));
    const Rgb white{252, 252, 252};
    if (i == 0) {
      for (int k = 0; k < 7; ++k) {
        // Two adjacent pixels per row on each diagonal give a cross about two pixels thick, from
        // row 4 to row 10.
        r.Set(left + 4 + k, 4 + k, white), r.Set(left + 5 + k, 4 + k, white);
        r.Set(left + 10 - k, 4 + k, white), r.Set(left + 11 - k, 4 + k, white);
      }
    } else {
      for (int k = 0; k < 3; ++k) r.Set(left + 4 + k, 7 + k, white), r.Set(left + 4 + k, 8 + k, white);
      for (int k = 0; k < 6; ++k) r.Set(left + 7 + k, 9 - k, white), r.Set(left + 7 + k, 10 - k, white);
    }
  });
  ok &= Strip(out, "HistoryConversation", 6, 16, 16, [](Raster& r, int i, int left) {
    // One colour per picture. The index order matches the list in the comment above; the two file
    // pictures share a colour.
    const Rgb colours[6] = {{52, 150, 62}, {206, 48, 38}, {40, 110, 190}, {226, 150, 70}, {120, 80, 170}, {120, 80, 170}};
    const Rgb fill = colours[i];
    const Rgb white{252, 252, 252};
    // Pictures 0..2 share the handset shape and differ only in colour.
    if (i < 3) {
      // A handset: two ear pieces joined by a bar.
      const auto handset = Union(Box(left + 2, 4, 12, 3), Union(Box(left + 1, 6, 4, 6), Box(left + 11, 6, 4, 6)));
      r.Fill(handset, [&](int, int) { return fill; });
      r.Outline(handset, Mix(fill, {0, 0, 0}, 0.35));
    } else if (i == 3) {
      // A speech bubble.
      const auto bubble = Union(RoundedRect(left + 1, 2, 14, 9, 3), Triangle(left + 4, 10, left + 8, 10, left + 4, 14));
      r.Fill(bubble, [&](int, int) { return fill; });
      r.Outline(bubble, Mix(fill, {0, 0, 0}, 0.35));
    } else {
      // A sheet with an arrow in (received) or out (sent).
      const auto sheet = Box(left + 3, 1, 10, 14);
      // The sheet is filled white and then outlined in the picture's colour, so the key colour
      // stays only outside it.
      r.Fill(sheet, [&](int, int) { return white; });
      r.Outline(sheet, fill);
      const auto arrow = ArrowRight(left + 4, 5, 8, 6);
      // Picture 4 (received) reflects the arrow within its own 8 columns so that it points left.
      // Picture 5 (sent) keeps it pointing right.
      r.Fill(i == 4 ? Mirror(arrow, left + 4, 8) : arrow, [&](int, int) { return fill; });
    }
  });

  // Navigation buttons of the main window (117 x 57): off, on, disabled.
  auto nav = [&](const char* name, Rgb from, Rgb to, Rgb border, Rgb mark) {
    Raster r(117, 57);
    // The face starts one pixel in from each side, so the outermost row and column of the picture
    // stay in the key colour.
    const auto shape = RoundedRect(1, 1, 115, 55, 7);
    Face(r, shape, 1, 55, from, to, border, Mix(from, {255, 255, 255}, 0.5));
    // The circle spans rows 16..41, so (y - 15) / 40 runs from about 0.025 to 0.65. The mark
    // therefore fades from the mark colour about two thirds of the way towards the face's bottom
    // colour.
    r.Fill(Circle(22.5, 28.5, 13.0), [&](int, int y) { return Mix(mark, to, (y - 15) / 40.0); });
    // The outline is drawn after the circle's fill, so its border is not covered.
    r.Outline(Circle(22.5, 28.5, 13.0), border);
    return Save(r.Bitmap(), out, name);
  };
  ok &= nav("NavButtonOff.png", {252, 240, 218}, {232, 206, 164}, {173, 130, 80}, {236, 200, 140});
  ok &= nav("NavButtonOn.png", {240, 170, 96}, {200, 110, 40}, {130, 60, 16}, {255, 226, 170});
  ok &= nav("NavButtonDisabled.png", {236, 236, 236}, {214, 214, 214}, {170, 170, 170}, {224, 224, 224});

  // Caption-bar buttons (13 x 13): D normally, E under the mouse.
  auto sys = [&](const char* name, bool hover, const std::function<bool(int, int)>& glyph) {
    // Without hover, no face is drawn, so everything except the glyph stays in the key colour.
    Raster r(13, 13);
    if (hover) {
      const auto face = RoundedRect(0, 0, 13, 13, 2);
      Face(r, face, 0, 13, {226, 140, 66}, {176, 84, 26}, {120, 56, 14}, {240, 176, 112});
    }
    // The glyph is drawn last, over the face when there is one.
    r.Fill(glyph, [&](int, int) { return hover ? Rgb{252, 252, 252} : Rgb{90, 50, 20}; });
    return Save(r.Bitmap(), out, name);
  };
  const auto minimise = Box(3, 8, 7, 2);
  // The hide glyph is a bar on rows 9..10 with a downward triangle above it. Minimise is the bar
  // alone, one row higher.
  const auto hide = Union(Box(3, 9, 7, 2), Triangle(3.5, 3.5, 9.5, 3.5, 6.5, 7.5));
  ok &= sys("SysMinimizeD.png", false, minimise);
  ok &= sys("SysMinimizeE.png", true, minimise);
  ok &= sys("SysHideD.png", false, hide);
  ok &= sys("SysHideE.png", true, hide);

  // The status pictures of the picture holder: the answer marks (17 x 17), the spelling-speed
  // steps (13 x 13) and the select-all switch / partner states (16 x 16).
  {
    // Thick segment: the pixel centre is projected onto the segment, with t clamped to 0..1 so
    // that the ends stay round. The pixel is inside when its distance is at most w/2. The two
    // endpoints must differ, because their squared distance is the divisor.
    auto line = [](double x0, double y0, double x1, double y1, double w) {
      return [=](int x, int y) {
        const double px = x + 0.5, py = y + 0.5, dx = x1 - x0, dy = y1 - y0;
        const double t = std::clamp(((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy)) <= w / 2;
      };
    };
    auto disc = [](double cx, double cy, double rad) {
      // Same test as Circle, written with std::hypot.
      return [=](int x, int y) { return std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= rad; };
    };
    {
      Raster r(17, 17);
      // Two 3-wide strokes share the corner point (7, 13).
      const auto tick = Union(line(3, 9, 7, 13, 3), line(7, 13, 14, 4, 3));
      r.Fill(tick, [](int, int) { return Rgb{30, 150, 40}; });
      ok &= Save(r.Bitmap(), out, "PictureYes.png");
    }
    {
      Raster r(17, 17);
      const auto cross = Union(line(4, 4, 13, 13, 3), line(13, 4, 4, 13, 3));
      r.Fill(cross, [](int, int) { return Rgb{200, 30, 30}; });
      ok &= Save(r.Bitmap(), out, "PictureNo.png");
    }
    for (bool on : {true, false}) {
      Raster r(13, 13);
      const auto step = Box(1, 1, 11, 11);
      // Only the on step gets a filled face. The off step keeps the key colour inside its outline.
      if (on) r.Fill(step, [](int, int y) { return Mix({240, 150, 70}, {190, 90, 24}, y / 12.0); });
      r.Outline(step, {120, 56, 14});
      ok &= Save(r.Bitmap(), out, on ? "PictureOn.png" : "PictureOff.png");
    }
    struct Lamp {
      const char* name;
      Rgb from, to;
      // A ring adds an outline on a larger disc and shrinks the lamp itself from radius 6.5 to
      // 5.5.
      bool ring;  // the "ON" forms carry a light ring
    };
    for (const Lamp& l : {Lamp{"PictureActive.png", {120, 220, 110}, {30, 140, 40}, false},
                          Lamp{"PictureInactive.png", {220, 220, 220}, {150, 150, 150}, false},
                          Lamp{"PictureActiveON.png", {120, 220, 110}, {30, 140, 40}, true},
                          Lamp{"PictureInactiveON.png", {220, 220, 220}, {150, 150, 150}, true}}) {
      Raster r(16, 16);
      const auto lamp = disc(8, 8, l.ring ? 5.5 : 6.5);
      // Outline marks only the edge pixels of the radius-7.5 disc, so a key-coloured gap remains
      // between the ring and the smaller lamp drawn next.
      if (l.ring) r.Outline(disc(8, 8, 7.5), {240, 190, 60});
      r.Fill(lamp, [&](int, int y) { return Mix(l.from, l.to, y / 15.0); });
      // The lamp is outlined after its fill, so the grey border stays visible.
      r.Outline(lamp, {70, 70, 70});
      ok &= Save(r.Bitmap(), out, l.name);
    }
  }

  // The test runner's media pictures: the speaker (24 x 20), the seek markers above and below the
  // progress bar (7 x 5), the retry of the media download (24 x 24) and the record hint's arrow
  // (16 x 16).
  {
    const Rgb ink{110, 58, 20};
    // Annulus from r0 to r1, kept only right of minX and where |dy| < 0.8·d. This limits it to a
    // sector of about 53 degrees either side of the horizontal through cy.
    auto ring = [](double cx, double cy, double r0, double r1, double minX) {
      return [=](int x, int y) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        return d >= r0 && d <= r1 && x + 0.5 >= minX && std::abs(y + 0.5 - cy) < d * 0.8;
      };
    };
    {
      Raster r(24, 20);
      // The cone's quadrilateral is listed clockwise: top left, top right, bottom right, bottom
      // left.
      const auto body = Union(Box(3, 7, 4, 6), Polygon({{7, 7}, {12.5, 2.5}, {12.5, 17.5}, {7, 13}}));
      r.Fill(body, [](int, int y) { return Mix({240, 170, 90}, {190, 96, 30}, y / 19.0); });
      r.Outline(body, ink);
      // Two arcs at radii 3.5–5 and 7–8.5, both starting at x = 15, right of the cone's mouth at
      // 12.5.
      r.Fill(Union(ring(12, 10, 3.5, 5, 15), ring(12, 10, 7, 8.5, 15)), [&](int, int) { return ink; });
      ok &= Save(r.Bitmap(), out, "PictureSpeaker.png");
    }
    for (bool down : {true, false}) {
      Raster r(7, 5);
      r.Fill(down ? Triangle(0, 0, 7, 0, 3.5, 5) : Triangle(0, 5, 7, 5, 3.5, 0), [&](int, int) { return ink; });
      // Marker1 points down (drawn above the bar) and Marker2 points up.
      ok &= Save(r.Bitmap(), out, down ? "PictureMarker1.png" : "PictureMarker2.png");
    }
    {
      Raster r(24, 24);
      const auto arc = [](int x, int y) {
        const double dx = x + 0.5 - 12, dy = y + 0.5 - 12, d = std::hypot(dx, dy);
        // The gap is in the upper right, where dx > 0.4 times the rise above the centre. The head
        // drawn next sits there.
        return d >= 6 && d <= 9 && !(dx > 0 && dy < 0 && dx > -dy * 0.4);
      };
      r.Fill(arc, [](int, int) { return Rgb{30, 120, 60}; });
      r.Fill(Triangle(12, 0.5, 19.5, 4.5, 12, 10), [](int, int) { return Rgb{30, 120, 60}; });
      ok &= Save(r.Bitmap(), out, "PictureLoadBinaryData.png");
    }
    {
      Raster r(16, 16);
      // The shaft is rows 6..9 from column 1, and the head's tip reaches x = 15.5.
      const auto arrow = Union(Box(1, 6, 8, 4), Triangle(8, 1.5, 15.5, 8, 8, 14.5));
      r.Fill(arrow, [](int, int) { return Rgb{200, 30, 150}; });
      r.Outline(arrow, {120, 10, 90});
      ok &= Save(r.Bitmap(), out, "PictureClickHere.png");
    }
  }

  // The error window's comment picture (19 x 19): a speech bubble; the corner pixel is the key.
  {
    Raster r(19, 19);
    // The rounded rectangle starts at (1,1), so pixel (0,0) is never painted and keeps the key
    // colour.
    const auto bubble = Union(RoundedRect(1, 1, 17, 13, 4), Triangle(4.5, 12.0, 9.5, 12.0, 4.5, 17.5));
    r.Fill(bubble, [](int, int y) { return Mix({255, 246, 200}, {244, 214, 120}, y / 18.0); });
    r.Outline(bubble, {150, 98, 46});
    // A 2 × 2 dot over a 2 × 5 bar, both in columns 9..10.
    r.Fill(Union(Box(9, 4, 2, 2), Box(9, 7, 2, 5)), [](int, int) { return Rgb{110, 58, 20}; });
    ok &= Save(r.Bitmap(), out, "Comment.png");
  }

  // Grid header cell, stretched into every header cell.
  {
    Raster r(8, 24);
    // Gradient first, then the two one-row lines overwrite the bottom and top rows.
    r.Fill(Box(0, 0, 8, 24), [](int, int y) { return Mix({236, 196, 140}, {214, 160, 96}, y / 23.0); });
    r.Fill(Box(0, 23, 8, 1), [](int, int) { return Rgb{173, 120, 60}; });
    r.Fill(Box(0, 0, 8, 1), [](int, int) { return Rgb{248, 226, 190}; });
    ok &= Save(r.Bitmap(), out, "GridHeader.png");
  }

  // The splash logo (300 x 156) on white, which the splash window leaves out.
  {
    Raster r(300, 156);
    // The white fill replaces the key colour everywhere, so the logo has no key-coloured pixels.
    r.Fill(Box(0, 0, 300, 156), [](int, int) { return Rgb{255, 255, 255}; });
    const auto bubble = Union(RoundedRect(20, 16, 260, 104, 26), Triangle(60.0, 112.0, 96.0, 112.0, 52.0, 146.0));
    r.Fill(bubble, [](int, int y) { return Mix({236, 150, 62}, {170, 76, 20}, (y - 16) / 130.0); });
    r.Outline(bubble, {110, 46, 10});
    // Light band: bubble pixels whose pixel three rows up lies outside, which gives the top three
    // rows. Requiring a pixel four rows down to be inside drops columns where the bubble is too
    // thin.
    r.Fill([&](int x, int y) { return bubble(x, y) && !bubble(x, y - 3) && bubble(x, y + 4); },
           [](int, int) { return Rgb{246, 196, 140}; });
    TCanvas* c = r.Canvas();
    // A transparent background keeps DrawText from painting a box over the bubble.
    c->SetBkMode(TRANSPARENT);
    c->Font()->SetName("Tahoma");
    c->Font()->SetStyle(TFontStyles{fsBold});
    // A negative height sets the character height rather than the cell height, following the usual
    // Windows font rule.
    c->Font()->SetHeight(-58);
    c->Font()->SetColor(RGB(110, 46, 10));
    // The shadow rectangle is offset by 3 pixels right and down from the text rectangle and drawn
    // first, so the light text covers it except along that offset.
    TRect shadow(23, 19, 283, 95);
    c->DrawText(u"ZORV", shadow, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    c->Font()->SetColor(RGB(254, 250, 240));
    TRect text(20, 16, 280, 92);
    c->DrawText(u"ZORV", text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    c->Font()->SetStyle(TFontStyles());
    c->Font()->SetHeight(-15);
    c->Font()->SetColor(RGB(252, 240, 218));
    TRect sub(20, 86, 280, 112);
    // The subtitle has non-ASCII letters, so it goes through Utf8ToWide.
    c->DrawText(Utf8ToWide("nyelvtanulás – beszélgetés"), sub, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    ok &= Save(r.Bitmap(), out, "Logo.png");
  }
  // The page area (names as the main window asks for them; fuchsia is left out when drawn).
  // Header strip of a page (641 x 38): rounded top corners over the page colour.
  const Rgb headerFrom{226, 140, 66}, headerTo{176, 84, 26}, headerBorder{120, 56, 14}, headerShine{240, 176, 112};
  // The rounded rectangle is 46 rows tall, so its bottom corners fall below the 38-row strips and
  // only the top corners show. The box fills rows 30..37 across the full width, so the bottom
  // stays square at every column.
  const auto headerShape = Union(RoundedRect(0, 0, 641, 46, 9), Box(0, 30, 641, 8));
  {
    Raster r(641, 38);
    // The y < 38 clip makes row 37 an edge for Outline, so the strip gets a border along its
    // bottom too.
    Face(r, [&](int x, int y) { return y < 38 && headerShape(x, y); }, 0, 38, headerFrom, headerTo, headerBorder,
         headerShine);
    ok &= Save(r.Bitmap(), out, "PANEL_HEADER.png");
  }
  // The conversation area's header (641 x 38): a row of four tabs 140 wide, tab n drawn selected.
  for (int n = 1; n <= 4; ++n) {
    // n is used in the file name: PANEL_HEADERCOMM1.png through PANEL_HEADERCOMM4.png, each with
    // tab n selected.
    Raster r(641, 38);
    // Rows 30..37 are filled first, so the gaps between tabs are coloured near the bottom. Above
    // row 30 the gaps keep the key colour.
    r.Fill([&](int x, int y) { return y >= 30 && headerShape(x, y); }, [&](int, int) { return headerTo; });
    for (int t = 0; t < 4; ++t) {
      const bool selected = t + 1 == n;
      // Unselected tabs start 5 rows lower, so the selected tab stands taller. Its gradient spans
      // 38 - top rows from its own top.
      const int top = selected ? 0 : 5;
      // Tab t starts at column 140t + 2 and is 136 wide. For n = 2, tab 1 covers columns 142..277.
      // The four tabs end at column 557, and the rest of the 641 columns above row 30 keeps the
      // key colour.
      const auto tab = Union(RoundedRect(t * 140 + 2, top, 136, 46, 8), Box(t * 140 + 2, 30, 136, 8));
      const auto inside = [&](int x, int y) { return y < 38 && tab(x, y); };
      if (selected)
        Face(r, inside, top, 38 - top, headerFrom, headerTo, headerBorder, headerShine);
      else
        Face(r, inside, top, 38 - top, {196, 150, 110}, {150, 100, 64}, {110, 70, 40}, {214, 180, 150});
    }
    // Repaints the two bottom rows over the tabs' outlines, so the strip's bottom edge is the
    // single colour headerTo across its whole width.
    r.Fill(Box(0, 36, 641, 2), [&](int, int) { return headerTo; });
    ok &= Save(r.Bitmap(), out, "PANEL_HEADERCOMM" + std::to_string(n) + ".png");
  }
  // Footer strip (641 x 7): rounded bottom corners.
  {
    Raster r(641, 7);
    // The rectangle starts at y = -8, so its top corners lie above the picture and only the bottom
    // corners show. Row 0 is boxed across the full width.
    const auto shape = Union(RoundedRect(0, -8, 641, 15, 6), Box(0, 0, 641, 1));
    // The y ≥ 0 clip makes row 0 an edge for Outline, and the shine is drawn in the face's top
    // colour.
    Face(r, [&](int x, int y) { return y >= 0 && shape(x, y); }, 0, 7, headerTo, {150, 70, 20}, headerBorder, headerTo);
    ok &= Save(r.Bitmap(), out, "PANEL_FOOTER.png");
  }
  // The help-video and close pictures (23 x 22): a light disc with an "i" and with a cross.
  auto badge = [&](const char* name, const std::function<bool(int, int)>& glyph) {
    Raster r(23, 22);
    const auto disc = Circle(11.0, 10.5, 9.6);
    r.Fill(disc, [](int, int y) { return Mix({255, 248, 232}, {240, 214, 170}, y / 21.0); });
    r.Outline(disc, {120, 56, 14});
    // The glyph is intersected with the disc, so glyph pixels never reach outside it.
    r.Fill([&](int x, int y) { return disc(x, y) && glyph(x, y); }, [](int, int) { return Rgb{176, 84, 26}; });
    return Save(r.Bitmap(), out, name);
  };
  // A 3 × 3 dot on rows 4..6 over a 3 × 9 stem on rows 8..16, both in columns 10..12.
  ok &= badge("INFO.png", Union(Box(10, 4, 3, 3), Box(10, 8, 3, 9)));
  ok &= badge("CLOSE.png", [](int x, int y) {
    const int dx = x - 11, dy = y - 10;
    // Two diagonals three pixels wide, limited to an 11 × 11 square around (11, 10).
    return std::abs(dx) <= 5 && std::abs(dy) <= 5 && (std::abs(dx - dy) <= 1 || std::abs(dx + dy) <= 1);
  });
  // The drill pages' card (219 x 328): a teal face with a light frame for the word's picture; the
  // translation labels fade on it. And the speaker (16 x 16) that plays the word again.
  {
    Raster r(219, 328);
    const auto card = RoundedRect(0, 0, 219, 328, 10);
    r.Fill(card, [](int, int y) { return Mix({60, 160, 166}, {40, 130, 136}, y / 327.0); });
    r.Outline(card, {28, 96, 100});
    // The picture frame is painted and outlined after the card, so it sits on top of the card's
    // face.
    const auto frame = RoundedRect(33, 9, 166, 126, 4);
    r.Fill(frame, [](int, int) { return Rgb{236, 246, 246}; });
    r.Outline(frame, {28, 96, 100});
    ok &= Save(r.Bitmap(), out, "CARD.png");
  }
  {
    Raster r(16, 16);
    const auto body = Union(Box(2, 5, 4, 6), Triangle(4.0, 8.0, 11.0, 1.5, 11.0, 14.5));
    r.Fill(body, [](int, int y) { return Mix({240, 150, 70}, {190, 90, 24}, y / 15.0); });
    r.Outline(body, {120, 56, 14});
    // A single column at x = 13, rows 5..11, right of the cone.
    r.Fill([](int x, int y) { return x == 13 && y >= 5 && y <= 11; }, [](int, int) { return Rgb{120, 56, 14}; });
    ok &= Save(r.Bitmap(), out, "SPEAKER.png");
  }
  // The sort cursor over the dictionary's grid header (32 x 32, hot spot 1,1): the arrow with a
  // two-headed vertical arrow beside it.
  {
    Raster r(32, 32);
    // The arrow's triangle has its point at (1,1), with a 3-wide tail below it.
    const auto arrow = Union(Triangle(1, 1, 12, 12, 1, 17), Box(6, 12, 3, 7));
    r.Fill(arrow, [](int, int) { return Rgb{255, 255, 255}; });
    r.Outline(arrow, {0, 0, 0});
    const auto sort = Union(Union(Triangle(16.5, 10, 20.5, 15, 12.5, 15), Triangle(12.5, 23, 20.5, 23, 16.5, 28)),
                            Box(15, 14, 3, 10));
    // The sort arrows are drawn in solid black with no outline, after the pointer.
    r.Fill(sort, [](int, int) { return Rgb{0, 0, 0}; });
    ok &= Save(r.Bitmap(), out, "crSort.png");
  }
  // The lesson menu's five pictures: a card with the task's sign. Two large ones (compose, take
  // over) and three small ones (modify, reorder, delete).
  {
    // Same segment test as line in the previous block, duplicated here because that lambda is
    // local to its own braces.
    auto stroke = [](double x0, double y0, double x1, double y1, double w) {
      return [=](int x, int y) {
        const double px = x + 0.5, py = y + 0.5, dx = x1 - x0, dy = y1 - y0;
        const double t = std::clamp(((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy)) <= w / 2;
      };
    };
    const Rgb ink{120, 56, 14}, paper{255, 255, 250}, rule{190, 180, 160};
    // A sheet with ruled lines, its top left corner at (l, t).
    auto sheet = [&](Raster& r, int l, int t, int w, int h) {
      const auto body = Box(l, t, w, h);
      r.Fill(body, [&](int, int) { return paper; });
      // Rules are every 9 rows from t + 10, up to 6 rows before the bottom, and inset 8 columns on
      // each side. With t = 18 and h = 96 they land on rows 28, 37, …, 100, nine lines in all.
      for (int y = t + 10; y < t + h - 6; y += 9)
        r.Fill(Box(l + 8, y, w - 16, 1), [&](int, int) { return rule; });
      // The frame is outlined after the rules, so it is not broken where they meet it.
      r.Outline(body, ink);
    };
    auto card = [&](int w, int h, const char* name, const std::function<void(Raster&)>& sign) {
      Raster r(w, h);
      Face(r, RoundedRect(0, 0, w, h, 10), 0, h, {252, 240, 218}, {232, 206, 164}, {173, 130, 80}, {255, 250, 236});
      // The sign is drawn after the face, so it lies over the card.
      sign(r);
      return Save(r.Bitmap(), out, name);
    };
    const Rgb green{40, 150, 50}, red{200, 40, 30}, orange{220, 120, 40};
    ok &= card(260, 130, "LessonCompose.png", [&](Raster& r) {
      sheet(r, 80, 18, 80, 96);
      // A 40 × 12 bar and a 12 × 40 bar crossing at (190, 62).
      const auto plus = Union(Box(170, 56, 40, 12), Box(184, 42, 12, 40));
      r.Fill(plus, [&](int, int) { return green; });
      r.Outline(plus, ink);
    });
    ok &= card(260, 130, "LessonTakeOver.png", [&](Raster& r) {
      sheet(r, 30, 22, 70, 86);
      sheet(r, 160, 22, 70, 86);
      const auto arrow = Union(Box(106, 58, 30, 14), Triangle(134.0, 48.0, 154.0, 65.0, 134.0, 82.0));
      r.Fill(arrow, [&](int, int) { return orange; });
      r.Outline(arrow, ink);
    });
    ok &= card(180, 110, "LessonModify.png", [&](Raster& r) {
      sheet(r, 50, 14, 64, 82);
      // A 10-wide stroke from the lower left (92, 84) to the upper right (140, 30) over the sheet.
      const auto pencil = stroke(92, 84, 140, 30, 10);
      r.Fill(pencil, [&](int, int) { return orange; });
      r.Outline(pencil, ink);
    });
    ok &= card(180, 110, "LessonOrder.png", [&](Raster& r) {
      for (int i = 0; i < 3; ++i) {
        const auto bar = Box(36, 22 + i * 24, 76, 16);
        r.Fill(bar, [&](int, int) { return paper; });
        r.Outline(bar, ink);
      }
      // Two triangles 16 rows tall joined by a 10-wide shaft on rows 34..75.
      const auto updown = Union(Union(Triangle(136.0, 16.0, 152.0, 36.0, 120.0, 36.0),
                                      Triangle(120.0, 74.0, 152.0, 74.0, 136.0, 94.0)),
                                Box(131, 34, 10, 42));
      r.Fill(updown, [&](int, int) { return orange; });
      r.Outline(updown, ink);
    });
    ok &= card(180, 110, "LessonDelete.png", [&](Raster& r) {
      sheet(r, 40, 14, 64, 82);
      const auto cross = Union(stroke(112, 40, 148, 76, 10), stroke(148, 40, 112, 76, 10));
      // The cross has no outline, unlike the other signs.
      r.Fill(cross, [&](int, int) { return red; });
    });
  }
  // The smileys (15 of 18 x 18 side by side; the token ":::n:::" is picture n): a yellow face
  // (red when angry) with eyes and a mouth that tell them apart.
  {
    const Rgb ink{90, 50, 10}, red{200, 40, 30}, white{255, 255, 255}, tear{60, 140, 230}, cheek{240, 120, 120};
    // A ring of radius r about (cx, cy), w wide, where keep(dx, dy) holds.
    auto arc = [](double cx, double cy, double r, double w, std::function<bool(double, double)> keep) {
      return [=](int x, int y) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        return std::abs(std::hypot(dx, dy) - r) <= w / 2 && keep(dx, dy);
      };
    };
    // lower keeps the part below the centre that is steeper than 0.35·|dx|, and upper the matching
    // part above it. They are used to cut smile and frown arcs.
    auto lower = [](double dx, double dy) { return dy > std::abs(dx) * 0.35; };
    auto upper = [](double dx, double dy) { return -dy > std::abs(dx) * 0.35; };
    auto whole = [](double, double) { return true; };
    // Picture i starts at column 18i, which l carries, so every shape below adds l.
    ok &= Strip(out, "ImageListSmiley", 15, 18, 18, [&](Raster& r, int i, int l) {
      const double cx = l + 9.0;
      const auto face = Circle(cx, 9.0, 8.4);
      // Only picture 7 changes the face colours; the others share the yellow gradient.
      const bool angry = i == 7;
      const Rgb top = angry ? Rgb{255, 150, 90} : Rgb{255, 232, 96};
      const Rgb bottom = angry ? Rgb{226, 70, 40} : Rgb{240, 172, 28};
      r.Fill(face, [&](int, int y) { return Mix(top, bottom, y / 17.0); });
      r.Outline(face, {150, 92, 12});
      // The colour is captured by value, so each paint call keeps its own colour.
      auto paint = [&](const Shape& shape, Rgb c) { r.Fill(shape, [c](int, int) { return c; }); };
      const Shape eyes = Union(Box(l + 5, 5, 2, 3), Box(l + 11, 5, 2, 3));
      // The centre is at row 7.5 with radius 5, so the lower arc bottoms out near row 12.5.
      const Shape smile = arc(cx, 7.5, 5.0, 1.4, lower);
      // The centre is below the face at row 16, so the upper arc peaks near row 11.5 and reads as
      // a frown.
      const Shape frown = arc(cx, 16.0, 4.5, 1.4, upper);
      // The lower part (row ≥ 10) of a radius-5 circle centred at row 9.5.
      const Shape openMouth = [&](int x, int y) { return y >= 10 && Circle(cx, 9.5, 5.0)(x, y); };
      switch (i) {
        case 0:  // smile
          paint(eyes, ink);
          paint(smile, ink);
          break;
        case 1:  // grin
          paint(eyes, ink);
          paint(openMouth, ink);
          // A white 6 × 2 strip on rows 10..11 over the open mouth, which gives the grin's teeth.
          paint(Box(l + 6, 10, 6, 2), white);
          break;
        case 2:  // wink
          paint(Union(Box(l + 4, 6, 4, 1), Box(l + 11, 5, 2, 3)), ink);
          paint(smile, ink);
          break;
        case 3:  // sad
          paint(eyes, ink);
          paint(frown, ink);
          break;
        case 4:  // crying
          paint(eyes, ink);
          paint(frown, ink);
          paint(Union(Box(l + 4, 9, 2, 3), Box(l + 13, 9, 2, 3)), tear);
          break;
        case 5:  // surprised
          paint(eyes, ink);
          paint(arc(cx, 12.5, 2.0, 1.4, whole), ink);
          break;
        case 6:  // tongue
          paint(eyes, ink);
          paint(Box(l + 5, 11, 8, 1), ink);
          paint(Circle(cx + 1, 13.0, 2.0), red);
          break;
        case 7:  // angry
          // The brows are drawn one row above the eyes.
          paint(Union(Box(l + 4, 4, 4, 1), Box(l + 10, 4, 4, 1)), ink);
          paint(eyes, ink);
          paint(frown, ink);
          break;
        case 8:  // sunglasses
          // Two lenses joined by a bridge along their top row, painted in place of the eyes.
          paint(Union(Union(Box(l + 3, 5, 5, 3), Box(l + 10, 5, 5, 3)), Box(l + 3, 5, 12, 1)), {20, 20, 30});
          paint(smile, ink);
          break;
        case 9:  // confused: a slanting mouth
          paint(eyes, ink);
          // Integer division steps the mouth up one row every three columns. Column offsets 0..8
          // give rows 12, 12, 12, 11, 11, 11, 10, 10, 10.
          paint([&](int x, int y) { return x >= l + 5 && x <= l + 13 && y == 12 - (x - l - 5) / 3; }, ink);
          break;
        case 10:  // laughing: shut eyes, a wide mouth with the tongue
          paint(Union(arc(l + 6.0, 7.5, 1.8, 1.2, upper), arc(l + 12.0, 7.5, 1.8, 1.2, upper)), ink);
          paint([&](int x, int y) { return y >= 10 && Circle(cx, 9.5, 5.5)(x, y); }, ink);
          // The red tongue is painted after the black mouth, in its lower part (row ≥ 14).
          paint([&](int x, int y) { return y >= 14 && Circle(cx, 15.5, 2.2)(x, y); }, red);
          break;
        case 11:  // kiss
          paint(eyes, ink);
          paint(Union(Circle(cx - 1.2, 12.5, 1.5), Circle(cx + 1.2, 12.5, 1.5)), red);
          break;
        case 12:  // neutral
          paint(eyes, ink);
          paint(Box(l + 5, 12, 8, 1), ink);
          break;
        case 13:  // blushing
          paint(eyes, ink);
          paint(smile, ink);
          paint(Union(Circle(l + 4.0, 10.5, 1.6), Circle(l + 14.0, 10.5, 1.6)), cheek);
          break;
        // Indices 14 and above fall here, so the 15-picture strip ends with the sleepy face.
        default:  // sleepy: shut eyes, a small mouth and a "z"
          paint(Union(Box(l + 4, 7, 4, 1), Box(l + 10, 7, 4, 1)), ink);
          paint(Circle(cx, 13.0, 1.3), ink);
          paint([&](int x, int y) {
            if (y == 1 || y == 4) return x >= l + 13 && x <= l + 16;
            // The "z" has top and bottom bars on rows 1 and 4 over columns l + 13..l + 16, joined
            // by a diagonal at l + 15 on row 2 and l + 14 on row 3.
            return y > 1 && y < 4 && x == l + 17 - y;
          }, {60, 90, 200});
          break;
      }
    });
  }
  // Exits with 1 when any save failed, even though every picture was still attempted.
  return ok ? 0 : 1;
}
