/*
 * Shared handlers for a three-column lesson grid and its scroll bar. Fill loads the rows, and
 * LessonId reads a row's id back as text from the hidden column. The key, mouse and bar functions
 * turn input into a row number for the caller's toggle, or into row and bar moves. Grid and bar
 * are passed in on each call; nothing is kept between calls.
 */
#include "client/controls/LessonGrid.h"

#include <algorithm>
#include <string>

namespace lessongrid {

void Fill(TZORVGrid* grid, vcl::TTntScrollBar* bar, const std::vector<TRow>& rows, int visibleRows,
          const int (&colWidths)[3]) {
  const int count = static_cast<int>(rows.size());
  // At least one row is kept, so an empty list shows a single blank row.
  grid->SetRowCount(std::max(count, 1));
  grid->SetTopRow(0);
  grid->SetRow(0);
  for (int r = 0; r < grid->RowCount(); ++r)
    for (int c = 0; c < 3; ++c) grid->SetCells(c, r, WideString());
  for (int c = 0; c < 3; ++c) grid->SetColWidths(c, colWidths[c]);
  grid->ClearChecked();

  int lastTicked = -1;
  for (int i = 0; i < count; ++i) {
    const TRow& row = rows[static_cast<size_t>(i)];
    grid->SetCells(1, i, row.Name);
    grid->SetCells(2, i, vcl::Utf8ToWide(std::to_string(row.Id)));
    grid->SetCheckedRow(i, row.Ticked, false);
    if (row.Ticked) lastTicked = i;
  }
  // With 10 visible rows and 25 rows whose last tick is row 15, the top row becomes 6, putting row
  // 15 on the lowest visible line.
  if (count > visibleRows - 1 && lastTicked >= visibleRows - 1) grid->SetTopRow(lastTicked - (visibleRows - 1));
  bar->SetMax(std::max(count, 1));
  // With no tick the bar goes to 0, one below the row + 1 positions it uses for rows.
  bar->SetPosition(lastTicked + 1);
  grid->Invalidate();
}

bool LessonId(const TZORVGrid* grid, int row, int count, int64_t& id) {
  if (row < 0 || row >= count) return false;
  try {
    id = std::stoll(vcl::WideToUtf8(grid->Cells(2, row)));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void KeyPress(TZORVGrid* grid, char16_t key, const std::function<void(int row)>& toggle) {
  if (key == u' ') toggle(grid->Row());
}

void MouseDown(TZORVGrid* grid, int x, int y, const std::function<void(int row)>& toggle) {
  int col = -1, row = -1;
  grid->MouseToCell(x, y, col, row);
  if (col == 0) toggle(row);
}

void BarFollowsRow(TZORVGrid* grid, vcl::TTntScrollBar* bar) { bar->SetPosition(grid->Row() + 1); }

void RowFollowsBar(TZORVGrid* grid, vcl::TTntScrollBar* bar) {
  const int row = bar->Position() - 1;
  // Position 0, positions past the rows and the current row are all ignored.
  if (row >= 0 && row < grid->RowCount() && row != grid->Row()) grid->SetRow(row);
}

}  // namespace lessongrid
