// The lesson choice, deletion and order pages on the main window logged in as the demo learner
// against the reference service: the listing, the ticks by key and mouse, the forward click to the
// composer or the properties page, the all-or-none deletion and new order, the moves with their
// scroll rule and the way back to the menu. What the service holds is read from its database;
// refusals come from the statement-matched fault switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/lessons/pages/Frame4.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/Frame4_2_1.h"
#include "client/lessons/pages/Frame4_4.h"
#include "client/lessons/pages/Frame4_5.h"
#include "client/lessons/pages/Frame4_6.h"
#include "client/shell/support/WordPagesFixture.h"
#include "platform/vcl/TestHooks.h"

namespace {

namespace fs = std::filesystem;

// The demo learner's lessons in list order (sort numbers 1, 1, 2, 3).
const std::vector<int64_t> kDemoLessons = {5001, 5002, 5003, 5004};

// Each test starts logged in with recording on. The helpers read the grids, the local lesson
// store, the lesson folder's bytes and the service's recorded statements, so a test can compare
// them before and after an action.
class LessonListPagesTest : public shelltest::WordPagesTest {
 protected:
  void SetUp() override {
    WordPagesTest::SetUp();
    LogInAndRecord();
  }

  void OpenMenu() {
    // ASSERT inside a void helper only returns from the helper, so a failure here is recorded but
    // the calling test goes on.
    ASSERT_TRUE(Form()->LeaveCurrentFrame());
    Form()->ZORVButtons[3]->Click();
    ASSERT_TRUE(Frame4->Visible());
  }
  // The menu's forward button with one task's option on.
  void OpenTask(TZORVColorRadio* option) {
    OpenMenu();
    // The radio checked on the menu decides which page the forward button opens: ZORVColorRadio4
    // the choice page, 5 the deletion page, 6 the order page.
    option->SetChecked(true);
    Frame4->ZORVColorButtonNext->Click();
  }

  // Ids of the grid's body rows, read back from the hidden last column.
  static std::vector<int64_t> GridIds(TZORVGrid* grid) {
    std::vector<int64_t> ids;
    // Row 0 is the header, so body rows start at 1. The last column holds each lesson's id as
    // text; std::stoll throws on a non-numeric cell, so call this only on grids whose id cells are
    // intact.
    for (int r = 1; r < grid->RowCount(); ++r)
      ids.push_back(std::stoll(vcl::WideToUtf8(grid->Cells(grid->ColCount() - 1, r))));
    return ids;
  }
  static std::vector<int> Ticked(TZORVGrid* grid) {
    std::vector<int> rows;
    // Returns 1-based body row numbers, the same numbering SetRow and SetCheckedRow take.
    for (int r = 1; r < grid->RowCount(); ++r)
      if (grid->TestChecked(r)) rows.push_back(r);
    return rows;
  }
  static void ClickCell(TZORVGrid* grid, int col, int row) {
    const vcl::TRect rect = grid->CellRect(col, row);
    // Clicks 4 pixels inside the cell's top-left corner so the click lands in the intended column;
    // on the deletion page the column decides whether anything is ticked.
    vcl::testhooks::MouseClick(grid, rect.Left + 4, rect.Top + 4);
  }
  static void PressSpace(TZORVGrid* grid, int row) {
    // The row is set first and the grid focused so that Space toggles the tick of that row;
    // pressing it twice on one row unticks it again.
    grid->SetRow(row);
    grid->SetFocus();
    vcl::testhooks::PressKey(grid, VK_SPACE);
  }

  std::vector<int64_t> ListedIds() {
    std::vector<TLesson> lessons;
    // Reads the local store, not the grid, so it shows what a deletion or new order really left
    // behind.
    EXPECT_TRUE(Lessons().ListLessons(lessons, TLessonTools::kMaxLessons));
    std::vector<int64_t> ids;
    for (const TLesson& l : lessons) ids.push_back(l.Id);
    return ids;
  }
  // The lesson folder is taken as the parent of the path the store gives for lesson id 1.
  fs::path LessonFolder() { return fs::path(vcl::WideToUtf8(Lessons().LessonFileName(1))).parent_path(); }
  // A map from file name to bytes; an equal map after a failed action shows that every file was
  // restored.
  std::map<std::string, std::string> FolderBytes() { return testsupport::FolderFileBytes(LessonFolder()); }
  std::vector<std::string> StatementTexts() {
    std::vector<std::string> texts;
    for (const auto& s : Service().Statements()) texts.push_back(s.text);
    return texts;
  }
  // Counts distinct requests, not statements: the four DELETE statements of one deletion share a
  // request and give 1.
  size_t RequestsWith(const std::string& piece) {
    std::set<uint64_t> requests;
    for (const auto& s : Service().Statements())
      if (s.text.find(piece) != std::string::npos) requests.insert(s.request);
    return requests.size();
  }
  // Parses the first cell of the first result row; .at throws when the query returns no rows.
  int64_t ServiceCount(const std::string& statement) { return std::stoll(ServiceRows(statement).at(0).at(0)); }
  void Refuse(const std::string& piece) {
    testbed::Fault refuse;
    refuse.kind = testbed::FaultKind::Refuse;
    refuse.statementContains = piece;
    // Any statement containing the piece is refused, up to 100 times.
    refuse.count = 100;  // the gateway client's retries too
    Service().AddFault(refuse);
  }
};

TEST_F(LessonListPagesTest, WithoutLessonsEachPageShowsNoLessonAndTheMenuStays) {
  // The store is emptied before the menu opens, so every task finds no lessons.
  Lessons().DeleteAll();
  const struct {
    TZORVColorRadio* option;
    vcl::TControl* page;
  } cases[] = {{Frame4->ZORVColorRadio4, Frame4_4}, {Frame4->ZORVColorRadio5, Frame4_5},
               {Frame4->ZORVColorRadio6, Frame4_6}};
  // CountShown counts every showing so far, so the expected count rises by one per case: 1, 2, 3.
  int shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page->Name());
    OpenTask(c.option);
    EXPECT_EQ(CountShown('M', "MSG#LESSONTOOLS_NOLESSON"), ++shown);
    EXPECT_TRUE(Frame4->Visible());
    EXPECT_FALSE(c.page->Visible());
  }
}

TEST_F(LessonListPagesTest, EachPageListsTheLessonsAndGoesBackToTheMenu) {
  const struct {
    TZORVColorRadio* option;
    vcl::TFrame* page;
    TZORVGrid* grid;
    TZORVColorButton* back;
    const char* hideCode;
    const char* artifact;
  } cases[] = {
      {Frame4->ZORVColorRadio4, Frame4_4, Frame4_4->ZORVGrid1, Frame4_4->ZORVColorButton2, "LogAction: 20044",
       "lesson-choice.png"},
      {Frame4->ZORVColorRadio5, Frame4_5, Frame4_5->ZORVGrid1, Frame4_5->ZORVColorButton2, "LogAction: 20045",
       "lesson-delete.png"},
      {Frame4->ZORVColorRadio6, Frame4_6, Frame4_6->ZORVGrid1, Frame4_6->ZORVColorButtonBack, "LogAction: 20046",
       "lesson-order.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page->Name());
    OpenTask(c.option);
    ASSERT_TRUE(c.page->Visible());
    EXPECT_EQ(GridIds(c.grid), kDemoLessons);
    // Row 2 is the second lesson, 5002; the second-to-last column holds the name, and its header
    // must match the properties page's name label.
    EXPECT_EQ(c.grid->Cells(c.grid->ColCount() - 2, 2), vcl::Utf8ToWide("Háziállatok"));
    EXPECT_EQ(c.grid->Cells(c.grid->ColCount() - 2, 0), Frame4_2_1->TntLabelName->Caption());
    EXPECT_EQ(c.grid->ColWidths(c.grid->ColCount() - 1), 0);
    EXPECT_TRUE(Ticked(c.grid).empty());
    Grab(Form(), c.artifact);
    MarkLog();
    c.back->Click();
    EXPECT_FALSE(c.page->Visible());
    EXPECT_TRUE(Frame4->Visible());
    EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate("FRAME4#HEADER"));
    const std::string log = LogSinceMark();
    // The page's own hide action has to be logged before the menu's action, which proves the page
    // was left before the menu was shown.
    const size_t hidden = log.find(c.hideCode), menu = log.find("LogAction: 10004");
    ASSERT_NE(hidden, std::string::npos);
    ASSERT_NE(menu, std::string::npos);
    EXPECT_LT(hidden, menu);
  }
}

TEST_F(LessonListPagesTest, TheChoicePageKeepsOneTickAndOpensTheTickedLesson) {
  OpenTask(Frame4->ZORVColorRadio4);
  TZORVGrid* grid = Frame4_4->ZORVGrid1;
  // Forward stays disabled until a tick; ZORVColorRadio2 is on by default, the option that leads
  // to the composer.
  EXPECT_FALSE(Frame4_4->ZORVColorButtonNext->Enabled());
  EXPECT_TRUE(Frame4_4->ZORVColorRadio2->Checked());
  EXPECT_FALSE(Frame4_4->ZORVColorRadio1->Checked());
  ClickCell(grid, 1, 2);
  EXPECT_EQ(Ticked(grid), (std::vector<int>{2}));
  EXPECT_TRUE(Frame4_4->ZORVColorButtonNext->Enabled());
  // Space on row 3 moves the single tick from row 2 to row 3.
  PressSpace(grid, 3);
  EXPECT_EQ(Ticked(grid), (std::vector<int>{3}));
  // The cursor elsewhere: the ticked lesson opens in the composer.
  grid->SetRow(1);
  MarkLog();
  Frame4_4->ZORVColorButtonNext->Click();
  ASSERT_TRUE(Frame4_2->Visible());
  EXPECT_FALSE(Frame4_4->Visible());
  EXPECT_EQ(Frame4_2->Mode, 2);
  // Row 3 holds 5003; the lesson opened is the ticked row, not row 1 under the cursor.
  EXPECT_EQ(Frame4_2->LessonId, 5003);
  EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate("FRAME42#HEADER_MODIFY"));
  EXPECT_NE(LogSinceMark().find("LogAction: 10042"), std::string::npos);

  // The lesson's data, on the properties page; ticked from code as the server command does, with
  // the forward button still disabled.
  OpenTask(Frame4->ZORVColorRadio4);
  Frame4_4->ZORVColorRadio1->SetChecked(true);
  // SetCheckedRow leaves forward disabled, yet the click still opens row 2's lesson, 5002, on the
  // properties page because ZORVColorRadio1 is on.
  grid->SetCheckedRow(2, true);
  ASSERT_FALSE(Frame4_4->ZORVColorButtonNext->Enabled());
  Frame4_4->ZORVColorButtonNext->Click();
  ASSERT_TRUE(Frame4_2_1->Visible());
  EXPECT_EQ(Frame4_2_1->Mode, 2);
  EXPECT_EQ(Frame4_2_1->LessonId, 5002);
  EXPECT_EQ(Frame4_2_1->TNTEditName->Text(), vcl::Utf8ToWide("Háziállatok"));
  EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate("FRAME421#HEADER_MODIFY"));

  // A lesson file damaged after the listing: the page stays.
  OpenTask(Frame4->ZORVColorRadio4);
  grid->SetCheckedRow(4, true);
  // Lesson 5004's file is overwritten after the grid was filled, so opening it fails and the
  // choice page stays.
  std::ofstream(vcl::WideToUtf8(Lessons().LessonFileName(5004)), std::ios::binary | std::ios::trunc) << "damaged";
  Frame4_4->ZORVColorButtonNext->Click();
  EXPECT_TRUE(Frame4_4->Visible());
  EXPECT_FALSE(Frame4_2->Visible());
}

TEST_F(LessonListPagesTest, TheDeletePageTogglesTicksAndDeletesLessonByLesson) {
  OpenTask(Frame4->ZORVColorRadio5);
  TZORVGrid* grid = Frame4_5->ZORVGrid1;
  // Unlike the choice page, a click in column 1 ticks nothing here; only column 0 ticks.
  ClickCell(grid, 1, 2);  // the name column ticks nothing
  EXPECT_TRUE(Ticked(grid).empty());
  EXPECT_FALSE(Frame4_5->ZORVColorButtonDelete->Enabled());
  ClickCell(grid, 0, 2);
  PressSpace(grid, 4);
  PressSpace(grid, 3);
  // Row 3 is ticked and unticked again, leaving rows 2 and 4, which shows that this page keeps
  // several ticks.
  PressSpace(grid, 3);
  EXPECT_EQ(Ticked(grid), (std::vector<int>{2, 4}));
  EXPECT_TRUE(Frame4_5->ZORVColorButtonDelete->Enabled());

  // "No" keeps everything.
  answerQuestion_ = [](const WideString&) { return 2; };
  // Statements are cleared so that an empty list afterwards proves "No" sent nothing to the
  // service.
  Service().ClearStatements();
  Frame4_5->ZORVColorButtonDelete->Click();
  EXPECT_EQ(ListedIds(), kDemoLessons);
  EXPECT_TRUE(Service().Statements().empty());
  // Later questions get the fixture's default answer again.
  answerQuestion_ = nullptr;

  // Set beforehand to show that a successful deletion clears it.
  Form()->PoolsReady = true;
  Frame4_5->ZORVColorButtonDelete->Click();
  // Each ticked lesson in row order, its lecke row first and then its translations, all sent as
  // one request.
  EXPECT_EQ(StatementTexts(), (std::vector<std::string>{"DELETE FROM lecke WHERE id=5002",
                                                        "DELETE FROM lecke_forditas WHERE id_lecke=5002",
                                                        "DELETE FROM lecke WHERE id=5004",
                                                        "DELETE FROM lecke_forditas WHERE id_lecke=5004"}));
  EXPECT_EQ(RequestsWith("DELETE FROM lecke"), 1u);
  EXPECT_EQ(ListedIds(), (std::vector<int64_t>{5001, 5003}));
  EXPECT_EQ(ServiceCount("SELECT count(*) FROM lecke WHERE id IN (5002,5004)"), 0);
  EXPECT_EQ(ServiceCount("SELECT count(*) FROM lecke_forditas WHERE id_lecke IN (5002,5004)"), 0);
  EXPECT_GT(ServiceCount("SELECT count(*) FROM lecke_forditas WHERE id_lecke=5001"), 0);
  EXPECT_FALSE(Form()->PoolsReady);
  EXPECT_EQ(CountShown('M', "MSG#LESSONTOOLS_OKDELETE"), 1);
  EXPECT_TRUE(Frame4->Visible());
  EXPECT_FALSE(Frame4_5->Visible());
}

// The lessons deleted are those ticked when the question was asked, whatever the ticks are once
// its loop ran.
TEST_F(LessonListPagesTest, DeletingTakesTheLessonsTickedWhenAsked) {
  OpenTask(Frame4->ZORVColorRadio5);
  TZORVGrid* grid = Frame4_5->ZORVGrid1;
  ClickCell(grid, 0, 2);
  ASSERT_EQ(Ticked(grid), std::vector<int>{2});
  int meddled = 0;
  {
    vcl::testhooks::ScopedMeddler meddler([&](const char* where) {
      // The post-increment lets the hook act only on its first "modal" call: with the question
      // open, it unticks row 2 and ticks row 3.
      if (std::string(where) != "modal" || meddled++) return;
      ClickCell(grid, 0, 2);
      ClickCell(grid, 0, 3);
    });
    Frame4_5->ZORVColorButtonDelete->Click();
  }
  EXPECT_GE(meddled, 1);
  // 5002 is gone and 5003 is kept despite the ticks changed during the question.
  EXPECT_EQ(ListedIds(), (std::vector<int64_t>{5001, 5003, 5004}));
  EXPECT_EQ(ServiceCount("SELECT count(*) FROM lecke WHERE id=5002"), 0);
  EXPECT_EQ(ServiceCount("SELECT count(*) FROM lecke WHERE id=5003"), 1);
}

TEST_F(LessonListPagesTest, AFailedDeleteOrNewOrderRestoresTheFilesAndThePageStays) {
  const struct {
    const char* name;
    TZORVColorRadio* option;
    vcl::TFrame* page;
    std::function<void()> prepare;  // after the page is open
    std::function<void()> act;
    const char* error;    // shown by the page; null: the store's own
    const char* success;  // never shown
  } cases[] = {
      {"local delete fails", Frame4->ZORVColorRadio5, Frame4_5,
       [&] { fs::remove(vcl::WideToUtf8(Lessons().LessonFileName(5004))); },
       [&] {
         Frame4_5->ZORVGrid1->SetCheckedRow(2, true);
         Frame4_5->ZORVGrid1->SetCheckedRow(4, true);
         Frame4_5->ZORVColorButtonDelete->Click();
       },
       nullptr, "MSG#LESSONTOOLS_OKDELETE"},
      {"delete refused", Frame4->ZORVColorRadio5, Frame4_5, [&] { Refuse("DELETE FROM lecke"); },
       [&] {
         Frame4_5->ZORVGrid1->SetCheckedRow(1, true);
         Frame4_5->ZORVColorButtonDelete->Click();
       },
       "ERR#LESSON_UPDATE", "MSG#LESSONTOOLS_OKDELETE"},
      {"order refused", Frame4->ZORVColorRadio6, Frame4_6, [&] { Refuse("UPDATE lecke SET sortnumber"); },
       [&] {
         Frame4_6->ZORVGrid1->SetRow(4);
         Frame4_6->ZORVColorButton1Click(nullptr);
         Frame4_6->ZORVColorButtonOk->Click();
       },
       "ERR#LESSON_UPDATE", "MSG#LESSONTOOLS_OKRESORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTask(c.option);
    ASSERT_TRUE(c.page->Visible());
    c.prepare();
    const auto folder = FolderBytes();
    // The struct holds a plain frame, so the grid is found by its component name.
    const size_t listed = GridIds(static_cast<TZORVGrid*>(c.page->FindComponent("ZORVGrid1"))).size();
    const auto serviceLessons = ServiceRows("SELECT id, sortnumber FROM lecke ORDER BY id");
    const int errorsBefore = c.error ? CountShown('E', c.error) : 0;
    Service().ClearStatements();
    // The clock is released only around the action so that the gateway client's retries can run
    // out.
    HoldClock(false);  // the gateway's retry waits run out
    c.act();
    HoldClock(true);
    // Faults are cleared before the checks and the next case, so only the action itself met the
    // refusal.
    Service().ClearFaults();
    EXPECT_EQ(FolderBytes(), folder);
    // Nothing ran on the service: no batch, or a refused one.
    EXPECT_EQ(RequestsWith("lecke"), 0u);
    EXPECT_EQ(ServiceRows("SELECT id, sortnumber FROM lecke ORDER BY id"), serviceLessons);
    if (c.error) {
      EXPECT_EQ(CountShown('E', c.error), errorsBefore + 1);
    }
    EXPECT_EQ(CountShown('M', c.success), 0);
    EXPECT_TRUE(c.page->Visible());
    EXPECT_EQ(GridIds(static_cast<TZORVGrid*>(c.page->FindComponent("ZORVGrid1"))).size(), listed);
  }
}

TEST_F(LessonListPagesTest, MovesSwapNeighboursAndKeepTheMovedLessonNearTheMiddle) {
  // 26 more lessons with sort numbers 10 to 35 follow the four demo lessons, giving 30 rows.
  for (int k = 0; k < 26; ++k) AddLesson(u"Sor " + vcl::AnsiToWide(std::to_string(k + 5)), 10 + k, {});
  OpenTask(Frame4->ZORVColorRadio6);
  ASSERT_EQ(Frame4_6->LessonCount, 30);
  TZORVGrid* grid = Frame4_6->ZORVGrid1;
  const std::vector<int64_t> listed = GridIds(grid);
  const struct {
    int row;
    bool up;
    int newRow;
    int topRow;  // 0: as it was
  } cases[] = {{8, true, 7, 1}, {9, true, 8, 2}, {1, true, 1, 0}, {30, false, 30, 0}, {3, false, 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Init refills the grid, so every case starts from the order captured in listed.
    ASSERT_TRUE(Frame4_6->Init());
    grid->SetRow(c.row);
    // The top row is set to the lesson's row, capped at 17.
    grid->SetTopRow(std::min(c.row, 17));
    const int top = grid->TopRow();
    (c.up ? Frame4_6->ZORVColorButton1 : Frame4_6->ZORVColorButtonCopy)->Click();
    std::vector<int64_t> expected = listed;
    // Row 8 up swaps ids 8 and 7 and sets the top row to 1; row 9 up gives top row 2. Row 1 up and
    // row 30 down swap an element with itself, so the ids and the top row stay unchanged.
    std::swap(expected[static_cast<size_t>(c.row - 1)], expected[static_cast<size_t>(c.newRow - 1)]);
    EXPECT_EQ(GridIds(grid), expected);
    EXPECT_EQ(grid->Row(), c.newRow);
    EXPECT_EQ(Frame4_6->TntScrollBar->Position(), c.newRow);
    EXPECT_EQ(grid->TopRow(), c.topRow ? c.topRow : top);
  }
}

TEST_F(LessonListPagesTest, DoneThatCannotNumberALessonSaysWhyAndChangesNothing) {
  const struct {
    const char* name;
    std::function<void()> spoil;  // after the page is open
    const char* error;
  } cases[] = {
      {"lesson file gone", [&] { fs::remove(vcl::WideToUtf8(Lessons().LessonFileName(5003))); },
       "ERR#TOOLSLESSON_NOTEXISTS"},
      {"id cell unreadable",
       [&] { Frame4_6->ZORVGrid1->SetCells(Frame4_6->ZORVGrid1->ColCount() - 1, 3, u"x"); }, "ERR#LESSON_UPDATE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTask(Frame4->ZORVColorRadio6);
    ASSERT_TRUE(Frame4_6->Visible());
    Frame4_6->ZORVGrid1->SetRow(4);
    // Calls the move-up handler directly, swapping rows 4 and 3, before the spoil.
    Frame4_6->ZORVColorButton1Click(nullptr);
    c.spoil();
    const auto folder = FolderBytes();
    const auto serviceLessons = ServiceRows("SELECT id, sortnumber FROM lecke ORDER BY id");
    const int errorsBefore = CountShown('E', c.error);
    Service().ClearStatements();
    Frame4_6->ZORVColorButtonOk->Click();
    // The error is shown once more, and neither the files, the service nor the page changes.
    EXPECT_EQ(CountShown('E', c.error), errorsBefore + 1);
    EXPECT_EQ(FolderBytes(), folder);
    EXPECT_EQ(RequestsWith("lecke"), 0u);
    EXPECT_EQ(ServiceRows("SELECT id, sortnumber FROM lecke ORDER BY id"), serviceLessons);
    EXPECT_EQ(CountShown('M', "MSG#LESSONTOOLS_OKRESORT"), 0);
    EXPECT_TRUE(Frame4_6->Visible());
  }
}

TEST_F(LessonListPagesTest, DoneNumbersEveryLessonByItsRowLocallyAndOnTheService) {
  const struct {
    const char* name;
    int moveUpRow;  // 0: no move
    std::vector<int64_t> order;
  } cases[] = {{"no move", 0, kDemoLessons}, {"last lesson up", 4, {5001, 5002, 5004, 5003}}};
  int shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTask(Frame4->ZORVColorRadio6);
    ASSERT_TRUE(Frame4_6->Visible());
    if (c.moveUpRow) {
      Frame4_6->ZORVGrid1->SetRow(c.moveUpRow);
      // Row 4 up swaps 5004 and 5003, giving the order 5001, 5002, 5004, 5003.
      Frame4_6->ZORVColorButton1->Click();
    }
    Service().ClearStatements();
    Form()->PoolsReady = true;
    Frame4_6->ZORVColorButtonOk->Click();
    std::vector<std::string> expected;
    // Sort numbers are the 1-based row positions, so the demo lessons' 1, 1, 2, 3 become 1, 2, 3,
    // 4 even without a move.
    for (size_t k = 0; k < c.order.size(); ++k)
      expected.push_back("UPDATE lecke SET sortnumber=" + std::to_string(k + 1) + " WHERE id=" +
                         std::to_string(c.order[k]));
    EXPECT_EQ(StatementTexts(), expected);
    // All updates travel in one request.
    EXPECT_EQ(RequestsWith("UPDATE lecke"), 1u);
    std::vector<TLesson> lessons;
    ASSERT_TRUE(Lessons().ListLessons(lessons, TLessonTools::kMaxLessons));
    ASSERT_EQ(lessons.size(), c.order.size());
    for (size_t k = 0; k < lessons.size(); ++k) {
      EXPECT_EQ(lessons[k].Id, c.order[k]);
      EXPECT_EQ(lessons[k].SortNumber, static_cast<int32_t>(k + 1));
      // Checks that the service holds the same sort numbers as the local store.
      EXPECT_EQ(ServiceCount("SELECT sortnumber FROM lecke WHERE id=" + std::to_string(c.order[k])),
                static_cast<int64_t>(k + 1));
    }
    EXPECT_FALSE(Form()->PoolsReady);
    EXPECT_EQ(CountShown('M', "MSG#LESSONTOOLS_OKRESORT"), ++shown);
    EXPECT_TRUE(Frame4->Visible());
  }
}

}  // namespace
