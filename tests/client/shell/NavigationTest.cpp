// Page navigation and the after-login start, on the main window logged in as the demo learner
// against the reference service: the show and hide codes of the main buttons and of sub-pages
// opened through the window's services, the click on the lit button, the composer's unsaved
// changes, the conversation tabs, the help-video link, and the first page of a run (/Dictionary,
// /Test, "/Cmd=", wizard or custom tasks).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/controls/MainWindowServices.h"
#include "client/conversation/pages/Frame31.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/Frame33.h"
#include "client/conversation/pages/Frame34.h"
#include "client/drills/pages/Frame1.h"
#include "client/drills/pages/Frame1_0.h"
#include "client/drills/pages/Frame1_4.h"
#include "client/drills/pages/Frame7.h"
#include "client/export/pages/Frame6.h"
#include "client/export/pages/Frame6_1.h"
#include "client/export/pages/Frame6_2.h"
#include "client/foundation/IniFileZORV.h"
#include "client/lessons/pages/Frame4.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/Frame4_2_1.h"
#include "client/lessons/pages/Frame4_3.h"
#include "client/lessons/pages/Frame4_6.h"
#include "client/lessons/pages/Frame5.h"
#include "client/shell/Frame8.h"
#include "client/shell/FrameBrowser.h"
#include "client/shell/FrameWizard.h"
#include "client/shell/support/LoggedInFixture.h"
#include "client/tests/pages/Frame2.h"
#include "client/tests/pages/Frame2_1.h"
#include "platform/vcl/TestHooks.h"

namespace {

namespace fs = std::filesystem;
using shelltest::LoggedInTest;

class NavigationTest : public LoggedInTest {
 protected:
  // The action codes recorded since the last mark, read back from the program log's
  // "LogAction: <code>" lines.
  std::vector<int> Codes() const {
    std::vector<int> codes;
    const std::string log = LogSinceMark();
    const std::string tag = "LogAction: ";
    for (size_t p = log.find(tag); p != std::string::npos; p = log.find(tag, p + 1))
      if (std::isdigit(static_cast<unsigned char>(log[p + tag.size()])))
        codes.push_back(std::atoi(log.c_str() + p + tag.size()));
    return codes;
  }
  // The lit main button, 1..8; 0 when all are dark, -1 when more than one is lit.
  int Lit() const {
    int lit = 0;
    for (int i = 0; i < 8; ++i)
      if (Form()->ZORVButtons[static_cast<size_t>(i)]->OnOff()) lit = lit == 0 ? i + 1 : -1;
    return lit;
  }
  void Click(int button) { Form()->ZORVButtons[static_cast<size_t>(button - 1)]->Click(); }
};

TEST_F(NavigationTest, EachMainButtonShowsItsPageInTheCommonLayoutAndHidesTheOneBefore) {
  ASSERT_TRUE(StartLoggedIn());
  // The wizard of the after-login start is left first.
  ASSERT_TRUE(FrameWizard1->Visible());
  ASSERT_TRUE(Form()->LeaveCurrentFrame());
  TFormZORV* f = Form();
  struct Row {
    int button;
    vcl::TControl* page;
    const char* header;
    std::vector<int> codes;
    bool helpVideo;
  };
  const std::vector<Row> rows = {
      {1, Frame1, "FRAME1#HEADER", {10001}, true},           {2, Frame2, "FRAME2#HEADER", {20001, 10002}, false},
      {3, Frame31, nullptr, {20002, 10031}, true},           {4, Frame4, "FRAME4#HEADER", {20031, 10004}, true},
      {5, Frame5, "FRAME5#HEADER", {20004, 10005}, true},    {6, Frame6, "FRAME6#HEADER", {20005, 10006}, false},
      {7, Frame7, "FRAME7#HEADER", {20006, 10007}, false},   {8, Frame8, "FRAME8#HEADER", {20007, 10008}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.button);
    MarkLog();
    Click(r.button);
    EXPECT_EQ(Codes(), r.codes);
    EXPECT_EQ(Lit(), r.button);
    EXPECT_TRUE(r.page->Visible());
    EXPECT_TRUE(f->PagePanel->Visible());
    EXPECT_EQ(f->PagePanel->Width(), 641);
    EXPECT_EQ(f->PagePanel->Height(), 395);
    EXPECT_EQ(f->PageFooter->Top(), f->PagePanel->Top() + 395);
    EXPECT_EQ(f->PageInfoImage->Visible(), r.helpVideo);
    if (r.header) {
      EXPECT_TRUE(f->PageHeader->Visible());
      EXPECT_FALSE(f->PageHeaderComm->Visible());
      EXPECT_EQ(f->PageCaption->Caption(), Translator->Translate(r.header));
    } else {
      EXPECT_TRUE(f->PageHeaderComm->Visible());
      EXPECT_FALSE(f->PageHeader->Visible());
      EXPECT_EQ(f->CommTabLabels[2]->Caption(), Translator->Translate("FRAME3#HEADER3"));
    }
    // The lit button again: nothing hides, nothing shows, nothing is recorded.
    MarkLog();
    Click(r.button);
    EXPECT_TRUE(Codes().empty());
    EXPECT_TRUE(r.page->Visible());
    EXPECT_EQ(Lit(), r.button);
  }
  MarkLog();
  EXPECT_TRUE(f->LeaveCurrentFrame());
  EXPECT_EQ(Codes(), std::vector<int>{20008});
  EXPECT_EQ(Lit(), 0);
  EXPECT_FALSE(Frame8->Visible());
  EXPECT_FALSE(f->PagePanel->Visible());
  EXPECT_FALSE(f->PageInfoImage->Visible());
  vcl::testhooks::PumpUntil([] { return false; }, 50);

  // With nothing on show, leaving only darkens the buttons.
  MarkLog();
  EXPECT_TRUE(f->LeaveCurrentFrame());
  EXPECT_TRUE(Codes().empty());
}

TEST_F(NavigationTest, ASubPageOpenedThroughTheServicesIsLeftWithItsOwnAndItsMainPagesHideCodes) {
  ASSERT_TRUE(StartLoggedIn());
  ASSERT_TRUE(Form()->LeaveCurrentFrame());  // the after-login wizard
  TMainWindowServices* services = MainWindowServices();
  ASSERT_EQ(services, static_cast<TMainWindowServices*>(Form()));
  struct Row {
    const char* name;
    vcl::TControl* page;
    std::function<void()> setUp;
    int showCode;
    std::vector<int> hideCodes;
  };
  const std::vector<Row> rows = {
      {"1_0", Frame1_0, [] {}, 10010, {20010, 20001}},
      {"1_4", Frame1_4, [] {}, 10014, {20014, 20001}},
      {"2_1", Frame2_1, [] {}, 10021, {20021, 20002}},
      {"4_2 new", Frame4_2, [] { Frame4_2->Mode = 1; }, 10042, {20042, 20004}},
      {"4_2 existing", Frame4_2, [] { Frame4_2->Mode = 2; }, 10042, {20042, 20044, 20004}},
      {"4_2_1 new", Frame4_2_1, [] { Frame4_2_1->Mode = 1; }, 10421, {20421, 20042, 20004}},
      {"4_2_1 existing", Frame4_2_1, [] { Frame4_2_1->Mode = 2; }, 10421, {20421, 20044, 20004}},
      {"4_3", Frame4_3, [] {}, 10043, {20043, 20004}},
      {"4_6", Frame4_6, [] {}, 10046, {20046, 20004}},
      {"6_1", Frame6_1, [] {}, 10061, {20061, 20006}},
      {"6_2", Frame6_2, [] {}, 10062, {20062, 20006}},
      {"wizard 1", FrameWizard1, [] {}, 11001, {21001}},
      {"wizard 2", FrameWizard2, [] {}, 11002, {21002}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.setUp();
    MarkLog();
    services->ShowPage(r.page, "FRAME1#HEADER", r.showCode);
    EXPECT_EQ(Codes(), std::vector<int>{r.showCode});
    EXPECT_TRUE(r.page->Visible());
    EXPECT_TRUE(Form()->PageHeader->Visible());
    MarkLog();
    EXPECT_TRUE(services->LeaveCurrentFrame());
    EXPECT_EQ(Codes(), r.hideCodes);
    EXPECT_FALSE(r.page->Visible());
    EXPECT_FALSE(Form()->PageHeader->Visible());
    EXPECT_FALSE(Form()->PagePanel->Visible());
  }
}

TEST_F(NavigationTest, UnsavedComposerChangesAreKeptWhenTheLearnerAnswersNo) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  for (vcl::TControl* page : {static_cast<vcl::TControl*>(Frame4_2), static_cast<vcl::TControl*>(Frame4_2_1)}) {
    SCOPED_TRACE(page->Name());
    // The lesson menu opens the composer (or its properties page) under the lit "Leckék" button.
    Click(4);
    f->HideFrame4();
    f->ShowPage(page, "FRAME4#HEADER", page == Frame4_2 ? 10042 : 10421);
    Frame4_2->Mode = 1;
    Frame4_2_1->Mode = 1;
    Frame4_2->Changed = true;

    answerQuestion_ = [](const WideString&) { return 2; };
    const int asked = CountShown('Q', "QST#CANCELCHANGE");
    MarkLog();
    Click(5);
    EXPECT_EQ(CountShown('Q', "QST#CANCELCHANGE"), asked + 1);
    EXPECT_TRUE(page->Visible());
    EXPECT_FALSE(Frame5->Visible());
    EXPECT_EQ(Lit(), 4);
    EXPECT_FALSE(f->FlgLeaveAllowed);
    EXPECT_FALSE(f->LeaveCurrentFrame());
    EXPECT_EQ(CountShown('Q', "QST#CANCELCHANGE"), asked + 2);
    EXPECT_TRUE(page->Visible());
    EXPECT_EQ(Lit(), 4);
    EXPECT_TRUE(Codes().empty());

    // Yes drops the changes with the page.
    answerQuestion_ = [](const WideString&) { return 1; };
    MarkLog();
    EXPECT_TRUE(f->LeaveCurrentFrame());
    EXPECT_FALSE(page->Visible());
    EXPECT_EQ(Lit(), 0);
    EXPECT_EQ(Codes(), page == Frame4_2 ? (std::vector<int>{20042, 20004}) : (std::vector<int>{20421, 20042, 20004}));
    Frame4_2->Changed = false;
  }
}

TEST_F(NavigationTest, TheConversationTabsLeaveTheButtonsAsTheyAreAndTheButtonReopensTheLastTab) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  Click(1);
  ASSERT_TRUE(f->LeaveCurrentFrame());

  // Entered from elsewhere: every button stays dark; the calendar opens on the learner's own.
  Frame33->OwnerId = 0;
  MarkLog();
  f->SelectCommPage(f->CommTabLabels[2]);
  EXPECT_EQ(Lit(), 0);
  EXPECT_EQ(f->CommPage, 3);
  EXPECT_TRUE(Frame33->Visible());
  EXPECT_EQ(Frame33->OwnerId, f->UserId);
  // The sub-page remembered from before (1) is hidden first, the header set stays.
  EXPECT_EQ(Codes(), (std::vector<int>{20031, 10033}));

  // The button is not the lit one, so it hides and re-shows the remembered tab.
  MarkLog();
  Click(3);
  EXPECT_EQ(Codes(), (std::vector<int>{20033, 10033}));
  EXPECT_EQ(Lit(), 3);
  EXPECT_TRUE(Frame33->Visible());

  // The tab on show again: its show code only. Another tab: hide and show, the button stays lit.
  MarkLog();
  f->SelectCommPage(f->CommTabLabels[2]);
  EXPECT_EQ(Codes(), std::vector<int>{10033});
  MarkLog();
  f->SelectCommPage(f->CommTabLabels[1]);
  EXPECT_EQ(Codes(), (std::vector<int>{20033, 10032}));
  EXPECT_TRUE(Frame32->Visible());
  EXPECT_FALSE(Frame33->Visible());
  EXPECT_TRUE(f->PageHeaderComm->Visible());
  EXPECT_TRUE(Frame32->TimerMsgListQueue.Enabled());
  EXPECT_EQ(Lit(), 3);

  // Partners: the conversation mode goes back to selecting.
  f->SelectCommPage(f->CommTabLabels[0]);
  EXPECT_TRUE(Frame31->Visible());
  EXPECT_FALSE(Frame32->TimerMsgListQueue.Enabled());

  MarkLog();
  Click(1);
  EXPECT_EQ(Codes(), (std::vector<int>{20031, 10001}));
  for (vcl::TTntLabel* l : f->CommTabLabels) EXPECT_FALSE(l->Visible());
  EXPECT_FALSE(f->PageHeaderComm->Visible());
}

TEST_F(NavigationTest, TheHelpLinkIsTheOneOfTheLastVisiblePageOfTheList) {
  setenv("ZORV_HELP_VIDEO_HOST", "videos.test:8080", 1);
  Start();
  unsetenv("ZORV_HELP_VIDEO_HOST");
  TFormZORV* f = Form();
  const std::string prefix = "http://videos.test:8080/dictionary/public_site/tutoropener2.php?file=";
  std::vector<vcl::TControl*> all = {Frame1,   Frame1_0, Frame1_4, Frame2,       Frame2_1,     Frame31,
                                     Frame32,  Frame33,  Frame34,  Frame4,       Frame4_2,     Frame4_2_1,
                                     Frame4_3, Frame4_6, Frame5,   Frame6,       Frame6_1,     Frame6_2,
                                     Frame7,   Frame8,   FrameBrowser, FrameWizard1, FrameWizard2};
  struct Row {
    std::vector<vcl::TControl*> visible;
    int direction;
    std::string link;
  };
  const std::vector<Row> rows = {
      {{}, 1, "-"},
      {{FrameWizard1}, 1, "-"},
      {{FrameBrowser}, 1, "-"},
      {{Frame1}, 1, prefix + "zorvstudy.swf"},
      {{Frame1_0}, 1, prefix + "zorvrevision.swf"},
      {{Frame1_4}, 1, prefix + "zorvrecognsimpl1.swf"},
      {{Frame1_4}, 2, prefix + "zorvrecognsimple2.swf"},
      {{Frame2}, 1, "+"},
      {{Frame2_1}, 1, "+"},
      {{Frame32}, 1, prefix + "zorvchat.swf"},
      {{Frame33}, 1, "+"},
      {{Frame4_2_1}, 1, prefix + "zorvmodifylesson.swf"},
      {{Frame4_6}, 1, prefix + "zorvchnageorder.swf"},
      {{Frame8}, 1, prefix + "zorvsettings.swf"},
      {{Frame1, Frame5}, 1, prefix + "zorvdictionary.swf"},
      {{Frame4, Frame6}, 1, "+"},
      {{Frame2, Frame4_3}, 1, prefix + "zorvgetlesson.swf"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.link);
    for (vcl::TControl* p : all) p->SetVisible(false);
    for (vcl::TControl* p : r.visible) p->SetVisible(true);
    Frame1_4->Direction = r.direction;
    f->UpdateHelpLink();
    EXPECT_EQ(f->HelpVideoLink, r.link);
    EXPECT_EQ(f->PageInfoImage->Visible(), r.link != "-" && r.link != "+");
  }
  for (vcl::TControl* p : all) p->SetVisible(false);
}

TEST_F(NavigationTest, TheFirstPageOfARunFollowsTheCommandLineAndTheWizardSetting) {
  // Start modes: their button is clicked, as the learner would.
  struct Mode {
    const char* arg;
    int button;
    vcl::TControl* (*page)();
    int code;
  };
  for (const Mode& m : {Mode{"/Dictionary", 5, [] { return static_cast<vcl::TControl*>(Frame5); }, 10005},
                        Mode{"/Test", 2, [] { return static_cast<vcl::TControl*>(Frame2); }, 10002}}) {
    SCOPED_TRACE(m.arg);
    MarkLog();
    ASSERT_TRUE(StartLoggedIn({"zorv", m.arg}));
    EXPECT_EQ(Lit(), m.button);
    EXPECT_TRUE(m.page()->Visible());
    const std::string log = LogText();
    const size_t shown = log.rfind("LogAction: " + std::to_string(m.code));
    ASSERT_NE(shown, std::string::npos);
    // The unread notice follows the page (a chat balloon exactly when messages wait).
    EXPECT_EQ(Form()->BalloonKind == 1, Form()->UnreadCount > 0);
    Close();
  }

  // The last "/Cmd=" (exact letter case) is handed to the command-file handler and wins over /Test.
  ASSERT_TRUE(StartLoggedIn({"zorv", "/Cmd=/nowhere/first.cmd", "/Test", "/Cmd=/nowhere/second.cmd",
                             "/cmd=/nowhere/lower.cmd"}));
  ASSERT_TRUE(Pump([&] { return CountShown('E', "ERR#CMDFILE") == 1; }));
  const std::string log = LogText();
  const std::string run = log.substr(log.rfind(": AfterLogin\r\n"));
  EXPECT_NE(run.find("Command file refused (outside the temporary folder): /nowhere/second.cmd"), std::string::npos);
  EXPECT_EQ(run.find("first.cmd"), std::string::npos);
  EXPECT_EQ(run.find("lower.cmd"), std::string::npos);
  EXPECT_FALSE(Frame2->Visible());
  EXPECT_EQ(Lit(), 0);
  EXPECT_EQ(run.find("LogAction: 10002"), std::string::npos);
  const WideString trainingIni = Form()->TrainingIniFile;
  Close();

  // No start mode: the wizard, unless the training turned it off; then the custom tasks.
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    {
      TIniFileZORV ini(trainingIni);
      ini.WriteBool("wizard", "disabled", disabled);
    }
    ASSERT_TRUE(StartLoggedIn());
    const std::string log = LogText();
    const std::string since = log.substr(log.rfind(": AfterLogin\r\n"));
    EXPECT_EQ(since.find("LogAction: 11001") != std::string::npos, !disabled);
    EXPECT_EQ(since.find("CppWebBrowser->Navigate(http://" + TFormZORV::ServiceHostSetting() + "/topic_shower.php)") !=
                  std::string::npos,
              disabled);
    EXPECT_EQ(Form()->BalloonKind == 1, Form()->UnreadCount > 0);
    EXPECT_EQ(Lit(), 0);
    Close();
  }
}

TEST_F(NavigationTest, ScreenshotOfAnEmptyPageInTheCommonLayout) {
  ASSERT_TRUE(StartLoggedIn());
  Click(7);
  ASSERT_TRUE(Frame7->Visible());
  vcl::testhooks::PumpUntil([] { return false; }, 50);
  const fs::path png = fs::path(ZORV_TEST_ARTIFACTS) / "shell-page-frame.png";
  fs::create_directories(png.parent_path());
  EXPECT_TRUE(vcl::testhooks::GrabToPng(Form(), png.string()));
}

}  // namespace
