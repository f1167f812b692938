// The export menu: the lesson grid and its scroll rules, the selected marks kept in the lesson
// files and sent to the server, the error-list switch, and the way on to the MP3 page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <filesystem>

#include "client/controls/DataModuleZORV.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/export/pages/Frame6.h"
#include "client/export/pages/Frame6_1.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiTestSupport.h"

namespace {

// Drives the TFrame6 export page inside a test form. Its context lambdas record the statements
// sent to the server, the timed messages and actions logged, and how often the MP3 page opens.
// Lessons live in a temporary LESSON folder reached through TLessonTools. Toggling a lesson writes
// its mark there, clears the drills' PoolsReady flag and sends one UPDATE; a failed write does
// none of these. The tests cover the grid and scroll bar after loading, toggling by key and mouse,
// the error-only switch, and the Next button's warning.
constexpr uint32_t kMenuVersion = 0x42000011u;

class ExportMenu : public uitest::FormTest {
 protected:
  ExportMenu() : FormTest(0xDAF0FC) {}
  // The page takes its check images from the global DataModuleZORV, so it is created before the
  // page, and TearDown frees it after the page.
  void SetUp() override {
    FormTest::SetUp();
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    std::filesystem::create_directories(tmp_.path() / "LESSON");
    lessons = std::make_unique<TLessonTools>(vcl::Utf8ToWide((tmp_.path() / "LESSON").string() + "/"), kMenuVersion);
    TDrillsContext c;
    c.LessonTools = [this] { return lessons.get(); };
    c.UserLangId = [] { return 7; };
    c.TrainingLevel = [] { return 1; };
    // The SQL hooks report success without filling any rows, and Random always returns 0.
    c.OpenSQL = [](const AnsiString&, vcl::TStrings&, bool) { return true; };
    c.ExecSQL = [](const AnsiString&, bool) { return true; };
    c.Random = [](int32_t) { return 0; };
    c.Message = [](const AnsiString&) {};
    drills = std::make_unique<TFormZORVDrills>(std::move(c));
    page = vcl::New<TFrame6>(form_.get());
    page->SetParent(form_.get());
    page->SetVisible(true);
    TExportContext& x = page->Context;
    x.LessonTools = [this] { return lessons.get(); };
    x.Drills = [this] { return drills.get(); };
    // ExecSQLAsync only records the statement text; the tests compare it with its CRLF ending.
    x.ExecSQLAsync = [this](const AnsiString& s) { sent.push_back(s.c_str()); };
    x.VoiceState = [this] { return voiceState; };
    x.TimedMessage = [this](const AnsiString& key, int ms) { timed.push_back(std::string(key.c_str()) + "/" + std::to_string(ms)); };
    x.LogAction = [this](int32_t a) { actions.push_back(a); };
    x.ShowMp3Page = [this] { ++mp3Shown; };
  }
  // The page is freed before the data module whose image lists it uses, and the global is set back
  // to nullptr.
  void TearDown() override {
    page->Free();
    DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    FormTest::TearDown();
  }
  // count lessons, ids 100.., those in selectedRows marked selected.
  void MakeLessons(int count, std::initializer_list<int> selectedRows) {
    for (int i = 0; i < count; ++i) {
      const bool selected = std::find(selectedRows.begin(), selectedRows.end(), i) != selectedRows.end();
      ASSERT_TRUE(lessons->CreateLesson(i + 1, vcl::Utf8ToWide("Lecke " + std::to_string(i + 1)), 100 + i, 0, 0, u"",
                                        selected ? 1 : 0, u"", u"", u"", u""));
    }
  }
  // Reads the mark as stored in the lesson file, not as the grid shows it; an id the store cannot
  // find fails the EXPECT.
  int32_t StoredMark(int64_t id) {
    TLesson l;
    EXPECT_TRUE(lessons->FindLesson(l, id));
    return l.Selected;
  }
  // Sends a press and a release at pixel (x, y) of the grid widget. The tests use y = row * 20 +
  // 8, so row 1 is clicked at y = 28.
  void Press(int x, int y) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page->ZORVGrid1->Widget(), &e);
    QMouseEvent u(QEvent::MouseButtonRelease, QPointF(x, y), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(page->ZORVGrid1->Widget(), &u);
  }
  void Space() {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(page->ZORVGrid1->Widget(), &e);
  }

  std::unique_ptr<TLessonTools> lessons;
  std::unique_ptr<TFormZORVDrills> drills;
  TFrame6* page = nullptr;
  std::vector<std::string> sent, timed;
  std::vector<int32_t> actions;
  int32_t voiceState = 1;
  int mp3Shown = 0;
};

// With no lessons, the grid hides and the message memo shows. With 30 lessons and rows 3 and 20
// selected, the grid scrolls so the lowest selected row is visible: top row 6, scroll position 21.
// With 10 lessons and row 9 selected, all rows fit: top row 0, position 10. Column 2 shows the
// lesson id, 100 + row.
TEST_F(ExportMenu, LastSelectedLessonIsTheLowestVisibleRow) {
  const struct {
    int count;
    std::initializer_list<int> selected;
    bool gridShown;
    int topRow, max, position;
  } cases[] = {
      {0, {}, false, 0, 1, 1},
      {30, {3, 20}, true, 6, 30, 21},
      {10, {9}, true, 0, 10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // Clearing the store between cases means each load sees only that case's lessons.
    lessons->DeleteAll();
    MakeLessons(c.count, c.selected);
    ASSERT_TRUE(page->LoadLessons());
    EXPECT_EQ(page->ZORVGrid1->Visible(), c.gridShown);
    EXPECT_EQ(page->TntMemoGridMsg->Visible(), !c.gridShown);
    EXPECT_EQ(page->LessonRows(), c.count);
    EXPECT_EQ(page->ZORVGrid1->TopRow(), c.topRow);
    EXPECT_EQ(page->TntScrollBar->Max(), c.max);
    EXPECT_EQ(page->TntScrollBar->Position(), c.position);
    for (int r = 0; r < c.count; ++r) {
      EXPECT_EQ(page->ZORVGrid1->TestChecked(r), std::find(c.selected.begin(), c.selected.end(), r) != c.selected.end());
      EXPECT_EQ(page->ZORVGrid1->Cells(2, r), vcl::Utf8ToWide(std::to_string(100 + r)));
    }
  }
  // Only GrabToPng's success is checked here; the pictures go to the artifact folder to be looked
  // at.
  if (!std::filesystem::exists(uitest::ArtifactDir())) std::filesystem::create_directories(uitest::ArtifactDir());
  EXPECT_TRUE(vcl::testhooks::GrabToPng(page, (uitest::ArtifactDir() / "frame6-lessons.png").string()));
  lessons->DeleteAll();
  page->LoadLessons();
  EXPECT_TRUE(vcl::testhooks::GrabToPng(page, (uitest::ArtifactDir() / "frame6-nolesson.png").string()));
}

// Space toggles row 0 and a click in column 0 toggles row 1. Each toggle flips the stored mark and
// the grid check and sends one UPDATE with the new value. The first toggle also clears PoolsReady.
TEST_F(ExportMenu, SpaceAndColumnZeroToggleTheLessonInItsFileAndOnTheServer) {
  MakeLessons(3, {1});
  page->LoadLessons();
  drills->PoolsReady = true;
  page->ZORVGrid1->SetRow(0);
  Space();
  EXPECT_EQ(StoredMark(100), 1);
  EXPECT_TRUE(page->ZORVGrid1->TestChecked(0));
  EXPECT_FALSE(drills->PoolsReady);
  Press(10, 1 * 20 + 8);  // column 0 of row 1
  EXPECT_EQ(StoredMark(101), 0);
  EXPECT_FALSE(page->ZORVGrid1->TestChecked(1));
  EXPECT_EQ(sent, (std::vector<std::string>{"UPDATE lecke SET selected=1 WHERE id=100\r\n",
                                             "UPDATE lecke SET selected=0 WHERE id=101\r\n"}));

  // Columns 1 and 2, and rows past the lessons, change nothing.
  sent.clear();
  // x = 100 and x = 330 fall in columns 1 and 2 of row 2, and ToggleLesson(3) names a row past the
  // three lessons.
  Press(100, 2 * 20 + 8);
  Press(330, 2 * 20 + 8);
  page->ToggleLesson(3);
  EXPECT_EQ(StoredMark(102), 0);
  EXPECT_FALSE(page->ZORVGrid1->TestChecked(2));
  EXPECT_TRUE(sent.empty());
}

TEST_F(ExportMenu, FailedStoreWriteChangesNothingAndSendsNothing) {
  MakeLessons(2, {});
  page->LoadLessons();
  drills->PoolsReady = true;
  // The lesson file is gone: the store refuses the change.
  std::filesystem::remove(vcl::WideToUtf8(lessons->LessonFileName(101)));
  // The toggle stops at the failed write, so the grid check, the server statements and PoolsReady
  // all stay as they were.
  page->ToggleLesson(1);
  EXPECT_FALSE(page->ZORVGrid1->TestChecked(1));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(drills->PoolsReady);
}

// The error-only switch disables the grid and swaps in the disabled check images. The marks stay
// as they were, both in the grid and in the file. Unchecking the switch restores the grid and the
// normal images.
TEST_F(ExportMenu, ErrorListSwitchDisablesTheGridWithTheDisabledMarks) {
  MakeLessons(2, {0});
  page->LoadLessons();
  page->CheckBoxOnlyError->SetChecked(true);
  page->CheckBoxOnlyErrorClick(nullptr);
  EXPECT_FALSE(page->ZORVGrid1->Enabled());
  EXPECT_EQ(page->ZORVGrid1->CheckImages(), DataModuleZORV->ImageListCheckDisabled);
  EXPECT_TRUE(page->ZORVGrid1->TestChecked(0));
  EXPECT_EQ(StoredMark(100), 1);
  page->CheckBoxOnlyError->SetChecked(false);
  page->CheckBoxOnlyErrorClick(nullptr);
  EXPECT_TRUE(page->ZORVGrid1->Enabled());
  EXPECT_EQ(page->ZORVGrid1->CheckImages(), DataModuleZORV->ImageListCheck);
}

// Next opens the MP3 page and logs action 10061 whatever the voice state. Only state 1 skips the
// warning, which is shown for 15000 ms.
TEST_F(ExportMenu, NextShowsTheMp3PageAndWarnsWhileVoicesAreNotLoaded) {
  page->ZORVColorRadio1->SetChecked(true);
  for (int32_t state : {-1, 2, 1}) {
    SCOPED_TRACE(state);
    voiceState = state;
    timed.clear();
    actions.clear();
    mp3Shown = 0;
    page->ZORVColorButtonNextClick(nullptr);
    EXPECT_EQ(mp3Shown, 1);
    EXPECT_EQ(timed.size(), state == 1 ? 0u : 1u);
    if (!timed.empty()) {
      EXPECT_EQ(timed[0], "MSG#STATEMP3/15000");
    }
    EXPECT_EQ(actions, std::vector<int32_t>{10061});
  }
}

}  // namespace
