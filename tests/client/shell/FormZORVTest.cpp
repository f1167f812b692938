#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextEdit>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/FormZORVLogo.h"
#include "client/controls/FrameProgress.h"
#include "client/controls/MessageForms.h"
#include "client/controls/ZORVButton.h"
#include "client/controls/ZORVComboBox.h"
#include "client/conversation/pages/Frame31.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/Frame33.h"
#include "client/conversation/pages/Frame34.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/HttpThreads.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Tools.h"
#include "client/foundation/Translate.h"
#include "client/shell/MessageWindowWatch.h"
#include "client/shell/FormZORV.h"
#include "client/shell/Frame8.h"
#include "client/shell/FrameBase.h"
#include "client/shell/ProgramEntry.h"
#include "client/shell/SavedLogin.h"
#include "client/shell/SettingsPages.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TestHooks.h"
#include "platform/win/Atoms.h"
#include "platform/win/Folders.h"
#include "platform/win/Registry.h"
#include "platform/win/SessionEnd.h"
#include "support/TempDir.h"
#include "testbed/Testbed.h"

namespace {

namespace fs = std::filesystem;

namespace hooks = vcl::testhooks;
using shelltest::Is;
using shelltest::Report;


class FormZORVTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    static int argc = 1;
    static char name[] = "zorv-shell-test";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app_ = std::make_unique<vcl::TApplication>();
    hooks::SetInterceptModals(true);
    allUsers_ = tmp_ / "allusers";
    appData_ = tmp_ / "appdata";
    setenv("ZORV_ALLUSERSPROFILE", allUsers_.c_str(), 1);
    setenv("ZORV_APPDATA", appData_.c_str(), 1);
    unsetenv("ZORV_FREE_DISK_BYTES");
    unsetenv("ZORV_SERVICE_HOST");
    unsetenv("ZORV_CA_FILE");
    SetProgramArguments({"zorv"});
    // The window alone: the login chain has tests of its own.
    TFormZORV::RunChainAtStartUp = false;
    // The language files of the source tree, as if the program were there.
    translator_ = std::make_unique<TTranslate>(vcl::Utf8ToWide(std::string(std::getenv("ZORV_DATA_DIR")) + "/zorv"));
    Translator = translator_.get();
    // As the entry point: the image module before the main window.
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    WatchMessageWindows();
  }
  // The reference service with its demo data, named to the window as its service host.
  static std::unique_ptr<testbed::Testbed> StartDemoService() {
    testbed::Options options;
    options.seed = testbed::Seed::Demo;
    auto tb = std::make_unique<testbed::Testbed>(options);
    tb->Start();
    setenv("ZORV_SERVICE_HOST", tb->HttpsAddress().c_str(), 1);
    setenv("ZORV_CA_FILE", tb->CaFile().c_str(), 1);
    return tb;
  }

  void TearDown() override {
    if (form_) form_->Free();
    form_ = nullptr;
    // A request worker its caller gave up on (the bootstrap page) still runs on this test's clock
    // and reads it; it ends before the clock goes, its time-outs passing in virtual time.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (GatewayWorkersAlive() > 0 && std::chrono::steady_clock::now() < bound) {
      if (clock_) (*clock_)->Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(GatewayWorkersAlive(), 0);
    hooks::ClearModalAnswers();
    hooks::SetTrayAvailable(std::nullopt);
    EXPECT_TRUE(hooks::TakeUnansweredModals().empty());
    DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    app_.reset();
    Translator = nullptr;
    translator_.reset();
    unsetenv("ZORV_FREE_DISK_BYTES");
  }

  // Every message window that comes up is looked at and closed with its button, as a user would.
  void WatchMessageWindows() {
    shelltest::WatchMessageWindows(reports_, 32, [] { return FormZORVLogo == nullptr; });
  }
  // Creates and shows the main window as the entry point does. The user clicks the splash away,
  // so that the first showing need not wait for its minimum time.
  TFormZORV* Start() {
    form_ = vcl::New<TFormZORV>(nullptr);
    if (FormZORVLogo) FormZORVLogo->ImageLogoClick(nullptr);
    form_->Show();
    app_->ProcessMessages();
    return form_;
  }
  // The picture as its graphic writes itself out, to compare contents.
  std::string Encoded(const vcl::TPicture* picture) {
    const fs::path path = tmp_ / "picture.out";
    if (!picture->SaveToFile(foundation::FromFsPath(path.string()))) return std::string();
    return testsupport::ReadFileBytes(path);
  }
  // Virtual time for the rest of the test; it lives until the workers of the main window ended.
  vcl::VirtualClock& UseVirtualTime() { return *clock_.emplace(); }
  bool Pump(const std::function<bool()>& cond) { return hooks::PumpUntil(cond, 20000); }
  int Count(char kind, const AnsiString& key) const {
    int n = 0;
    for (const auto& r : reports_) n += Is(r, kind, key);
    return n;
  }
  fs::path PrivateTemp() const { return foundation::ToFsPath(foundation::PrivateTempFolder()); }

  std::optional<vcl::ScopedVirtualClock> clock_;
  std::unique_ptr<vcl::TApplication> app_;
  std::unique_ptr<TTranslate> translator_;
  TFormZORV* form_ = nullptr;
  std::vector<Report> reports_;
  fs::path allUsers_, appData_;
};

TEST_F(FormZORVTest, FirstRunMakesFoldersRegistryAndAutostartAndShowsTheEightButtons) {
  // A leftover temporary file of an earlier run, and a file that is not the program's.
  fs::create_directories(PrivateTemp());
  testsupport::WriteFileBytes(PrivateTemp() / "ZOR1A2B.tmp", "old");
  testsupport::WriteFileBytes(PrivateTemp() / "keep.txt", "x");

  TFormZORV* f = Start();
  const fs::path allUsersFolder = allUsers_ / "Application Data" / "ZORV";
  const fs::path userDataFolder = appData_ / "ZORV";
  EXPECT_TRUE(fs::is_directory(allUsersFolder));
  EXPECT_TRUE(fs::is_directory(userDataFolder));
  EXPECT_EQ(foundation::ToFsPath(f->AllUsersIniPath), (allUsersFolder / "zorv.ini").string());
  EXPECT_EQ(foundation::ToFsPath(f->UserIniPath), (userDataFolder / "zorv.ini").string());
  EXPECT_FALSE(fs::exists(PrivateTemp() / "ZOR1A2B.tmp"));
  EXPECT_TRUE(fs::exists(PrivateTemp() / "keep.txt"));

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\ZORV\\ZORV\\Settings", false));
  EXPECT_TRUE(reg.ValueExists("FirstStart"));
  EXPECT_FALSE(reg.ValueExists("FlgMinimize"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false));
  const AnsiString exe = vcl::Utf8ToAnsi(win::ProgramFile().string());
  EXPECT_EQ(reg.ReadString("ZORV.EXE"), "\"" + exe + "\" /Minimize");
  const fs::path entry = tmp_ / ".config" / "autostart" / "zorv.exe.desktop";
  const fs::path autostart = win::AutostartFolder() / "zorv.exe.desktop";
  ASSERT_TRUE(fs::exists(autostart)) << entry;
  EXPECT_NE(testsupport::ReadFileBytes(autostart).find("/Minimize"), std::string::npos);

  // The banner opens the program log.
  const std::string log = testsupport::ReadFileBytes(allUsersFolder / "zorv.log");
  EXPECT_NE(log.find(": Start : " + win::ProgramFile().string() + " " + std::string(PackedVersionText(f->ProgramVersion))),
            std::string::npos);
  EXPECT_NE(log.find(": " + std::string(120, '=') + "\r\n"), std::string::npos);
  EXPECT_NE(log.find(": TempPath: " + foundation::ToFsPath(foundation::PrivateTempFolder()) + "\r\n"), std::string::npos);
  EXPECT_EQ(f->Language, Translator->DefaultLanguage());
  EXPECT_TRUE(f->Visible());
  EXPECT_FALSE(f->PanelButtonPlace->Enabled());
  const char16_t* captions[8] = {u"Tanulás", u"Teszt", u"Beszélgetés", u"Leckék",
                                 u"Szótár", u"Mobil eszköz", u"Statisztika", u"Beállítások"};
  const bool hungarian = f->Language == "HUN";
  const char* english[8] = {"Learning", "Test", "Talk", "Lessons",
                            "Dictionary", "Mobile device", "Statistics", "Settings"};
  // The faces as shipped, read here on their own.
  auto shipped = [](const char* name) {
    auto p = std::make_unique<vcl::TPicture>();
    EXPECT_TRUE(p->LoadFromFile(ProgramImageFile(name))) << name;
    return p;
  };
  const auto off = shipped("NavButtonOff.png"), on = shipped("NavButtonOn.png"), dis = shipped("NavButtonDisabled.png");
  for (int i = 0; i < 8; ++i) {
    auto* b = dynamic_cast<TZORVButton*>(hooks::FindComponentDeep(f, "ZORVButton" + vcl::IntToStr(i + 1)));
    ASSERT_NE(b, nullptr) << "ZORVButton" << i + 1 << " is a TZORVButton";
    EXPECT_EQ(b->Caption(), hungarian ? WideString(captions[i]) : vcl::Utf8ToWide(english[i]));
    EXPECT_EQ(b->Width(), 117);
    EXPECT_EQ(b->Height(), 57);
    EXPECT_EQ(b->Parent(), f->PanelButtonPlace);
    EXPECT_TRUE(b->Showing());
    for (auto [mine, file] : {std::pair{b->PictureOff(), off.get()}, {b->PictureOn(), on.get()}, {b->PictureDisabled(), dis.get()}}) {
      ASSERT_EQ(mine->Width(), file->Width());
      ASSERT_EQ(mine->Height(), file->Height());
      EXPECT_EQ(Encoded(mine), Encoded(file));
    }
  }
  for (auto [button, e, d] : {std::tuple{f->ButtonAppClose, "SysHideE.png", "SysHideD.png"},
                              {f->ButtonAppMinimize, "SysMinimizeE.png", "SysMinimizeD.png"}}) {
    EXPECT_EQ(std::string(button->ClassName()), "TZORVSystemButton");
    EXPECT_EQ(button->Width(), 13);
    EXPECT_EQ(button->PictureE()->Width(), shipped(e)->Width());
    EXPECT_EQ(button->PictureD()->Height(), shipped(d)->Height());
    EXPECT_FALSE(button->PictureE()->Empty());
  }
  EXPECT_EQ(f->ButtonAppClose->Hint(), hungarian ? WideString(u"ZORV elrejtése") : WideString(u"Hide ZORV"));
  // Labels of the design show the design's texts, not their component names.
  EXPECT_EQ(f->TntLabelVersion->Caption(), hungarian ? WideString(u"verzió:") : WideString(u"version:"));
  EXPECT_EQ(f->LabelVersion->Caption(), vcl::AnsiToWide(PackedVersionText(f->ProgramVersion)));
  for (vcl::TControl* c : {static_cast<vcl::TControl*>(f->ImageHeader), static_cast<vcl::TControl*>(f->ImageWorkPlace)})
    EXPECT_TRUE(c->Hint().empty()) << c->Name();
  // The progress page waits hidden in the middle of the work area; the splash is gone.
  ASSERT_NE(FrameProgress, nullptr);
  EXPECT_EQ(FrameProgress->Parent(), f->PanelWorkPlace);
  EXPECT_FALSE(FrameProgress->Visible());
  EXPECT_EQ(FrameProgress->Left(), (677 - FrameProgress->Width()) / 2);
  EXPECT_EQ(FrameProgress->Top(), (497 - FrameProgress->Height()) / 2);
  EXPECT_EQ(FormZORVLogo, nullptr);
  ASSERT_NE(f->MsgTools, nullptr);
  EXPECT_EQ(f->Width(), 806);
  EXPECT_EQ(f->PanelWorkPlace->Width(), 677);
  EXPECT_EQ(f->PanelWorkPlace->Height(), 497);
  EXPECT_TRUE(f->CoolTrayIcon->Enabled());
  EXPECT_TRUE(reports_.empty());

  const fs::path png = fs::path(ZORV_TEST_ARTIFACTS) / "shell-main-window.png";
  fs::create_directories(png.parent_path());
  EXPECT_TRUE(vcl::testhooks::GrabToPng(f, png.string()));
}

TEST_F(FormZORVTest, LanguageOfTheTrainingOverridesTheProgramsAndAMissingOneIsKept) {
  const fs::path userData = appData_ / "ZORV";
  fs::create_directories(userData / "tanulo" / "angol");
  auto ini = [](const fs::path& p) { return std::make_unique<TIniFileZORV>(foundation::FromFsPath(p.string())); };
  ini(userData / "zorv.ini")->WriteString("base", "language", "HUN");
  ini(userData / "zorv.ini")->WriteString("login", "username", TTools::ScrambleIniValue("tanulo"));
  ini(userData / "tanulo" / "user.ini")->WriteString("login", "training", "angol");
  ini(userData / "tanulo" / "angol" / "angol.ini")->WriteString("base", "language", "ENG");
  EXPECT_EQ(Start()->Language, "ENG");
  EXPECT_EQ(Translator->Translate("ERR#CMDFILE"), vcl::Utf8ToWide("The command file could not be processed."));
  form_->Free();
  form_ = nullptr;
  ini(userData / "tanulo" / "angol" / "angol.ini")->WriteString("base", "language", "XYZ");
  EXPECT_EQ(Start()->Language, "ENG");
}

TEST_F(FormZORVTest, FirstShowTakesTheGatewayHostsFromTheBootstrapPage) {
  const auto service = StartDemoService();
  testbed::Testbed& tb = *service;
  TFormZORV* f = Start();
  EXPECT_EQ(f->DbHost1, tb.HttpsAddress());
  EXPECT_EQ(f->BinHost1, tb.HttpAddress());
  EXPECT_EQ(f->CcdText, testbed::Options{}.ccd);
  TIniFileZORV ini(f->UserIniPath);
  EXPECT_EQ(ini.ReadString("connect", "ZORVHOST", ""), tb.HttpsAddress());
  EXPECT_EQ(ini.ReadString("connect", "ZORVPROTOCOL", ""), "https");
  EXPECT_EQ(ini.ReadString("connect", "ZORVHOSTBIN", ""), tb.HttpAddress());
  EXPECT_EQ(ini.ReadString("connect", "ZORVPROTOCOLBIN", ""), "http");
  form_->Free();
  form_ = nullptr;
  tb.Stop();
}

// The status bar beside the downloads: the unread counter, the database indicator, the speaker
// switch and the call clock.
TEST_F(FormZORVTest, StatusBarShowsUnreadCountIndicatorSpeakerAndCallClock) {
  TFormZORV* f = Start();
  struct UnreadRow {
    int count;
    const char16_t* caption;
  };
  // A negative count leaves the caption as it was.
  for (const UnreadRow& row : {UnreadRow{12, u"12"}, UnreadRow{-1, u"12"}, UnreadRow{0, u""}, UnreadRow{1, u"1"}}) {
    f->UnreadCount = row.count;
    f->TimerStatusTimer(nullptr);
    EXPECT_EQ(f->ZORVSimpleLabelChatMsgCount->Caption(), WideString(row.caption)) << row.count;
  }
  struct PingRow {
    int status;
    bool shown;
  };
  for (const PingRow& row : {PingRow{2, true}, PingRow{0, true}, PingRow{1, false}, PingRow{3, false}}) {
    f->PingStatus = row.status;
    f->TimerStatusTimer(nullptr);
    EXPECT_EQ(f->ImageIndicatorDB->Visible(), row.shown) << row.status;
  }

  const WideString first = f->ZORVSimpleLabelSpeaker->Caption();
  EXPECT_EQ(first, Translator->Translate("FORMMAIN#SPEAKER_ON"));
  f->ImageSpeakerOnOff->OnClick(f->ImageSpeakerOnOff);
  EXPECT_FALSE(f->FlgSpeaker);
  EXPECT_EQ(f->ZORVSimpleLabelSpeaker->Caption(), Translator->Translate("FORMMAIN#SPEAKER_OFF"));
  f->ZORVSimpleLabelSpeaker->OnClick(f->ZORVSimpleLabelSpeaker);
  EXPECT_EQ(f->ZORVSimpleLabelSpeaker->Caption(), first);

  // A call of a day and 1 h 2 min 3 s shows the clock from zero hours again.
  UseVirtualTime();
  f->CallStart = vcl::Now() - (1.0 + (3600 + 120 + 3) / 86400.0);
  f->TimerDeltaTimer(nullptr);
  EXPECT_EQ(f->ZORVSimpleLabelTime->Caption(), u"01:02:03");
}

// Quitting uploads the action log with the end code although the quit flag is up: the wait for
// the gateway is not abandoned because the program is ending (the service answers late here).
TEST_F(FormZORVTest, QuittingSendsTheEndCodeAndWaitsForTheAnswer) {
  const auto service = StartDemoService();
  testbed::Testbed& tb = *service;
  TFormZORV* f = Start();
  f->UserLangId = 2001;  // the demo learner's training
  testbed::Fault slow;
  slow.kind = testbed::FaultKind::Delay;
  slow.delayMs = 500;
  slow.path = "/kordubela/command3.php";
  tb.AddFault(slow);

  f->FlgQuit = true;
  f->Close();
  // Only the gateway's answer empties the buffer (hiding the window logged 102 after it).
  for (int i = 0; i < f->ActionLog.ActionCount(); ++i)
    EXPECT_NE(f->ActionLog.Actions(i).Code, actioncode::End) << "the gateway confirmed the upload";
  EXPECT_TRUE(f->FlgWaitAbortable);
  const auto stored = tb.Execute("maribunda", "OpenSQL", "SELECT action FROM logger WHERE id_users_lang=2001");
  ASSERT_TRUE(stored.ok) << stored.error;
  EXPECT_NE(stored.body.find("\"103\""), std::string::npos);
  form_->Free();
  form_ = nullptr;
  tb.Stop();
}

TEST_F(FormZORVTest, AutostartValueRemovedByHandStaysRemoved) {
  Start();
  form_->Free();
  form_ = nullptr;
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false));
    ASSERT_TRUE(reg.DeleteValue("ZORV.EXE"));
  }
  Start();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", true));
  EXPECT_FALSE(reg.ValueExists("ZORV.EXE"));
  EXPECT_FALSE(fs::exists(win::AutostartFolder() / "zorv.exe.desktop"));
}

TEST_F(FormZORVTest, SwitchesAreExactAndAnInstallerLeftBehindRestoresTheMinimisedStart) {
  // The previous run was minimised and downloaded an installer.
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\ZORV\\ZORV\\Settings", true));
    reg.WriteString("FirstStart", "");
    reg.WriteString("FlgMinimize", "");
  }
  const fs::path installer = PrivateTemp() / "install_zorv.exe";
  fs::create_directories(installer.parent_path());
  testsupport::WriteFileBytes(installer, "MZ");
  ASSERT_TRUE(fs::exists(installer));
  SetProgramArguments({"zorv", "/test", "/Dictionary", "/Cmd=/tmp/x"});
  TFormZORV* f = Start();
  EXPECT_TRUE(f->FlgMinimize);
  EXPECT_FALSE(f->FlgTest);
  EXPECT_TRUE(f->FlgDictionary);
  EXPECT_FALSE(fs::exists(installer));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\ZORV\\ZORV\\Settings", false));
  EXPECT_TRUE(reg.ValueExists("FlgMinimize"));
}

TEST_F(FormZORVTest, RememberedLoginValuesAreReadAtStart) {
  const fs::path ini = appData_ / "ZORV" / "zorv.ini";
  fs::create_directories(ini.parent_path());
  const AnsiString digest = TTools::MD5Hex("tanulo1");
  {
    TIniFileZORV w(foundation::FromFsPath(ini.string()));
    w.WriteString("login", "username", TTools::ScrambleIniValue("tanulo"));
    w.WriteString("login", "password", shell::ProtectPasswordHash(digest));
    w.WriteInteger("login", "autologin", 1);
    w.WriteInteger("login", "saveusername", 0);
  }
  TFormZORV* f = Start();
  EXPECT_EQ(f->UserName, "tanulo");
  EXPECT_EQ(f->PasswordHash, digest);
  EXPECT_TRUE(f->AutoLogin);
  EXPECT_TRUE(f->SaveUserName);
}

TEST_F(FormZORVTest, LowFreeSpaceIsReportedOnceAndStartUpGoesOn) {
  struct Case {
    const char* bytes;
    int expected;
  } cases[] = {{"499999999", 1}, {"500000000", 0}};
  for (const auto& c : cases) {
    reports_.clear();
    setenv("ZORV_FREE_DISK_BYTES", c.bytes, 1);
    TFormZORV* f = Start();
    EXPECT_EQ(Count('E', "ERR#DISKFREESPACE"), c.expected) << c.bytes;
    EXPECT_EQ(static_cast<int>(reports_.size()), c.expected);
    EXPECT_TRUE(f->CoolTrayIcon->Enabled());
    EXPECT_FALSE(f->DbHost1.empty());
    // Shown again from the tray: no second check.
    f->Hide();
    f->Show();
    EXPECT_EQ(Count('E', "ERR#DISKFREESPACE"), c.expected) << c.bytes;
    form_->Free();
    form_ = nullptr;
  }
}

// Whether this process may come back from the idle priority (otherwise it stays at normal).
bool MayReturnFromIdle() {
  rlimit lim{};
  return geteuid() == 0 || (getrlimit(RLIMIT_NICE, &lim) == 0 && lim.rlim_cur >= 20);
}

TEST_F(FormZORVTest, HidingLowersThePriorityAndShowingRestoresIt) {
  TFormZORV* f = Start();
  errno = 0;
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 0);
  f->Hide();
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), MayReturnFromIdle() ? 19 : 0);
  f->Show();
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 0);
  // While quitting, hiding leaves the priority alone.
  f->FlgQuit = true;
  f->Hide();
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 0);
}

TEST_F(FormZORVTest, CloseHidesAndTheTrayBringsTheWindowBack) {
  hooks::SetTrayAvailable(true);
  TFormZORV* f = Start();
  // The tray shows the program's icon, not a blank one.
  ASSERT_NE(f->CoolTrayIcon->Icon()->Graphic(), nullptr);
  EXPECT_GT(f->CoolTrayIcon->Icon()->Width(), 0);
  EXPECT_GT(f->CoolTrayIcon->Icon()->Height(), 0);
  f->ButtonAppClose->Click();
  EXPECT_FALSE(f->Visible());
  EXPECT_FALSE(f->FlgQuit);
  f->TntMenuItemZORVRestore->Click();
  EXPECT_TRUE(Pump([&] { return f->Visible(); }));
}

// Without a notification area nothing could bring a hidden window back: closing minimises it into
// the task bar, and closing it there once more ends the program.
TEST_F(FormZORVTest, WithoutATrayCloseMinimisesAndASecondCloseQuits) {
  hooks::SetTrayAvailable(false);
  TFormZORV* f = Start();
  f->ButtonAppClose->Click();
  EXPECT_TRUE(f->Visible());
  EXPECT_EQ(f->WindowState(), vcl::wsMinimized);
  EXPECT_FALSE(f->FlgQuit);
  // Back from the task bar, the close button only minimises again.
  f->SetWindowState(vcl::wsNormal);
  f->ButtonAppClose->Click();
  EXPECT_TRUE(f->Visible());
  EXPECT_EQ(f->WindowState(), vcl::wsMinimized);
  EXPECT_FALSE(f->FlgQuit);
  // Closed from the task bar while minimised: the staged shutdown's way.
  bool canClose = false;
  f->FormCloseQuery(f, canClose);
  EXPECT_TRUE(canClose);
  EXPECT_TRUE(f->FlgQuit);
  EXPECT_FALSE(f->CoolTrayIcon->IconVisible());
}

TEST_F(FormZORVTest, SecondStartHandsBothCommandsOverInOrder) {
  TFormZORV* f = Start();
  std::vector<std::pair<WideString, WideString>> uploads;
  f->PushMedia = [&](const WideString& file, const WideString& comment, WideString&) {
    uploads.emplace_back(file, comment);
    return true;
  };
  f->Hide();

  // Outside the private temporary folder: refused, and both files stay.
  const fs::path outCmd = tmp_ / "outside.zorv", outMp3 = tmp_ / "outside.mp3";
  testsupport::WriteFileBytes(outMp3, "ID3");
  testsupport::WriteFileBytes(outCmd, "[MediaUpload]\r\nFilename = " + outMp3.string() + "\r\nComment = kint\r\n");
  // Well-formed, as the editor writes it.
  fs::create_directories(PrivateTemp());
  const fs::path cmd = PrivateTemp() / "rec.zorv", mp3 = PrivateTemp() / "rec.mp3";
  testsupport::WriteFileBytes(mp3, "ID3");
  testsupport::WriteFileBytes(cmd, "[MediaUpload]\r\nFilename = " + mp3.string() + "\r\nComment = első\r\n");

  ASSERT_TRUE(shell::HandOverToRunningInstance(
      {"zorv", "/Cmd=" + outCmd.string(), "/cmd=" + cmd.string(), "x/Cmd=" + cmd.string(), "/Cmd=" + cmd.string()}));
  ASSERT_TRUE(Pump([&] { return reports_.size() >= 2; }));
  EXPECT_TRUE(f->Visible());
  ASSERT_EQ(reports_.size(), 2u);
  // The second command arrives while the first one's error window is up, as in any modal loop.
  EXPECT_EQ(Count('E', "ERR#CMDFILE"), 1);
  EXPECT_EQ(Count('M', "MSG#PUSHMEDIA"), 1);
  EXPECT_TRUE(fs::exists(outCmd));
  EXPECT_TRUE(fs::exists(outMp3));
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].first, foundation::FromFsPath(mp3.string()));
  EXPECT_EQ(uploads[0].second, u"első");
  EXPECT_FALSE(fs::exists(cmd));
  EXPECT_FALSE(fs::exists(mp3));
  EXPECT_TRUE(f->PanelWorkPlace->Enabled());
}

TEST_F(FormZORVTest, CommandFileEdges) {
  TFormZORV* f = Start();
  fs::create_directories(PrivateTemp());
  const fs::path cmd = PrivateTemp() / "rec.zorv", mp3 = PrivateTemp() / "rec.mp3";
  auto post = [&](const WideString& text) {
    const ATOM atom = text.empty() ? 0 : GlobalAddAtomW(text.c_str());
    PostMessage(f->Handle(), zorvmsg::RunCommandFile, atom, 0);
    const size_t before = reports_.size();
    EXPECT_TRUE(Pump([&] { return reports_.size() > before; }));
    return reports_.back();
  };

  // No atom, an empty path, a path longer than the handler reads.
  EXPECT_TRUE(Is(post(u""), 'E', "ERR#CMDFILE"));
  EXPECT_TRUE(Is(post(u"/Cmd="), 'E', "ERR#CMDFILE"));
  EXPECT_TRUE(Is(post(u"/Cmd=" + WideString(240, u'a')), 'E', "ERR#CMDFILE"));

  // Without the library beside the program the upload fails: the recording is kept and named.
  testsupport::WriteFileBytes(mp3, "ID3");
  testsupport::WriteFileBytes(cmd, "[MediaUpload]\nFilename=" + mp3.string() + "\n");
  const Report failed = post(foundation::FromFsPath("/Cmd=" + cmd.string()));
  EXPECT_TRUE(Is(failed, 'E', "ERR#PUSHMEDIA"));
  EXPECT_NE(failed.detail.find(foundation::FromFsPath(mp3.string())), WideString::npos);
  EXPECT_FALSE(fs::exists(cmd));
  EXPECT_TRUE(fs::exists(mp3));

  // A command file in the folder that names a file elsewhere: nothing is touched.
  const fs::path other = tmp_ / "private.mp3";
  testsupport::WriteFileBytes(other, "ID3");
  testsupport::WriteFileBytes(cmd, "[MediaUpload]\nFilename=" + other.string() + "\n");
  bool called = false;
  f->PushMedia = [&](const WideString&, const WideString&, WideString&) { return called = true; };
  EXPECT_TRUE(Is(post(foundation::FromFsPath("/Cmd=" + cmd.string())), 'E', "ERR#CMDFILE"));
  EXPECT_FALSE(called);
  EXPECT_TRUE(fs::exists(cmd));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(FormZORVTest, DraggingTheHeaderMovesOncePerTimerTick) {
  TFormZORV* f = Start();
  const int left = f->Left(), top = f->Top();
  f->ImageHeaderMouseDown(f->ImageHeader, vcl::mbLeft, {vcl::ssLeft}, 10, 10);
  EXPECT_TRUE(f->TimerMoveWindow.Enabled());
  f->ImageHeaderMouseMove(f->ImageHeader, {vcl::ssLeft}, 30, 15);  // no tick yet
  EXPECT_EQ(f->Left(), left);
  f->TimerMoveWindowTimer(nullptr);
  f->ImageHeaderMouseMove(f->ImageHeader, {vcl::ssLeft}, 30, 15);
  f->ImageHeaderMouseMove(f->ImageHeader, {vcl::ssLeft}, 50, 50);  // same tick
  EXPECT_EQ(f->Left(), left + 20);
  EXPECT_EQ(f->Top(), top + 5);
  f->TimerMoveWindowTimer(nullptr);
  f->ImageHeaderMouseMove(f->ImageHeader, {}, 50, 50);  // button not held
  EXPECT_EQ(f->Left(), left + 20);
  f->ImageHeaderMouseUp(f->ImageHeader, vcl::mbLeft, {}, 0, 0);
  EXPECT_FALSE(f->TimerMoveWindow.Enabled());

  vcl::TRect r;
  f->GetWorkAreaRect(r);
  EXPECT_EQ(r.Left, f->Left() + f->PanelWorkPlace->Left());
  EXPECT_EQ(r.Bottom - r.Top, 497);
}

TEST_F(FormZORVTest, SigtermWhileHiddenRunsTheShutdownPath) {
  TFormZORV* f = Start();
  vcl::SetMainForm(f);
  ASSERT_TRUE(win::InstallSessionEndHandler(f->Handle()));
  f->Hide();
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_TRUE(Pump([&] { return app_->Terminated(); }));
  win::RemoveSessionEndHandler();
  EXPECT_TRUE(f->FlgQuit);
  vcl::SetMainForm(nullptr);
}

TEST_F(FormZORVTest, FirstShowWaitsForTheSplashThenChecksTheFreeSpace) {
  vcl::VirtualClock& clock = UseVirtualTime();
  setenv("ZORV_FREE_DISK_BYTES", "1", 1);
  form_ = vcl::New<TFormZORV>(nullptr);
  // Start-up put the splash up, fading in from nothing.
  ASSERT_NE(FormZORVLogo, nullptr);
  EXPECT_TRUE(FormZORVLogo->Visible());
  EXPECT_TRUE(FormZORVLogo->AlphaBlend());
  EXPECT_TRUE(FormZORVLogo->TimerShowMin.Enabled());
  const uint64_t created = clock.TickMs();

  // Time runs on another thread while the first showing waits.
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) {
      clock.Advance(50);
      std::this_thread::yield();
    }
  });
  form_->Show();
  const uint64_t shown = clock.TickMs();
  stop = true;
  ticker.join();

  EXPECT_GE(shown - created, 5000u);
  EXPECT_EQ(FormZORVLogo, nullptr);
  ASSERT_EQ(Count('E', "ERR#DISKFREESPACE"), 1);
  EXPECT_TRUE(reports_[0].splashGone) << "the free-space error comes after the splash";
  EXPECT_TRUE(form_->CoolTrayIcon->Enabled());
}

TEST_F(FormZORVTest, WorkerProgressAppearsOnTheProgressPage) {
  TFormZORV* f = Start();
  std::thread worker([f] { f->IndyTools.Progress().Store(u"Szótár letöltése", 42); });
  worker.join();
  ASSERT_TRUE(Pump([] { return FrameProgress->ProgressBar->Position() == 42; }));
  EXPECT_EQ(FrameProgress->TntLabelProgressStatus->Caption(), u"Szótár letöltése");
  EXPECT_EQ(FrameProgress->ZORVSimpleLabelPercent->Caption(), u"42%");
}

TEST_F(FormZORVTest, StoreErrorsAreShownThroughTheMessageWindows) {
  TFormZORV* f = Start();
  int32_t value = 0;
  FILE* file = f->IOTools->OpenFile(foundation::FromFsPath((tmp_ / "empty.dat").string()), "w+b");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(f->IOTools->ReadInt(value, file));
  std::fclose(file);
  EXPECT_EQ(Count('E', "ERR#TOOLSIO_READ"), 1);
  // While the program ends, errors stay quiet.
  f->FlgQuit = true;
  f->ShowError("ERR#CMDFILE");
  EXPECT_EQ(Count('E', "ERR#CMDFILE"), 0);
  f->FlgQuit = false;
}

TEST_F(FormZORVTest, AnExceptionEscapingAHandlerIsLoggedAndShownInTheFrameworksErrorWindow) {
  TFormZORV* f = Start();
  app_->SetTitle(u"ZORV");
  app_->SetOnException(shell::ShowProgramException);
  hooks::ClearModalAnswers();  // the message-window watch would take this window for its own
  struct Shown {
    WideString title, text;
  };
  std::vector<Shown> shown;
  for (int i = 0; i < 2; ++i)
    hooks::QueueModalAnswer(
        [&](vcl::TCustomForm& w) {
          auto* form = dynamic_cast<vcl::TMessageForm*>(&w);
          ASSERT_NE(form, nullptr);
          shown.push_back({form->Caption(), form->Message->Caption()});
          form->OK->Click();
        },
        "TMessageForm");
  HWND target = vcl::AllocateHWnd([](TMessage& m) {
    if (m.WParam == 1) throw std::runtime_error("Érvénytelen adat a leckében");
    throw 42;  // not an exception object: an empty message
  });
  PostMessage(target, WM_USER, 1, 0);
  EXPECT_TRUE(Pump([&] { return shown.size() == 1; }));
  PostMessage(target, WM_USER, 2, 0);
  EXPECT_TRUE(Pump([&] { return shown.size() == 2; }));
  vcl::DeallocateHWnd(target);
  app_->SetOnException(nullptr);
  WatchMessageWindows();

  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, u"ZORV");
  EXPECT_EQ(shown[0].text, u"Érvénytelen adat a leckében");
  EXPECT_EQ(shown[1].text, u"");
  const std::string log = testsupport::ReadFileBytes(fs::path(foundation::ToFsPath(f->AllUsersFolder)) / "zorv.log");
  EXPECT_NE(log.find(": Exception: " + vcl::WideToAnsi(u"Érvénytelen adat a leckében") + "\r\n"), std::string::npos);
  EXPECT_NE(log.find(": Exception: \r\n"), std::string::npos);
}

// Every component the window owns, and what those own, depth first.
void ForEachOwned(vcl::TComponent* owner, const std::function<void(vcl::TComponent*)>& visit) {
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    vcl::TComponent* c = owner->Components(i);
    visit(c);
    ForEachOwned(c, visit);
  }
}

// In either language every control and menu item shows its own text: the component name is what
// a control gets whose caption both language files lack ("orBu" of "ZORVColorButton" on a small
// button).
TEST_F(FormZORVTest, NoControlShowsItsComponentNameInEitherLanguage) {
  TFormZORV* f = Start();
  for (const char* language : {"HUN", "ENG"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(Translator->SetLanguage(language));
    Frame81->RetranslateAll();
    TIniFileZORV file(vcl::Utf8ToWide(std::string(std::getenv("ZORV_DATA_DIR")) + "/LNG/" + language + ".ini"));
    std::string named;
    ForEachOwned(f, [&](vcl::TComponent* c) {
      if (c->Name().empty() || !c->Owner()) return;
      // A text that only happens to be the name ("Chat") is the language file's own.
      const AnsiString section = c->Owner()->ClassName().substr(1);
      if (file.ReadString(section, c->Name() + "->Caption", "\x01") != "\x01") return;
      WideString caption;
      if (auto* item = dynamic_cast<vcl::TMenuItem*>(c))
        caption = item->Caption();
      else if (auto* control = dynamic_cast<vcl::TControl*>(c))
        caption = control->Caption();
      else
        return;
      if (vcl::WideToAnsi(caption) == c->Name()) named += " " + c->Owner()->ClassName() + "." + c->Name();
    });
    EXPECT_TRUE(named.empty()) << named;
  }
}

// The tabs of the sub-pages a page shows one at a time: the partner list page's search pages
// (learners, native speakers, teachers) and the settings page's four pages.
std::vector<vcl::TControl*> SubPageTabs(vcl::TFrame* page) {
  if (page == Frame31) return {Frame31->TntLabelPageCtrl21, Frame31->TntLabelPageCtrl22, Frame31->TntLabelPageCtrl23};
  if (page == Frame8)
    return {Frame8->TntLabelPageCtrl11, Frame8->TntLabelPageCtrl12, Frame8->TntLabelPageCtrl13,
            Frame8->TntLabelPageCtrl14};
  return {};
}

// What the pages show in use that the window does not show before: the column headers the menu
// writes into the search grids before it shows the conversation area, and the levels the base
// page offers.
void FillAsInUse(TFormZORV* f) {
  Frame31->PrepareShow();
  Frame32->PrepareShow();
  Frame33->PrepareShow();
  Frame34->PrepareShow();
  f->ShowFrameBase(false);
  FrameBase->SetVisible(false);
  f->EnableMenu(true);
}

// The dialogs the main window keeps hidden until they are wanted (the free time picker, the word
// dialogs, the incoming call).
std::vector<vcl::TCustomForm*> HiddenWindows(TFormZORV* f) {
  std::vector<vcl::TCustomForm*> windows;
  for (int i = 0; i < f->ComponentCount(); ++i)
    if (auto* window = dynamic_cast<vcl::TCustomForm*>(f->Components(i)); window && !window->Visible())
      windows.push_back(window);
  return windows;
}

// Every page of the window in both languages, pictured for a person to look at in
// build/test/test-artifacts/pages/.
TEST_F(FormZORVTest, EveryPageInBothLanguagesIsPictured) {
  TFormZORV* f = Start();
  const testbed::DemoAccount& learner = testbed::DemoAccounts().front();
  f->LabelUserName->SetCaption(vcl::Utf8ToWide(learner.user + " [" + testbed::Options().ccd + "]"));
  const fs::path folder = fs::path(ZORV_TEST_ARTIFACTS) / "pages";
  fs::create_directories(folder);
  std::vector<vcl::TFrame*> pages;
  for (int i = 0; i < f->ComponentCount(); ++i)
    if (auto* page = dynamic_cast<vcl::TFrame*>(f->Components(i));
        page && (page->Parent() == f->PagePanel || page->Parent() == f->PanelWorkPlace))
      pages.push_back(page);
  ASSERT_GE(pages.size(), 30u);
  const std::vector<vcl::TCustomForm*> windows = HiddenWindows(f);
  // The demo learner's time zone, as the settings show it after a login.
  Frame81->ZORVSimpleLabelTimeZone->SetCaption(u"(GMT+01:00) Central Europe Standard Time");
  for (const char* language : {"HUN", "ENG"}) {
    ASSERT_TRUE(Translator->SetLanguage(language));
    Frame81->RetranslateAll();
    FillAsInUse(f);
    for (vcl::TFrame* page : pages) {
      if (page->Parent() == f->PagePanel)
        f->ShowPage(page, "FRAME1#HEADER", 0);
      else
        page->SetVisible(true);
      page->BringToFront();
      app_->ProcessMessages();
      const fs::path png = folder / (std::string(language) + "-" + page->ClassName().substr(1) + ".png");
      EXPECT_TRUE(vcl::testhooks::GrabToPng(f, png.string())) << png;
      // A page with sub-pages once with each of them.
      const std::vector<vcl::TControl*> tabs = SubPageTabs(page);
      for (size_t tab = 0; tab < tabs.size(); ++tab) {
        tabs[tab]->Click();
        app_->ProcessMessages();
        const fs::path sub = folder / (std::string(language) + "-" + page->ClassName().substr(1) + "-tab" +
                                       std::to_string(tab + 1) + ".png");
        EXPECT_TRUE(vcl::testhooks::GrabToPng(f, sub.string())) << sub;
      }
      page->SetVisible(false);
    }
    for (vcl::TCustomForm* window : windows) {
      window->Show();
      app_->ProcessMessages();
      const fs::path png = folder / (std::string(language) + "-" + window->ClassName().substr(1) + ".png");
      EXPECT_TRUE(vcl::testhooks::GrabToPng(window, png.string())) << png;
      window->Hide();
    }
  }
}

// What a window draws now that loses letters or overlaps: text whose ink its clip cuts (the
// top of an accent, a descender), text of two controls side by side drawn over each other, text
// under a control beside it (a scroll bar over a grid's last column), and text over the main
// window's logo.
std::string CutOrOverlappingText(vcl::TCustomForm* window) {
  std::set<std::string> faults;
  auto name = [](const vcl::TControl* c) {
    return (c->Owner() ? c->Owner()->ClassName() : AnsiString()) + "." + c->Name();
  };
  auto rect = [](const vcl::TRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "-" + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
  };
  struct Placed {
    const vcl::TControl* control;
    vcl::TRect ink;  // in the parent's pixels
    std::string text;
  };
  std::vector<Placed> placed;
  vcl::TRect both;
  for (const hooks::TextDrawn& d : hooks::GrabTextDrawn(window)) {
    if (!d.control || !d.control->Showing()) continue;
    const std::string text = vcl::WideToUtf8(d.text);
    vcl::TRect kept;
    if (!vcl::IntersectRect(kept, d.ink, d.clip) || !(kept == d.ink))
      faults.insert(name(d.control) + " cuts '" + text + "' (" + rect(d.ink) + " in " + rect(d.clip) + ")");
    vcl::TRect ink = d.ink;
    vcl::OffsetRect(ink, d.control->Left(), d.control->Top());
    placed.push_back({d.control, ink, text});
  }
  // Controls a text must not run into: buttons, boxes, the fields to type in and scroll bars.
  std::vector<vcl::TControl*> solid;
  ForEachOwned(window, [&](vcl::TComponent* c) {
    auto* control = dynamic_cast<vcl::TControl*>(c);
    if (!control || !control->Showing()) return;
    const AnsiString cls = c->ClassName();
    if (cls == "TZORVColorButton" || cls == "TTntButton" || cls == "TZORVButton" || cls == "TZORVEdit" ||
        cls == "TTntEdit" || cls == "TZORVColorCheck" || cls == "TZORVColorRadio" || cls == "TTntCheckBox" ||
        cls == "TZORVComboBox" || cls == "TTntScrollBar" || cls == "TScrollBar")
      solid.push_back(control);
  });
  for (const Placed& p : placed)
    for (const vcl::TControl* c : solid)
      if (c != p.control && c->Parent() == p.control->Parent() && vcl::IntersectRect(both, p.ink, c->BoundsRect()))
        faults.insert(name(p.control) + " '" + p.text + "' runs into " + name(c));
  auto* main = dynamic_cast<TFormZORV*>(window);
  vcl::TRect logo = main ? main->HeaderLogo() : vcl::TRect();
  if (main) vcl::OffsetRect(logo, main->ImageHeader->Left(), main->ImageHeader->Top());
  for (size_t i = 0; i < placed.size(); ++i) {
    const Placed& a = placed[i];
    if (main && a.control->Parent() == main->ImageHeader->Parent() && vcl::IntersectRect(both, a.ink, logo))
      faults.insert(name(a.control) + " '" + a.text + "' over the logo");
    for (size_t j = i + 1; j < placed.size(); ++j) {
      const Placed& b = placed[j];
      if (a.control != b.control && a.control->Parent() == b.control->Parent() &&
          vcl::IntersectRect(both, a.ink, b.ink))
        faults.insert(name(a.control) + " '" + a.text + "' over " + name(b.control) + " '" + b.text + "'");
    }
  }
  // Lines of labels side by side keep apart: no label's line box runs into another's.
  std::vector<vcl::TCustomLabel*> labels;
  ForEachOwned(window, [&](vcl::TComponent* c) {
    if (auto* l = dynamic_cast<vcl::TCustomLabel*>(c); l && l->Showing() && !l->Caption().empty()) labels.push_back(l);
  });
  for (size_t i = 0; i < labels.size(); ++i)
    for (size_t j = i + 1; j < labels.size(); ++j)
      if (labels[i]->Parent() == labels[j]->Parent() &&
          vcl::IntersectRect(both, labels[i]->BoundsRect(), labels[j]->BoundsRect()))
        faults.insert(name(labels[i]) + " (" + rect(labels[i]->BoundsRect()) + ") runs into " + name(labels[j]) +
                      " (" + rect(labels[j]->BoundsRect()) + ")");
  std::string out;
  for (const std::string& fault : faults) out += "\n  " + fault;
  return out;
}

// The smallest text a person reads without effort: the size of the pages' own small print
// (8 points). A caption that shrinks to fit its button goes no smaller.
constexpr int kSmallestReadableSize = 8;

// A grid cell's text without the marks that colour its segments.
WideString WithoutColourMarks(WideString text) {
  std::erase_if(text, [](char16_t ch) { return ch >= 1 && ch <= 4; });
  return text;
}

// The texts that do not fit where they are shown, measured in each control's own font (accents
// above capitals included in the font's height): captions of labels, buttons and boxes on one
// line; a navigation button's caption right of its circle, shrunk no smaller than readable; the
// column headers of grids; every entry of a drop-down list in its field; and the whole of a
// read-only note.
std::string Misfits(vcl::TComponent* owner) {
  std::string misfits;
  auto misfit = [&](vcl::TComponent* c, const std::string& what, int w, int h, int roomW, int roomH) {
    if (w > roomW || h > roomH)
      misfits += " " + c->Owner()->ClassName() + "." + c->Name() + what + "(" + std::to_string(w) + "x" +
                 std::to_string(h) + " in " + std::to_string(roomW) + "x" + std::to_string(roomH) + ")";
  };
  ForEachOwned(owner, [&](vcl::TComponent* c) {
    auto* control = dynamic_cast<vcl::TControl*>(c);
    if (!control || !control->Showing()) return;
    int h = 0, w = 0;
    if (auto* grid = dynamic_cast<vcl::TStringGrid*>(c)) {
      // A header cell keeps 4 pixels free on either side of its text; the header lies whole
      // inside the grid.
      int left = 0;
      for (int col = 0; col < grid->ColCount(); ++col) {
        for (int row = 0; row < grid->FixedRows(); ++row) {
          const WideString text = WithoutColourMarks(grid->Cells(col, row));
          if (text.empty()) continue;
          TTools::MeasureText(text, grid->Font(), grid->Font()->Size(), h, w);
          misfit(c, "[" + std::to_string(col) + "] '" + vcl::WideToUtf8(text) + "'", w, h,
                 std::min(grid->ColWidths(col), grid->ClientWidth() - left) - 8, grid->RowHeights(row));
        }
        left += grid->ColWidths(col) + grid->GridLineWidth();
      }
      return;
    }
    if (auto* combo = dynamic_cast<TZORVComboBox*>(c)) {
      // The field shows its text from 5 pixels in, up to the button that lies over its end.
      const int room = combo->Button()->Left() - 5;
      std::vector<WideString> texts{combo->Text()};
      for (int i = 0; i < combo->GetItems()->Count(); ++i) texts.push_back(combo->GetItems()->Strings(i));
      for (const WideString& text : texts) {
        if (text.empty()) continue;
        TTools::MeasureText(text, combo->Font(), combo->Font()->Size(), h, w);
        misfit(c, " '" + vcl::WideToUtf8(text) + "'", w, h, room, combo->Edit()->Height());
      }
      return;
    }
    if (auto* memo = dynamic_cast<vcl::TCustomMemo*>(c)) {
      // A note (read, never scrolled) shows all its lines.
      if (!memo->ReadOnly() || memo->ScrollBars() != vcl::ssNone || memo->Text().empty()) return;
      auto* edit = qobject_cast<QTextEdit*>(memo->Widget());
      if (!edit) return;
      const QSizeF need = edit->document()->documentLayout()->documentSize();
      misfit(c, " '" + vcl::WideToUtf8(memo->Text()) + "'", static_cast<int>(std::ceil(need.width())),
             static_cast<int>(std::ceil(need.height())), edit->contentsRect().width(), edit->contentsRect().height());
      return;
    }
    const std::string cls = c->ClassName();
    const bool box =
        cls == "TZORVColorCheck" || cls == "TZORVColorRadio" || cls == "TTntCheckBox" || cls == "TTntRadioButton";
    const bool plain = cls == "TTntLabel" || cls == "TZORVSimpleLabel" || cls == "TZORVColorButton" ||
                       cls == "TTntButton" || cls == "TZORVButton";
    if (!box && !plain) return;
    const WideString text = control->Caption();
    if (text.empty()) return;
    if (auto* label = dynamic_cast<vcl::TCustomLabel*>(c); label && label->WordWrap()) return;
    if (auto* nav = dynamic_cast<TZORVButton*>(c)) {
      // A navigation button's caption stands right of its circle, in the size it chose, readable;
      // broken into lines, every word stays whole on its line and the lines fit the height.
      const int room = nav->Width() - TZORVButton::kCaptionLeft - TZORVButton::kCaptionRightMargin;
      const TZORVButton::CaptionFit fit = nav->CaptionLayout();
      if (fit.size < kSmallestReadableSize)
        misfits += " " + c->Owner()->ClassName() + "." + c->Name() + " in " + std::to_string(fit.size) + " points";
      vcl::TBitmap scratch;
      scratch.SetSize(1, 1);
      scratch.Canvas()->Font()->Assign(nav->Font());
      scratch.Canvas()->Font()->SetSize(fit.size);
      vcl::TRect block(0, 0, room, 0);
      scratch.Canvas()->DrawText(text, block, vcl::DT_CALCRECT | (fit.wrapped ? vcl::DT_WORDBREAK : vcl::DT_SINGLELINE));
      std::vector<WideString> pieces{text};
      if (fit.wrapped) {
        pieces.clear();
        for (size_t start = 0, end; start <= text.size(); start = end + 1) {
          end = std::min(text.find(u' ', start), text.size());
          pieces.push_back(text.substr(start, end - start));
        }
      }
      for (const WideString& piece : pieces) {
        TTools::MeasureText(piece, nav->Font(), fit.size, h, w);
        misfit(c, " '" + vcl::WideToUtf8(piece) + "'", w, block.Height(), room, nav->Height());
      }
      return;
    }
    // A box's picture and the gap beside it take 20 pixels of its width.
    const int room = control->Width() - (box ? 20 : 0);
    TTools::MeasureText(text, control->Font(), control->Font()->Size(), h, w);
    misfit(c, "", w, h, room, control->Height());
  });
  return misfits;
}

// Every caption on every page and in every window of the main window fits its control in both
// languages; and, drawn, no text loses letters to its clip or lies over other text or the logo.
// The pages show what they show in use: the status bar the demo learner's name as a login shows
// it, the search grids the column headers the menu writes before it shows the conversation area,
// the settings the longest time zone the service offers, the drop-down lists their entries, and
// a page with sub-pages each of them in turn.
TEST_F(FormZORVTest, EveryCaptionFitsItsControlInBothLanguages) {
  const auto service = StartDemoService();
  TFormZORV* f = Start();
  const testbed::DemoAccount& learner = testbed::DemoAccounts().front();
  f->LabelUserName->SetCaption(vcl::Utf8ToWide(learner.user + " [" + testbed::Options().ccd + "]"));
  // The service's time zones, as the time zone page lists them; the settings show the one chosen.
  f->ShowFrameTimeZone();
  FrameTimeZone->ZORVColorButtonCancel->Click();
  const vcl::TWideStrings* zones = FrameTimeZone->ZORVComboBoxTimeZone->GetItems();
  ASSERT_GE(zones->Count(), 2);
  WideString widest;
  for (int zone = 0, most = 0; zone < zones->Count(); ++zone) {
    int h = 0, w = 0;
    const vcl::TFont* font = Frame81->ZORVSimpleLabelTimeZone->Font();
    TTools::MeasureText(zones->Strings(zone), font, font->Size(), h, w);
    if (w > most) widest = zones->Strings(zone), most = w;
  }
  Frame81->ZORVSimpleLabelTimeZone->SetCaption(widest);
  std::vector<vcl::TFrame*> pages;
  for (int i = 0; i < f->ComponentCount(); ++i)
    if (auto* page = dynamic_cast<vcl::TFrame*>(f->Components(i));
        page && (page->Parent() == f->PagePanel || page->Parent() == f->PanelWorkPlace))
      pages.push_back(page);
  const std::vector<vcl::TCustomForm*> windows = HiddenWindows(f);
  ASSERT_FALSE(windows.empty());
  for (const char* language : {"HUN", "ENG"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(Translator->SetLanguage(language));
    Frame81->RetranslateAll();
    FillAsInUse(f);
    std::string misfits;
    std::string drawn;
    misfits += Misfits(f);
    for (vcl::TFrame* page : pages) {
      if (page->Parent() == f->PagePanel)
        f->ShowPage(page, "FRAME1#HEADER", 0);
      else
        page->SetVisible(true);
      app_->ProcessMessages();
      misfits += Misfits(page);
      // A page with sub-pages once with each of them.
      const std::vector<vcl::TControl*> tabs = SubPageTabs(page);
      for (size_t tab = 0; tab < std::max<size_t>(tabs.size(), 1); ++tab) {
        if (!tabs.empty()) {
          tabs[tab]->Click();
          app_->ProcessMessages();
          misfits += Misfits(page);
        }
        if (const std::string faults = CutOrOverlappingText(f); !faults.empty())
          drawn += "\n" + page->ClassName() + (tabs.empty() ? "" : " tab " + std::to_string(tab + 1)) + ":" + faults;
      }
      page->SetVisible(false);
    }
    for (vcl::TCustomForm* window : windows) {
      window->Show();
      app_->ProcessMessages();
      misfits += Misfits(window);
      if (const std::string faults = CutOrOverlappingText(window); !faults.empty())
        drawn += "\n" + window->ClassName() + ":" + faults;
      window->Hide();
    }
    EXPECT_TRUE(misfits.empty()) << misfits;
    EXPECT_TRUE(drawn.empty()) << drawn;
  }
  form_->Free();
  form_ = nullptr;
  service->Stop();
}

}  // namespace
