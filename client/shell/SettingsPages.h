#pragma once
// The settings pages inside the settings container: TFrame81 (system: training, language and
// font, start and login, chat aids, time zone, the three logs), TFrame82 (learning: the saved base
// data, the voice and download boxes) and TFrame83 (conversation: own profile, availability for
// calls). Each is one instance, created hidden by the start-up and reached through its global.
// The training's boxes write only once the training's settings are loaded, so the login chain can
// set them without writing them back.
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVPanel.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

// Where the system starts programs at login (the start-up option and the settings page).
inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";

class TFrame81 : public vcl::TFrame {
  VCL_CLASS(TFrame81)
 public:
  explicit TFrame81(vcl::TComponent* AOwner);

  TZORVComboBox* ZORVComboBoxTRAINING = nullptr;
  TZORVComboBox* ZORVComboBoxLanguages = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelFont = nullptr;
  TZORVColorButton* ZORVColorButtonSelectFont = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelTimeZone = nullptr;
  TZORVColorButton* ZORVColorButtonSelectIdozona = nullptr;
  TZORVColorCheck* ZORVColorCheckAutoStart = nullptr;
  TZORVColorCheck* CheckBoxAutoLogin = nullptr;
  TZORVColorCheck* CheckBoxSaveUserName = nullptr;
  TZORVColorCheck* CheckBoxRunWizard = nullptr;
  TZORVColorCheck* ZORVColorCheckSpelling = nullptr;
  TZORVColorCheck* ZORVColorCheckTranslation = nullptr;
  TZORVColorButton* ZORVColorButtonChgPassword = nullptr;
  TZORVColorButton* ZORVColorButton4 = nullptr;
  TZORVColorButton* ZORVColorButtonSendLog = nullptr;
  TZORVColorButton* ZORVColorButtonSendQzLog = nullptr;
  TZORVColorButton* ZORVColorButtonSendTesztLog = nullptr;
  vcl::TFontDialog* FontDialog = nullptr;

  // Character set last chosen for the interface font.
  uint8_t Charset = 1;

  void ZORVComboBoxLanguagesChange(vcl::TObject* Sender);
  void ZORVColorButtonSelectFontClick(vcl::TObject* Sender);
  void ZORVColorCheckAutoStartClick(vcl::TObject* Sender);
  void CheckBoxAutoLoginClick(vcl::TObject* Sender);
  void CheckBoxSaveUserNameClick(vcl::TObject* Sender);
  void ZORVComboBoxTRAININGChange(vcl::TObject* Sender);
  void CheckBoxRunWizardClick(vcl::TObject* Sender);
  void ZORVColorCheckSpellingClick(vcl::TObject* Sender);
  void ZORVColorCheckTranslationClick(vcl::TObject* Sender);
  // Also run by the login chain after a failure, with no sender: then it shows nothing.
  void ZORVColorButtonSendLogClick(vcl::TObject* Sender);
  void ZORVColorButtonSendQzLogClick(vcl::TObject* Sender);
  void ZORVColorButtonSendTesztLogClick(vcl::TObject* Sender);
  // The font dialog's Apply: the font at once, no file written, the dialog stays open.
  void FontDialogApply(vcl::TObject* Sender, HWND Wnd);
  void ZORVColorButtonSelectIdozonaClick(vcl::TObject* Sender);
  // The service's password-change and payment pages, in the system's browser.
  void ZORVColorButtonChgPasswordClick(vcl::TObject* Sender);
  void ZORVColorButton2Click(vcl::TObject* Sender);

  // The current language and font again on every window and page there is.
  void RetranslateAll();

  // The stored login choices and the autostart entry as the boxes show them: the click handlers,
  // which store what the learner changes, do not run, so showing writes nothing.
  void ShowStoredLogin(bool autoLogin, bool saveUserName);
  void ShowStoredAutoStart(bool registered);

 private:
  void SendLog(vcl::TObject* Sender, const char16_t* file, const char* textType, bool ping,
               const char* transferName);
  void OpenWebPage(const char* page);
  TTools Tools;
};

class TFrame82 : public vcl::TFrame {
  VCL_CLASS(TFrame82)
 public:
  explicit TFrame82(vcl::TComponent* AOwner);

  TZORVSimpleLabel* TntLabelSavedLevel = nullptr;
  TZORVSimpleLabel* TntLabelSavedBook = nullptr;
  TZORVSimpleLabel* TntLabelSavedSchool = nullptr;
  TZORVSimpleLabel* TntLabelSavedCourse = nullptr;
  TZORVSimpleLabel* TntLabelSavedTeacher = nullptr;
  TZORVColorButton* ZORVColorButtonSetBase = nullptr;
  TZORVColorCheck* ZORVColorCheckSaySRC = nullptr;
  TZORVColorCheck* ZORVColorCheckSayENG = nullptr;
  TZORVColorCheck* ZORVColorCheckSayBRE = nullptr;
  TZORVColorCheck* ZORVColorCheckLoadSPX = nullptr;

  void ZORVColorCheckSaySRCClick(vcl::TObject* Sender);
  void ZORVColorCheckSayENGClick(vcl::TObject* Sender);
  void ZORVColorCheckSayBREClick(vcl::TObject* Sender);
  void ZORVColorCheckLoadSPXClick(vcl::TObject* Sender);
  void ZORVColorButtonSetBaseClick(vcl::TObject* Sender);
};

class TFrame83 : public vcl::TFrame {
  VCL_CLASS(TFrame83)
 public:
  explicit TFrame83(vcl::TComponent* AOwner);

  TZORVPanel* ZORVPanelOwn = nullptr;
  vcl::TTntImage* ImageOwn = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelOwnRealName = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelOwnUserName = nullptr;
  TZORVColorButton* ZORVColorButton1 = nullptr;
  TZORVColorButton* ZORVColorButtonHangUp = nullptr;
  TZORVColorRadio* ZORVColorRadioIncomingCallEnabled = nullptr;
  TZORVColorRadio* ZORVColorRadioIncomingCallEnabledPartner = nullptr;
  TZORVColorRadio* ZORVColorRadioIncomingCallDisabled = nullptr;
  TZORVColorCheck* ColorCheckBoxIncomingCallAutoEnabled = nullptr;
  TZORVColorButton* ZORVColorButtonSaveTopics = nullptr;

  void ZORVColorRadioIncomingCallEnabledClick(vcl::TObject* Sender);
  void ZORVColorRadioIncomingCallEnabledPartnerClick(vcl::TObject* Sender);
  void ZORVColorRadioIncomingCallDisabledClick(vcl::TObject* Sender);
  void ColorCheckBoxIncomingCallAutoEnabledClick(vcl::TObject* Sender);
  // The own profile on the service's web site: shown, and edited in the system's browser.
  void ZORVColorButton1Click(vcl::TObject* Sender);
  void ZORVColorButtonHangUpClick(vcl::TObject* Sender);
  // Writes the availability the radios show into the training settings, so that the next start
  // brings it back; the tray's items call it after setting the radios with their handlers off.
  void SaveAvailability(int value);

 private:
  void AvailabilityChosen(int value);
};

extern TFrame81* Frame81;
extern TFrame82* Frame82;
extern TFrame83* Frame83;
