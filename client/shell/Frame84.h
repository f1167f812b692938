#pragma once
// TFrame84: the "MORB" settings page. Links this service's account with one of the MORB portal
// through the server-command binding: either with an existing MORB login, or with a registration
// ticket and this service's password. A choice panel leads to one of the two forms.
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVEdit.h"
#include "client/controls/ZORVPanel.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrame84 : public vcl::TFrame {
  VCL_CLASS(TFrame84)
 public:
  explicit TFrame84(vcl::TComponent* AOwner);

  TZORVPanel* ZORVPanelConnTypeSelect = nullptr;
  TZORVColorRadio* ZORVColorRadioIsMORB = nullptr;
  TZORVColorRadio* ZORVColorRadioIsNotMORB = nullptr;
  TZORVColorButton* ZORVColorButtonNext = nullptr;
  TZORVPanel* ZORVPanelIsMORB = nullptr;
  TZORVEdit* ZORVEditUsername = nullptr;
  TZORVEdit* ZORVEditPassword = nullptr;
  vcl::TTntEdit* TNTEditMorbUsername = nullptr;
  vcl::TTntEdit* TNTEditMorbPassword = nullptr;
  TZORVColorButton* ZORVColorButtonConnect1 = nullptr;
  TZORVPanel* ZORVPanelIsNotMORB = nullptr;
  TZORVEdit* ZORVEditTicket = nullptr;
  TZORVEdit* ZORVEditZorvPassword = nullptr;
  vcl::TTntEdit* TntEditTicket = nullptr;
  vcl::TTntEdit* TNTEditZorvPassword = nullptr;
  TZORVColorButton* ZORVColorButtonConnect2 = nullptr;

  void ZORVColorRadioIsMORBClick(vcl::TObject* Sender);
  void ZORVColorRadioIsNotMORBClick(vcl::TObject* Sender);
  void ZORVColorButtonNextClick(vcl::TObject* Sender);
  void ZORVColorButtonConnect1Click(vcl::TObject* Sender);
  void ZORVColorButtonConnect2Click(vcl::TObject* Sender);
  // Back to the choice with everything empty (the container, each time the tab is opened).
  void Reset();

 private:
  void ClearEdits();
  void ShowOutcome(bool linked, const AnsiString& text);
  TTools Tools;
};

extern TFrame84* Frame84;
