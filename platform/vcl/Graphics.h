#pragma once
// Colours, fonts, pens, brushes and the canvas: drawing with the platform's pixel rules
// (right and bottom edges excluded, a line leaves out its end pixel) over QPainter on an
// off-screen image.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vcl/Component.h"
#include "platform/vcl/Types.h"

class QImage;
class QFont;

namespace vcl {


// 0x00BBGGRR; values with the top byte 0xFF name a system colour by its index.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor clInfoBk = clSystemColor | 24;

// The plain 0x00BBGGRR value of a colour, system colours resolved.
uint32_t ColorToRGB(TColor c);
constexpr TColor RGB(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
constexpr int GetRValue(uint32_t c) { return c & 0xFF; }
constexpr int GetGValue(uint32_t c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(uint32_t c) { return (c >> 16) & 0xFF; }

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
using TFontCharset = uint8_t;
constexpr TFontCharset DEFAULT_CHARSET = 1;
constexpr int kScreenPixelsPerInch = 96;

class TFont : public TPersistent {
  VCL_CLASS(TFont)
 public:
  TFont();
  ~TFont() override;
  void Assign(const TFont* src);

  const AnsiString& Name() const { return name_; }
  void SetName(const AnsiString& n);
  // Negative: character height in pixels; positive: cell height (character plus internal leading).
  int Height() const { return height_; }
  void SetHeight(int h);
  // Points, at 96 pixels per inch.
  int Size() const;
  void SetSize(int points);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles s);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TFontCharset Charset() const { return charset_; }
  void SetCharset(TFontCharset c);

  TNotifyEvent OnChange;

  // Platform boundary.
  QFont ToQFont() const;

 private:
  void Changed();
  AnsiString name_ = "Tahoma";
  int height_ = -11;
  TFontStyles style_;
  TColor color_ = clWindowText;
  TFontCharset charset_ = DEFAULT_CHARSET;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

class TPen : public TPersistent {
  VCL_CLASS(TPen)
 public:
  void Assign(const TPen* src);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  int Width() const { return width_; }
  void SetWidth(int w);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle s);
  TNotifyEvent OnChange;

 private:
  void Changed();
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
};

enum TBrushStyle { bsSolid, bsClear };

class TBrush : public TPersistent {
  VCL_CLASS(TBrush)
 public:
  void Assign(const TBrush* src);
  TColor Color() const { return color_; }
  // Choosing a colour makes a cleared brush solid again, as the platform does.
  void SetColor(TColor c);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle s);
  TNotifyEvent OnChange;

 private:
  void Changed();
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

// Text drawing flags.
constexpr unsigned DT_LEFT = 0x0;
constexpr unsigned DT_TOP = 0x0;
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_RIGHT = 0x2;
constexpr unsigned DT_VCENTER = 0x4;
constexpr unsigned DT_BOTTOM = 0x8;
constexpr unsigned DT_WORDBREAK = 0x10;
constexpr unsigned DT_SINGLELINE = 0x20;
constexpr unsigned DT_NOCLIP = 0x100;
constexpr unsigned DT_CALCRECT = 0x400;
constexpr unsigned DT_NOPREFIX = 0x800;
constexpr unsigned DT_END_ELLIPSIS = 0x8000;

// Background mode of text.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

class TGraphic;

class TCanvas : public TPersistent {
  VCL_CLASS(TCanvas)
 public:
  // Draws on target (not owned); null gives a canvas that only measures.
  explicit TCanvas(QImage* target = nullptr);
  ~TCanvas() override;
  void SetTarget(QImage* target);
  QImage* Target() const { return target_; }

  TFont* Font() { return &font_; }
  TPen* Pen() { return &pen_; }
  TBrush* Brush() { return &brush_; }
  void SetFont(const TFont* f) { font_.Assign(f); }

  TPoint PenPos() const { return penPos_; }
  void SetPenPos(TPoint p) { penPos_ = p; }
  int BkMode() const { return bkMode_; }
  void SetBkMode(int mode) { bkMode_ = mode; }

  // The clip rectangle: the whole surface unless narrowed.
  TRect ClipRect() const;
  void SetClipRect(const TRect& r);
  void IntersectClipRect(const TRect& r);
  void ResetClipRect();

  void MoveTo(int x, int y);
  // From the pen position up to, not including, (x, y).
  void LineTo(int x, int y);
  void Polyline(const std::vector<TPoint>& points);
  // counts[i] points form the i-th line.
  void PolyPolyline(const std::vector<TPoint>& points, const std::vector<int>& counts);
  // Outline in the pen on (l, t)..(r-1, b-1), inside filled with the brush.
  void Rectangle(int l, int t, int r, int b);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(int l, int t, int r, int b, int ellipseW, int ellipseH);
  void Ellipse(int l, int t, int r, int b);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  void FillRect(const TRect& r);
  // One-pixel frame in the brush colour.
  void FrameRect(const TRect& r);
  // Inverts every other pixel of the rectangle's outline.
  void DrawFocusRect(const TRect& r);

  // Text with its top-left corner at (x, y), in the font colour; the background is filled
  // with the brush colour unless the brush is clear or the mode is TRANSPARENT.
  void TextOut(int x, int y, const WideString& text);
  // The same, clipped to r.
  void TextRect(const TRect& r, int x, int y, const WideString& text);
  int TextWidth(const WideString& text) const;
  int TextHeight(const WideString& text) const;
  TSize TextExtent(const WideString& text) const;
  // Text in a rectangle with DT_ flags; returns the text height. DT_CALCRECT only measures
  // and sets r's right and bottom.
  int DrawText(const WideString& text, TRect& r, unsigned flags);

  // Pictures at their own size or stretched; a transparent graphic leaves its transparent
  // colour out.
  void Draw(int x, int y, const TGraphic* g);
  void StretchDraw(const TRect& r, const TGraphic* g);
  // Copies (and stretches) a rectangle of another canvas.
  void CopyRect(const TRect& dest, TCanvas* src, const TRect& srcRect);

  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);

  // After every drawing operation (a bitmap passes it on as its own change).
  TNotifyEvent OnChange;

 private:
  friend class CanvasPainter;
  void PlotLine(int x0, int y0, int x1, int y1, int& patternPos);
  void DrawLineSegments(const std::vector<TPoint>& pts);

  QImage* target_ = nullptr;
  TFont font_;
  TPen pen_;
  TBrush brush_;
  TPoint penPos_;
  int bkMode_ = OPAQUE;
  bool clipped_ = false;
  TRect clip_;
};

// A 3-D frame of the given width: top and left in one colour, bottom and right in the
// other; r shrinks by the width.
void Frame3D(TCanvas* canvas, TRect& r, TColor topColor, TColor bottomColor, int width);

enum TTransparentMode { tmAuto, tmFixed };
enum TPixelFormat { pfDevice, pf24bit, pf32bit };

// A decoded picture held as an image.
class TGraphic : public TPersistent {
  VCL_CLASS(TGraphic)
 public:
  TGraphic();
  ~TGraphic() override;
  virtual bool Empty() const;
  int Width() const;
  int Height() const;
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool t);
  // The colour left out when drawn transparently: the fixed colour, or in tmAuto the
  // colour of the bottom-left pixel.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor c);
  TTransparentMode TransparentMode() const { return transparentMode_; }
  void SetTransparentMode(TTransparentMode m);

  // False, and the content unchanged, when the file or data is no picture of this kind.
  bool LoadFromFile(const WideString& path);
  virtual bool LoadFromMemory(const void* data, size_t size);
  bool SaveToFile(const WideString& path) const;
  virtual void Assign(const TGraphic* src);
  // A new graphic of the same kind with the same content.
  virtual TGraphic* Clone() const;

  TNotifyEvent OnChange;

  // Platform boundary.
  const QImage& Image() const { return *image_; }
  void SetImage(const QImage& img);

 protected:
  virtual void Changed();
  virtual const char* SaveFormat() const { return "PNG"; }
  // Bitmaps hold no alpha: images given to them are laid over white.
  virtual bool Opaque() const { return false; }
  std::unique_ptr<QImage> image_;
  bool transparent_ = false;
  TColor transparentColor_ = clDefault;
  TTransparentMode transparentMode_ = tmAuto;
};

// 24-bit bitmap with a canvas and pixel access.
class TBitmap : public TGraphic {
  VCL_CLASS(TBitmap)
 public:
  TBitmap();
  ~TBitmap() override;
  void SetWidth(int w) { SetSize(w, Height()); }
  void SetHeight(int h) { SetSize(Width(), h); }
  // Keeps the pixels that still fit; new pixels are white.
  void SetSize(int w, int h);
  TPixelFormat PixelFormat() const { return pf24bit; }
  void SetPixelFormat(TPixelFormat) {}
  TCanvas* Canvas();
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);
  bool LoadFromMemory(const void* data, size_t size) override;
  void Assign(const TGraphic* src) override;
  TGraphic* Clone() const override;
  void Dormant() {}
  void FreeImage() {}

 protected:
  const char* SaveFormat() const override { return "BMP"; }
  bool Opaque() const override { return true; }

 private:
  std::unique_ptr<TCanvas> canvas_;
};

}  // namespace vcl
