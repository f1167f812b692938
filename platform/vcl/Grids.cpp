/*
 * Runs a scrolling grid of cells whose columns and rows each have their own width and height, with
 * leading fixed columns and rows that never scroll and `topLeft_` naming the first scrolling cell
 * on each axis. `CalcDrawInfo` rebuilds the per-axis layout on every call, and `MouseCoord`,
 * `CellRect`, the visible counts, `ClampInView`, `Paint` and column sizing all read their
 * positions from it. `anchor_` and `current_` are the two corners of the selection. Keyboard and
 * mouse moves go through `FocusCell` and `MoveCurrent`, which ask `SelectCell` before moving.
 * `TStringGrid` keeps text and objects sparsely in maps keyed by cell and draws the text in its
 * default `DrawCell`.
 */
#include "platform/vcl/Grids.h"

#include <algorithm>

namespace vcl {

// Starts with five columns and five rows at the default sizes, with the current cell, anchor and
// top-left all on the first cell past the fixed ones.
TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  colWidths_.assign(5, defaultColWidth_);
  rowHeights_.assign(5, defaultRowHeight_);
  current_ = {fixedCols_, fixedRows_};
  anchor_ = current_;
  topLeft_ = current_;
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 320, 120);
}

// At least one column is kept, and at most n-1 of them stay fixed. Example: with 3 columns and 2
// fixed, `SetColCount(2)` leaves 1 fixed and clamps every X to the range 1..1. Existing widths are
// kept and new columns get the default width.
void TCustomGrid::SetColCount(int n) {
  n = std::max(n, 1);
  colWidths_.resize(static_cast<size_t>(n), defaultColWidth_);
  fixedCols_ = std::min(fixedCols_, n - 1);
  current_.X = std::clamp(current_.X, fixedCols_, n - 1);
  anchor_.X = std::clamp(anchor_.X, fixedCols_, n - 1);
  topLeft_.X = std::clamp(topLeft_.X, fixedCols_, n - 1);
  Invalidate();
}

void TCustomGrid::SetRowCount(int n) {
  n = std::max(n, 1);
  rowHeights_.resize(static_cast<size_t>(n), defaultRowHeight_);
  fixedRows_ = std::min(fixedRows_, n - 1);
  current_.Y = std::clamp(current_.Y, fixedRows_, n - 1);
  anchor_.Y = std::clamp(anchor_.Y, fixedRows_, n - 1);
  topLeft_.Y = std::clamp(topLeft_.Y, fixedRows_, n - 1);
  Invalidate();
}

// Current and anchor are only pushed out of the fixed area, never moved otherwise, while
// horizontal scrolling always resets to the first non-fixed column.
void TCustomGrid::SetFixedCols(int n) {
  fixedCols_ = std::clamp(n, 0, ColCount() - 1);
  current_.X = std::max(current_.X, fixedCols_);
  anchor_.X = std::max(anchor_.X, fixedCols_);
  topLeft_.X = fixedCols_;
  Invalidate();
}

void TCustomGrid::SetFixedRows(int n) {
  fixedRows_ = std::clamp(n, 0, RowCount() - 1);
  current_.Y = std::max(current_.Y, fixedRows_);
  anchor_.Y = std::max(anchor_.Y, fixedRows_);
  topLeft_.Y = fixedRows_;
  Invalidate();
}

// Overwrites every existing column width, so widths set one by one are lost.
void TCustomGrid::SetDefaultColWidth(int w) {
  defaultColWidth_ = w;
  std::fill(colWidths_.begin(), colWidths_.end(), w);
  Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int h) {
  defaultRowHeight_ = h;
  std::fill(rowHeights_.begin(), rowHeights_.end(), h);
  Invalidate();
}

int TCustomGrid::ColWidths(int i) const {
  return i >= 0 && i < ColCount() ? colWidths_[static_cast<size_t>(i)] : defaultColWidth_;
}

// Indexes out of range are ignored. Negative widths are stored as 0; `Paint` skips drawing such a
// column but still steps past its grid line.
void TCustomGrid::SetColWidths(int i, int w) {
  if (i < 0 || i >= ColCount()) return;
  colWidths_[static_cast<size_t>(i)] = std::max(0, w);
  Invalidate();
}

int TCustomGrid::RowHeights(int i) const {
  return i >= 0 && i < RowCount() ? rowHeights_[static_cast<size_t>(i)] : defaultRowHeight_;
}

void TCustomGrid::SetRowHeights(int i, int h) {
  if (i < 0 || i >= RowCount()) return;
  rowHeights_[static_cast<size_t>(i)] = std::max(0, h);
  Invalidate();
}

void TCustomGrid::SetGridLineWidth(int w) {
  gridLineWidth_ = std::max(0, w);
  Invalidate();
}

// In row-select mode the current column is parked on the first non-fixed column; `Selection` then
// spans all the columns anyway.
void TCustomGrid::SetOptions(TGridOptions o) {
  options_ = o;
  if (o.Contains(goRowSelect)) current_.X = fixedCols_;
  Invalidate();
}

void TCustomGrid::SetFixedColor(TColor c) {
  fixedColor_ = c;
  Invalidate();
}

void TCustomGrid::SetBorderStyle(TBorderStyle b) {
  borderStyle_ = b;
  Invalidate();
}

// For each axis, `FixedBoundary` is the sum of the fixed extents plus one grid line after each.
// Example: 2 fixed columns of 64 with line width 1 give 130. Lines count on an axis if either the
// fixed-line or the normal-line option is set.
void TCustomGrid::CalcDrawInfo(TGridDrawInfo& info) const {
  auto fixedAxis = [this](TGridAxisDrawInfo& a, bool lines, int fixedCount, int firstCell, int cellCount,
                          std::function<int(int)> extent) {
    a.EffectiveLineWidth = lines ? gridLineWidth_ : 0;
    a.FixedBoundary = 0;
    for (int i = 0; i < fixedCount; ++i) a.FixedBoundary += extent(i) + a.EffectiveLineWidth;
    a.FixedCellCount = fixedCount;
    a.FirstGridCell = firstCell;
    a.GridCellCount = cellCount;
    a.GetExtent = std::move(extent);
  };
  // Walks the scrolling cells from `FirstGridCell`. A cell is fully visible when its end, less its
  // trailing line, fits the client extent. Example: extent 200, fixed boundary 130, columns of 64:
  // the first boundary is 195 ≤ 201, so that cell is fully visible; the next is 260 > 201, so
  // `GridBoundary` becomes 200 and the walk stops.
  auto axis = [](TGridAxisDrawInfo& a, int useExtent) {
    a.GridExtent = useExtent;
    a.GridBoundary = a.FixedBoundary;
    a.FullVisBoundary = a.FixedBoundary;
    // Starts at the first scrolling cell even when that cell does not fit, so the visible counts
    // below are never less than 1.
    a.LastFullVisibleCell = a.FirstGridCell;
    for (int i = a.FirstGridCell; i < a.GridCellCount; ++i) {
      a.GridBoundary += a.GetExtent(i) + a.EffectiveLineWidth;
      if (a.GridBoundary > a.GridExtent + a.EffectiveLineWidth) {
        a.GridBoundary = a.GridExtent;
        break;
      }
      a.LastFullVisibleCell = i;
      a.FullVisBoundary = a.GridBoundary;
    }
  };
  fixedAxis(info.Horz, options_.Contains(goFixedVertLine) || options_.Contains(goVertLine), fixedCols_, topLeft_.X,
            ColCount(), [this](int i) { return ColWidths(i); });
  fixedAxis(info.Vert, options_.Contains(goFixedHorzLine) || options_.Contains(goHorzLine), fixedRows_, topLeft_.Y,
            RowCount(), [this](int i) { return RowHeights(i); });
  axis(info.Horz, ClientWidth());
  axis(info.Vert, ClientHeight());
}

int TCustomGrid::VisibleRowCount() const {
  TGridDrawInfo d;
  CalcDrawInfo(d);
  return d.Vert.LastFullVisibleCell - topLeft_.Y + 1;
}

int TCustomGrid::VisibleColCount() const {
  TGridDrawInfo d;
  CalcDrawInfo(d);
  return d.Horz.LastFullVisibleCell - topLeft_.X + 1;
}

// Normalises anchor and current into a rectangle whichever way the range was dragged; row select
// spans from the first non-fixed column to the last column.
TGridRect TCustomGrid::Selection() const {
  TGridRect r;
  if (options_.Contains(goRowSelect)) {
    r.Left = fixedCols_;
    r.Right = ColCount() - 1;
    r.Top = std::min(anchor_.Y, current_.Y);
    r.Bottom = std::max(anchor_.Y, current_.Y);
    return r;
  }
  r.Left = std::min(anchor_.X, current_.X);
  r.Right = std::max(anchor_.X, current_.X);
  r.Top = std::min(anchor_.Y, current_.Y);
  r.Bottom = std::max(anchor_.Y, current_.Y);
  return r;
}

// Stores the corners as given, with no clamping and no `SelectCell` check; Left/Top become the
// anchor.
void TCustomGrid::SetSelection(const TGridRect& r) {
  anchor_ = {r.Left, r.Top};
  current_ = {r.Right, r.Bottom};
  Invalidate();
}

void TCustomGrid::MouseToCell(int x, int y, int& col, int& row) const {
  TGridCoord c = MouseCoord(x, y);
  col = c.X;
  row = c.Y;
}

// Replays the layout: a point over a cell or its trailing line maps to that cell. Example: with
// one fixed column of 64 and line width 1, x=64 gives column 0 and x=65 gives the first scrolling
// column. A miss on either axis returns (-1, -1).
TGridCoord TCustomGrid::MouseCoord(int x, int y) const {
  TGridDrawInfo d;
  CalcDrawInfo(d);
  auto find = [](const TGridAxisDrawInfo& a, int p) {
    if (p < 0 || p >= a.GridBoundary) return -1;
    int pos = 0;
    for (int i = 0; i < a.FixedCellCount; ++i) {
      pos += a.GetExtent(i) + a.EffectiveLineWidth;
      if (p < pos) return i;
    }
    for (int i = a.FirstGridCell; i < a.GridCellCount; ++i) {
      pos += a.GetExtent(i) + a.EffectiveLineWidth;
      if (p < pos) return i;
    }
    return -1;
  };
  TGridCoord c;
  c.X = find(d.Horz, x);
  c.Y = find(d.Vert, y);
  if (c.X < 0 || c.Y < 0) c = {-1, -1};
  return c;
}

// Fixed cells are always placed. A scrolling cell is placed only from `FirstGridCell` to one past
// the last fully visible cell, which covers the partly visible one. The right or bottom edge is
// cut at the client extent, and a cell starting at or past that extent gives an empty `TRect`.
TRect TCustomGrid::CellRect(int col, int row) const {
  TGridDrawInfo d;
  CalcDrawInfo(d);
  auto start = [](const TGridAxisDrawInfo& a, int cell, int& from, int& to) {
    int pos = 0;
    if (cell < a.FixedCellCount) {
      for (int i = 0; i < cell; ++i) pos += a.GetExtent(i) + a.EffectiveLineWidth;
    } else {
      if (cell < a.FirstGridCell || cell > a.LastFullVisibleCell + 1 || cell >= a.GridCellCount) return false;
      pos = a.FixedBoundary;
      for (int i = a.FirstGridCell; i < cell; ++i) pos += a.GetExtent(i) + a.EffectiveLineWidth;
    }
    from = pos;
    to = std::min(pos + a.GetExtent(cell), a.GridExtent);
    return from < a.GridExtent;
  };
  int l, r, t, b;
  if (!start(d.Horz, col, l, r) || !start(d.Vert, row, t, b)) return TRect();
  return TRect(l, t, r, b);
}

// `OnSelectCell` can veto the move by clearing `can`; with no handler every cell is allowed.
bool TCustomGrid::SelectCell(int col, int row) {
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, col, row, can);
  return can;
}

void TCustomGrid::ClampInView() {
  TGridDrawInfo d;
  CalcDrawInfo(d);
  TGridCoord tl = topLeft_;
  if (current_.Y < tl.Y) tl.Y = current_.Y;
  if (current_.Y > d.Vert.LastFullVisibleCell) {
    // Scroll down until the current row fits.
    int h = d.Vert.FixedBoundary, top = current_.Y;
    int space = ClientHeight() - h;
    // As in the layout, the last row's line may fall outside.
    space += d.Vert.EffectiveLineWidth;
    int used = RowHeights(top) + d.Vert.EffectiveLineWidth;
    while (top - 1 >= fixedRows_ && used + RowHeights(top - 1) + d.Vert.EffectiveLineWidth <= space) {
      --top;
      used += RowHeights(top) + d.Vert.EffectiveLineWidth;
    }
    tl.Y = top;
  }
  if (!options_.Contains(goRowSelect)) {
    if (current_.X < tl.X) tl.X = current_.X;
    if (current_.X > d.Horz.LastFullVisibleCell) tl.X = std::max(fixedCols_, current_.X);
  }
  // `OnTopLeftChanged` fires only on a real change; repainting is left to the caller, which
  // `MoveCurrent` does.
  if (tl.X != topLeft_.X || tl.Y != topLeft_.Y) {
    topLeft_ = tl;
    if (OnTopLeftChanged) OnTopLeftChanged(this);
  }
}

// The anchor follows the current cell unless range selection is on and the caller keeps it. In row
// select the anchor goes to the last column before the current cell is parked on the first
// non-fixed column, so the pair spans the whole row.
void TCustomGrid::MoveCurrent(int col, int row, bool moveAnchor, bool show) {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
  if (!SelectCell(col, row)) return;
  current_ = {col, row};
  if (moveAnchor || !options_.Contains(goRangeSelect)) {
    anchor_ = current_;
    if (options_.Contains(goRowSelect)) anchor_.X = ColCount() - 1;
  }
  if (options_.Contains(goRowSelect)) current_.X = fixedCols_;
  if (show) ClampInView();
  Invalidate();
}

// `Click` follows whether or not `SelectCell` accepted the move, since `MoveCurrent` returns
// silently on a veto.
void TCustomGrid::FocusCell(int col, int row, bool moveAnchor) {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
  MoveCurrent(col, row, moveAnchor, true);
  Click();
}

// Both setters also move the anchor, collapsing any range.
void TCustomGrid::SetCol(int c) { FocusCell(c, current_.Y, true); }
void TCustomGrid::SetRow(int r) { FocusCell(current_.X, r, true); }

// Clamps into the non-fixed rows, repaints, then notifies, but leaves the current row where it is
// even if it scrolls out of view.
void TCustomGrid::SetTopRow(int r) {
  r = std::clamp(r, fixedRows_, std::max(fixedRows_, RowCount() - 1));
  if (r == topLeft_.Y) return;
  topLeft_.Y = r;
  Invalidate();
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

void TCustomGrid::SetLeftCol(int c) {
  c = std::clamp(c, fixedCols_, std::max(fixedCols_, ColCount() - 1));
  if (c == topLeft_.X) return;
  topLeft_.X = c;
  Invalidate();
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

// Only forwards to the handler; `Paint` fills the background before the call and draws the focus
// rectangle after it.
void TCustomGrid::DrawCell(int col, int row, TRect rect, TGridDrawState state) {
  if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
}

// Paints four areas, each starting its loops at its own first cell: the fixed corner, fixed rows
// over the scrolling columns, fixed columns beside the scrolling rows, and the scrolling body.
// Fixed cells are never selected. The focused current cell shows a focus rectangle instead of the
// highlight unless `goDrawFocusSelected` or row select is set.
void TCustomGrid::Paint() {
  TCanvas* c = Canvas();
  TGridDrawInfo d;
  CalcDrawInfo(d);
  const TGridRect sel = Selection();
  const bool focused = Focused();
  auto drawArea = [&](int firstCol, int firstRow, int x0, int y0, int x1, int y1) {
    int y = y0;
    for (int row = firstRow; row < RowCount() && y < y1; ++row) {
      const int rh = RowHeights(row);
      int x = x0;
      for (int col = firstCol; col < ColCount() && x < x1; ++col) {
        const int cw = ColWidths(col);
        if (cw > 0) {
          TRect r(x, y, std::min(x + cw, x1), std::min(y + rh, y1));
          TGridDrawState st;
          const bool fixed = col < fixedCols_ || row < fixedRows_;
          if (fixed) st << gdFixed;
          const bool inSel = !fixed && col >= sel.Left && col <= sel.Right && row >= sel.Top && row <= sel.Bottom;
          const bool isCurrent = col == current_.X && row == current_.Y;
          if (isCurrent && focused) st << gdFocused;
          if (inSel && (options_.Contains(goDrawFocusSelected) || options_.Contains(goRowSelect) || !isCurrent ||
                        !focused))
            st << gdSelected;
          // Fixed colour wins over the highlight, and the highlight wins over the control colour.
          c->Brush()->SetColor(fixed ? fixedColor_ : st.Contains(gdSelected) ? clHighlight : Color());
          c->FillRect(r);
          // The font is reset from the control for each cell, because a `DrawCell` handler may
          // change it.
          c->Font()->Assign(Font());
          if (st.Contains(gdSelected)) c->Font()->SetColor(clHighlightText);
          DrawCell(col, row, r, st);
          if (st.Contains(gdFocused) && !options_.Contains(goRowSelect)) c->DrawFocusRect(r);
        }
        x += cw + d.Horz.EffectiveLineWidth;
      }
      y += rh + d.Vert.EffectiveLineWidth;
    }
  };
  drawArea(0, 0, 0, 0, d.Horz.FixedBoundary, d.Vert.FixedBoundary);
  drawArea(topLeft_.X, 0, d.Horz.FixedBoundary, 0, d.Horz.GridBoundary, d.Vert.FixedBoundary);
  drawArea(0, topLeft_.Y, 0, d.Vert.FixedBoundary, d.Horz.FixedBoundary, d.Vert.GridBoundary);
  drawArea(topLeft_.X, topLeft_.Y, d.Horz.FixedBoundary, d.Vert.FixedBoundary, d.Horz.GridBoundary,
           d.Vert.GridBoundary);
  // Grid lines along the right and bottom of each cell.
  if (gridLineWidth_ > 0) {
    // Each grid line is drawn as `EffectiveLineWidth` one-pixel lines just after each cell's
    // extent. These reach the other axis's `GridBoundary`, and `LineTo` leaves out that end pixel.
    c->Pen()->SetColor(clBlack);
    c->Pen()->SetWidth(1);
    c->Pen()->SetStyle(psSolid);
    auto lines = [&](const TGridAxisDrawInfo& a, bool vertical, int otherEnd) {
      if (!a.EffectiveLineWidth) return;
      int pos = 0;
      auto line = [&](int p) {
        for (int k = 0; k < a.EffectiveLineWidth; ++k) {
          if (vertical) {
            c->MoveTo(p + k, 0);
            c->LineTo(p + k, otherEnd);
          } else {
            c->MoveTo(0, p + k);
            c->LineTo(otherEnd, p + k);
          }
        }
      };
      for (int i = 0; i < a.FixedCellCount; ++i) {
        pos += a.GetExtent(i);
        line(pos);
        pos += a.EffectiveLineWidth;
      }
      for (int i = a.FirstGridCell; i < a.GridCellCount && pos < a.GridBoundary; ++i) {
        pos += a.GetExtent(i);
        line(pos);
        pos += a.EffectiveLineWidth;
      }
    };
    lines(d.Horz, true, d.Vert.GridBoundary);
    lines(d.Vert, false, d.Horz.GridBoundary);
  }
  // Clears the client area to the right of and below the grid in the control colour.
  c->Brush()->SetColor(Color());
  c->FillRect(TRect(d.Horz.GridBoundary, 0, ClientWidth(), d.Vert.GridBoundary));
  c->FillRect(TRect(0, d.Vert.GridBoundary, ClientWidth(), ClientHeight()));
}

// Only with `goColSizing` and only inside the fixed-row band. It returns the first column whose
// right edge (before its line) lies within 2 pixels of x, checking fixed columns first.
int TCustomGrid::ColumnBoundaryAt(int x, int y) const {
  if (!options_.Contains(goColSizing)) return -1;
  TGridDrawInfo d;
  CalcDrawInfo(d);
  if (y < 0 || y >= d.Vert.FixedBoundary) return -1;
  int pos = 0;
  auto near = [&](int i) {
    pos += ColWidths(i);
    const bool hit = std::abs(x - pos) <= 2;
    pos += d.Horz.EffectiveLineWidth;
    return hit;
  };
  for (int i = 0; i < fixedCols_; ++i)
    if (near(i)) return i;
  for (int i = topLeft_.X; i < ColCount() && pos < d.Horz.GridBoundary; ++i)
    if (near(i)) return i;
  return -1;
}

// Resizing a column takes priority over selecting. Clicks on fixed cells do not move the
// selection, and Shift keeps the anchor to extend a range. The base handler runs afterwards.
void TCustomGrid::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (b == mbLeft) {
    sizingCol_ = ColumnBoundaryAt(x, y);
    if (sizingCol_ >= 0) {
      sizingStartX_ = x;
      sizingStartWidth_ = ColWidths(sizingCol_);
    } else {
      TGridCoord cell = MouseCoord(x, y);
      if (cell.X >= fixedCols_ && cell.Y >= fixedRows_) FocusCell(cell.X, cell.Y, !s.Contains(ssShift));
    }
  }
  TCustomControl::MouseDown(b, s, x, y);
}

void TCustomGrid::MouseMove(TShiftState s, int x, int y) {
  // The width follows the drag distance from the press, and `SetColWidths` turns negative results
  // into 0.
  if (sizingCol_ >= 0 && s.Contains(ssLeft)) SetColWidths(sizingCol_, sizingStartWidth_ + x - sizingStartX_);
  TCustomControl::MouseMove(s, x, y);
}

void TCustomGrid::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
  if (b == mbLeft) sizingCol_ = -1;
  TCustomControl::MouseUp(b, s, x, y);
}

void TCustomGrid::KeyDown(uint16_t& key, TShiftState shift) {
  // The base handler runs first, so an `OnKeyDown` handler can zero the key to stop navigation.
  TCustomControl::KeyDown(key, shift);
  if (!key) return;
  int col = current_.X, row = current_.Y;
  // Page Up and Page Down move by the number of rows that fit, and by at least one.
  const int page = std::max(1, VisibleRowCount());
  const bool rowSel = options_.Contains(goRowSelect);
  switch (key) {
    case VK_UP: --row; break;
    case VK_DOWN: ++row; break;
    case VK_LEFT: if (!rowSel) --col; break;
    case VK_RIGHT: if (!rowSel) ++col; break;
    case VK_PRIOR: row -= page; break;
    case VK_NEXT: row += page; break;
    case VK_HOME:
      if (rowSel || shift.Contains(ssCtrl)) row = fixedRows_;
      else col = fixedCols_;
      break;
    case VK_END:
      if (rowSel || shift.Contains(ssCtrl)) row = RowCount() - 1;
      else col = ColCount() - 1;
      break;
    // Other keys leave before clamping, so they never move the selection.
    default: return;
  }
  // Targets are clamped into the non-fixed cells, and `FocusCell` runs only when the cell changes;
  // Shift keeps the anchor.
  row = std::clamp(row, fixedRows_, RowCount() - 1);
  col = std::clamp(col, fixedCols_, ColCount() - 1);
  if (row != current_.Y || col != current_.X) FocusCell(col, row, !shift.Contains(ssShift));
}

// A cell with no entry reads as an empty string.
WideString TStringGrid::Cells(int col, int row) const {
  auto it = cells_.find({col, row});
  return it == cells_.end() ? WideString() : it->second;
}

void TStringGrid::SetCells(int col, int row, const WideString& text) {
  // Empty text removes the entry, so the map holds only non-empty cells.
  if (text.empty())
    cells_.erase({col, row});
  else
    cells_[{col, row}] = text;
  Invalidate();
}

TObject* TStringGrid::Objects(int col, int row) const {
  auto it = objects_.find({col, row});
  return it == objects_.end() ? nullptr : it->second;
}

// Stores null too and does not repaint, since objects are not drawn.
void TStringGrid::SetObjects(int col, int row, TObject* obj) { objects_[{col, row}] = obj; }

// A handler replaces the default text drawing entirely. Otherwise text is inset 2 pixels over the
// background `Paint` already filled, and the mode is set back to `OPAQUE` rather than to its
// earlier value.
void TStringGrid::DrawCell(int col, int row, TRect rect, TGridDrawState state) {
  if (OnDrawCell) {
    OnDrawCell(this, col, row, rect, state);
    return;
  }
  TCanvas* c = Canvas();
  c->SetBkMode(TRANSPARENT);
  c->TextRect(rect, rect.Left + 2, rect.Top + 2, Cells(col, row));
  c->SetBkMode(OPAQUE);
}

}  // namespace vcl
