#pragma once
// The settings pages as far as the login writes into them: TFrame81 (system settings: training,
// language, time zone, wizard, spelling and translation, the remembered-login boxes), TFrame82
// (learning settings: the saved base data, the voice and download boxes) and TFrame83
// (conversation settings: whom calls are accepted from). Each is one instance, created hidden by
// the start-up and reached through its global.
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVPanel.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrame81 : public vcl::TFrame {
  VCL_CLASS(TFrame81)
 public:
  explicit TFrame81(vcl::TComponent* AOwner);

  TZORVComboBox* ZORVComboBoxTRAINING = nullptr;
  TZORVComboBox* ZORVComboBoxLanguages = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelTimeZone = nullptr;
  TZORVColorCheck* CheckBoxRunWizard = nullptr;
  TZORVColorCheck* ZORVColorCheckSpelling = nullptr;
  TZORVColorCheck* ZORVColorCheckTranslation = nullptr;
  TZORVColorCheck* CheckBoxAutoLogin = nullptr;
  TZORVColorCheck* CheckBoxSaveUserName = nullptr;
  TZORVColorCheck* ZORVColorCheckAutoStart = nullptr;
};

class TFrame82 : public vcl::TFrame {
  VCL_CLASS(TFrame82)
 public:
  explicit TFrame82(vcl::TComponent* AOwner);

  vcl::TTntLabel* TntLabelSavedLevel = nullptr;
  vcl::TTntLabel* TntLabelSavedBook = nullptr;
  vcl::TTntLabel* TntLabelSavedSchool = nullptr;
  vcl::TTntLabel* TntLabelSavedCourse = nullptr;
  vcl::TTntLabel* TntLabelSavedTeacher = nullptr;
  TZORVColorCheck* ZORVColorCheckSayENG = nullptr;
  TZORVColorCheck* ZORVColorCheckSayBRE = nullptr;
  TZORVColorCheck* ZORVColorCheckSaySRC = nullptr;
  TZORVColorCheck* ZORVColorCheckLoadSPX = nullptr;
};

class TFrame83 : public vcl::TFrame {
  VCL_CLASS(TFrame83)
 public:
  explicit TFrame83(vcl::TComponent* AOwner);

  TZORVColorRadio* ZORVColorRadioIncomingCallEnabled = nullptr;
  TZORVColorRadio* ZORVColorRadioIncomingCallEnabledPartner = nullptr;
  TZORVColorRadio* ZORVColorRadioIncomingCallDisabled = nullptr;
  TZORVColorCheck* ColorCheckBoxIncomingCallAutoEnabled = nullptr;
};

extern TFrame81* Frame81;
extern TFrame82* Frame82;
extern TFrame83* Frame83;
