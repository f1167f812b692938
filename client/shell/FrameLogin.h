#pragma once
// TFrameLogin: the panel on which the learner types a user name and password. It hands the name
// and the password's MD5 digest to the main window, remembers them for the automatic login when
// asked to, and starts the LOGIN step of the synchronisation. One instance, created hidden by the
// start-up and reached through FrameLogin.
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVEdit.h"
#include "client/controls/ZORVPanel.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrameLogin : public vcl::TFrame {
  VCL_CLASS(TFrameLogin)
 public:
  explicit TFrameLogin(vcl::TComponent* AOwner);

  TZORVPanel* ZORVPanelBkgnd = nullptr;
  vcl::TTntLabel* TntLabel3 = nullptr;
  vcl::TTntLabel* TntLabel1 = nullptr;
  TZORVEdit* ZORVEditUsername = nullptr;
  TZORVEdit* ZORVEditPassword = nullptr;
  vcl::TTntEdit* TNTEditUsername = nullptr;
  vcl::TTntEdit* TNTEditPassword = nullptr;
  TZORVColorCheck* CheckBoxAutoLogin = nullptr;
  TZORVPanel* ZORVPanel1 = nullptr;
  TZORVColorButton* ZORVColorButtonExit = nullptr;
  TZORVColorButton* ZORVColorButtonLogin = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabel2 = nullptr;

  void ZORVColorButtonLoginClick(vcl::TObject* Sender);
  void ZORVColorButtonExitClick(vcl::TObject* Sender);
  // The forgotten-password link in the current language: an own simple label, whose caption the
  // translator leaves alone, so the page sets it from its language-file entry.
  void TranslateLink();
  void ZORVSimpleLabel2Click(vcl::TObject* Sender);

  // The forgotten-password page of the service's web host.
  static AnsiString ForgottenPasswordAddress(const AnsiString& webHost, const AnsiString& sourceLanguage);
  // The service's web host: ZORV_WEB_HOST when set, else the service host of the settings.
  static AnsiString WebHostSetting();

 private:
  TTools Tools;
};

extern TFrameLogin* FrameLogin;
