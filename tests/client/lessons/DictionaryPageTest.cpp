// The dictionary page on the main window logged in as the demo learner, with words and lessons of
// the tests' own added to the learner's stores: the search timer, the lesson filter and the rows it
// makes, the 40-row cut, the choice of the row to select and its voice, Ctrl, the header sort and
// the web-dictionary menu.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/lessons/pages/Frame5.h"
#include "client/shell/support/WordPagesFixture.h"
#include "platform/vcl/QtHost.h"
#include "platform/win/Shell.h"

namespace {

using Word = shelltest::WordPagesTest::Word;

class DictionaryPageTest : public shelltest::WordPagesTest {
 protected:
  void SetUp() override {
    WordPagesTest::SetUp();
    setenv("ZORV_FREEDICT_HOST", "free.test", 1);
    setenv("ZORV_LONGMAN_HOST", "longman.test", 1);
    win::RecordShellRequests(true);
    win::ClearRecordedShellRequests();
  }
  void TearDown() override {
    win::RecordShellRequests(false);
    unsetenv("ZORV_FREEDICT_HOST");
    unsetenv("ZORV_LONGMAN_HOST");
    WordPagesTest::TearDown();
  }

  // The page opened through "Szótár", its first timers run out, the recordings emptied.
  void OpenPage() {
    Form()->ZORVButtons[4]->Click();
    ASSERT_TRUE(Frame5->Visible());
    Advance(1000);
    Advance(300);
    voices_.clear();
    pictures_.clear();
  }
  // The filter item (0 all words, 1 own lessons, then the lessons), then a search and its details.
  void Search(const std::u16string& text, int filterItem = 0) {
    Frame5->ZORVComboBox1->SetItemIndex(filterItem);
    Frame5->ZORVComboBox1Change(nullptr);
    Frame5->TNTEditSearch->SetText(text);
    Advance(1000);
    Advance(300);
  }
  int FilterItemOf(const std::u16string& lessonName) {
    vcl::TWideStrings* items = Frame5->ZORVComboBox1->GetItems();
    for (int i = 2; i < items->Count(); ++i)
      if (items->Get(i) == lessonName) return i;
    ADD_FAILURE() << "no filter item";
    return 0;
  }
  // The rows as "text|lesson", in order.
  std::vector<std::u16string> Shown() {
    std::vector<std::u16string> rows;
    for (int32_t i = 0; i < Frame5->RowCount(); ++i)
      rows.push_back(Frame5->Rows()[static_cast<size_t>(i)].DstText + u"|" +
                     Frame5->Rows()[static_cast<size_t>(i)].LessonName);
    return rows;
  }
  std::u16string SelectedText() {
    const int row = Frame5->ZORVGrid1->Row();
    return row >= 1 && row <= Frame5->RowCount() ? Frame5->Rows()[static_cast<size_t>(row - 1)].DstText
                                                 : std::u16string();
  }
};

TEST_F(DictionaryPageTest, OneLetterSearchesAfterASecondAndEveryLaterChangeAfterAPause) {
  LogInAndRecord();
  AddWord(u"zorbel", {u"zörbel"});
  OpenPage();
  TFrame5* page = Frame5;

  page->TNTEditSearch->SetText(u"z");
  EXPECT_EQ(page->TimerSearch.Interval(), 1000u);
  Advance(999);
  EXPECT_TRUE(page->TimerSearch.Enabled());
  EXPECT_EQ(page->RowCount(), 0);
  Advance(1);
  EXPECT_FALSE(page->TimerSearch.Enabled());
  EXPECT_GT(page->RowCount(), 0);

  // A second letter re-arms the search for 400 ms, counted from the last change.
  page->TNTEditSearch->SetText(u"zo");
  EXPECT_EQ(page->TimerSearch.Interval(), 400u);
  Advance(300);
  page->TNTEditSearch->SetText(u"zorbe");
  Advance(399);
  EXPECT_TRUE(page->TimerSearch.Enabled());
  Advance(1);
  EXPECT_FALSE(page->TimerSearch.Enabled());
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"zorbel|"}));
}

TEST_F(DictionaryPageTest, TheFilterDecidesWhichLessonsGiveRows) {
  LogInAndRecord();
  const Word shared = AddWord(u"zorbel", {u"zörbel"});
  AddWord(u"zorbelix", {u"zörbelix"});
  const Word other = AddWord(u"zorbeta", {u"zörbeta"});
  // A deleted translation counts while a lesson holds it; another user's only through a lesson.
  const Word deleted = AddWord(u"zorbedel", {u"törölt"}, 0, true);
  AddWord(u"zorbegone", {u"eltűnt"}, 0, true);
  AddWord(u"zorbeother", {u"másé"}, Form()->UserLangId + 1);
  AddWord(u"zorbeown", {u"saját"}, Form()->UserLangId);
  AddLesson(u"Zet egy", 1, {shared.dst, shared.src[0], other.dst, deleted.dst});
  AddLesson(u"Zet kettő", 2, {shared.dst});
  // One lesson longer than the page lists.
  std::vector<int64_t> many;
  for (int i = 0; i < 1005; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "zlist %04d", i);
    many.push_back(AddWord(vcl::Utf8ToWide(text), {u"lista"}).dst);
  }
  AddLesson(u"Zet hosszú", 3, many);
  OpenPage();

  struct Case {
    const char* what;
    std::u16string text;
    int item;
    std::vector<std::u16string> rows;
  };
  const int first = FilterItemOf(u"Zet egy");
  const std::vector<Case> cases = {
      {"all words", u"zorbe", 0,
       {u"zorbedel|Zet egy", u"zorbel|Zet egy", u"zorbel|Zet kettő", u"zorbelix|", u"zorbeown|", u"zorbeta|Zet egy"}},
      {"own lessons", u"zorbe", 1, {u"zorbedel|Zet egy", u"zorbel|Zet egy", u"zorbel|Zet kettő", u"zorbeta|Zet egy"}},
      {"one lesson", u"zorbe", first, {u"zorbedel|Zet egy", u"zorbel|Zet egy", u"zorbeta|Zet egy"}},
      {"one lesson, no text", u"", first, {u"zorbedel|Zet egy", u"zorbel|Zet egy", u"zorbeta|Zet egy"}},
      {"all words, no text", u"", 0, {}},
      {"own lessons, no text", u"", 1, {}},
  };
  for (const Case& c : cases) {
    Search(c.text, c.item);
    EXPECT_EQ(Shown(), c.rows) << c.what;
  }

  // Without a text a lesson lists its first 1000 words, each with its name; a search 40 rows.
  Search(u"", FilterItemOf(u"Zet hosszú"));
  ASSERT_EQ(Frame5->RowCount(), 1000);
  EXPECT_EQ(Frame5->ZORVGrid1->RowCount(), 1001);
  EXPECT_EQ(Frame5->TntScrollBar->Max(), 1000);
  for (int32_t i = 0; i < Frame5->RowCount(); ++i)
    EXPECT_EQ(Frame5->Rows()[static_cast<size_t>(i)].LessonName, u"Zet hosszú");
  Search(u"zlist", 0);
  EXPECT_EQ(Frame5->RowCount(), TFrame5::kSearchRows);
}

TEST_F(DictionaryPageTest, TheBestMatchIsSelectedAndOnlyAChosenRowSpeaks) {
  LogInAndRecord();
  // Eight rows whose headwords sort before "zorbel", then "to zorbel".
  for (char16_t c = u'a'; c <= u'h'; ++c) AddWord(std::u16string(1, c) + u" zorbel", {u"előtte"});
  const Word verb = AddWord(u"to zorbel", {u"zörbelni", u"zörbölni"});
  const Word pear = AddWord(u"zpear", {u"zkörte", u"zalma"});
  AddWord(u"zalmafa", {u"zfa"});
  AddWord(u"zpearish", {u"zkörte; zalmafaféle"});
  OpenPage();
  TFrame5* page = Frame5;

  // Pass 1: "to " and the text; the row is the ninth, shown as the sixth visible.
  Search(u"ZORBEL");
  EXPECT_EQ(SelectedText(), u"to zorbel");
  EXPECT_EQ(page->ZORVGrid1->Row(), 9);
  EXPECT_EQ(page->ZORVGrid1->TopRow(), 4);
  EXPECT_EQ(page->TntScrollBar->Position(), 9);
  ASSERT_EQ(voices_.size(), 1u);
  EXPECT_EQ(voices_[0].dst, verb.dst);
  EXPECT_EQ(voices_[0].src, verb.src);
  EXPECT_EQ(pictures_, std::vector<int64_t>{verb.id});
  EXPECT_NE(page->TntRichEdit->Lines()->Text().find(u"explained to zorbel"), std::u16string::npos);

  // Pass 4: the search text as the last own-language text.
  voices_.clear();
  Search(u"zalma");
  EXPECT_EQ(SelectedText(), u"zpear");
  ASSERT_EQ(voices_.size(), 1u);
  EXPECT_EQ(voices_[0].dst, pear.dst);

  // No match: row 1 is selected with its entry and picture, silently; Ctrl then speaks.
  voices_.clear();
  pictures_.clear();
  Search(u"zorbe");
  EXPECT_EQ(page->ZORVGrid1->Row(), 1);
  EXPECT_EQ(page->ZORVGrid1->TopRow(), 1);
  EXPECT_TRUE(voices_.empty());
  ASSERT_EQ(pictures_.size(), 1u);
  EXPECT_FALSE(page->TntRichEdit->Lines()->Text().empty());
  uint16_t ctrl = 17;
  page->ZORVGrid1->OnKeyDown(page->ZORVGrid1, ctrl, {});
  EXPECT_EQ(ctrl, 0);
  ASSERT_EQ(voices_.size(), 1u);
  EXPECT_EQ(voices_[0].dst, page->Rows()[0].DstId);
  // A later click speaks again.
  page->ZORVGrid1->SetRow(2);
  Advance(300);
  EXPECT_EQ(voices_.size(), 2u);
}

TEST_F(DictionaryPageTest, TheThirdHeaderPutsRowsWithoutALessonFirst) {
  LogInAndRecord();
  const Word a = AddWord(u"zorbel", {u"a"});
  const Word b = AddWord(u"zorbelo", {u"b"});
  AddWord(u"zorbeli", {u"c"});
  AddLesson(u"Zet második", 2, {a.dst});
  AddLesson(u"Zet első", 1, {b.dst});
  OpenPage();
  Search(u"zorbel");
  ASSERT_EQ(Frame5->RowCount(), 3);
  voices_.clear();
  const int x = TWordListPage::kColWidths[0] + TWordListPage::kColWidths[1] + 10;
  Frame5->ZORVGrid1->OnMouseDown(Frame5->ZORVGrid1, vcl::mbLeft, {}, x, 5);
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"zorbeli|", u"zorbelo|Zet első", u"zorbel|Zet második"}));
  EXPECT_EQ(Frame5->ZORVGrid1->Row(), 1);
  EXPECT_EQ(Frame5->ZORVGrid1->Cells(0, 1), u"zorbeli");
  Advance(300);
  ASSERT_EQ(voices_.size(), 1u);

  // The sort cursor over the header only; the main window registered its picture at start-up.
  EXPECT_EQ(vcl::CustomCursors().count(TWordListPage::crSort), 1u);
  Frame5->ZORVGrid1->OnMouseMove(Frame5->ZORVGrid1, {}, x, 5);
  EXPECT_EQ(Frame5->ZORVGrid1->Cursor(), TWordListPage::crSort);
  Frame5->ZORVGrid1->OnMouseMove(Frame5->ZORVGrid1, {}, x, 45);
  EXPECT_EQ(Frame5->ZORVGrid1->Cursor(), vcl::crDefault);
}

TEST_F(DictionaryPageTest, TheWebMenuOpensForEnglishOnlyAndHandsTheWordOver) {
  LogInAndRecord();
  AddWord(u"to zorbel", {u"zörbelni"});
  OpenPage();
  ASSERT_EQ(Form()->TargetLanguage, "ENG");
  EXPECT_TRUE(Frame5->TntPopupMenuWebDic->AutoPopup());
  EXPECT_EQ(Frame5->ZORVGrid1->PopupMenu(), Frame5->TntPopupMenuWebDic);

  Search(u"zorbel");
  Frame5->JumpToTheFreeDictionary->Click();
  Frame5->JumpToLongman->Click();
  std::vector<std::string> opened;
  for (const auto& r : win::RecordedShellRequests()) opened.push_back(r.file);
  EXPECT_EQ(opened, (std::vector<std::string>{"http://free.test/zorbel",
                                              "http://longman.test/display/display.html?search_str=zorbel"}));

  // No selected row: nothing is opened.
  win::ClearRecordedShellRequests();
  Search(u"zzz-none");
  Frame5->JumpToTheFreeDictionary->Click();
  EXPECT_TRUE(win::RecordedShellRequests().empty());

  Form()->TargetLanguage = "GER";
  Form()->ShowWebDictionaryMenus();
  EXPECT_FALSE(Frame5->TntPopupMenuWebDic->AutoPopup());
}

TEST_F(DictionaryPageTest, ScreenshotOfASearch) {
  LogInAndRecord(Media::Pictures);
  OpenPage();
  Search(u"dog");
  EXPECT_EQ(SelectedText(), u"dog");
  ASSERT_FALSE(pictures_.empty());
  EXPECT_FALSE(Frame5->Image->Picture()->Empty());
  Grab(Form(), "dictionary-search.png");
}

}  // namespace
