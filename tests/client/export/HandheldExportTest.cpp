// The handheld export page against the stand-in device and the reference service: the whole export
// as a table of scenarios, each ending in the device's folder tree and registry; the connection and
// the route from the export menu; the device folder tree with its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ClockDriver.h"
#include "HandheldDevice.h"
#include "client/controls/DataModuleZORV.h"
#include "client/controls/FrameProgress.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/export/pages/Frame6_2.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/GatewayClient.h"
#include "client/foundation/HttpThreads.h"
#include "client/foundation/IOTools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/UiTestSupport.h"
#include "testbed/Testbed.h"

namespace {

using handheldtest::Device;
using Tree = std::map<std::string, std::string>;
using Values = std::map<std::string, std::string>;

// Runs the TFrame6_2 handheld export against a device folder made by Device and, where a package
// has to be downloaded, a local testbed service reached through TGatewayClient. SetUp fills the
// data, lesson and voice stores with three words in one selected lesson, with voices for words 1
// and 2 only. It wires the page context so that questions, messages and errors land in shown,
// questions are answered No only for keys in no, and busy calls are tracked as a depth. Tests that
// wait on the device run on a VirtualClock moved by ClockDriver, which is held while a service
// request is awaited. Each scenario compares the device tree, the parsed registry and the restored
// page area with what it expects.
constexpr uint32_t kHandheldVersion = 0x42000011u;
constexpr int32_t kHandheldMe = 7;
// Registry fragments in the device's ini form. Scenarios join them to say whether the framework is
// there, which program version is registered, and where the program was installed.
const std::string kFramework = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\.NETCompactFramework]\n2.0.7045.00=1\n";
const std::string kInstalled = "[HKEY_CURRENT_USER\\SOFTWARE\\ZORV\\zorlook]\nVersion=1.2\n";
const std::string kInstallDir = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Apps\\Zorv Zorv]\nInstallDir=\\Storage Card\\ZORV\n";
const std::string kCardSettings = "[device]\nconnect=yes\n[attributes]\n\\Storage Card=0x100\n";
// The package the service is expected to deliver, compared byte for byte; the explicit length 26
// keeps the embedded zero bytes in the string.
const std::string kNewestPackage = std::string("MSCF\0\0\0\0zorlook 1.2 testbed", 26);

// The registry file as "key\name" -> value.
Values ParseRegistry(const std::string& text) {
  Values out;
  std::string section, line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      // Drops the first and last characters of the line, the brackets.
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t eq = line.find('=');
    out[section + "\\" + line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// Counts the page's looks for the install folder ("\Program Files\ZORV").
int g_installChecks = 0;
// The page's own CeFindFirstFile, kept so that the counting hook can pass each call on to it.
rapi::PCeFindFirstFile g_realFindFirst = nullptr;
// Counts only calls whose pattern is exactly the install folder, and forwards every call
// unchanged.
rapi::HANDLE CountingFindFirst(const rapi::WCHAR* pattern, rapi::CE_FIND_DATA* data) {
  if (WideString(pattern) == u"\\Program Files\\ZORV") ++g_installChecks;
  return g_realFindFirst(pattern, data);
}
// The original is saved only when the page does not already hold the hook. Otherwise a second wrap
// would save the hook itself, and the hook would call itself. The count restarts at zero for each
// export.
void CountInstallChecks(TRapiTools& tools) {
  if (tools.CeFindFirstFile != CountingFindFirst) g_realFindFirst = tools.CeFindFirstFile;
  tools.CeFindFirstFile = CountingFindFirst;
  g_installChecks = 0;
}

class HandheldExport : public uitest::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();

    for (const char* d : {"DATA", "LESSON", "MEDIA"}) std::filesystem::create_directories(tmp_.path() / d);
    auto folder = [this](const char* d) { return vcl::Utf8ToWide((tmp_.path() / d).string() + "/"); };
    data = std::make_unique<TDataTools>(folder("DATA"), kHandheldVersion);
    lessons = std::make_unique<TLessonTools>(folder("LESSON"), kHandheldVersion);
    spx = std::make_unique<TBinaryTools>(folder("MEDIA"), "voicespx", kHandheldVersion);
    // TIOTools reports its error keys into the same shown list as the page, so write errors appear
    // in the expected message lists.
    io = std::make_unique<TIOTools>([this](const AnsiString& key) { shown.push_back(key); });
    TDrillsContext c;
    c.DataTools = [this] { return data.get(); };
    c.LessonTools = [this] { return lessons.get(); };
    c.UserLangId = [] { return kHandheldMe; };
    c.TrainingLevel = [] { return 1; };
    c.ExecSQL = [](const AnsiString&, bool) { return true; };
    // OpenSQL clears the rows and reports success, so every query the drills run sees an empty
    // result.
    c.OpenSQL = [](const AnsiString&, vcl::TStrings& rows, bool) {
      rows.Clear();
      return true;
    };
    c.Random = [](int32_t) { return 0; };
    c.Message = [](const AnsiString&) {};
    drills = std::make_unique<TFormZORVDrills>(std::move(c));
    // Words 1 to 3 in a selected lesson; voices of words 1 and 2 downloaded, of word 3 not.
    const std::pair<const char16_t*, const char16_t*> texts[] = {{u"cat", u"macska"}, {u"cap", u"sapka"}, {u"dog", u"kutya"}};
    std::vector<int64_t> items;
    for (int64_t w = 1; w <= 3; ++w) {
      TDic* word = nullptr;
      ASSERT_TRUE(data->AddWord(0, "s", w, 0, false, 0, 0, word));
      // Word w gets learned id 100 + w and own-language id 200 + w, both owned by everyone (0),
      // and both ids go into lesson 11.
      ASSERT_TRUE(data->SetDstTranslation(word, 0, w, 100 + w, texts[w - 1].first, u"", u"", u"", u"", false, 0, 0));
      ASSERT_TRUE(data->AddSrcTranslation(word, 0, w, 200 + w, texts[w - 1].second, false, 0, 0));
      items.push_back(100 + w);
      items.push_back(200 + w);
    }
    ASSERT_TRUE(lessons->CreateLesson(1, u"A", 11, 0, 0, u"", 1, u"", u"", u"", u""));
    ASSERT_TRUE(lessons->AddItems(items, 11));
    // Voice data SPX1 and SPX2, 4 bytes each, is stored for words 1 and 2 between Lock and UnLock.
    // The scenarios expect it on the device as 1.spx and 2.spx, and nothing for word 3.
    ASSERT_TRUE(spx->Lock());
    ASSERT_TRUE(spx->Add(101, 1, "", "SPX1", 4, 1));
    ASSERT_TRUE(spx->Add(102, 2, "", "SPX2", 4, 1));
    spx->UnLock();

    // FrameProgress and DataModuleZORV are globals the page uses. The scenarios check that
    // FrameProgress is hidden again after every export.
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    FrameProgress = vcl::New<TFrameProgress>(form_.get());
    FrameProgress->SetParent(form_.get());
    FrameProgress->SetVisible(false);
    // Four images and a caption make up the page area handed over through PageArea; the scenarios
    // check that all of them are visible again after the export.
    for (auto** c : {&infoImage, &header, &panel, &footer}) {
      *c = vcl::New<vcl::TTntImage>(form_.get());
      (*c)->SetParent(form_.get());
    }
    caption = vcl::New<vcl::TTntLabel>(form_.get());
    caption->SetParent(form_.get());
    page = vcl::New<TFrame6_2>(form_.get());
    page->SetParent(form_.get());
    // The page loads its device access from ZORV_RAPI_LIBRARY; the connect test swaps in
    // ZORV_RAPI_LACKING to see the load fail.
    page->RapiTools.LibraryFile = ZORV_RAPI_LIBRARY;
    TExportContext& x = page->Context;
    x.LessonTools = [this] { return lessons.get(); };
    x.Drills = [this] { return drills.get(); };
    x.DataTools = [this] { return data.get(); };
    x.IOTools = [this] { return io.get(); };
    x.UserLangId = [] { return kHandheldMe; };
    x.OnlyErrors = [] { return false; };
    x.VoiceSpxStore = [this] { return spx.get(); };
    // Each question records its key and must offer 2 as the default. It returns 2 (No) for keys in
    // no and 1 otherwise.
    x.Question = [this](const AnsiString& key, int def) {
      shown.push_back(key);
      EXPECT_EQ(def, 2);
      return no.count(key) ? 2 : 1;
    };
    x.Message = [this](const AnsiString& key) { shown.push_back(key); };
    x.Error = [this](const AnsiString& key) { shown.push_back(key); };
    // busyDepth counts nesting, and every test expects it back at 0, so each busy start needs its
    // end on every path out.
    x.Busy = [this](bool busy) { busyDepth += busy ? 1 : -1; };
    x.LogAction = [this](int32_t action) { actions.push_back(action); };
    x.SendBinRequest = [this](const AnsiString& command, const AnsiString& statement, bool progress, int& length,
                              char*& reply) {
      // The service's reply is awaited in real time.
      if (driver) driver->Hold(true);
      const bool ok = gateway->SendBinRequest(command, statement, progress, length, reply);
      if (driver) driver->Hold(false);
      // Workers given up end before the device's time matters, so that time moves only while the
      // page itself waits.
      EXPECT_TRUE(vcl::testhooks::PumpUntil([] { return GatewayWorkersAlive() == 0; }, 30000));
      return ok;
    };
    x.PageArea = [this] { return TExportPageArea{infoImage, caption, header, panel, footer, form_.get()}; };
  }

  // The reference service, for the tests whose export downloads the package.
  void StartService() {
    // The testbed serves HTTP and HTTPS with its demo seed. The gateway uses the HTTP address as
    // first host and the HTTPS address as second, and trusts the testbed's CA file.
    testbed::Options o;
    o.dir = tmp_.path() / "testbed";
    o.seed = testbed::Seed::Demo;
    tb = std::make_unique<testbed::Testbed>(o);
    tb->Start();
    net::SetTrustedCaFile(tb->CaFile().string());
    gateway = std::make_unique<TGatewayClient>();
    gateway->DbHost1 = gateway->BinHost1 = tb->HttpAddress();
    gateway->DbProtocol1 = gateway->BinProtocol1 = "http";
    gateway->DbHost2 = gateway->BinHost2 = tb->HttpsAddress();
    gateway->DbProtocol2 = gateway->BinProtocol2 = "https";
    gateway->FlgLessonsEditable = true;
  }

  // The clock driver stops before the virtual clock it moves goes, the page is freed before the
  // globals it uses, and the gateway goes before the testbed stops. Gateway workers still running
  // are awaited before the trusted CA file is cleared.
  void TearDown() override {
    driver.reset();
    vclock.reset();
    page->Free();
    FrameProgress->Free();
    FrameProgress = nullptr;
    DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    drills.reset();
    gateway.reset();
    if (tb) {
      tb->Stop();
      EXPECT_TRUE(vcl::testhooks::PumpUntil([] { return GatewayWorkersAlive() == 0; }, 30000));
      net::SetTrustedCaFile("");
    }
    FormTest::TearDown();
  }

  std::unique_ptr<testbed::Testbed> tb;
  std::unique_ptr<TGatewayClient> gateway;
  std::unique_ptr<TDataTools> data;
  std::unique_ptr<TLessonTools> lessons;
  std::unique_ptr<TBinaryTools> spx;
  std::unique_ptr<TIOTools> io;
  std::unique_ptr<TFormZORVDrills> drills;
  // The driver stops before the clock it moves goes.
  std::optional<vcl::ScopedVirtualClock> vclock;
  std::unique_ptr<handheldtest::ClockDriver> driver;
  vcl::TTntImage *infoImage = nullptr, *header = nullptr, *panel = nullptr, *footer = nullptr;
  vcl::TTntLabel* caption = nullptr;
  TFrame6_2* page = nullptr;
  std::vector<AnsiString> shown;
  std::set<AnsiString> no;  // questions answered No
  std::vector<int32_t> actions;
  int busyDepth = 0;
};

// The device as the scenarios compare it: a data file by its header (kind and word count).
Tree Snapshot(const Device& device) {
  Tree tree = device.Tree();
  for (auto& [path, bytes] : tree)
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".zorv") == 0 && bytes.size() >= 16)
      bytes = "zorv kind " + std::to_string(bytes[4]) + " words " + std::to_string(bytes[12] / 9);
  return tree;
}

// Each scenario starts from a fresh device folder and registry and answers the chosen questions
// No. It can make the service return an HTML error page for statements containing program_pda. It
// then presses Export and checks the messages, the device tree, the registry, the voice folder
// field, and that the page area, the progress frame and the busy depth are restored.
TEST_F(HandheldExport, ScenariosEndInTheExpectedDevice) {
  StartService();
  // The eight data files of the three lesson words, under a folder.
  auto dataFiles = [](const std::string& folder) {
    Tree t;
    for (const TPdaFile& f : kPdaFiles) {
      std::string name = vcl::WideToUtf8(f.DeviceName).substr(1);
      t[folder + "/" + name] = "zorv kind " + std::to_string(f.Kind) + " words 3";
    }
    return t;
  };
  // Joins trees; where two parts hold the same path, the first one's entry stays, because
  // map::insert does not overwrite.
  auto merge = [](std::initializer_list<Tree> parts) {
    Tree t;
    for (const Tree& p : parts) t.insert(p.begin(), p.end());
    return t;
  };
  const Tree card = {{"Storage Card", "/"}, {"Storage Card/ZORV", "/"}, {"Storage Card/ZORV/zorlook.exe", "exe"}};
  const Tree voices = {{"Storage Card/Hangok", "/"}, {"Storage Card/Hangok/1.spx", "SPX1"},
                       {"Storage Card/Hangok/2.spx", "SPX2"}};
  const Tree emptyVoiceFolder = {{"Storage Card/Hangok", "/"}};
  const Values base = ParseRegistry(kFramework + kInstalled + kInstallDir);
  // Takes v by value and sets the given keys, overwriting any already there.
  auto with = [](Values v, std::initializer_list<std::pair<const std::string, std::string>> more) {
    for (const auto& m : more) v[m.first] = m.second;
    return v;
  };
  const std::string voicePath = "HKEY_CURRENT_USER\\SOFTWARE\\ZORV\\zorlook\\VoicePath";

  struct Scenario {
    const char* name;
    std::string settings, registry;
    Tree files;                  // on the device before the export
    const char16_t* typed;       // the voice folder as typed
    std::set<AnsiString> no;
    bool refusePackage;
    bool exportVoices;
    std::vector<AnsiString> shown;
    Tree after;
    Values registryAfter;
    int installChecks;  // looks for the install folder after the installer started
  };
  // Every scenario creates the voice folder and writes VoicePath with a trailing backslash, even
  // when it is typed without one. Voices are copied only when the export reaches the data files
  // with exportVoices on. In the clearing scenario, 99.spx is removed, while 1.spx keeps its old
  // contents and the files named mine.spx, 0042.spx and 4.SPX stay.
  const std::vector<Scenario> scenarios = {
      {"no framework 2, No", kCardSettings, kInstalled + kInstallDir, card, u"\\Storage Card\\Hangok\\",
       {"QST#MOBILE_DOTNET2"}, false, true, {"QST#MOBILE_DOTNET2"}, merge({card, emptyVoiceFolder}),
       with(ParseRegistry(kInstalled + kInstallDir), {{voicePath, "\\Storage Card\\Hangok\\"}}), 0},
      {"not installed", kCardSettings + "[installer]\ndelay_ms=2500\nfolder=\\Program Files\\ZORV\nVersion=1.2\n",
       kFramework, {{"Storage Card", "/"}}, u"\\Storage Card\\Hangok\\", {}, false, true,
       {"QST#MOBILE_INSTALLED", "MSG#MOBILE_WAIT", "MSG#MOBILE_EXPORTPDA"},
       merge({{{"Storage Card", "/"}, {"Temp", "/"}, {"Temp/zorv.cab", kNewestPackage}, {"Program Files", "/"},
               {"Program Files/ZORV", "/"}, {"Program Files/ZORV/zorlook.exe", "zorlook"}},
              dataFiles("Program Files/ZORV"), voices}),
       with(ParseRegistry(kFramework + kInstalled), {{voicePath, "\\Storage Card\\Hangok\\"}}), 4},
      {"version 1.2 installed, folder typed without its backslash", kCardSettings, kFramework + kInstalled + kInstallDir,
       card, u"\\Storage Card\\Hangok", {}, false, true, {"MSG#MOBILE_EXPORTPDA"},
       merge({card, dataFiles("Storage Card/ZORV"), voices}), with(base, {{voicePath, "\\Storage Card\\Hangok\\"}}), 0},
      {"version missing, No", kCardSettings, kFramework + kInstallDir, card, u"\\Storage Card\\Hangok\\",
       {"QST#MOBILE_NEWVERSION"}, false, true, {"QST#MOBILE_NEWVERSION"}, merge({card, emptyVoiceFolder}),
       with(ParseRegistry(kFramework + kInstallDir), {{voicePath, "\\Storage Card\\Hangok\\"}}), 0},
      {"program running", kCardSettings + "[in-use]\n\\Storage Card\\ZORV\\zorlook.exe=1\n",
       kFramework + kInstalled + kInstallDir, card, u"\\Storage Card\\Hangok\\", {}, false, true,
       {"ERR#MOBILE_RUNNING"}, merge({card, emptyVoiceFolder}), with(base, {{voicePath, "\\Storage Card\\Hangok\\"}}), 0},
      {"no InstallDir", kCardSettings, kFramework + kInstalled,
       {{"Storage Card", "/"}, {"Program Files", "/"}, {"Program Files/ZORV", "/"}, {"Program Files/ZORV/zorlook.exe", "exe"}},
       u"\\Storage Card\\Hangok\\", {}, false, true, {"MSG#MOBILE_EXPORTPDA"},
       merge({{{"Storage Card", "/"}, {"Program Files", "/"}, {"Program Files/ZORV", "/"},
               {"Program Files/ZORV/zorlook.exe", "exe"}},
              dataFiles("Program Files/ZORV"), voices}),
       with(ParseRegistry(kFramework + kInstalled), {{voicePath, "\\Storage Card\\Hangok\\"}}), 0},
      {"package refused", kCardSettings + "[installer]\ndelay_ms=0\n", kFramework, {{"Storage Card", "/"}},
       u"\\Storage Card\\Hangok\\", {}, true, true, {"QST#MOBILE_INSTALLED", "ERR#MOBILE_LOADCAB"},
       {{"Storage Card", "/"}, {"Storage Card/Hangok", "/"}},
       with(ParseRegistry(kFramework), {{voicePath, "\\Storage Card\\Hangok\\"}}), 0},
      {"clearing keeps needed and foreign voices", kCardSettings, kFramework + kInstalled + kInstallDir,
       merge({card, {{"Storage Card/Hangok", "/"}, {"Storage Card/Hangok/1.spx", "OLD1"},
                     {"Storage Card/Hangok/99.spx", "OLD99"}, {"Storage Card/Hangok/mine.spx", "MINE"},
                     {"Storage Card/Hangok/0042.spx", "MINE2"}, {"Storage Card/Hangok/4.SPX", "MINE3"}}}),
       u"\\Storage Card\\Hangok\\", {}, false, false, {"MSG#MOBILE_EXPORTPDA"},
       merge({card, dataFiles("Storage Card/ZORV"),
              {{"Storage Card/Hangok", "/"}, {"Storage Card/Hangok/1.spx", "OLD1"},
               {"Storage Card/Hangok/mine.spx", "MINE"}, {"Storage Card/Hangok/0042.spx", "MINE2"},
               {"Storage Card/Hangok/4.SPX", "MINE3"}}}),
       with(base, {{voicePath, "\\Storage Card\\Hangok\\"}}), 0},
  };

  // The virtual clock and its driver, stepping 100 ms, serve all scenarios in turn.
  vclock.emplace();
  auto& clock = *vclock;
  driver = std::make_unique<handheldtest::ClockDriver>(*clock, 100);
  // The page area starts in a known state so that each scenario can check it is back to it.
  infoImage->SetVisible(true);
  caption->SetCaption(u"FRAME62");
  int index = 0;
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // A new device folder for each scenario. Device points ZORV_HANDHELD_ROOT at it and unsets the
    // variable when the iteration ends.
    Device device(tmp_.path() / ("device" + std::to_string(index++)));
    device.Settings(s.settings);
    device.Registry(s.registry);
    for (const auto& [path, bytes] : s.files) {
      if (bytes == "/") device.Folder(path);
      else device.Put(path, bytes);
    }
    // Faults from the previous scenario are cleared before this scenario adds its own.
    tb->ClearFaults();
    if (s.refusePackage) {
      testbed::Fault f;
      f.kind = testbed::FaultKind::HtmlErrorPage;
      f.count = 100;
      f.statementContains = "program_pda";
      tb->AddFault(f);
    }
    no = s.no;
    shown.clear();
    // Connect runs again for each scenario because each one has its own device folder.
    ASSERT_TRUE(page->Connect());
    page->TNTEditVoicePath->SetText(s.typed);
    page->ZORVColorCheckExportVoice->SetChecked(s.exportVoices);
    // Counting starts only here, so looks made during Connect are not included.
    CountInstallChecks(page->RapiTools);
    const uint64_t start = clock->TickMs();
    page->ZORVColorButtonExportClick(nullptr);
    EXPECT_EQ(g_installChecks, s.installChecks);
    if (s.installChecks) {
      EXPECT_GE(clock->TickMs() - start, 3000u);  // three pauses of a second before the fourth look
    }
    EXPECT_EQ(shown, s.shown);
    EXPECT_EQ(Snapshot(device), s.after);
    EXPECT_EQ(ParseRegistry(device.RegistryText()), s.registryAfter);
    EXPECT_EQ(page->TNTEditVoicePath->Text(), u"\\Storage Card\\Hangok\\");
    // Every way out restores the page area and the cursor.
    EXPECT_TRUE(infoImage->Visible());
    EXPECT_TRUE(header->Visible() && panel->Visible() && footer->Visible() && caption->Visible());
    EXPECT_EQ(caption->Caption(), u"FRAME62");
    EXPECT_FALSE(FrameProgress->Visible());
    EXPECT_EQ(busyDepth, 0);
    // The computer's temporary folder keeps nothing of a finished export.
    for (const TPdaFile& f : kPdaFiles)
      EXPECT_FALSE(std::filesystem::exists(vcl::WideToUtf8(foundation::PrivateTempFolder() + f.LocalName)));
    EXPECT_FALSE(std::filesystem::exists(vcl::WideToUtf8(foundation::PrivateTempFolder() + u"zorv.spx")));
  }
}

// With install=0, the installer logs the package path but the install folder never appears. The
// page gives up after TFrame6_2::kInstallChecks looks with ERR#MOBILE_INSTALLCAB and writes no
// data file.
TEST_F(HandheldExport, TheInstallFolderMustAppearWithinTenChecks) {
  StartService();
  vclock.emplace();
  auto& clock = *vclock;
  driver = std::make_unique<handheldtest::ClockDriver>(*clock, 100);
  Device device(tmp_.path() / "device");
  device.Settings(kCardSettings + "[installer]\ninstall=0\n");
  device.Registry(kFramework);
  device.Folder("Storage Card");
  ASSERT_TRUE(page->Connect());
  page->TNTEditVoicePath->SetText(u"\\Storage Card\\Hangok\\");
  CountInstallChecks(page->RapiTools);
  page->ZORVColorButtonExportClick(nullptr);
  EXPECT_EQ(shown, (std::vector<AnsiString>{"QST#MOBILE_INSTALLED", "MSG#MOBILE_WAIT", "ERR#MOBILE_INSTALLCAB"}));
  EXPECT_EQ(g_installChecks, TFrame6_2::kInstallChecks);
  EXPECT_FALSE(device.Has("Program Files/ZORV/Szotanulas.zorv"));
  EXPECT_EQ(device.InstallerLog(), "\\Temp\\zorv.cab\n");
  EXPECT_FALSE(FrameProgress->Visible());
}

// A library lacking what the page needs gives ERR#RAPI_LOADDLL, and a missing device.ini gives
// ERR#RAPI_INIT; in both failure cases the typed text stays. A connected device fills the voice
// field from the registry's VoicePath.
TEST_F(HandheldExport, ConnectReportsAMissingLibraryOrDeviceAndReadsTheVoiceFolderBack) {
  struct Case {
    const char* library;
    const char* settings;  // null: no device
    std::vector<AnsiString> shown;
    const char16_t* folder;
  };
  const Case cases[] = {
      {ZORV_RAPI_LACKING, "[device]\nconnect=yes\n", {"ERR#RAPI_LOADDLL"}, u"typed"},
      {ZORV_RAPI_LIBRARY, nullptr, {"ERR#RAPI_INIT"}, u"typed"},
      {ZORV_RAPI_LIBRARY, "[device]\nconnect=yes\n", {}, u"\\Storage Card\\Hangok\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    Device device(tmp_.path() / "device");
    // Device writes no device.ini itself, but every case reuses the same folder, so the previous
    // case's file is removed first.
    std::filesystem::remove(device.Root() / "device.ini");
    if (c.settings) device.Settings(c.settings);
    device.Registry("[HKEY_CURRENT_USER\\SOFTWARE\\ZORV\\zorlook]\nVoicePath=\\Storage Card\\Hangok\\\n");
    // Freeing the library makes the next Connect load the one named for this case.
    page->RapiTools.FreeDll();
    page->RapiTools.LibraryFile = c.library;
    page->TNTEditVoicePath->SetText(u"typed");
    shown.clear();
    EXPECT_EQ(page->Connect(), c.shown.empty());
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(page->TNTEditVoicePath->Text(), c.folder);
    EXPECT_EQ(busyDepth, 0);
  }
}

// OpenFromMenu shows the handheld page, empties the old tree and logs 10062 whenever the device
// connects. With download off and a percent below 100 %, it asks QST#LOADSPX; on Yes it starts the
// download and shows the timed state message. With download on, the message appears only while the
// state is not 1.
TEST_F(HandheldExport, TheMenuRouteAsksForTheVoiceDownloadAndLogsItsActions) {
  struct Case {
    const char* name;
    bool loadSpx;
    const char16_t* percent;
    bool answerYes;
    int32_t state;
    std::vector<AnsiString> shown;
    bool started;
  };
  const Case cases[] = {
      {"download off, voices missing, Yes", false, u"40 %", true, 2, {"QST#LOADSPX", "MSG#STATESPX"}, true},
      {"download off, voices missing, No", false, u"40 %", false, 2, {"QST#LOADSPX"}, false},
      {"download off, all voices there", false, u"100 %", true, -1, {}, false},
      {"download on, still loading", true, u"40 %", true, -1, {"MSG#STATESPX"}, false},
      {"download on, done", true, u"40 %", true, 1, {}, false},
  };
  Device device(tmp_.path() / "device");
  device.Settings("[device]\nconnect=yes\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool loadSpx = c.loadSpx, started = false, pageShown = false;
    TExportContext& x = page->Context;
    x.LoadSpx = [&] { return loadSpx; };
    x.StartLoadSpx = [&] { loadSpx = started = true; };
    x.VoiceSpxState = [&] { return c.state; };
    x.ShowHandheldPage = [&] { pageShown = true; };
    x.TimedMessage = [this](const AnsiString& key, int ms) {
      EXPECT_EQ(ms, 15000);
      shown.push_back(key);
    };
    no = c.answerYes ? std::set<AnsiString>{} : std::set<AnsiString>{"QST#LOADSPX"};
    page->ZORVSimpleLabelPercentVoice->SetCaption(c.percent);
    // A leftover node that the page must remove before it is shown.
    page->TntTreeViewPDA->AddChild(nullptr, u"old");
    shown.clear();
    actions.clear();
    page->OpenFromMenu();
    EXPECT_TRUE(pageShown);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(actions, std::vector<int32_t>{10062});
    EXPECT_EQ(page->TntTreeViewPDA->TopCount(), 0);
  }
  // No connection: the menu stays.
  device.Settings("[device]\nconnect=no\n");
  bool pageShown = false;
  page->Context.ShowHandheldPage = [&] { pageShown = true; };
  actions.clear();
  page->OpenFromMenu();
  EXPECT_FALSE(pageShown);
  EXPECT_TRUE(actions.empty());
  // Back to the menu.
  bool menu = false;
  page->Context.ShowExportMenu = [&] { menu = true; };
  // The back button calls ShowExportMenu and logs 20062 and then 10006.
  page->ZORVColorButton2Click(nullptr);
  EXPECT_TRUE(menu);
  EXPECT_EQ(actions, (std::vector<int32_t>{20062, 10006}));
}

// The tree lists the roots given 0x100 and their folders, leaving out subfolders given 0x2 or 0x4,
// files, and Windows and My Documents. A typed path selects the node it names exactly; otherwise
// nothing is selected and only the deepest existing prefix is opened.
TEST_F(HandheldExport, TheFolderTreeShowsStorageCardFoldersAndSelectsTheLongestPrefix) {
  Device device(tmp_.path() / "device");
  device.Settings(
      "[device]\nconnect=yes\n[attributes]\n\\Storage Card=0x100\n\\SD Kártya=0x100\n\\Storage Card\\Rejtett=0x2\n"
      "\\Storage Card\\Rendszer=0x4\n");
  for (const char* f : {"Storage Card/Hangok/Angol", "Storage Card/Hangok/Német", "Storage Card/Zene", "Storage Card/Rejtett",
                        "Storage Card/Rendszer", "SD Kártya/Szótár", "Windows/Fonts", "My Documents"})
    device.Folder(f);
  device.Put("Storage Card/file.txt", "x");
  ASSERT_TRUE(page->Connect());
  struct Case {
    const char16_t* typed;
    const char16_t* selected;  // null: none
    const char16_t* visible;   // the deepest node made visible
  };
  const Case cases[] = {
      {u"\\Storage Card\\Hangok\\Angol\\", u"\\Storage Card\\Hangok\\Angol\\", u"\\Storage Card\\Hangok\\Angol\\"},
      {u"\\Storage Card\\Hangok\\Spanyol\\", nullptr, u"\\Storage Card\\Hangok\\"},
      {u"\\Windows\\", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vcl::WideToUtf8(c.typed));
    page->TNTEditVoicePath->SetText(c.typed);
    page->ZORVColorButtonSelectFileClick(nullptr);
    std::vector<std::string> paths;
    std::vector<vcl::TTreeNode*> pending;
    // Walks the whole tree depth first with an explicit stack and collects each node's full path;
    // the sort then makes the order of the walk irrelevant.
    for (int i = 0; i < page->TntTreeViewPDA->TopCount(); ++i) pending.push_back(page->TntTreeViewPDA->TopItem(i));
    while (!pending.empty()) {
      vcl::TTreeNode* n = pending.back();
      pending.pop_back();
      paths.push_back(vcl::WideToUtf8(page->NodePath(n)));
      for (int i = 0; i < n->Count(); ++i) pending.push_back(n->Item(i));
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"\\SD Kártya\\", "\\SD Kártya\\Szótár\\", "\\Storage Card\\",
                                               "\\Storage Card\\Hangok\\", "\\Storage Card\\Hangok\\Angol\\",
                                               "\\Storage Card\\Hangok\\Német\\", "\\Storage Card\\Zene\\"}));
    vcl::TTreeNode* selected = page->TntTreeViewPDA->Selected();
    EXPECT_EQ(selected ? page->NodePath(selected) : WideString(), c.selected ? c.selected : u"");
    if (c.visible) {
      // The parents of the best match are open.
      WideString path = c.visible;
      for (int i = 0; i < page->TntTreeViewPDA->TopCount(); ++i) {
        vcl::TTreeNode* top = page->TntTreeViewPDA->TopItem(i);
        // rfind(..., 0) == 0 tests for a prefix, so only top nodes that are proper prefixes of the
        // deepest visible path must be expanded.
        if (path.rfind(page->NodePath(top), 0) == 0 && path != page->NodePath(top)) {
          EXPECT_TRUE(top->Expanded());
        }
      }
    }
  }
  // A click on a node takes its path.
  vcl::TTreeNode* zene = nullptr;
  for (int i = 0; i < page->TntTreeViewPDA->TopCount(); ++i) {
    vcl::TTreeNode* top = page->TntTreeViewPDA->TopItem(i);
    for (int k = 0; k < top->Count(); ++k)
      if (top->Item(k)->Text() == u"Zene") zene = top->Item(k);
  }
  ASSERT_NE(zene, nullptr);
  page->TntTreeViewPDA->SetSelected(zene);
  // Clicking a node copies its path, with the trailing backslash, into the voice field and enables
  // Export.
  page->TntTreeViewPDAClick(nullptr);
  EXPECT_EQ(page->TNTEditVoicePath->Text(), u"\\Storage Card\\Zene\\");
  EXPECT_TRUE(page->ZORVColorButtonExport->Enabled());

  // The Angol path is selected again so that the picture shows an opened tree.
  page->TNTEditVoicePath->SetText(u"\\Storage Card\\Hangok\\Angol\\");
  page->ZORVColorButtonSelectFileClick(nullptr);
  page->SetVisible(true);
  EXPECT_TRUE(vcl::testhooks::GrabToPng(page, (uitest::ArtifactDir() / "frame6_2-tree.png").string()));
}

// A data file on a full disk: the export says so and ends, leaving nothing on the device or here.
TEST_F(HandheldExport, AFullDiskWhileWritingTheDataFilesIsReported) {
  vclock.emplace();
  auto& clock = *vclock;
  driver = std::make_unique<handheldtest::ClockDriver>(*clock, 100);
  Device device(tmp_.path() / "device");
  device.Settings(kCardSettings);
  device.Registry(kFramework + kInstalled + kInstallDir);
  device.Put("Storage Card/ZORV/zorlook.exe", "exe");
  // The third data file's local temporary name becomes a symlink to /dev/full, so writing it fails
  // for lack of space. The loop below uses symlink_status to check that even the link itself is
  // gone afterwards.
  const std::string full = vcl::WideToUtf8(foundation::PrivateTempFolder() + kPdaFiles[2].LocalName);
  std::filesystem::remove(full);
  std::filesystem::create_symlink("/dev/full", full);
  ASSERT_TRUE(page->Connect());
  page->TNTEditVoicePath->SetText(u"\\Storage Card\\Hangok\\");
  page->ZORVColorButtonExportClick(nullptr);
  EXPECT_EQ(shown, std::vector<AnsiString>{"ERR#TOOLSIO_WRITE"});
  EXPECT_FALSE(FrameProgress->Visible());
  EXPECT_EQ(busyDepth, 0);
  EXPECT_FALSE(device.Has("Storage Card/ZORV/Szotanulas.zorv"));
  for (const TPdaFile& f : kPdaFiles)
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(
        vcl::WideToUtf8(foundation::PrivateTempFolder() + f.LocalName))));
}

// The device's installer puts the program where the learner chose and writes that folder as
// "InstallDir": the checks and the data files follow it, also when it writes it only later.
TEST_F(HandheldExport, TheInstallFolderIsTheOneTheInstallerWrote) {
  // In each case the installer creates the chosen folder and writes it as InstallDir after
  // delay_ms. Every data file must end up in that folder, even when the registry already held
  // another InstallDir, as in the third case.
  StartService();
  vclock.emplace();
  auto& clock = *vclock;
  driver = std::make_unique<handheldtest::ClockDriver>(*clock, 100);
  struct Case {
    std::string registryBefore;  // the device's registry before the export
    std::string chosen;          // the folder the installer writes
    int delayMs;
  } cases[] = {
      {kFramework, "\\Storage Card\\Zorv2", 0},
      {kFramework, "\\Storage Card\\Zorv2", 2500},
      {kFramework + kInstallDir, "\\Program Files\\Zorv2", 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen + " after " + std::to_string(c.delayMs) + " ms");
    Device device(tmp_.path() / ("device" + std::to_string(index++)));
    device.Settings(kCardSettings + "[installer]\ndelay_ms=" + std::to_string(c.delayMs) + "\nfolder=" + c.chosen +
                    "\nInstallDir=" + c.chosen + "\nVersion=1.2\n");
    device.Registry(c.registryBefore);
    device.Folder("Storage Card");
    shown.clear();
    ASSERT_TRUE(page->Connect());
    page->TNTEditVoicePath->SetText(u"\\Storage Card\\Hangok\\");
    page->ZORVColorButtonExportClick(nullptr);
    EXPECT_EQ(shown, (std::vector<AnsiString>{"QST#MOBILE_INSTALLED", "MSG#MOBILE_WAIT", "MSG#MOBILE_EXPORTPDA"}));
    // Turns the device path into Device's form: the first character dropped and backslashes made
    // slashes, so \Storage Card\Zorv2 becomes Storage Card/Zorv2.
    std::string folder = c.chosen.substr(1);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    for (const TPdaFile& f : kPdaFiles)
      EXPECT_TRUE(device.Has(folder + "/" + vcl::WideToUtf8(f.DeviceName).substr(1))) << vcl::WideToUtf8(f.DeviceName);
    EXPECT_FALSE(FrameProgress->Visible());
  }
}

}  // namespace
