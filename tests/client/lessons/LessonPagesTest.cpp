// The lesson menu, the lesson composer and the lesson properties page on the main window logged in
// as the demo learner against the reference service: the menu's pictures and tasks; the composer's
// search, cursor, selection, keys, drag and drop and its mode-2 save; the properties page's new
// lesson and changed lesson; pages shown while an action waited. What the service holds is read
// from its database; refusals come from the statement-matched fault switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/drills/pages/Frame1.h"
#include "client/lessons/dialogs/Form_NewWord.h"
#include "client/lessons/pages/Frame4.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/Frame4_2_1.h"
#include "client/lessons/pages/Frame4_3.h"
#include "client/lessons/pages/Frame4_4.h"
#include "client/lessons/pages/Frame4_5.h"
#include "client/lessons/pages/Frame4_6.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/support/WordPagesFixture.h"
#include "platform/vcl/Meddler.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiLoop.h"

namespace {

namespace fs = std::filesystem;
using Word = shelltest::WordPagesTest::Word;
using Ids = std::vector<int64_t>;

constexpr int64_t kLearnerLang = 2001;
// A demo lesson of six animals (learned-language ids only).
constexpr int64_t kHomeAnimals = 5002;

class LessonPagesTest : public shelltest::WordPagesTest {
 protected:
  // Besides logging in, this replaces the sound callback. Each playback request is then recorded
  // in voices_ as its destination id and its source ids, copied out of the pointer and count, so
  // the key and button tests can compare voices_ with the rows that were played.
  void LogIn() {
    LogInAndRecord();
    LessonPagesContext().PlayWordSound = [this](const int64_t* ids, int32_t count, int64_t dst) {
      voices_.push_back({dst, std::vector<int64_t>(ids, ids + count)});
    };
  }

  // Leaving the current frame must succeed before the fourth main button opens the lesson menu. A
  // refused leave is a fatal failure that ends the helper there.
  void OpenMenu() {
    ASSERT_TRUE(Form()->LeaveCurrentFrame());
    Form()->ZORVButtons[3]->Click();
    ASSERT_TRUE(Frame4->Visible());
  }
  // Goes through the menu the way a learner composes a new lesson: the composing option is checked
  // and the forward button pressed, after which the composer must be visible.
  void OpenComposer() {
    OpenMenu();
    Frame4->ZORVColorRadio2->SetChecked(true);
    Frame4->ZORVColorButtonNext->Click();
    ASSERT_TRUE(Frame4_2->Visible());
  }
  // The composer on an existing lesson, as the lesson choice page opens it.
  void OpenLesson(int64_t lessonId, const std::u16string& name = u"Lecke") {
    OpenMenu();
    // Init's first argument is the mode that the "Saving in mode 2" tests use for an existing
    // lesson. Init returns false when the lesson cannot be read, as
    // ALessonThatCannotBeReadDoesNotOpen shows, and then the ASSERT ends the helper.
    ASSERT_TRUE(Frame4_2->Init(2, name, lessonId));
    Frame4->SetVisible(false);
    // The menu is hidden first so that only the composer stays visible. The page is then shown
    // with the modify header and a log code from the same series as the one the menu uses for the
    // composer.
    Form()->ShowPage(Frame4_2, "FRAME42#HEADER_MODIFY", 10042);
    ASSERT_TRUE(Frame4_2->Visible());
  }
  void Search(const std::u16string& text) {
    Frame4_2->TNTEditSearch->SetText(u"");  // so that the same text searches again
    Frame4_2->TNTEditSearch->SetText(text);
    // Advancing by 400 ms lets the search started by the edit fill the dictionary grid before the
    // caller reads it. The forty-word test calls the search timer itself to get the rest.
    Advance(400);
  }
  // Only the test's own words in the dictionary.
  void OwnWordsOnly() { Data().ClearAll(); }

  std::vector<std::u16string> DictTexts() const {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < Frame4_2->DictRowCount; ++i) out.push_back(Frame4_2->DictRows[static_cast<size_t>(i)].DstText);
    return out;
  }
  // Returns the lesson grid's rows as their learned-language texts in row order. Tests compare
  // these lists before and after edits and saves, so the order matters.
  std::vector<std::u16string> LessonTexts() const {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < Frame4_2->LessonRowCount; ++i)
      out.push_back(Frame4_2->LessonRows[static_cast<size_t>(i)].DstText);
    return out;
  }
  // Reads the lesson's items back from the local lesson files with a limit of 100000, far above
  // the 4000 that the fullest lesson here holds. A failed read is recorded as a non-fatal failure,
  // and the test goes on with whatever items holds.
  Ids LessonFileItems(int64_t lessonId) {
    Ids items;
    EXPECT_TRUE(Lessons().ReadItems(items, lessonId, 100000));
    return items;
  }
  // This is the service's view of the same lesson: the translation ids linked to it in
  // lecke_forditas, ordered by id. Comparisons with locally saved items therefore go through
  // Sorted, because the local file keeps row order.
  Ids ServiceItems(int64_t lessonId) {
    Ids items;
    for (const auto& row : ServiceRows("SELECT id_forditas FROM lecke_forditas WHERE id_lecke=" +
                                       std::to_string(lessonId) + " ORDER BY id_forditas"))
      items.push_back(std::stoll(row.at(0)));
    return items;
  }
  // The folder of lesson 1's file is used as the lesson folder. FolderBytes snapshots every file
  // in it, so a refused save can be checked for having changed no byte.
  fs::path LessonFolder() { return fs::path(vcl::WideToUtf8(Lessons().LessonFileName(1))).parent_path(); }
  std::map<std::string, std::string> FolderBytes() { return testsupport::FolderFileBytes(LessonFolder()); }
  // The statements of the gateway's last request.
  std::vector<std::string> LastBatch() {
    // The last recorded statement names the last request, and every statement with the same
    // request number is collected in recorded order. With nothing recorded the batch is empty,
    // which is why callers clear the statements before the action.
    const auto all = Service().Statements();
    std::vector<std::string> batch;
    if (all.empty()) return batch;
    for (const auto& s : all)
      if (s.request == all.back().request) batch.push_back(s.text);
    return batch;
  }
  // Runs a count query and parses the first column of its first row. A query that returns no row
  // throws out_of_range from at().
  int64_t ServiceCount(const std::string& statement) { return std::stoll(ServiceRows(statement).at(0).at(0)); }

  // Takes its vector by value and returns it sorted, so id sets can be compared regardless of
  // order; for example {7, 3} becomes {3, 7}.
  static Ids Sorted(Ids ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Gives a word's item ids in lesson order: its learned-language id first, then each of its
  // own-language translation ids. The saves below expect a row to be written this way.
  static Ids IdsOf(const Word& w) {
    Ids ids{w.dst};
    ids.insert(ids.end(), w.src.begin(), w.src.end());
    return ids;
  }
};

// ---- The menu ----

TEST_F(LessonPagesTest, EachPictureTogglesTheOptionUnderIt) {
  LogIn();
  OpenMenu();
  struct Case {
    vcl::TTntImage* image;
    TZORVColorRadio* option;
  };
  // Pictures and options pair up in this order, not by their numbers: Image1 belongs to the third
  // option, Image4 to the sixth and Image5 to the fifth.
  const Case cases[] = {{Frame4->Image2, Frame4->ZORVColorRadio2}, {Frame4->Image1, Frame4->ZORVColorRadio3},
                        {Frame4->Image3, Frame4->ZORVColorRadio4}, {Frame4->Image4, Frame4->ZORVColorRadio6},
                        {Frame4->Image5, Frame4->ZORVColorRadio5}};
  Grab(Form(), "lesson-menu.png");
  // The menu opens with the composing option on.
  EXPECT_TRUE(Frame4->ZORVColorRadio2->Checked());
  // The composing option is switched off so that every picture starts from all options off. Each
  // pass then checks that a first click checks only its own option and a second click clears it
  // again.
  Frame4->ZORVColorRadio2->SetChecked(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(vcl::WideToUtf8(c.option->Caption()));
    c.image->Click();
    EXPECT_TRUE(c.option->Checked());
    for (const Case& other : cases) {
      if (other.option != c.option) {
        EXPECT_FALSE(other.option->Checked());
      }
    }
    c.image->Click();
    EXPECT_FALSE(c.option->Checked());
  }
  // The lower middle picture is the reordering's, the lower right one the deletion's.
  EXPECT_LT(Frame4->Image4->Left(), Frame4->Image5->Left());
  EXPECT_EQ(Frame4->Image4->Top(), Frame4->Image5->Top());

  // With every option off the forward button does nothing.
  MarkLog();
  // With no option checked, no page opens, the menu stays shown and no LogAction 1004 is written
  // after the mark.
  Frame4->ZORVColorButtonNext->Click();
  EXPECT_TRUE(Frame4->Visible());
  for (vcl::TControl* page : std::initializer_list<vcl::TControl*>{Frame4_2, Frame4_3, Frame4_4, Frame4_5, Frame4_6})
    EXPECT_FALSE(page->Visible());
  EXPECT_EQ(LogSinceMark().find("LogAction: 1004"), std::string::npos);
}

TEST_F(LessonPagesTest, EachTaskOpensItsPageWithItsHeaderAndActionCode) {
  LogIn();
  struct Case {
    TZORVColorRadio* option;
    vcl::TControl* page;
    const char* header;
    const char* code;
  };
  OpenMenu();
  const Case cases[] = {{Frame4->ZORVColorRadio2, Frame4_2, "FRAME42#HEADER_NEW", "LogAction: 10042"},
                        {Frame4->ZORVColorRadio3, Frame4_3, "FRAME43#HEADER", "LogAction: 10043"},
                        {Frame4->ZORVColorRadio4, Frame4_4, "FRAME44#HEADER", "LogAction: 10044"},
                        {Frame4->ZORVColorRadio5, Frame4_5, "FRAME45#HEADER", "LogAction: 10045"},
                        {Frame4->ZORVColorRadio6, Frame4_6, "FRAME46#HEADER", "LogAction: 10046"}};
  // There is one counter per task, indexed like Frame4->Tasks. The cases array is in the same
  // order, so prepared[i] counts the preparations for cases[i]'s page.
  std::vector<int> prepared(5, 0);
  for (size_t i = 0; i < Frame4->Tasks.size(); ++i) {
    auto real = Frame4->Tasks[i].Prepare;
    // Each task's Prepare is wrapped to count its calls while still running the real preparation,
    // so pages open as usual. The lambda copies the real callable and captures the counters by
    // reference; they live until the test ends.
    Frame4->Tasks[i].Prepare = [&prepared, i, real] {
      ++prepared[i];
      return real();
    };
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.header);
    // The menu is reopened for each case, because the previous case left it for its page.
    OpenMenu();
    c.option->SetChecked(true);
    MarkLog();
    Frame4->ZORVColorButtonNext->Click();
    EXPECT_EQ(prepared[i], 1);
    EXPECT_TRUE(c.page->Visible());
    EXPECT_FALSE(Frame4->Visible());
    EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate(c.header));
    EXPECT_NE(LogSinceMark().find(c.code), std::string::npos);
  }
  // A page whose preparation refuses is not opened.
  OpenMenu();
  // Task 2 is the one for Frame4_4 and ZORVColorRadio4 in the cases above. Its Prepare returning
  // false keeps the menu shown.
  Frame4->Tasks[2].Prepare = [] { return false; };
  Frame4->ZORVColorRadio4->SetChecked(true);
  Frame4->ZORVColorButtonNext->Click();
  EXPECT_TRUE(Frame4->Visible());
  EXPECT_FALSE(Frame4_4->Visible());
}

// ---- The composer's search ----

TEST_F(LessonPagesTest, TypingListsFortyWordsAndTheirTiesAndTheDirectSearchAll) {
  LogIn();
  OwnWordsOnly();
  // 30 headwords of 6 letters, 25 of 7, 45 of 8: the 40th is one of the 7-letter ones.
  const int counts[] = {30, 25, 45};
  // Each headword is zcap, then two letters counted from made, then the group's number of x. For
  // example, made 27 in group 0 gives zcapbb, and made 60 in group 2 gives zcapcixx, eight
  // letters.
  int made = 0;
  for (int group = 0; group < 3; ++group)
    for (int k = 0; k < counts[group]; ++k, ++made) {
      std::u16string text = u"zcap";
      text += static_cast<char16_t>(u'a' + made / 26);
      text += static_cast<char16_t>(u'a' + made % 26);
      text.append(static_cast<size_t>(group), u'x');
      AddWord(text, {u"zsák"});
    }
  OpenComposer();
  // Typing lists 40 words plus every word tied with the 40th. The 40th is a 7-letter word, so all
  // 30 six-letter and all 25 seven-letter words show: 30 + 25 = 55 rows.
  Search(u"zcap");
  EXPECT_EQ(Frame4_2->DictRowCount, 55);
  // Calling the search timer directly runs the direct search, which lists all 100 headwords.
  Frame4_2->TimerSearchTimer(nullptr);
  EXPECT_EQ(Frame4_2->DictRowCount, 100);
}

TEST_F(LessonPagesTest, FourPassesChooseTheCurrentRowAndShowItFourth) {
  LogIn();
  struct WordSpec {
    std::u16string text;
    std::vector<std::u16string> own;
  };
  struct Case {
    const char* name;
    std::vector<WordSpec> words;
    std::u16string search;
    std::u16string current;  // the learned-language text of the chosen row
    int top;
  };
  // Twelve words, zrow 01 to zrow 12, where only zrow 10 has the own-language text zrow and the
  // others have más. rows12at4 moves that text to zrow 04 instead.
  std::vector<WordSpec> rows12;
  for (int i = 1; i <= 12; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "zrow %02d", i);
    rows12.push_back({vcl::Utf8ToWide(text), {i == 10 ? u"zrow" : u"más"}});
  }
  std::vector<WordSpec> rows12at4 = rows12;
  rows12at4[9].own = {u"más"};
  rows12at4[3].own = {u"zrow"};
  // Each case gives its own dictionary, the search text, the learned-language text of the row that
  // must become current, and the grid's expected top row.
  const Case cases[] = {
      // An own-language text equal to the search comes later than a learned-language match.
      {"pass 1", {{u"hx", {u"house"}}, {u"to house", {u"lakik"}}, {u"house", {u"ház"}}}, u"house", u"to house", 1},
      {"pass 3", {{u"aa", {u"házak"}}, {u"building", {u"ház", u"épület"}}}, u"ház", u"building", 1},
      {"pass 4", {{u"aa", {u"házak"}}, {u"building", {u"ház", u"épület"}}}, u"épület", u"building", 1},
      {"no pass", {{u"aa", {u"házak"}}}, u"ház", u"aa", 1},
      {"pass 3 before 4", {{u"xw", {u"x", u"abc", u"ab"}}, {u"abw", {u"ab", u"abc", u"ab"}}}, u"ab", u"abw", 1},
      {"pass 4 at the end", {{u"ad", {u"abd"}}, {u"xw", {u"x", u"abc", u"ab"}}}, u"ab", u"xw", 1},
      {"row 10", rows12, u"zrow", u"zrow 10", 7},
      {"row 4", rows12at4, u"zrow", u"zrow 04", 1},
  };
  OpenComposer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a dictionary of its own words only, so words from earlier cases cannot
    // match.
    OwnWordsOnly();
    for (const WordSpec& w : c.words) AddWord(w.text, w.own);
    Search(c.search);
    // The grid's current row is 1-based, so row r shows DictRows[r - 1].
    const int row = Frame4_2->ZORVGrid1->Row();
    ASSERT_GE(row, 1);
    ASSERT_LE(row, Frame4_2->DictRowCount);
    EXPECT_EQ(Frame4_2->DictRows[static_cast<size_t>(row - 1)].DstText, c.current);
    // The chosen row is shown fourth when there are rows above it. Row 10 gives top row 10 - 3 =
    // 7, row 4 gives 4 - 3 = 1, and the other cases expect top row 1.
    EXPECT_EQ(Frame4_2->ZORVGrid1->TopRow(), c.top);
    // The dictionary anchor and the scroll bar position must follow the chosen row as well.
    EXPECT_EQ(Frame4_2->DictAnchorRow, row);
    EXPECT_EQ(Frame4_2->TntScrollBar1->Position(), row);
  }
}

TEST_F(LessonPagesTest, AnEmptySearchListsNothingAndATopicListsItsWords) {
  LogIn();
  OpenComposer();
  // An empty search must leave no row, and the first cell of the first data row must be empty too.
  Search(u"");
  EXPECT_EQ(Frame4_2->DictRowCount, 0);
  EXPECT_EQ(Frame4_2->ZORVGrid1->Cells(0, 1), u"");
  // The topic combo: the entry for all topics first, then the topics by name with their ids.
  std::vector<TCsoportInfo> topics;
  // The data layer's topic list gives the order the combo must follow after its first entry.
  Data().ListGroups(topics);
  ASSERT_FALSE(topics.empty());
  vcl::TWideStrings* entries = Frame4_2->ZORVComboBox1->GetItems();
  ASSERT_EQ(entries->Count(), static_cast<int>(topics.size()) + 1);
  EXPECT_EQ(entries->Get(0), Translator->Translate("FRAME42#SELECTALL"));
  const TCsoportInfo& topic = topics.front();
  EXPECT_EQ(entries->Get(1), topic.Name);
  EXPECT_EQ(Frame4_2->TopicIds.at(1), topic.Id);
  Frame4_2->ZORVComboBox1->SetItemIndex(1);
  // The handler is called by hand, with the combo as sender, the way the combo's change event
  // would call it.
  Frame4_2->ZORVComboBox1Change(Frame4_2->ZORVComboBox1);
  ASSERT_GT(Frame4_2->DictRowCount, 0);
  std::vector<int64_t> words;
  // The same topic query is run against the data layer, with an empty text and room for 1000
  // words. It gives the expected words and their order, which are compared id by id.
  Data().SearchWords(kLearnerLang, false, false, u"", topic.Id, words, 1000, 0);
  ASSERT_EQ(Frame4_2->DictRowCount, static_cast<int32_t>(words.size()));
  for (int32_t i = 0; i < Frame4_2->DictRowCount; ++i)
    EXPECT_EQ(Frame4_2->DictRows[static_cast<size_t>(i)].WordId, words[static_cast<size_t>(i)]);
}

// ---- Selecting and editing ----

TEST_F(LessonPagesTest, ShiftSelectsFromTheAnchorCtrlASelectsAllAndDeleteRemovesTheSelectedOrTheCurrentRow) {
  LogIn();
  OpenLesson(kHomeAnimals);
  // The six texts before any edit, so that later expected lists can be built by index.
  const std::vector<std::u16string> words = LessonTexts();
  ASSERT_EQ(words.size(), 6u);
  TZORVGrid* grid = Frame4_2->ZORVGrid2;
  // Collects every row the grid reports as selected. Row 0 is included in the scan, so a selected
  // header would show up too.
  auto selected = [grid] {
    std::vector<int> rows;
    for (int r = 0; r < grid->RowCount(); ++r)
      if (grid->TestSelection(r)) rows.push_back(r);
    return rows;
  };
  const vcl::TRect cell2 = grid->CellRect(0, 2), cell4 = grid->CellRect(0, 4);
  // A plain click on row 4 sets the anchor; a shift click on row 2 then selects the span 2 to 4
  // and leaves the anchor at 4. Each click lands 2 pixels inside its cell's rectangle.
  grid->OnMouseDown(grid, vcl::mbLeft, vcl::TShiftState{}, cell4.Left + 2, cell4.Top + 2);
  grid->OnMouseDown(grid, vcl::mbLeft, vcl::TShiftState{vcl::ssShift}, cell2.Left + 2, cell2.Top + 2);
  EXPECT_EQ(selected(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(Frame4_2->LessonAnchorRow, 4);

  // Both grids filled and a range selected.
  Search(u"a");
  Grab(Form(), "composer-range.png");

  grid->SetFocus();
  // Ctrl+A selects every data row, 1 to 6, but not row 0.
  vcl::testhooks::PressKey(grid, 'A', vcl::TShiftState{vcl::ssCtrl});
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3, 4, 5, 6}));

  grid->ClearSelection();
  grid->SetSelectedRow(2, true);
  grid->SetSelectedRow(4, true);
  // With rows 2 and 4 selected, Delete removes words[1] and words[3], clears the selection and
  // marks the lesson changed.
  vcl::testhooks::PressKey(grid, VK_DELETE);
  EXPECT_EQ(LessonTexts(), (std::vector<std::u16string>{words[0], words[2], words[4], words[5]}));
  EXPECT_TRUE(selected().empty());
  EXPECT_TRUE(Frame4_2->Changed);

  grid->SetRow(1);
  // With nothing selected, Delete removes the current row instead: row 1, which now holds
  // words[0].
  vcl::testhooks::PressKey(grid, VK_DELETE);
  EXPECT_EQ(LessonTexts(), (std::vector<std::u16string>{words[2], words[4], words[5]}));
}

TEST_F(LessonPagesTest, PageUpMovesOneRowUpOnTheFirstRowStaysAndSpacePlaysTheCurrentWord) {
  LogIn();
  OpenComposer();
  Search(u"a");
  // More than twelve rows, so that row 10 exists with rows on both sides of it.
  ASSERT_GT(Frame4_2->DictRowCount, 12);
  TZORVGrid* grid = Frame4_2->ZORVGrid1;
  grid->SetFocus();
  grid->SetRow(10);
  // Page Up moves one row only, from 10 to 9. Up on the first data row keeps the current row
  // there.
  vcl::testhooks::PressKey(grid, VK_PRIOR);
  EXPECT_EQ(grid->Row(), 9);
  grid->SetRow(1);
  vcl::testhooks::PressKey(grid, VK_UP);
  EXPECT_EQ(grid->Row(), 1);

  voices_.clear();
  grid->SetRow(3);
  // Space plays the current row once. Row 3 is DictRows[2], and the call gets that row's
  // learned-language id and its first SrcCount own-language ids.
  vcl::testhooks::PressKey(grid, VK_SPACE);
  ASSERT_EQ(voices_.size(), 1u);
  const TWordLine& row = Frame4_2->DictRows[2];
  EXPECT_EQ(voices_[0].dst, row.DstId);
  EXPECT_EQ(voices_[0].src, Ids(row.SrcIds.begin(), row.SrcIds.begin() + row.SrcCount));

  // The lesson grid holds no word yet: nothing plays.
  Frame4_2->ZORVGrid2->SetFocus();
  vcl::testhooks::PressKey(Frame4_2->ZORVGrid2, VK_SPACE);
  EXPECT_EQ(voices_.size(), 1u);
}

TEST_F(LessonPagesTest, EachDragIsAcceptedOnlyFromItsGridAndMovesTheWord) {
  LogIn();
  OpenComposer();
  Search(u"a");
  TFrame4_2* p = Frame4_2;
  // Row 2 is current, so its word, DictRows[1], is the one each drag moves.
  p->ZORVGrid1->SetRow(2);
  const std::u16string word = p->DictRows[1].DstText;
  struct Case {
    const char* name;
    vcl::TControl* target;
    vcl::TObject* source;
    vcl::TObject* wrongSource;
    std::vector<std::u16string> after;
  };
  // The cases run in order on one state. The word goes into the lesson, back out, in again by the
  // copy button and out by the delete button, so each case expects the lesson as the previous case
  // left it.
  const Case cases[] = {
      {"onto the lesson grid", p->ZORVGrid2, p->ZORVGrid1, p->ZORVGrid2, {word}},
      {"onto the dictionary grid", p->ZORVGrid1, p->ZORVGrid2, p->ZORVGrid1, {}},
      {"onto the copy button", p->ZORVColorButtonCopy, p->ZORVGrid1, p->ZORVGrid2, {word}},
      {"onto the delete button", p->ZORVColorButtonDelete, p->ZORVGrid2, p->ZORVGrid1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool accept = true;
    // accept starts true so that the wrong source must clear it; the right source must then set it
    // back.
    c.target->OnDragOver(c.target, c.wrongSource, 2, 2, vcl::dsDragMove, accept);
    EXPECT_FALSE(accept);
    c.target->OnDragOver(c.target, c.source, 2, 2, vcl::dsDragMove, accept);
    EXPECT_TRUE(accept);
    c.target->OnDragDrop(c.target, c.source, 2, 2);
    EXPECT_EQ(LessonTexts(), c.after);
  }
  // A drag that ends clears its grid's selection.
  p->ZORVGrid1->SetSelectedRow(3, true);
  // OnEndDrag with no target still clears the selection of the grid that started the drag.
  p->ZORVGrid1->OnEndDrag(p->ZORVGrid1, nullptr, 0, 0);
  EXPECT_EQ(p->ZORVGrid1->CountSelection(), 0);
}

TEST_F(LessonPagesTest, AWordAlreadyInTheLessonIsNotAddedButASingleAddStillPlays) {
  LogIn();
  OpenComposer();
  Search(u"a");
  Frame4_2->ZORVGrid1->SetRow(1);
  voices_.clear();
  // Two clicks on the same row add the word once, yet each click plays it, so voices_ gets two
  // entries. No message is shown for the duplicate.
  Frame4_2->ZORVColorButtonCopy->Click();
  Frame4_2->ZORVColorButtonCopy->Click();
  EXPECT_EQ(Frame4_2->LessonRowCount, 1);
  EXPECT_EQ(voices_.size(), 2u);
  EXPECT_TRUE(Frame4_2->Changed);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(LessonPagesTest, TheThousandAndFirstWordIsRefusedAndStopsAMultiRowAdd) {
  LogIn();
  Ids items;
  // 1000 words, each entering the lesson by its learned-language id only, fill the lesson up to
  // the row limit this test checks.
  for (int i = 0; i < 1000; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "zfull %04d", i);
    items.push_back(AddWord(vcl::Utf8ToWide(text), {u"tele"}).dst);
  }
  AddWord(u"zextra one", {u"egy"});
  AddWord(u"zextra two", {u"kettő"});
  const int64_t lesson = AddLesson(u"Teli", 9, items);
  OpenLesson(lesson);
  ASSERT_EQ(Frame4_2->LessonRowCount, 1000);
  Search(u"zextra");
  ASSERT_EQ(Frame4_2->DictRowCount, 2);
  Frame4_2->ZORVGrid1->SetFocus();
  // Ctrl+A selects both extra words, and one copy click tries to add them both. Neither goes in,
  // and the item-number error is shown once, not once per row.
  vcl::testhooks::PressKey(Frame4_2->ZORVGrid1, 'A', vcl::TShiftState{vcl::ssCtrl});
  Frame4_2->ZORVColorButtonCopy->Click();
  EXPECT_EQ(Frame4_2->LessonRowCount, 1000);
  EXPECT_EQ(CountShown('E', "ERR#LESSONTOOLS_ITEMNUMBER"), 1);
}

// ---- Saving in mode 2 ----

TEST_F(LessonPagesTest, ASavedLessonHoldsTheShownWordsLocallyAndOnTheServer) {
  LogIn();
  OpenLesson(kHomeAnimals);
  // Six words, each with its English and its Hungarian translation, word by word.
  const Ids before = LessonFileItems(kHomeAnimals);
  ASSERT_EQ(before.size(), 12u);
  // A new word with two own-language translations. It is added after row 2 is deleted, so the
  // saved list loses the second word and gains three items.
  const Word added = AddWord(u"zebra fish", {u"zebrahal", u"csíkos hal"});
  Frame4_2->ZORVGrid2->SetRow(2);
  Frame4_2->ZORVColorButtonDelete->Click();
  Search(u"zebra fish");
  Frame4_2->ZORVColorButtonCopy->Click();

  // The saved lesson is the shown rows, each word's English translation followed by its Hungarian
  // one, without the second word; then the added word.
  std::map<std::string, int64_t> hungarianOf;  // word id -> its Hungarian translation
  // The twelve items are split by their language column. English items are kept with their word
  // id; Hungarian items are indexed by that word id so they can be paired back.
  std::vector<std::pair<int64_t, std::string>> english;
  for (const int64_t id : before) {
    const auto row = ServiceRows("SELECT id_szo, lang FROM forditas WHERE id=" + std::to_string(id)).at(0);
    if (row.at(1) == "eng")
      english.emplace_back(id, row.at(0));
    else
      hungarianOf[row.at(0)] = id;
  }
  // Sorting the English items by id gives the expected row order. Skipping k 1, for the deleted
  // row 2, leaves 5 words of 2 items, 10 in all, and the added word brings the total to 13.
  std::sort(english.begin(), english.end());
  ASSERT_EQ(english.size(), 6u);
  Ids expected;
  for (size_t k = 0; k < english.size(); ++k)
    if (k != 1) {
      expected.push_back(english[k].first);
      expected.push_back(hungarianOf.at(english[k].second));
    }
  const Ids addedIds = IdsOf(added);
  expected.insert(expected.end(), addedIds.begin(), addedIds.end());
  // PoolsReady is set so that the save can be seen to clear it.
  Form()->PoolsReady = true;
  Frame4_2->ZORVColorButtonNext->Click();
  // The local file keeps row order, while the service is read back ordered by id.
  EXPECT_EQ(LessonFileItems(kHomeAnimals), expected);
  EXPECT_EQ(ServiceItems(kHomeAnimals), Sorted(expected));
  EXPECT_FALSE(Frame4_2->Changed);
  EXPECT_FALSE(Form()->PoolsReady);
  EXPECT_EQ(CountShown('M', "MSG#LESSONTOOLS_OKMODIFY"), 1);
  EXPECT_TRUE(Frame4->Visible());
  EXPECT_FALSE(Frame4_2->Visible());
}

TEST_F(LessonPagesTest, AnEmptiedLessonSendsTheSingleDelete) {
  LogIn();
  OpenLesson(kHomeAnimals);
  Frame4_2->ZORVGrid2->SetFocus();
  vcl::testhooks::PressKey(Frame4_2->ZORVGrid2, 'A', vcl::TShiftState{vcl::ssCtrl});
  vcl::testhooks::PressKey(Frame4_2->ZORVGrid2, VK_DELETE);
  ASSERT_EQ(Frame4_2->LessonRowCount, 0);
  // Statements from opening the lesson are cleared so that LastBatch returns the save's request.
  Service().ClearStatements();
  Frame4_2->ZORVColorButtonNext->Click();
  // An emptied lesson is saved as this one statement, with no insert after it.
  EXPECT_EQ(LastBatch(), (std::vector<std::string>{"DELETE FROM lecke_forditas WHERE id_lecke=5002"}));
  EXPECT_TRUE(LessonFileItems(kHomeAnimals).empty());
  EXPECT_TRUE(ServiceItems(kHomeAnimals).empty());
}

TEST_F(LessonPagesTest, TheDeleteKeyDoesNothingWhileASaveWaitsForTheGateway) {
  LogIn();
  OpenLesson(kHomeAnimals);
  Frame4_2->ZORVGrid2->SetFocus();
  Frame4_2->ZORVGrid2->SetRow(2);
  const std::vector<std::u16string> rows = LessonTexts();
  const Ids items = LessonFileItems(kHomeAnimals);
  // The save's delete statement is held for 2000 ms, so the posted key press runs while the save's
  // request is out.
  testbed::Fault slow;
  slow.kind = testbed::FaultKind::Delay;
  slow.delayMs = 2000;
  slow.statementContains = "DELETE FROM lecke_forditas";
  Service().AddFault(slow);
  // The learner presses Delete while the save's request is out.
  bool pressedWhileSaving = false;
  // The posted task runs from the UI loop while the click waits. It records whether the page was
  // saving at that moment, then presses Delete on row 2.
  vcl::uiloop::Post([&] {
    pressedWhileSaving = Frame4_2->Saving;
    vcl::testhooks::PressKey(Frame4_2->ZORVGrid2, VK_DELETE);
  });
  // The clock is released only for the click, so the delay can elapse; it is held again before the
  // checks.
  HoldClock(false);
  Frame4_2->ZORVColorButtonNext->Click();
  HoldClock(true);
  ASSERT_TRUE(pressedWhileSaving);
  // What the page shows is what was saved: no row went missing without being saved.
  EXPECT_EQ(LessonTexts(), rows);
  // The save writes the rows' translations in row order, so only the set is compared.
  EXPECT_EQ(Sorted(LessonFileItems(kHomeAnimals)), Sorted(items));
  EXPECT_EQ(ServiceItems(kHomeAnimals), Sorted(items));
  EXPECT_FALSE(Frame4_2->Changed);
}

TEST_F(LessonPagesTest, ARefusedBatchLeavesTheFilesAndThePageAsTheyWere) {
  LogIn();
  OpenLesson(kHomeAnimals);
  // Deleting the current row gives the page an unsaved change, which the refused save must keep.
  Frame4_2->ZORVColorButtonDelete->Click();
  const auto folder = FolderBytes();
  const Ids server = ServiceItems(kHomeAnimals);
  testbed::Fault refuse;
  refuse.kind = testbed::FaultKind::Refuse;
  refuse.statementContains = "DELETE FROM lecke_forditas";
  refuse.count = 100;  // the gateway client's retries too
  Service().AddFault(refuse);
  const std::vector<std::u16string> rows = LessonTexts();
  HoldClock(false);  // the gateway's retry waits run out
  Frame4_2->ZORVColorButtonNext->Click();
  HoldClock(true);
  Service().ClearFaults();
  // The files compare byte for byte, so the refusal must leave no partial write. The page must
  // keep its rows and its changed flag, stay shown and show the update error once.
  EXPECT_EQ(FolderBytes(), folder);
  EXPECT_EQ(ServiceItems(kHomeAnimals), server);
  EXPECT_EQ(LessonTexts(), rows);
  EXPECT_TRUE(Frame4_2->Changed);
  EXPECT_TRUE(Frame4_2->Visible());
  EXPECT_EQ(CountShown('E', "ERR#LESSON_UPDATE"), 1);
}

TEST_F(LessonPagesTest, IdsTheDictionaryDoesNotKnowAreKeptLocallyAndOnTheServer) {
  LogIn();
  const Word a = AddWord(u"zknown a", {u"ismert a"});
  const Word b = AddWord(u"zknown b", {u"ismert b"});
  // An id that no word in the dictionary has. The lesson grid shows only the two known words.
  const int64_t unknown = 987654321;
  const int64_t lesson = AddLesson(u"Ismeretlen", 9, {a.dst, unknown, b.dst});
  OpenLesson(lesson);
  ASSERT_EQ(LessonTexts(), (std::vector<std::u16string>{u"zknown a", u"zknown b"}));
  Frame4_2->ZORVGrid2->SetRow(1);
  Frame4_2->ZORVColorButtonDelete->Click();
  Frame4_2->ZORVColorButtonNext->Click();
  // After zknown a is deleted, the local file holds b and then the unknown id, and the service
  // holds both.
  EXPECT_EQ(LessonFileItems(lesson), (Ids{b.dst, unknown}));
  EXPECT_EQ(ServiceItems(lesson), Sorted({b.dst, unknown}));
}

TEST_F(LessonPagesTest, MoreItemsThanALessonHoldsAreRefusedWithNothingChanged) {
  LogIn();
  // 800 words of five translations: exactly full.
  Ids items;
  // Each word brings 5 items, its own id and 4 translations, so 800 words make 4000 items.
  for (int i = 0; i < 800; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "zmany %04d", i);
    const Word w = AddWord(vcl::Utf8ToWide(text), {u"egy", u"kettő", u"három", u"négy"});
    const Ids ids = IdsOf(w);
    items.insert(items.end(), ids.begin(), ids.end());
  }
  AddWord(u"zone more", {u"még egy"});
  const int64_t lesson = AddLesson(u"Tele", 9, items);
  ASSERT_EQ(LessonFileItems(lesson).size(), 4000u);
  OpenLesson(lesson);
  Search(u"zone more");
  // Adding the extra word makes 801 rows. The save must refuse before any statement or file write,
  // which the folder snapshot and the cleared statements check.
  Frame4_2->ZORVColorButtonCopy->Click();
  ASSERT_EQ(Frame4_2->LessonRowCount, 801);
  const auto folder = FolderBytes();
  Service().ClearStatements();
  Frame4_2->ZORVColorButtonNext->Click();
  EXPECT_EQ(CountShown('E', "ERR#LESSONTOOLS_ITEMNUMBER"), 1);
  EXPECT_EQ(FolderBytes(), folder);
  EXPECT_TRUE(Service().Statements().empty());
  EXPECT_TRUE(Frame4_2->Visible());

  // A new lesson of the same words is refused by the properties page alike.
  Frame4_2->Mode = 1;
  Frame4_2->ZORVColorButtonNext->Click();
  ASSERT_TRUE(Frame4_2_1->Visible());
  Frame4_2_1->TNTEditName->SetText(u"Túl sok");
  Frame4_2_1->ZORVColorButton1->Click();
  EXPECT_EQ(CountShown('E', "ERR#LESSONTOOLS_ITEMNUMBER"), 2);
  EXPECT_EQ(FolderBytes(), folder);
  EXPECT_TRUE(Service().Statements().empty());
}

TEST_F(LessonPagesTest, BackAndAMainButtonWithUnsavedChangesAskAndStayOnNo) {
  LogIn();
  OpenLesson(kHomeAnimals);
  Frame4_2->ZORVColorButtonDelete->Click();
  int asked = 0;
  // Each question must be the cancel-change one. The answer returned here is the one that keeps
  // the page, as the checks below show.
  answerQuestion_ = [&](const WideString& text) {
    EXPECT_EQ(text, Translator->Translate("QST#CANCELCHANGE"));
    ++asked;
    return 2;
  };
  // Both the back button and the first main button ask. After both, the page, its five rows and
  // its changed flag remain.
  Frame4_2->ZORVColorButton2->Click();
  Form()->ZORVButtons[0]->Click();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(Frame4_2->Visible());
  EXPECT_EQ(Frame4_2->LessonRowCount, 5);
  EXPECT_TRUE(Frame4_2->Changed);

  // Yes leaves for the lesson choice page.
  answerQuestion_ = nullptr;
  MarkLog();
  Frame4_2->ZORVColorButton2->Click();
  EXPECT_TRUE(Frame4_4->Visible());
  EXPECT_NE(LogSinceMark().find("LogAction: 20042"), std::string::npos);
}

TEST_F(LessonPagesTest, ALessonThatCannotBeReadDoesNotOpen) {
  LogIn();
  // Appending one byte to the demo lesson's file is enough to make Init fail: the composer stays
  // hidden and a message is shown.
  std::ofstream(vcl::WideToUtf8(Lessons().LessonFileName(kHomeAnimals)), std::ios::binary | std::ios::app) << "x";
  OpenMenu();
  EXPECT_FALSE(Frame4_2->Init(2, u"Háziállatok", kHomeAnimals));
  EXPECT_FALSE(Frame4_2->Visible());
  EXPECT_FALSE(shown_.empty());
}

TEST_F(LessonPagesTest, ASaveThatWaitsForTheGatewayIgnoresASecondClick) {
  LogIn();
  OpenLesson(kHomeAnimals);
  Frame4_2->ZORVColorButtonDelete->Click();
  // The original ExecSQL is kept and called after the extra click, so the first save still reaches
  // the service.
  auto exec = LessonPagesContext().ExecSQL;
  int batches = 0;
  // The hook clicks Next again while the save's statement is being sent. The save must run one
  // batch and show its success message once.
  LessonPagesContext().ExecSQL = [&](const AnsiString& statement) {
    ++batches;
    Frame4_2->ZORVColorButtonNext->Click();
    return exec(statement);
  };
  Frame4_2->ZORVColorButtonNext->Click();
  EXPECT_EQ(batches, 1);
  EXPECT_EQ(CountShown('M', "MSG#LESSONTOOLS_OKMODIFY"), 1);
}

// ---- The properties page ----

class LessonPropertiesTest : public LessonPagesTest {
 protected:
  // The composer with two words, on to the properties page.
  void ComposeTwo() {
    // Rows 1 and 2 of a search for a are copied, and forward in mode 1 leads to the properties
    // page.
    OpenComposer();
    Search(u"a");
    for (int r : {1, 2}) {
      Frame4_2->ZORVGrid1->SetRow(r);
      Frame4_2->ZORVColorButtonCopy->Click();
    }
    ASSERT_EQ(Frame4_2->LessonRowCount, 2);
    Frame4_2->ZORVColorButtonNext->Click();
    ASSERT_TRUE(Frame4_2_1->Visible());
  }
  // Counts the files with the .les extension in the lesson folder; each comparison adds 1 or 0.
  size_t LessonFiles() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(LessonFolder())) n += e.path().extension() == ".les";
    return n;
  }
  // Reads the lesson's columns in the order the expected vectors list them. An absent lesson gives
  // an empty vector rather than throwing.
  std::vector<std::string> LessonRow(int64_t id) {
    const auto rows = ServiceRows(
        "SELECT id_users_lang,id_parent,sortnumber,name,sharing,password,selected,training_book,training_school,"
        "training_course,training_teacher FROM lecke WHERE id=" +
        std::to_string(id));
    return rows.empty() ? std::vector<std::string>{} : rows[0];
  }
};

TEST_F(LessonPropertiesTest, ANameOfBlanksIsRefusedAndEmptied) {
  LogIn();
  ComposeTwo();
  // A name of only blanks is refused with the not-name error, the field is emptied and the page
  // stays shown.
  Frame4_2_1->TNTEditName->SetText(u"   ");
  Frame4_2_1->ZORVColorButton1->Click();
  EXPECT_EQ(CountShown('E', "ERR#LESSON_NOTNAME"), 1);
  EXPECT_EQ(Frame4_2_1->TNTEditName->Text(), u"");
  EXPECT_TRUE(Frame4_2_1->Visible());
}

TEST_F(LessonPropertiesTest, TheFirstLessonOfAUserLanguageGetsItsFirstIdAndSortNumberTwo) {
  LogIn();
  // The user language id is fixed at 5 so that the new lesson's id can be predicted.
  LessonPagesContext().UserLangId = [] { return 5; };
  ComposeTwo();
  Grab(Form(), "lesson-properties.png");
  // The items the save must write: each lesson row's learned-language id, then its SrcCount
  // translations, in row order.
  const Ids items = [] {
    Ids ids;
    for (int32_t i = 0; i < Frame4_2->LessonRowCount; ++i) {
      const TWordLine& r = Frame4_2->LessonRows[static_cast<size_t>(i)];
      ids.push_back(r.DstId);
      ids.insert(ids.end(), r.SrcIds.begin(), r.SrcIds.begin() + r.SrcCount);
    }
    return ids;
  }();
  // The blanks around the name are trimmed, so the stored name is Első.
  Frame4_2_1->TNTEditName->SetText(u"  Első  ");
  Form()->PoolsReady = true;
  Frame4_2_1->ZORVColorButton1->Click();
  // The id carries the user language in its high 32 bits and 1 in its low half for the first
  // lesson: (5 << 32) + 1 = 21474836481.
  const int64_t id = (int64_t{5} << 32) + 1;
  // Book, school, course and teacher are the learner's saved ones.
  std::vector<std::string> expected = {"5", "-1", "2", "Első", "0", "", "0"};
  for (TZORVSimpleLabel* saved : {Frame82->TntLabelSavedBook, Frame82->TntLabelSavedSchool,
                                  Frame82->TntLabelSavedCourse, Frame82->TntLabelSavedTeacher})
    expected.push_back(vcl::WideToUtf8(saved->Caption()));
  EXPECT_EQ(LessonRow(id), expected);
  TLesson lesson;
  ASSERT_TRUE(Lessons().FindLesson(lesson, id));
  EXPECT_EQ(lesson.SortNumber, 2);
  EXPECT_EQ(lesson.Name, u"Első");
  EXPECT_EQ(LessonFileItems(id), items);
  EXPECT_EQ(ServiceItems(id), Sorted(items));
  EXPECT_EQ(CountShown('M', "MSG#LESSONTOOLS_OKCREATE"), 1);
  EXPECT_FALSE(Frame4_2->Changed);
  EXPECT_FALSE(Form()->PoolsReady);
  EXPECT_TRUE(Frame4->Visible());
}

TEST_F(LessonPropertiesTest, NoIdInTheLearnersSpaceOrNoAnswerGivesTheCreateError) {
  LogIn();
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"all-ones low half",
       [this] {
         // The low 32 bits are all set. With this id taken in the learner's space, no further id
         // fits there, so the create must fail.
         const int64_t full = (kLearnerLang << 32) | 0xFFFFFFFFll;
         // The lesson that blocks the id space is written straight into the service database with
         // ExecSQL.
         ASSERT_TRUE(Service()
                         .Execute("maribunda", "ExecSQL",
                                  "INSERT INTO lecke (id,id_users_lang,sortnumber,name) VALUES (" +
                                      std::to_string(full) + "," + std::to_string(kLearnerLang) + ",7,'Teli')")
                         .ok);
       }},
      {"failure answer",
       [this] {
         // The statement containing max(id) gets a failure answer instead of its rows.
         testbed::Fault f;
         f.kind = testbed::FaultKind::FailureAnswer;
         f.statementContains = "max(id)";
         Service().AddFault(f);
       }},
  };
  ComposeTwo();
  Frame4_2_1->TNTEditName->SetText(u"Új");
  int errors = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Lesson files and server lessons are counted before each click. The failed create must leave
    // both counts unchanged, write no backup.~ok file and keep the page shown.
    const size_t files = LessonFiles();
    const int64_t serverLessons = ServiceCount("SELECT count(*) FROM lecke");
    Frame4_2_1->ZORVColorButton1->Click();
    // The expected error count rises by one per case, since the cases share one page and one
    // message record.
    EXPECT_EQ(CountShown('E', "ERR#LESSON_CREATE"), ++errors);
    EXPECT_EQ(LessonFiles(), files);
    EXPECT_FALSE(fs::exists(LessonFolder() / "backup.~ok"));
    EXPECT_EQ(ServiceCount("SELECT count(*) FROM lecke"), serverLessons);
    EXPECT_TRUE(Frame4_2_1->Visible());
  }
}

TEST_F(LessonPropertiesTest, AnUnchangedExistingLessonStillSendsTheUpdate) {
  LogIn();
  OpenMenu();
  TLesson lesson;
  ASSERT_TRUE(Lessons().FindLesson(lesson, kHomeAnimals));
  // The properties page is filled exactly from the stored lesson, so nothing on it differs from
  // what is saved.
  Frame4_2_1->Init(2, lesson.SortNumber, lesson.Id, lesson.Name, lesson.Sharing != 0, lesson.Password,
                   lesson.TrainingBook, lesson.TrainingSchool, lesson.TrainingCourse, lesson.TrainingTeacher);
  Frame4->SetVisible(false);
  Form()->ShowPage(Frame4_2_1, "FRAME421#HEADER_MODIFY", 10421);
  const auto folder = FolderBytes();
  Service().ClearStatements();
  // Even with no change, the save sends one request holding a single UPDATE lecke statement and
  // rewrites no local file.
  Frame4_2_1->ZORVColorButton1->Click();
  const auto batch = LastBatch();
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].rfind("UPDATE lecke SET ", 0), 0u);
  EXPECT_EQ(FolderBytes(), folder);
  EXPECT_EQ(CountShown('M', "MSG#LESSONTOOLS_OKMODIFY"), 1);
}

TEST_F(LessonPropertiesTest, QuotesAndBackslashesArriveAsTyped) {
  LogIn();
  ComposeTwo();
  // Quotes, backslashes and a backslash followed by n must reach the service unchanged.
  const std::u16string name = u"O'Brien \\ \"idéz\" '", book = u"Könyv\\'s \\n";
  Frame4_2_1->TNTEditName->SetText(name);
  Frame4_2_1->ZORVComboBoxBook->SetText(book);
  Frame4_2_1->ZORVColorButton1->Click();
  // The newest lesson of language 2001 is the one just created.
  const auto rows = ServiceRows("SELECT name,training_book FROM lecke WHERE id_users_lang=2001 ORDER BY id DESC");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{vcl::WideToUtf8(name), vcl::WideToUtf8(book)}));
}

TEST_F(LessonPropertiesTest, BackInModeOneKeepsTheComposersWords) {
  LogIn();
  ComposeTwo();
  const std::vector<std::u16string> words = LessonTexts();
  const size_t files = LessonFiles();
  MarkLog();
  // Back returns to the composer with its two words and its changed flag, and creates no lesson
  // file. The properties page's leave is logged before the composer's open.
  Frame4_2_1->ZORVColorButton2->Click();
  EXPECT_TRUE(Frame4_2->Visible());
  EXPECT_FALSE(Frame4_2_1->Visible());
  EXPECT_EQ(LessonTexts(), words);
  EXPECT_TRUE(Frame4_2->Changed);
  EXPECT_EQ(LessonFiles(), files);
  const std::string log = LogSinceMark();
  EXPECT_LT(log.find("LogAction: 20421"), log.find("LogAction: 10042"));
  EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate("FRAME42#HEADER_NEW"));
}

TEST_F(LessonPropertiesTest, ADoubleClickOnSaveCreatesOneLesson) {
  LogIn();
  ComposeTwo();
  Frame4_2_1->TNTEditName->SetText(u"Egyszer");
  const int64_t before = ServiceCount("SELECT count(*) FROM lecke WHERE id_users_lang=2001");
  auto open = LessonPagesContext().OpenSQL;
  // The OpenSQL hook clicks save again while the first save's query is out, then runs the real
  // query. Only one lesson may be added, and the create message shows once.
  LessonPagesContext().OpenSQL = [&](const AnsiString& statement, vcl::TStrings& rows) {
    Frame4_2_1->ZORVColorButton1->Click();  // the second click, while the gateway is waited for
    return open(statement, rows);
  };
  Frame4_2_1->ZORVColorButton1->Click();
  EXPECT_EQ(ServiceCount("SELECT count(*) FROM lecke WHERE id_users_lang=2001"), before + 1);
  EXPECT_EQ(CountShown('M', "MSG#LESSONTOOLS_OKCREATE"), 1);
}

// The gateway sends a batch again when its reply was cut after the statements ran (once, or on
// every try until it gives up): a new lesson is stored once with its words, and only a save that
// never got a reply is reported as failed.
TEST_F(LessonPropertiesTest, ASaveSentAgainAfterACutReplyStoresTheLessonOnce) {
  LogIn();
  // The same flow runs with one cut and with 100 cuts, enough to cover every retry of the gateway
  // client.
  for (const int cuts : {1, 100}) {
    SCOPED_TRACE(cuts);
    ComposeTwo();
    Ids items;
    for (int32_t i = 0; i < Frame4_2->LessonRowCount; ++i) {
      const TWordLine& r = Frame4_2->LessonRows[static_cast<size_t>(i)];
      items.push_back(r.DstId);
      items.insert(items.end(), r.SrcIds.begin(), r.SrcIds.begin() + r.SrcCount);
    }
    // A distinct name per run, so the two runs create separate lessons.
    Frame4_2_1->TNTEditName->SetText(u"Vágott " + vcl::AnsiToWide(std::to_string(cuts)));
    const int errors = CountShown('E', "ERR#LESSON_UPDATE");
    testbed::Fault cut;
    cut.kind = testbed::FaultKind::CloseMidReply;
    cut.count = cuts;
    // Only a request that contains the lesson insert is cut, after its statements have run.
    cut.statementContains = "INSERT INTO lecke (";
    Service().AddFault(cut);
    Service().ClearStatements();
    HoldClock(false);  // the gateway's retry waits run out
    Frame4_2_1->ZORVColorButton1->Click();
    HoldClock(true);
    Service().ClearFaults();
    // Counts the distinct requests in which the insert was committed; two or more show that the
    // batch was sent again.
    std::set<uint64_t> runs;
    for (const auto& s : Service().Statements())
      if (s.committed && s.text.find("INSERT INTO lecke (") != std::string::npos) runs.insert(s.request);
    EXPECT_GE(runs.size(), 2u) << "the batch was not sent again";
    const int64_t id = Frame4_2_1->LessonId;
    // The lesson row exists once however often its batch ran, and its items are the composed ones.
    EXPECT_EQ(ServiceCount("SELECT count(*) FROM lecke WHERE id=" + std::to_string(id)), 1);
    EXPECT_EQ(ServiceItems(id), Sorted(items));
    TLesson lesson;
    // With one cut the retry gets its reply and the save succeeds with no error. With 100 cuts
    // every reply is lost, so the update error is shown once and no local lesson is written,
    // although the service already holds it.
    if (cuts == 1) {
      EXPECT_EQ(CountShown('E', "ERR#LESSON_UPDATE"), errors);
      ASSERT_TRUE(Lessons().FindLesson(lesson, id));
      EXPECT_EQ(LessonFileItems(id), items);
      EXPECT_TRUE(Frame4->Visible());
    } else {
      EXPECT_EQ(CountShown('E', "ERR#LESSON_UPDATE"), errors + 1);
      EXPECT_FALSE(Lessons().FindLesson(lesson, id));
    }
  }
}

// A page shown while an action waited (a question, a dialog, the gateway) stays: the action does
// not go on to leave it or to open another over it. What is saved is what the page showed when
// the save began.
TEST_F(LessonPropertiesTest, AnActionThatWaitedLeavesThePageShownMeanwhile) {
  LogIn();
  int newWordDialogs = 0;
  // A new-word dialog, if one opens, is counted and cancelled. Returning false leaves every other
  // form to the fixture.
  answerForm_ = [&](vcl::TCustomForm& f) {
    if (!dynamic_cast<TForm_NewWord*>(&f)) return false;
    ++newWordDialogs;
    f.SetModalResult(vcl::mrCancel);
    return true;
  };
  struct Case {
    const char* name;
    const char* where;             // the wait the page is left in
    std::function<void()> open;    // the page, up to the action
    std::function<void()> meddle;  // before the page is left
    std::function<void()> act;
    const char* message;           // shown once afterwards; null: none
    std::function<void()> check;
  };
  const std::u16string book = u"Első könyv";
  int64_t lessonsBefore = 0;
  // Each case opens its page and starts its action. At the first wait named by where, the case
  // changes the page, leaves it and opens the first main page.
  const Case cases[] = {
      {"back after the question", "modal",
       [&] {
         OpenLesson(kHomeAnimals);
         Frame4_2->ZORVColorButtonDelete->Click();
       },
       [] {}, [] { Frame4_2->ZORVColorButton2->Click(); }, nullptr, [] {}},
      {"composer save", "gateway",
       [&] {
         OpenLesson(kHomeAnimals);
         Frame4_2->ZORVGrid2->SetRow(1);
         Frame4_2->ZORVColorButtonDelete->Click();
       },
       [] {}, [] { Frame4_2->ZORVColorButtonNext->Click(); }, "MSG#LESSONTOOLS_OKMODIFY",
       [&] {
         // One word of two items was removed from twelve, so ten remain both locally and on the
         // service.
         EXPECT_EQ(ServiceItems(kHomeAnimals).size(), 10u);
         EXPECT_EQ(LessonFileItems(kHomeAnimals).size(), 10u);
       }},
      {"properties save", "gateway",
       [&] {
         ComposeTwo();
         Frame4_2_1->TNTEditName->SetText(u"Közben");
         Frame4_2_1->ZORVComboBoxBook->SetText(book);
         Frame4_2_1->CheckBoxSharing->SetChecked(false);
         lessonsBefore = ServiceCount("SELECT count(*) FROM lecke WHERE id_users_lang=2001");
       },
       [] {
         // These changes, made during the wait, must not reach the saved lesson: the service row
         // keeps sharing 0 and the first book.
         Frame4_2_1->ZORVComboBoxBook->SetText(u"Más könyv");
         Frame4_2_1->CheckBoxSharing->SetChecked(true);
       },
       [] { Frame4_2_1->ZORVColorButton1->Click(); }, "MSG#LESSONTOOLS_OKCREATE",
       [&] {
         EXPECT_EQ(ServiceCount("SELECT count(*) FROM lecke WHERE id_users_lang=2001"), lessonsBefore + 1);
         EXPECT_EQ(ServiceRows("SELECT name,sharing,training_book FROM lecke WHERE id_users_lang=2001 ORDER BY id "
                               "DESC LIMIT 1"),
                   (std::vector<std::vector<std::string>>{{"Közben", "0", vcl::WideToUtf8(book)}}));
       }},
      {"new word after the question", "modal",
       [&] {
         OpenComposer();
         Search(u"a");
         ASSERT_GT(Frame4_2->DictRowCount, 0);
         Search(Frame4_2->DictRows[0].DstText);
       },
       [] {}, [] { Frame4_2->ZORVColorButtonAdd->Click(); }, nullptr,
       [&] { EXPECT_EQ(newWordDialogs, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    // The message count is read before the action, so exactly one more must follow it.
    const int messages = c.message ? CountShown('M', c.message) : 0;
    int meddled = 0;
    {
      // The meddler acts only at the first wait of the case's kind; later waits pass through. An
      // ASSERT failing inside the lambda returns only from the lambda.
      vcl::testhooks::ScopedMeddler meddler([&](const char* where) {
        if (std::string(where) != c.where || meddled++) return;
        c.meddle();
        ASSERT_TRUE(Form()->LeaveCurrentFrame());
        Form()->ZORVButtons[0]->Click();
      });
      c.act();
    }
    EXPECT_GE(meddled, 1);
    // After the action ends, the first main page must be shown and none of the lesson pages.
    EXPECT_TRUE(Frame1->Visible());
    for (vcl::TControl* page : std::initializer_list<vcl::TControl*>{Frame4, Frame4_2, Frame4_2_1, Frame4_4})
      EXPECT_FALSE(page->Visible()) << page->ClassName();
    if (c.message) {
      EXPECT_EQ(CountShown('M', c.message), messages + 1);
    }
    c.check();
  }
}

}  // namespace
