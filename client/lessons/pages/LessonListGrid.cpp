/*
 * Builds and drives the lesson grid shared by the lesson pages. The constructor lays out the grid
 * and the scroll bar beside it on the given page. Fill lists the store's lessons into rows
 * 1..count, each with its id as text in the zero-width last column, where IdOfRow reads it back.
 * GridClick and ScrollBarChange keep the scroll position equal to the current row. The static
 * helpers create the two footer buttons and return to the lesson menu.
 */
#include "client/lessons/pages/LessonListGrid.h"

#include <charconv>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/lessons/pages/Frame4.h"
#include "client/lessons/pages/Frame4_2_1.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/lessons/store/LessonTools.h"

using pagelayout::Make;

namespace {
constexpr int kRowHeight = 20;
}

// With tick images the name is column 1, otherwise column 0; the id is always the last column. For
// widths {24, 327, 0} and 14 visible rows, the grid is 4 + 351 = 355 wide and 15 * 20 + 4 = 304
// high.
TLessonListGrid::TLessonListGrid(vcl::TFrame* page, int left, int top, int visibleRows,
                                 std::initializer_list<int> widths, vcl::TCustomImageList* tickImages)
    : NameColumn(tickImages ? 1 : 0),
      IdColumn(static_cast<int>(widths.size()) - 1),
      PageStep(visibleRows),
      widths_(widths) {
  int width = 4;
  for (const int w : widths_) width += w;
  // One extra row for the header and 4 pixels for the border.
  const int height = (visibleRows + 1) * kRowHeight + 4;
  Grid = Make<TZORVGrid>(page, page, "ZORVGrid1", left, top, width, height);
  Grid->SetColCount(static_cast<int>(widths_.size()));
  Grid->SetFixedCols(0);
  // Two rows leave one body row below the fixed header before Fill runs.
  Grid->SetRowCount(2);
  Grid->SetFixedRows(1);
  Grid->SetDefaultRowHeight(kRowHeight);
  Grid->SetOptions(vcl::TGridOptions{vcl::goRowSelect});
  if (tickImages) {
    Grid->SetCheckable(true);
    Grid->SetCheckImages(tickImages);
  }
  Grid->PictureHeader()->LoadFromFile(ProgramImageFile("GridHeader.png"));
  for (int c = 0; c < static_cast<int>(widths_.size()); ++c) Grid->SetColWidths(c, widths_[static_cast<size_t>(c)]);
  ScrollBar = Make<vcl::TTntScrollBar>(page, page, "TntScrollBar", left + width, top, 17, height);
  ScrollBar->SetKind(vcl::sbVertical);  // the kind swaps width and height
  // The bounds are set again after SetKind, which swapped them.
  ScrollBar->SetBounds(left + width, top, 17, height);
  // Position, minimum and maximum are all 1 until Fill sets the range.
  ScrollBar->SetParams(1, 1, 1);
  ScrollBar->SetTabStop(false);
}

bool TLessonListGrid::Fill(int32_t& count) {
  // count is zeroed first, so every false return leaves 0 for the caller.
  count = 0;
  ScrollBar->SetParams(1, 1, 1);
  ScrollBar->SetLargeChange(PageStep);
  const TLessonPagesContext& c = LessonPagesContext();
  TLessonTools* store = c.LessonTools ? c.LessonTools() : nullptr;
  std::vector<TLesson> lessons;
  // A missing store or a failed listing returns false without a message.
  if (!store || !store->ListLessons(lessons, TLessonTools::kMaxLessons)) return false;
  if (lessons.empty()) {
    if (c.Message) c.Message("MSG#LESSONTOOLS_NOLESSON");
    return false;
  }
  count = static_cast<int32_t>(lessons.size());
  Grid->ClearSelection();
  // Ticks and selection from the previous fill are cleared so they do not carry over to different
  // lessons.
  Grid->ClearChecked();
  // One header row plus one per lesson: 3 lessons give rows 0..3.
  Grid->SetRowCount(count + 1);
  Grid->SetTopRow(1);
  Grid->SetRow(1);
  const int columns = static_cast<int>(widths_.size());
  for (int col = 0; col < columns; ++col) Grid->SetCells(col, 0, WideString());
  // The name column's header is the properties page's caption of the name.
  Grid->SetCells(NameColumn, 0, Frame4_2_1 ? Frame4_2_1->TntLabelName->Caption() : vcl::Utf8ToWide("Lecke neve"));
  for (int col = 0; col < columns; ++col) Grid->SetColWidths(col, widths_[static_cast<size_t>(col)]);
  for (int32_t r = 1; r <= count; ++r) {
    const TLesson& lesson = lessons[static_cast<size_t>(r - 1)];
    // Cells left of the name column, the tick column when there is one, are blanked.
    for (int col = 0; col < NameColumn; ++col) Grid->SetCells(col, r, WideString());
    Grid->SetCells(NameColumn, r, lesson.Name);
    Grid->SetCells(IdColumn, r, vcl::AnsiToWide(std::to_string(lesson.Id)));
  }
  // The range 1..count maps each scroll position to one body row.
  ScrollBar->SetParams(1, 1, count);
  return true;
}

int64_t TLessonListGrid::IdOfRow(int r) const {
  const std::string text = vcl::WideToUtf8(Grid->Cells(IdColumn, r));
  int64_t id = 0;
  // The whole cell must parse: "42" gives 42, while "" or "42x" gives 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  return error == std::errc() && end == text.data() + text.size() ? id : 0;
}

bool TLessonListGrid::AnyTicked() const {
  for (int r = 1; r < Grid->RowCount(); ++r)
    if (Grid->TestChecked(r)) return true;
  return false;
}

void TLessonListGrid::GridClick() {
  const int r = Grid->Row();
  // The position changes only when it differs and lies in range. The change this fires reaches
  // ScrollBarChange, which then finds the row already equal and stops.
  if (ScrollBar->Position() != r && r >= ScrollBar->Min() && r <= ScrollBar->Max()) ScrollBar->SetPosition(r);
}

void TLessonListGrid::ScrollBarChange() {
  const int p = ScrollBar->Position();
  // p must name a body row: at least 1 and below RowCount.
  if (Grid->Row() != p && p >= 1 && p < Grid->RowCount()) Grid->SetRow(p);
}

void TLessonListGrid::BackToMenu(vcl::TFrame* page, int hideCode) {
  // Without the main window's services the menu page is only made visible, with no logging and no
  // header.
  page->SetVisible(false);
  TMainWindowServices* w = MainWindowServices();
  if (w) {
    w->LogAction(hideCode);
    w->ShowPage(Frame4, "FRAME4#HEADER", 10004);
  } else if (Frame4) {
    Frame4->SetVisible(true);
  }
}

void TLessonListGrid::MakeFooterButtons(vcl::TFrame* page, const char* backName, TZORVColorButton*& back,
                                        const char* ownName, const char* ownCaption, TZORVColorButton*& own) {
  // Both buttons are 115 by 28 at top 362: back at left 8, the page's own at left 512.
  back = Make<TZORVColorButton>(page, page, backName, 8, 362, 115, 28);
  back->SetCaption(vcl::Utf8ToWide("< Vissza"));
  own = Make<TZORVColorButton>(page, page, ownName, 512, 362, 115, 28);
  own->SetCaption(vcl::Utf8ToWide(ownCaption));
  for (TZORVColorButton* b : {back, own})
    if (DataModuleZORV) b->SetImages(DataModuleZORV->ImageListButton);
}
