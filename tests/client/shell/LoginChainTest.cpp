// The login and synchronisation chain against the reference service with its demo data, in
// virtual time: the whole chain from empty folders, the second login with only the changes, the
// shortened chain, a refused login, the remembered login, the version check's retries, failures
// in the middle of the chain, unusable rows, and the program update.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <cstdlib>
#include <map>

#include "client/foundation/FileSystem.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Tools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "client/shell/FrameLogin.h"
#include "client/shell/SavedLogin.h"
#include "client/tests/ScpComm.h"
#include "client/shell/support/LoggedInFixture.h"
#include "support/LeakCheck.h"
#include "client/controls/FrameProgress.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/Timer.h"
#include "platform/win/Shell.h"
#include "testbed/scp/ScpPeer.h"

namespace {

namespace fs = std::filesystem;
using shelltest::LoggedInTest;

void RunOnService(testbed::Testbed& service, const std::string& statement, const char* db = "maribunda") {
  const testbed::GatewayOutcome out = service.Execute(db, "ExecSQL", statement);
  ASSERT_TRUE(out.ok) << statement << ": " << out.error;
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> Snapshot(const WideString& folder) {
  std::map<std::string, std::string> files;
  const fs::path root = foundation::ToFsPath(folder);
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = testsupport::ReadFileBytes(e.path());
  return files;
}

// The states the log shows, in order ("Sync NAME: ...").
std::vector<std::string> StatesInLog(const std::string& log) {
  std::vector<std::string> states;
  for (size_t p = log.find("Sync "); p != std::string::npos; p = log.find("Sync ", p + 1)) {
    const size_t colon = log.find(':', p);
    const std::string name = log.substr(p + 5, colon - p - 5);
    if (name.find(' ') == std::string::npos && name != "the") states.push_back(name);
  }
  return states;
}

int RowsOfState(const std::string& log, const std::string& state) {
  const size_t p = log.rfind("Sync " + state + ": reply");
  if (p == std::string::npos) return -1;
  const size_t bytes = log.find(" bytes, ", p);
  return std::stoi(log.substr(bytes + 8));
}

class LoginChainTest : public LoggedInTest {};

TEST_F(LoginChainTest, FromEmptyFoldersTheWholeChainFillsTheStoresAsTheServiceHoldsThem) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  const std::string log = LogText();
  EXPECT_EQ(StatesInLog(log),
            (std::vector<std::string>{"PRGVERSION", "LOGIN", "SERVICEBEFORE", "TESZTTIMEZONE", "LOADDIC", "LOADGROUP",
                                      "LOADCON", "LOADLESSON", "LOADLESSONSZO", "LOADCHATMSG", "LOADPARTNER",
                                      "SERVICEAFTER", "MODIFIED", "ENDREFRESH"}));
  EXPECT_TRUE(shown_.empty()) << vcl::WideToAnsi(shown_.front().text);
  EXPECT_EQ(f->TrainingName, "HUNENG");
  EXPECT_TRUE(f->FlgLessonsEditable);
  EXPECT_TRUE(f->PanelButtonPlace->Enabled());

  // Every translation of the two languages, as the service holds it.
  const auto words = ServiceRows(
      "SELECT f.id, f.lang, f.szo, f.id_szo, f.deleted FROM szo s, forditas f WHERE "
      "s.id=f.id_szo and lower(f.lang) in ('hun', 'eng')");
  ASSERT_FALSE(words.empty());
  for (const auto& w : words) {
    const int64_t id = std::stoll(w[0]);
    int64_t wordId = 0;
    ASSERT_TRUE(f->DataTools->GetWordOfTranslation(&wordId, id)) << w[0];
    EXPECT_EQ(wordId, std::stoll(w[3]));
    WideString text;
    bool deleted = false;
    if (w[1] == "eng")
      ASSERT_TRUE(f->DataTools->GetDstTranslation(nullptr, &text, id, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  &deleted));
    else
      ASSERT_TRUE(f->DataTools->GetSrcTranslation(nullptr, &text, id, nullptr, &deleted));
    EXPECT_EQ(text, vcl::Utf8ToWide(w[2])) << w[0];
    EXPECT_EQ(deleted, w[4] != "0");
  }
  const auto wordCount = ServiceRows("SELECT count(*) FROM szo");
  EXPECT_EQ(f->DataTools->GetWordList().size(), std::stoul(wordCount[0][0]));

  // Topics and links went through the files: a fresh store reads them back.
  TDataTools reread(f->DataFolder, f->ProgramVersion);
  ASSERT_TRUE(reread.LoadAll());
  const auto groups = ServiceRows("SELECT max(unix_timestamp(modified)) FROM csoport");
  EXPECT_EQ(reread.GetLastGroupChange(), std::stoi(groups[0][0]));
  EXPECT_EQ(reread.GetWordList().size(), f->DataTools->GetWordList().size());

  // The lessons with their words.
  const auto lessons = ServiceRows("SELECT id, name FROM lecke WHERE id_users_lang=2001");
  ASSERT_FALSE(lessons.empty());
  EXPECT_EQ(f->LessonTools->CountLessons(), static_cast<int32_t>(lessons.size()));
  for (const auto& l : lessons) {
    TLesson lesson;
    ASSERT_TRUE(f->LessonTools->FindLesson(lesson, std::stoll(l[0])));
    EXPECT_EQ(lesson.Name, vcl::Utf8ToWide(l[1]));
    std::vector<int64_t> items, expected;
    ASSERT_TRUE(f->LessonTools->ReadItems(items, lesson.Id, TLessonTools::kMaxItems));
    for (const auto& r : ServiceRows("SELECT id_forditas FROM lecke_forditas WHERE id_lecke=" + l[0]))
      expected.push_back(std::stoll(r[0]));
    std::sort(items.begin(), items.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(items, expected) << l[0];
  }

  // Partners, blocked users and unread messages; the server marks the refresh done.
  EXPECT_EQ(f->PartnerCount, 2);
  EXPECT_EQ(f->BlockedCount, 1);
  EXPECT_EQ(f->Partners[0].UserName + f->Partners[1].UserName, "johnemma");
  EXPECT_EQ(f->BlockedUsers[0].UserName, "zavaro");
  const auto unread = ServiceRows(
      "SELECT count(*) FROM messages WHERE `to`=1001 and read_time is null and `from` not "
      "in (select id_user_conn from users_conn where id_user=1001 and type_conn=2)");
  EXPECT_EQ(f->UnreadCount, std::stoi(unread[0][0]));
  EXPECT_GT(f->UnreadCount, 0);
  EXPECT_EQ(ServiceRows("SELECT fullrefresh FROM users_lang WHERE id=2001")[0][0], "0");

  // Nothing secret in the log: neither the password's digest nor the statement that carries it.
  EXPECT_EQ(log.find(TTools::MD5Hex(kPassword)), std::string::npos);
  EXPECT_EQ(log.find("u.password="), std::string::npos);

  // The run's action codes open with created and shown, in that order; the login adds none.
  std::vector<int> codes;
  for (int i = 0; i < f->ActionLog.ActionCount(); ++i) codes.push_back(f->ActionLog.Actions(i).Code);
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 2),
            (std::vector<int>{actioncode::Created, actioncode::Shown}));
  for (size_t i = 2; i < codes.size(); ++i) EXPECT_GT(codes[i], actioncode::PageShown) << "only page codes follow";
}

TEST_F(LoginChainTest, AfterLoginTheServerCommandsLogInWithTheLearnersNameAndDigest) {
  // The server-command peer knows the demo learner with the service's password.
  const fs::path library = StartScpPeer(ZORVSCP_LIBRARY);
  testbed::ScpPeer& peer = ScpPeer();

  ASSERT_TRUE(StartLoggedIn());
  ASSERT_NE(Form()->ScpComm, nullptr);
  Form()->ScpComm->LibraryFile = library.string();
  AnsiString ticket, error;
  int code = 0;
  EXPECT_TRUE(Form()->ScpComm->GetLoginTicket(ticket, error, code)) << error << " " << code;
  EXPECT_FALSE(ticket.empty());
  std::vector<std::string> hellos;
  for (const auto& r : peer.Requests())
    if (r.word == "HELLO") hellos.push_back(r.fields.at("user"));
  EXPECT_EQ(hellos, std::vector<std::string>{kUser});
  EXPECT_EQ(peer.Count("AUTH-LD"), 1);
}

// The server-command library is loaded by a test here.
const bool g_leakCheck = testsupport::CheckLeaksAfterAllTests();

TEST_F(LoginChainTest, ASecondLoginAsksOnlyForTheChangesAndARememberedLoginNeedsNoPage) {
  // The service's last update after every demo row; the change below after that.
  RunOnService(Service(), "INSERT INTO service_updates (id, timeupdate, flgupdate) VALUES (10, '2030-01-01 00:00:00', 1)");
  MarkLog();
  Start();
  ASSERT_TRUE(LogIn(kUser, kPassword, true));
  ASSERT_TRUE(WaitForChainEnd());
  const int firstRows = RowsOfState(LogText(), "LOADDIC");
  {
    TIniFileZORV ini(Form()->UserIniPath);
    EXPECT_EQ(TTools::UnscrambleIniValue(ini.ReadString("login", "username", "")), kUser);
    EXPECT_EQ(ini.ReadString("login", "password", "").rfind(shell::kProtectedPrefix, 0), 0u);
  }
  const size_t words = Form()->DataTools->GetWordList().size();
  Close();

  const auto changed = ServiceRows("SELECT id FROM forditas WHERE lang='eng' ORDER BY id LIMIT 1");
  RunOnService(Service(), "UPDATE forditas SET szo='megváltozott', srcmodified='2031-01-01 00:00:00' WHERE id=" +
                              changed[0][0]);
  Service().ClearStatements();
  MarkLog();
  Start();  // the remembered login: no page
  ASSERT_TRUE(WaitForChainEnd());
  EXPECT_FALSE(FrameLogin->Visible());
  const std::string log = LogText();
  const int secondRows = RowsOfState(log, "LOADDIC");
  EXPECT_GT(firstRows, 10);
  EXPECT_GE(secondRows, 1);
  EXPECT_LT(secondRows, firstRows / 2) << log.substr(log.rfind("Login: "), 200);
  WideString text;
  ASSERT_TRUE(Form()->DataTools->GetDstTranslation(nullptr, &text, std::stoll(changed[0][0]), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(text, u"megváltozott");
  EXPECT_EQ(Form()->DataTools->GetWordList().size(), words);
  // The statements asked for changes after the last refresh, not from time 0.
  bool incremental = false;
  for (const auto& s : Service().Statements())
    if (s.text.find("FROM szo s, forditas f") != std::string::npos)
      incremental = s.text.find("srcmodified)>0 ") == std::string::npos;
  EXPECT_TRUE(incremental);
}

TEST_F(LoginChainTest, TestAndDictionaryStartsTakeTheShortenedChain) {
  for (const char* mode : {"/Test", "/Dictionary"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(StartLoggedIn({"zorv", mode}));
    const std::string log = LogText();
    const std::string run = log.substr(log.rfind("Sync PRGVERSION"));
    EXPECT_EQ(StatesInLog(run), (std::vector<std::string>{"PRGVERSION", "LOGIN", "TESZTTIMEZONE", "LOADCHATMSG",
                                                          "LOADPARTNER", "ENDREFRESH"}));
    EXPECT_FALSE(Form()->FlgLessonsEditable);
    EXPECT_EQ(Form()->PartnerCount, 2);
    EXPECT_FALSE(Form()->ZORVButtons[3]->Enabled());
    Close();
  }
}

TEST_F(LoginChainTest, AWrongPasswordShowsTheLoginPageAgainWithThePasswordEmptied) {
  MarkLog();
  Start();
  ASSERT_TRUE(LogIn(kUser, "wrong"));
  ASSERT_TRUE(Pump([&] { return CountShown('E', "ERR#LOGIN_BADPARAMS") == 1; }));
  EXPECT_TRUE(Pump([] { return FrameLogin->Visible(); }));
  EXPECT_TRUE(FrameLogin->TNTEditPassword->Text().empty());
  EXPECT_FALSE(Form()->FlgLoggedIn);
  EXPECT_FALSE(Form()->PanelButtonPlace->Enabled());
  // The right one then gets in.
  ASSERT_TRUE(LogIn());
  EXPECT_TRUE(WaitForChainEnd());
}

// A minimised start hides the window again when the login begins: a refused login brings it back
// with the page, from the tray or, on a desktop without one, from the task bar.
TEST_F(LoginChainTest, AWrongPasswordInAMinimisedStartShowsTheWindowWithTheLoginPage) {
  struct AskTheDesktopAfterwards {
    ~AskTheDesktopAfterwards() { vcl::testhooks::SetTrayAvailable(std::nullopt); }
  } reset;
  for (const bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "tray" : "no tray");
    vcl::testhooks::SetTrayAvailable(tray);
    shown_.clear();
    Start({"zorv", "/Minimize"});
    ASSERT_TRUE(LogIn(kUser, "wrong"));
    ASSERT_TRUE(Pump([&] { return CountShown('E', "ERR#LOGIN_BADPARAMS") == 1; }));
    EXPECT_TRUE(Pump([] { return FrameLogin->Visible(); }));
    EXPECT_TRUE(Form()->Visible());
    EXPECT_NE(Form()->WindowState(), vcl::wsMinimized);
    Close();
  }
}

// A LOGIN answer the interpreter cannot read, and No to trying again: the login page comes, for a
// remembered login as for a typed one, and no further LOGIN is sent.
TEST_F(LoginChainTest, AnUnreadableLoginAnswerAndNoShowTheLoginPageOnce) {
  const std::string loginStatement = "FROM users u, users_lang ul";
  for (const bool remembered : {false, true}) {
    SCOPED_TRACE(remembered ? "remembered login" : "typed login");
    if (remembered) {
      Start();
      ASSERT_TRUE(LogIn(kUser, kPassword, true));
      ASSERT_TRUE(WaitForChainEnd());
      Close();
    }
    testbed::Fault fault;
    fault.kind = testbed::FaultKind::RewriteRow;
    fault.count = 100;
    fault.statementContains = loginStatement;
    fault.field = 0;  // the user's id
    fault.text = "x";
    Service().AddFault(fault);
    Service().ClearStatements();
    shown_.clear();
    answerQuestion_ = [](const WideString&) { return 2; };
    Start();
    if (!remembered) {
      ASSERT_TRUE(LogIn());
    }
    ASSERT_TRUE(Pump([&] { return CountShown('Q', "QST#SYNC_NOLOGIN") >= 1; }));
    EXPECT_TRUE(Pump([] { return FrameLogin->Visible(); }, 30000));
    EXPECT_TRUE(FrameLogin->TNTEditPassword->Text().empty());
    EXPECT_FALSE(Form()->FlgLoggedIn);
    EXPECT_EQ(CountShown('E', "ERR#LOGIN_BADDATAFORMAT"), 1);
    EXPECT_EQ(CountShown('Q', "QST#SYNC_NOLOGIN"), 1);
    size_t logins = 0;
    for (const auto& st : Service().Statements()) logins += st.text.find(loginStatement) != std::string::npos;
    EXPECT_EQ(logins, 1u);
    answerQuestion_ = nullptr;
    Service().ClearFaults();
    Close();
  }
}

TEST_F(LoginChainTest, AFailedLessonStepRestoresTheLessonsAndReadsTheDictionaryBack) {
  ASSERT_TRUE(StartLoggedIn());
  const auto lessons = Snapshot(Form()->LessonFolder);
  const auto data = Snapshot(Form()->DataFolder);
  Close();
  const auto changed = ServiceRows("SELECT id FROM forditas WHERE lang='eng' ORDER BY id LIMIT 1");
  RunOnService(Service(), "UPDATE forditas SET szo='nem marad', srcmodified='2031-01-01 00:00:00' WHERE id=" +
                              changed[0][0]);
  testbed::Fault fault;
  fault.kind = testbed::FaultKind::Refuse;
  fault.count = 100;
  fault.statementContains = "FROM lecke WHERE";
  Service().AddFault(fault);

  ASSERT_FALSE(StartLoggedIn());
  EXPECT_EQ(CountShown('E', "ERR#SYNC_ONLYLOGIN"), 1);
  EXPECT_EQ(Snapshot(Form()->LessonFolder), lessons);
  EXPECT_EQ(Snapshot(Form()->DataFolder), data);
  WideString text;
  ASSERT_TRUE(Form()->DataTools->GetDstTranslation(nullptr, &text, std::stoll(changed[0][0]), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr));
  EXPECT_NE(text, u"nem marad");
  EXPECT_TRUE(Form()->PanelButtonPlace->Enabled());
  EXPECT_FALSE(Form()->FlgLessonsEditable);
}

TEST_F(LoginChainTest, AnUnusableRowFromEachLoaderEndsTheChainAndLeavesTheStoreFiles) {
  ASSERT_TRUE(StartLoggedIn());
  const auto lessons = Snapshot(Form()->LessonFolder);
  const auto data = Snapshot(Form()->DataFolder);
  Close();
  // The partial loaders are sent a row of each table again; lessons always come whole.
  const auto word = ServiceRows("SELECT min(id) FROM szo");
  RunOnService(Service(), "UPDATE szo SET srcmodified='2031-01-01 00:00:00' WHERE id=" + word[0][0]);
  const auto group = ServiceRows("SELECT min(id) FROM csoport");
  RunOnService(Service(), "UPDATE csoport SET srcmodified='2031-01-01 00:00:00' WHERE id=" + group[0][0]);
  const auto link = ServiceRows("SELECT id_csoport, id_szo FROM szo_csoport ORDER BY id_csoport, id_szo LIMIT 1");
  RunOnService(Service(), "UPDATE szo_csoport SET srcmodified='2031-01-01 00:00:00' WHERE id_csoport=" + link[0][0] +
                              " AND id_szo=" + link[0][1]);
  // The service hands over a number field holding text, which neither database would store.
  const struct {
    const char* state;
    const char* statement;
    int field;
  } cases[] = {
      {"LOADDIC", "FROM szo s, forditas f", 3},            // part of speech
      {"LOADGROUP", "FROM csoport WHERE", 1},              // the training
      {"LOADCON", "FROM szo_csoport WHERE", 2},            // the deleted flag
      {"LOADLESSON", "FROM lecke WHERE", 2},               // the sort number
      {"LOADLESSONSZO", "FROM lecke_forditas, lecke", 1},  // the translation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    testbed::Fault fault;
    fault.kind = testbed::FaultKind::RewriteRow;
    fault.count = 100;
    fault.statementContains = c.statement;
    fault.field = c.field;
    fault.text = "x";
    Service().AddFault(fault);
    const size_t before = Service().Requests().size();
    shown_.clear();
    ASSERT_FALSE(StartLoggedIn());
    EXPECT_EQ(CountShown('E', "ERR#SYNC_BADDATAFORMAT"), 1);
    EXPECT_NE(LogText().find(std::string("Sync ") + c.state + ": reply"), std::string::npos);
    EXPECT_EQ(Snapshot(Form()->DataFolder), data);
    EXPECT_EQ(Snapshot(Form()->LessonFolder), lessons);
    Close();
    Service().ClearFaults();
    const auto requests = Service().Requests();
    EXPECT_TRUE(std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                            [](const testbed::RequestRecord& r) {
      return r.fault == testbed::FaultKind::RewriteRow && r.error.empty();
    }));
  }
}

// The waits the log announces before each version check, in milliseconds.
std::vector<int> AnnouncedWaits(const std::string& log) {
  std::vector<int> waits;
  const std::string mark = "Sync: next version check in ";
  for (size_t p = log.find(mark); p != std::string::npos; p = log.find(mark, p + 1))
    waits.push_back(std::stoi(log.substr(p + mark.size())));
  return waits;
}

TEST_F(LoginChainTest, TheVersionCheckRetriesWithGrowingWaitsThenAsks) {
  // An empty answer fails at once, with no pause of the gateway's own.
  testbed::Fault fault;
  fault.kind = testbed::FaultKind::EmptyBody;
  fault.count = 1000;
  fault.statementContains = "FROM program";
  Service().AddFault(fault);
  answerQuestion_ = [](const WideString&) { return 2; };
  const uint64_t started = vcl::GetClock().TickMs();
  Start();
  // The eleventh failure asks; No stops the program.
  ASSERT_TRUE(Pump([&] { return CountShown('Q', "QST#SYNC_NOVER") == 1; }));
  EXPECT_TRUE(Form()->FlgQuit);
  EXPECT_EQ(Form()->VersionFailures, 10);
  EXPECT_EQ(AnnouncedWaits(LogText()),
            (std::vector<int>{5000, 10000, 20000, 30000, 30000, 30000, 30000, 30000, 30000, 30000}));
  // The waits passed on the program clock.
  EXPECT_GE(vcl::GetClock().TickMs() - started, 245000u);
  EXPECT_FALSE(FrameLogin->Visible());
}

TEST_F(LoginChainTest, QuittingDuringARetryWaitEndsItWithoutARetry) {
  testbed::Fault fault;
  fault.kind = testbed::FaultKind::EmptyBody;
  fault.count = 1000;
  fault.statementContains = "FROM program";
  Service().AddFault(fault);
  // The quit comes from the message loop while the chain waits, as the tray's close item sets it.
  vcl::TTimer tray;
  tray.SetInterval(1000);
  tray.SetOnTimer([&](vcl::TObject*) {
    if (Form() && LogText().find("Sync: next version check") != std::string::npos) Form()->FlgQuit = true;
  });
  tray.SetEnabled(true);
  Start();
  ASSERT_TRUE(Pump([&] { return LogText().find("no further version check") != std::string::npos; }));
  tray.SetEnabled(false);
  Pump([] { return false; }, 300);
  EXPECT_EQ(Form()->VersionFailures, 0);
  EXPECT_EQ(StatesInLog(LogText()), std::vector<std::string>{"PRGVERSION"});
}

TEST_F(LoginChainTest, ANewerProgramIsFetchedOverHttpsOnlyWithConsent) {
  win::RecordShellRequests(true);
  win::ClearRecordedShellRequests();
  const uint32_t newer = 0xF0000000u;
  RunOnService(Service(), "INSERT INTO program (version, exefile) VALUES (" + std::to_string(newer) + ", 'new installer')",
      "maribunda_bin");
  // No: nothing is downloaded, the login page comes.
  answerQuestion_ = [](const WideString&) { return 2; };
  Start();
  ASSERT_TRUE(Pump([] { return FrameLogin && FrameLogin->Visible(); }));
  EXPECT_EQ(CountShown('Q', "QST#SYNC_LOADINSTALLER"), 1);
  for (const auto& s : Service().Statements()) EXPECT_EQ(s.text.find("SELECT exefile"), std::string::npos);
  Close();

  // Yes: the installer arrives over HTTPS, its digest is logged, the shell is asked to start it.
  answerQuestion_ = [](const WideString&) { return 1; };
  Service().ClearStatements();
  Start();
  ASSERT_TRUE(Pump([&] { return Form()->FlgQuit.load(); }));
  bool overHttps = false;
  for (const auto& r : Service().Requests()) overHttps |= r.dbName && *r.dbName == "maribunda_bin" && r.tls;
  EXPECT_TRUE(overHttps);
  for (const auto& r : Service().Requests())
    if (r.dbName && *r.dbName == "maribunda_bin" && r.cmd == "OpenBLOB") {
      EXPECT_TRUE(r.tls);
    }
  const fs::path installer = foundation::ToFsPath(Form()->InstallerPath);
  EXPECT_EQ(testsupport::ReadFileBytes(installer), "new installer");
  EXPECT_NE(LogText().find("Installer SHA-256: "), std::string::npos);
  const auto requests = win::RecordedShellRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].parameters, "/SILENT");
  EXPECT_NE(requests[0].file.find("install_zorv.exe"), std::string::npos);
  win::RecordShellRequests(false);
}

}  // namespace

namespace {

// Pictures of the login page and of the progress page while the dictionary comes.
TEST_F(LoginChainTest, ScreenshotsOfTheLoginPageAndTheProgressDuringTheDictionary) {
  const std::filesystem::path dir = ZORV_TEST_ARTIFACTS;
  std::filesystem::create_directories(dir);
  testbed::Fault slow;
  slow.kind = testbed::FaultKind::Delay;
  slow.delayMs = 3000;
  slow.statementContains = "FROM szo s, forditas f";
  Service().AddFault(slow);
  bool progressGrabbed = false;
  vcl::TTimer camera;
  camera.SetInterval(500);
  camera.SetOnTimer([&](vcl::TObject*) {
    if (progressGrabbed || !Form() || Form()->SyncState != TFormZORV::kStateLoadDic || !FrameProgress ||
        !FrameProgress->Visible())
      return;
    progressGrabbed = vcl::testhooks::GrabToPng(Form(), (dir / "login-progress.png").string());
  });
  camera.SetEnabled(true);
  MarkLog();
  Start();
  ASSERT_TRUE(Pump([] { return FrameLogin && FrameLogin->Visible(); }));
  FrameLogin->TNTEditUsername->SetText(u"tanulo");
  EXPECT_TRUE(vcl::testhooks::GrabToPng(Form(), (dir / "login-page.png").string()));
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(WaitForChainEnd());
  camera.SetEnabled(false);
  EXPECT_TRUE(progressGrabbed);
  EXPECT_TRUE(std::filesystem::file_size(dir / "login-page.png") > 1000);
  EXPECT_TRUE(std::filesystem::file_size(dir / "login-progress.png") > 1000);
}

}  // namespace
