#pragma once
// The lesson grid of the learning launcher and of the export menu: per row a tick, the lesson's
// name and its id in a hidden third column, with a vertical scroll bar beside it that follows the
// current row (position = row + 1) and moves it. The pages keep their own handlers and call these.
#include <cstdint>
#include <functional>
#include <vector>

#include "client/controls/ZORVGrid.h"
#include "platform/vcl/StdCtrls.h"

namespace lessongrid {

struct TRow {
  WideString Name;
  int64_t Id = 0;
  bool Ticked = false;
};

// Empties the grid and lists the rows. The last ticked row is brought to the lowest row in view,
// and the bar goes to it (its maximum is the row count).
void Fill(TZORVGrid* grid, vcl::TTntScrollBar* bar, const std::vector<TRow>& rows, int visibleRows,
          const int (&colWidths)[3]);

// The lesson id of a row among the count listed; false outside them or when the row holds none.
bool LessonId(const TZORVGrid* grid, int row, int count, int64_t& id);

// Space toggles the current row.
void KeyPress(TZORVGrid* grid, char16_t key, const std::function<void(int row)>& toggle);
// A press in the tick column toggles the row under it.
void MouseDown(TZORVGrid* grid, int x, int y, const std::function<void(int row)>& toggle);
// The bar follows the grid's current row, and the grid the bar.
void BarFollowsRow(TZORVGrid* grid, vcl::TTntScrollBar* bar);
void RowFollowsBar(TZORVGrid* grid, vcl::TTntScrollBar* bar);

}  // namespace lessongrid
