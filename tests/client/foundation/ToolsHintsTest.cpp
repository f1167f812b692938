// TTools: hint masks of words and phrases, and hiding the asked word in an example sentence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/foundation/Tools.h"

namespace {

// "~" stands for the lower-case bullet and "#" for the other one in the expected masks.
WideString Bullets(const std::u16string& pattern) {
  WideString out = pattern;
  for (char16_t& c : out) c = c == u'~' ? u'\u25E6' : c == u'#' ? u'\u2022' : c;
  return out;
}

TEST(ToolsHints, HintMasksKeepTheShapeAndThePlaceholders) {
  const struct {
    std::u16string text;
    bool showFirst;
    std::u16string mask;
  } cases[] = {
      {u"look after sy", false, u"~~~~ ~~~~~ sy"},
      {u"look after sy", true, u"l\u25E6\u25E6\u25E6 a\u25E6\u25E6\u25E6\u25E6 sy"},
      {u"Big Ben", false, u"#~~ #~~"},
      {u"x-ray", true, u"x-r~~"},
      {u"sg/sy's", false, u"sg/sy#~"},
      {u"sg's eyes", false, u"sg's ~~~~"},
      {u"sy sg", false, u"sy sg"},  // at the start, and as the last three characters
      {u"tell sg to sy", false, u"~~~~ sg ~~ sy"},
      {u"sgx", false, u"~~~"},  // no placeholder inside a word
      {u"say sy/sg: hi!", true, u"s\u25E6\u25E6 sy/sg: h\u25E6!"},
      {u"(a) [b] {c}, d; e.", false, u"(~) [~] {~}, ~; ~."},
      {u"h\u00E9t 7 \u00C1ll", false, u"~~~ # #~~"},  // digits and capitals alike
      {u"", false, u""},
  };
  TTools tools;
  for (const auto& c : cases) {
    WideString mask = u"old";
    tools.MakeHintMask(c.text, mask, c.showFirst);
    EXPECT_EQ(mask, Bullets(c.mask)) << std::string(c.text.begin(), c.text.end()) << " first=" << c.showFirst;
    EXPECT_EQ(mask.size(), c.text.size());
  }
}

TEST(ToolsHints, TheAskedWordIsHiddenOnlyAsAWholeWordWhateverItsCase) {
  const struct {
    std::u16string example;
    std::vector<WideString> words;
    std::u16string result;
    bool hidden;
  } cases[] = {
      {u"Cat food is cheap.", {u"cat"}, u"~~~ food is cheap.", true},
      {u"I like cats", {u"cat"}, u"I like cats", false},
      {u"A cat, a CAT and a concat-cat.", {u"Cat"}, u"A ~~~, a ~~~ and a concat-~~~.", true},
      {u"He went and has gone.", {u"goes", u"going", u"went", u"gone", u"", u"go"},
       u"He ~~~~ and has ~~~~.", true},
      {u"Don't give up, make-up!", {u"give up", u"make"}, u"Don't ~~~~ ~~, ~~~~-up!", true},
      {u"x-ray", {u"x-ray"}, u"~-~~~", true},
      {u"", {u"a"}, u"", false},
  };
  TTools tools;
  for (const auto& c : cases) {
    WideString example = c.example;
    EXPECT_EQ(tools.MaskWordInExample(example, c.words), c.hidden)
        << std::string(c.example.begin(), c.example.end());
    EXPECT_EQ(example, Bullets(c.result));
  }
}

}  // namespace
