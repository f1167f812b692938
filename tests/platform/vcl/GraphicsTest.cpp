/*
 * Checks the canvas, font, bitmap, picture and image-list layer by drawing into small white
 * bitmaps and reading single pixels or ink extents back. WhiteBitmap gives each test a known white
 * background, so any pixel other than white was painted by the call under test. InkColumns reduces
 * a bitmap to its leftmost and rightmost painted columns for tests about alignment or erasing.
 * Encode builds test files in each picture format: Qt writes most of them and EncodeGif writes GIF
 * by hand. The loaders then read these bytes from memory and from disk.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontInfo>
#include <QImage>
#include <QImageWriter>

#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Pictures.h"
#include "UiTestSupport.h"

using namespace vcl;

namespace {

class Graphics : public uitest::UiTest {};

// The caller owns the returned bitmap; every test wraps it in a unique_ptr.
TBitmap* WhiteBitmap(int w, int h) {
  auto* b = new TBitmap();
  b->SetSize(w, h);
  b->Canvas()->Brush()->SetColor(clWhite);
  b->Canvas()->FillRect(Rect(0, 0, w, h));
  return b;
}

// Columns that hold a pixel other than white.
std::pair<int, int> InkColumns(TBitmap& b) {
  // lo starts past the last column and hi before the first, so an all-white bitmap returns lo >
  // hi; the focus-rectangle test relies on this to mean "nothing drawn".
  int lo = b.Width(), hi = -1;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Pixel(x, y) != clWhite) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
  return {lo, hi};
}

// A GIF written by hand (Qt reads GIF but does not write it): 2-bit LZW codes with a
// clear code after every two pixels, so the code size never grows.
std::string EncodeGif(const QImage& img) {
  // Colours get palette indices in the order they are first met, so the first pixel's colour
  // becomes index 0.
  std::vector<QRgb> palette;
  auto index = [&](QRgb c) {
    for (size_t i = 0; i < palette.size(); ++i)
      if (palette[i] == c) return static_cast<int>(i);
    palette.push_back(c);
    return static_cast<int>(palette.size() - 1);
  };
  std::vector<int> px;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) px.push_back(index(img.pixel(x, y) | 0xFF000000));
  // Two-bit pixel codes can name only four colours; the images these tests encode have two.
  EXPECT_LE(palette.size(), 4u);
  // The header declares a four-entry table, so unused slots are padded with black to keep the byte
  // count right.
  palette.resize(4, qRgb(0, 0, 0));
  std::string out = "GIF89a";
  // GIF stores 16-bit values little-endian, low byte first.
  auto put16 = [&](int v) { out += static_cast<char>(v & 0xFF); out += static_cast<char>(v >> 8); };
  // Logical screen width and height, the same as the single image's.
  put16(img.width());
  put16(img.height());
  out += static_cast<char>(0x81);  // global table of 4 entries
  // Background colour index and pixel aspect ratio, both left at zero.
  out += '\0';
  out += '\0';
  for (QRgb c : palette) {
    out += static_cast<char>(qRed(c));
    out += static_cast<char>(qGreen(c));
    out += static_cast<char>(qBlue(c));
  }
  // Image separator, followed by left, top, width and height of the one image, which covers the
  // whole screen.
  out += ',';
  put16(0); put16(0); put16(img.width()); put16(img.height());
  // Packed image field of zero: no local colour table and no interlacing.
  out += '\0';
  // With a minimum code size of 2, the clear code is 4, the end code is 5, and codes start 3 bits
  // wide.
  out += static_cast<char>(2);  // minimum code size
  std::string data;
  uint32_t acc = 0;
  int bits = 0;
  // Codes are packed least significant bit first into acc, and each full byte is flushed to data.
  // For example, clear (4) then index 1 gives acc = 4 | 1<<3 = 12 with 6 bits pending.
  auto putCode = [&](int code) {
    acc |= static_cast<uint32_t>(code) << bits;
    bits += 3;
    while (bits >= 8) {
      data += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      bits -= 8;
    }
  };
  for (size_t i = 0; i < px.size(); ++i) {
    // A clear before every second pixel resets the decoder's table before the next code, 8, would
    // be added, so the width stays 3 bits.
    if (i % 2 == 0) putCode(4);
    putCode(px[i]);
  }
  // End-of-information code, then any partly filled last byte is flushed.
  putCode(5);
  if (bits) data += static_cast<char>(acc & 0xFF);
  // Image data goes out in sub-blocks of at most 255 bytes, each preceded by its length. A
  // zero-length block ends the data and ';' is the trailer.
  for (size_t i = 0; i < data.size(); i += 255) {
    std::string block = data.substr(i, 255);
    out += static_cast<char>(block.size());
    out += block;
  }
  out += '\0';
  out += ';';
  return out;
}

// GIF goes to the hand encoder; every other format goes through QImage::save into a memory buffer.
// The EXPECT fails the test if Qt lacks a writer for that format.
std::string Encode(const QImage& img, const char* format) {
  if (std::string(format) == "GIF") return EncodeGif(img);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, format)) << format;
  return bytes.toStdString();
}

TEST_F(Graphics, ColoursAreBgrAndSystemColoursResolve) {
  // 7976923 is 0x79B7DB. The asserts show red in the low byte (0xDB = 219) and blue in the high
  // byte (0x79 = 121), and ColorToRGB returns the same number for a plain colour.
  EXPECT_EQ(ColorToRGB(7976923), 0x79B7DBu);
  EXPECT_EQ(GetRValue(7976923), 219);
  EXPECT_EQ(GetGValue(7976923), 183);
  EXPECT_EQ(GetBValue(7976923), 121);
  EXPECT_EQ(RGB(219, 183, 121), 7976923);
  // System colour constants resolve to real colours: the window colour to white, and two others to
  // values that differ.
  EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
  EXPECT_NE(ColorToRGB(clBtnFace), ColorToRGB(clGrayText));
  std::unique_ptr<TBitmap> b(WhiteBitmap(2, 1));
  // A TColor written on the canvas must come out of the Qt image with red in Qt's red channel, not
  // swapped with blue.
  b->Canvas()->SetPixel(0, 0, clRed);
  QRgb q = b->Image().pixel(0, 0);
  EXPECT_EQ(qRed(q), 255);
  EXPECT_EQ(qBlue(q), 0);
}

TEST_F(Graphics, FontSizeAndHeightFollowTheScreenResolution) {
  TFont f;
  int changes = 0;
  f.OnChange = [&](TObject*) { ++changes; };
  // The expected heights match -round(size * 96 / 72). For example, 11 * 96 / 72 = 14.67 gives
  // -15, and 10 gives 13.33, so -13.
  struct { int size, height; } cases[] = {{8, -11}, {9, -12}, {10, -13}, {11, -15}, {12, -16}};
  for (auto c : cases) {
    f.SetSize(c.size);
    EXPECT_EQ(f.Height(), c.height) << c.size;
    EXPECT_EQ(f.Size(), c.size);
  }
  int before = changes;
  // Setting the height it already has must not fire OnChange.
  f.SetHeight(f.Height());
  EXPECT_EQ(changes, before) << "an unchanged value is no change";
  f.SetStyle(TFontStyles() << fsBold << fsUnderline);
  EXPECT_TRUE(f.Style().Contains(fsBold));
  EXPECT_FALSE(f.Style().Contains(fsItalic));
  // The style set must carry through to the Qt font it converts to.
  QFont q = f.ToQFont();
  EXPECT_TRUE(q.bold());
  EXPECT_TRUE(q.underline());
}

TEST_F(Graphics, TahomaIsTheFaceOfTheLayouts) {
  TFont f;
  f.SetName("Tahoma");
  f.SetHeight(-11);
  // QFontInfo reports the face actually resolved, so this fails if Tahoma is missing and Qt falls
  // back to another family. A height of -11 is expected to give an 11-pixel font.
  QFontInfo info(f.ToQFont());
  EXPECT_EQ(info.family(), "Tahoma");
  EXPECT_EQ(info.pixelSize(), 11);
  f.SetStyle(TFontStyles() << fsBold);
  QFontInfo bold(f.ToQFont());
  EXPECT_EQ(bold.family(), "Tahoma");
  EXPECT_TRUE(bold.bold());

  // A picture a person can look at: a line of Tahoma text, plain and bold.
  std::unique_ptr<TBitmap> b(WhiteBitmap(300, 40));
  TCanvas* c = b->Canvas();
  c->Font()->SetName("Tahoma");
  c->Font()->SetHeight(-12);
  c->Font()->SetColor(0x3B3B3B);
  // Transparent mode leaves the white background alone behind the glyphs.
  c->SetBkMode(TRANSPARENT);
  c->TextOut(4, 4, vcl::Utf8ToWide("Tahoma: Árvíztűrő tükörfúrógép"));
  c->Font()->SetStyle(TFontStyles() << fsBold);
  c->TextOut(4, 20, vcl::Utf8ToWide("Tahoma félkövér: Rendben"));
  // The PNG is saved for a person to inspect; the asserts only check that ink starts no further
  // left than x = 4 and reaches past column 100.
  auto path = uitest::ArtifactDir() / "canvas-tahoma.png";
  ASSERT_TRUE(b->Image().save(QString::fromStdString(path.string()), "PNG"));
  auto [lo, hi] = InkColumns(*b);
  EXPECT_GE(lo, 4);
  EXPECT_GT(hi, 100);
}

// A line's box holds all of its ink: text drawn clipped to the box it measures looks exactly as
// the same text drawn unclipped, accents over capitals, descenders and a last letter reaching
// past its advance included, in the sizes the pages use. A label sized to its caption paints
// this way.
TEST_F(Graphics, TextKeepsItsAccentsAndDescendersInsideItsMeasuredBox) {
  const WideString text = vcl::Utf8ToWide("Állatok Életkor Őszi Ügyfél gyűjt");
  // SCOPED_TRACE labels any failure with the height and weight being drawn.
  for (int height : {-11, -12, -13, -15, -19}) {
    for (bool bold : {false, true}) {
      SCOPED_TRACE(std::to_string(height) + (bold ? " bold" : ""));
      std::unique_ptr<TBitmap> clipped(WhiteBitmap(300, 60)), whole(WhiteBitmap(300, 60));
      for (auto* b : {clipped.get(), whole.get()}) {
        b->Canvas()->Font()->SetName("Tahoma");
        b->Canvas()->Font()->SetHeight(height);
        b->Canvas()->Font()->SetStyle(bold ? TFontStyles() << fsBold : TFontStyles());
        b->Canvas()->Font()->SetColor(clBlack);
        // A clear brush stops the text background from being filled, so the only differences
        // between the two bitmaps can come from clipping.
        b->Canvas()->Brush()->SetStyle(bsClear);
      }
      // An empty rectangle at (10,20); DT_CALCRECT grows it to the measured size of the text
      // without drawing.
      TRect box = Rect(10, 20, 10, 20);
      clipped->Canvas()->DrawText(text, box, DT_SINGLELINE | DT_CALCRECT);
      EXPECT_EQ(box.Height(), clipped->Canvas()->TextHeight(text));
      EXPECT_GE(box.Width(), clipped->Canvas()->TextWidth(text));
      TRect shown = box;
      // The clipped bitmap is drawn inside the measured box and the other one with DT_NOCLIP, then
      // every pixel is compared.
      clipped->Canvas()->DrawText(text, shown, DT_SINGLELINE | DT_LEFT);
      TRect open = box;
      whole->Canvas()->DrawText(text, open, DT_SINGLELINE | DT_LEFT | DT_NOCLIP);
      int ink = 0;
      for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 300; ++x) {
          ink += whole->Pixel(x, y) != clWhite;
          ASSERT_EQ(clipped->Pixel(x, y), whole->Pixel(x, y)) << "cut at " << x << "," << y;
        }
      // Requiring more than 100 inked pixels keeps the comparison from passing on two blank
      // bitmaps.
      EXPECT_GT(ink, 100);
    }
  }
}

TEST_F(Graphics, LineToLeavesOutItsEndPixel) {
  struct Case { int x0, y0, x1, y1; } cases[] = {
      {2, 5, 8, 5}, {8, 5, 2, 5}, {5, 1, 5, 9}, {0, 0, 6, 6}, {9, 0, 3, 6}, {1, 2, 9, 5}};
  for (auto k : cases) {
    std::unique_ptr<TBitmap> b(WhiteBitmap(12, 12));
    TCanvas* c = b->Canvas();
    c->Pen()->SetColor(clBlack);
    c->MoveTo(k.x0, k.y0);
    c->LineTo(k.x1, k.y1);
    EXPECT_EQ(b->Pixel(k.x0, k.y0), clBlack) << k.x0 << "," << k.y0;
    // The end point itself stays unpainted, and the next segment starts from there.
    EXPECT_EQ(b->Pixel(k.x1, k.y1), clWhite) << "end " << k.x1 << "," << k.y1;
    int painted = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) painted += b->Pixel(x, y) == clBlack;
    // One pixel per step along the major axis. For example, (1,2) to (9,5) has dx = 8 and dy = 3,
    // so 8 pixels.
    EXPECT_EQ(painted, std::max(std::abs(k.x1 - k.x0), std::abs(k.y1 - k.y0))) << "one pixel per step";
    EXPECT_EQ(c->PenPos(), Point(k.x1, k.y1));
  }
}

TEST_F(Graphics, DottedPenLeavesEveryOtherPixel) {
  std::unique_ptr<TBitmap> b(WhiteBitmap(30, 30));
  TCanvas* c = b->Canvas();
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetStyle(psDot);
  c->MoveTo(1, 3);
  // Ending at 21 paints x = 1 to 20, since the end pixel is left out; the vertical line does the
  // same for y = 2 to 21.
  c->LineTo(21, 3);
  c->MoveTo(25, 2);
  c->LineTo(25, 22);
  for (int i = 0; i < 20; ++i) {
    // The pattern starts with a painted pixel at the start point and then alternates.
    TColor want = i % 2 == 0 ? clBlack : clWhite;
    EXPECT_EQ(b->Pixel(1 + i, 3), want) << "x " << 1 + i;
    EXPECT_EQ(b->Pixel(25, 2 + i), want) << "y " << 2 + i;
  }
  // The same pattern on the rounded frame of a focused button.
  std::unique_ptr<TBitmap> r(WhiteBitmap(40, 20));
  r->Canvas()->Pen()->SetStyle(psDot);
  r->Canvas()->Pen()->SetColor(0x3B3B3B);
  r->Canvas()->Brush()->SetStyle(bsClear);
  r->Canvas()->RoundRect(2, 2, 38, 18, 6, 6);
  int on = 0, off = 0;
  // Only the straight part of the top edge is sampled, away from the rounded corners. At least ten
  // pixels each way shows a dotted edge rather than a solid or empty one.
  for (int x = 6; x < 34; ++x) (r->Pixel(x, 2) == clWhite ? off : on)++;
  EXPECT_GT(on, 10);
  EXPECT_GT(off, 10);
  for (int x = 6; x < 33; ++x)
    EXPECT_FALSE(r->Pixel(x, 2) != clWhite && r->Pixel(x + 1, 2) != clWhite) << "adjacent dots at " << x;
}

TEST_F(Graphics, RectanglesKeepTheirRightAndBottomEdgesOutside) {
  std::unique_ptr<TBitmap> b(WhiteBitmap(20, 20));
  TCanvas* c = b->Canvas();
  c->Brush()->SetColor(clRed);
  // Right and bottom are exclusive: x 2 to 5 and y 2 to 4 are filled.
  c->FillRect(Rect(2, 2, 6, 5));
  EXPECT_EQ(b->Pixel(2, 2), clRed);
  EXPECT_EQ(b->Pixel(5, 4), clRed);
  EXPECT_EQ(b->Pixel(6, 4), clWhite);
  EXPECT_EQ(b->Pixel(5, 5), clWhite);

  c->Pen()->SetColor(clBlue);
  c->Brush()->SetColor(clLime);
  // The pen outlines x 8 to 13 and y 8 to 11 in blue, and the brush fills the inside in lime.
  c->Rectangle(8, 8, 14, 12);
  EXPECT_EQ(b->Pixel(8, 8), clBlue);
  EXPECT_EQ(b->Pixel(13, 11), clBlue);
  EXPECT_EQ(b->Pixel(14, 11), clWhite);
  EXPECT_EQ(b->Pixel(13, 12), clWhite);
  EXPECT_EQ(b->Pixel(9, 9), clLime);
  EXPECT_EQ(b->Pixel(12, 10), clLime);

  // Frame3D: light top and left, dark bottom and right, inside the rectangle.
  TRect r = Rect(0, 14, 6, 20);
  Frame3D(c, r, clWhite == 0 ? clBlack : clYellow, clPurple, 1);
  // With width 1, Frame3D shrinks the rectangle by one pixel on every side, leaving the inner area
  // the caller can still paint.
  EXPECT_EQ(r, Rect(1, 15, 5, 19));
  EXPECT_EQ(b->Pixel(0, 14), clYellow);
  EXPECT_EQ(b->Pixel(0, 18), clYellow);
  EXPECT_EQ(b->Pixel(0, 19), clPurple) << "the bottom line runs to the left edge";
  // The top-right pixel belongs to the dark right edge, not the light top edge.
  EXPECT_EQ(b->Pixel(5, 14), clPurple);
  EXPECT_EQ(b->Pixel(1, 19), clPurple);
  EXPECT_EQ(b->Pixel(5, 19), clPurple);
  // The frame stays within the rectangle's exclusive right edge at x = 6.
  EXPECT_EQ(b->Pixel(6, 19), clWhite);
}

TEST_F(Graphics, FocusRectangleInvertsEveryOtherPixelAndUndoesItself) {
  std::unique_ptr<TBitmap> b(WhiteBitmap(12, 8));
  b->Canvas()->DrawFocusRect(Rect(1, 1, 11, 7));
  // From the top-left corner on, every other pixel.
  for (int x = 1; x < 11; ++x) EXPECT_EQ(b->Pixel(x, 1), ((x - 1) % 2 == 0) ? clBlack : clWhite) << x;
  for (int y = 1; y < 7; ++y) EXPECT_EQ(b->Pixel(1, y), ((y - 1) % 2 == 0) ? clBlack : clWhite) << y;
  // Only the outline is touched; the inside stays white.
  EXPECT_EQ(b->Pixel(5, 4), clWhite);
  // The pixels are inverted rather than painted, so a second identical call restores white.
  // InkColumns then returns lo > hi.
  b->Canvas()->DrawFocusRect(Rect(1, 1, 11, 7));
  auto [lo, hi] = InkColumns(*b);
  EXPECT_GT(lo, hi) << "drawn twice, nothing is left";
}

TEST_F(Graphics, TextAlignsToTheEdgesOfItsRectangle) {
  WideString text = u"Rendben 45%";
  std::unique_ptr<TBitmap> left(WhiteBitmap(200, 20)), right(WhiteBitmap(200, 20)), centre(WhiteBitmap(200, 20));
  int width = 0;
  for (auto* b : {left.get(), right.get(), centre.get()}) {
    b->Canvas()->Font()->SetHeight(-12);
    b->Canvas()->Font()->SetColor(clBlack);
    b->Canvas()->Brush()->SetStyle(bsClear);
    // The three bitmaps share the same font settings, so the width from the last one holds for
    // all.
    width = b->Canvas()->TextWidth(text);
  }
  ASSERT_GT(width, 30);
  // The rectangle leaves 180 pixels of room. With a text width of, say, 71, right alignment moves
  // the text 109 pixels and centring moves it 109 / 2 = 54 with integer division.
  TRect r = Rect(10, 0, 190, 20);
  left->Canvas()->DrawText(text, r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  right->Canvas()->DrawText(text, r, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  centre->Canvas()->DrawText(text, r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  auto [l0, l1] = InkColumns(*left);
  auto [r0, r1] = InkColumns(*right);
  auto [c0, c1] = InkColumns(*centre);
  // Ink must end within the last three columns before the exclusive edge at 190.
  EXPECT_LT(r1, 190) << "right-aligned text ends at the edge";
  EXPECT_GE(r1, 190 - 3);
  EXPECT_EQ(r0 - l0, 180 - width) << "the same text moved by the room left over";
  EXPECT_EQ(c0 - l0, (180 - width) / 2);
  EXPECT_GE(l0, 10);

  // Vertical centring and the clipping to the rectangle.
  std::unique_ptr<TBitmap> v(WhiteBitmap(60, 40));
  v->Canvas()->Font()->SetColor(clBlack);
  v->Canvas()->Brush()->SetStyle(bsClear);
  TRect band = Rect(0, 10, 20, 30);
  // Eight W's are wider than the 20-pixel band, so this also checks horizontal clipping. Every
  // inked pixel must lie inside the band.
  v->Canvas()->DrawText(u"WWWWWWWW", band, DT_SINGLELINE | DT_VCENTER);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x)
      if (v->Pixel(x, y) != clWhite) {
        EXPECT_TRUE(band.Contains(Point(x, y))) << x << "," << y;
      }
}

TEST_F(Graphics, OpaqueTextFillsItsBackgroundTransparentDoesNot) {
  std::unique_ptr<TBitmap> b(WhiteBitmap(100, 20));
  TCanvas* c = b->Canvas();
  c->Brush()->SetColor(clYellow);
  c->Font()->SetColor(clBlack);
  // In the default opaque mode, the text cell is filled with the brush colour, so even the
  // top-left pixel above the glyphs turns yellow.
  c->TextOut(0, 0, u"ab");
  EXPECT_EQ(b->Pixel(0, 0), clYellow);
  c->Brush()->SetColor(clWhite);
  c->FillRect(Rect(0, 0, 100, 20));
  c->Brush()->SetColor(clYellow);
  c->SetBkMode(TRANSPARENT);
  c->TextOut(0, 0, u"ab");
  // In transparent mode the yellow brush is not used for the text background.
  EXPECT_EQ(b->Pixel(0, 0), clWhite);
}

TEST_F(Graphics, TopLeftColourLeftOutWhenDrawnTransparent) {
  // A fuchsia picture with a red square; fuchsia is its top-left colour.
  std::unique_ptr<TBitmap> pic(new TBitmap());
  pic->SetSize(8, 8);
  pic->Canvas()->Brush()->SetColor(clFuchsia);
  pic->Canvas()->FillRect(Rect(0, 0, 8, 8));
  pic->Canvas()->Brush()->SetColor(clRed);
  pic->Canvas()->FillRect(Rect(2, 2, 6, 6));
  // The transparent colour is read from the top-left pixel, which here is fuchsia.
  pic->SetTransparentColor(pic->Pixel(0, 0));
  pic->SetTransparent(true);

  std::unique_ptr<TBitmap> dst(new TBitmap());
  dst->SetSize(20, 20);
  dst->Canvas()->Brush()->SetColor(clBlue);
  dst->Canvas()->FillRect(Rect(0, 0, 20, 20));
  dst->Canvas()->Draw(4, 4, pic.get());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The picture is drawn at (4,4), so its red square at 2 to 5 lands at 6 to 9. Every other
      // pixel of the picture must let the blue show through.
      TColor want = (x >= 2 && x < 6 && y >= 2 && y < 6) ? clRed : clBlue;
      EXPECT_EQ(dst->Pixel(4 + x, 4 + y), want) << x << "," << y;
    }
  // Stretched onto twice the size, the same holds.
  dst->Canvas()->Brush()->SetColor(clBlue);
  dst->Canvas()->FillRect(Rect(0, 0, 20, 20));
  // Scaling 8 to 16 doubles every coordinate, so the red square covers 4 to 11 and the transparent
  // border still shows blue.
  dst->Canvas()->StretchDraw(Rect(0, 0, 16, 16), pic.get());
  EXPECT_EQ(dst->Pixel(1, 1), clBlue);
  EXPECT_EQ(dst->Pixel(4, 4), clRed);
  EXPECT_EQ(dst->Pixel(11, 11), clRed);
  EXPECT_EQ(dst->Pixel(12, 12), clBlue);
  // Not transparent: the fuchsia shows.
  pic->SetTransparent(false);
  dst->Canvas()->Draw(0, 0, pic.get());
  EXPECT_EQ(dst->Pixel(0, 0), clFuchsia);
}

TEST_F(Graphics, CopyRectAndClipRect) {
  std::unique_ptr<TBitmap> src(WhiteBitmap(10, 10)), dst(WhiteBitmap(10, 10));
  src->Canvas()->Brush()->SetColor(clGreen);
  src->Canvas()->FillRect(Rect(0, 0, 5, 5));
  // The source's top-left 5×5 green area is copied into the destination's bottom-right quarter.
  dst->Canvas()->CopyRect(Rect(5, 5, 10, 10), src->Canvas(), Rect(0, 0, 5, 5));
  EXPECT_EQ(dst->Pixel(5, 5), clGreen);
  EXPECT_EQ(dst->Pixel(4, 4), clWhite);
  // The clip rectangle limits the following FillRect, and ClipRect reports it back. Its right and
  // bottom are exclusive, so (3,3) stays white.
  dst->Canvas()->SetClipRect(Rect(0, 0, 3, 3));
  dst->Canvas()->Brush()->SetColor(clRed);
  dst->Canvas()->FillRect(Rect(0, 0, 10, 10));
  EXPECT_EQ(dst->Canvas()->ClipRect(), Rect(0, 0, 3, 3));
  EXPECT_EQ(dst->Pixel(2, 2), clRed);
  EXPECT_EQ(dst->Pixel(3, 3), clWhite);
}

TEST_F(Graphics, PicturesLoadEachKindAndRefuseWhatTheyAreNot) {
  QImage img(6, 4, QImage::Format_RGB32);
  img.fill(QColor(10, 200, 30));
  img.setPixel(0, 0, qRgb(255, 0, 0));
  struct Case { const char* format; const char* cls; int tolerance; } cases[] = {
      {"BMP", "TBitmap", 0}, {"PNG", "TPngImage", 0}, {"GIF", "TGIFImage", 0}, {"JPEG", "TJPEGImage", 60}};
  for (auto k : cases) {
    std::string bytes = Encode(img, k.format);
    TPicture pic;
    int changes = 0;
    pic.OnChange = [&](TObject*) { ++changes; };
    // TPicture chooses the graphic class from the bytes themselves, and the class name is checked
    // per format.
    ASSERT_TRUE(pic.LoadFromMemory(bytes.data(), bytes.size())) << k.format;
    EXPECT_EQ(pic.Graphic()->ClassName(), k.cls);
    EXPECT_EQ(pic.Width(), 6);
    EXPECT_EQ(pic.Height(), 4);
    EXPECT_GE(changes, 1);
    // Sampled at (3,2), away from the single red pixel in the corner.
    QRgb p = pic.Graphic()->Image().pixel(3, 2);
    EXPECT_NEAR(qGreen(p), 200, k.tolerance + 1) << k.format;
    // From a file too.
    auto path = tmp_.path() / (std::string("p.") + k.format);
    testsupport::WriteFileBytes(path, bytes);
    TPicture fromFile;
    EXPECT_TRUE(fromFile.LoadFromFile(vcl::Utf8ToWide(path.string())));
    EXPECT_EQ(fromFile.Width(), 6);
  }
  // A bitmap asked to read a PNG refuses and keeps what it had.
  std::string png = Encode(img, "PNG");
  TBitmap bmp;
  bmp.SetSize(3, 3);
  // TBitmap accepts only its own format. It returns false and keeps its 3×3 size.
  EXPECT_FALSE(bmp.LoadFromMemory(png.data(), png.size()));
  EXPECT_EQ(bmp.Width(), 3);
  // Asking a picture that holds a PNG for its bitmap gives an empty bitmap.
  TPicture pic;
  ASSERT_TRUE(pic.LoadFromMemory(png.data(), png.size()));
  // After Bitmap() is asked for, the picture itself also reports empty, though it had just loaded
  // the PNG.
  EXPECT_TRUE(pic.Bitmap()->Empty());
  EXPECT_TRUE(pic.Empty());
}

TEST_F(Graphics, CorruptJpegFailsTheLoadAndTheProcessGoesOn) {
  QImage img(32, 32, QImage::Format_RGB32);
  img.fill(Qt::blue);
  std::string good = Encode(img, "JPEG");
  struct Case { std::string name, bytes; } cases[] = {
      {"start only", std::string("\xFF\xD8\xFF", 3)},
      {"garbage after start", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(200, '\x55')},
      {"header cut short", good.substr(0, 40)},
      {"broken tables", [&] {
         std::string b = good;
         // Inverts bytes 20 to 199, which lie in the headers and tables of the good file; the
         // bound on size keeps the loop inside the string.
         for (size_t i = 20; i < 200 && i < b.size(); ++i) b[i] = static_cast<char>(0xFF ^ b[i]);
         return b;
       }()},
  };
  for (auto& k : cases) {
    TPicture pic;
    // The picture first holds a good image, so a failed load can be told apart from a load that
    // empties it.
    ASSERT_TRUE(pic.LoadFromMemory(good.data(), good.size()));
    pic.LoadFromMemory(k.bytes.data(), k.bytes.size());
    // Whatever libjpeg made of it, the picture holds a whole image or the previous one.
    EXPECT_FALSE(pic.Empty()) << k.name;
    TJPEGImage j;
    bool ok = j.LoadFromMemory(k.bytes.data(), k.bytes.size());
    // Only the first two cases must fail. The others may decode partly, but a success must always
    // come with a non-empty image.
    if (k.name == "start only" || k.name == "garbage after start") {
      EXPECT_FALSE(ok) << k.name;
    }
    EXPECT_EQ(ok, !j.Empty()) << k.name;
  }
  // Grey and CMYK pictures come out as RGB.
  QImage grey(8, 8, QImage::Format_Grayscale8);
  grey.fill(128);
  std::string g = Encode(grey, "JPEG");
  TJPEGImage j;
  ASSERT_TRUE(j.LoadFromMemory(g.data(), g.size()));
  EXPECT_NEAR(qRed(j.Image().pixel(4, 4)), 128, 3);
  // Equal red and blue at a mid grey show the grey JPEG was expanded to RGB.
  EXPECT_EQ(qRed(j.Image().pixel(4, 4)), qBlue(j.Image().pixel(4, 4)));
}

TEST_F(Graphics, ImageListCutsStripsAndTellsItsUsers) {
  TImageList list(nullptr);
  list.SetSize(4, 3);
  TBitmap strip;
  // A 12×3 strip cut into 4×3 images gives three images: red, lime and blue.
  strip.SetSize(12, 3);
  TColor colours[] = {clRed, clLime, clBlue};
  for (int i = 0; i < 3; ++i) {
    strip.Canvas()->Brush()->SetColor(colours[i]);
    strip.Canvas()->FillRect(Rect(i * 4, 0, i * 4 + 4, 3));
  }
  // Pixel (5,1) of the strip is pixel (1,1) of image 1, and it is the mask colour.
  strip.SetPixel(5, 1, clFuchsia);
  int notices = 0;
  auto* link = new TChangeLink();
  link->OnChange = [&](TObject* s) {
    EXPECT_EQ(s, &list);
    ++notices;
  };
  list.RegisterChanges(link);
  // AddMasked returns the index of the first image added. The whole strip raises a single change
  // notice.
  EXPECT_EQ(list.AddMasked(&strip, clFuchsia), 0);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(notices, 1);

  TBitmap out;
  ASSERT_TRUE(list.GetBitmap(2, &out));
  EXPECT_EQ(out.Width(), 4);
  EXPECT_EQ(out.Pixel(0, 0), clBlue);
  list.SetBkColor(7976923);
  ASSERT_TRUE(list.GetBitmap(1, &out));
  // Once a background colour is set, GetBitmap puts it in place of masked pixels.
  EXPECT_EQ(out.Pixel(1, 1), 7976923) << "the masked pixel shows the background colour";
  EXPECT_EQ(out.Pixel(0, 0), clLime);
  // Index 3 is past the last image, so GetBitmap returns false.
  EXPECT_FALSE(list.GetBitmap(3, &out));

  TBitmap canvas;
  canvas.SetSize(10, 10);
  list.SetBkColor(clNone);
  list.Draw(canvas.Canvas(), 2, 2, 1);
  // With clNone there is no background colour, so the masked pixel of image 1 leaves the canvas
  // untouched at (3,3).
  EXPECT_EQ(canvas.Pixel(3, 3), clWhite) << "transparent without a background colour";
  EXPECT_EQ(canvas.Pixel(2, 2), clLime);

  int before = notices;
  delete link;  // a freed link is no longer told
  list.Clear();
  EXPECT_EQ(notices, before);
}

}  // namespace
