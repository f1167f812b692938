// The settings container and its four pages on the main window logged in as the demo learner
// against the reference service: tab switching and the linked-account reset, automatic start in
// the registry and its desktop entry, the logs sent into userlog, the language change, and the
// linked-account page against the server-command test peer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/foundation/FileSystem.h"
#include "client/foundation/IniFileZORV.h"
#include "client/shell/SavedLogin.h"
#include "client/tests/ScpComm.h"
#include "client/tests/pages/Frame2.h"
#include "client/drills/pages/Frame1.h"
#include "client/export/pages/Frame6.h"
#include "client/shell/Frame8.h"
#include "client/shell/Frame84.h"
#include "client/shell/FrameBase.h"
#include "client/shell/FrameBrowser.h"
#include "client/shell/FrameLogin.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/support/LoggedInFixture.h"
#include "support/LeakCheck.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/TestHooks.h"
#include "platform/win/Autostart.h"
#include "platform/win/Registry.h"
#include "platform/win/Shell.h"
#include "testbed/scp/ScpPeer.h"

namespace {

namespace fs = std::filesystem;
using shelltest::LoggedInTest;
namespace hooks = vcl::testhooks;

constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";

AnsiString RunValue() {
  TRegistry registry;
  AnsiString value;
  if (registry.OpenKeyReadOnly(kRunKey) && registry.ValueExists("ZORV.EXE")) value = registry.ReadString("ZORV.EXE");
  return value;
}

void WriteRunValue(const AnsiString& value) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kRunKey, true));
  registry.WriteString("ZORV.EXE", value);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

void Grab(vcl::TControl* control, const char* name) {
  fs::create_directories(ZORV_TEST_ARTIFACTS);
  EXPECT_TRUE(vcl::testhooks::GrabToPng(control, (fs::path(ZORV_TEST_ARTIFACTS) / name).string()));
}

class SettingsTest : public LoggedInTest {
 protected:
  void OpenSettings() {
    Form()->ZORVButtons[7]->Click();
    ASSERT_TRUE(Frame8->Visible());
  }
  // The one field of the first row of a query on the service.
  std::string Field(const std::string& query) {
    const testbed::GatewayOutcome out = Service().Execute("maribunda", "OpenSQL", query);
    EXPECT_TRUE(out.ok) << out.error;
    std::vector<AnsiString> fields;
    TTools::ParseReplyRow(std::string_view(out.body).substr(0, out.body.find("\r\n")), fields);
    return fields.empty() ? std::string() : fields[0];
  }
  // The userlog rows of the service: user name, text type, text.
  std::vector<std::vector<std::string>> UserLog() {
    return ServiceRows("SELECT username, texttype, text FROM userlog ORDER BY id");
  }
};

TEST_F(SettingsTest, TheContainerPreparesOnceSwitchesPagesAndEmptiesTheLinkedAccountPage) {
  ASSERT_TRUE(StartLoggedIn());
  // Same path, other case: not ours, so the box stays clear.
  WriteRunValue("\"" + vcl::WideToAnsi(Form()->ExePath) + "\" /minimize");
  OpenSettings();
  EXPECT_EQ(Frame8->CurrentTab, 1);
  EXPECT_EQ(Frame8->ZORVTab->TabIndex(), 0);
  EXPECT_TRUE(Frame81->Visible());
  EXPECT_FALSE(Frame81->ZORVColorCheckAutoStart->Checked());
  EXPECT_EQ(Frame83->ZORVSimpleLabelOwnUserName->Caption(), u"tanulo");
  EXPECT_EQ(Frame83->ZORVSimpleLabelOwnRealName->Caption(), Form()->UserFullName);
  EXPECT_EQ(Frame81->Parent(), Frame8->ZORVPanelParent);

  const struct {
    vcl::TTntLabel* tab;
    vcl::TFrame* page;
    const char* shot;
  } tabs[] = {{Frame8->TntLabelPageCtrl12, Frame82, "settings-learning.png"},
              {Frame8->TntLabelPageCtrl13, Frame83, "settings-conversation.png"},
              {Frame8->TntLabelPageCtrl14, Frame84, nullptr},
              {Frame8->TntLabelPageCtrl11, Frame81, nullptr}};
  for (const auto& t : tabs) {
    t.tab->Click();
    for (vcl::TFrame* p : {static_cast<vcl::TFrame*>(Frame81), static_cast<vcl::TFrame*>(Frame82),
                           static_cast<vcl::TFrame*>(Frame83), static_cast<vcl::TFrame*>(Frame84)})
      EXPECT_EQ(p->Visible(), p == t.page) << p->Name() << " after " << t.tab->Name();
    EXPECT_EQ(Frame8->ZORVTab->TabIndex(), Frame8->CurrentTab - 1);
    if (t.shot) Grab(Form(), t.shot);
  }

  // The ticket form opens where the other form lies; leaving the tab and coming back empties it.
  Frame8->TntLabelPageCtrl14Click(nullptr);
  Frame84->ZORVColorRadioIsNotMORB->SetChecked(true);
  EXPECT_TRUE(Frame84->ZORVColorButtonNext->Enabled());
  Frame84->ZORVColorButtonNext->Click();
  EXPECT_TRUE(Frame84->ZORVPanelIsNotMORB->Visible());
  EXPECT_EQ(Frame84->ZORVPanelIsNotMORB->Top(), 145);
  EXPECT_FALSE(Frame84->ZORVColorButtonNext->Enabled());
  EXPECT_TRUE(Frame84->ZORVColorButtonConnect2->Default());
  Frame84->TntEditTicket->SetText(u"T-1");
  Frame84->TNTEditZorvPassword->SetText(u"x");
  Grab(Form(), "settings-morb.png");
  Frame8->TntLabelPageCtrl12Click(nullptr);
  Frame8->TntLabelPageCtrl14Click(nullptr);
  EXPECT_TRUE(Frame84->TntEditTicket->Text().empty());
  EXPECT_TRUE(Frame84->TNTEditZorvPassword->Text().empty());
  EXPECT_FALSE(Frame84->ZORVPanelIsNotMORB->Visible());
  EXPECT_FALSE(Frame84->ZORVPanelIsMORB->Visible());
  EXPECT_FALSE(Frame84->ZORVColorRadioIsNotMORB->Checked());
  EXPECT_FALSE(Frame84->ZORVColorButtonNext->Enabled());

  // A second showing keeps the tab chosen last and runs no check again.
  WriteRunValue("\"" + vcl::WideToAnsi(Form()->ExePath) + "\" /Minimize");
  Form()->ZORVButtons[0]->Click();
  OpenSettings();
  EXPECT_EQ(Frame8->CurrentTab, 4);
  EXPECT_TRUE(Frame84->Visible());
  EXPECT_FALSE(Frame81->Visible());
  EXPECT_FALSE(Frame81->ZORVColorCheckAutoStart->Checked());
}

TEST_F(SettingsTest, AutomaticStartWritesAndDeletesTheRunValueAndItsDesktopEntry) {
  ASSERT_TRUE(StartLoggedIn());
  OpenSettings();
  const fs::path entry = win::AutostartEntryPath("ZORV.EXE");
  TFrame81* page = Frame81;
  // The first start registered the program; the container found it.
  EXPECT_TRUE(page->ZORVColorCheckAutoStart->Checked());
  EXPECT_TRUE(fs::exists(entry));
  page->ZORVColorCheckAutoStart->SetChecked(false);
  EXPECT_TRUE(RunValue().empty());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(page->CheckBoxAutoLogin->Enabled());
  page->CheckBoxAutoLogin->SetChecked(false);

  page->ZORVColorCheckAutoStart->SetChecked(true);
  EXPECT_EQ(RunValue(), "\"" + vcl::WideToAnsi(Form()->ExePath) + "\" /Minimize");
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_TRUE(page->CheckBoxAutoLogin->Checked());
  EXPECT_FALSE(page->CheckBoxAutoLogin->Enabled());
  {
    TIniFileZORV ini(Form()->UserIniPath);
    EXPECT_TRUE(ini.ReadBool("login", "autologin", false));
    EXPECT_EQ(TTools::UnscrambleIniValue(ini.ReadString("login", "username", "")), kUser);
    EXPECT_EQ(ini.ReadString("login", "password", "").rfind(shell::kProtectedPrefix, 0), 0u);
  }

  page->ZORVColorCheckAutoStart->SetChecked(false);
  EXPECT_TRUE(RunValue().empty());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(page->CheckBoxAutoLogin->Enabled());
  EXPECT_TRUE(page->CheckBoxAutoLogin->Checked());

  // Clearing automatic login while the name is remembered keeps the name and blanks the password.
  page->CheckBoxAutoLogin->SetChecked(false);
  TIniFileZORV ini(Form()->UserIniPath);
  EXPECT_FALSE(ini.ReadBool("login", "autologin", true));
  EXPECT_EQ(TTools::UnscrambleIniValue(ini.ReadString("login", "username", "")), kUser);
  EXPECT_EQ(TTools::UnscrambleIniValue(ini.ReadString("login", "password", "x")), "");
}

TEST_F(SettingsTest, OpeningAndLeavingTheSettingsWritesNothingAndTheBoxesShowWhatIsStored) {
  ASSERT_TRUE(StartLoggedIn());  // automatic login not ticked
  const fs::path files[] = {foundation::ToFsPath(Form()->UserIniPath), foundation::ToFsPath(Form()->UserIniFile),
                            foundation::ToFsPath(Form()->TrainingIniFile)};
  std::vector<std::string> before;
  for (const fs::path& f : files) before.push_back(ReadAll(f));
  const AnsiString run = RunValue();

  OpenSettings();
  TFrame81* page = Frame81;
  // The first start registered the program; the learner asked for no automatic login.
  EXPECT_TRUE(page->ZORVColorCheckAutoStart->Checked());
  EXPECT_FALSE(page->CheckBoxAutoLogin->Checked());
  EXPECT_TRUE(page->CheckBoxAutoLogin->Enabled());
  EXPECT_TRUE(page->CheckBoxSaveUserName->Checked());
  EXPECT_TRUE(page->CheckBoxSaveUserName->Enabled());
  for (vcl::TTntLabel* tab : {Frame8->TntLabelPageCtrl12, Frame8->TntLabelPageCtrl13, Frame8->TntLabelPageCtrl14,
                              Frame8->TntLabelPageCtrl11})
    tab->Click();
  Form()->ZORVButtons[0]->Click();
  ASSERT_FALSE(Frame8->Visible());

  for (size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(ReadAll(files[i]), before[i]) << files[i];
  EXPECT_EQ(RunValue(), run);
  TIniFileZORV ini(Form()->UserIniPath);
  EXPECT_FALSE(ini.ReadBool("login", "autologin", false));
  EXPECT_EQ(ini.ReadString("login", "password", "").rfind(shell::kProtectedPrefix, 0), std::string::npos);
}

TEST_F(SettingsTest, ALogIsSentAsHexOfItsLast32000BytesIntoUserlog) {
  ASSERT_TRUE(StartLoggedIn());
  OpenSettings();
  const fs::path folder = foundation::ToFsPath(Form()->AllUsersFolder);

  // The test log: longer, exactly as long and empty.
  const struct {
    size_t size;
    size_t sent;
  } rows[] = {{100000, 32000}, {32000, 32000}, {0, 0}};
  for (const auto& r : rows) {
    std::string bytes(r.size, '\0');
    for (size_t i = 0; i < r.size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    std::ofstream(folder / "zorvscp.log", std::ios::binary | std::ios::trunc) << bytes;
    const size_t before = UserLog().size();
    Frame81->ZORVColorButtonSendTesztLog->Click();
    const auto log = UserLog();
    ASSERT_EQ(log.size(), before + 1) << r.size;
    EXPECT_EQ(log.back()[0], kUser);
    EXPECT_EQ(log.back()[1], "zorvscp");
    EXPECT_EQ(log.back()[2].size(), 2 * r.sent);
    EXPECT_EQ(FromHex(log.back()[2]), bytes.substr(r.size - r.sent)) << r.size;
  }
  EXPECT_EQ(CountShown('M', "OK!"), 3);

  // The program log, which the program itself keeps appending to: what is sent is the 32000 bytes
  // that ended the file when it was read, after the 100000 bytes written here.
  std::string pattern(100000, 'a');
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>('a' + i % 23);
  std::ofstream(folder / "zorv.log", std::ios::binary | std::ios::trunc) << pattern;
  Frame81->ZORVColorButtonSendLogClick(nullptr);
  const auto log = UserLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back()[1], "zorv");
  ASSERT_EQ(log.back()[2].size(), 64000u);
  const std::string sent = FromHex(log.back()[2]);
  const std::string now = ReadAll(folder / "zorv.log");
  ASSERT_EQ(now.compare(0, pattern.size(), pattern), 0);
  bool found = false;
  for (size_t end = pattern.size(); end <= now.size() && !found; ++end) found = now.compare(end - 32000, 32000, sent) == 0;
  EXPECT_TRUE(found);
  EXPECT_EQ(CountShown('M', "OK!"), 3) << "started by code: nothing shown";
}

// The reply of the log's statement is cut after the service stored it, so the gateway worker sends
// it again (once, or on every try until it gives up): the log is stored once, and only a reply cut
// on every try is reported as a failure.
TEST_F(SettingsTest, ALogSentAgainAfterACutReplyIsStoredOnce) {
  ASSERT_TRUE(StartLoggedIn());
  OpenSettings();
  const fs::path folder = foundation::ToFsPath(Form()->AllUsersFolder);
  for (const int cuts : {1, 100}) {
    SCOPED_TRACE(cuts);
    const std::string bytes = "log of the try with " + std::to_string(cuts) + " cuts";
    std::ofstream(folder / "zorvscp.log", std::ios::binary | std::ios::trunc) << bytes;
    const size_t before = UserLog().size();
    const int ok = CountShown('M', "OK!"), failed = CountShown('E', "ERROR!");
    testbed::Fault cut;
    cut.kind = testbed::FaultKind::CloseMidReply;
    cut.count = cuts;
    cut.statementContains = "INSERT INTO userlog";
    Service().AddFault(cut);
    Frame81->ZORVColorButtonSendTesztLog->Click();
    Service().ClearFaults();
    const auto log = UserLog();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(FromHex(log.back()[2]), bytes);
    EXPECT_EQ(CountShown('M', "OK!") - ok, cuts == 1 ? 1 : 0);
    EXPECT_EQ(CountShown('E', "ERROR!") - failed, cuts == 1 ? 0 : 1);
  }
  // The same text sent once more is the same log.
  const size_t stored = UserLog().size();
  Frame81->ZORVColorButtonSendTesztLog->Click();
  EXPECT_EQ(UserLog().size(), stored);
}

TEST_F(SettingsTest, ALanguageChangeRetranslatesThePagesTheMainWindowAndItsMenus) {
  ASSERT_TRUE(StartLoggedIn());
  OpenSettings();
  vcl::TWideStrings* items = Frame81->ZORVComboBoxLanguages->GetItems();
  auto entry = [&](const char16_t* code) {
    for (int i = 0; i < items->Count(); ++i)
      if (items->Strings(i).substr(0, 3) == code) return i;
    return -1;
  };
  const int hun = entry(u"HUN"), eng = entry(u"ENG");
  ASSERT_GE(hun, 0);
  ASSERT_GE(eng, 0);
  // The test machine's locale may have chosen English; start from Hungarian either way.
  if (Frame81->ZORVComboBoxLanguages->GetItemIndex() != hun) Frame81->ZORVComboBoxLanguages->SetItemIndex(hun);
  Grab(Form(), "settings-system-hun.png");

  // Controls of the pages and the main window, and the items of the tray and program menus.
  auto caption = [](vcl::TComponent* c) {
    if (auto* item = dynamic_cast<vcl::TMenuItem*>(c)) return item->Caption();
    return static_cast<vcl::TControl*>(c)->Caption();
  };
  auto menuItem = [&](const char* name) { return Form()->FindComponent(name); };
  const struct {
    vcl::TComponent* component;
    const char16_t* hun;
    const char16_t* eng;
  } rows[] = {
      {Frame8->TntLabelPageCtrl11, u"Rendszer", u"System"},
      {Frame8->TntLabelPageCtrl12, u"Tanulás", u"Learning"},
      {Frame81->CheckBoxAutoLogin, u"Automatikus bejelentkezés", u"Automatic login"},
      {Frame83->ZORVColorRadioIncomingCallDisabled, u"Nem elérhető", u"Not available"},
      {Frame84->ZORVColorButtonNext, u"Tovább", u"Next"},
      {Form()->ZORVButtons[7], u"Beállítások", u"Settings"},
      {Form()->TntMenuItemZORVRestore, u"ZORV megnyitása", u"Open ZORV"},
      {Form()->IncomingCallEnabledPartner, u"Elérhető (partnerek)", u"Available (partners)"},
      {menuItem("Varzslindtsa1"), u"Varázsló indítása", u"Start the wizard"},
      {menuItem("ZORVnvjegy1"), u"ZORV névjegy", u"About ZORV"},
      {menuItem("N1"), u"-", u"-"},
      {FrameLogin->ZORVSimpleLabel2, u"Elfelejtett jelszó", u"Forgot password?"},
      // A panel of a conversation page, which the pages own.
      {hooks::FindComponentDeep(Form(), "TntLabelAge"), u"Életkor:", u"Age:"},
  };
  for (const auto& r : rows) {
    ASSERT_NE(r.component, nullptr);
    EXPECT_EQ(caption(r.component), r.hun) << r.component->Name();
  }
  // The history names the drills as the launcher does.
  EXPECT_EQ(Form()->HistoryQTools->ModeCaption(1), Frame1->ZORVColorRadio1->Caption());
  EXPECT_EQ(Form()->HistoryQTools->ModeCaption(1), u"Szótanulás");
  Frame81->ZORVComboBoxLanguages->SetItemIndex(eng);
  for (const auto& r : rows) EXPECT_EQ(caption(r.component), r.eng) << r.component->Name();
  EXPECT_EQ(Form()->HistoryQTools->ModeCaption(1), u"Learning words");
  EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate("FRAME8#HEADER"));
  // The notices the pages fill by code.
  EXPECT_EQ(Frame1->TntMemoGridMsg->Text(), Translator->Translate("FRAME1#NOLESSON"));
  EXPECT_EQ(Frame2->TntMemoGridMsg->Text(), Translator->Translate("FRAME2#NOTESZT"));
  EXPECT_EQ(Frame6->TntMemoGridMsg->Text(), Translator->Translate("FRAME6#NOLESSON"));
  EXPECT_EQ(Frame82->TntLabelSavedLevel->Caption(),
            Translator->Translate("FRAME8#LEVEL" + std::to_string(Form()->TrainingLevel)));
  TIniFileZORV ini(Form()->UserIniPath);
  EXPECT_EQ(ini.ReadString("base", "language", ""), "ENG");
  Grab(Form(), "settings-system-eng.png");

  // The font dialog's Apply puts the font on the pages while the dialog stays open, and writes
  // nothing; cancelling then keeps the files as they were.
  const AnsiString savedFont = ini.ReadString("base", "font", "");
  ASSERT_NE(savedFont, "Courier New");
  bool applied = false;
  vcl::testhooks::QueueDialogAnswer([&](vcl::TCommonDialog& d) {
    auto& dialog = static_cast<vcl::TFontDialog&>(d);
    dialog.Font()->SetName("Courier New");
    dialog.ApplyClick();
    applied = true;
    EXPECT_EQ(Frame8->TntLabelPageCtrl11->Font()->Name(), "Courier New");
    EXPECT_EQ(Frame81->ZORVSimpleLabelFont->Caption(), u"Courier New");
    EXPECT_EQ(Frame8->TntLabelPageCtrl11->Caption(), u"System");
    return false;
  });
  Frame81->ZORVColorButtonSelectFont->Click();
  EXPECT_TRUE(applied);
  EXPECT_EQ(TIniFileZORV(Form()->UserIniPath).ReadString("base", "font", ""), savedFont);
}

TEST_F(SettingsTest, ThePageButtonsOpenTheTimeZoneBaseDataAndWebPages) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  win::RecordShellRequests(true);
  const std::string id = std::to_string(f->UserId);
  const AnsiString web = "https://" + TFormZORV::WebHostSetting();
  const AnsiString lang = TTools::LangToWebCode(f->SourceLanguage);
  ASSERT_FALSE(lang.empty());
  const struct {
    vcl::TTntLabel* tab;
    vcl::TControl* button;
    vcl::TControl* page;       // the page it shows, or none
    AnsiString address;        // what the system's browser is asked to open, before any password
    bool password;
  } rows[] = {
      {Frame8->TntLabelPageCtrl11, Frame81->ZORVColorButtonSelectIdozona, FrameTimeZone, "", false},
      {Frame8->TntLabelPageCtrl11, Frame81->ZORVColorButtonChgPassword, nullptr,
       web + "/index.php?page=chepass&lang=" + lang, true},
      {Frame8->TntLabelPageCtrl11, Frame81->ZORVColorButton4, nullptr, web + "/index.php?page=penzugy&lang=" + lang,
       true},
      {Frame8->TntLabelPageCtrl12, Frame82->ZORVColorButtonSetBase, FrameBase, "", false},
      {Frame8->TntLabelPageCtrl13, Frame83->ZORVColorButton1, FrameBrowser,
       "http://" + TFormZORV::WebHostSetting() + "/adatlap.php?user=" + id, false},
      {Frame8->TntLabelPageCtrl13, Frame83->ZORVColorButtonHangUp, nullptr, web + "/index.php?page=up", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.button->Name());
    f->ZORVButtons[0]->Click();
    OpenSettings();
    r.tab->Click();
    win::ClearRecordedShellRequests();
    r.button->Click();
    std::vector<std::string> opened;
    for (const auto& request : win::RecordedShellRequests()) opened.push_back(request.file);
    if (r.address.empty()) {
      EXPECT_TRUE(opened.empty());
    } else {
      const std::string password =
          r.password ? "&tmppass=" + Field("SELECT tmppassword FROM users WHERE id=" + id) : std::string();
      EXPECT_EQ(opened, std::vector<std::string>{r.address + password});
    }
    if (r.page) {
      EXPECT_TRUE(r.page->Visible());
    }
    // The two profile pages replace the settings page; the browser set lies over it.
    if (r.page == FrameTimeZone || r.page == FrameBase) {
      EXPECT_FALSE(Frame8->Visible());
    }
    if (r.page == FrameTimeZone) {
      EXPECT_FALSE(f->PanelButtonPlace->Enabled());
      FrameTimeZone->ZORVColorButtonCancel->Click();
    } else if (r.page == FrameBase) {
      EXPECT_FALSE(FrameBase->FirstSetup);
      EXPECT_FALSE(f->PanelButtonPlace->Enabled());
      FrameBase->SetVisible(false);
      f->EnableMenu(true);
    } else if (r.page == FrameBrowser) {
      EXPECT_EQ(f->BrowserCaption->Caption(), f->TranslateKey("FRAMEBROWSER#HEADER"));
      f->HideFrameBrowser();
    }
    EXPECT_TRUE(f->PanelButtonPlace->Enabled());
  }
  win::RecordShellRequests(false);
}

TEST_F(SettingsTest, LearningAndConversationChoicesAreWrittenOnlyOnceTheSettingsAreLoaded) {
  ASSERT_TRUE(StartLoggedIn());
  OpenSettings();
  TIniFileZORV ini(Form()->TrainingIniFile);
  auto value = [&](const char* section, const char* key) { return ini.ReadInteger(section, key, -1); };

  // While the login chain sets the boxes, nothing goes back into the file.
  Form()->FlgTrainingIniReady = false;
  const int srcBefore = value("say", "src");
  ASSERT_TRUE(Frame82->ZORVColorCheckSaySRC->Checked());
  Frame82->ZORVColorCheckSaySRC->SetChecked(false);
  Frame83->ZORVColorRadioIncomingCallDisabled->SetChecked(true);
  EXPECT_EQ(value("say", "src"), srcBefore);
  EXPECT_NE(value("call", "enabled"), 0);
  Form()->FlgTrainingIniReady = true;

  Frame82->ZORVColorCheckSaySRC->SetChecked(true);
  Frame82->ZORVColorCheckSayBRE->SetChecked(false);
  EXPECT_EQ(value("say", "src"), 1);
  EXPECT_EQ(value("say", "bre"), 0);

  TFrame83* page = Frame83;
  page->ColorCheckBoxIncomingCallAutoEnabled->SetChecked(true);
  const struct {
    vcl::TControl* clicked;
    bool check;
    int enabled, autoenabled;
  } rows[] = {
      {page->ZORVColorRadioIncomingCallEnabledPartner, true, 2, 2},
      // Nobody: the automatic value stays, so the next start makes the user available again.
      {page->ZORVColorRadioIncomingCallDisabled, true, 0, 2},
      {page->ColorCheckBoxIncomingCallAutoEnabled, false, 0, 0},
      {page->ColorCheckBoxIncomingCallAutoEnabled, true, 0, 1},
      {page->ZORVColorRadioIncomingCallEnabled, true, 1, 1},
  };
  for (const auto& r : rows) {
    dynamic_cast<vcl::TCustomCheckBox*>(r.clicked)->SetChecked(r.check);
    EXPECT_EQ(value("call", "enabled"), r.enabled) << r.clicked->Name() << " " << r.check;
    EXPECT_EQ(value("call", "autoenabled"), r.autoenabled) << r.clicked->Name() << " " << r.check;
    EXPECT_EQ(Form()->IncomingCallEnabled->Checked(), page->ZORVColorRadioIncomingCallEnabled->Checked());
    EXPECT_EQ(Form()->IncomingCallEnabledPartner->Checked(), page->ZORVColorRadioIncomingCallEnabledPartner->Checked());
    EXPECT_EQ(Form()->IncomingCallDisabled->Checked(), page->ZORVColorRadioIncomingCallDisabled->Checked());
  }
}

TEST_F(SettingsTest, TheLinkedAccountPageLinksBothWaysAndRefusesAWrongPasswordBeforeSending) {
  const fs::path library = StartScpPeer(ZORVSCP_LIBRARY, [](const fs::path& data) {
    std::ofstream(data / "morb_users.txt", std::ios::trunc) << "portalname:portalpw\n";
    std::ofstream(data / "regtickets.txt", std::ios::trunc) << "TICKET-7\n";
  });
  testbed::ScpPeer& peer = ScpPeer();

  ASSERT_TRUE(StartLoggedIn());
  Form()->ScpComm->LibraryFile = library.string();
  OpenSettings();
  Frame8->TntLabelPageCtrl14Click(nullptr);
  TFrame84* page = Frame84;

  // No portal account yet: a wrong password of this service goes nowhere.
  page->ZORVColorRadioIsNotMORB->SetChecked(true);
  page->ZORVColorButtonNext->Click();
  page->TntEditTicket->SetText(u"TICKET-7");
  page->TNTEditZorvPassword->SetText(u"wrong");
  page->ZORVColorButtonConnect2->Click();
  EXPECT_EQ(CountShown('E', "ERR#ZORVMORBPASSWORD"), 1);
  EXPECT_EQ(peer.Count("CMD", 13009), 0);
  page->TNTEditZorvPassword->SetText(vcl::AnsiToWide(kPassword));
  page->ZORVColorButtonConnect2->Click();
  EXPECT_EQ(peer.Count("CMD", 13009), 1);
  EXPECT_EQ(CountShown('M', "MSG#ZORVMORB"), 1);
  EXPECT_EQ(page->TntEditTicket->Text(), u"TICKET-7") << "the texts stay after the outcome";

  // An existing portal account: refused with the service's text, then linked on a second try.
  page->ZORVColorRadioIsMORB->SetChecked(true);
  page->ZORVColorButtonNext->Click();
  EXPECT_TRUE(page->ZORVPanelIsMORB->Visible());
  EXPECT_FALSE(page->ZORVPanelIsNotMORB->Visible());
  page->TNTEditMorbUsername->SetText(u"portalname");
  page->TNTEditMorbPassword->SetText(u"nope");
  page->ZORVColorButtonConnect1->Click();
  EXPECT_EQ(CountShown('E', "ERR#ZORVMORB"), 1);
  page->TNTEditMorbPassword->SetText(u"portalpw");
  page->ZORVColorButtonConnect1->Click();
  EXPECT_EQ(peer.Count("CMD", 13010), 2);
  EXPECT_EQ(CountShown('M', "MSG#ZORVMORB"), 2);
  const std::string links = ReadAll(tmp_ / "peerstate" / "links.txt");
  EXPECT_NE(links.find(std::string(kUser) + ":portalname"), std::string::npos) << links;
}

// The server-command library is loaded by a test here.
const bool g_leakCheck = testsupport::CheckLeaksAfterAllTests();

}  // namespace
