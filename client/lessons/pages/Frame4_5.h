#pragma once
// TFrame4_5: deletes the ticked lessons, locally and on the server, all or none: a lesson that
// cannot be deleted locally, or a refused batch, brings every file back and sends nothing more.
// One instance, created hidden at start-up into the page panel and reached through Frame4_5.
//
// User-interface thread only.
#include <memory>

#include "client/controls/ZORVColorButton.h"
#include "client/lessons/pages/LessonListGrid.h"
#include "platform/vcl/Forms.h"

class TFrame4_5 : public vcl::TFrame {
  VCL_CLASS(TFrame4_5)
 public:
  explicit TFrame4_5(vcl::TComponent* AOwner);
  ~TFrame4_5() override;

  // Lists the lessons before the lesson menu shows the page; false keeps the menu.
  bool Init();

  void ZORVColorButtonDeleteClick(vcl::TObject* Sender);
  void ZORVColorButton2Click(vcl::TObject* Sender);
  void ZORVGrid1KeyPress(vcl::TObject* Sender, char16_t& Key);
  void ZORVGrid1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ZORVGrid1Click(vcl::TObject* Sender);
  void TntScrollBarChange(vcl::TObject* Sender);

  TZORVGrid* ZORVGrid1 = nullptr;
  vcl::TTntScrollBar* TntScrollBar = nullptr;
  TZORVColorButton* ZORVColorButton2 = nullptr;
  TZORVColorButton* ZORVColorButtonDelete = nullptr;

 private:
  void ToggleRow(int r);
  std::unique_ptr<TLessonListGrid> list_;
};

extern TFrame4_5* Frame4_5;
