// The learning launcher and the placeholder learning pages on the main window logged in as the
// demo learner against the reference service: the lesson grid (scroll rules, the tick that writes
// the lesson file, ends the session with a tray upload and updates the server), the modes and what
// "Következő >" opens, the options and their feed to the question pickers, the stored
// first-letter option, clearing the earlier errors, and "< Vissza" of the placeholders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "VoiceCommDouble.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/pages/DrillPage.h"
#include "client/drills/pages/Frame1.h"
#include "client/drills/pages/Frame1_0.h"
#include "client/drills/pages/Frame1_1.h"
#include "client/drills/pages/Frame1_2.h"
#include "client/drills/pages/Frame1_3.h"
#include "client/drills/pages/Frame1_4.h"
#include "client/drills/pages/Frame1_5.h"
#include "client/drills/pages/Frame1_8.h"
#include "client/drills/pages/Frame1_9.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Tools.h"
#include "client/lessons/pages/Frame4.h"
#include "client/lessons/store/LessonTools.h"
#include "client/shell/FormZORV.h"
#include "client/shell/FrameWizard.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/TestHooks.h"

namespace {

namespace fs = std::filesystem;
using shelltest::LoggedInTest;

// What the spied pages were asked, in order: "1_4.Start(2,1)", "1_4.Next".
std::vector<std::string> calls;
// The value every spy's Start returns. InstallSpies resets it to true, and the Next test sets it
// per row.
bool startResult = true;

// Joins the numbers with commas inside parentheses. A comma is added only once something follows
// the "(": Args({2, 1}) gives "(2,1)" and Args({}) gives "()".
std::string Args(std::initializer_list<int32_t> args) {
  std::string s = "(";
  for (int32_t a : args) s += (s.size() > 1 ? "," : "") + std::to_string(a);
  return s + ")";
}

// Replaces a page's Next handler with a recorder, so the real page never advances. The pages
// opened with no Next call (1_0, 1_8, 1_9) do not use it.
#define SPY_NEXT(page)                                                               \
  void ZORVColorButtonNextClick(vcl::TObject*) override { calls.push_back(page ".Next"); }

struct Spy1_0 : TFrame1_0 {
  using TFrame1_0::TFrame1_0;
  bool Start() override {
    calls.push_back("1_0.Start()");
    return startResult;
  }
};
struct Spy1_1 : TFrame1_1 {
  using TFrame1_1::TFrame1_1;
  bool Start(int32_t mode) override {
    calls.push_back("1_1.Start" + Args({mode}));
    return startResult;
  }
  SPY_NEXT("1_1")
};
struct Spy1_2 : TFrame1_2 {
  using TFrame1_2::TFrame1_2;
  bool Start() override {
    calls.push_back("1_2.Start()");
    return startResult;
  }
  SPY_NEXT("1_2")
};
struct Spy1_3 : TFrame1_3 {
  using TFrame1_3::TFrame1_3;
  bool Start(int32_t mode) override {
    calls.push_back("1_3.Start" + Args({mode}));
    return startResult;
  }
  SPY_NEXT("1_3")
};
struct Spy1_4 : TFrame1_4 {
  using TFrame1_4::TFrame1_4;
  bool Start(int32_t direction, int32_t kind) override {
    calls.push_back("1_4.Start" + Args({direction, kind}));
    return startResult;
  }
  SPY_NEXT("1_4")
};
struct Spy1_5 : TFrame1_5 {
  using TFrame1_5::TFrame1_5;
  bool Start() override {
    calls.push_back("1_5.Start()");
    return startResult;
  }
  SPY_NEXT("1_5")
};
struct Spy1_8 : TFrame1_8 {
  using TFrame1_8::TFrame1_8;
  bool Start() override {
    calls.push_back("1_8.Start()");
    return startResult;
  }
};
struct Spy1_9 : TFrame1_9 {
  using TFrame1_9::TFrame1_9;
  bool Start() override {
    calls.push_back("1_9.Start()");
    return startResult;
  }
};

class LauncherTest : public LoggedInTest {
 protected:
  // Puts the original pages back into their globals before the logged-in teardown runs, so nothing
  // after this test reaches a spy.
  void TearDown() override {
    RemoveSpies();
    LoggedInTest::TearDown();
  }

  // Logged in, the after-login wizard left, the launcher shown through "Tanulás".
  void ShowLauncher() {
    // Logs in, leaves the after-login wizard and clicks the first main button. The checks fail the
    // test early if the language is not English or the launcher is not visible.
    ASSERT_TRUE(StartLoggedIn());
    ASSERT_TRUE(Form()->LeaveCurrentFrame());
    ASSERT_EQ(Form()->TargetLanguage, "ENG");
    Form()->ZORVButtons[0]->Click();
    ASSERT_TRUE(Frame1->Visible());
  }

  // The drill pages the launcher opens become spies in the page panel, in the globals it reads.
  template <class Spy, class Page>
  void Replace(Page*& global) {
    // Remembers the slot and its original page. Casting the slot to TFrame** lets one vector hold
    // the globals of different page types.
    saved_.push_back({reinterpret_cast<vcl::TFrame**>(&global), global});
    Spy* spy = vcl::New<Spy>(Form());
    // The spy sits hidden in the page panel, where the launcher shows its pages, so the Visible
    // checks work on it as on a real page.
    spy->SetParent(Form()->PagePanel);
    spy->SetVisible(false);
    global = spy;
  }
  void InstallSpies() {
    Replace<Spy1_0>(Frame1_0);
    Replace<Spy1_1>(Frame1_1);
    Replace<Spy1_2>(Frame1_2);
    Replace<Spy1_3>(Frame1_3);
    Replace<Spy1_4>(Frame1_4);
    Replace<Spy1_5>(Frame1_5);
    Replace<Spy1_8>(Frame1_8);
    Replace<Spy1_9>(Frame1_9);
    // Cleared only after all eight spies exist.
    calls.clear();
    startResult = true;
  }
  void RemoveSpies() {
    for (auto& [slot, original] : saved_) *slot = original;
    saved_.clear();
  }

  // Collects the numeric action codes logged since the last MarkLog, in order. For example,
  // "LogAction: 10011" gives 10011, while textual actions such as "LogAction: FormClose" are
  // skipped because no digit follows the tag.
  std::vector<int> Codes() const {
    std::vector<int> codes;
    const std::string log = LogSinceMark();
    const std::string tag = "LogAction: ";
    for (size_t p = log.find(tag); p != std::string::npos; p = log.find(tag, p + 1))
      if (std::isdigit(static_cast<unsigned char>(log[p + tag.size()])))
        codes.push_back(std::atoi(log.c_str() + p + tag.size()));
    return codes;
  }
  // Finds the grid row whose third column holds the lesson id, or returns -1.
  int RowOf(int64_t lessonId) {
    for (int r = 0; r < Frame1->LessonCount(); ++r)
      if (Frame1->ZORVGrid1->Cells(2, r) == vcl::Utf8ToWide(std::to_string(lessonId))) return r;
    return -1;
  }
  // The Selected mark as stored for the lesson. A lesson that cannot be found fails the test.
  int32_t StoredMark(int64_t id) {
    TLesson l;
    EXPECT_TRUE(Form()->LessonTools->FindLesson(l, id));
    return l.Selected;
  }
  // A press and release in the lesson grid, at a point of its visible rows.
  void Press(int x, int y) {
    // The point is given in the grid widget's own pixels. Both press and release are sent because
    // the grid may act on either.
    QWidget* w = Frame1->ZORVGrid1->Widget();
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    QMouseEvent u(QEvent::MouseButtonRelease, QPointF(x, y), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &u);
  }
  void Space() {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(Frame1->ZORVGrid1->Widget(), &e);
  }
  std::vector<std::string> Sent(const std::string& part) {
    std::vector<std::string> found;
    for (const auto& s : Service().Statements())
      if (s.text.find(part) != std::string::npos) found.push_back(s.text);
    return found;
  }
  std::string Query(const std::string& sql) {
    // Runs a query straight against the service and returns its raw reply body. A refusal fails
    // the test with the service's error.
    const auto r = Service().Execute("maribunda", "OpenSQL", sql);
    EXPECT_TRUE(r.ok) << r.error;
    return r.body;
  }
  void Grab(const char* name, vcl::TControl* control = nullptr) {
    // The screenshots go into the artifacts folder, created if needed. Without a control, the
    // launcher's parent is captured.
    const fs::path dir(ZORV_TEST_ARTIFACTS);
    fs::create_directories(dir);
    EXPECT_TRUE(vcl::testhooks::GrabToPng(control ? control : Frame1->Parent(), (dir / name).string()));
  }
  // Replaces every stored lesson with count new ones, ids 1 to count, where only the lesson at
  // selectedRow is marked. Passing -1 marks none.
  void MakeLessons(int count, int selectedRow) {
    TLessonTools& store = *Form()->LessonTools;
    store.DeleteAll();
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(store.CreateLesson(i + 1, vcl::Utf8ToWide("Lecke " + std::to_string(i + 1)), 900 + i, 0, 0, u"",
                                     i == selectedRow ? 1 : 0, u"", u"", u"", u""));
  }

  std::vector<std::pair<vcl::TFrame**, vcl::TFrame*>> saved_;
};

TEST_F(LauncherTest, TheLastSelectedLessonIsScrolledIntoViewAndNoLessonShowsTheNote) {
  ShowLauncher();
  MakeLessons(25, 19);
  // Init must run after the lessons change, because the grid is filled from the store there.
  ASSERT_TRUE(Frame1->Init());
  EXPECT_EQ(Frame1->Width(), 641);
  EXPECT_EQ(Frame1->Height(), 395);
  EXPECT_TRUE(Frame1->ZORVGrid1->Visible());
  EXPECT_FALSE(Frame1->TntMemoGridMsg->Visible());
  // With 25 lessons and the twentieth one (row 19) marked, the grid scrolls to top row 9 so that
  // row 19 is visible.
  EXPECT_EQ(Frame1->ZORVGrid1->TopRow(), 9);
  // The scroll bar counts from 1: row 19 is position 20, and the maximum is the lesson count.
  EXPECT_EQ(Frame1->TntScrollBar->Position(), 20);
  EXPECT_EQ(Frame1->TntScrollBar->Max(), 25);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(Frame1->ZORVGrid1->TestChecked(r), r == 19) << r;
  Grab("launcher-lessons.png");
  // The scroll bar follows the current row, and the current row the scroll bar.
  Frame1->ZORVGrid1->SetRow(12);
  // Row 12 gives position 13; position 3 gives row 2. The mapping is the same one-off shift in
  // both directions.
  EXPECT_EQ(Frame1->TntScrollBar->Position(), 13);
  Frame1->TntScrollBar->SetPosition(3);
  EXPECT_EQ(Frame1->ZORVGrid1->Row(), 2);

  Form()->LessonTools->DeleteAll();
  ASSERT_TRUE(Frame1->Init());
  EXPECT_FALSE(Frame1->ZORVGrid1->Visible());
  EXPECT_FALSE(Frame1->TntScrollBar->Visible());
  EXPECT_TRUE(Frame1->TntMemoGridMsg->Visible());
  // With no lessons the grid and scroll bar are hidden, the note is shown, and the bar rests at 1
  // of 1.
  EXPECT_EQ(Frame1->TntScrollBar->Max(), 1);
  EXPECT_EQ(Frame1->TntScrollBar->Position(), 1);
  Grab("launcher-nolesson.png");
}

TEST_F(LauncherTest, TheTickColumnTogglesTheLessonUploadsTheTrayAndUpdatesTheServer) {
  ShowLauncher();
  // Lesson 5004 comes from the reference service's demo learner and starts unmarked.
  const int row = RowOf(5004);
  ASSERT_GE(row, 0);
  ASSERT_EQ(StoredMark(5004), 0);
  // A session that read the tray, so that ending it writes the tray back.
  Form()->PrepareQuestionPools();
  ASSERT_TRUE(Form()->QuestionTools[0]);
  Service().ClearStatements();
  // Rows are 20 pixels high, so this aims at the middle of the lesson's visible row. For example,
  // row 12 with top row 9 gives 70.
  const int y = (row - Frame1->ZORVGrid1->TopRow()) * 20 + 10;

  // A press outside the tick column changes nothing and keeps the session.
  Press(60, y);  // the name column
  EXPECT_EQ(StoredMark(5004), 0);
  EXPECT_FALSE(Frame1->ZORVGrid1->TestChecked(row));
  EXPECT_TRUE(Form()->QuestionTools[0]);

  Press(10, y);  // the tick column
  EXPECT_EQ(StoredMark(5004), 1);
  EXPECT_TRUE(Frame1->ZORVGrid1->TestChecked(row));
  // Ticking ends the session: the pickers are freed and the pools marked not ready.
  EXPECT_FALSE(Form()->QuestionTools[0]);
  EXPECT_FALSE(Form()->PoolsReady);
  const std::string update = "UPDATE lecke SET selected=1 WHERE id=5004";
  // The update is sent in the background, so the test waits up to a minute for it to arrive
  // committed.
  ASSERT_TRUE(Service().WaitForStatement([&](const auto& s) { return s.text == update && s.committed; },
                                         std::chrono::seconds(60)));
  const std::string lang = std::to_string(Form()->UserLangId);
  // Ending the session uploaded the tray, which deletes the learner's kind-10 tray rows for both
  // tanulas 1 and tanulas 3.
  EXPECT_FALSE(Sent("DELETE FROM talca WHERE id_users_lang=" + lang + " and tipus=10 and tanulas=1").empty());
  EXPECT_FALSE(Sent("DELETE FROM talca WHERE id_users_lang=" + lang + " and tipus=10 and tanulas=3").empty());
  EXPECT_EQ(Sent("UPDATE lecke").size(), 1u);  // the name column sent nothing
  EXPECT_NE(Query("SELECT selected FROM lecke WHERE id=5004").find("\"1\""), std::string::npos);

  // Space on the current row takes it back.
  Frame1->ZORVGrid1->SetRow(row);
  // Space acts on the current row, so the row is set first.
  Space();
  EXPECT_EQ(StoredMark(5004), 0);
  ASSERT_TRUE(Service().WaitForStatement(
      [](const auto& s) { return s.text == "UPDATE lecke SET selected=0 WHERE id=5004" && s.committed; },
      std::chrono::seconds(60)));
}

TEST_F(LauncherTest, NextStartsTheCheckedModesPageAndOpensItOnlyWhenItAgrees) {
  ShowLauncher();
  InstallSpies();
  ASSERT_GT(Frame1->ZORVGrid1->CountChecked(), 0);
  struct Row {
    // Pointer to the radio member, applied to Frame1 with ->*. The page is the one that radio
    // opens, compared by identity with the current global.
    TZORVColorRadio* TFrame1::*radio;
    vcl::TFrame* page;
    std::vector<std::string> calls;  // with Start agreeing
    const char* header;
    int action;
  };
  const std::vector<Row> rows = {
      {&TFrame1::ZORVColorRadio0, Frame1_0, {"1_0.Start()"}, "FRAME10#HEADER", 10010},
      {&TFrame1::ZORVColorRadio1, Frame1_1, {"1_1.Start(1)", "1_1.Next"}, "FRAME11#HEADER", 10011},
      {&TFrame1::ZORVColorRadio7, Frame1_1, {"1_1.Start(2)", "1_1.Next"}, "FRAME17#HEADER", 10011},
      {&TFrame1::ZORVColorRadio2, Frame1_2, {"1_2.Start()", "1_2.Next"}, "FRAME12#HEADER", 10012},
      {&TFrame1::ZORVColorRadio3, Frame1_3, {"1_3.Start(1)", "1_3.Next"}, "FRAME13#HEADER", 10013},
      {&TFrame1::ZORVColorRadio4DST, Frame1_4, {"1_4.Start(1,1)", "1_4.Next"}, "FRAME14#HEADER", 10014},
      {&TFrame1::ZORVColorRadio4SRC, Frame1_4, {"1_4.Start(2,1)", "1_4.Next"}, "FRAME14#HEADER", 10014},
      {&TFrame1::ZORVColorRadio5, Frame1_3, {"1_3.Start(2)", "1_3.Next"}, "FRAME15#HEADER", 10013},
      {&TFrame1::ZORVColorRadio6, Frame1_4, {"1_4.Start(1,2)", "1_4.Next"}, "FRAME16#HEADER", 10014},
      {&TFrame1::ZORVColorRadio8, Frame1_8, {"1_8.Start()"}, "FRAME18#HEADER", 10018},
      {&TFrame1::ZORVColorRadio9, Frame1_9, {"1_9.Start()"}, "FRAME19#HEADER", 10019},
      {&TFrame1::ZORVColorRadio10, Frame1_5, {"1_5.Start()", "1_5.Next"}, "FRAME110#HEADER", 10015},
  };
  for (bool agrees : {true, false}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.calls.front() + (agrees ? " agrees" : " refuses"));
      // Each row starts with its page hidden and the launcher shown again, since the previous row
      // may have swapped them.
      r.page->SetVisible(false);
      Frame1->SetVisible(true);
      (Frame1->*r.radio)->SetChecked(true);
      startResult = agrees;
      calls.clear();
      // Marks the log so that Codes reports only the actions of this click.
      MarkLog();
      Frame1->ZORVColorButtonNext->Click();
      // The lesson-words browser opens whatever its Start answers.
      const bool opens = agrees || r.page == Frame1_0;
      // When Start refuses, only the Start call is made: no Next, no page, no action code, and the
      // launcher stays.
      EXPECT_EQ(calls, opens ? r.calls : std::vector<std::string>{r.calls.front()});
      EXPECT_EQ(r.page->Visible(), opens);
      EXPECT_EQ(Frame1->Visible(), !opens);
      EXPECT_EQ(Codes(), opens ? std::vector<int>{r.action} : std::vector<int>{});
      if (opens) {
        EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate(r.header));
      }
    }
  }
  // With no mode checked nothing opens.
  Frame1->SetVisible(true);
  // Clears every mode radio so that none is checked.
  for (const Row& r : rows) (Frame1->*r.radio)->SetChecked(false);
  calls.clear();
  Frame1->ZORVColorButtonNext->Click();
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(Frame1->Visible());
}

TEST_F(LauncherTest, NextWithoutACheckedLessonAsksOrStopsByLevel) {
  ShowLauncher();
  InstallSpies();
  const struct {
    // Each case sets the training level, whether lessons exist, the only-errors option and the
    // answer given to a question. It then names the kind ('M' message, 'Q' question) and key
    // expected, and whether the page starts.
    int level;
    bool lessons, onlyErrors;
    int answer;
    char kind;
    const char* key;  // null: nothing is shown
    bool starts;
  } cases[] = {
      {0, true, false, 1, 'M', "MSG#QUESTIONING_NOSELLESSON", false},
      {0, false, false, 1, 'M', "MSG#QUESTIONING_LEVEL0_NOLESSON", false},
      {2, true, false, 2, 'Q', "QST#QUESTIONING_LEVEL", false},
      {2, true, false, 1, 'Q', "QST#QUESTIONING_LEVEL", true},
      {3, false, false, 2, 'Q', "QST#QUESTIONING_LEVEL_NOLESSON", false},
      {3, false, false, 1, 'Q', "QST#QUESTIONING_LEVEL_NOLESSON", true},
      {0, true, true, 1, 0, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + (c.lessons ? " lessons" : " none") + (c.onlyErrors ? " only errors" : ""));
    if (c.lessons)
      MakeLessons(3, -1);
    else
      Form()->LessonTools->DeleteAll();
    Form()->TrainingLevel = c.level;
    Frame1_1->SetVisible(false);
    Frame1->SetVisible(true);
    ASSERT_TRUE(Frame1->Init());
    Frame1->ZORVColorRadio1->SetChecked(true);
    Frame1->CheckBoxOnlyError->SetChecked(c.onlyErrors);
    // Captures the case by reference; it is called during the click below, while c is still valid.
    answerQuestion_ = [&](const WideString&) { return c.answer; };
    shown_.clear();
    calls.clear();
    Frame1->ZORVColorButtonNext->Click();
    if (c.key) {
      ASSERT_EQ(shown_.size(), 1u);
      EXPECT_EQ(CountShown(c.kind, c.key), 1);
    } else {
      EXPECT_TRUE(shown_.empty());
    }
    EXPECT_EQ(!calls.empty(), c.starts);
    EXPECT_EQ(Frame1_1->Visible(), c.starts);
  }
}

// The level question's loop may leave the launcher (a main button, a server command): no session
// starts behind the page shown then.
TEST_F(LauncherTest, NextStartsNoSessionOnceTheLevelQuestionLeftThePage) {
  ShowLauncher();
  InstallSpies();
  MakeLessons(3, -1);
  Form()->TrainingLevel = 2;
  ASSERT_TRUE(Frame1->Init());
  Frame1->ZORVColorRadio1->SetChecked(true);
  answerQuestion_ = [](const WideString&) { return 1; };
  shown_.clear();
  int meddled = 0;
  {
    vcl::testhooks::ScopedMeddler meddler([&](const char* where) {
      // Acts only at the first modal point, the level question. meddled++ returns 0 that time, so
      // the main button is clicked exactly once.
      if (std::string(where) != "modal" || meddled++) return;
      Form()->ZORVButtons[3]->Click();
    });
    Frame1->ZORVColorButtonNext->Click();
  }
  EXPECT_EQ(meddled, 1);
  // The question was still shown and answered 1. Since the page had changed by then, no Start
  // follows and the fourth main button's page remains.
  EXPECT_EQ(CountShown('Q', "QST#QUESTIONING_LEVEL"), 1);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(Frame1->Visible());
  EXPECT_FALSE(Frame1_1->Visible());
  EXPECT_TRUE(Frame4->Visible());
}

TEST_F(LauncherTest, EachModeSetsTheOptionsAndThePickersReadTheOnlyOptions) {
  ShowLauncher();
  // None: the options are disabled. All: every option is enabled. Only: the two only-options are
  // enabled but not the first-letter one.
  enum Use { None, All, Only };
  const struct {
    TZORVColorRadio* TFrame1::*radio;
    Use use;
  } cases[] = {
      {&TFrame1::ZORVColorRadio0, None},    {&TFrame1::ZORVColorRadio10, None},  {&TFrame1::ZORVColorRadio1, All},
      {&TFrame1::ZORVColorRadio3, All},     {&TFrame1::ZORVColorRadio5, All},    {&TFrame1::ZORVColorRadio7, All},
      {&TFrame1::ZORVColorRadio2, Only},    {&TFrame1::ZORVColorRadio9, Only},   {&TFrame1::ZORVColorRadio4DST, Only},
      {&TFrame1::ZORVColorRadio4SRC, Only}, {&TFrame1::ZORVColorRadio6, Only},   {&TFrame1::ZORVColorRadio8, Only},
  };
  for (const auto& c : cases) {
    TZORVColorRadio* radio = Frame1->*c.radio;
    SCOPED_TRACE(radio->Name());
    // From a mode that uses every option, with one only-option ticked.
    Frame1->ZORVColorRadio1->SetChecked(true);
    Frame1->CheckBoxOnlySelLesson->SetChecked(true);
    radio->SetChecked(true);
    EXPECT_EQ(Frame1->CheckBoxOnlyError->Enabled(), c.use != None);
    EXPECT_EQ(Frame1->CheckBoxOnlySelLesson->Enabled(), c.use != None);
    EXPECT_EQ(Frame1->CheckBoxShowFirstChar->Enabled(), c.use == All);
    // Switching keeps only-selected-lessons ticked unless the new mode uses no options, and it
    // always clears only-errors.
    EXPECT_EQ(Frame1->CheckBoxOnlySelLesson->Checked(), c.use != None);
    EXPECT_FALSE(Frame1->CheckBoxOnlyError->Checked());
  }

  // The two only-options exclude each other; "only errors" greys the lessons out. The pickers
  // read them at every draw: those the login made and those a new session makes.
  Frame1->ZORVColorRadio1->SetChecked(true);
  for (bool newSession : {false, true}) {
    SCOPED_TRACE(newSession ? "new session" : "made at login");
    // Frees the pickers the login made, so the next PrepareQuestionPools creates new ones.
    if (newSession) Form()->SaveAndFreeTray(false);
    Form()->PrepareQuestionPools();
    ASSERT_TRUE(Form()->QuestionTools[0]);
    // Options is a callable that the pickers read at each draw, so a tick in the launcher is seen
    // without rebuilding the pools.
    const auto& options = Form()->QuestionTools[0]->Options;
    ASSERT_TRUE(options);
    Frame1->CheckBoxOnlyError->SetChecked(true);
    EXPECT_FALSE(Frame1->CheckBoxOnlySelLesson->Checked());
    // Only errors disables the lesson grid, and only-selected-lessons enables it again.
    EXPECT_FALSE(Frame1->ZORVGrid1->Enabled());
    EXPECT_TRUE(options().OnlyErrors);
    EXPECT_FALSE(options().OnlySelectedLessons);
    Frame1->CheckBoxOnlySelLesson->SetChecked(true);
    EXPECT_FALSE(Frame1->CheckBoxOnlyError->Checked());
    EXPECT_TRUE(Frame1->ZORVGrid1->Enabled());
    EXPECT_FALSE(options().OnlyErrors);
    EXPECT_TRUE(options().OnlySelectedLessons);
    Frame1->CheckBoxOnlySelLesson->SetChecked(false);
  }

  // Spelling and definitions are there for English only.
  for (const char* code : {"GER", "ENG"}) {
    SCOPED_TRACE(code);
    Form()->TargetLanguage = code;
    ASSERT_TRUE(Frame1->Init());
    // Spelling, definitions and their related mode (radios 5, 6 and 7) are enabled only for ENG;
    // radio 3 stays enabled for every language.
    for (TZORVColorRadio* r : {Frame1->ZORVColorRadio5, Frame1->ZORVColorRadio6, Frame1->ZORVColorRadio7})
      EXPECT_EQ(r->Enabled(), AnsiString(code) == "ENG") << r->Name();
    EXPECT_TRUE(Frame1->ZORVColorRadio3->Enabled());
    if (AnsiString(code) != "ENG") Grab("launcher-not-english.png");
  }
}

TEST_F(LauncherTest, TheFirstLetterOptionIsKeptInTheTrainingIni) {
  ShowLauncher();
  const WideString ini = Form()->TrainingIniFile;
  Frame1->ZORVColorRadio1->SetChecked(true);
  for (bool on : {false, true, false}) {
    SCOPED_TRACE(on);
    Frame1->CheckBoxShowFirstChar->SetChecked(on);
    // Every change is written to the training ini at once, as 1 or 0. A missing value reads as -1
    // here.
    EXPECT_EQ(TIniFileZORV(ini).ReadInteger("questioning", "firstchar", -1), on ? 1 : 0);
    // Written by someone else, read back by the next visit.
    TIniFileZORV(ini).WriteInteger("questioning", "firstchar", on ? 0 : 1);
    ASSERT_TRUE(Frame1->Init());
    EXPECT_EQ(Frame1->CheckBoxShowFirstChar->Checked(), !on);
  }
  // Never stored: on.
  TIniFileZORV(ini).EraseSection("questioning");
  ASSERT_TRUE(Frame1->Init());
  EXPECT_TRUE(Frame1->CheckBoxShowFirstChar->Checked());
}

TEST_F(LauncherTest, ClearingTheEarlierErrorsEmptiesTheTrayOfErrorsAndSaysHowItWent) {
  ShowLauncher();
  const std::string lang = std::to_string(Form()->UserLangId);
  // The kinds of the learner's tray rows, in order.
  auto trayKinds = [&] {
    std::vector<int> kinds;
    const std::string body = Query("SELECT tipus FROM talca WHERE id_users_lang=" + lang + " ORDER BY tipus");
    size_t start = 0;
    while (start < body.size()) {
      size_t end = body.find_first_of("\r\n", start);
      if (end == std::string::npos) end = body.size();
      std::vector<AnsiString> fields;
      TTools::ParseReplyRow(body.substr(start, end - start), fields);
      if (fields.size() == 1) kinds.push_back(std::atoi(fields[0].c_str()));
      start = end + 1;
    }
    return kinds;
  };
  auto seed = [&] {
    Service().Execute("maribunda", "ExecSQL", "DELETE FROM talca WHERE id_users_lang=" + lang);
    // Each row lists tanulas, id_szo, seltype, tipus and errcount. Skipping the leading "(" lets
    // the learner's language id be put first: "(1,301,1,10,0)" becomes "VALUES
    // (<lang>,1,301,1,10,0)".
    for (const char* row : {"(1,301,1,10,0)", "(1,302,1,4,2)", "(3,303,1,40,1)", "(1,304,1,100,1)"})
      ASSERT_TRUE(Service()
                      .Execute("maribunda", "ExecSQL",
                               "INSERT INTO talca (id_users_lang,tanulas,id_szo,seltype,tipus,errcount) VALUES (" +
                                   lang + "," + std::string(row + 1))
                      .ok);
  };

  // "No" leaves the tray alone.
  seed();
  const std::vector<int> before = trayKinds();
  ASSERT_EQ(before, (std::vector<int>{4, 10, 40, 100}));
  // Answer 2 declines the question; 1 accepts it.
  answerQuestion_ = [](const WideString&) { return 2; };
  shown_.clear();
  Frame1->ZORVColorButton1->Click();
  EXPECT_EQ(CountShown('Q', "QST#CLEARERRORFROMTALCA"), 1);
  EXPECT_EQ(shown_.size(), 1u);
  EXPECT_EQ(trayKinds(), before);

  answerQuestion_ = [](const WideString&) { return 1; };
  shown_.clear();
  Frame1->ZORVColorButton1->Click();
  EXPECT_EQ(CountShown('M', "MSG#CLEARERRORFROMTALCA"), 1);
  EXPECT_EQ(CountShown('E', "ERR#CLEARERRORFROMTALCA"), 0);
  // Clearing the errors removes every tray row except kind 10, here the row with kind 4, 40 or 100
  // besides it.
  EXPECT_EQ(trayKinds(), std::vector<int>{10});

  // The service refuses the deletes: the error, and the tray as it was.
  seed();
  testbed::Fault refuse;
  refuse.kind = testbed::FaultKind::Refuse;
  // Refuses up to 100 statements that contain the delete, enough for every delete this click
  // sends.
  refuse.count = 100;
  refuse.statementContains = "DELETE FROM talca";
  Service().AddFault(refuse);
  shown_.clear();
  Frame1->ZORVColorButton1->Click();
  EXPECT_EQ(CountShown('E', "ERR#CLEARERRORFROMTALCA"), 1);
  EXPECT_EQ(CountShown('M', "MSG#CLEARERRORFROMTALCA"), 0);
  // The refusal is reported, and every seeded row is still there.
  EXPECT_EQ(trayKinds(), before);
}

TEST_F(LauncherTest, PlaceholderBackReturnsToTheLauncherAndNextDoesNothing) {
  ShowLauncher();
  const struct {
    TPlaceholderPage* page;
    const char* header;
    int show, leave;
    const char* png;
  } cases[] = {
      {Frame1_8, "FRAME18#HEADER", 10018, 20018, "placeholder-1_8.png"},
      {Frame1_9, "FRAME19#HEADER", 10019, 20019, "placeholder-1_9.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    // The launcher's radios are disabled: the page is shown as the launcher would show it.
    Frame1->SetVisible(false);
    // Shown directly because radios 8 and 9 are disabled on the launcher. The show code is the one
    // the launcher would log.
    Form()->ShowPage(c.page, c.header, c.show);
    Grab(c.png, Form());
    MarkLog();
    // Next on a placeholder neither moves away nor logs anything.
    c.page->ZORVColorButtonNext->Click();
    EXPECT_TRUE(c.page->Visible());
    EXPECT_TRUE(Codes().empty());

    c.page->ZORVColorButton2->Click();
    // Back logs the page's leave code, then 10001 for the launcher, which is shown again with its
    // own header.
    EXPECT_EQ(Codes(), (std::vector<int>{c.leave, 10001}));
    EXPECT_FALSE(c.page->Visible());
    EXPECT_TRUE(Frame1->Visible());
    EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate("FRAME1#HEADER"));
  }
  EXPECT_FALSE(Frame1->ZORVColorRadio8->Enabled());
  EXPECT_FALSE(Frame1->ZORVColorRadio9->Enabled());
}

// The real typed-answer page on the logged-in window: the launcher opens it on a word of the
// selected lessons, a right answer goes to the learning history, and a main button that arrives
// while the next Next sequence runs leaves the learning area only when the sequence has ended.
TEST_F(LauncherTest, TheTypedDrillAnswersAndAMainButtonWaitsForTheRunningSequence) {
  ShowLauncher();
  ASSERT_GT(Frame1->ZORVGrid1->CountChecked(), 0);
  Frame1->ZORVColorRadio1->SetChecked(true);
  // With marked lessons from the demo learner, mode 1 opens the real typed page on one of their
  // words.
  Frame1->ZORVColorButtonNext->Click();
  ASSERT_TRUE(Frame1_1->Visible());
  ASSERT_NE(Frame1_1->WordId, 0);
  ASSERT_FALSE(Frame1_1->WordText.empty());
  EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate("FRAME11#HEADER"));
  const WideString word = Frame1_1->WordText;
  // Typing the expected word enables Next.
  Frame1_1->TntEdit->SetText(word);
  EXPECT_TRUE(Frame1_1->ZORVColorButtonNext->Enabled());
  Grab("drill-typed-logged-in.png", Form());

  // "Szótár" pressed: its click is handled while the sequence processes messages.
  MarkLog();
  bool duringSequence = false;
  // Queued, so this runs only when the Next sequence processes events. It records that the
  // sequence was running and presses "Szótár" then.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        duringSequence = DrillSequenceRunning();
        Form()->ZORVButtons[1]->Click();
      },
      Qt::QueuedConnection);
  Frame1_1->ZORVColorButtonNext->Click();
  EXPECT_TRUE(duringSequence);
  // The main button took effect only after the sequence ended: the page is gone, the pickers are
  // freed, and 201 is the first action logged.
  EXPECT_FALSE(Frame1_1->Visible());
  EXPECT_EQ(Form()->QuestionTools[0], nullptr);
  const std::vector<int> codes = Codes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 201);
  EXPECT_NE(std::find(codes.begin(), codes.end(), 20011), codes.end());

  THistoryQTools::TRows rows;
  ASSERT_TRUE(Form()->HistoryQTools->LoadList(rows));
  ASSERT_FALSE(rows.empty());
  // The right answer was written to the learning history as the newest record, with mode 1 and
  // state 1.
  EXPECT_EQ(rows.front().Value.Text, word);
  EXPECT_EQ(rows.front().Value.Mode, 1);
  EXPECT_EQ(rows.front().Value.State, 1);
}

// A leave asked for while a Next sequence runs is refused: the drill page stays with its pickers,
// and no page is shown only to be hidden when the sequence has ended.
TEST_F(LauncherTest, ALeaveAskedForDuringANextSequenceIsRefusedAndTheDrillStays) {
  ShowLauncher();
  Frame1->ZORVColorRadio1->SetChecked(true);
  Frame1->ZORVColorButtonNext->Click();
  ASSERT_TRUE(Frame1_1->Visible());
  const struct {
    const char* name;
    // Returns whether the caller may continue. Both ways of leaving must answer false while the
    // sequence runs.
    std::function<bool()> leave;  // whether the caller went on
  } cases[] = {
      {"a page asks to leave", [this] { return Form()->LeaveCurrentFrame(); }},
      {"the start wizard", [this] {
         Form()->StartWizard();
         return FrameWizard1->Visible();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(Frame1_1->WordId, 0);
    Frame1_1->TntEdit->SetText(Frame1_1->WordText);
    bool duringSequence = false, wentOn = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          duringSequence = DrillSequenceRunning();
          wentOn = c.leave();
        },
        Qt::QueuedConnection);
    Frame1_1->ZORVColorButtonNext->Click();
    ASSERT_TRUE(duringSequence);
    EXPECT_FALSE(wentOn);
    // Any leave that would show a page after the sequence has ended would run now. The drill must
    // still be visible, with its pickers.
    vcl::Application->ProcessMessages();
    EXPECT_TRUE(Frame1_1->Visible());
    EXPECT_FALSE(FrameWizard1->Visible());
    EXPECT_NE(Form()->QuestionTools[0], nullptr);
  }
}

// Quitting from the tray while a Next sequence runs: the stages, which free the pickers, wait for
// the sequence's end, and then run once with the tray uploaded.
TEST_F(LauncherTest, QuittingDuringANextSequenceRunsTheStagesAfterIt) {
  ShowLauncher();
  Frame1->ZORVColorRadio1->SetChecked(true);
  Frame1->ZORVColorButtonNext->Click();
  ASSERT_TRUE(Frame1_1->Visible());
  Frame1_1->TntEdit->SetText(Frame1_1->WordText);
  MarkLog();
  Service().ClearStatements();
  bool duringSequence = false, stagesInside = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        duringSequence = DrillSequenceRunning();
        Form()->TntMenuItemZORVClose->Click();
        // Records whether the close stages had already run inside the sequence. They must not
        // have.
        stagesInside = LogSinceMark().find("LogAction: FormClose\r") != std::string::npos;
      },
      Qt::QueuedConnection);
  Frame1_1->ZORVColorButtonNext->Click();
  ASSERT_TRUE(duringSequence);
  EXPECT_FALSE(stagesInside);
  const std::string log = LogSinceMark();
  // After the sequence, each stage appears exactly once in the log.
  for (const char* stage : {"LogAction: FormClose\r", "FRAMEPROGRESS#STOPPROCESS_STEP3"}) {
    size_t n = 0;
    for (size_t p = log.find(stage); p != std::string::npos; p = log.find(stage, p + 1)) ++n;
    EXPECT_EQ(n, 1u) << stage << "\n" << log;
  }
  bool tray = false;
  // At least one successful tray delete shows that the tray was uploaded when the pickers were
  // freed.
  for (const auto& st : Service().Statements()) tray |= st.ok && st.text.find("DELETE FROM talca") != std::string::npos;
  EXPECT_TRUE(tray);
}

// The real multiple-choice and pronunciation pages on the logged-in window: the launcher opens the
// choice page on a word of the selected lessons and leaving the learning area registers the pick;
// the end of a playback (WM_USER+300) reaches the pronunciation page through the main window, and
// a main button stops its recording.
TEST_F(LauncherTest, TheChoiceAndPronunciationPagesOnTheWindow) {
  ShowLauncher();
  Frame1->ZORVColorRadio2->SetChecked(true);
  Frame1->ZORVColorButtonNext->Click();
  ASSERT_TRUE(Frame1_2->Visible());
  ASSERT_NE(Frame1_2->WordId, 0);
  EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate("FRAME12#HEADER"));
  int right = -1;
  // The slot whose caption equals the first slot text is the right answer; the test fails if no
  // slot shows it.
  for (int k = 0; k < TChoiceDrillPage::kSlots; ++k)
    if (Frame1_2->LabelAnswer[static_cast<size_t>(k)]->Caption() == Frame1_2->SlotTexts[0]) right = k;
  ASSERT_GE(right, 0);
  Frame1_2->PickSlot(right);
  Grab("drill-choice-logged-in.png", Form());
  MarkLog();
  // Leaving the learning area registers the pick. The history's newest record has mode 2 and the
  // right text.
  Form()->ZORVButtons[1]->Click();
  std::vector<int> codes = Codes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 201);
  THistoryQTools::TRows rows;
  ASSERT_TRUE(Form()->HistoryQTools->LoadList(rows));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().Value.Mode, 2);
  EXPECT_EQ(rows.front().Value.Text, Frame1_2->SlotTexts[0]);

  auto* voice = new TVoiceCommDouble;
  // The double posts the end-of-playback message to the main window, which has to pass it on to
  // the pronunciation page.
  voice->PlaybackWindow = Form()->Handle();
  Form()->VoiceComm.reset(voice);
  Form()->ZORVButtons[0]->Click();
  Frame1->ZORVColorRadio10->SetChecked(true);
  Frame1->ZORVColorButtonNext->Click();
  ASSERT_TRUE(Frame1_5->Visible());
  EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate("FRAME110#HEADER"));
  if (voice->Recording()) Frame1_5->ZORVColorButtonMediaStop->Click();  // a word with a voice came
  Frame1_5->ZORVColorButtonMediaRecord->Click();
  Frame1_5->ZORVColorButtonMediaStop->Click();
  ASSERT_TRUE(voice->Playing());
  EXPECT_FALSE(Frame1_5->ZORVColorButtonMediaRecord->Enabled());
  // Ending the playback sends the message. Pump then processes events until the record button is
  // enabled again, or fails.
  ASSERT_TRUE(voice->EndPlayback());
  ASSERT_TRUE(Pump([&] { return Frame1_5->ZORVColorButtonMediaRecord->Enabled(); }));
  EXPECT_TRUE(Frame1_5->ZORVColorButtonMediaPlay->Enabled());
  EXPECT_FALSE(Frame1_5->ZORVColorButtonMediaStop->Enabled());
  EXPECT_TRUE(Frame1_5->ZORVColorButtonNext->Enabled());

  Frame1_5->ZORVColorButtonMediaRecord->Click();
  ASSERT_TRUE(voice->Recording());
  // A main button while recording stops the recording and the automatic-record timer as the page
  // is left.
  Form()->ZORVButtons[1]->Click();
  EXPECT_FALSE(Frame1_5->Visible());
  EXPECT_FALSE(voice->Recording());
  EXPECT_FALSE(Frame1_5->TimerAutoRecord.Enabled());
}

}  // namespace
