// Colour radio buttons and check boxes: where picture and caption go, and their states.
#include "ControlTestSupport.h"
#include "client/controls/ZORVColorRadio.h"

using namespace ctltest;

namespace {

// The background, the four picture colours (index 1 is shown when checked, index 3 when disabled
// and checked) and the grey of a disabled caption.
constexpr TColor kMarkBkgnd = 0xFFFFFF;
constexpr TColor kPics[4] = {0x00A000, 0xA00000, 0x808080, 0x0000A0};
constexpr TColor kMarkGreyText = RGB(109, 109, 109);

class Marks : public ControlTest {
 protected:
  // Each call builds its own list of four pic by pic solid pictures, and lists_ keeps every list
  // alive for the whole test. The caption "HHH" starts with a stem, so the first inked column
  // marks where the caption begins.
  template <class T>
  T* Mark(int w, int h, int pic, TAlignment a) {
    lists_.push_back(SolidList(pic, pic, {kPics[0], kPics[1], kPics[2], kPics[3]}));
    auto* c = Add<T>(form_.get(), 10, 10, w, h);
    c->SetImages(lists_.back().get());
    c->SetBkgndColor(kMarkBkgnd);
    c->SetAlignment(a);
    c->SetCaption(u"HHH");
    return c;
  }
  std::vector<std::unique_ptr<TImageList>> lists_;
};

// A pixel counts as caption ink only when it is neither the background nor any picture colour.
bool TextInk(TColor c) { return c != kMarkBkgnd && c != kPics[0] && c != kPics[1] && c != kPics[2] && c != kPics[3]; }

TEST_F(Marks, RightJustifiedCheckBoxPutsThePictureLeftAndTheCaptionFourPixelsAfterIt) {
  auto* c = Mark<TZORVColorCheck>(200, 17, 13, taRightJustify);
  QImage img = Grab(c);
  // For a 13-pixel picture in a 17-high box, the picture covers x 0 to 12 and y 2 to 14, with its
  // key pixel at (0, 2).
  EXPECT_EQ(At(img, 0, 2), kMarkBkgnd) << "the picture's key colour (its top-left pixel) is left out";
  EXPECT_EQ(At(img, 1, 2), kPics[0]);
  EXPECT_EQ(At(img, 12, 14), kPics[0]);
  EXPECT_EQ(At(img, 1, 1), kMarkBkgnd);
  EXPECT_EQ(At(img, 13, 2), kMarkBkgnd);
  // Only columns right of the picture are scanned, from x 13 on.
  Extent ink = InkColumns(img, TRect(13, 0, 200, 17), TextInk);
  // "H" starts with its stem: the caption rectangle starts at 13 + 4.
  EXPECT_GE(ink.first, 17);
  EXPECT_LE(ink.first, 18);

  // A 10-point font moves the caption two pixels more.
  c->Font()->SetSize(10);
  ink = InkColumns(Grab(c), TRect(13, 0, 200, 17), TextInk);
  EXPECT_GE(ink.first, 19);
  EXPECT_LE(ink.first, 20);

  c->SetChecked(true);
  // Once checked, the box shows picture 1.
  EXPECT_EQ(At(Grab(c), 5, 8), kPics[1]);
}

TEST_F(Marks, LeftJustifiedRadioPutsThePictureRightAndTheCaptionBeforeIt) {
  auto* r = Mark<TZORVColorRadio>(150, 21, 17, taLeftJustify);
  r->SetCaption(u"HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH");
  const QImage img = Grab(r);
  // With left alignment, the 17-pixel picture sits at the right edge, x 133 to 149 and y 2 to 18.
  EXPECT_EQ(At(img, 134, 2), kPics[0]);
  EXPECT_EQ(At(img, 149, 18), kPics[0]);
  EXPECT_EQ(At(img, 132, 10), kMarkBkgnd);
  const Extent ink = InkColumns(img, TRect(0, 0, 133, 21), TextInk);
  EXPECT_GE(ink.first, 2);
  EXPECT_LE(ink.first, 3);
  EXPECT_LE(ink.last, 128) << "the caption is cut at x = 129";
  EXPECT_GE(ink.last, 120);
}

TEST_F(Marks, DisabledCheckedRadioShowsPictureThreeAndAGreyCaption) {
  auto* r = Mark<TZORVColorRadio>(150, 21, 17, taRightJustify);
  r->Font()->SetStyle(TFontStyles{fsBold});
  r->Font()->SetColor(clRed);
  r->SetChecked(true);
  QImage img = Grab(r);
  EXPECT_EQ(At(img, 5, 10), kPics[1]);
  bool darkGrey = false;
  for (int x = 20; x < 60; ++x)
    for (int y = 0; y < 21; ++y) darkGrey |= Near(At(img, x, y), 0x3B3B3B);
  EXPECT_TRUE(darkGrey) << "enabled captions are dark grey, whatever the font says";
  r->SetEnabled(false);
  img = Grab(r);
  // Disabled and checked, the radio shows picture 3.
  EXPECT_EQ(At(img, 5, 10), kPics[3]);
  bool grey = false;
  for (int x = 20; x < 60; ++x)
    for (int y = 0; y < 21; ++y) grey |= Near(At(img, x, y), kMarkGreyText);
  EXPECT_TRUE(grey);
}

TEST_F(Marks, CheckingOneRadioUnchecksAndRepaintsItsSiblings) {
  auto* a = Mark<TZORVColorRadio>(100, 17, 13, taRightJustify);
  auto* b = Mark<TZORVColorRadio>(100, 17, 13, taRightJustify);
  b->SetTop(40);
  a->SetChecked(true);
  EXPECT_EQ(At(Grab(a), 5, 8), kPics[1]);
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  // Checking b both clears a and repaints it with the unchecked picture 0.
  EXPECT_EQ(At(Grab(a), 5, 8), kPics[0]);
  EXPECT_EQ(At(Grab(b), 5, 8), kPics[1]);
  // A click on a check box toggles it.
  auto* c = Mark<TZORVColorCheck>(100, 17, 13, taRightJustify);
  c->SetTop(70);
  // The click lands on the picture.
  vcl::testhooks::MouseClick(c, 5, 8);
  EXPECT_TRUE(c->Checked());
  EXPECT_EQ(At(Grab(c), 5, 8), kPics[1]);
}

TEST_F(Marks, FocusRectangleSurroundsTheCaptionOnly) {
  auto* c = Mark<TZORVColorCheck>(120, 21, 13, taRightJustify);
  c->SetFocus();
  ASSERT_TRUE(c->Focused());
  const QImage img = Grab(c);
  // The dotted rectangle runs from caption left - 2 = 15 to caption right + 2 = 120, rows 2 .. 18.
  int dots = 0;
  // Counts the pixels in row 2 that differ from the background across the top of the rectangle;
  // more than 30 shows a dotted edge.
  for (int x = 15; x < 110; ++x) dots += At(img, x, 2) != kMarkBkgnd;
  EXPECT_GT(dots, 30);
  // Column 14 lies between the picture and the rectangle and must never be black.
  for (int y = 0; y < 21; ++y) EXPECT_NE(At(img, 14, y), 0x000000) << "nothing around the picture, row " << y;
  EXPECT_EQ(At(img, 5, 1), kMarkBkgnd);
}

}  // namespace
