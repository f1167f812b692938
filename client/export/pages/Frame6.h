#pragma once
// TFrame6: the export menu. One instance, created hidden at start-up into the page panel and reached
// through Frame6. Lists the learner's lessons with their "selected" marks (the same marks the drills
// use), offers the error-list switch, and moves on to the chosen export page.
#include <cstdint>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVGrid.h"
#include "client/export/pages/Frame6_1.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrame6 : public vcl::TFrame {
  VCL_CLASS(TFrame6)
 public:
  static constexpr int kVisibleRows = 15;

  explicit TFrame6(vcl::TComponent* AOwner);

  TExportContext Context;

  // Fills the lesson grid; run before the page is laid out. A lesson store that cannot be read
  // leaves the grid as it was.
  bool LoadLessons();
  // Flips the selected mark of the lesson in that row, in the lesson store first.
  void ToggleLesson(int row);
  int LessonRows() const { return rowCount_; }

  void ZORVColorButtonNextClick(vcl::TObject* Sender);
  void ZORVGrid1KeyPress(vcl::TObject* Sender, char16_t& Key);
  void ZORVGrid1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ZORVGrid1Click(vcl::TObject* Sender);
  void TntScrollBarChange(vcl::TObject* Sender);
  void CheckBoxOnlyErrorClick(vcl::TObject* Sender);

  // The MP3 export option, checked before the page is shown.
  TZORVColorRadio* ZORVColorRadio1 = nullptr;
  TZORVColorRadio* ZORVColorRadio2 = nullptr;
  TZORVGrid* ZORVGrid1 = nullptr;
  vcl::TTntScrollBar* TntScrollBar = nullptr;
  vcl::TTntMemo* TntMemoGridMsg = nullptr;
  TZORVColorCheck* CheckBoxOnlyError = nullptr;
  TZORVColorButton* ZORVColorButtonNext = nullptr;

 private:
  int rowCount_ = 0;
};

extern TFrame6* Frame6;
