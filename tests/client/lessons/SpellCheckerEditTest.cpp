// TSpellChecker's rich-edit operations on a live rich edit: the word at the caret, the caret
// tests, marking read back from the control's runs, replacing the word around the caret.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/lessons/words/SpellChecker.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/UiTestSupport.h"

namespace {

class SpellCheckerEdit : public uitest::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    edit_ = Add<vcl::TTntRichEdit>(form_.get(), 8, 8, 300, 24);
    list_.LoadWordList(vcl::Utf8ToWide(ZORV_WORDS_FIXTURE));
    ASSERT_GT(list_.Count(), 0);
  }
  // Sets the text first, then the caret, then the selection length; a length of 0 leaves no
  // selection, so the checker works from the caret alone.
  void Put(const std::u16string& text, int caret, int length = 0) {
    edit_->SetText(text);
    edit_->SetSelStart(caret);
    edit_->SetSelLength(length);
  }
  // Owned by the test form, which the base fixture creates and tears down.
  vcl::TTntRichEdit* edit_ = nullptr;
  // Holds the words of the fixture list.
  TSpellChecker list_;
};

TEST_F(SpellCheckerEdit, WordAtCaretAndCaretInsideWord) {
  const struct {
    int caret;
    const char16_t* word;
    bool inside;
  } cases[] = {{0, u"abc", false}, {1, u"abc", true},  {2, u"abc", true},  {3, u"abc", false},
               {4, u"def", false}, {5, u"def", true},  {6, u"def", true},  {7, u"def", false}};
  for (const auto& c : cases) {
    Put(u"abc def", c.caret);
    EXPECT_EQ(list_.GetWordAtCaret(edit_), c.word) << c.caret;
    EXPECT_EQ(list_.IsCaretInsideWord(edit_), c.inside) << c.caret;
    EXPECT_FALSE(list_.HasSelection(edit_));
  }
  Put(u"abc def", 1, 4);
  EXPECT_TRUE(list_.HasSelection(edit_));
  EXPECT_EQ(list_.GetWordAtCaret(edit_), u"bc d");  // a selection is taken as it is
  Put(u"a, (b", 3);
  EXPECT_EQ(list_.GetWordAtCaret(edit_), u"");      // between two separators
  Put(u"don't_stop", 2);
  EXPECT_EQ(list_.GetWordAtCaret(edit_), u"don't");  // the apostrophe belongs to the word
}

TEST_F(SpellCheckerEdit, MarkingColoursExactlyTheUnknownWords) {
  Put(u"I seen teh dog.", 0);
  // What was there before: all red and underlined, bold.
  edit_->SelectAll();
  // Marking must replace this colour and the underline on every word while keeping bold
  // throughout.
  edit_->SelAttributes()->SetColor(vcl::clBlue);
  edit_->SelAttributes()->SetStyle(vcl::TFontStyles{vcl::fsBold, vcl::fsUnderline});
  // Known words come back in 0x3B3B3B without underline, and only "teh" comes back red and
  // underlined.
  list_.MarkUnknownWords(edit_);
  struct Run {
    std::u16string text;
    vcl::TColor color;
    bool underline, bold;
    bool operator==(const Run& o) const {
      return text == o.text && color == o.color && underline == o.underline && bold == o.bold;
    }
  };
  std::vector<Run> runs;
  for (const auto& r : edit_->LineRuns(0))
    runs.push_back({r.Text, r.Color, r.Style.Contains(vcl::fsUnderline), r.Style.Contains(vcl::fsBold)});
  const std::vector<Run> expected = {{u"I seen ", 0x3B3B3B, false, true},
                                     {u"teh", vcl::clRed, true, true},
                                     {u" dog.", 0x3B3B3B, false, true}};
  // A readable dump of the runs, printed only when the comparison fails.
  std::string seen;
  for (const auto& r : runs)
    seen += "[" + vcl::WideToUtf8(r.text) + " " + std::to_string(r.color) + (r.underline ? " u" : "") +
            (r.bold ? " b" : "") + "]";
  EXPECT_TRUE(runs == expected) << seen;
}

TEST_F(SpellCheckerEdit, ReplacingTakesTheWordAroundTheCaret) {
  const struct {
    const char16_t* text;
    int caret, length;
    const char16_t* replacement;
    const char16_t* result;
  } cases[] = {
      {u"I seen teh dog.", 8, 0, u"the", u"I seen the dog."},
      {u"I seen teh dog.", 8, 5, u"the", u"I seen the dog."},  // the selection plays no part
      {u"I seen teh dog.", 7, 0, u"the", u"I seen the dog."},
      {u"I seen teh dog.", 10, 0, u"the", u"I seen the dog."},
      {u"kat", 3, 0, u"cat", u"cat"},
      {u"a  b", 2, 0, u"x", u"a x b"},                          // between separators: inserted
  };
  for (const auto& c : cases) {
    Put(c.text, c.caret, c.length);
    list_.ReplaceWordAtCaret(edit_, c.replacement);
    EXPECT_EQ(edit_->Text(), c.result) << c.caret;
  }
}

}  // namespace
