// The lesson-words browser on the main window logged in as the demo learner, opened by the
// launcher's first mode: the rows of the selected lessons lesson by lesson (and none without one),
// the 1000-row cut, the third column's return to the lesson order, the voice of every selection and
// "< Vissza".
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/drills/pages/Frame1.h"
#include "client/drills/pages/Frame1_0.h"
#include "client/shell/support/WordPagesFixture.h"

namespace {

using Word = shelltest::WordPagesTest::Word;

// Helpers on the word-pages fixture: SelectOnly sets the store's lesson selection, OpenBrowser
// reaches the browser through the launcher, and Shown, PressHeader and Codes read rows back, click
// a header and pull the logged action codes.
class LessonWordsBrowserTest : public shelltest::WordPagesTest {
 protected:
  // Every lesson of the learner unselected, then these selected.
  void SelectOnly(const std::vector<int64_t>& ids) {
    std::vector<TLesson> all;
    // Every listed lesson is cleared before the wanted ids are set, so an empty list leaves
    // nothing selected and no selection from earlier steps carries over.
    ASSERT_TRUE(Lessons().ListLessons(all, TLessonTools::kMaxLessons));
    for (const TLesson& l : all) ASSERT_TRUE(Lessons().SetSelected(0, l.Id));
    for (int64_t id : ids) ASSERT_TRUE(Lessons().SetSelected(1, id));
  }
  // The launcher's first mode and "Következő >"; the details of the first row run out.
  void OpenBrowser() {
    Form()->ZORVButtons[0]->Click();
    ASSERT_TRUE(Frame1->Visible());
    // Radio 0 picks the first mode, then the Next handler is called directly instead of through a
    // click.
    Frame1->ZORVColorRadio0->SetChecked(true);
    Frame1->ZORVColorButtonNextClick(nullptr);
    ASSERT_TRUE(Frame1_0->Visible());
    // The details of a selected row (voice, picture, text) come after a 300 ms delay, as the
    // speech test times exactly.
    Advance(300);
  }
  // Each row becomes its English text and lesson name joined by "|", e.g. "mzz|Zet kettő", in the
  // page's current row order.
  std::vector<std::u16string> Shown() {
    std::vector<std::u16string> rows;
    for (int32_t i = 0; i < Frame1_0->RowCount(); ++i)
      rows.push_back(Frame1_0->Rows()[static_cast<size_t>(i)].DstText + u"|" +
                     Frame1_0->Rows()[static_cast<size_t>(i)].LessonName);
    return rows;
  }
  void PressHeader(int column) {
    // x starts 5 pixels in and adds the widths of the columns before the wanted one, so column 2
    // is hit at 5 + width0 + width1; y 5 is inside the header row.
    int x = 5;
    for (int c = 0; c < column; ++c) x += TWordListPage::kColWidths[c];
    Frame1_0->ZORVGrid1->OnMouseDown(Frame1_0->ZORVGrid1, vcl::mbLeft, {}, x, 5);
  }
  std::vector<int> Codes() const {
    std::vector<int> codes;
    const std::string log = LogSinceMark();
    const std::string tag = "LogAction: ";
    // Each "LogAction: " tag after the mark is followed by its number, and atoi stops at the first
    // non-digit; a tag with no digit after it is skipped.
    for (size_t p = log.find(tag); p != std::string::npos; p = log.find(tag, p + 1))
      if (std::isdigit(static_cast<unsigned char>(log[p + tag.size()])))
        codes.push_back(std::atoi(log.c_str() + p + tag.size()));
    return codes;
  }
};

TEST_F(LessonWordsBrowserTest, NoSelectedLessonLeavesThePageEmpty) {
  LogInAndRecord();
  SelectOnly({});
  // The launcher would ask about the learner's level first: the browser is started as it does.
  ASSERT_TRUE(Frame1_0->Start());
  Advance(300);
  EXPECT_EQ(Frame1_0->RowCount(), 0);
  // Row 0 is the header, so the first cell of every data row must be blank.
  for (int r = 1; r < Frame1_0->ZORVGrid1->RowCount(); ++r) EXPECT_EQ(Frame1_0->ZORVGrid1->Cells(0, r), u"");
  EXPECT_EQ(Frame1_0->ZORVGrid1->Cells(0, 0), u"ENG");
  EXPECT_EQ(Frame1_0->ZORVGrid1->Cells(1, 0), u"HUN");
  EXPECT_TRUE(Frame1_0->TntRichEdit->Lines()->Text().empty());
  EXPECT_TRUE(Frame1_0->Image->Picture()->Empty());
  EXPECT_TRUE(voices_.empty());
}

TEST_F(LessonWordsBrowserTest, SharedWordsShowPerLessonAndTheThirdColumnBringsBackTheLessonOrder) {
  LogInAndRecord();
  const Word zeta = AddWord(u"zeta", {u"zéta"});
  const Word alpha = AddWord(u"alphazz", {u"alfa"});
  const Word mid = AddWord(u"mzz", {u"közép"});
  // zeta is in both lessons, so it must appear once under each.
  const int64_t first = AddLesson(u"Zet egy", 5, {zeta.dst, alpha.dst});
  const int64_t second = AddLesson(u"Zet kettő", 1, {mid.dst, zeta.dst});
  SelectOnly({first, second});
  OpenBrowser();
  // Lesson by lesson in the store's order (by sort number), each lesson's words in its order.
  const std::vector<std::u16string> made = {u"mzz|Zet kettő", u"zeta|Zet kettő", u"zeta|Zet egy",
                                            u"alphazz|Zet egy"};
  EXPECT_EQ(Shown(), made);
  // Grid row 2 holds data row 1 ("zeta|Zet kettő"), because grid row 0 is the header.
  EXPECT_EQ(Frame1_0->ZORVGrid1->Cells(2, 2), u"Zet kettő");

  // Column 0 sorts by English text: alphazz, mzz, zeta, and the two zeta rows keep their lesson
  // order.
  PressHeader(0);
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"alphazz|Zet egy", u"mzz|Zet kettő", u"zeta|Zet kettő",
                                                  u"zeta|Zet egy"}));
  // By lesson name "Zet egy" would come first; the third column gives back the lesson order
  // instead and moves the selection to the first data row.
  PressHeader(2);
  EXPECT_EQ(Shown(), made);
  EXPECT_EQ(Frame1_0->ZORVGrid1->Row(), 1);
  EXPECT_EQ(Frame1_0->ZORVGrid1->Cells(0, 1), u"mzz");
}

TEST_F(LessonWordsBrowserTest, EverySelectionSpeaksAndCtrlRepeats) {
  LogInAndRecord();
  const Word a = AddWord(u"zone", {u"zóna"});
  const Word b = AddWord(u"zoo", {u"állatkert", u"zoo"});
  // zone comes with its one translation and zoo with only its second, so zoo's voice must carry
  // just b.src[1].
  SelectOnly({AddLesson(u"Zet", 1, {a.dst, a.src[0], b.dst, b.src[1]})});
  OpenBrowser();
  ASSERT_EQ(voices_.size(), 1u);
  EXPECT_EQ(voices_[0].dst, a.dst);
  EXPECT_EQ(voices_[0].src, a.src);
  EXPECT_EQ(pictures_, std::vector<int64_t>{a.id});
  EXPECT_NE(Frame1_0->TntRichEdit->Lines()->Text().find(u"explained zone"), std::u16string::npos);

  Frame1_0->ZORVGrid1->SetRow(2);
  // At 299 ms after selecting row 2 nothing new is spoken; the voice comes at 300.
  Advance(299);
  EXPECT_EQ(voices_.size(), 1u);
  Advance(1);
  ASSERT_EQ(voices_.size(), 2u);
  EXPECT_EQ(voices_[1].dst, b.dst);
  EXPECT_EQ(voices_[1].src, (std::vector<int64_t>{b.src[1]}));
  EXPECT_EQ(Frame1_0->TntScrollBar->Position(), 2);

  // The handler sets the key to 0 to consume it and speaks the current word again.
  uint16_t ctrl = 17;
  Frame1_0->ZORVGrid1->OnKeyDown(Frame1_0->ZORVGrid1, ctrl, {});
  EXPECT_EQ(ctrl, 0);
  ASSERT_EQ(voices_.size(), 3u);
  EXPECT_EQ(voices_[2].dst, b.dst);
}

TEST_F(LessonWordsBrowserTest, MoreThanAThousandWordsShowTheFirstThousandInLessonOrder) {
  LogInAndRecord();
  std::vector<int64_t> first, second;
  for (int i = 0; i < 700; ++i) {
    char text[16];
    // Zero padding keeps text order equal to index order; 700 words per lesson make 1400 in all.
    std::snprintf(text, sizeof text, "za%04d", i);
    first.push_back(AddWord(vcl::Utf8ToWide(text), {u"a"}).dst);
    std::snprintf(text, sizeof text, "zb%04d", i);
    second.push_back(AddWord(vcl::Utf8ToWide(text), {u"b"}).dst);
  }
  SelectOnly({AddLesson(u"Zet A", 1, first), AddLesson(u"Zet B", 2, second)});
  OpenBrowser();
  // Rows 0-699 are the first lesson, rows 700-999 are the second's first 300 words, and zb0300
  // onward is cut.
  ASSERT_EQ(Frame1_0->RowCount(), 1000);
  EXPECT_EQ(Frame1_0->Rows()[699].DstText, u"za0699");
  EXPECT_EQ(Frame1_0->Rows()[700].DstText, u"zb0000");
  EXPECT_EQ(Frame1_0->Rows()[999].DstText, u"zb0299");
  EXPECT_EQ(Frame1_0->TntScrollBar->Max(), 1000);
}

TEST_F(LessonWordsBrowserTest, BackLogsTheLeavingBeforeTheLauncher) {
  LogInAndRecord();
  OpenBrowser();
  Grab(Form(), "lesson-words-browser.png");
  // The mark limits Codes to what the Back click logs.
  MarkLog();
  Frame1_0->ZORVColorButton2->Click();
  EXPECT_FALSE(Frame1_0->Visible());
  EXPECT_TRUE(Frame1->Visible());
  EXPECT_EQ(Codes(), (std::vector<int>{20010, 10001}));
}

}  // namespace
