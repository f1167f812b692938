#pragma once
// TFrameWizard1 and TFrameWizard2: the two pages of the start wizard. One instance each, created
// hidden at start-up into the page panel and reached through FrameWizard1 and FrameWizard2.
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVPanel.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrameWizard1 : public vcl::TFrame {
  VCL_CLASS(TFrameWizard1)
 public:
  explicit TFrameWizard1(vcl::TComponent* AOwner);

  TZORVColorRadio* ZORVColorRadio0 = nullptr;  // lessons
  TZORVColorRadio* ZORVColorRadio1 = nullptr;  // learning words
  TZORVColorRadio* ZORVColorRadio2 = nullptr;  // talking dictionary
  TZORVColorRadio* ZORVColorRadio3 = nullptr;  // conversation
  TZORVPanel* ZORVPanel1 = nullptr;
  TZORVColorCheck* CheckBoxRunWizard = nullptr;
  TZORVColorButton* ZORVColorButtonCancel = nullptr;
  TZORVColorButton* ZORVColorButtonNext = nullptr;
  vcl::TTntLabel* TntLabelTmpReposition = nullptr;

  // Choices unchecked, enabled with their main buttons, centred, arranged by whether lessons exist.
  void Prepare();
  void ZORVColorRadioClick(vcl::TObject* Sender);
  void ZORVColorButtonNextClick(vcl::TObject* Sender);
  void ZORVColorButtonCancelClick(vcl::TObject* Sender);
  void CheckBoxRunWizardClick(vcl::TObject* Sender);
};

class TFrameWizard2 : public vcl::TFrame {
  VCL_CLASS(TFrameWizard2)
 public:
  explicit TFrameWizard2(vcl::TComponent* AOwner);

  TZORVColorRadio* ZORVColorRadio1 = nullptr;  // build own lessons
  TZORVColorRadio* ZORVColorRadio2 = nullptr;  // take over lessons
  TZORVPanel* ZORVPanel1 = nullptr;
  TZORVColorButton* ZORVColorButton2 = nullptr;  // "< Vissza"
  TZORVColorButton* ZORVColorButtonCancel = nullptr;
  TZORVColorButton* ZORVColorButtonNext = nullptr;
  vcl::TTntLabel* TntLabelTmpReposition = nullptr;

  void Prepare();
  void ZORVColorRadioClick(vcl::TObject* Sender);
  void ZORVColorButton2Click(vcl::TObject* Sender);
  void ZORVColorButtonNextClick(vcl::TObject* Sender);
  void ZORVColorButtonCancelClick(vcl::TObject* Sender);
};

extern TFrameWizard1* FrameWizard1;
extern TFrameWizard2* FrameWizard2;
