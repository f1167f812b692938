// TSpellChecker's list: base forms, known words, the suggestion scores and order over a small
// hand-written list; loading (the table's limit and its message, line ends, a bad line, no file)
// with lists made here; the build tool's scrambling; the list the build makes from the lexicon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "client/foundation/Tools.h"
#include "client/lessons/words/SpellChecker.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/UiTestSupport.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

std::string ScrambleWithKey(const std::string& plain) {
  std::string out = plain;
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ TTools::kWordListKey[i % 8]);
  return out;
}

WideString W(const std::string& s) { return vcl::Utf8ToWide(s); }
std::string N(const WideString& s) { return vcl::WideToUtf8(s); }

std::vector<std::string> Suggestions(TSpellChecker& list, const std::string& word) {
  vcl::TWideStringList texts;
  list.GetSuggestions(W(word), &texts);
  std::vector<std::string> out;
  for (int i = 0; i < texts.Count(); ++i) out.push_back(N(texts.Strings(i)));
  return out;
}

// The list of words-fixture.txt, scrambled by the build tool.
class FixtureList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    list_ = new TSpellChecker;
    list_->LoadWordList(W(ZORV_WORDS_FIXTURE));
  }
  static void TearDownTestSuite() {
    delete list_;
    list_ = nullptr;
  }
  static TSpellChecker* list_;
};
TSpellChecker* FixtureList::list_ = nullptr;

TEST_F(FixtureList, BaseFormsFollowTheTaggedLinesThenAnyLine) {
  ASSERT_GT(list_->Count(), 20);
  const struct {
    const char* word;
    const char* base;
  } cases[] = {
      {"went", "go"},         // the VBD line wins over went's NN and NNP lines
      {"goes", "go"},         // VBZ
      {"Houses", "house"},    // only the lower-case form is listed
      {"mice", "mouse"},      // no verb tag: the search by form
      {"dog's", "dog"},
      {"Dog's", "dog"},
      {"cats", "cat"},
      {"zebra", "zebra"},     // unlisted: unchanged
      {"Zebra's", "Zebra"},   // unlisted with "'s": without it
  };
  for (const auto& c : cases) EXPECT_EQ(N(list_->GetBaseForm(W(c.word))), c.base) << c.word;
}

TEST_F(FixtureList, KnownWordsNumbersAndPossessives) {
  const struct {
    const char* word;
    bool known;
  } cases[] = {
      {"42", true},      {"-7", true},     {"0", true},       {"2147483647", true},
      {"007", false},    {"+5", false},    {"3rd", false},    {"2147483648", false},
      {"Monday", true},  {"monday", true}, {"MONDAY", false},  // only the first letter is lowered
      {"cats's", true},  {"dog's", true},  {"teh", false},    {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(list_->IsKnownWord(W(c.word)), c.known) << c.word;

  TSpellChecker empty;
  for (const char* w : {"teh", "xyzzy", ""}) EXPECT_TRUE(empty.IsKnownWord(W(w))) << w;
  EXPECT_EQ(N(empty.GetBaseForm(u"went")), "went");
  EXPECT_EQ(N(empty.GetBaseForm(u"dog's")), "dog");
}

TEST(SpellCheckerScores, SubstringScoreScalesCommonLettersByTheShorterLength) {
  const struct {
    const char *a, *b;
    int common, score;
  } cases[] = {
      {"receive", "recieve", 6, 6000},  // equal lengths
      {"house", "hose", 4, 3200},       // 4000 * 4 / 5
      {"hose", "house", 4, 3200},
      {"cat", "kat", 2, 2000},
      {"abc", "xyz", 0, 0},
      {"", "abc", 0, 0},
      {"abcab", "ab", 2, 800},          // the first (longest, leftmost) piece counts once
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TSpellChecker::CommonLetterCount(c.a, c.b), c.common) << c.a << "/" << c.b;
    EXPECT_EQ(TSpellChecker::SubstringScore(c.a, c.b), c.score) << c.a << "/" << c.b;
  }
  // A word longer than the scan's field counts only its first 1023 bytes.
  const std::string longWord(5000, 'a');
  EXPECT_EQ(TSpellChecker::CommonLetterCount(longWord, longWord), TSpellChecker::kMaxField);
  EXPECT_EQ(TSpellChecker::SubstringScore(longWord, "aa"), 2000 * 2 / 5000);
}

// The search as written: every piece of a, longest first, leftmost first, at its first place in b.
int PlainCommonLetterCount(const std::string& a, const std::string& b) {
  for (size_t len = a.size(); len >= 1; --len)
    for (size_t i = 0; i + len <= a.size(); ++i)
      if (const size_t p = b.find(a.substr(i, len)); p != std::string::npos)
        return static_cast<int>(len) + PlainCommonLetterCount(a.substr(0, i), b.substr(0, p)) +
               PlainCommonLetterCount(a.substr(i + len), b.substr(p + len));
  return 0;
}

TEST(SpellCheckerScores, CommonLetterCountAgreesWithThePlainSearch) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> length(0, 12), letter(0, 5);
  for (int n = 0; n < 5000; ++n) {
    std::string a, b;
    for (int i = length(gen); i > 0; --i) a += static_cast<char>('a' + letter(gen));
    for (int i = length(gen); i > 0; --i) b += static_cast<char>('a' + letter(gen));
    ASSERT_EQ(TSpellChecker::CommonLetterCount(a, b), PlainCommonLetterCount(a, b)) << a << "/" << b;
  }
}

TEST(SpellCheckerScores, SimilarLettersBothWaysAndTheFirstRuleThatApplies) {
  // The pair of words as GetSuggestions tries it: key first, then candidate first.
  auto similar = [](const std::string& key, const std::string& cand) {
    auto one = [](const std::string& s) { return std::string_view(s).substr(0, 1); };
    auto two = [](const std::string& s) { return std::string_view(s).substr(0, 2); };
    return TSpellChecker::SimilarLetters(one(key), two(key), two(cand), one(cand)) ||
           TSpellChecker::SimilarLetters(one(cand), two(cand), two(key), one(key));
  };
  const struct {
    const char *key, *candidate;
    bool considered;
  } cases[] = {
      {"cat", "kat", true},    {"kat", "cat", true},    {"chair", "tsair", true},
      {"chair", "kair", false}, {"phone", "fone", true}, {"fone", "phone", true},
      {"thin", "din", true},   {"thin", "sin", true},   {"apple", "epple", true},
      {"ipple", "apple", true}, {"wine", "vine", true},  {"jam", "yam", true},
      {"jam", "uam", true},    {"bat", "pat", false},   {"x", "x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(similar(c.key, c.candidate), c.considered) << c.key << "/" << c.candidate;
}

TEST_F(FixtureList, SuggestionsAreEightByScoreTiesInTableOrder) {
  // kat itself is skipped; cat (twice, as NN and VB) and kit score 2000, cats 1500, Kitty 1200
  // (given in its own case); chair starts with "ch", which is compared only with "c" and "ts".
  EXPECT_EQ(Suggestions(*list_, "Kat"),
            (std::vector<std::string>{"cat", "cat", "kit", "cats", "Kitty", "", "", ""}));
  EXPECT_TRUE(Suggestions(*list_, "").empty());
  TSpellChecker empty;
  EXPECT_EQ(Suggestions(empty, "kat"), std::vector<std::string>(8));
}

// Loading lists made here, with the message box answered through the test hooks.
class SpellCheckerLoad : public uitest::UiTest {
 protected:
  std::string Path(const char* name) { return (tmp_.path() / name).string(); }
  void WriteList(const char* name, const std::string& plain) { WriteFileBytes(Path(name), ScrambleWithKey(plain)); }
  // n lines "wNNNNNN NN: bNNNNNN 7", in a shuffled order; last: the word of the last line.
  static std::string Lines(int n, std::string& last) {
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    std::string text;
    char line[64];
    for (int i : order) {
      std::snprintf(line, sizeof line, "w%06d NN: b%06d 7\r\n", i, i);
      text += line;
    }
    last = "w" + std::string(6 - std::to_string(order.back()).size(), '0') + std::to_string(order.back());
    return text;
  }
  // Answers the next message boxes by OK, noting their texts.
  void AnswerMessageBoxes(int count) {
    for (int i = 0; i < count; ++i)
      vcl::testhooks::QueueModalAnswer(
          [this](vcl::TCustomForm& form) {
            shown_.push_back(N(static_cast<vcl::TMessageForm&>(form).Message->Caption()));
            form.SetModalResult(vcl::mrOk);
          },
          "TMessageForm");
  }
  std::vector<std::string> shown_;
};

TEST_F(SpellCheckerLoad, AFullTableLoadsSortedAndSaysSoOnce) {
  for (int lines : {TSpellChecker::MAXCOUNTWORDS, TSpellChecker::MAXCOUNTWORDS + 1}) {
    SCOPED_TRACE(lines);
    std::string last;
    WriteList("full.eng", Lines(lines, last));
    shown_.clear();
    AnswerMessageBoxes(2);
    auto list = std::make_unique<TSpellChecker>();
    list->LoadWordList(W(Path("full.eng")));
    EXPECT_EQ(list->Count(), TSpellChecker::MAXCOUNTWORDS);
    EXPECT_EQ(shown_, std::vector<std::string>{"SpellChecker: MAXCOUNTWORDS limit!"});
    vcl::testhooks::ClearModalAnswers();
    EXPECT_TRUE(vcl::testhooks::TakeUnansweredModals().empty());
    for (int i = 1; i < list->Count(); ++i)
      ASSERT_LT(CompareWordsByFormAndTag(list->Entry(i - 1), list->Entry(i)), 0) << i;
    EXPECT_EQ(list->Entry(0).baseForm, "b000000");
    EXPECT_EQ(list->Entry(0).number, 7);
    EXPECT_EQ(N(list->GetBaseForm(u"w123456")), "b123456");
    // The 300,001st line is not read; every line of the full file is.
    EXPECT_EQ(list->IsKnownWord(W(last)), lines == TSpellChecker::MAXCOUNTWORDS) << last;
  }
}

TEST_F(SpellCheckerLoad, LineEndsBadLinesAndAMissingFile) {
  const struct {
    const char* name;
    std::string plain;
    std::vector<std::string> known, unknown;
  } cases[] = {
      {"no last line end", "cat NN: cat 0\r\nwent VBD: go 0", {"cat", "went"}, {}},
      {"bad number ends it", "cat NN: cat 0\r\ndog NN: dog zero\r\nwent VBD: go 0\r\n", {"cat"}, {"dog", "went"}},
      {"no colon up to the end", "cat NN: cat 0\r\ndog NN dog 0\r\n", {"cat"}, {"dog"}},
      // The scan reads on over the line end, as the scan format does: the tag runs to the next colon.
      {"tag over a line end", "dog NN dog 0\r\nwent VBD: go 0\r\n", {"dog", "went"}, {"cat"}},
      {"no number", "cat NN: cat 0\r\ndog NN: dog\r\n", {"cat"}, {"dog"}},
      {"blanks in the tag", "cat NN X: cat 0\r\n", {"cat"}, {"dog"}},
      {"low byte of the number", "cat NN: cat 258\r\n", {"cat"}, {"dog"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteList("list.eng", c.plain);
    TSpellChecker list;
    list.LoadWordList(W(Path("list.eng")));
    EXPECT_EQ(list.Count(), static_cast<int>(c.known.size()));
    for (const auto& w : c.known) EXPECT_TRUE(list.IsKnownWord(W(w))) << w;
    for (const auto& w : c.unknown) EXPECT_FALSE(list.IsKnownWord(W(w))) << w;
  }
  {
    WriteList("list.eng", "cat NN X: cat 258\r\n");
    TSpellChecker list;
    list.LoadWordList(W(Path("list.eng")));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Entry(0).tag, "NN X");
    EXPECT_EQ(list.Entry(0).number, 2);
  }
  TSpellChecker none;
  none.LoadWordList(W(Path("missing.eng")));
  EXPECT_EQ(none.Count(), 0);
  EXPECT_TRUE(none.IsKnownWord(u"teh"));
  EXPECT_TRUE(vcl::testhooks::TakeUnansweredModals().empty());
}

TEST_F(SpellCheckerLoad, TheBuildToolScramblesWithTheKey) {
  const std::string plain = "go VB: go 0\r\nwent VBD: go 0\r\nmice NNS: mouse 0\r\n";
  WriteFileBytes(Path("three.txt"), "go VB: go 0\nwent VBD: go 0\nmice NNS: mouse 0\n");
  const std::string command =
      std::string("'") + ZORV_MAKE_WORDLIST + "' --plain '" + Path("three.txt") + "' '" + Path("three.eng") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string expected(plain.size(), '\0');
  for (size_t i = 0; i < plain.size(); ++i)
    expected[i] = static_cast<char>(static_cast<unsigned char>(plain[i]) ^ TTools::kWordListKey[i % 8]);
  EXPECT_EQ(ReadFileBytes(Path("three.eng")), expected);
  char* buffer = nullptr;
  int length = 0;
  ASSERT_TRUE(TTools::ReadScrambledFile(W(Path("three.eng")), buffer, length));
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), plain);
  delete[] buffer;
}

TEST_F(SpellCheckerLoad, TheBuiltListHoldsTheCommonWords) {
  // As the program finds it beside itself.
  auto list = std::make_unique<TSpellChecker>();
  list->LoadWordList(W(ZORV_WORDLIST_FILE));
  EXPECT_GT(list->Count(), 100000);
  EXPECT_LT(list->Count(), TSpellChecker::MAXCOUNTWORDS);
  EXPECT_TRUE(vcl::testhooks::TakeUnansweredModals().empty());  // no limit message
  const struct {
    const char *word, *base;
  } bases[] = {{"went", "go"}, {"children", "child"}, {"mice", "mouse"}, {"houses", "house"},
               {"stopped", "stop"}, {"was", "be"}, {"Monday", "monday"}};
  for (const auto& c : bases) EXPECT_EQ(N(list->GetBaseForm(W(c.word))), c.base) << c.word;
  for (const char* w : {"houses", "the", "sg", "sy", "I", "don't", "Monday", "walked", "walking", "happier", "better"})
    EXPECT_TRUE(list->IsKnownWord(W(w))) << w;
  for (const char* w : {"teh", "recieve", "goed", "stoped"}) EXPECT_FALSE(list->IsKnownWord(W(w))) << w;
  const auto suggestions = Suggestions(*list, "recieve");
  EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "receive"), suggestions.end());
}

}  // namespace
