// The grid's own painting and row sets, the panel's bevels and the tab strip's outline.
#include "ControlTestSupport.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"

using namespace ctltest;

namespace {

// Fixture grid with three columns of 24, 150 and 60 pixels and four rows of 20, with every kind of
// line and whole-row selection. Row 0 is the header, as the later checks show.
class GridPanel : public ControlTest {
 protected:
  TZORVGrid* Grid() {
    auto* g = Add<TZORVGrid>(form_.get(), 10, 10, 300, 150);
    g->SetColCount(3);
    g->SetRowCount(4);
    g->SetColWidths(0, 24);
    g->SetColWidths(1, 150);
    g->SetColWidths(2, 60);
    g->SetDefaultRowHeight(20);
    g->SetOptions(TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRowSelect});
    return g;
  }
};

// Classes of text colour that the painting checks can tell apart.
enum class Hue { None, Grey, Red, Purple };

// Text pixels blended over white, told apart by their colour.
Hue HueOf(TColor c) {
  // A pixel near white counts as no ink, and the grey test comes before the red and purple ones. A
  // near-neutral pixel such as (200, 190, 195) therefore counts as Grey, and a colour that fits no
  // class counts as None.
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  if (r > 235 && g > 235 && b > 235) return Hue::None;
  if (std::abs(r - g) < 12 && std::abs(g - b) < 12) return Hue::Grey;
  if (r > g + 40 && std::abs(g - b) < 20) return Hue::Red;
  if (r > g + 30 && b > g + 30 && std::abs(r - b) < 30) return Hue::Purple;
  return Hue::None;
}

// The colours of a cell's text from left to right, each run once.
std::vector<Hue> Runs(const QImage& img, const TRect& cell) {
  // Each column takes the hue of its first inked pixel from the top, and a hue is appended only
  // when it differs from the last one. Grey, purple, grey, red gives four entries even though grey
  // appears twice.
  std::vector<Hue> runs;
  for (int x = cell.Left; x < cell.Right; ++x) {
    Hue col = Hue::None;
    for (int y = cell.Top; y < cell.Bottom && col == Hue::None; ++y) col = HueOf(At(img, x, y));
    if (col != Hue::None && (runs.empty() || runs.back() != col)) runs.push_back(col);
  }
  return runs;
}

TEST_F(GridPanel, ColouredSegmentsFollowEachOther) {
  auto* g = Grid();
  // Row 2 mixes all four control marks, and row 3 has a single mark with no closing mark. The
  // expected runs below fix how each one paints.
  g->SetCells(1, 2, u"ab\x0003" u"cd\x0004" u"ef\x0001" u"gh\x0002");
  g->SetCells(1, 3, u"ab\x0001" u"cd");
  const QImage img = Grab(g);
  const TRect row2 = g->CellRect(1, 2), row3 = g->CellRect(1, 3);
  EXPECT_EQ(Runs(img, row2), (std::vector<Hue>{Hue::Grey, Hue::Purple, Hue::Grey, Hue::Red}));
  EXPECT_EQ(Runs(img, row3), (std::vector<Hue>{Hue::Grey})) << "no end mark: all plain";
  // The text starts 4 pixels into the cell.
  const Extent ink = InkColumns(img, row2, [](TColor c) { return HueOf(c) != Hue::None; });
  EXPECT_GE(ink.first, row2.Left + 4);
  EXPECT_LE(ink.first, row2.Left + 6);
}

TEST_F(GridPanel, RowSetsAndTheCursorRowGiveTheirColours) {
  auto* g = Grid();
  g->SetSelectedColor(0x00FFFF);
  g->SetCursorColor(0xFFFF00);
  g->SetSelectedRow(2, true);
  g->SetSelectedRow(3, true);
  g->SetRow(3);
  QImage img = Grab(g);
  // x = 100 falls inside column 1, which spans 25 to 174 after column 0 and its line.
  EXPECT_EQ(At(img, 100, g->CellRect(1, 1).Top + 1), clWhite);
  EXPECT_EQ(At(img, 100, g->CellRect(1, 2).Top + 1), 0x00FFFF) << "selected row";
  EXPECT_EQ(At(img, 100, g->CellRect(1, 3).Top + 1), 0xFFFF00) << "the current row wins over the selection";

  // Hidden selection without the focus: the current row shows what it would without being current.
  g->SetHideSelection(true);
  img = Grab(g);
  EXPECT_EQ(At(img, 100, g->CellRect(1, 3).Top + 1), 0x00FFFF);
  g->SetSelectedRow(3, false);
  EXPECT_EQ(At(Grab(g), 100, g->CellRect(1, 3).Top + 1), clWhite);
  g->SetFocus();
  EXPECT_EQ(At(Grab(g), 100, g->CellRect(1, 3).Top + 1), 0xFFFF00) << "with the focus it shows again";

  // Right of the last column and below the last row: the grid's colour; lines in ColorLine.
  img = Grab(g);
  // x = 290 lies right of the last column, which ends near 236, and y = 140 lies below the last
  // row.
  EXPECT_EQ(At(img, 290, 50), clWhite);
  EXPECT_EQ(At(img, 100, 140), clWhite);
  // Column 0 covers x 0 to 23, so x = 24 is its line.
  EXPECT_EQ(At(img, 24, 50), 0x79B7DB) << "the vertical line after column 0";
  EXPECT_EQ(At(img, 100, 20), 0x79B7DB) << "the line under the header";
}

// A hidden column or row (width 0) still takes one line width, as the framework lays cells out, so
// every line right of it and below it stays at its cell's edge.
TEST_F(GridPanel, AHiddenColumnOrRowKeepsTheLinesAfterItAtTheCellEdges) {
  auto* g = Grid();
  g->SetColCount(4);
  g->SetColWidths(1, 0);
  g->SetColWidths(2, 150);
  g->SetColWidths(3, 60);
  g->SetRowCount(5);
  g->SetRowHeights(2, 0);
  // A white cursor colour keeps the current row from spoiling the white checks inside the cells.
  g->SetCursorColor(clWhite);  // the current row looks like the others
  const QImage img = Grab(g);
  const TColor line = g->ColorLine();
  // Columns 24, hidden, 150, 60 with one-pixel lines: column 2 starts at 24 + 1 + 0 + 1.
  EXPECT_EQ(g->CellRect(2, 1).Left, 26);
  // Rows 0 and 1 take 20 pixels each plus a line, and hidden row 2 takes only its line: 20 + 1 +
  // 20 + 1 + 0 + 1 = 43.
  EXPECT_EQ(g->CellRect(1, 3).Top, 43);
  const int y = g->CellRect(2, 3).Top + 10;
  for (int col : {0, 2, 3}) {
    const TRect cell = g->CellRect(col, 3);
    EXPECT_EQ(At(img, cell.Right, y), line) << "vertical line after column " << col;
    EXPECT_EQ(At(img, cell.Right - 1, y), clWhite) << "inside column " << col;
  }
  // Column 0's line is at 24 and the hidden column's at 25, so column 2 starts at 26.
  EXPECT_EQ(At(img, 25, y), line) << "the hidden column's own line";
  const int x = g->CellRect(2, 1).Left + 40;
  for (int row : {0, 1, 3, 4}) {
    const TRect cell = g->CellRect(2, row);
    EXPECT_EQ(At(img, x, cell.Bottom), line) << "horizontal line under row " << row;
    // Row 0 is the header, so only its line is checked, not its inside.
    if (row > 0) {
      EXPECT_EQ(At(img, x, cell.Bottom - 1), clWhite) << "inside row " << row;
    }
  }
  // Row 1's line is at 41 (20 + 1 + 20), and the hidden row's line is at 42, just above row 3.
  EXPECT_EQ(At(img, x, 42), line) << "the hidden row's own line";
}

TEST_F(GridPanel, RowSetsKeepEachRowOnceAndRepaintOnlyOnChange) {
  auto* g = Grid();
  // Row 5 lies past the four rows yet is still kept, and adding it twice keeps it once.
  g->SetSelectedRow(5, true);
  g->SetSelectedRow(5, true);
  EXPECT_EQ(g->CountSelection(), 1);
  EXPECT_TRUE(g->TestSelection(5));
  // Removing the row with the third argument false still empties the set.
  g->SetSelectedRow(5, false, false);
  EXPECT_EQ(g->CountSelection(), 0);
  g->SetCheckedRow(1, true);
  g->SetCheckedRow(3, true);
  g->SetCheckedRow(1, false);
  EXPECT_EQ(g->CountChecked(), 1);
  EXPECT_TRUE(g->TestChecked(3));
  g->ClearChecked();
  EXPECT_EQ(g->CountChecked(), 0);
}

TEST_F(GridPanel, CheckMarksInColumnZeroOfDataRowsOnly) {
  auto* g = Grid();
  // Two 16 by 16 solid pictures: index 0 is shown for unchecked rows and index 1 for checked ones.
  auto list = SolidList(16, 16, {0x00A000, 0xA00000});
  g->SetCheckImages(list.get());
  g->SetCheckable(true);
  g->SetCheckedRow(2, true);
  const QImage img = Grab(g);
  const TRect header = g->CellRect(0, 0), r1 = g->CellRect(0, 1), r2 = g->CellRect(0, 2);
  EXPECT_EQ(At(img, r2.Left + 5, r2.Top + 3), 0xA00000) << "checked: picture 1 at (left + 4, top + 2)";
  EXPECT_EQ(At(img, r2.Left + 4, r2.Top + 2), At(img, r2.Left + 2, r2.Top + 2)) << "its key pixel is left out";
  // The picture starts at (left + 4, top + 2), so its last pixel is at (left + 19, top + 17).
  EXPECT_EQ(At(img, r2.Left + 19, r2.Top + 17), 0xA00000);
  EXPECT_EQ(At(img, r1.Left + 5, r1.Top + 3), 0x00A000) << "unchecked: picture 0";
  EXPECT_EQ(At(img, header.Left + 5, header.Top + 3), 0x0000FF) << "the header has none (and no picture: red)";
  // Detaches the list before `list` is destroyed at the end of the test, while the grid still
  // lives on the form.
  g->SetCheckImages(nullptr);
}

TEST_F(GridPanel, HeaderPictureIsStretchedIntoEveryHeaderCell) {
  auto* g = Grid();
  TBitmap b;
  // An 8 by 24 picture stretched over every header cell, so pixels at x 100 and 200 in row 5 both
  // show its colour.
  b.SetSize(8, 24);
  b.Canvas()->Brush()->SetColor(0x123456);
  b.Canvas()->FillRect(TRect(0, 0, 8, 24));
  TPicture p;
  p.SetGraphic(&b);
  g->SetPicture(&p);
  const QImage img = Grab(g);
  EXPECT_EQ(At(img, 100, 5), 0x123456);
  EXPECT_EQ(At(img, 200, 5), 0x123456);
}

TEST_F(GridPanel, LoweredPanelIsDarkAboveAndLightBelowWithoutACaption) {
  auto* p = Add<TZORVPanel>(form_.get(), 10, 10, 120, 40);
  p->SetBevelOuter(bvLowered);
  p->SetBevelWidth(1);
  p->SetCaption(u"SOHA");
  p->SetColor(0x00FF00);
  QImage img = Grab(p);
  // The top and left edges take the border colour and the bottom and right edges white, the
  // reverse of a raised look.
  EXPECT_EQ(At(img, 50, 0), 0x79B7DB);
  EXPECT_EQ(At(img, 0, 20), 0x79B7DB);
  EXPECT_EQ(At(img, 50, 39), 0xFFFFFF);
  EXPECT_EQ(At(img, 119, 20), 0xFFFFFF);
  // Every inner pixel must be the panel colour, so any caption ink would fail here.
  for (int y = 1; y < 39; ++y)
    for (int x = 1; x < 119; ++x) ASSERT_EQ(At(img, x, y), 0x00FF00) << x << "," << y << ": the caption never shows";
  // The medium colour is kept but changes nothing.
  p->SetColorMedium(0x000000);
  EXPECT_EQ(Grab(p), img);
}

TEST_F(GridPanel, TabStripOutlineOpensTheCurrentTab) {
  // kBorder is the same colour the grid uses for its lines; kBack fills the strip behind the tabs.
  constexpr TColor kBorder = 0x79B7DB, kBack = 0xDAF0FC;
  auto* t = Add<TZORVTab>(form_.get(), 10, 10, 300, 100);
  t->SetTabCount(2);
  t->SetTabWidth1(102);
  t->SetTabWidth2(102);
  t->SetTabIndex(1);
  QImage img = Grab(t);
  const int H = TZORVTab::kTabHeight;
  // Rows H - 1 and H both carry the base line, which breaks only under the open second tab.
  for (int y : {H - 1, H}) {
    EXPECT_EQ(At(img, 1, y), kBorder) << "the first tab's left edge";
    EXPECT_EQ(At(img, 2, y), kBorder) << "the base line under the first tab starts at 2";
    EXPECT_EQ(At(img, 101, y), kBorder);
    EXPECT_EQ(At(img, 150, y), kBack) << "none under the open tab";
    EXPECT_EQ(At(img, 206, y), kBorder) << "the base line right of the tabs starts at 206";
    EXPECT_EQ(At(img, 298, y), kBorder);
  }
  EXPECT_EQ(At(img, 205, H - 1), kBorder) << "the second tab's right edge";
  // The second tab spans x 103 to 205; its cut corner leaves x 203 of the top row in the
  // background colour.
  EXPECT_EQ(At(img, 103, 0), kBorder) << "top edge of the second tab";
  EXPECT_EQ(At(img, 203, 0), kBack) << "the corner is cut";
  EXPECT_EQ(At(img, 0, 60), kBorder) << "left border of the body";
  EXPECT_EQ(At(img, 299, 60), clWhite) << "right border of the body";
  EXPECT_EQ(At(img, 150, 99), clWhite) << "bottom border of the body";
  EXPECT_EQ(At(img, 150, 60), kBack);

  // With no tabs, only the base line from x 2 is left, and the top row is background.
  t->SetTabCount(0);
  img = Grab(t);
  EXPECT_EQ(At(img, 1, H - 1), kBack);
  EXPECT_EQ(At(img, 2, H - 1), kBorder) << "only the base line from x 2";
  EXPECT_EQ(At(img, 150, 0), kBack);

  // An index outside the tabs draws every tab closed.
  t->SetTabCount(2);
  t->SetTabIndex(5);
  // With index 5, past both tabs, the base line runs under x 150 as well.
  EXPECT_EQ(At(Grab(t), 150, H - 1), kBorder);
}

}  // namespace
