#pragma once
// The grid of lessons shared by the choice, deletion and order pages: one row per lesson of the
// store's listing under a header row, the lesson id in a hidden last column, a vertical scroll bar
// beside it that follows the current row, and the way back to the lesson menu.
//
// User-interface thread only.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVGrid.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TLessonListGrid {
 public:
  // Columns left to right; the last is the hidden id column. A tick column, when there is one, is
  // the first and shows the tick images (null: none).
  TLessonListGrid(vcl::TFrame* page, int left, int top, int visibleRows, std::initializer_list<int> widths,
                  vcl::TCustomImageList* tickImages);

  // Lists the lessons; false without a message when the listing fails, false after
  // "MSG#LESSONTOOLS_NOLESSON" when there is none. count receives the number listed.
  bool Fill(int32_t& count);
  // The id in row r's id cell, read back as a signed decimal; 0 when the cell holds none.
  int64_t IdOfRow(int r) const;
  // Whether some body row is ticked.
  bool AnyTicked() const;
  // The grid's click and the scroll bar's change: each follows the other.
  void GridClick();
  void ScrollBarChange();
  // Back to the lesson menu: "< Vissza" of the three pages.
  static void BackToMenu(vcl::TFrame* page, int hideCode);
  // The two buttons under the grid of each of the three pages: "< Vissza" at the left, the page's
  // own at the right.
  static void MakeFooterButtons(vcl::TFrame* page, const char* backName, TZORVColorButton*& back,
                                const char* ownName, const char* ownCaption, TZORVColorButton*& own);

  // The choice and deletion pages handle the grid's keys, mouse and click, the scroll bar and
  // their two footer buttons by members of the same names; own is the page's right button.
  template <class Page>
  static void WireTickPage(Page* page, TZORVColorButton* own, void (Page::*ownClick)(vcl::TObject*)) {
    page->ZORVGrid1->OnKeyPress = [page](vcl::TObject* s, char16_t& k) { page->ZORVGrid1KeyPress(s, k); };
    page->ZORVGrid1->OnMouseDown = [page](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x,
                                          int y) { page->ZORVGrid1MouseDown(s, b, sh, x, y); };
    page->ZORVGrid1->OnClick = [page](vcl::TObject* s) { page->ZORVGrid1Click(s); };
    page->TntScrollBar->OnChange = [page](vcl::TObject* s) { page->TntScrollBarChange(s); };
    page->ZORVColorButton2->OnClick = [page](vcl::TObject* s) { page->ZORVColorButton2Click(s); };
    own->OnClick = [page, ownClick](vcl::TObject* s) { (page->*ownClick)(s); };
  }

  TZORVGrid* Grid = nullptr;
  vcl::TTntScrollBar* ScrollBar = nullptr;
  const int NameColumn;
  const int IdColumn;
  const int PageStep;

 private:
  std::vector<int> widths_;
};
