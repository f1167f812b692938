#pragma once
// TFrame4_6: the order of the lessons. Moves live in the grid only; "Kész" gives every lesson its
// row number as sort number, locally and on the server, all or none. One instance, created hidden
// at start-up into the page panel and reached through Frame4_6.
//
// User-interface thread only.
#include <memory>

#include "client/controls/ZORVColorButton.h"
#include "client/lessons/pages/LessonListGrid.h"
#include "platform/vcl/Forms.h"

class TFrame4_6 : public vcl::TFrame {
  VCL_CLASS(TFrame4_6)
 public:
  explicit TFrame4_6(vcl::TComponent* AOwner);
  ~TFrame4_6() override;

  // Lists the lessons before the lesson menu shows the page; false keeps the menu.
  bool Init();

  void ZORVColorButton1Click(vcl::TObject* Sender);
  void ZORVColorButtonCopyClick(vcl::TObject* Sender);
  void ZORVColorButtonOkClick(vcl::TObject* Sender);
  void ZORVColorButtonBackClick(vcl::TObject* Sender);
  void ZORVGrid1Click(vcl::TObject* Sender);
  void TntScrollBarChange(vcl::TObject* Sender);

  TZORVGrid* ZORVGrid1 = nullptr;
  vcl::TTntScrollBar* TntScrollBar = nullptr;
  TZORVColorButton* ZORVColorButton1 = nullptr;     // up
  TZORVColorButton* ZORVColorButtonCopy = nullptr;  // down
  TZORVColorButton* ZORVColorButtonBack = nullptr;
  TZORVColorButton* ZORVColorButtonOk = nullptr;
  int32_t LessonCount = 0;

 private:
  // Swaps row r with row r + step and keeps the moved lesson current and near the middle.
  void Move(int r, int step);
  std::unique_ptr<TLessonListGrid> list_;
};

extern TFrame4_6* Frame4_6;
