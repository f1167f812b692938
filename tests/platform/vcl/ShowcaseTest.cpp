/*
 * Builds a form with controls of many kinds, plus two self-painted ones, grabs it to a PNG in the
 * artifact directory and checks the picture. Controls placed straight on the form are recorded as
 * they are added. After the grab, each of them except the splitter must show at least two colours
 * inside its bounds. The splitter, a corner of the transparent image, and the bottom-aligned panel
 * and splitter are checked against exact colours or rectangles. The path of the picture is printed
 * so a person can look at it.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <set>

#include "UiTestSupport.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

using namespace vcl;

namespace {

class Showcase : public uitest::UiTest {};

// A self-painted button in the way the program's own buttons paint: background, a rounded
// dotted frame while focused, the caption centred.
class TShowButton : public TTntButton {
  VCL_CLASS(TShowButton)
 public:
  // Owner drawing is what makes the framework call DrawItem below instead of painting the button
  // itself.
  explicit TShowButton(TComponent* o) : TTntButton(o) { SetOwnerDraw(true); }

 protected:
  void DrawItem(TCanvas& c, TOwnerDrawState state) override {
    c.Brush()->SetColor(state.Contains(odSelected) ? 0x79B7DB : 7976923);
    c.FillRect(ClientRect());
    c.Pen()->SetStyle(psDot);
    c.Pen()->SetColor(0x3B3B3B);
    c.Brush()->SetStyle(bsClear);
    // The outline sits 2 pixels inside each edge, with rounded corners of 6 by 6.
    c.RoundRect(2, 2, Width() - 2, Height() - 2, 6, 6);
    c.Font()->Assign(Font());
    // A transparent background mode keeps the caption from painting a box over the fill above.
    c.SetBkMode(TRANSPARENT);
    TRect r = ClientRect();
    c.DrawText(Caption(), r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
};

// A tab outline painted on a graphic control, as the program's tab strip does.
class TShowTab : public TGraphicControl {
  VCL_CLASS(TShowTab)
 public:
  using TGraphicControl::TGraphicControl;

 protected:
  // Draws three 60-pixel tabs side by side, at x = 0, 60 and 120, across a 180-pixel strip, with a
  // frame underneath from y = 28 down.
  void Paint() override {
    TCanvas* c = Canvas();
    c->Brush()->SetColor(0xDAF0FC);
    c->FillRect(ClientRect());
    c->Pen()->SetColor(0x79B7DB);
    int x = 0;
    for (int i = 0; i < 3; ++i) {
      const int r = x + 60;
      c->MoveTo(x, 1);
      c->LineTo(x, 29);
      c->MoveTo(x + 2, 0);
      c->LineTo(r - 2, 0);
      // The right edge starts lower, at y = 4, than the left one, at y = 1.
      c->MoveTo(r, 4);
      c->LineTo(r, 29);
      // The middle tab (i == 1) gets no bottom line at y = 27, so it stays open towards the frame
      // below.
      if (i != 1) {
        c->MoveTo(x + 2, 27);
        c->LineTo(r, 27);
      }
      x = r;
    }
    TRect frame = Rect(0, 28, Width(), Height());
    Frame3D(c, frame, 0x79B7DB, clWhite, 1);
  }
};

TEST_F(Showcase, AFormWithOneOfEachControlKindBecomesAPicture) {
  // The form has no owner; the unique_ptr alone frees it at the end of the test.
  std::unique_ptr<TForm> f(New<TForm>(nullptr));
  f->SetCaption(u"ZORV");
  f->SetBorderStyle(bsSingle);
  f->SetClientWidth(760);
  f->SetClientHeight(520);
  // 7976923 is 0x79B7DB. As a TColor its low byte is red, so the picture shows red 219, green 183,
  // blue 121: the value the image corner is compared with further down.
  f->SetColor(7976923);
  f->Font()->SetName("Tahoma");
  // A negative height sets the character height in pixels, here 11.
  f->Font()->SetHeight(-11);
  std::vector<TControl*> placed;
  // Sets parent and bounds, and records only the controls whose parent is the form itself.
  // Children of the panel, the scroll box and the tab sheet lie inside their parent's rectangle,
  // so the parent's colour check already covers them.
  auto add = [&](auto* c, TWinControl* parent, int l, int t, int w, int h) {
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    if (parent == f.get()) placed.push_back(c);
    return c;
  };

  auto* panel = add(New<TTntPanel>(f.get()), f.get(), 8, 8, 240, 120);
  panel->SetBevelInner(bvLowered);
  panel->SetBevelWidth(2);
  panel->SetColor(0xDAF0FC);
  auto* title = add(New<TTntLabel>(f.get()), panel, 10, 8, 200, 16);
  title->Font()->SetStyle(TFontStyles{fsBold});
  title->Font()->SetHeight(-12);
  title->SetTransparent(true);
  title->SetCaption(vcl::Utf8ToWide("Beállítások – Tahoma"));
  auto* edit = add(New<TTntEdit>(f.get()), panel, 10, 30, 140, 21);
  edit->SetText(u"Anna");
  auto* pwd = add(New<TTntEdit>(f.get()), panel, 10, 58, 140, 21);
  pwd->SetPasswordChar(u'*');
  pwd->SetText(u"titok");
  auto* check = add(New<TTntCheckBox>(f.get()), panel, 10, 86, 110, 17);
  check->SetCaption(vcl::Utf8ToWide("Automatikus"));
  check->SetChecked(true);
  auto* radio1 = add(New<TTntRadioButton>(f.get()), panel, 125, 86, 55, 17);
  radio1->SetCaption(u"Igen");
  radio1->SetChecked(true);
  auto* radio2 = add(New<TTntRadioButton>(f.get()), panel, 180, 86, 55, 17);
  radio2->SetCaption(u"Nem");

  auto* memo = add(New<TTntMemo>(f.get()), f.get(), 256, 8, 240, 60);
  memo->SetText(vcl::Utf8ToWide("A memó sorai tördelve jelennek meg, ha nem férnek el egy sorban."));
  auto* rich = add(New<TTntRichEdit>(f.get()), f.get(), 256, 74, 240, 54);
  // Attributes set before SetSelText apply to the text it inserts, so the first run is bold and
  // coloured and the second is plain.
  rich->SelAttributes()->SetColor(9273882);
  rich->SelAttributes()->SetStyle(TFontStyles{fsBold});
  rich->SetSelText(u"Anna ");
  rich->SelAttributes()->SetColor(3881787);
  rich->SelAttributes()->SetStyle(TFontStyles());
  rich->SetSelText(vcl::Utf8ToWide("12:00 Szia, hogy vagy?"));

  auto* list = add(New<TTntListBox>(f.get()), f.get(), 504, 8, 120, 80);
  for (const char* s : {"Tanulás", "Teszt", "Beszélgetés", "Leckék", "Szótár"}) list->Items()->Add(vcl::Utf8ToWide(s));
  list->SetItemIndex(1);
  auto* combo = add(New<TTntComboBox>(f.get()), f.get(), 504, 96, 120, 21);
  combo->SetStyle(csDropDownList);
  combo->Items()->Add(u"HUN - Hungarian");
  combo->SetItemIndex(0);
  auto* tree = add(New<TTntTreeView>(f.get()), f.get(), 632, 8, 120, 120);
  auto* root = tree->AddChild(nullptr, u"Leckék");
  tree->AddChild(root, u"1. lecke");
  root->SetExpanded(true);

  auto* grid = add(New<TTntStringGrid>(f.get()), f.get(), 8, 136, 300, 110);
  grid->SetColCount(2);
  grid->SetRowCount(6);
  grid->SetFixedCols(0);
  grid->SetDefaultRowHeight(20);
  grid->SetColWidths(0, 99);
  grid->SetColWidths(1, 190);
  grid->SetOptions(grid->Options() << goRowSelect);
  grid->SetCells(0, 0, u"ENG");
  grid->SetCells(1, 0, u"HUN");
  grid->SetCells(0, 1, u"house");
  grid->SetCells(1, 1, vcl::Utf8ToWide("ház; épület"));
  grid->SetRow(1);
  auto* view = add(New<TTntListView>(f.get()), f.get(), 316, 136, 250, 110);
  for (auto [c, w] : {std::pair{u"Időpont", 90}, {u"Feladó", 70}, {u"Üzenet", 80}}) {
    auto* col = view->AddColumn();
    col->SetCaption(c);
    col->SetWidth(w);
  }
  auto* it = view->AddItem();
  it->SetCaption(u"2024.01.02.");
  it->SubItems()->Add(u"Anna");
  it->SubItems()->Add(u"Szia!");
  auto* sb = add(New<TTntScrollBar>(f.get()), f.get(), 574, 136, 17, 110);
  sb->SetKind(sbVertical);  // the platform swaps width and height
  sb->SetBounds(574, 136, 17, 110);
  // Position 3 in the range 1 to 10.
  sb->SetParams(3, 1, 10);
  auto* scroll = add(New<TScrollBox>(f.get()), f.get(), 600, 136, 152, 110);
  for (int i = 0; i < 6; ++i) {
    // Labels sit 30 pixels apart, at tops 4, 34, …, 154, so the last ones lie past the box's
    // 110-pixel height.
    auto* l = add(New<TTntLabel>(f.get()), scroll, 4, 4 + 30 * i, 100, 14);
    l->SetCaption(u"Sor " + vcl::IntToWide(i + 1));
  }

  auto* pages = add(New<TPageControl>(f.get()), f.get(), 8, 254, 300, 120);
  for (const char16_t* cap : {u"Rendszer", u"Tanulás"}) {
    auto* sheet = New<TTntTabSheet>(f.get());
    sheet->SetCaption(cap);
    sheet->SetPageControl(pages);
  }
  auto* inSheet = add(New<TTntLabel>(f.get()), pages->Pages(0), 10, 10, 200, 14);
  inSheet->SetCaption(vcl::Utf8ToWide("Lap tartalma"));
  add(New<TShowTab>(f.get()), f.get(), 316, 254, 200, 80);
  auto* progress = add(New<TProgressBar>(f.get()), f.get(), 316, 344, 200, 19);
  progress->SetPosition(45);
  auto* image = add(New<TTntImage>(f.get()), f.get(), 524, 254, 64, 64);
  TBitmap* bmp = image->Picture()->Bitmap();
  bmp->SetSize(64, 64);
  bmp->Canvas()->Brush()->SetColor(clFuchsia);
  bmp->Canvas()->FillRect(Rect(0, 0, 64, 64));
  bmp->Canvas()->Brush()->SetColor(0x0F2EAD);
  bmp->Canvas()->Pen()->SetColor(clNavy);
  bmp->Canvas()->Ellipse(4, 4, 60, 60);
  // The bitmap is filled with fuchsia and the circle covers only 4..60 of its 64 pixels. Making
  // fuchsia transparent therefore lets the form show through at the corners.
  bmp->SetTransparentColor(clFuchsia);
  image->SetTransparent(true);

  auto* button = add(New<TTntButton>(f.get()), f.get(), 8, 384, 100, 25);
  button->SetCaption(u"Rendben");
  auto* own = add(New<TShowButton>(f.get()), f.get(), 116, 384, 115, 25);
  own->SetCaption(u"Igen");
  own->Font()->SetColor(clWhite);
  own->Font()->SetStyle(TFontStyles{fsBold});
  // With a client height of 520 and a height of 24, the bottom-aligned panel should end up at y =
  // 496..520, as checked at the end.
  auto* bottom = add(New<TPanel>(f.get()), f.get(), 0, 0, 10, 24);
  bottom->SetAlign(alBottom);
  bottom->SetBevelOuter(bvLowered);
  bottom->SetCaption(u"Állapotsor");
  // Aligned to the bottom after the panel, the 4-pixel splitter is expected directly above it, at
  // 492..496.
  auto* splitter = add(New<TSplitter>(f.get()), f.get(), 0, 0, 4, 30);
  splitter->SetAlign(alBottom);
  splitter->SetHeight(4);
  splitter->SetColor(clNavy);
  auto* menu = New<TPopupMenu>(f.get());
  auto* item = New<TMenuItem>(f.get());
  item->SetCaption(u"Másolás");
  menu->Items()->Add(item);
  panel->SetPopupMenu(menu);

  f->Show();
  // Focus goes to the self-painted button before the grab.
  own->SetFocus();
  // Runs the pending show and paint work so the grab sees the painted form.
  app_->ProcessMessages();
  auto path = uitest::ArtifactDir() / "form-every-control.png";
  // The grab is written to a file and read back, so the checks look at the same picture a person
  // would open.
  ASSERT_TRUE(vcl::testhooks::GrabToPng(f.get(), path.string()));
  QImage shot(QString::fromStdString(path.string()));
  ASSERT_FALSE(shot.isNull());
  // The picture covers the client area only, so its size is the 760 × 520 set above.
  EXPECT_EQ(shot.size(), QSize(760, 520));
  // The splitter is a bar of its colour; every other control left more than one colour.
  EXPECT_EQ(shot.pixel(splitter->Left() + 5, splitter->Top() + 1) & 0xFFFFFF, 0x000080u);
  // Each placed control must show at least two distinct pixel colours in its bounds. The scan
  // stops as soon as it has found two.
  for (TControl* c : placed) {
    if (c == splitter) continue;
    std::set<QRgb> colours;
    TRect r = c->BoundsRect();
    for (int y = r.Top; y < r.Bottom && colours.size() < 2; ++y)
      for (int x = r.Left; x < r.Right && colours.size() < 2; ++x) colours.insert(shot.pixel(x, y));
    EXPECT_GE(colours.size(), 2u) << c->ClassName();
  }
  // The image's transparent colour left the form's colour behind.
  QRgb corner = shot.pixel(image->Left() + 1, image->Top() + 1);
  // (1, 1) inside the image falls outside the circle, on the fuchsia made transparent, so it must
  // show the form colour derived above.
  EXPECT_EQ(corner & 0xFFFFFF, qRgb(219, 183, 121) & 0xFFFFFF);
  // The status bar kept to the bottom.
  EXPECT_EQ(bottom->BoundsRect(), TRect(0, 496, 760, 520));
  EXPECT_EQ(splitter->BoundsRect(), TRect(0, 492, 760, 496));
  std::printf("form picture: %s\n", path.c_str());
}

}  // namespace
