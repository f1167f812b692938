#pragma once
// TForm_SetFreeTime: the calendar's modal picker of a range of half-hour slots of one day. Start
// item i is the slot from i × 30 minutes, end item j the slot ending at (j + 1) × 30 minutes, so a
// range is valid when j ≥ i and covers the slots i to j. The dialog keeps its choices between
// showings. One instance, created hidden by the main window, reached through Form_SetFreeTime.
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Types.h"

class TZORVComboBox;
class TZORVColorButton;
class TZORVPanel;

class TForm_SetFreeTime : public vcl::TForm {
  VCL_CLASS(TForm_SetFreeTime)
 public:
  static constexpr int kSlotsPerDay = 48;
  static constexpr vcl::TColor kDialogColor = 11391721;

  explicit TForm_SetFreeTime(vcl::TComponent* AOwner);

  void FormCreate(vcl::TObject* Sender);
  // A later end than start moves the other list along, so the choice stays a valid range.
  void ZORVComboBoxFromChange(vcl::TObject* Sender);
  void ZORVComboBoxToChange(vcl::TObject* Sender);

  // Centres the dialog over the main window's work area (screen coordinates), shows it modally and,
  // on OK, gives the first and the last slot chosen; false on Cancel.
  bool PickSlots(const vcl::TRect& workArea, int& firstSlot, int& lastSlot);

  TZORVPanel* ZORVPanelBkgnd = nullptr;
  vcl::TTntLabel* TntLabelFrom = nullptr;
  TZORVComboBox* ZORVComboBoxFrom = nullptr;
  vcl::TTntLabel* TntLabelTo = nullptr;
  TZORVComboBox* ZORVComboBoxTo = nullptr;
  vcl::TTntMemo* TntMemoSetFreeTimeMsg = nullptr;
  TZORVColorButton* ZORVColorButtonSet = nullptr;
  TZORVColorButton* ZORVColorButtonCancel = nullptr;

 private:
  void EnableSetWhenValid();
};

extern TForm_SetFreeTime* Form_SetFreeTime;
