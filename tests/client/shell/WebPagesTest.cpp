// The web pages on the main window logged in as the demo learner: the addresses ShowBrowser
// hands to the system's browser with and without a one-time web password, the password's row
// on the service (never in the program log), its refusal, the outside dictionaries, and the
// tray notice about unread messages.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/conversation/pages/Frame31.h"
#include "client/drills/pages/Frame7.h"
#include "client/foundation/HttpThreads.h"
#include "client/foundation/Tools.h"
#include "client/lessons/pages/Frame5.h"
#include "client/shell/FrameBrowser.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/ClockGuard.h"
#include "platform/vcl/Meddler.h"
#include "platform/vcl/TestHooks.h"
#include "platform/win/Shell.h"

namespace {

namespace fs = std::filesystem;
using shelltest::LoggedInTest;

class WebPagesTest : public LoggedInTest {
 protected:
  void SetUp() override {
    LoggedInTest::SetUp();
    win::RecordShellRequests(true);
    win::ClearRecordedShellRequests();
  }
  void TearDown() override {
    win::RecordShellRequests(false);
    LoggedInTest::TearDown();
  }
  // The one field of the first row of a query on the service.
  std::string Field(const std::string& query) {
    const auto r = Service().Execute("maribunda", "OpenSQL", query);
    EXPECT_TRUE(r.ok) << r.error;
    std::string body = r.body;
    if (auto nl = body.find_first_of("\r\n"); nl != std::string::npos) body.resize(nl);
    std::vector<AnsiString> fields;
    TTools::ParseReplyRow(body, fields);
    return fields.empty() ? std::string() : fields[0];
  }
  // Runs an action while virtual time moves in steps of 100 ms whenever a thread waits on the
  // clock, and the wall clock stays within one second: each step sets it back first.
  void InOneSecond(const std::function<void()>& action) {
    HoldClock(true);
    vcl::VirtualClock& clock = **clock_;
    const int64_t held = (clock.WallMs() / 1000 + 1) * 1000 + 500;
    clock.SetWallMs(held);
    std::atomic<bool> done{false};
    std::thread driver([&] {
      vcl::ClockDriverRegistration registration(clock);
      while (!done.load())
        if (clock.Waiting() > 0) {
          clock.SetWallMs(held - 100);
          clock.Advance(100);
        } else {
          std::this_thread::yield();
        }
    });
    action();
    done.store(true);
    driver.join();
    HoldClock(false);
  }
  // The controls of the browser page, beneath which the page it opens on stays.
  std::vector<vcl::TControl*> BrowserSet() const {
    const TFormZORV* f = Form();
    return {f->BrowserHeader, f->BrowserPanel, f->BrowserFooter, f->BrowserCaption, f->BrowserCloseImage};
  }
  void ExpectBrowserShown(bool shown) const {
    EXPECT_EQ(FrameBrowser->Visible(), shown);
    for (vcl::TControl* c : BrowserSet()) EXPECT_EQ(c->Visible(), shown) << c->Name();
  }
  // The service fails every store of a web password in this way, until its faults are cleared.
  void FailWebPasswords(testbed::FaultKind kind) {
    testbed::Fault fault;
    fault.kind = kind;
    fault.count = 1000;
    fault.statementContains = "tmppassword";
    Service().AddFault(fault);
  }
  // The widget that shows at the centre of a control of the work area, where a click on it lands.
  QWidget* ShownAt(const vcl::TControl* c) const {
    return Form()->PanelWorkPlace->Widget()->childAt(QPoint(c->Left() + c->Width() / 2, c->Top() + c->Height() / 2));
  }
  bool InBrowserSet(QWidget* w) const {
    const std::vector<vcl::TControl*> set = BrowserSet();
    for (; w && w != Form()->PanelWorkPlace->Widget(); w = w->parentWidget())
      for (vcl::TControl* c : set)
        if (c->Widget() == w) return true;
    return false;
  }
  std::vector<std::string> Opened() {
    std::vector<std::string> files;
    for (const auto& r : win::RecordedShellRequests()) files.push_back(r.file);
    return files;
  }
};

TEST_F(WebPagesTest, AddressesGetTheWebPasswordAppendedAndTheLogNeverShowsIt) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  struct Row {
    std::string address;
    bool internal;
    std::string tail;  // before the web password
  };
  const std::string lang = std::to_string(f->UserLangId);
  // The interface language as the system settings page shows it.
  Frame81->ZORVComboBoxLanguages->SetText(u"HUN - Magyar");
  const std::vector<Row> rows = {
      {"http://web.test/a/b.php?x=1", true, "&id=" + lang + "&lang=hun&tmppass="},
      {"http://web.test/a/b.php", true, "?id=" + lang + "&lang=hun&tmppass="},
      {"http://web.test/c.php?y=2", false, "&tmppass="},
      {"http://web.test/c.php", false, "?tmppass="},
  };
  std::vector<std::string> passwords;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    win::ClearRecordedShellRequests();
    MarkLog();
    f->ShowBrowser(row.address, true, row.internal, u"Fejléc");
    const std::string password = Field("SELECT tmppassword FROM users WHERE id=" + std::to_string(f->UserId));
    ASSERT_EQ(password.size(), 32u);
    EXPECT_EQ(password.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Opened(), std::vector<std::string>{row.address + row.tail + password});
    EXPECT_NE(Field("SELECT timetmppassword FROM users WHERE id=" + std::to_string(f->UserId)), "");
    const std::string log = LogSinceMark();
    EXPECT_NE(log.find("ShowBrowser: CreateTmpPassword -> Ok"), std::string::npos);
    if (row.internal) {
      const std::string bare = row.address.substr(0, row.address.find('?'));
      EXPECT_NE(log.find("ShowBrowser: FrameBrowser->CppWebBrowser->Navigate(" + bare + ")"), std::string::npos);
      EXPECT_TRUE(FrameBrowser->Visible());
      EXPECT_TRUE(f->BrowserCloseImage->Visible());
      EXPECT_EQ(FrameBrowser->LabelAddress->Caption(), vcl::AnsiToWide(bare));
    }
    passwords.push_back(password);
  }
  // Each call draws a new password; none reaches the program log.
  for (size_t i = 1; i < passwords.size(); ++i) EXPECT_NE(passwords[i], passwords[i - 1]);
  const std::string log = LogText();
  for (const std::string& p : passwords) EXPECT_EQ(log.find(p), std::string::npos) << p;

  fs::create_directories(fs::path(ZORV_TEST_ARTIFACTS));
  f->ShowBrowser("http://web.test/topic_shower.php?userid=1001", false, true, u"ZORV");
  EXPECT_TRUE(vcl::testhooks::GrabToPng(f, (fs::path(ZORV_TEST_ARTIFACTS) / "browser-page.png").string()));
  // The close picture blanks and hides the page.
  f->BrowserCloseImage->OnClick(f->BrowserCloseImage);
  EXPECT_FALSE(FrameBrowser->Visible());
  EXPECT_EQ(FrameBrowser->Address, "about:blank");
}

TEST_F(WebPagesTest, AQuotedUserNameStoresItsPasswordAndARefusalShowsTheErrorAndOpensNothing) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  const std::string id = std::to_string(f->UserId);
  ASSERT_TRUE(Service().Execute("maribunda", "ExecSQL", "UPDATE users SET username='ta''nulo' WHERE id=" + id).ok);
  f->UserName = "ta'nulo";
  f->ShowBrowser("http://web.test/p.php", true, false, WideString());
  const std::string password = Field("SELECT tmppassword FROM users WHERE id=" + id);
  ASSERT_EQ(password.size(), 32u);
  EXPECT_EQ(Opened(), std::vector<std::string>{"http://web.test/p.php?tmppass=" + password});

  win::ClearRecordedShellRequests();
  FailWebPasswords(testbed::FaultKind::Refuse);
  MarkLog();
  f->ShowBrowser("http://web.test/p.php", true, true, u"X");
  Service().ClearFaults();
  EXPECT_EQ(CountShown('E', "ERR#BROWSER_TMPPASSWORD"), 1);
  EXPECT_TRUE(Opened().empty());
  EXPECT_NE(LogSinceMark().find("ShowBrowser: CreateTmpPassword -> Error"), std::string::npos);
  EXPECT_EQ(Field("SELECT tmppassword FROM users WHERE id=" + id), password);
  // The internal page stays laid out and empty, with its close picture.
  EXPECT_TRUE(FrameBrowser->Visible());
  EXPECT_TRUE(f->BrowserCloseImage->Visible());
}

// The gateway sends the update again when its reply was cut after it ran. Within the same second
// (the service's clock held there) the update sent again changes no row: the page still opens
// with the password stored. Without any reply it is an error.
TEST_F(WebPagesTest, AWebPasswordSentAgainAfterACutReplyStillOpensThePage) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  const std::string id = std::to_string(f->UserId);
  const char* update = "UPDATE users SET timetmppassword";
  for (const int cuts : {1, 100}) {
    SCOPED_TRACE(cuts);
    const int errors = CountShown('E', "ERR#BROWSER_TMPPASSWORD");
    testbed::Fault cut;
    cut.kind = testbed::FaultKind::CloseMidReply;
    cut.count = cuts;
    cut.statementContains = update;
    Service().AddFault(cut);
    Service().ClearStatements();
    win::ClearRecordedShellRequests();
    InOneSecond([&] { f->ShowBrowser("http://web.test/p.php", true, false, WideString()); });
    Service().ClearFaults();
    int runs = 0;
    for (const auto& s : Service().Statements()) runs += s.committed && s.text.rfind(update, 0) == 0;
    EXPECT_GE(runs, 2) << "the update was not sent again";
    const std::string password = Field("SELECT tmppassword FROM users WHERE id=" + id);
    ASSERT_EQ(password.size(), 32u);
    EXPECT_EQ(LogText().find(password), std::string::npos);
    if (cuts == 1) {
      EXPECT_EQ(CountShown('E', "ERR#BROWSER_TMPPASSWORD"), errors);
      EXPECT_EQ(Opened(), std::vector<std::string>{"http://web.test/p.php?tmppass=" + password});
    } else {
      EXPECT_EQ(CountShown('E', "ERR#BROWSER_TMPPASSWORD"), errors + 1);
      EXPECT_TRUE(Opened().empty());
    }
  }
}

TEST_F(WebPagesTest, AWebPasswordThatChangedNoRowIsAnErrorAndOpensNothing) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  const std::string id = std::to_string(f->UserId);
  const struct {
    const char* name;
    std::function<void()> spoil;  // the service's row no longer matches what the program holds
  } cases[] = {
      {"user name renamed on the service",
       [&] { ASSERT_TRUE(Service().Execute("maribunda", "ExecSQL", "UPDATE users SET username='other' WHERE id=" + id).ok); }},
      {"password changed on the service",
       [&] {
         ASSERT_TRUE(Service().Execute("maribunda", "ExecSQL", "UPDATE users SET password='changed' WHERE id=" + id).ok);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto row = ServiceRows("SELECT username, password FROM users WHERE id=" + id).at(0);
    c.spoil();
    const std::string before = Field("SELECT tmppassword FROM users WHERE id=" + id);
    const int errors = CountShown('E', "ERR#BROWSER_TMPPASSWORD");
    win::ClearRecordedShellRequests();
    f->ShowBrowser("http://web.test/p.php", true, false, WideString());
    EXPECT_EQ(CountShown('E', "ERR#BROWSER_TMPPASSWORD"), errors + 1);
    EXPECT_TRUE(Opened().empty());
    EXPECT_EQ(Field("SELECT tmppassword FROM users WHERE id=" + id), before);
    ASSERT_TRUE(Service().Execute("maribunda", "ExecSQL", "UPDATE users SET username='" + row.at(0) + "', password='" +
                                  row.at(1) + "' WHERE id=" + id).ok);
  }
}

TEST_F(WebPagesTest, DictionaryOpenersDropALeadingToAndEncodeTheWord) {
  serviceSeed_ = testbed::Seed::None;
  setenv("ZORV_FREEDICT_HOST", "free.test", 1);
  setenv("ZORV_LONGMAN_HOST", "longman.test", 1);
  Start();
  TFormZORV* f = Form();
  struct Row {
    std::u16string word;
    std::string free, longman;
  };
  const std::vector<Row> rows = {
      {u"to go", "http://free.test/go", "http://longman.test/display/display.html?search_str=go"},
      {u"Go to", "http://free.test/Go%20to", "http://longman.test/display/display.html?search_str=Go%20to"},
      {u"make up", "http://free.test/make%20up", "http://longman.test/display/display.html?search_str=make%20up"},
      {u"a&b", "http://free.test/a%26b", "http://longman.test/display/display.html?search_str=a%26b"},
  };
  for (const Row& row : rows) {
    win::ClearRecordedShellRequests();
    f->OpenFreeDictionary(row.word);
    EXPECT_EQ(f->BrowserCaption->Caption(), u"The Free Dictionary");
    f->OpenLongmanDictionary(row.word);
    EXPECT_EQ(f->BrowserCaption->Caption(), u"LONGMAN Dictionary of Contemporary English ONLINE");
    EXPECT_EQ(Opened(), (std::vector<std::string>{row.free, row.longman}));
  }
  unsetenv("ZORV_FREEDICT_HOST");
  unsetenv("ZORV_LONGMAN_HOST");
}

// The browser page lies wholly over the page it opens on, whatever that page raised (the Talk
// page its tab captions, a common page its caption): its header, caption and close picture are
// the topmost controls where they lie, and nothing of the page beneath shows through it. Its close
// picture brings that page back as it was.
TEST_F(WebPagesTest, TheBrowserPageLiesOverThePageItOpensOnAndClosingBringsThatPageBack) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  QWidget* place = f->PanelWorkPlace->Widget();
  const std::vector<vcl::TControl*> browserSet = BrowserSet();
  auto area = [&] {
    return QRect(f->BrowserHeader->Left(), f->BrowserHeader->Top(), f->BrowserHeader->Width(),
                 f->BrowserFooter->Top() + f->BrowserFooter->Height() - f->BrowserHeader->Top());
  };
  auto grab = [&](const QRect& r) { return place->grab(r).toImage(); };
  struct Route {
    const char* name;
    std::function<void()> showPage;
    std::function<void()> openBrowser;
    std::vector<vcl::TControl*> pageHeader;  // what the page shows in the browser's header
  };
  const Route routes[] = {
      {"the profile from the partner list of the Talk page",
       [&] {
         ASSERT_TRUE(f->LeaveCurrentFrame());
         f->SelectCommPage(1);
       },
       [&] {
         Frame31->SlotClick(1);
         Frame31->SlotDblClick(1);
       },
       {f->CommTabLabels[0], f->CommTabLabels[1], f->CommTabLabels[2], f->CommTabLabels[3], f->PageHeaderComm}},
      {"the custom tasks over the dictionary page", [&] { f->ZORVButtons[4]->Click(); },
       [&] { f->ShowCustomTasks(); }, {f->PageCaption, f->PageHeader}},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    route.showPage();
    if (HasFatalFailure()) return;
    vcl::Application->ProcessMessages();
    for (vcl::TControl* c : route.pageHeader) ASSERT_TRUE(c->Visible()) << c->Name();
    const vcl::TControl* h = route.pageHeader.back();
    const QRect header(h->Left(), h->Top(), h->Width(), h->Height());
    const QImage pageBefore = grab(header);

    route.openBrowser();
    vcl::Application->ProcessMessages();
    ASSERT_TRUE(f->BrowserHeader->Visible() && f->BrowserCloseImage->Visible());
    for (vcl::TControl* c : std::vector<vcl::TControl*>{f->BrowserHeader, f->BrowserCaption, f->BrowserCloseImage})
      EXPECT_EQ(ShownAt(c), c->Widget()) << c->Name();
    for (vcl::TControl* c : route.pageHeader)
      EXPECT_TRUE(InBrowserSet(ShownAt(c))) << c->Name() << " shows at its centre";
    // What shows over the whole set is the same with the page beneath taken away.
    const QImage over = grab(area());
    std::vector<vcl::TControl*> hidden;
    for (int i = 0; i < f->PanelWorkPlace->ControlCount(); ++i) {
      vcl::TControl* c = f->PanelWorkPlace->Controls(i);
      if (c->Visible() && std::find(browserSet.begin(), browserSet.end(), c) == browserSet.end()) {
        c->SetVisible(false);
        hidden.push_back(c);
      }
    }
    EXPECT_FALSE(hidden.empty());
    EXPECT_TRUE(over == grab(area())) << "the page shows through the browser page";
    for (vcl::TControl* c : hidden) c->SetVisible(true);

    vcl::testhooks::MouseClick(f->BrowserCloseImage, f->BrowserCloseImage->Width() / 2,
                               f->BrowserCloseImage->Height() / 2);
    vcl::Application->ProcessMessages();
    for (vcl::TControl* c : browserSet) EXPECT_FALSE(c->Visible()) << c->Name();
    for (vcl::TControl* c : route.pageHeader) {
      EXPECT_TRUE(c->Visible()) << c->Name();
      EXPECT_FALSE(InBrowserSet(ShownAt(c))) << c->Name();
    }
    EXPECT_TRUE(grab(header) == pageBefore) << "the page's header came back otherwise";
  }
}

// The web password cannot be had: the service answers its update with an error, or does not answer
// before the gateway's wait gives up (virtual time runs meanwhile). After the error box the page
// stays laid out and empty, its close picture shown and the set over what the page beneath raised
// during the wait (the Talk page showed its partner list again); nothing is opened, and a click on
// the close picture gives that page back as it was.
TEST_F(WebPagesTest, ABrowserPageWhoseWebPasswordFailedShowsItsClosePictureWhichGivesThePageBack) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  auto grab = [&](const vcl::TControl* c) {
    return f->PanelWorkPlace->Widget()->grab(QRect(c->Left(), c->Top(), c->Width(), c->Height())).toImage();
  };
  const struct {
    const char* name;
    std::function<void()> showPage;
    std::function<void()> openBrowser;
    std::function<void()> duringWait;  // what the page beneath does meanwhile
    vcl::TControl* page;
    std::vector<vcl::TControl*> pageHeader;  // the header last
  } routes[] = {
      {"the custom tasks over the dictionary page", [&] { f->ZORVButtons[4]->Click(); },
       [&] { f->ShowCustomTasks(); }, nullptr, Frame5, {f->PageCaption, f->PageInfoImage, f->PageHeader}},
      {"the help video of the Talk page",
       [&] {
         ASSERT_TRUE(f->LeaveCurrentFrame());
         f->SelectCommPage(1);
       },
       [&] {
         ASSERT_EQ(ShownAt(f->PageInfoImage), f->PageInfoImage->Widget());
         vcl::testhooks::MouseClick(f->PageInfoImage, f->PageInfoImage->Width() / 2, f->PageInfoImage->Height() / 2);
       },
       [&] { f->SelectCommPage(1); }, Frame31,
       {f->CommTabLabels[0], f->CommTabLabels[1], f->CommTabLabels[2], f->CommTabLabels[3], f->PageInfoImage,
        f->PageHeaderComm}},
  };
  const struct {
    const char* name;
    testbed::FaultKind kind;
    bool unanswered;
  } services[] = {
      {"the service answers an error", testbed::FaultKind::FailureAnswer, false},
      {"the service does not answer", testbed::FaultKind::Stall, true},
  };
  for (const auto& route : routes) {
    for (const auto& service : services) {
      SCOPED_TRACE(std::string(route.name) + ", " + service.name);
      route.showPage();
      if (HasFatalFailure()) return;
      vcl::Application->ProcessMessages();
      for (vcl::TControl* c : route.pageHeader) ASSERT_TRUE(c->Visible()) << c->Name();
      const QImage pageBefore = grab(route.pageHeader.back());
      win::ClearRecordedShellRequests();
      const int errors = CountShown('E', "ERR#BROWSER_TMPPASSWORD");
      FailWebPasswords(service.kind);
      MarkLog();
      int meddled = 0;
      {
        vcl::testhooks::ScopedMeddler meddle([&](const char* where) {
          if (std::string(where) == "gateway" && !meddled++ && route.duringWait) route.duringWait();
        });
        testsupport::WithRetriesPassing(**clock_, route.openBrowser);
      }
      if (HasFatalFailure()) return;
      EXPECT_EQ(Service().Stalled() > 0, service.unanswered);
      Service().ClearFaults();
      // The update held unanswered is let go: its worker ends before the next case.
      Service().ReleaseStalled();
      ASSERT_TRUE(Pump([] { return GatewayWorkersAlive() == 0; }));
      EXPECT_EQ(meddled, 1);
      EXPECT_EQ(CountShown('E', "ERR#BROWSER_TMPPASSWORD"), errors + 1);
      const std::string log = LogSinceMark();
      EXPECT_EQ(log.find("GetSQL Timeout") != std::string::npos, service.unanswered);
      EXPECT_NE(log.find("ShowBrowser: CreateTmpPassword -> Error"), std::string::npos);
      EXPECT_TRUE(Opened().empty());
      EXPECT_TRUE(route.page->Visible());
      ExpectBrowserShown(true);
      EXPECT_FALSE(FrameBrowser->CppWebBrowser->Visible());
      for (vcl::TControl* c : std::vector<vcl::TControl*>{f->BrowserHeader, f->BrowserCaption, f->BrowserCloseImage})
        EXPECT_EQ(ShownAt(c), c->Widget()) << c->Name();
      for (vcl::TControl* c : route.pageHeader)
        EXPECT_TRUE(InBrowserSet(ShownAt(c))) << c->Name() << " shows at its centre";

      if (ShownAt(f->BrowserCloseImage) != f->BrowserCloseImage->Widget()) {
        ADD_FAILURE() << "no close picture to click";
        continue;
      }
      vcl::testhooks::MouseClick(f->BrowserCloseImage, f->BrowserCloseImage->Width() / 2,
                                 f->BrowserCloseImage->Height() / 2);
      vcl::Application->ProcessMessages();
      ExpectBrowserShown(false);
      EXPECT_TRUE(route.page->Visible());
      for (vcl::TControl* c : route.pageHeader) {
        EXPECT_TRUE(c->Visible()) << c->Name();
        EXPECT_FALSE(InBrowserSet(ShownAt(c))) << c->Name();
      }
      EXPECT_TRUE(grab(route.pageHeader.back()) == pageBefore) << "the page's header came back otherwise";
      EXPECT_TRUE(Opened().empty());
    }
  }
}

// The user leaves for another page while the web password is being stored, whether the service
// then stores it or answers an error: the browser page stays closed, no close picture is left on
// the other page and nothing opens.
TEST_F(WebPagesTest, ABrowserPageLeftDuringTheWebPasswordsWaitStaysClosed) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the service answers an error" : "the service stores the password");
    f->ZORVButtons[4]->Click();
    win::ClearRecordedShellRequests();
    const int errors = CountShown('E', "ERR#BROWSER_TMPPASSWORD");
    if (refused) FailWebPasswords(testbed::FaultKind::FailureAnswer);
    int meddled = 0;
    {
      vcl::testhooks::ScopedMeddler leave([&](const char* where) {
        if (std::string(where) == "gateway" && !meddled++) f->ZORVButtons[6]->Click();
      });
      f->ShowCustomTasks();
    }
    Service().ClearFaults();
    EXPECT_EQ(meddled, 1);
    EXPECT_EQ(CountShown('E', "ERR#BROWSER_TMPPASSWORD"), errors + (refused ? 1 : 0));
    EXPECT_TRUE(Frame7->Visible());
    ExpectBrowserShown(false);
    EXPECT_TRUE(Opened().empty());
  }
}

// A main-button click already queued when a browser page opens runs in the page's first turn of
// the message loop: the page is left before it opens, with or without a web password. Nothing of
// the browser set stays over the page the user went to, the system's browser is not started and
// no web password is stored for the page left.
TEST_F(WebPagesTest, ABrowserPageLeftInItsFirstTurnOfTheLoopOpensNothing) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  const struct {
    const char* name;
    std::function<void()> showPage;
    std::function<void()> openBrowser;
  } routes[] = {
      {"the profile from the partner list",
       [&] {
         ASSERT_TRUE(f->LeaveCurrentFrame());
         f->SelectCommPage(1);
         Frame31->SlotClick(1);
       },
       [&] { Frame31->SlotDblClick(1); }},
      {"the custom tasks over the dictionary page", [&] { f->ZORVButtons[4]->Click(); },
       [&] { f->ShowCustomTasks(); }},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    route.showPage();
    if (HasFatalFailure()) return;
    vcl::Application->ProcessMessages();
    win::ClearRecordedShellRequests();
    Service().ClearStatements();
    bool opening = false, clicked = false, clickedWhileOpening = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          clicked = true;
          clickedWhileOpening = opening;
          f->ZORVButtons[6]->Click();
        },
        Qt::QueuedConnection);
    opening = true;
    route.openBrowser();
    opening = false;
    if (!clicked) vcl::Application->ProcessMessages();
    ASSERT_TRUE(clickedWhileOpening) << "the click did not run while the page opened";
    EXPECT_TRUE(Frame7->Visible());
    ExpectBrowserShown(false);
    EXPECT_TRUE(Opened().empty());
    for (const auto& s : Service().Statements())
      EXPECT_EQ(s.text.find("tmppassword"), std::string::npos) << s.text.substr(0, 40);
  }
}

// A newer browser page outruns one still turning the loop: during the custom tasks' web-password
// wait the user leaves and opens the Free Dictionary page; or, with no leave between, the same
// page is asked for again in its own first turn. The newer page is the one shown and the only one
// the system's browser is asked for; the older opens nothing when its turn ends.
TEST_F(WebPagesTest, ANewerBrowserPageOpenedWhileAnOlderOneTurnsTheLoopIsTheOnlyOneOpened) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  const std::string dictionary = "http://" + TFormZORV::FreeDictionaryHostSetting() + "/go";
  const struct {
    const char* name;
    std::function<void()> older, newer;
    bool inFirstTurn;  // else in the older page's web-password wait
    vcl::TControl* beneath;
  } cases[] = {
      {"a leave and the Free Dictionary during the custom tasks' web-password wait", [&] { f->ShowCustomTasks(); },
       [&] {
         f->ZORVButtons[4]->Click();
         f->OpenFreeDictionary(u"to go");
       },
       false, Frame5},
      {"the Free Dictionary again in its first turn", [&] { f->OpenFreeDictionary(u"to go"); },
       [&] { f->OpenFreeDictionary(u"to go"); }, true, Frame7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f->ZORVButtons[6]->Click();
    vcl::Application->ProcessMessages();
    win::ClearRecordedShellRequests();
    bool opening = false;
    int newer = 0, newerWhileOpening = 0;
    auto outrun = [&] {
      ++newer;
      newerWhileOpening += opening;
      c.newer();
    };
    {
      vcl::testhooks::ScopedMeddler meddle([&](const char* where) {
        if (!c.inFirstTurn && std::string(where) == "gateway" && !newer) outrun();
      });
      if (c.inFirstTurn) QMetaObject::invokeMethod(QCoreApplication::instance(), outrun, Qt::QueuedConnection);
      opening = true;
      c.older();
      opening = false;
    }
    if (!newer) vcl::Application->ProcessMessages();
    ASSERT_EQ(newerWhileOpening, 1) << "the newer page was not asked for while the older opened";
    EXPECT_EQ(Opened(), std::vector<std::string>{dictionary});
    EXPECT_TRUE(c.beneath->Visible());
    ExpectBrowserShown(true);
    EXPECT_EQ(f->BrowserCaption->Caption(), u"The Free Dictionary");
    EXPECT_EQ(FrameBrowser->Address, dictionary);
    EXPECT_EQ(FrameBrowser->LabelAddress->Caption(), vcl::AnsiToWide(dictionary));
  }
}

TEST_F(WebPagesTest, UnreadNoticeNamesTheOneSenderOrCountsTheSenders) {
  serviceSeed_ = testbed::Seed::None;
  Start();
  TFormZORV* f = Form();
  f->CoolTrayIcon->SetIconVisible(true);
  f->CoolTrayIcon->HideBalloonHint();
  f->UnreadCount = 0;
  f->ShowUnreadNotice();
  EXPECT_FALSE(f->CoolTrayIcon->BalloonVisible());

  auto message = [](int sender, const char* login, std::u16string name, std::u16string text) {
    TUnreadMessage m;
    m.SenderId = sender;
    m.SenderLogin = login;
    m.SenderName = std::move(name);
    m.Text = std::move(text);
    return m;
  };
  f->UnreadMessages[0] = message(7, "peti", u"", u"Szia! Ez egy hosszú üzenet, amely több mint harminckét betű");
  f->UnreadMessages[1] = message(7, "peti", u"", u"Még egy");
  f->UnreadCount = 2;
  f->ShowUnreadNotice();
  ASSERT_TRUE(f->CoolTrayIcon->BalloonVisible());
  EXPECT_EQ(f->CoolTrayIcon->BalloonText(), u"peti: 'Szia! Ez egy hosszú üzenet, amel'");
  EXPECT_EQ(f->CoolTrayIcon->BalloonTitle(), f->TranslateKey("MSG#CHATMSG_STORED"));
  EXPECT_EQ(f->BalloonMessage, 0);
  EXPECT_EQ(f->BalloonKind, 1);

  f->UnreadMessages[1] = message(8, "anna", u"Kiss Anna", u"Helló");
  f->UnreadMessages[2] = message(9, "bela", u"Nagy Béla", u"Jó napot");
  f->UnreadCount = 3;
  f->BalloonKind = 0;
  f->ShowUnreadNotice();
  EXPECT_EQ(f->CoolTrayIcon->BalloonText(), u"3 " + f->TranslateKey("MSG#CHATMSG_MSGCOME"));
  EXPECT_EQ(f->BalloonMessage, -1);
  EXPECT_EQ(f->BalloonKind, 1);
}

}  // namespace
