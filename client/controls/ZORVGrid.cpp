/*
 * A string grid that paints itself and keeps two row sets, selected and checked, that only the
 * calls here change. Paint draws grid lines for four regions (corner, header, fixed columns,
 * data), then the header row and the data cells, then fills the area beyond the last cell with
 * Color(). Each cell's text goes through SpecColorDrawText, which splits it into coloured
 * segments. Check pictures are copied from an image list into checks_ whenever the list is set or
 * reports a change, and the pointer is dropped when that list is freed.
 */
#include "client/controls/ZORVGrid.h"

#include <algorithm>

#include "client/controls/OwnPaint.h"

using namespace vcl;

namespace {

constexpr TColor kPlainText = zorvpaint::kDarkGrey;
constexpr TColor kRedText = 0x0000FF;
constexpr TColor kPurpleText = 0x800080;

}  // namespace

TZORVGrid::TZORVGrid(TComponent* AOwner) : TTntStringGrid(AOwner), pictureHeader_(std::make_unique<TPicture>()) {
  // Both callbacks capture this and only repaint.
  pictureHeader_->OnChange = [this](TObject* s) { PictureChange(s); };
  link_.OnChange = [this](TObject* s) { CheckImagesChanged(s); };
  SetFixedCols(0);
  // A single fixed row serves as the header and there are no fixed columns, so the header pass in
  // Paint covers row 0 only.
  SetFixedRows(1);
  SetBorderStyle(bsNone);
  TControl::SetColor(0xFFFFFF);
  SetFixedColor(0x0000FF);
}

TZORVGrid::~TZORVGrid() {
  // The callback captures this, so it is cleared before pictureHeader_ is destroyed with the grid.
  pictureHeader_->OnChange = nullptr;
  // Detaches link_ and the free notification, since both belong to this grid.
  if (checkImages_) {
    checkImages_->UnRegisterChanges(&link_);
    checkImages_->RemoveFreeNotification(this);
  }
}

// ---------------------------------------------------------------- row sets

bool TZORVGrid::SetMember(std::vector<int>& set, int row, bool on) {
  // Linear search. Returns true only when the set changed: adding a present row or removing an
  // absent one does nothing, which keeps each row at most once.
  auto it = std::find(set.begin(), set.end(), row);
  if (on && it == set.end()) {
    set.push_back(row);
    return true;
  }
  if (!on && it != set.end()) {
    set.erase(it);
    return true;
  }
  return false;
}

void TZORVGrid::SetSelectedRow(int row, bool on, bool repaint) {
  SetMember(selected_, row, on);
  // Passing false lets a caller change many rows and repaint once; true repaints even when nothing
  // changed.
  if (repaint) Invalidate();
}

bool TZORVGrid::TestSelection(int row) const {
  return std::find(selected_.begin(), selected_.end(), row) != selected_.end();
}

void TZORVGrid::ClearSelection() {
  // An empty set returns early and skips a repaint.
  if (selected_.empty()) return;
  selected_.clear();
  Invalidate();
}

void TZORVGrid::SetCheckedRow(int row, bool on, bool repaint) {
  SetMember(checked_, row, on);
  if (repaint) Invalidate();
}

bool TZORVGrid::TestChecked(int row) const { return std::find(checked_.begin(), checked_.end(), row) != checked_.end(); }

void TZORVGrid::ClearChecked() {
  if (checked_.empty()) return;
  checked_.clear();
  Invalidate();
}

// ---------------------------------------------------------------- properties

void TZORVGrid::SetPicture(const TPicture* picture) {
  // The picture's contents are copied, so the caller keeps its own object.
  pictureHeader_->Assign(picture);
  Invalidate();
}

void TZORVGrid::PictureChange(TObject*) { Invalidate(); }

void TZORVGrid::SetCheckImages(TCustomImageList* list) {
  if (checkImages_ && checkImages_ != list) {
    checkImages_->UnRegisterChanges(&link_);
    checkImages_->RemoveFreeNotification(this);
  }
  checkImages_ = list;
  if (checkImages_) {
    checkImages_->RegisterChanges(&link_);
    checkImages_->FreeNotification(this);
    // Copies 4 images into checks_; DrawCells uses only entries 0 and 1.
    zorvpaint::CopyListImages(checkImages_, checks_, 4);
  }
  Invalidate();
}

void TZORVGrid::CheckImagesChanged(TObject*) {
  zorvpaint::CopyListImages(checkImages_, checks_, 4);
  Invalidate();
}

void TZORVGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TTntStringGrid::Notification(AComponent, Operation);
  // checks_ keeps its copies, so check marks still draw after the list is gone.
  if (Operation == opRemove && AComponent == checkImages_) checkImages_ = nullptr;
}

void TZORVGrid::SetLineColor(TColor c) {
  // Setters ignore an unchanged value to avoid a repaint.
  if (c == colorLine_) return;
  colorLine_ = c;
  Invalidate();
}

void TZORVGrid::SetSelectedColor(TColor c) {
  if (c == colorSelected_) return;
  colorSelected_ = c;
  Invalidate();
}

void TZORVGrid::SetCursorColor(TColor c) {
  if (c == colorCursor_) return;
  colorCursor_ = c;
  Invalidate();
}

void TZORVGrid::SetCheckable(bool c) {
  if (c == checkable_) return;
  checkable_ = c;
  Invalidate();
}

void TZORVGrid::SetHideSelection(bool h) {
  if (h == hideSelection_) return;
  hideSelection_ = h;
  Invalidate();
}

bool TZORVGrid::PointInGridRect(int col, int row, const TGridRect& rect) {
  // Bounds are inclusive: a one-cell selection has Left == Right and Top == Bottom.
  return col >= rect.Left && col <= rect.Right && row >= rect.Top && row <= rect.Bottom;
}

// ---------------------------------------------------------------- painting

void TZORVGrid::Paint() {
  TCanvas* c = Canvas();
  TGridDrawInfo d;
  CalcDrawInfo(d);
  const int fixedH = d.Horz.FixedBoundary, fixedV = d.Vert.FixedBoundary;
  const int gridH = d.Horz.GridBoundary, gridV = d.Vert.GridBoundary;
  if (d.Horz.EffectiveLineWidth > 0 || d.Vert.EffectiveLineWidth > 0) {
    const TGridOptions o = Options();
    const bool fh = o.Contains(goFixedHorzLine), fv = o.Contains(goFixedVertLine);
    // Each array is {left, top, right, bottom} in pixels. The corner is where the fixed columns
    // meet the header; the header region lies right of the fixed columns; the fixed columns lie
    // below the header; the data region is the rest.
    const int corner[4] = {0, 0, fixedH, fixedV};
    const int header[4] = {fixedH, 0, gridH, fixedV};
    const int fixedCols[4] = {0, fixedV, fixedH, gridV};
    const int data[4] = {fixedH, fixedV, gridH, gridV};
    // Fixed regions follow the goFixed*Line options and the data region follows
    // goHorzLine/goVertLine. A line whose option is off is still stroked, in Color().
    DrawLines(d, fh, fv, 0, 0, corner, colorLine_, Color());
    DrawLines(d, fh, fv, LeftCol(), 0, header, colorLine_, Color());
    DrawLines(d, fh, fv, 0, TopRow(), fixedCols, colorLine_, Color());
    DrawLines(d, o.Contains(goHorzLine), o.Contains(goVertLine), LeftCol(), TopRow(), data, colorLine_, Color());
  }
  // Taken once per paint, so every cell is compared with the same selection.
  cursor_ = Selection();
  // Header row: row 0, scrolled sideways with LeftCol, painted with FixedColor or the header
  // picture.
  DrawCells(d, LeftCol(), 0, fixedH, 0, gridH, fixedV, FixedColor(), true);
  DrawCells(d, LeftCol(), TopRow(), fixedH, fixedV, gridH, gridV, Color(), false);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  // Fills everything right of the last drawn column and below the last drawn row.
  c->FillRect(TRect(gridH, 0, d.Horz.GridExtent, gridV));
  c->FillRect(TRect(0, gridV, d.Horz.GridExtent, d.Vert.GridExtent));
}

void TZORVGrid::DrawLines(const TGridDrawInfo& info, bool doHorz, bool doVert, int col, int row, const int bounds[4],
                          TColor onColor, TColor offColor) {
  // An empty region draws nothing.
  if (bounds[0] == bounds[2] || bounds[1] == bounds[3]) return;
  // When horizontal lines are enabled they are drawn last and lie on top at crossings; otherwise
  // the vertical lines end up on top.
  if (!doHorz) {
    DrawAxisLines(info, info.Vert, row, 1, bounds, doHorz ? onColor : offColor);
    DrawAxisLines(info, info.Horz, col, 0, bounds, doVert ? onColor : offColor);
  } else {
    DrawAxisLines(info, info.Horz, col, 0, bounds, doVert ? onColor : offColor);
    DrawAxisLines(info, info.Vert, row, 1, bounds, doHorz ? onColor : offColor);
  }
}

void TZORVGrid::DrawAxisLines(const TGridDrawInfo& info, const TGridAxisDrawInfo& axis, int cell, int majorIndex,
                              const int bounds[4], TColor color) {
  const int lw = axis.EffectiveLineWidth;
  if (lw == 0) return;
  TCanvas* c = Canvas();
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(GridLineWidth());
  c->Pen()->SetColor(color);
  // One stroke per visible boundary; the buffer is sized by what can be visible.
  const int maxStroke = std::max(info.Horz.LastFullVisibleCell - LeftCol() + FixedCols(),
                                 info.Vert.LastFullVisibleCell - TopRow() + FixedRows()) +
                        3;
  std::vector<TPoint> points;
  std::vector<int> counts;
  points.reserve(static_cast<size_t>(maxStroke) * 2);
  counts.reserve(static_cast<size_t>(maxStroke));
  // majorIndex 0 strokes vertical lines stepping along x; 1 strokes horizontal lines stepping
  // along y. Example: region start 0, lw 1, first extent 64 gives the first line at 0 + 0 + 64 =
  // 64.
  int line = bounds[majorIndex] + (lw >> 1) + axis.GetExtent(cell);
  const int startMinor = bounds[majorIndex ^ 1];
  const int stopMinor = bounds[2 + (majorIndex ^ 1)];
  // Adding lw lets a line lying just at the region's far edge still be drawn.
  const int stopMajor = bounds[2 + majorIndex] + lw;
  for (;;) {
    if (majorIndex == 0) {
      points.emplace_back(line, startMinor);
      points.emplace_back(line, stopMinor);
    } else {
      points.emplace_back(startMinor, line);
      points.emplace_back(stopMinor, line);
    }
    counts.push_back(2);
    // A hidden column or row (width 0) still takes its line, as the cells are laid out.
    ++cell;
    line += axis.GetExtent(cell) + lw;
    // Stops past the region, past the last fully visible cell, or once the stroke count exceeds
    // maxStroke.
    if (line > stopMajor || cell > axis.LastFullVisibleCell || static_cast<int>(counts.size()) > maxStroke) break;
  }
  // One call draws all strokes, two points each.
  c->PolyPolyline(points, counts);
}

void TZORVGrid::DrawCells(const TGridDrawInfo& info, int firstCol, int firstRow, int startX, int startY, int stopX,
                          int stopY, TColor color, bool header) {
  TCanvas* c = Canvas();
  const TRect clip = c->ClipRect();
  const bool focused = Focused();
  // HideSelection hides the cursor highlight only while the grid is unfocused; selected rows stay
  // highlighted.
  const bool showCursor = !hideSelection_ || focused;
  int top = startY;
  // Rows and columns advance by their size plus the line width and stop at the pixel limit or at
  // the grid's row or column count.
  for (int row = firstRow; top < stopY && row < RowCount(); ++row) {
    const int bottom = top + RowHeights(row);
    int left = startX;
    for (int col = firstCol; left < stopX && col < ColCount(); ++col) {
      const int right = left + ColWidths(col);
      const TRect cell(left, top, right, bottom);
      TRect visible;
      // Zero-width columns and cells outside the clip are skipped, but left still advances past
      // them.
      if (right > left && IntersectRect(visible, cell, clip)) {
        const bool cursor = PointInGridRect(col, row, cursor_);
        const bool rowSelected = TestSelection(row);
        c->Font()->Assign(Font());
        c->Brush()->SetStyle(bsSolid);
        if (header) {
          if (!pictureHeader_->Empty()) {
            // The picture is stretched into each header cell separately, not across the whole
            // header.
            c->StretchDraw(cell, pictureHeader_->Graphic());
          } else {
            c->Brush()->SetColor(FixedColor());
            c->FillRect(cell);
          }
        } else {
          // Priority order: the shown cursor cell, then a selected row, then the plain colour.
          c->Brush()->SetColor(cursor && showCursor ? colorCursor_ : rowSelected ? colorSelected_ : color);
          c->FillRect(cell);
        }
        TFontStyles style = c->Font()->Style();
        // Underline appears only with focus; bold marks the cursor cell whenever the cursor is
        // shown.
        if (focused && cursor) style << fsUnderline;
        if (cursor && showCursor) style << fsBold;
        c->Font()->SetStyle(style);
        TRect textRect = cell;
        textRect.Left += 4;
        textRect.Right -= 4;
        SpecColorDrawText(c, Cells(col, row), textRect);
        // Restores the style. The font was re-assigned from Font() at the start of this cell, so
        // the next cell starts from it too.
        c->Font()->SetStyle(Font()->Style());
        if (checkable_ && col == 0 && !header) {
          // Picture 1 for a checked row, 0 otherwise; an empty bitmap is not drawn. Header cells
          // never get one.
          const TBitmap& mark = checks_[TestChecked(row) ? 1 : 0];
          if (!mark.Empty()) c->Draw(left + 4, top + 2, &mark);
        }
      }
      left = right + info.Horz.EffectiveLineWidth;
    }
    top = bottom + info.Vert.EffectiveLineWidth;
  }
}

void TZORVGrid::SpecColorDrawText(TCanvas* canvas, const WideString& text, TRect rect) {
  struct Segment {
    WideString text;
    TColor color;
  };
  std::vector<Segment> segments;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t red = text.find(u'\x0001', pos);
    const size_t purple = text.find(u'\x0003', pos);
    // Takes whichever opening mark, red or purple, comes first.
    const size_t open = std::min(red, purple);
    if (open == WideString::npos) {
      segments.push_back({text.substr(pos), kPlainText});
      break;
    }
    const bool isRed = open == red;
    if (open > pos) segments.push_back({text.substr(pos, open - pos), kPlainText});
    // The closing mark must match the opening one. E.g. "a" U+0001 "b" U+0002 "c" draws "a" plain,
    // "b" red, "c" plain.
    const size_t close = text.find(isRed ? u'\x0002' : u'\x0004', open + 1);
    if (close == WideString::npos) {
      // An opening mark without its end: the rest, the mark included, is plain text.
      segments.push_back({text.substr(open), kPlainText});
      break;
    }
    segments.push_back({text.substr(open + 1, close - open - 1), isRed ? kRedText : kPurpleText});
    pos = close + 1;
  }
  canvas->SetBkMode(TRANSPARENT);
  const TRect saved = canvas->ClipRect();
  // Clipping keeps long text inside its cell; the caller's clip is read first and restored
  // afterwards.
  canvas->IntersectClipRect(rect);
  for (const Segment& s : segments) {
    canvas->Font()->SetColor(s.color);
    TRect r = rect;
    canvas->DrawText(s.text, r, DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_NOPREFIX);
    // Segments sit side by side: each one moves the left edge by its drawn width.
    rect.Left += canvas->TextWidth(s.text);
    canvas->Font()->SetColor(kPlainText);
  }
  canvas->ResetClipRect();
  canvas->SetClipRect(saved);
  canvas->SetBkMode(OPAQUE);
}
