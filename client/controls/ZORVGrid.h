#pragma once
// TZORVGrid: the list view of the client (lesson, word, partner and history lists): a string grid
// with its own painting, two row sets kept for its page (selected rows, highlighted; checked rows,
// with a check picture in column 0), a header picture, and coloured text segments inside cells
// (U+0001 ... U+0002 red, U+0003 ... U+0004 purple).
#include <vector>

#include "platform/vcl/Grids.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Pictures.h"

class TZORVGrid : public vcl::TTntStringGrid {
  VCL_CLASS(TZORVGrid)
 public:
  explicit TZORVGrid(vcl::TComponent* AOwner);
  ~TZORVGrid() override;

  // Row sets: row numbers of the grid (the header is row 0), each at most once, in the order
  // added. The grid never changes them by itself.
  void SetSelectedRow(int row, bool on, bool repaint);
  void SetSelectedRow(int row, bool on) { SetSelectedRow(row, on, true); }
  bool TestSelection(int row) const;
  int CountSelection() const { return static_cast<int>(selected_.size()); }
  void ClearSelection();
  void SetCheckedRow(int row, bool on, bool repaint);
  void SetCheckedRow(int row, bool on) { SetCheckedRow(row, on, true); }
  bool TestChecked(int row) const;
  int CountChecked() const { return static_cast<int>(checked_.size()); }
  void ClearChecked();

  // Stretched into every header cell; empty: the header is filled with FixedColor.
  vcl::TPicture* PictureHeader() const { return pictureHeader_.get(); }
  virtual void SetPicture(const vcl::TPicture* picture);
  virtual void PictureChange(vcl::TObject* Sender);
  // Picture 0 unchecked, 1 checked. Not owned; must outlive the grid.
  vcl::TCustomImageList* CheckImages() const { return checkImages_; }
  virtual void SetCheckImages(vcl::TCustomImageList* list);
  virtual void CheckImagesChanged(vcl::TObject* Sender);
  vcl::TColor ColorLine() const { return colorLine_; }
  virtual void SetLineColor(vcl::TColor c);
  vcl::TColor ColorSelected() const { return colorSelected_; }
  virtual void SetSelectedColor(vcl::TColor c);
  vcl::TColor ColorCursor() const { return colorCursor_; }
  virtual void SetCursorColor(vcl::TColor c);
  bool Checkable() const { return checkable_; }
  virtual void SetCheckable(bool c);
  bool HideSelection() const { return hideSelection_; }
  virtual void SetHideSelection(bool h);
  // OnMouseEnter and OnMouseLeave (inherited) fire with the grid as sender.

  static bool PointInGridRect(int col, int row, const vcl::TGridRect& rect);
  // Draws text with its coloured segments, each after the other, clipped to rect.
  static void SpecColorDrawText(vcl::TCanvas* canvas, const WideString& text, vcl::TRect rect);

 protected:
  void Paint() override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  void DrawLines(const vcl::TGridDrawInfo& info, bool doHorz, bool doVert, int col, int row, const int bounds[4],
                 vcl::TColor onColor, vcl::TColor offColor);
  void DrawAxisLines(const vcl::TGridDrawInfo& info, const vcl::TGridAxisDrawInfo& axis, int cell, int majorIndex,
                     const int bounds[4], vcl::TColor color);
  void DrawCells(const vcl::TGridDrawInfo& info, int firstCol, int firstRow, int startX, int startY, int stopX,
                 int stopY, vcl::TColor color, bool header);
  static bool SetMember(std::vector<int>& set, int row, bool on);

  std::vector<int> selected_;
  std::vector<int> checked_;
  std::unique_ptr<vcl::TPicture> pictureHeader_;
  vcl::TCustomImageList* checkImages_ = nullptr;
  vcl::TChangeLink link_;
  vcl::TBitmap checks_[4];
  vcl::TColor colorLine_ = 0x79B7DB;
  vcl::TColor colorSelected_ = 0xC2E1EF;
  vcl::TColor colorCursor_ = 0xC2E1EF;
  bool checkable_ = false;
  bool hideSelection_ = false;
  vcl::TGridRect cursor_;  // the grid's selection, taken at the start of each paint
};
