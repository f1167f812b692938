// The picture buttons and the colour button, as they paint.
#include <QMouseEvent>

#include "ControlTestSupport.h"
#include "client/controls/ZORVButton.h"
#include "client/controls/ZORVColorButton.h"

using namespace ctltest;
namespace hooks = vcl::testhooks;

namespace {

// Each state picture gets its own colour, so one sampled pixel tells which picture was drawn; in
// this platform's TColor layout red is the low byte, which is why 0xA00000 comes out blue.
constexpr TColor kOn = 0x00A000;        // green
constexpr TColor kOff = 0xA00000;       // blue
constexpr TColor kDisabled = 0x0000A0;  // dark red
// The same colour the ControlTest window is made with, so the button's background and the form
// behind it cannot be told apart by colour.
constexpr TColor kBkgnd = 0xDAF0FC;
// HasColor compares pixels exactly, so a disabled caption must have at least one pixel of exactly
// this grey, not just something close to it.
constexpr TColor kGreyText = RGB(109, 109, 109);

// Wraps any owner-drawn button and counts its DrawItem calls, so a test can tell whether a change
// led to a repaint; tests set paints back to 0 by hand after Settle.
template <class Base>
class Counting : public Base {
 public:
  using Base::Base;
  int paints = 0;

 protected:
  void DrawItem(TCanvas& canvas, TOwnerDrawState state) override {
    ++paints;
    Base::DrawItem(canvas, state);
  }
};

class Buttons : public ControlTest {
 protected:
  // A navigation button with a picture of its own colour for each state.
  Counting<TZORVButton>* NavButton(int w = 117, int h = 57) {
    // The pictures are 100 by 40 on a 117 by 57 button, so pixels at x of 100 or more, or y of 40
    // or more, show the background; the first test checks this at (105, 50).
    auto* b = Add<Counting<TZORVButton>>(form_.get(), 10, 10, w, h);
    TBitmap on, off, disabled;
    SolidPicture(on, 100, 40, kOn);
    SolidPicture(off, 100, 40, kOff);
    SolidPicture(disabled, 100, 40, kDisabled);
    TPicture p;
    p.SetGraphic(&on);
    b->SetPictureOn(&p);
    p.SetGraphic(&off);
    b->SetPictureOff(&p);
    p.SetGraphic(&disabled);
    b->SetPictureDisabled(&p);
    b->SetBkgndColor(kBkgnd);
    b->Font()->SetStyle(TFontStyles{fsBold});
    b->Font()->SetColor(clBlack);
    return b;
  }
};

// Scans the half-open area [Left, Right) by [Top, Bottom) and returns at the first exact match; an
// empty area gives false.
bool HasColor(const QImage& img, const TRect& area, TColor c) {
  for (int y = area.Top; y < area.Bottom; ++y)
    for (int x = area.Left; x < area.Right; ++x)
      if (At(img, x, y) == c) return true;
  return false;
}

TEST_F(Buttons, NavigationButtonShowsThePictureOfItsStateAndAGreyCaptionWhenDisabled) {
  auto* b = NavButton();
  b->SetCaption(u"Tanulás");
  QImage img = Grab(b);
  // The picture is drawn from the button's top-left corner: (5, 5) is picture colour, and (0, 0)
  // is where SolidPicture put the key pixel.
  EXPECT_EQ(At(img, 5, 5), kOff);
  EXPECT_EQ(At(img, 0, 0), kBkgnd) << "the top-left colour of the picture is left out";
  EXPECT_EQ(At(img, 105, 50), kBkgnd) << "a smaller picture leaves the background around it";
  // The caption may sit anywhere on the button, so the whole 117 by 57 area is searched for it.
  const TRect caption(0, 0, 117, 57);
  EXPECT_TRUE(HasColor(img, caption, clBlack));

  b->SetOnOff(true);
  img = Grab(b);
  EXPECT_EQ(At(img, 5, 5), kOn);

  b->SetEnabled(false);
  img = Grab(b);
  EXPECT_EQ(At(img, 5, 5), kDisabled) << "disabled wins over OnOff";
  EXPECT_TRUE(HasColor(img, caption, kGreyText)) << "the caption turns grey";
  EXPECT_FALSE(HasColor(img, caption, clBlack));
}

TEST_F(Buttons, NavigationCaptionEndsEightPixelsBeforeTheRightEdge) {
  // No pictures and a white background, so the only pixels that pass Dark (channel sum under 480)
  // belong to the caption.
  auto* b = Add<TZORVButton>(form_.get(), 10, 10, 117, 57);
  b->SetBkgndColor(clWhite);
  b->Font()->SetStyle(TFontStyles{fsBold});
  b->Font()->SetColor(clBlack);
  // "HH" fits in its room, while the 26-letter caption does not; caption[2] is nonzero only for
  // the long one, because "HH" has its terminator at index 2.
  for (const char16_t* caption : {u"HH", u"HHHHHHHHHHHHHHHHHHHHHHHHHH"}) {
    b->SetCaption(caption);
    const Extent ink = InkColumns(Grab(b), TRect(0, 0, 117, 57), Dark);
    // A last column of -1 means InkColumns found no dark pixel at all.
    ASSERT_GE(ink.last, 0) << "no caption drawn";
    // "H" has its stem on its last pixels: the text ends at the rectangle's right edge less 8.
    EXPECT_LE(ink.last, 117 - 8 - 1);
    // The text should end in columns 106 to 108: 117 - 8 gives 109 as the first column past the
    // text, and two columns of slack allow for the glyph's side bearing.
    EXPECT_GE(ink.last, 117 - 8 - 3);
    if (caption[2]) {
      // Too wide for its room: it shrinks, and what still does not fit never runs over the
      // circle on the left.
      EXPECT_GE(ink.first, TZORVButton::kCaptionLeft) << "a long caption is drawn over the circle";
    }
  }
}

// A caption of two words that no readable size fits on one line (it would shrink below 8 points)
// stands on two lines instead, each right-aligned in the caption's room and clear of the circle;
// one that fits stays on one line.
TEST_F(Buttons, NavigationCaptionTooLongForOneReadableLineBreaksAtItsBlank) {
  // A fixed font name and size, so whether a caption fits on one line does not depend on the
  // default font.
  auto* b = Add<TZORVButton>(form_.get(), 10, 10, 117, 57);
  b->SetBkgndColor(clWhite);
  b->Font()->SetName("Tahoma");
  b->Font()->SetHeight(-13);
  b->Font()->SetStyle(TFontStyles{fsBold});
  b->Font()->SetColor(clBlack);
  struct Case {
    const char16_t* caption;
    size_t lines;
  };
  // "Tanulás" fits on one line; each two-word caption is too long for one readable line and must
  // break at its blank.
  for (const Case& c : {Case{u"Tanulás", 1}, Case{u"Mobil eszköz", 2}, Case{u"Mobile device", 2}}) {
    SCOPED_TRACE(vcl::WideToUtf8(c.caption));
    b->SetCaption(c.caption);
    const QImage img = Grab(b);
    // Bands of rows with ink, one per line of text.
    std::vector<Extent> bands;
    // A row with ink either extends the current band, when that band ended on the row above, or
    // starts a new one. For example, ink on rows 20–30 and 33–43 gives the bands {20,30} and
    // {33,43}; here Extent holds rows instead of columns.
    for (int y = 0; y < 57; ++y) {
      if (InkColumns(img, TRect(0, y, 117, y + 1), Dark).last < 0) continue;
      if (bands.empty() || bands.back().last < y - 1) bands.push_back(Extent{y, y});
      bands.back().last = y;
    }
    // ASSERT ends this case here, so the checks for each line never run on a wrong split into
    // bands.
    ASSERT_EQ(bands.size(), c.lines);
    for (const Extent& band : bands) {
      const Extent ink = InkColumns(img, TRect(0, band.first, 117, band.last + 1), Dark);
      EXPECT_GE(ink.first, TZORVButton::kCaptionLeft);
      EXPECT_LE(ink.last, 117 - 8 - 1);
      EXPECT_GE(ink.last, 117 - 8 - 3);
    }
  }
}

TEST_F(Buttons, NavigationButtonRepaintsOnlyOnARealChange) {
  auto* b = NavButton();
  // Waits for the first paint, then lets pending paints run, so the count starts from a quiet
  // button.
  ASSERT_TRUE(Pump([&] { return b->paints > 0; }));
  Settle();
  b->paints = 0;
  // OnOff starts out false, as the first test shows with kOff before SetOnOff, and NavButton
  // already set kBkgnd, so both calls only repeat the current values.
  b->SetOnOff(false);
  b->SetBkgndColor(kBkgnd);
  Settle();
  EXPECT_EQ(b->paints, 0) << "the same values change nothing";
  b->SetOnOff(true);
  // The repaint has to come through the event loop, so the test pumps until a paint is counted.
  EXPECT_TRUE(Pump([&] { return b->paints > 0; }));
}

TEST_F(Buttons, SystemButtonShowsItsHoverPictureWhileTheMouseIsOverIt) {
  // A 13 by 13 system button: the E picture should show while the mouse is over it, the D picture
  // otherwise.
  auto* b = Add<Counting<TZORVSystemButton>>(form_.get(), 10, 10, 13, 13);
  TBitmap e, d;
  SolidPicture(e, 13, 13, kOn);
  SolidPicture(d, 13, 13, kOff);
  TPicture p;
  p.SetGraphic(&e);
  b->SetPictureE(&p);
  p.SetGraphic(&d);
  b->SetPictureD(&p);
  b->SetBkgndColor(kBkgnd);
  EXPECT_EQ(At(Grab(b), 6, 6), kOff);
  EXPECT_EQ(At(Grab(b), 0, 0), kBkgnd);

  ASSERT_TRUE(Pump([&] { return b->paints > 0; }));
  // The Enter event goes straight to the widget; the mouse itself does not move.
  SendEnter(b);
  EXPECT_TRUE(b->Hovered());
  // More than 1, because the first paint was already counted before the mouse entered.
  EXPECT_TRUE(Pump([&] { return b->paints > 1; }));
  EXPECT_EQ(At(Grab(b), 6, 6), kOn);
  Settle();
  b->paints = 0;
  SendEnter(b);
  Settle();
  EXPECT_EQ(b->paints, 0) << "a repeated mouse-enter notice repaints nothing";

  // A new hover picture at run time shows at once.
  TBitmap other;
  // kDisabled is used here only as a third colour, different from both pictures set before.
  SolidPicture(other, 13, 13, kDisabled);
  p.SetGraphic(&other);
  b->SetPictureE(&p);
  EXPECT_TRUE(Pump([&] { return b->paints > 0; }));
  EXPECT_EQ(At(Grab(b), 6, 6), kDisabled);

  SendLeave(b);
  EXPECT_FALSE(b->Hovered());
  EXPECT_EQ(At(Grab(b), 6, 6), kOff);
}

class ColorButtons : public Buttons {
 protected:
  void SetUp() override {
    Buttons::SetUp();
    // The list holds three 120 by 24 pictures, in the order normal, pressed, disabled, each with a
    // key-coloured top-left pixel.
    list_ = SolidList(120, 24, {kOff, kOn, kDisabled});
  }
  TZORVColorButton* Button(int w = 115, int h = 25) {
    auto* b = Add<TZORVColorButton>(form_.get(), 20, 20, w, h);
    b->SetImages(list_.get());
    b->SetBkgndColor(kBkgnd);
    b->SetCaption(u"Rendben");
    b->Font()->SetStyle(TFontStyles{fsBold});
    b->Font()->SetColor(clWhite);
    return b;
  }
  void Press(TControl* b) {
    // Press and Release send Qt mouse events at (10, 10) directly to the widget; on release no
    // button is still held.
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b->Widget(), &e);
  }
  void Release(TControl* b) {
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(10, 10), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(b->Widget(), &e);
  }
  std::unique_ptr<TImageList> list_;
};

TEST_F(ColorButtons, ThreeStatesFromTheImageList) {
  auto* b = Button();
  QImage img = Grab(b);
  // (1, 12) is at the left edge, half-way down, away from the centred caption and from the key
  // pixel at (0, 0).
  EXPECT_EQ(At(img, 1, 12), kOff) << "normal: picture 0";
  EXPECT_EQ(At(img, 0, 0), kBkgnd) << "the picture's top-left colour shows the background";
  Press(b);
  img = Grab(b);
  EXPECT_EQ(At(img, 1, 12), kOn) << "pressed: picture 1";
  EXPECT_TRUE(HasColor(img, TRect(0, 0, 115, 25), clWhite)) << "the caption on top";
  Release(b);
  b->SetEnabled(false);
  img = Grab(b);
  EXPECT_EQ(At(img, 1, 12), kDisabled) << "disabled: picture 2";
  EXPECT_TRUE(HasColor(img, TRect(0, 0, 115, 25), clWhite)) << "the caption keeps the font colour";
  Press(b);
  EXPECT_EQ(At(Grab(b), 1, 12), kDisabled) << "a held mouse button does not press a disabled button";
  Release(b);
}

TEST_F(ColorButtons, FocusFrameIsDottedAndRoundedTwoPixelsIn) {
  auto* b = Button();
  // An empty caption, so no white text lands in column 2 where the frame is counted.
  b->SetCaption(u"");
  b->SetFocus();
  ASSERT_TRUE(b->Focused());
  // Pressing shows picture 1, so the gaps between the dots should show kOn.
  Press(b);
  const QImage img = Grab(b);
  Release(b);
  // The frame's left side runs down x = 2 (corners rounded), every other pixel painted.
  int frame = 0, picture = 0;
  // Rows 6 to 18 on column 2 stay clear of the rounded corners; a dotted line over 13 rows should
  // give at least 5 frame pixels and at least 5 picture pixels.
  for (int y = 6; y < 19; ++y) {
    const TColor c = At(img, 2, y);
    if (c == 0x3B3B3B) ++frame;
    if (c == kOn) ++picture;
  }
  EXPECT_GE(frame, 5);
  EXPECT_GE(picture, 5) << "the gaps of the dots show the pressed picture";
  EXPECT_NE(At(img, 2, 2), 0x3B3B3B) << "the corner is rounded";
  EXPECT_EQ(At(img, 1, 12), kOn);
}

TEST_F(ColorButtons, PictureIsStretchedOverTheButton) {
  // A picture with a dark stripe at x 60..63 of 120, shown on a button 105 pixels wide.
  TImageList list(nullptr);
  list.SetSize(120, 24);
  TBitmap strip;
  SolidPicture(strip, 120 * 3, 24, kOff);
  strip.Canvas()->Brush()->SetColor(clBlack);
  strip.Canvas()->FillRect(TRect(60, 0, 64, 24));
  list.Add(&strip, nullptr);
  auto* b = Add<TZORVColorButton>(form_.get(), 20, 20, 105, 25);
  b->SetImages(&list);
  const QImage img = Grab(b);
  const Extent stripe = InkColumns(img, TRect(0, 5, 105, 6), [](TColor c) { return c == clBlack; });
  // Source columns 60..63 of 120 land on 60 * 105 / 120 = 52.5 .. 64 * 105 / 120 = 56.
  EXPECT_GE(stripe.first, 52);
  EXPECT_LE(stripe.first, 53);
  EXPECT_GE(stripe.last, 54);
  EXPECT_LE(stripe.last, 55);
  EXPECT_EQ(At(img, 104, 24), kOff) << "the picture covers the whole button";
  // The button stays on the form while the local list goes away at the end of the test, so the
  // button is taken off the list first.
  b->SetImages(nullptr);
}

TEST_F(ColorButtons, DoubleClickGivesTwoClicks) {
  auto* b = Button();
  int clicks = 0;
  b->OnClick = [&](TObject*) { ++clicks; };
  // The double click sent through the test hook must raise OnClick twice.
  hooks::MouseClick(b, 10, 10, mbLeft, true);
  EXPECT_EQ(clicks, 2);
}

}  // namespace
