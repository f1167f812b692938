// TTools: dictionary entries drawn into a rich edit in each mode, read back line by line with
// their bold and underlined runs; the one-line text form, text measuring, and clearing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/foundation/Tools.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/TestHooks.h"
#include "support/TempDir.h"
#include "testbed/Testbed.h"

namespace {

using vcl::TFontStyles;

// Expected between the label block, the explanation and the example; the mode cases compare whole
// lines against it.
const std::u16string kSep = u"------------------";

// A line as marked-up text: *bold*, _underlined_, /italic/.
std::u16string Markup(const std::vector<vcl::TCustomRichEdit::TRun>& runs) {
  // Marks nest with italic innermost and bold outermost, so a bold underlined run "pt:" reads
  // *_pt:_*. Runs are joined with nothing between them, so a bold underlined run followed by a
  // bold run reads "*_pt:_** went*".
  std::u16string out;
  for (const auto& r : runs) {
    std::u16string t = r.Text;
    if (r.Style.Contains(vcl::fsItalic)) t = u"/" + t + u"/";
    if (r.Style.Contains(vcl::fsUnderline)) t = u"_" + t + u"_";
    if (r.Style.Contains(vcl::fsBold)) t = u"*" + t + u"*";
    out += t;
  }
  return out;
}

// Turns UTF-16 text into UTF-8 so a failing expectation prints readable text rather than code
// units.
std::string Narrow(const std::u16string& s) { return vcl::WideToUtf8(s); }

class DictEntryTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Static, so the argument array still exists after SetUp returns, for every test in the
    // process.
    static int argc = 1;
    static char name[] = "zorv-dict-entry-test";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app_ = std::make_unique<vcl::TApplication>();
    // edit_ is created with the form as its owner and is never deleted by the fixture. TearDown
    // only resets form_, so edit_ must not be used after that.
    form_ = std::make_unique<vcl::TForm>(nullptr);
    // A fixed size and font give every test the same start; the measuring test reads this font and
    // checks that its height is still -11 afterwards.
    form_->SetClientWidth(420);
    form_->SetClientHeight(170);
    form_->Font()->SetName("Tahoma");
    form_->Font()->SetHeight(-11);
    edit_ = new vcl::TTntRichEdit(form_.get());
    edit_->SetParent(form_.get());
    edit_->SetBounds(5, 5, 410, 160);
  }
  void TearDown() override {
    // Released in the reverse order of creation: the form and its controls go before the
    // application.
    form_.reset();
    app_.reset();
  }

  // One marked-up string per line of the edit, built from LineRuns, so a change of style inside a
  // line shows up in the comparison.
  std::vector<std::u16string> Lines() const {
    std::vector<std::u16string> lines;
    for (int i = 0; i < edit_->Lines()->Count(); ++i) lines.push_back(Markup(edit_->LineRuns(i)));
    return lines;
  }

  std::unique_ptr<vcl::TApplication> app_;
  std::unique_ptr<vcl::TForm> form_;
  vcl::TTntRichEdit* edit_ = nullptr;
  TTools tools_;
};

// Each case gives mode, part of speech, word, '#'-separated forms, explanation, example and the
// expected lines. Modes 1 and 2 draw label, flags and explanation, and only mode 1 adds the
// example. Mode 3 hides the word's whole-word matches and its forms, one ◦ per letter, and drops
// the example when nothing matched ("gold" is not hidden). Mode 4 puts the explanation right after
// the label. Trailing spaces and CRLF are trimmed.
TEST_F(DictEntryTest, EachModeDrawsItsPartsWithTheirStyles) {
  const std::u16string kGo = u"goes#going#went#gone#####";
  const struct {
    const char* name;
    int mode, pos;
    std::u16string word, forms, explanation, example;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"verb, everything", 1, 1, u"go", kGo, u"to move\r\n", u"We go home. \r\n",
       {u"*(Verb)* goes, going, *_pt:_** went*, *_pp:_** gone*", kSep, u"*to move*", kSep, u"We go home."}},
      {"verb, two past forms, both flags, no example", 2, 2, u"get", u" get # gets#got#got##gotten#1#1#",
       u"obtain", u"I get it.",
       {u"*(Verb (past))* get, gets, *_pt:_** got*, *_pp:_** got, gotten*", u"(Transitive, Intransitive)",
        kSep, u"*obtain*"}},
      {"phrasal verb, second past form only, intransitive, nothing more", 1, 11, u"make up",
       u"make up####made up###1#", u"", u"",
       {u"*(Phrasal Verb)* make up, *_pt:_** made up*", u"(Intransitive)", u""}},
      {"verb, transitive", 2, 3, u"", u"######1##", u"", u"", {u"*(Verb (pp))*", u"(Transitive)"}},
      {"noun, uncountable", 1, 4, u"water", u" #0#1#", u"a liquid", u"Water is wet.",
       {u"*(Noun)*", u"(Uncountable)", kSep, u"*a liquid*", kSep, u"Water is wet."}},
      {"noun, plural, countable", 2, 4, u"mouse", u"mice#1#0#", u"a small animal", u"A mouse ran.",
       {u"*(Noun) mice*", u"(Countable)", kSep, u"*a small animal*"}},
      {"noun, both flags", 2, 4, u"", u"#1#1#", u"", u"", {u"*(Noun)*", u"(Countable, Uncountable)"}},
      {"noun, forms of the wrong width", 1, 4, u"mouse", u"mice#1#", u"x", u"",
       {u"*(Noun)*", kSep, u"*x*"}},
      {"adjective", 2, 5, u"big", u"bigger#biggest#", u"large", u"",
       {u"*(Adjective) bigger, biggest*", kSep, u"*large*"}},
      {"word and a form hidden", 3, 1, u"to go", kGo, u"move", u"Let's go now, it went well.",
       {u"*(Verb)*", kSep, u"*move*", kSep, u"Let's \u25E6\u25E6 now, it \u25E6\u25E6\u25E6\u25E6 well."}},
      {"word not found", 3, 1, u"to go", kGo, u"move", u"I like gold.", {u"*(Verb)*", kSep, u"*move*"}},
      {"explanation after the label", 4, 4, u"mouse", u"mice#1#0#", u"small animal", u"A mouse ran.",
       {u"*(Noun)small animal*", kSep, u"A mouse ran."}},
      {"no part of speech", 1, 0, u"", u"", u"x", u"y", {u"", kSep, u"*x*", kSep, u"y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What the caret carried before is not carried into the entry.
    edit_->SelAttributes()->SetStyle(TFontStyles() << vcl::fsItalic << vcl::fsUnderline);
    tools_.RenderDictEntry("ENG", edit_, c.mode, c.pos, c.word, c.forms, c.explanation, c.example);
    const auto lines = Lines();
    EXPECT_EQ(lines, c.lines);
    // Repeats the comparison line by line in UTF-8, so a failure names the index of the line that
    // differs.
    for (size_t i = 0; i < lines.size() && i < c.lines.size(); ++i)
      EXPECT_EQ(Narrow(lines[i]), Narrow(c.lines[i])) << "line " << i;
  }
}

// An English entry takes the control's navy on every run; a HUN entry draws nothing and leaves the
// edit empty, clearing what the English one drew.
TEST_F(DictEntryTest, OnlyEnglishEntriesAreDrawnInTheControlsOwnColour) {
  edit_->Font()->SetColor(vcl::clNavy);
  tools_.RenderDictEntry("ENG", edit_, 1, 4, u"mouse", u"mice#1#0#", u"a small animal", u"A mouse ran.");
  ASSERT_GT(edit_->Lines()->Count(), 0);
  for (int i = 0; i < edit_->Lines()->Count(); ++i)
    for (const auto& run : edit_->LineRuns(i)) EXPECT_EQ(run.Color, vcl::clNavy) << Narrow(run.Text);

  tools_.RenderDictEntry("HUN", edit_, 1, 4, u"mouse", u"mice#1#0#", u"a small animal", u"A mouse ran.");
  EXPECT_EQ(edit_->Lines()->Count(), 0);
  EXPECT_TRUE(edit_->Text().empty());
}

// Only the first line comes back as plain text, with bold and underline gone; "mice#0#1#" gives
// "(Noun) mice" without its flags line.
TEST_F(DictEntryTest, TheTextFormIsTheFirstLineOfTheLabelAndForms) {
  const struct {
    int pos;
    std::u16string forms, text;
  } cases[] = {
      {4, u"", u"(Noun)"},
      {1, u"goes#going#went#gone#####", u"(Verb) goes, going, pt: went, pp: gone"},
      {4, u"mice#0#1#", u"(Noun) mice"},
      {0, u"", u""},
  };
  for (const auto& c : cases) {
    // A count of 1 (only edit_) shows the temporary control made on form_ is freed before the call
    // returns.
    EXPECT_EQ(Narrow(tools_.RenderDictEntryText("ENG", form_.get(), c.pos, c.forms)), Narrow(c.text));
    // The hidden control is gone again.
    EXPECT_EQ(form_->ComponentCount(), 1);
  }
  // A GER entry gives an empty text.
  EXPECT_EQ(tools_.RenderDictEntryText("GER", form_.get(), 4, u""), u"");
}

// The demo service's words, read as the dictionary store reads them, show their own kind.
TEST_F(DictEntryTest, DemoWordsShowTheirPartOfSpeech) {
  // The demo seed fills the testbed service with the words queried below.
  testbed::Options o;
  o.dir = tmp_.path() / "testbed";
  o.seed = testbed::Seed::Demo;
  testbed::Testbed tb(o);
  tb.Start();
  const struct {
    const char* english;
    std::u16string label;
  } cases[] = {
      {"dog", u"(Noun)"},         {"go", u"(Verb)"},          {"look for", u"(Phrasal Verb)"},
      {"seven", u"(Number)"},     {"tomorrow", u"(Adverb)"},  {"please", u"(Expression)"},
      {"big", u"(Adjective)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english);
    std::string reply = tb.Execute("maribunda", "OpenSQL",
                                   std::string("SELECT s.szofaj FROM szo s, forditas f WHERE s.id=f.id_szo AND "
                                               "f.lang='eng' AND f.szo='") + c.english + "'")
                            .body;
    // One row of one quoted field.
    ASSERT_GE(reply.size(), 4u) << reply;
    ASSERT_EQ(reply.substr(reply.size() - 2), "\r\n") << reply;
    // The reply is one quoted field and CRLF: for "\"4\"\r\n" (size 5) substr(1, 1) is "4". The
    // size check of at least 4 covers both quotes and the CRLF.
    const int pos = std::stoi(reply.substr(1, reply.size() - 4));
    EXPECT_EQ(Narrow(tools_.RenderDictEntryText("ENG", form_.get(), pos, u"")), Narrow(c.label));
  }
  tb.Stop();
}

TEST_F(DictEntryTest, MeasuringGrowsWithTheTextAndTheSize) {
  int h1 = 0, w1 = 0, h2 = 0, w2 = 0, h3 = 0, w3 = 0;
  // A larger third argument must give both a larger width and a larger height; a longer text only
  // a larger width.
  TTools::MeasureText(u"Hello", form_->Font(), 10, h1, w1);
  TTools::MeasureText(u"Hello, world", form_->Font(), 10, h2, w2);
  TTools::MeasureText(u"Hello", form_->Font(), 20, h3, w3);
  EXPECT_GT(w1, 0);
  EXPECT_GT(h1, 0);
  EXPECT_GT(w2, w1);
  EXPECT_EQ(h2, h1);
  EXPECT_GT(w3, w1);
  EXPECT_GT(h3, h1);
  // The caller's font is only copied.
  EXPECT_EQ(form_->Font()->Height(), -11);
}

TEST_F(DictEntryTest, ClearingEmptiesTheControl) {
  tools_.RenderDictEntry("ENG", edit_, 1, 1, u"go", u"goes#going#went#gone#####", u"move", u"Go!");
  ASSERT_GT(edit_->Lines()->Count(), 1);
  // Static, so it needs no TTools instance; the whole text goes, not only the first line.
  TTools::ClearRichEdit(edit_);
  EXPECT_EQ(edit_->Lines()->Count(), 0);
  EXPECT_TRUE(edit_->Text().empty());
}

TEST_F(DictEntryTest, PictureOfAFullEntry) {
  // Shown first, so the control is drawn before it is grabbed.
  form_->Show();
  tools_.RenderDictEntry("ENG", edit_, 1, 1, u"go", u"goes#going#went#gone###1#1#",
                         u"to move from one place to another", u"We go to school by bus.");
  // The picture is only checked for being non-empty; it is kept under the artifacts folder for a
  // person to inspect.
  const std::filesystem::path dir = ZORV_TEST_ARTIFACTS;
  std::filesystem::create_directories(dir);
  const std::filesystem::path png = dir / "dict-entry-mode1.png";
  ASSERT_TRUE(vcl::testhooks::GrabToPng(edit_, png.string()));
  EXPECT_GT(std::filesystem::file_size(png), 0u);
}

}  // namespace
