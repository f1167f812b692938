#pragma once
// The string grid and the grid base that the program's own grid paints over.
#include <functional>
#include <map>
#include <vector>

#include "platform/vcl/Controls.h"

namespace vcl {

enum TGridOption {
  goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goDrawFocusSelected,
  goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing, goTabs, goRowSelect, goAlwaysShowEditor,
  goThumbTracking
};
using TGridOptions = TSet<TGridOption>;

enum TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TSet<TGridDrawStateItem>;

struct TGridCoord {
  int X = 0;
  int Y = 0;
};

// Left, Top, Right, Bottom are cells, all inclusive.
struct TGridRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Where the cells of one direction lie on the screen, as the grid computes it for painting.
struct TGridAxisDrawInfo {
  int EffectiveLineWidth = 0;
  int FixedBoundary = 0;
  int GridBoundary = 0;
  int GridExtent = 0;
  int LastFullVisibleCell = 0;
  int FullVisBoundary = 0;
  int FixedCellCount = 0;
  int FirstGridCell = 0;
  int GridCellCount = 0;
  std::function<int(int)> GetExtent;
};

struct TGridDrawInfo {
  TGridAxisDrawInfo Horz;
  TGridAxisDrawInfo Vert;
};

using TDrawCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State)>;
using TSelectCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;

class TCustomGrid : public TCustomControl {
  VCL_CLASS(TCustomGrid)
 public:
  explicit TCustomGrid(TComponent* AOwner);

  int ColCount() const { return static_cast<int>(colWidths_.size()); }
  void SetColCount(int n);
  int RowCount() const { return static_cast<int>(rowHeights_.size()); }
  void SetRowCount(int n);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int n);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int n);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int w);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int h);
  // A width of 0 hides the column.
  int ColWidths(int i) const;
  void SetColWidths(int i, int w);
  int RowHeights(int i) const;
  void SetRowHeights(int i, int h);
  int GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int w);
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions o);
  TColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(TColor c);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle b);

  // The current cell; setting it (from code or by the user) runs the click.
  int Col() const { return current_.X; }
  void SetCol(int c);
  int Row() const { return current_.Y; }
  void SetRow(int r);
  int TopRow() const { return topLeft_.Y; }
  void SetTopRow(int r);
  int LeftCol() const { return topLeft_.X; }
  void SetLeftCol(int c);
  // Data rows (or columns) that fit wholly.
  int VisibleRowCount() const;
  int VisibleColCount() const;
  // The selected cells: the current row with row selection, else the range from the anchor.
  TGridRect Selection() const;
  void SetSelection(const TGridRect& r);

  // The cell under a point of the control; -1 where there is none.
  void MouseToCell(int x, int y, int& col, int& row) const;
  TGridCoord MouseCoord(int x, int y) const;
  // The cell's rectangle on the control; empty when the cell is not visible.
  TRect CellRect(int col, int row) const;
  void CalcDrawInfo(TGridDrawInfo& info) const;

  TDrawCellEvent OnDrawCell;
  TSelectCellEvent OnSelectCell;
  TNotifyEvent OnTopLeftChanged;

 protected:
  void Paint() override;
  virtual void DrawCell(int col, int row, TRect rect, TGridDrawState state);
  virtual bool SelectCell(int col, int row);
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void MouseMove(TShiftState s, int x, int y) override;
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  bool ClicksOnMouseUp() const override { return false; }
  bool AcceptsClickFocus() const override { return true; }
  void FocusCell(int col, int row, bool moveAnchor);
  void MoveCurrent(int col, int row, bool moveAnchor, bool show);

 private:
  int ColumnBoundaryAt(int x, int y) const;
  void ClampInView();
  std::vector<int> colWidths_;
  std::vector<int> rowHeights_;
  int fixedCols_ = 1, fixedRows_ = 1;
  int defaultColWidth_ = 64, defaultRowHeight_ = 24;
  int gridLineWidth_ = 1;
  TGridOptions options_ = TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
  TColor fixedColor_ = clBtnFace;
  TBorderStyle borderStyle_ = bsSingle;
  TGridCoord current_, anchor_, topLeft_;
  int sizingCol_ = -1;
  int sizingStartX_ = 0, sizingStartWidth_ = 0;
};

class TCustomDrawGrid : public TCustomGrid {
  VCL_CLASS(TCustomDrawGrid)
 public:
  using TCustomGrid::TCustomGrid;
};

class TStringGrid : public TCustomDrawGrid {
  VCL_CLASS(TStringGrid)
 public:
  using TCustomDrawGrid::TCustomDrawGrid;
  WideString Cells(int col, int row) const;
  void SetCells(int col, int row, const WideString& text);
  TObject* Objects(int col, int row) const;
  void SetObjects(int col, int row, TObject* obj);

 protected:
  void DrawCell(int col, int row, TRect rect, TGridDrawState state) override;

 private:
  std::map<std::pair<int, int>, WideString> cells_;
  std::map<std::pair<int, int>, TObject*> objects_;
};

class TTntStringGrid : public TStringGrid {
  VCL_CLASS(TTntStringGrid)
 public:
  using TStringGrid::TStringGrid;
};

}  // namespace vcl
