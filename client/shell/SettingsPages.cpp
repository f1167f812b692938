/*
 * Builds three settings sub-pages in code and stores each choice the moment it is made. TFrame81
 * holds the language and the font, which go to the per-user INI and, once loaded, to the training
 * INI before every window is retranslated. It also holds the login and start-up options, kept in
 * the per-user INI and the registry, the web page buttons, and log sending as a file transfer or
 * as an SQL insert. TFrame82 holds the level details and sound options, and TFrame83 the own card
 * and call availability. Every write to the training INI waits on SettingsLoaded.
 */
#include "client/shell/SettingsPages.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "client/controls/MsgTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/Form_SetFreeTime.h"
#include "client/conversation/pages/FrameSearchPartner.h"
#include "client/drills/pages/Frame1.h"
#include "client/export/pages/Frame6.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "client/shell/FormZORV.h"
#include "client/shell/Frame8.h"
#include "client/shell/FrameLogin.h"
#include "client/shell/SavedLogin.h"
#include "client/shell/SettingsControls.h"
#include "client/tests/pages/Frame2.h"
#include "platform/win/Registry.h"

// Global page pointers; RetranslateAll checks Frame82 and the other pages for null before it
// touches them.
TFrame81* Frame81 = nullptr;
TFrame82* Frame82 = nullptr;
TFrame83* Frame83 = nullptr;

using namespace settingsui;

namespace {

// The gateway takes one statement of at most this much log (64000 hex digits).
constexpr size_t kLogTail = 32000;
// The service's administrator account, which receives the logs as files.
constexpr int32_t kAdminUserId = 1867;

// Gives each sub-page the same setup: a 617 by 340 area at the parent's origin, the panel colour,
// and Tahoma at a character height of 11 pixels (a negative VCL height). The page starts hidden.
void SubPageFrame(vcl::TFrame* frame, const char* name) {
  frame->SetName(name);
  frame->SetBounds(0, 0, 617, 340);
  frame->SetColor(kPanelColor);
  frame->Font()->SetName("Tahoma");
  frame->Font()->SetHeight(-11);
  frame->SetVisible(false);
}

// True only once FormZORV exists and its training settings are ready. Until then a click changes
// only the control and nothing reaches the training INI.
bool SettingsLoaded() { return FormZORV && FormZORV->FlgTrainingIniReady; }

// Writes one integer to the training INI, so a bool becomes 0 or 1. Before the settings are loaded
// it does nothing.
void WriteTraining(const char* section, const char* key, int value) {
  if (!SettingsLoaded()) return;
  TIniFileZORV ini(FormZORV->TrainingIniFile);
  ini.WriteInteger(section, key, value);
}

}  // namespace

// ---- TFrame81 ----

TFrame81::TFrame81(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  // Lays the page out by hand. The left column starts at x 12 with values at x 130; the right
  // column starts at x 320 with buttons at x 500. Handlers are bound only after all controls
  // exist, and translation runs last so it can replace the default captions.
  SubPageFrame(this, "Frame81");
  MakeLabel(this, this, "TntLabelTraining", 12, 14, u"Tanulás");
  ZORVComboBoxTRAINING = Combo(this, this, "ZORVComboBoxTRAINING", 130, 10, 170);
  MakeLabel(this, this, "TntLabelLanguage", 12, 40, u"Program nyelve");
  ZORVComboBoxLanguages = Combo(this, this, "ZORVComboBoxLanguages", 130, 36, 170);
  MakeLabel(this, this, "TntLabelFont", 12, 66, u"Betűtípus");
  ZORVSimpleLabelFont = Value(this, this, "ZORVSimpleLabelFont", 130, 66, 136);
  ZORVSimpleLabelFont->SetCaption(u"Tahoma");
  ZORVColorButtonSelectFont = Button(this, this, "ZORVColorButtonSelectFont", 272, 62, 28, u"...");
  ZORVColorButtonSelectFont->SetHint(u"Betűtípus kiválasztása");
  ZORVColorCheckAutoStart =
      Check(this, this, "ZORVColorCheckAutoStart", 12, 94, 290, u"Automatikus betöltés a Windows indításakor");
  CheckBoxAutoLogin = Check(this, this, "CheckBoxAutoLogin", 12, 116, 290, u"Automatikus bejelentkezés");
  CheckBoxSaveUserName =
      Check(this, this, "CheckBoxSaveUserName", 12, 138, 290, u"Felhasználónév megjegyzése", true);
  CheckBoxRunWizard = Check(this, this, "CheckBoxRunWizard", 12, 160, 290, u"ZORV Varázsló automatikus indítása", true);
  ZORVColorCheckSpelling =
      Check(this, this, "ZORVColorCheckSpelling", 12, 192, 290, u"Helyesírás ellenőrzés  (chat, szótárazás)");
  ZORVColorCheckTranslation = Check(this, this, "ZORVColorCheckTranslation", 12, 214, 290, u"Fordítási segéd (chat)");
  MakeLabel(this, this, "TntLabelTimeZone", 12, 250, u"Időzóna");
  // A zone's name is long ("(GMT+01:00) Central Europe Standard Time"): its line is free to the
  // right, where the other column's buttons end above it.
  ZORVSimpleLabelTimeZone = Value(this, this, "ZORVSimpleLabelTimeZone", 130, 250, 300);
  ZORVColorButtonSelectIdozona = Button(this, this, "ZORVColorButtonSelectIdozona", 436, 246, 28, u"...");
  ZORVColorButtonSelectIdozona->SetHint(u"Időzóna kiválasztása");

  MakeLabel(this, this, "TntLabelPassword", 320, 14, u"ZORV jelszó módosítás");
  ZORVColorButtonChgPassword = Button(this, this, "ZORVColorButtonChgPassword", 500, 10, 97, u"Megnyitás");
  MakeLabel(this, this, "TntLabelPayment", 320, 44, u"ZORV fizetés");
  ZORVColorButton4 = Button(this, this, "ZORVColorButton4", 500, 40, 97, u"Megnyitás");
  MakeLabel(this, this, "TntLabelSendLog", 320, 94, u"Program log küldése");
  ZORVColorButtonSendLog = Button(this, this, "ZORVColorButtonSendLog", 500, 90, 97, u"Küldés");
  MakeLabel(this, this, "TntLabelSendQzLog", 320, 124, u"Kommunikációs log küldése");
  ZORVColorButtonSendQzLog = Button(this, this, "ZORVColorButtonSendQzLog", 500, 120, 97, u"Küldés");
  MakeLabel(this, this, "TntLabelSendTesztLog", 320, 154, u"Teszt log küldése");
  ZORVColorButtonSendTesztLog = Button(this, this, "ZORVColorButtonSendTesztLog", 500, 150, 97, u"Küldés");

  // The dialog offers only size 8 and no vector fonts. Apply previews a face through
  // FontDialogApply, while OK in ZORVColorButtonSelectFontClick also stores it.
  FontDialog = new vcl::TFontDialog(this);
  FontDialog->SetName("FontDialog");
  FontDialog->SetOptions(vcl::TFontDialogOptions{vcl::fdApplyButton, vcl::fdNoVectorFonts, vcl::fdLimitSize});
  FontDialog->SetMinFontSize(8);
  FontDialog->SetMaxFontSize(8);
  FontDialog->OnApply = [this](vcl::TObject* s, HWND w) { FontDialogApply(s, w); };

  ZORVComboBoxLanguages->OnChange = [this](vcl::TObject* s) { ZORVComboBoxLanguagesChange(s); };
  ZORVComboBoxTRAINING->OnChange = [this](vcl::TObject* s) { ZORVComboBoxTRAININGChange(s); };
  ZORVColorButtonSelectFont->OnClick = [this](vcl::TObject* s) { ZORVColorButtonSelectFontClick(s); };
  ZORVColorCheckAutoStart->OnClick = [this](vcl::TObject* s) { ZORVColorCheckAutoStartClick(s); };
  CheckBoxAutoLogin->OnClick = [this](vcl::TObject* s) { CheckBoxAutoLoginClick(s); };
  CheckBoxSaveUserName->OnClick = [this](vcl::TObject* s) { CheckBoxSaveUserNameClick(s); };
  CheckBoxRunWizard->OnClick = [this](vcl::TObject* s) { CheckBoxRunWizardClick(s); };
  ZORVColorCheckSpelling->OnClick = [this](vcl::TObject* s) { ZORVColorCheckSpellingClick(s); };
  ZORVColorCheckTranslation->OnClick = [this](vcl::TObject* s) { ZORVColorCheckTranslationClick(s); };
  ZORVColorButtonSendLog->OnClick = [this](vcl::TObject* s) { ZORVColorButtonSendLogClick(s); };
  ZORVColorButtonSendQzLog->OnClick = [this](vcl::TObject* s) { ZORVColorButtonSendQzLogClick(s); };
  ZORVColorButtonSendTesztLog->OnClick = [this](vcl::TObject* s) { ZORVColorButtonSendTesztLogClick(s); };
  ZORVColorButtonSelectIdozona->OnClick = [this](vcl::TObject* s) { ZORVColorButtonSelectIdozonaClick(s); };
  ZORVColorButtonChgPassword->OnClick = [this](vcl::TObject* s) { ZORVColorButtonChgPasswordClick(s); };
  ZORVColorButton4->OnClick = [this](vcl::TObject* s) { ZORVColorButton2Click(s); };
  if (Translator) Translator->TranslateFrame(this);
}

void TFrame81::ZORVComboBoxLanguagesChange(vcl::TObject*) {
  if (!Translator || !FormZORV) return;
  // The language code is the first three characters of the chosen entry's text.
  const AnsiString code = vcl::WideToAnsi(ZORVComboBoxLanguages->Text()).substr(0, 3);
  // If the Translator refuses the code, nothing is stored, set or retranslated.
  if (!Translator->SetLanguage(code)) return;
  {
    TIniFileZORV ini(FormZORV->UserIniPath);
    ini.WriteString("base", "language", code);
  }
  if (SettingsLoaded()) {
    TIniFileZORV ini(FormZORV->TrainingIniFile);
    ini.WriteString("base", "language", code);
  }
  FormZORV->Language = code;
  RetranslateAll();
}

void TFrame81::ZORVColorButtonSelectFontClick(vcl::TObject*) {
  if (!Translator || !FormZORV) return;
  // The dialog opens on the face the page shows and on the charset chosen last.
  FontDialog->Font()->SetName(vcl::WideToAnsi(ZORVSimpleLabelFont->Caption()));
  FontDialog->Font()->SetCharset(Charset);
  if (!FontDialog->Execute()) return;
  const AnsiString face = FontDialog->Font()->Name();
  Charset = static_cast<uint8_t>(FontDialog->Font()->Charset());
  Translator->SetFont(face, Charset);
  // The first pass writes the per-user INI. The second writes the training INI, but the break
  // skips it until the settings are loaded.
  for (bool training : {false, true}) {
    if (training && !SettingsLoaded()) break;
    TIniFileZORV ini(training ? FormZORV->TrainingIniFile : FormZORV->UserIniPath);
    ini.WriteString("base", "font", face);
    ini.WriteInteger("base", "charset", Charset);
  }
  FormZORV->FontName = face;
  FormZORV->Charset = Charset;
  ZORVSimpleLabelFont->SetCaption(vcl::AnsiToWide(face));
  RetranslateAll();
}

// Does the same as OK but writes no INI file, so the applied face is not stored.
void TFrame81::FontDialogApply(vcl::TObject*, HWND) {
  if (!Translator || !FormZORV) return;
  const AnsiString face = FontDialog->Font()->Name();
  Charset = static_cast<uint8_t>(FontDialog->Font()->Charset());
  Translator->SetFont(face, Charset);
  FormZORV->FontName = face;
  FormZORV->Charset = Charset;
  ZORVSimpleLabelFont->SetCaption(vcl::AnsiToWide(face));
  RetranslateAll();
}

void TFrame81::ZORVColorButtonSelectIdozonaClick(vcl::TObject*) {
  if (!FormZORV) return;
  FormZORV->LeaveCurrentFrame();
  FormZORV->ShowFrameTimeZone();
}

void TFrame81::ZORVColorButtonChgPasswordClick(vcl::TObject*) { OpenWebPage("chepass"); }
void TFrame81::ZORVColorButton2Click(vcl::TObject*) { OpenWebPage("penzugy"); }

// Builds an https address on the configured web host; for example, "chepass" gives
// index.php?page=chepass&lang= followed by the web code of the source language.
void TFrame81::OpenWebPage(const char* page) {
  if (!FormZORV) return;
  FormZORV->ShowBrowser("https://" + TFormZORV::WebHostSetting() + "/index.php?page=" + page +
                            "&lang=" + TTools::LangToWebCode(FormZORV->SourceLanguage),
                        true, false, WideString());
}

// Adds or removes the per-user Run value that starts the program minimised. Turning it on ticks
// and locks automatic login, even when a registry error is reported. Turning it off ignores
// registry errors and unlocks the login box without unticking it.
void TFrame81::ZORVColorCheckAutoStartClick(vcl::TObject*) {
  if (!FormZORV) return;
  TRegistry registry;
  registry.RootKey = HKEY_CURRENT_USER;
  if (ZORVColorCheckAutoStart->Checked()) {
    try {
      // OpenKey with true creates the Run key if it is missing. The path is quoted so that spaces
      // in it survive.
      if (registry.OpenKey(kRunKey, true))
        registry.WriteString("ZORV.EXE", "\"" + vcl::WideToAnsi(FormZORV->ExePath) + "\" /Minimize");
    } catch (const ERegistryException&) {
      if (FormZORV->MsgTools) FormZORV->MsgTools->Error("ERROR!");
    }
    registry.CloseKey();
    // Starting by itself is only of use when the login needs nobody either.
    CheckBoxAutoLogin->SetChecked(true);
    CheckBoxAutoLogin->SetEnabled(false);
  } else {
    try {
      // Opening without creating means a missing key leaves nothing to delete.
      if (registry.OpenKey(kRunKey, false)) registry.DeleteValue("ZORV.EXE");
    } catch (const ERegistryException&) {
    }
    registry.CloseKey();
    CheckBoxAutoLogin->SetEnabled(true);
  }
}

namespace {

// Sets a box without running its click handler, so showing stored values writes nothing back. The
// handler is moved out and then put back.
void SetCheckedUnstored(TZORVColorCheck* box, bool checked) {
  auto handler = std::move(box->OnClick);
  box->OnClick = nullptr;
  box->SetChecked(checked);
  box->OnClick = std::move(handler);
}

}  // namespace

// For example, (true, false) shows both boxes ticked and the name box disabled, while (false,
// true) shows only the name box ticked and leaves it enabled.
void TFrame81::ShowStoredLogin(bool autoLogin, bool saveUserName) {
  SetCheckedUnstored(CheckBoxAutoLogin, autoLogin);
  SetCheckedUnstored(CheckBoxSaveUserName, saveUserName || autoLogin);
  // An automatic login always remembers the name.
  CheckBoxSaveUserName->SetEnabled(!autoLogin);
}

// Call this after ShowStoredLogin, because the lock reads the login box's current tick.
void TFrame81::ShowStoredAutoStart(bool registered) {
  SetCheckedUnstored(ZORVColorCheckAutoStart, registered);
  // Locked only as the learner's own tick leaves it: a program that starts by itself and logs in
  // by itself. An entry without a stored automatic login leaves that box to the learner.
  CheckBoxAutoLogin->SetEnabled(!(registered && CheckBoxAutoLogin->Checked()));
}

// Stores the choice at once in the per-user INI. When on, it stores the scrambled name and the
// protected digest and locks the name box ticked. When off, it stores the name only if the name
// box is ticked, plus a scrambled empty password.
void TFrame81::CheckBoxAutoLoginClick(vcl::TObject*) {
  if (!FormZORV) return;
  TIniFileZORV ini(FormZORV->UserIniPath);
  const bool on = CheckBoxAutoLogin->Checked();
  ini.WriteBool("login", "autologin", on);
  FormZORV->AutoLogin = on;
  if (on) {
    ini.WriteString("login", "username", TTools::ScrambleIniValue(FormZORV->UserName));
    // Without data protection this stores an empty value, which a later read takes to mean that no
    // password is remembered.
    ini.WriteString("login", "password", shell::ProtectPasswordHash(FormZORV->PasswordHash));
    CheckBoxSaveUserName->SetChecked(true);
    CheckBoxSaveUserName->SetEnabled(false);
  } else {
    ini.WriteString("login", "username",
                    TTools::ScrambleIniValue(CheckBoxSaveUserName->Checked() ? FormZORV->UserName : AnsiString()));
    ini.WriteString("login", "password", TTools::ScrambleIniValue(""));
    CheckBoxSaveUserName->SetEnabled(true);
  }
}

// Writes the box's flag, and writes the scrambled name whenever this box or automatic login is
// ticked; otherwise it writes an empty name.
void TFrame81::CheckBoxSaveUserNameClick(vcl::TObject*) {
  if (!FormZORV) return;
  TIniFileZORV ini(FormZORV->UserIniPath);
  ini.WriteBool("login", "saveusername", CheckBoxSaveUserName->Checked());
  FormZORV->SaveUserName = CheckBoxSaveUserName->Checked();
  const bool remember = CheckBoxSaveUserName->Checked() || CheckBoxAutoLogin->Checked();
  ini.WriteString("login", "username", TTools::ScrambleIniValue(remember ? FormZORV->UserName : AnsiString()));
}

// Only a logged-in learner's choice is stored, as the entry's text in the user INI. The message
// that follows appears only once the training settings are loaded.
void TFrame81::ZORVComboBoxTRAININGChange(vcl::TObject*) {
  if (!FormZORV || !FormZORV->FlgLoggedIn) return;
  {
    TIniFileZORV ini(FormZORV->UserIniFile);
    ini.WriteWideString("login", "training", ZORVComboBoxTRAINING->Text());
  }
  if (SettingsLoaded() && FormZORV->MsgTools) FormZORV->MsgTools->Message("MSG#CHANGETRAINING");
}

// Stored inverted: a ticked box writes disabled=0.
void TFrame81::CheckBoxRunWizardClick(vcl::TObject*) { WriteTraining("wizard", "disabled", !CheckBoxRunWizard->Checked()); }
void TFrame81::ZORVColorCheckSpellingClick(vcl::TObject*) {
  WriteTraining("spelling", "enabled", ZORVColorCheckSpelling->Checked());
}
void TFrame81::ZORVColorCheckTranslationClick(vcl::TObject*) {
  WriteTraining("translation", "enabled", ZORVColorCheckTranslation->Checked());
}

// Each button names its log file in the all-users folder, the text type stored with it, which
// ExecSQL call form is used, and the transfer name.
void TFrame81::ZORVColorButtonSendLogClick(vcl::TObject* Sender) {
  SendLog(Sender, u"zorv.log", "zorv", false, "zorvadmin,");
}
void TFrame81::ZORVColorButtonSendQzLogClick(vcl::TObject* Sender) {
  SendLog(Sender, u"zorvqzlogz.log", "zorvqz", true, "zorvadmin");
}
void TFrame81::ZORVColorButtonSendTesztLogClick(vcl::TObject* Sender) {
  SendLog(Sender, u"zorvscp.log", "zorvscp", true, "zorvadmin");
}

// Sends one log. While the communication session is logged in, the whole file goes to the
// administrator; otherwise the last kLogTail bytes go as hex in an SQL insert. Messages appear
// only for a real click (non-null Sender) and only when MsgTools exists.
void TFrame81::SendLog(vcl::TObject* Sender, const char16_t* file, const char* textType, bool ping,
                       const char* transferName) {
  if (!FormZORV) return;
  const WideString path = FormZORV->AllUsersFolder + file;
  // With the communication session up the administrator gets the whole file; its transfer window
  // shows how it goes, and a refusal is the binding's to report.
  if (FormZORV->VoiceComm && FormZORV->VoiceComm->LoggedIn) {
    FormZORV->VoiceComm->TransferFile(kAdminUserId, transferName, path, WideString());
    return;
  }
  std::ifstream in(foundation::ToFsPath(path), std::ios::binary);
  if (!in) {
    if (Sender && FormZORV->MsgTools) FormZORV->MsgTools->Error("ERROR!");
    return;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Keeps at most the last 32000 bytes. A 50000-byte log is sent from byte 18000, and a 1000-byte
  // log is sent whole.
  const size_t from = bytes.size() > kLogTail ? bytes.size() - kLogTail : 0;
  const AnsiString hex = TTools::BytesToHex(bytes.data() + from, static_cast<int>(bytes.size() - from));
  // The same text of the same kind from the same user is one log, whenever sent: the statement
  // run again after a lost reply stores nothing more. The text is named once (a derived row), so
  // the statement stays about as long as the log it carries.
  const AnsiString statement = "INSERT INTO userlog (username, texttype, text) SELECT u, t, x FROM (SELECT '" +
                               TTools::EscapeSQL(FormZORV->UserName) + "' AS u, '" + textType + "' AS t, '" + hex +
                               "' AS x) AS r WHERE NOT EXISTS (SELECT id FROM userlog WHERE username=r.u and "
                               "texttype=r.t and text=r.x)";
  // The ping logs pass two arguments to ExecSQL and the program log three. The result only chooses
  // between the OK and error messages.
  const bool ok = ping ? FormZORV->ExecSQL(statement, false) : FormZORV->ExecSQL(statement, false, false);
  if (!Sender || !FormZORV->MsgTools) return;
  if (ok)
    FormZORV->MsgTools->Message("OK!");
  else
    FormZORV->MsgTools->Error("ERROR!");
}

// Translates the main window, the frames it owns, and every other open form with its frames. It
// then sets, by key, the captions and texts that code fills in.
void TFrame81::RetranslateAll() {
  if (!Translator || !FormZORV) return;
  Translator->TranslateForm(FormZORV);
  // Every page the main window owns, in the order they were made, with the panels those pages hold
  // (the partner search of the conversation pages); then the dialogs there are.
  std::function<void(vcl::TComponent*)> framesOf = [&framesOf](vcl::TComponent* owner) {
    for (int i = 0; i < owner->ComponentCount(); ++i)
      if (auto* frame = dynamic_cast<vcl::TCustomFrame*>(owner->Components(i))) {
        Translator->TranslateFrame(frame);
        framesOf(frame);
      }
  };
  framesOf(FormZORV);
  // Screen's form list also holds the main window, which is skipped because it was translated
  // above.
  for (int i = 0; i < vcl::Screen->FormCount(); ++i)
    if (vcl::TCustomForm* form = vcl::Screen->Forms(i); form && form != FormZORV) {
      Translator->TranslateForm(form);
      framesOf(form);
    }
  if (FrameLogin) FrameLogin->TranslateLink();
  FormZORV->UpdateSpeakerCaption();
  // There are level captions only for levels 0 to 5; for example, level 3 uses FRAME8#LEVEL3. Any
  // other level leaves the label as it was.
  if (Frame82 && FormZORV->TrainingLevel >= 0 && FormZORV->TrainingLevel <= 5)
    Frame82->TntLabelSavedLevel->SetCaption(
        FormZORV->TranslateKey("FRAME8#LEVEL" + std::to_string(FormZORV->TrainingLevel)));
  // For a target other than ENG, the first English sound box is reworded with FRAME82#SAYDST. For
  // ENG it keeps the caption the frame translation gave it.
  if (Frame82 && FormZORV->FlgLoggedIn && FormZORV->TargetLanguage != "ENG")
    Frame82->ZORVColorCheckSayENG->SetCaption(FormZORV->TranslateKey("FRAME82#SAYDST"));
  // The heading is the settings page's only while that page is on show (a language chosen by the
  // login chain arrives here too).
  if (FormZORV->PageCaption && Frame8 && Frame8->Visible())
    FormZORV->PageCaption->SetCaption(FormZORV->TranslateKey("FRAME8#HEADER"));
  // The search pages' sex filters show their text by code.
  for (TFrame_SearchPartner* page : {static_cast<TFrame_SearchPartner*>(Frame_SearchPartner1),
                                     static_cast<TFrame_SearchPartner*>(Frame_SearchPartner2),
                                     static_cast<TFrame_SearchPartner*>(Frame_SearchPartner3)})
    if (page && page->ZORVSimpleLabelSex) {
      // Filter 0 clears the text, and 1 and 2 show the woman and man keys. Values outside 0 to 2
      // leave the label unchanged.
      static constexpr const char* kSexKeys[] = {nullptr, "FRAME31#RESULT1_WOMAN", "FRAME31#RESULT1_MAN"};
      const int sex = page->SexFilter;
      if (sex >= 0 && sex <= 2)
        page->ZORVSimpleLabelSex->SetCaption(kSexKeys[sex] ? FormZORV->TranslateKey(kSexKeys[sex]) : WideString());
    }
  // Notices the pages fill by code.
  if (Frame1) Frame1->TntMemoGridMsg->SetText(FormZORV->TranslateKey("FRAME1#NOLESSON"));
  if (Frame2) Frame2->TntMemoGridMsg->SetText(FormZORV->TranslateKey("FRAME2#NOTESZT"));
  if (Frame6) Frame6->TntMemoGridMsg->SetText(FormZORV->TranslateKey("FRAME6#NOLESSON"));
  if (Form_SetFreeTime)
    Form_SetFreeTime->TntMemoSetFreeTimeMsg->SetText(FormZORV->TranslateKey("FORMSETFREETIME#COMMENT"));
  if (FormZORV->PageInfoImage) FormZORV->PageInfoImage->SetHint(FormZORV->TranslateKey("HINT#IMAGEINFO"));
  if (FormZORV->BrowserCloseImage) FormZORV->BrowserCloseImage->SetHint(FormZORV->TranslateKey("HINT#IMAGECLOSE"));
}

// ---- TFrame82 ----

TFrame82::TFrame82(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  // Level page: five captions beside value labels that start empty, a button for the base data,
  // three sound boxes ticked by default, and a download box left clear.
  SubPageFrame(this, "Frame82");
  MakeLabel(this, this, "TntLabel1", 12, 14, u"Tudásszint:");
  MakeLabel(this, this, "TntLabel2", 12, 36, u"Könyv címe:");
  MakeLabel(this, this, "TntLabel3", 12, 58, u"Iskola neve:");
  MakeLabel(this, this, "TntLabel4", 12, 80, u"Tanfolyam:");
  MakeLabel(this, this, "TntLabel5", 12, 102, u"Tanár neve:");
  TntLabelSavedLevel = Value(this, this, "TntLabelSavedLevel", 120, 14, 300);
  TntLabelSavedBook = Value(this, this, "TntLabelSavedBook", 120, 36, 300);
  TntLabelSavedSchool = Value(this, this, "TntLabelSavedSchool", 120, 58, 300);
  TntLabelSavedCourse = Value(this, this, "TntLabelSavedCourse", 120, 80, 300);
  TntLabelSavedTeacher = Value(this, this, "TntLabelSavedTeacher", 120, 102, 300);
  ZORVColorButtonSetBase = Button(this, this, "ZORVColorButtonSetBase", 440, 98, 97, u"Módosítás");
  ZORVColorCheckSaySRC =
      Check(this, this, "ZORVColorCheckSaySRC", 12, 150, 400, u"Hangok kimondása a forrás nyelven", true);
  ZORVColorCheckSayENG =
      Check(this, this, "ZORVColorCheckSayENG", 12, 174, 400, u"Hangok kimondása angolul (brit kiejtéssel)", true);
  ZORVColorCheckSayBRE =
      Check(this, this, "ZORVColorCheckSayBRE", 12, 198, 400, u"Hangok kimondása angolul (amerikai kiejtéssel)", true);
  ZORVColorCheckLoadSPX =
      Check(this, this, "ZORVColorCheckLoadSPX", 12, 238, 400, u"Hangok letöltése PDA-n való lejátszáshoz");
  ZORVColorCheckSaySRC->OnClick = [this](vcl::TObject* s) { ZORVColorCheckSaySRCClick(s); };
  ZORVColorCheckSayENG->OnClick = [this](vcl::TObject* s) { ZORVColorCheckSayENGClick(s); };
  ZORVColorCheckSayBRE->OnClick = [this](vcl::TObject* s) { ZORVColorCheckSayBREClick(s); };
  ZORVColorCheckLoadSPX->OnClick = [this](vcl::TObject* s) { ZORVColorCheckLoadSPXClick(s); };
  ZORVColorButtonSetBase->OnClick = [this](vcl::TObject* s) { ZORVColorButtonSetBaseClick(s); };
  if (Translator) Translator->TranslateFrame(this);
}

// Each sound box writes its bool to the say section, but only once the settings are loaded.
void TFrame82::ZORVColorCheckSaySRCClick(vcl::TObject*) { WriteTraining("say", "src", ZORVColorCheckSaySRC->Checked()); }
void TFrame82::ZORVColorCheckSayENGClick(vcl::TObject*) { WriteTraining("say", "eng", ZORVColorCheckSayENG->Checked()); }
void TFrame82::ZORVColorCheckSayBREClick(vcl::TObject*) { WriteTraining("say", "bre", ZORVColorCheckSayBRE->Checked()); }

// The SettingsLoaded check also guarantees that FormZORV is not null for the thread calls below.
void TFrame82::ZORVColorCheckLoadSPXClick(vcl::TObject*) {
  if (!SettingsLoaded()) return;
  const bool on = ZORVColorCheckLoadSPX->Checked();
  WriteTraining("load", "spx", on);
  // The thread is started or stopped only when its state differs from the box; otherwise nothing
  // changes.
  if (on && !FormZORV->ThreadVoiceSpx)
    FormZORV->StartThreadVoiceSpx();
  else if (!on && FormZORV->ThreadVoiceSpx)
    FormZORV->StopThreadVoiceSpx();
}

void TFrame82::ZORVColorButtonSetBaseClick(vcl::TObject*) {
  if (!FormZORV) return;
  FormZORV->LeaveCurrentFrame();
  FormZORV->ShowFrameBase(false);
}

// ---- TFrame83 ----

TFrame83::TFrame83(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  // The own card panel holds a stretched 45-pixel picture, the real and user names, and two
  // buttons. Below it come three availability radios with the first chosen, a ticked auto-enable
  // box, a topics panel, and a save button that starts disabled.
  SubPageFrame(this, "Frame83");
  ZORVPanelOwn = Panel(this, this, "ZORVPanelOwn", 8, 8, 600, 61);
  ImageOwn = new vcl::TTntImage(this);
  Place(ImageOwn, ZORVPanelOwn, "ImageOwn", 8, 8, 45, 45);
  ImageOwn->SetStretch(true);
  ZORVSimpleLabelOwnRealName = Value(this, ZORVPanelOwn, "ZORVSimpleLabelOwnRealName", 64, 10, 250);
  ZORVSimpleLabelOwnUserName = Value(this, ZORVPanelOwn, "ZORVSimpleLabelOwnUserName", 64, 34, 250);
  ZORVColorButton1 = Button(this, ZORVPanelOwn, "ZORVColorButton1", 380, 18, 97, u"Megjelenítés");
  ZORVColorButtonHangUp = Button(this, ZORVPanelOwn, "ZORVColorButtonHangUp", 490, 18, 97, u"Módosítás");

  ZORVColorRadioIncomingCallEnabled =
      Radio(this, this, "ZORVColorRadioIncomingCallEnabled", 12, 84, 300, u"Elérhető (mindenki)");
  ZORVColorRadioIncomingCallEnabledPartner =
      Radio(this, this, "ZORVColorRadioIncomingCallEnabledPartner", 12, 108, 300, u"Elérhető (partnerek)");
  ZORVColorRadioIncomingCallDisabled =
      Radio(this, this, "ZORVColorRadioIncomingCallDisabled", 12, 132, 300, u"Nem elérhető");
  ZORVColorRadioIncomingCallEnabled->SetChecked(true);
  ColorCheckBoxIncomingCallAutoEnabled = Check(this, this, "ColorCheckBoxIncomingCallAutoEnabled", 12, 164, 450,
                                               u"Betöltődéskor automatikusan hívható állapotba kerül", true);
  MakeLabel(this, this, "TntLabelTopics", 12, 204, u"Kedvenc témáim:");
  Panel(this, this, "ZORVPanelTopics", 12, 222, 480, 80);
  ZORVColorButtonSaveTopics = Button(this, this, "ZORVColorButtonSaveTopics", 500, 277, 97, u"Mentés");
  ZORVColorButtonSaveTopics->SetEnabled(false);

  ZORVColorRadioIncomingCallEnabled->OnClick = [this](vcl::TObject* s) { ZORVColorRadioIncomingCallEnabledClick(s); };
  ZORVColorRadioIncomingCallEnabledPartner->OnClick = [this](vcl::TObject* s) {
    ZORVColorRadioIncomingCallEnabledPartnerClick(s);
  };
  ZORVColorRadioIncomingCallDisabled->OnClick = [this](vcl::TObject* s) { ZORVColorRadioIncomingCallDisabledClick(s); };
  ColorCheckBoxIncomingCallAutoEnabled->OnClick = [this](vcl::TObject* s) {
    ColorCheckBoxIncomingCallAutoEnabledClick(s);
  };
  ZORVColorButton1->OnClick = [this](vcl::TObject* s) { ZORVColorButton1Click(s); };
  ZORVColorButtonHangUp->OnClick = [this](vcl::TObject* s) { ZORVColorButtonHangUpClick(s); };
  if (Translator) Translator->TranslateFrame(this);
}

// Writes call/enabled as 0, 1 or 2. For 1 or 2 with the auto box ticked, it also writes
// call/autoenabled: 2 with the partners radio on, 1 otherwise. Choosing 0 leaves autoenabled as
// stored.
void TFrame83::SaveAvailability(int value) {
  if (!SettingsLoaded()) return;
  WriteTraining("call", "enabled", value);
  if (value != 0 && ColorCheckBoxIncomingCallAutoEnabled->Checked())
    WriteTraining("call", "autoenabled", ZORVColorRadioIncomingCallEnabledPartner->Checked() ? 2 : 1);
}

// The INI gets the passed value, while the session gets the state read back from the main window's
// controls after the three radios are copied onto them.
void TFrame83::AvailabilityChosen(int value) {
  if (!SettingsLoaded()) return;
  SaveAvailability(value);
  FormZORV->IncomingCallEnabled->SetChecked(ZORVColorRadioIncomingCallEnabled->Checked());
  FormZORV->IncomingCallEnabledPartner->SetChecked(ZORVColorRadioIncomingCallEnabledPartner->Checked());
  FormZORV->IncomingCallDisabled->SetChecked(ZORVColorRadioIncomingCallDisabled->Checked());
  // All users gives 1, partners only gives 2, and anything else gives 0.
  const int now = FormZORV->IncomingCallEnabled->Checked() ? 1 : FormZORV->IncomingCallEnabledPartner->Checked() ? 2 : 0;
  if (FormZORV->VoiceComm) FormZORV->VoiceComm->SetCallEnable(now);
}

void TFrame83::ZORVColorRadioIncomingCallEnabledClick(vcl::TObject*) { AvailabilityChosen(1); }
void TFrame83::ZORVColorRadioIncomingCallEnabledPartnerClick(vcl::TObject*) { AvailabilityChosen(2); }
void TFrame83::ZORVColorRadioIncomingCallDisabledClick(vcl::TObject*) { AvailabilityChosen(0); }

// Unticked stores 0. Ticked stores 2 when the partners radio is on and 1 otherwise, even while
// "not available" is chosen.
void TFrame83::ColorCheckBoxIncomingCallAutoEnabledClick(vcl::TObject*) {
  if (!SettingsLoaded()) return;
  int value = 0;
  if (ColorCheckBoxIncomingCallAutoEnabled->Checked()) value = ZORVColorRadioIncomingCallEnabledPartner->Checked() ? 2 : 1;
  WriteTraining("call", "autoenabled", value);
}

// Opens the learner's data sheet for their user id over http, with the translated browser heading.
void TFrame83::ZORVColorButton1Click(vcl::TObject*) {
  if (!FormZORV) return;
  FormZORV->ShowBrowser("http://" + TFormZORV::WebHostSetting() + "/adatlap.php?user=" + vcl::IntToStr(FormZORV->UserId),
                        false, true, FormZORV->TranslateKey("FRAMEBROWSER#HEADER"));
}

void TFrame83::ZORVColorButtonHangUpClick(vcl::TObject*) {
  if (!FormZORV) return;
  // The address carries a one-time web password: never over plain HTTP.
  FormZORV->ShowBrowser("https://" + TFormZORV::WebHostSetting() + "/index.php?page=up", true, false,
                        FormZORV->TranslateKey("FRAMEBROWSER#HEADER"));
}
