/*
 * Builds in code the page that links this service's account with a MORB account. It has a choice
 * panel with two radios and a Next button, and two hidden form panels, each with two edits and a
 * connect button. A radio click clears every edit, hides both forms and enables Next. Next shows
 * the form for the checked radio at a fixed top and makes its connect button the default. Connect1
 * sends the MORB login. Connect2 first compares the typed password's MD5 with the logged-in user's
 * stored hash, then sends the ticket, the user name and the password. Both report through
 * ShowOutcome, and Reset brings back the empty choice.
 */
#include "client/shell/Frame84.h"

#include "client/controls/MsgTools.h"
#include "client/foundation/Translate.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsControls.h"
#include "client/tests/ScpComm.h"

// The only instance. It is null until it is created.
TFrame84* Frame84 = nullptr;

using namespace settingsui;

namespace {
// The top at which either form is shown, right under the choice panel. The first form is built
// there. The second, built at 249, is moved up to it.
constexpr int kFormTop = 145;
}

TFrame84::TFrame84(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetName("Frame84");
  SetBounds(0, 0, 617, 340);
  SetColor(kPanelColor);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetVisible(false);

  ZORVPanelConnTypeSelect = Panel(this, this, "ZORVPanelConnTypeSelect", 9, 12, 360, 125);
  MakeLabel(this, ZORVPanelConnTypeSelect, "TntLabel1", 12, 10, u"ZORV, MORB regisztráció összekapcsolása :");
  ZORVColorRadioIsMORB = Radio(this, ZORVPanelConnTypeSelect, "ZORVColorRadioIsMORB", 12, 34, 330,
                               u"Már van meglévő MORB regisztrációm");
  ZORVColorRadioIsNotMORB = Radio(this, ZORVPanelConnTypeSelect, "ZORVColorRadioIsNotMORB", 12, 58, 330,
                                  u"Még nincs MORB regisztrációm");
  ZORVColorButtonNext = Button(this, ZORVPanelConnTypeSelect, "ZORVColorButtonNext", 250, 90, 97, u"Tovább");
  // Next stays disabled until one of the radios is clicked.
  ZORVColorButtonNext->SetEnabled(false);

  ZORVPanelIsMORB = Panel(this, this, "ZORVPanelIsMORB", 8, 145, 360, 99);
  ZORVPanelIsMORB->SetVisible(false);
  MakeLabel(this, ZORVPanelIsMORB, "TntLabel2", 12, 14, u"Meglévő MORB felhasználónév:");
  MakeLabel(this, ZORVPanelIsMORB, "TntLabel3", 12, 40, u"Meglévő MORB jelszó:");
  TNTEditMorbUsername =
      Input(this, ZORVPanelIsMORB, "ZORVEditUsername", ZORVEditUsername, "TNTEditMorbUsername", 190, 10, 157);
  TNTEditMorbPassword =
      Input(this, ZORVPanelIsMORB, "ZORVEditPassword", ZORVEditPassword, "TNTEditMorbPassword", 190, 36, 157);
  // Both password edits mask their input with '*'.
  TNTEditMorbPassword->SetPasswordChar(u'*');
  ZORVColorButtonConnect1 = Button(this, ZORVPanelIsMORB, "ZORVColorButtonConnect1", 230, 66, 117, u"Összekapcsolás");

  // Built lower down and hidden. ZORVColorButtonNextClick moves it to kFormTop before showing it.
  ZORVPanelIsNotMORB = Panel(this, this, "ZORVPanelIsNotMORB", 8, 249, 360, 99);
  ZORVPanelIsNotMORB->SetVisible(false);
  MakeLabel(this, ZORVPanelIsNotMORB, "TntLabel4", 12, 14, u"Registration ticket");
  MakeLabel(this, ZORVPanelIsNotMORB, "TntLabel5", 12, 40, u"ZORV jelszó:");
  TntEditTicket = Input(this, ZORVPanelIsNotMORB, "ZORVEditTicket", ZORVEditTicket, "TntEditTicket", 190, 10, 157);
  TNTEditZorvPassword = Input(this, ZORVPanelIsNotMORB, "ZORVEditZorvPassword", ZORVEditZorvPassword,
                              "TNTEditZorvPassword", 190, 36, 157);
  TNTEditZorvPassword->SetPasswordChar(u'*');
  ZORVColorButtonConnect2 =
      Button(this, ZORVPanelIsNotMORB, "ZORVColorButtonConnect2", 230, 66, 117, u"Összekapcsolás");

  ZORVColorRadioIsMORB->OnClick = [this](vcl::TObject* s) { ZORVColorRadioIsMORBClick(s); };
  ZORVColorRadioIsNotMORB->OnClick = [this](vcl::TObject* s) { ZORVColorRadioIsNotMORBClick(s); };
  ZORVColorButtonNext->OnClick = [this](vcl::TObject* s) { ZORVColorButtonNextClick(s); };
  ZORVColorButtonConnect1->OnClick = [this](vcl::TObject* s) { ZORVColorButtonConnect1Click(s); };
  ZORVColorButtonConnect2->OnClick = [this](vcl::TObject* s) { ZORVColorButtonConnect2Click(s); };
  if (Translator) Translator->TranslateFrame(this);
}

void TFrame84::ClearEdits() {
  // All four edits are cleared, so text typed in one form is lost when the choice changes.
  for (vcl::TTntEdit* e : {TNTEditMorbUsername, TNTEditMorbPassword, TntEditTicket, TNTEditZorvPassword})
    e->SetText(WideString());
}

void TFrame84::Reset() {
  ZORVColorButtonNext->SetEnabled(false);
  ZORVColorRadioIsMORB->SetChecked(false);
  ZORVColorRadioIsNotMORB->SetChecked(false);
  ZORVPanelIsMORB->SetVisible(false);
  ZORVPanelIsNotMORB->SetVisible(false);
  // Next becomes the Enter button again, and neither connect button is.
  ZORVColorButtonNext->SetDefault(true);
  ZORVColorButtonConnect1->SetDefault(false);
  ZORVColorButtonConnect2->SetDefault(false);
  ClearEdits();
}

void TFrame84::ZORVColorRadioIsMORBClick(vcl::TObject*) {
  ClearEdits();
  ZORVPanelIsMORB->SetVisible(false);
  ZORVPanelIsNotMORB->SetVisible(false);
  ZORVColorButtonNext->SetEnabled(true);
}

// Both radios share one handler. Which radio is checked is read only when Next is clicked.
void TFrame84::ZORVColorRadioIsNotMORBClick(vcl::TObject* Sender) { ZORVColorRadioIsMORBClick(Sender); }

void TFrame84::ZORVColorButtonNextClick(vcl::TObject*) {
  TZORVPanel* shown = nullptr;
  TZORVPanel* hidden = nullptr;
  TZORVColorButton* connect = nullptr;
  // The edits of the form about to be shown are emptied again, even though the radio click already
  // cleared them.
  if (ZORVColorRadioIsMORB->Checked()) {
    shown = ZORVPanelIsMORB, hidden = ZORVPanelIsNotMORB, connect = ZORVColorButtonConnect1;
    TNTEditMorbUsername->SetText(WideString());
    TNTEditMorbPassword->SetText(WideString());
  } else if (ZORVColorRadioIsNotMORB->Checked()) {
    shown = ZORVPanelIsNotMORB, hidden = ZORVPanelIsMORB, connect = ZORVColorButtonConnect2;
    TntEditTicket->SetText(WideString());
    TNTEditZorvPassword->SetText(WideString());
  } else {
    // With no radio checked, Next does nothing.
    return;
  }
  // Both forms open in the same place, under the choice.
  shown->SetTop(kFormTop);
  shown->SetVisible(true);
  hidden->SetVisible(false);
  ZORVColorButtonNext->SetEnabled(false);
  ZORVColorButtonNext->SetDefault(false);
  // Exactly one connect button, the shown form's, becomes the default.
  ZORVColorButtonConnect1->SetDefault(connect == ZORVColorButtonConnect1);
  ZORVColorButtonConnect2->SetDefault(connect == ZORVColorButtonConnect2);
}

void TFrame84::ShowOutcome(bool linked, const AnsiString& text) {
  // Without the main form or its MsgTools, nothing is reported.
  if (!FormZORV || !FormZORV->MsgTools) return;
  // On success the server's text is not shown. On failure it goes into the error only when it is
  // non-empty.
  if (linked)
    FormZORV->MsgTools->Message("MSG#ZORVMORB");
  else if (text.empty())
    FormZORV->MsgTools->Error("ERR#ZORVMORB");
  else
    FormZORV->MsgTools->Error("ERR#ZORVMORB", text);
}

void TFrame84::ZORVColorButtonConnect1Click(vcl::TObject*) {
  if (!FormZORV) return;
  AnsiString text;
  int code = 0;
  // The hourglass covers the blocking server call.
  vcl::Screen->SetCursor(vcl::crHourGlass);
  // With no ScpComm the link counts as failed, and the error shows with no text.
  const bool linked = FormZORV->ScpComm && FormZORV->ScpComm->ZORVtoMORB1(vcl::WideToAnsi(TNTEditMorbUsername->Text()),
                                                                           vcl::WideToAnsi(TNTEditMorbPassword->Text()),
                                                                           text, code);
  vcl::Screen->SetCursor(vcl::crDefault);
  ShowOutcome(linked, text);
}

void TFrame84::ZORVColorButtonConnect2Click(vcl::TObject*) {
  if (!FormZORV) return;
  // The password is converted once and used for both the local hash check and the server call.
  const AnsiString password = vcl::WideToAnsi(TNTEditZorvPassword->Text());
  // A wrong password of this service is refused here; nothing goes to the portal.
  if (TTools::MD5Hex(password) != FormZORV->PasswordHash) {
    // The page keeps its fields, so the user can correct the password.
    if (FormZORV->MsgTools) FormZORV->MsgTools->Error("ERR#ZORVMORBPASSWORD");
    return;
  }
  AnsiString text;
  int code = 0;
  vcl::Screen->SetCursor(vcl::crHourGlass);
  // The user name comes from the logged-in session, not from this form.
  const bool linked = FormZORV->ScpComm && FormZORV->ScpComm->ZORVtoMORB2(vcl::WideToAnsi(TntEditTicket->Text()),
                                                                           FormZORV->UserName, password, text, code);
  vcl::Screen->SetCursor(vcl::crDefault);
  ShowOutcome(linked, text);
}
