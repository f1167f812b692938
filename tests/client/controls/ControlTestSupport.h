#pragma once
// What the control tests share: a shown window to put controls on, pictures of solid colours,
// and reading what a control shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <memory>

#include "platform/vcl/ImageList.h"
#include "platform/vcl/Pictures.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/UiTestSupport.h"

namespace ctltest {

using namespace vcl;

// The colour in the platform's layout of a grabbed pixel.
inline TColor ColorOf(QRgb p) { return RGB(qRed(p), qGreen(p), qBlue(p)); }

// What the control shows now, painted afresh.
inline QImage Grab(TControl* c) { return c->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline TColor At(const QImage& img, int x, int y) { return ColorOf(img.pixel(x, y)); }

// A picture of one colour whose top-left pixel is the key colour that drawing leaves out.
inline void SolidPicture(TBitmap& b, int w, int h, TColor fill, TColor key = 0xFF00FF) {
  b.SetSize(w, h);
  b.Canvas()->Brush()->SetColor(fill);
  b.Canvas()->FillRect(TRect(0, 0, w, h));
  b.SetPixel(0, 0, key);
}

// An image list of pictures in the given colours, each with a key-coloured top-left pixel.
inline std::unique_ptr<TImageList> SolidList(int w, int h, std::initializer_list<TColor> colours) {
  auto list = std::make_unique<TImageList>(nullptr);
  list->SetSize(w, h);
  TBitmap strip;
  strip.SetSize(w * static_cast<int>(colours.size()), h);
  int i = 0;
  for (TColor c : colours) {
    strip.Canvas()->Brush()->SetColor(c);
    strip.Canvas()->FillRect(TRect(i * w, 0, (i + 1) * w, h));
    strip.SetPixel(i * w, 0, 0xFF00FF);
    ++i;
  }
  list->Add(&strip, nullptr);
  return list;
}

// Columns (or rows) where some pixel of the area differs from the background.
struct Extent {
  int first = -1;
  int last = -1;
};
inline Extent InkColumns(const QImage& img, const TRect& area, const std::function<bool(TColor)>& isInk) {
  Extent e;
  for (int x = area.Left; x < area.Right; ++x)
    for (int y = area.Top; y < area.Bottom; ++y)
      if (isInk(At(img, x, y))) {
        if (e.first < 0) e.first = x;
        e.last = x;
        break;
      }
  return e;
}

// Text is blended at its edges: its darkest pixels come within a few steps of its colour.
inline bool Near(TColor c, TColor target, int tolerance = 4) {
  return std::abs(GetRValue(c) - GetRValue(target)) <= tolerance && std::abs(GetGValue(c) - GetGValue(target)) <= tolerance &&
         std::abs(GetBValue(c) - GetBValue(target)) <= tolerance;
}

inline bool Dark(TColor c) { return GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 160; }

// A shown window with the message loop, for the controls of a test.
class ControlTest : public uitest::FormTest {
 protected:
  ControlTest() : FormTest(0xDAF0FC) {}
  // Lets pending paints and messages run.
  void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    app_->ProcessMessages();
  }
  static void SendEnter(TControl* c) {
    QEvent e(QEvent::Enter);
    QApplication::sendEvent(c->Widget(), &e);
  }
  static void SendLeave(TControl* c) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(c->Widget(), &e);
  }
};

}  // namespace ctltest
