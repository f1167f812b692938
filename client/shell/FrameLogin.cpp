/*
 * Builds in code the login page: user name and password fields, an auto-login check box, Exit and
 * Login buttons, and a forgotten-password link. Login trims both inputs and stores the user name
 * and the password's MD5 hash on the main form. It writes the auto-login choice and the
 * credentials into the user's ini file and copies that choice into Frame81's check boxes. It then
 * hides the page and posts a SyncStep message in the login state, so the main form carries on with
 * the login from its message queue. Exit marks the quit and closes the main form. The link opens
 * the forgotten-password address in the browser page.
 */
#include "client/shell/FrameLogin.h"

#include <cstdlib>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageFrame.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SavedLogin.h"
#include "client/shell/SettingsPages.h"
#include "platform/win/Shell.h"

// The only instance. It is null until it is created.
TFrameLogin* FrameLogin = nullptr;

namespace {

constexpr vcl::TColor kLoginEditFrameColor = 994989;

}  // namespace

TFrameLogin::TFrameLogin(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetName("FrameLogin");
  SetBounds(0, 0, 345, 136);
  SetColor(kPageFrameColor);
  SetVisible(false);

  ZORVPanelBkgnd = new TZORVPanel(this);
  ZORVPanelBkgnd->SetName("ZORVPanelBkgnd");
  ZORVPanelBkgnd->SetParent(this);
  ZORVPanelBkgnd->SetAlign(vcl::alClient);
  ZORVPanelBkgnd->SetBevelOuter(vcl::bvNone);
  ZORVPanelBkgnd->SetBevelInner(vcl::bvLowered);
  ZORVPanelBkgnd->SetColor(kPageFrameColor);
  ZORVPanelBkgnd->SetCaption(WideString());

  // Every label sits at left 24 in the Tahoma page font.
  auto label = [this](const char* name, int top, const char16_t* caption) {
    auto* l = new vcl::TTntLabel(this);
    l->SetName(name);
    l->SetParent(ZORVPanelBkgnd);
    l->SetLeft(24);
    l->SetTop(top);
    l->SetCaption(caption);
    l->Font()->SetName("Tahoma");
    l->Font()->SetHeight(-11);
    l->Font()->SetColor(kPageTextColor);
    return l;
  };
  TntLabel3 = label("TntLabel3", 15, u"Felhasználónév:");
  TntLabel1 = label("TntLabel1", 39, u"Jelszó:");

  // The framed fields are drawn by the own edit controls; the typing is done in plain edits
  // lying inside them.
  auto frameField = [this](const char* name, int top) {
    auto* e = new TZORVEdit(this);
    e->SetName(name);
    e->SetParent(ZORVPanelBkgnd);
    e->SetBounds(184, top, 137, 21);
    // The frame is disabled and only draws, so input goes to the plain edit laid inside it.
    e->SetEnabled(false);
    e->SetColorFrame(kLoginEditFrameColor);
    e->SetColorBkgnd(kPageFrameColor);
    return e;
  };
  ZORVEditUsername = frameField("ZORVEditUsername", 12);
  ZORVEditPassword = frameField("ZORVEditPassword", 36);
  auto input = [this](const char* name, int top) {
    auto* e = new vcl::TTntEdit(this);
    e->SetName(name);
    e->SetParent(ZORVPanelBkgnd);
    // Each edit sits 4 pixels inside its frame: left 184+4=188, width 137-8=129, top 12+4=16 and
    // 36+4=40.
    e->SetBounds(188, top, 129, 16);
    e->SetBorderStyle(vcl::bsNone);
    e->SetText(WideString());
    return e;
  };
  TNTEditUsername = input("TNTEditUsername", 16);
  TNTEditPassword = input("TNTEditPassword", 40);
  TNTEditPassword->SetPasswordChar(u'*');

  CheckBoxAutoLogin = new TZORVColorCheck(this);
  CheckBoxAutoLogin->SetName("CheckBoxAutoLogin");
  CheckBoxAutoLogin->SetParent(ZORVPanelBkgnd);
  CheckBoxAutoLogin->SetBounds(23, 63, 298, 21);
  CheckBoxAutoLogin->SetAlignment(vcl::taLeftJustify);
  CheckBoxAutoLogin->SetCaption(u"Automatikus bejelentkezés");
  CheckBoxAutoLogin->SetBkgndColor(kPageFrameColor);
  CheckBoxAutoLogin->Font()->SetColor(kPageTextColor);
  if (DataModuleZORV) CheckBoxAutoLogin->SetImages(DataModuleZORV->ImageListCheck);

  ZORVPanel1 = new TZORVPanel(this);
  ZORVPanel1->SetName("ZORVPanel1");
  ZORVPanel1->SetParent(ZORVPanelBkgnd);
  ZORVPanel1->SetBounds(24, 88, 297, 2);
  ZORVPanel1->SetCaption(WideString());

  auto button = [this](const char* name, int left, const char16_t* caption) {
    auto* b = new TZORVColorButton(this);
    b->SetName(name);
    b->SetParent(ZORVPanelBkgnd);
    b->SetBounds(left, 99, 97, 25);
    b->SetCaption(caption);
    StyleColorButton(b, kPageFrameColor);
    return b;
  };
  ZORVColorButtonExit = button("ZORVColorButtonExit", 120, u"Kilépés");
  ZORVColorButtonExit->SetCancel(true);
  ZORVColorButtonExit->OnClick = [this](vcl::TObject* s) { ZORVColorButtonExitClick(s); };
  ZORVColorButtonLogin = button("ZORVColorButtonLogin", 224, u"Bejelentkezés");
  ZORVColorButtonLogin->SetDefault(true);
  ZORVColorButtonLogin->OnClick = [this](vcl::TObject* s) { ZORVColorButtonLoginClick(s); };

  ZORVSimpleLabel2 = new TZORVSimpleLabel(this);
  ZORVSimpleLabel2->SetName("ZORVSimpleLabel2");
  ZORVSimpleLabel2->SetParent(ZORVPanelBkgnd);
  ZORVSimpleLabel2->SetLeft(24);
  ZORVSimpleLabel2->SetTop(104);
  ZORVSimpleLabel2->SetCaption(u"Elfelejtett jelszó");
  ZORVSimpleLabel2->Font()->SetColor(vcl::clNavy);
  ZORVSimpleLabel2->Font()->SetStyle({vcl::fsItalic, vcl::fsUnderline});
  ZORVSimpleLabel2->SetCursor(vcl::crHandPoint);
  ZORVSimpleLabel2->OnClick = [this](vcl::TObject* s) { ZORVSimpleLabel2Click(s); };

  if (Translator) Translator->TranslateFrame(this);
  // Runs after TranslateFrame and replaces the link's caption only when a real translation exists.
  TranslateLink();
}

void TFrameLogin::TranslateLink() {
  if (!Translator) return;
  const WideString text = Translator->GetCaption("FrameLogin", "ZORVSimpleLabel2");
  // A lookup that gives back the control's own name counts as having no translation.
  if (!text.empty() && text != u"ZORVSimpleLabel2") ZORVSimpleLabel2->SetCaption(text);
}

void TFrameLogin::ZORVColorButtonLoginClick(vcl::TObject*) {
  TFormZORV* form = FormZORV;
  if (!form) return;
  WideString name = TNTEditUsername->Text(), password = TNTEditPassword->Text();
  Tools.TrimSpaces(name);
  Tools.TrimSpaces(password);
  // If either field is empty after trimming, nothing happens and the page stays.
  if (name.empty() || password.empty()) return;

  // Both ini-ready flags are cleared before the new user's data is set.
  form->FlgUserIniReady = false;
  form->FlgTrainingIniReady = false;
  form->UserName = vcl::WideToAnsi(name);
  // The hash is taken from the Ansi form of the password. Frame84 later checks a typed password
  // against this value.
  form->PasswordHash = Tools.MD5Hex(vcl::WideToAnsi(password));

  const bool automatic = CheckBoxAutoLogin->Checked();
  {
    // The block ends the ini object's lifetime before the page is hidden and the message is
    // posted.
    TIniFileZORV ini(form->UserIniPath);
    ini.WriteBool("login", "autologin", automatic);
    if (Frame81) Frame81->CheckBoxAutoLogin->SetChecked(automatic);
    // Auto-login forces saving the user name, with that check box checked and locked, stores the
    // protected hash and turns on autostart.
    if (automatic) {
      if (Frame81) {
        Frame81->CheckBoxSaveUserName->SetChecked(true);
        Frame81->CheckBoxSaveUserName->SetEnabled(false);
      }
      ini.WriteString("login", "username", Tools.ScrambleIniValue(form->UserName));
      ini.WriteString("login", "password", shell::ProtectPasswordHash(form->PasswordHash));
      if (Frame81) Frame81->ZORVColorCheckAutoStart->SetChecked(true);
    } else {
      if (Frame81) Frame81->CheckBoxSaveUserName->SetEnabled(true);
      if (Frame81 && Frame81->CheckBoxSaveUserName->Checked())
        ini.WriteString("login", "username", Tools.ScrambleIniValue(form->UserName));
      // Without auto-login, the password entry is emptied. The user name is written only when
      // saving it is checked, and otherwise the existing entry is left as it is.
      ini.WriteString("login", "password", "");
    }
  }
  SetVisible(false);
  if (form->FlgMinimize) form->HideToTray();
  form->SyncState = TFormZORV::kStateLogin;
  // Posted rather than called, so the login step runs after this click handler has returned.
  PostMessage(form->Handle(), zorvmsg::SyncStep, 0, 0);
}

void TFrameLogin::ZORVColorButtonExitClick(vcl::TObject*) {
  if (!FormZORV) return;
  // The quit flag is set before Close, so the main form can tell a real exit from other closes.
  FormZORV->FlgQuit = true;
  FormZORV->Close();
}

AnsiString TFrameLogin::ForgottenPasswordAddress(const AnsiString& webHost, const AnsiString& sourceLanguage) {
  return "http://" + webHost + "/index.php?&page=ok&msg=28&lang=" + TTools::LangToWebCode(sourceLanguage);
}

AnsiString TFrameLogin::WebHostSetting() { return TFormZORV::WebHostSetting(); }

void TFrameLogin::ZORVSimpleLabel2Click(vcl::TObject*) {
  // With no main form, the language is empty and nothing is opened.
  const AnsiString address =
      ForgottenPasswordAddress(WebHostSetting(), FormZORV ? FormZORV->SourceLanguage : AnsiString());
  if (FormZORV) FormZORV->ShowBrowser(address, false, false, WideString());
}
