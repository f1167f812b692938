#pragma once
// TFrameBase (the learner's level and base data) and TFrameTimeZone (the time zone): the start-up
// pages shown instead of the menu until they are saved. One instance each, created hidden at
// start-up in the middle of the work area and reached through FrameBase and FrameTimeZone.
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVEdit.h"
#include "client/controls/ZORVPanel.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrameBase : public vcl::TFrame {
  VCL_CLASS(TFrameBase)
 public:
  explicit TFrameBase(vcl::TComponent* AOwner);

  TZORVPanel* ZORVPanelBkgnd = nullptr;
  vcl::TTntLabel* TntLabelLevel = nullptr;
  TZORVComboBox* ZORVComboBoxLevel = nullptr;
  vcl::TTntLabel* TntLabelBook = nullptr;
  TZORVComboBox* ZORVComboBoxBook = nullptr;
  vcl::TTntLabel* TntLabelSchool = nullptr;
  TZORVEdit* ZORVEditSchool = nullptr;
  vcl::TTntEdit* TNTEditSchool = nullptr;
  vcl::TTntLabel* TntLabelCourse = nullptr;
  TZORVEdit* ZORVEditCourse = nullptr;
  vcl::TTntEdit* TNTEditCourse = nullptr;
  vcl::TTntLabel* TntLabelTeacher = nullptr;
  TZORVEdit* ZORVEditTeacher = nullptr;
  vcl::TTntEdit* TNTEditTeacher = nullptr;
  TZORVPanel* ZORVPanel3 = nullptr;
  TZORVColorButton* ZORVColorButtonSetBase = nullptr;

  // Remembers whether the learner had no level yet, and reloads the book list.
  void Prepare(bool firstSetup);
  // The book titles that at least three shared lessons name.
  void LoadBooks();
  void ZORVColorButtonSetBaseClick(vcl::TObject* Sender);

  bool FirstSetup = false;

 private:
  TTools Tools;
};

class TFrameTimeZone : public vcl::TFrame {
  VCL_CLASS(TFrameTimeZone)
 public:
  explicit TFrameTimeZone(vcl::TComponent* AOwner);

  TZORVPanel* ZORVPanelBkgnd = nullptr;
  vcl::TTntLabel* TntLabelLevel = nullptr;
  // Items: a zone's text, its timezone_translate id as the item's object.
  TZORVComboBox* ZORVComboBoxTimeZone = nullptr;
  TZORVPanel* ZORVPanel5 = nullptr;
  TZORVColorButton* ZORVColorButtonCancel = nullptr;
  TZORVColorButton* ZORVColorButtonSetTimeZone = nullptr;

  void ZORVColorButtonSetTimeZoneClick(vcl::TObject* Sender);
  void ZORVColorButtonCancelClick(vcl::TObject* Sender);

 private:
  TTools Tools;
};

extern TFrameBase* FrameBase;
extern TFrameTimeZone* FrameTimeZone;
