#pragma once
// TForm_Password: asks for a shared lesson's access password during a take-over. The take-over
// page empties the field once per take-over and reads it after each showing, so the text last
// typed is tried on the next lesson first.
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVEdit.h"
#include "client/controls/ZORVPanel.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TForm_Password : public vcl::TForm {
  VCL_CLASS(TForm_Password)
 public:
  explicit TForm_Password(vcl::TComponent* AOwner);

  // "Rendben" with an empty field keeps the dialog open.
  void ZORVColorButtonLoginClick(vcl::TObject* Sender);

  vcl::TTntLabel* TntLabelUserNameTitle = nullptr;
  vcl::TTntLabel* TntLabelLessonNameTitle = nullptr;
  vcl::TTntLabel* TntLabelPasswordTitle = nullptr;
  vcl::TTntLabel* TntLabelUserName = nullptr;
  vcl::TTntLabel* TntLabelLessonName = nullptr;
  TZORVEdit* ZORVEditPassword = nullptr;
  vcl::TTntEdit* TNTEditPassword = nullptr;
  TZORVColorButton* ZORVColorButtonExit = nullptr;
  TZORVColorButton* ZORVColorButtonLogin = nullptr;
};

extern TForm_Password* Form_Password;
