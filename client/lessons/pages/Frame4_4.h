#pragma once
// TFrame4_4: the choice of the lesson to modify, its words in the composer or its data on the
// properties page; one tick at most. The server command "modifylesson" ticks a row and clicks
// "Következő >" from code, so the forward click reads the ticks, not the button's state. One
// instance, created hidden at start-up into the page panel and reached through Frame4_4.
//
// User-interface thread only.
#include <memory>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/lessons/pages/LessonListGrid.h"
#include "platform/vcl/Forms.h"

class TFrame4_4 : public vcl::TFrame {
  VCL_CLASS(TFrame4_4)
 public:
  explicit TFrame4_4(vcl::TComponent* AOwner);
  ~TFrame4_4() override;

  // Lists the lessons before the lesson menu shows the page; false keeps the menu.
  bool Init();

  void ZORVColorButtonNextClick(vcl::TObject* Sender);
  void ZORVColorButton2Click(vcl::TObject* Sender);
  void ZORVGrid1KeyPress(vcl::TObject* Sender, char16_t& Key);
  void ZORVGrid1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ZORVGrid1Click(vcl::TObject* Sender);
  void TntScrollBarChange(vcl::TObject* Sender);

  TZORVGrid* ZORVGrid1 = nullptr;
  vcl::TTntScrollBar* TntScrollBar = nullptr;
  TZORVColorRadio* ZORVColorRadio2 = nullptr;  // the lesson's words
  TZORVColorRadio* ZORVColorRadio1 = nullptr;  // the lesson's data
  TZORVColorButton* ZORVColorButton2 = nullptr;
  TZORVColorButton* ZORVColorButtonNext = nullptr;

 private:
  void TickCurrentRow();
  std::unique_ptr<TLessonListGrid> list_;
};

extern TFrame4_4* Frame4_4;
