// The test document parser: cleaning of the received text, the test-wide settings of the main
// and re-do parts, both item kinds and the seeded shuffle of a grammar item's answers.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <limits>
#include <string>

#include "client/drills/questions/Random.h"
#include "client/tests/pages/Frame2.h"

namespace {

struct TParsed {
  TExerciseList Items;
  TTestSettings Settings;
};

// A load failure is reported as a test failure, but the document is still returned, so the test
// carries on with whatever was loaded.
pugi::xml_document Load(const std::string& xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml.c_str()));
  return doc;
}

// A "test" document with the given meta block and items.
std::string TestXml(const std::string& meta, const std::string& items = "", const std::string& id = "77") {
  // The id element comes before meta and the items; tests put a non-number or an out-of-range
  // number in it to check how TestId is read.
  return "<test><id>" + id + "</id><meta>" + meta + "</meta>" + items + "</test>";
}

std::string TestMeta(const std::string& inner) { return "<testmeta>" + inner + "</testmeta>"; }

// Never called in a document without grammar answers.
const TRandomFn kNoRandom = [](int32_t) -> int32_t {
  // Reached only if the parser asks for a draw; returning 0 lets the parse finish, so the failure
  // is reported once alongside the other results.
  ADD_FAILURE() << "unexpected draw";
  return 0;
};

// The parse appends to the items in parsed rather than replacing them, which lets the re-do tests
// parse two documents into one TParsed; redo picks re-do handling and random supplies the draws
// for the answer shuffle.
void Parse(TParsed& parsed, const std::string& xml, bool redo = false, const TRandomFn& random = kNoRandom) {
  const pugi::xml_document doc = Load(xml);
  TFrame2::ParseTest(doc, parsed.Items, parsed.Settings, redo, random);
}

TEST(PrepareTestText, DropsDeclarationsAndTurnsBreaksIntoLineFeeds) {
  // Traced from the cases: a run from "<?" to the next ">" is removed, and then the text is
  // scanned again, so "<<?x>?y>z" loses "<?x>" and then the new "<?y>"; an unclosed "<?" ends the
  // step. "<br>", "<br />", "[br]" and "[br/]" become line feeds, but "<BR>" and an unclosed "<br"
  // or "[br" are left as they are.
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"<?xml version=\"1.0\"?><test/>", u"<test/>"},
      {u"<?a?><?b?>x", u"x"},
      {u"<?x", u"<?x"},                                  // no closing: step ends
      {u"<?a>mid<?open", u"mid<?open"},                  // first run gone, the open one stays
      {u"a<br>b<br />c<BR>d", u"a\nb\nc<BR>d"},
      {u"a<br x", u"a<br x"},
      {u"a[br]b[br/]c", u"a\nb\nc"},
      {u"a[br b", u"a[br b"},
      {u"<<?x>?y>z", u"z"},                              // an erase that makes a new opening
      {u"<?d?><t>x<br/>[br]y</t>", u"<t>x\n\ny</t>"},
  };
  // Both sides are compared as UTF-8 so that a failure prints readable text, and the input is
  // printed to show which case failed.
  for (const auto& c : cases) {
    WideString text = c.in;
    TFrame2::PrepareTestText(text);
    EXPECT_EQ(vcl::WideToUtf8(text), vcl::WideToUtf8(c.out)) << vcl::WideToUtf8(c.in);
  }
}

TEST(ParseTest, TimeLimitOfTheMainPart) {
  // Traced from the cases: a testmeta duration of 300 is used as it is; a 0 there falls back to
  // meta's own duration (600, or 0 when that is also 0); no testmeta duration, a 0 with no meta
  // duration behind it, or a non-number all give -1.
  struct Case {
    std::string meta;
    int limit;
  } cases[] = {
      {TestMeta("<duration>300</duration>"), 300},
      {"<duration>600</duration>" + TestMeta("<duration>0</duration>"), 600},
      {"<duration>600</duration>" + TestMeta(""), -1},
      {TestMeta("<duration>0</duration>"), -1},
      {"<duration>0</duration>" + TestMeta("<duration>0</duration>"), 0},
      {TestMeta("<duration>abc</duration>"), -1},
  };
  for (const auto& c : cases) {
    TParsed parsed;
    Parse(parsed, TestXml(c.meta));
    EXPECT_EQ(parsed.Settings.TimeLimit, c.limit) << c.meta;
  }
}

TEST(ParseTest, ReDoPartAddsItsTimeAndItsItemsBehindTheMainPart) {
  // The main and re-do durations add up, so 600 and 300 give 900; if either part has no limit, the
  // total is -1.
  struct Case {
    std::string main, redo;
    int limit;
  } cases[] = {
      {"600", "300", 900},
      {"", "300", -1},
      {"600", "", -1},
      {"0", "0", -1},  // 0 there means "look at meta/duration", which is missing
  };
  // Different ids show that the re-do item is appended after the main item and does not replace
  // it.
  const std::string mainItem = "<item><itemtype>wordtest</itemtype><data><id>1</id></data></item>";
  const std::string redoItem = "<item><itemtype>wordtest</itemtype><data><id>2</id></data></item>";
  for (const auto& c : cases) {
    auto meta = [](const std::string& d) { return TestMeta(d.empty() ? "" : "<duration>" + d + "</duration>"); };
    TParsed parsed;
    Parse(parsed, TestXml(meta(c.main), mainItem));
    // The second call uses the same TParsed with redo set, so it builds on the settings and items
    // of the first.
    Parse(parsed, TestXml(meta(c.redo), redoItem), true);
    EXPECT_EQ(parsed.Settings.TimeLimit, c.limit) << c.main << "+" << c.redo;
    ASSERT_EQ(parsed.Items.size(), 2u);
    EXPECT_EQ(parsed.Items[0]->WordTest()->Id, 1);
    EXPECT_EQ(parsed.Items[1]->WordTest()->Id, 2);
  }
}

TEST(ParseTest, TwoLargeDurationsSaturateTheTimeLimit) {
  struct Case {
    // Each pair adds up past the int range, for example 2147483647 + 1, and the limit stops at
    // INT_MAX instead of wrapping to a negative value.
    std::string main, redo;
  } cases[] = {
      {"2000000000", "2000000000"},
      {"2147483647", "1"},
      {"2147483647", "2147483647"},
  };
  for (const auto& c : cases) {
    TParsed parsed;
    Parse(parsed, TestXml(TestMeta("<duration>" + c.main + "</duration>")));
    Parse(parsed, TestXml(TestMeta("<duration>" + c.redo + "</duration>")), true);
    EXPECT_EQ(parsed.Settings.TimeLimit, std::numeric_limits<int>::max()) << c.main << "+" << c.redo;
  }
}

// A number no int holds reads as if the element were not a number at all.
TEST(ParseTest, NumbersOutOfRangeGiveTheFieldsDefault) {
  // Each '@' marks a number slot; fill puts the case's number into every slot, and the case's
  // number is also used as the test id.
  const std::string wordItem =
      "<item><itemtype>wordtest</itemtype><done>@</done><data><id>@</id><type>@</type></data></item>";
  struct Case {
    std::string number;
  } cases[] = {{"4294967297"}, {"2147483648"}, {"-2147483649"}, {"99999999999999999999"}};
  for (const auto& c : cases) {
    auto fill = [&](std::string text) {
      // Each pass replaces the first mark it finds; the numbers contain no '@', so the loop ends
      // once every mark is gone.
      for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, c.number);
      return text;
    };
    const std::string grammarItem = fill(
        "<item><itemtype>grammar</itemtype><data><id>@</id><exercise><user_input_type>@</user_input_type>"
        "<question><text>a</text><masked>@</masked></question>"
        "<answer><text>b</text><correct>@</correct></answer>"
        "<media><id>@</id></media><media><id>@</id></media></exercise></data></item>");
    // The testmeta duration is 0, so the main limit falls back to meta's duration, which holds the
    // out-of-range number and so reads as -1.
    const std::string meta = fill("<duration>@</duration>" +
                                  TestMeta("<duration>0</duration><maskAll>@</maskAll>"
                                           "<max_soundplay>@</max_soundplay><rewind>@</rewind>"));
    TParsed parsed;
    // The grammar item has an answer, so a draw source that returns 0 is passed in place of
    // kNoRandom, which would fail the test.
    Parse(parsed, TestXml(meta, fill(wordItem) + grammarItem, c.number), false, [](int32_t) { return 0; });
    const TTestSettings& s = parsed.Settings;
    EXPECT_EQ(s.TimeLimit, -1) << c.number;
    EXPECT_TRUE(s.KeepFirstLetters) << c.number;
    EXPECT_EQ(s.PlayLimit, -1) << c.number;
    EXPECT_TRUE(s.RewindAllowed) << c.number;
    ASSERT_EQ(parsed.Items.size(), 2u) << c.number;
    const TExercise& word = *parsed.Items[0];
    EXPECT_EQ(word.TestId, 0) << c.number;
    EXPECT_EQ(word.Done, 0) << c.number;
    EXPECT_EQ(word.WordTest()->Id, 0) << c.number;
    EXPECT_EQ(word.WordTest()->Type, 0) << c.number;
    const TExerciseGrammar* g = parsed.Items[1]->Grammar();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Id, 0) << c.number;
    EXPECT_EQ(g->UserInputType, 0) << c.number;
    ASSERT_EQ(g->Questions.size(), 1u);
    EXPECT_EQ(g->Questions[0].Value, 0) << c.number;
    ASSERT_EQ(g->Answers.size(), 1u);
    EXPECT_EQ(g->Answers[0].Value, 0) << c.number;
    EXPECT_EQ(g->Media1Id, 0) << c.number;
    EXPECT_EQ(g->Media2Id, 0) << c.number;
  }
}

TEST(ParseTest, MaskSoundPlayAndRewindSettings) {
  struct Case {
    // Traced from the cases: maskAll 1 clears KeepFirstLetters; max_soundplay sets PlayLimit only
    // when it is positive (0 and -1 give -1); rewind 0 turns RewindAllowed off, and rewind 1 turns
    // it off only together with a positive play limit.
    std::string testmeta;
    bool keepFirst;
    int playLimit;
    bool rewind;
  } cases[] = {
      {"", true, -1, true},
      {"<maskAll>1</maskAll>", false, -1, true},
      {"<maskAll>0</maskAll>", true, -1, true},
      {"<max_soundplay>2</max_soundplay><rewind>1</rewind>", true, 2, false},
      {"<max_soundplay>0</max_soundplay>", true, -1, true},
      {"<rewind>0</rewind>", true, -1, false},
      {"<max_soundplay>-1</max_soundplay><rewind>1</rewind>", true, -1, true},
  };
  for (const auto& c : cases) {
    TParsed parsed;
    // Each field starts as the opposite of the value the case expects, so a field the parser
    // leaves untouched shows up as a failure.
    parsed.Settings = {123, !c.keepFirst, 99, !c.rewind};  // every field must be set
    Parse(parsed, TestXml(TestMeta(c.testmeta)));
    EXPECT_EQ(parsed.Settings.KeepFirstLetters, c.keepFirst) << c.testmeta;
    EXPECT_EQ(parsed.Settings.PlayLimit, c.playLimit) << c.testmeta;
    EXPECT_EQ(parsed.Settings.RewindAllowed, c.rewind) << c.testmeta;
  }
}

TEST(ParseTest, WordTestsAndUnknownItemsInDocumentOrder) {
  TParsed parsed;
  // The id "abc" is not a number. The upper-case ITEM is still read, and the item with no itemtype
  // ends the list, so the last wordtest item is never reached.
  Parse(parsed, TestXml(TestMeta(""),
                        "<item><itemtype>wordtest</itemtype><done>1</done><data><id>15</id><type>3</type>"
                        "<question>kutya</question><answer>dog</answer><qlang>hu</qlang><alang>en</alang>"
                        "<definition>an animal</definition><example>The dog barks.</example>"
                        "<fake1>cat</fake1><fake2>cow</fake2><fake3>nof</fake3></data></item>"
                        "<item><itemtype>video</itemtype><done>x</done><data><id>3</id></data></item>"
                        "<ITEM><ItemType>wordtest</ItemType></ITEM>"
                        "<item><done>0</done></item>"  // no item type: the items end here
                        "<item><itemtype>wordtest</itemtype></item>",
                        "abc"));
  // The three items are the word test, the video item and the upper-case item.
  ASSERT_EQ(parsed.Items.size(), 3u);
  const TExercise& word = *parsed.Items[0];
  EXPECT_EQ(word.ItemType, u"wordtest");
  EXPECT_EQ(word.Done, 1);
  EXPECT_EQ(word.TestId, 0);  // "abc" is no number
  const TExerciseWordTest* data = word.WordTest();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Id, 15);
  EXPECT_EQ(data->Type, 3);
  EXPECT_EQ(data->Question, u"kutya");
  EXPECT_EQ(data->Answer, u"dog");
  EXPECT_EQ(data->QLang, u"hu");
  EXPECT_EQ(data->ALang, u"en");
  EXPECT_EQ(data->Definition, u"an animal");
  EXPECT_EQ(data->Example, u"The dog barks.");
  EXPECT_EQ(data->Fake1, u"cat");
  EXPECT_EQ(data->Fake2, u"cow");
  EXPECT_EQ(data->Fake3, u"");  // "nof": no third wrong choice

  const TExercise& unknown = *parsed.Items[1];
  EXPECT_EQ(unknown.ItemType, u"video");
  // The text "x" in done reads as 0.
  EXPECT_EQ(unknown.Done, 0);
  // An item type the parser does not know keeps its type name but gets neither kind of data.
  EXPECT_EQ(unknown.WordTest(), nullptr);
  EXPECT_EQ(unknown.Grammar(), nullptr);

  // Names match whatever their case; a word test without data reads as empty.
  const TExerciseWordTest* bare = parsed.Items[2]->WordTest();
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Id, 0);
  EXPECT_EQ(bare->Question, u"");
}

// Questions stop at the first one without masked, so two are read. Answers stop at the first one
// without correct ("fifth"), and the blank answer is dropped, which leaves first, third and
// fourth. A correct of "x" reads as 0.
const char* const kGrammarItem =
    "<item><itemtype>grammar</itemtype><done>0</done><data><id>42</id><exercise>"
    "<user_input_type>4</user_input_type><comment>  Fill in  </comment><hint> the verb </hint>"
    "<question><text>I </text><masked>0</masked></question>"
    "<question><text>am</text><masked>1</masked></question>"
    "<question><text>late</text></question>"  // no "masked": the parts end here
    "<question><text>never read</text><masked>0</masked></question>"
    "<answer><text>  first</text><correct>1</correct></answer>"
    "<answer><text>   </text><correct>0</correct></answer>"
    "<answer><text>third</text><correct>0</correct></answer>"
    "<answer><text>fourth</text><correct>x</correct></answer>"
    "<answer><text>fifth</text></answer>"
    "<answer><text>never read</text><correct>0</correct></answer>"
    "<media><id>501</id></media><media><id>502</id></media>"
    "</exercise></data></item>";

TEST(ParseTest, GrammarItemReadsItsPartsAndSkipsABlankAnswer) {
  TParsed parsed;
  Parse(parsed, TestXml(TestMeta(""), kGrammarItem), false, [](int32_t) { return 0; });  // swaps 0 with 0
  ASSERT_EQ(parsed.Items.size(), 1u);
  const TExerciseGrammar* grammar = parsed.Items[0]->Grammar();
  ASSERT_NE(grammar, nullptr);
  EXPECT_EQ(grammar->Id, 42);
  EXPECT_EQ(grammar->UserInputType, 4);
  // Comment, hint and answer text lose spaces at both ends, while question text keeps "I " exactly
  // as written.
  EXPECT_EQ(grammar->Comment, u"Fill in");
  EXPECT_EQ(grammar->Hint, u"the verb");
  ASSERT_EQ(grammar->Questions.size(), 2u);
  EXPECT_EQ(grammar->Questions[0].Text, u"I ");
  EXPECT_EQ(grammar->Questions[1].Value, 1);
  ASSERT_EQ(grammar->Answers.size(), 3u);
  EXPECT_EQ(grammar->Answers[0].Text, u"first");
  EXPECT_EQ(grammar->Answers[0].Value, 1);
  EXPECT_EQ(grammar->Answers[1].Text, u"third");
  EXPECT_EQ(grammar->Answers[2].Text, u"fourth");
  EXPECT_EQ(grammar->Answers[2].Value, 0);
  EXPECT_EQ(grammar->Media1Id, 501);
  EXPECT_EQ(grammar->Media2Id, 502);
}

TEST(ParseTest, SeededSourceGivesTheShuffledAnswerOrder) {
  // The expected order comes from replaying the draws on the answers' indexes.
  TRandom replay(2024);
  // The loop copies the shuffle this test expects: for each of the three answers, two draws below
  // 3 pick two positions to swap. Replaying the same seed on the indexes 0..2 gives the final
  // order.
  std::vector<int> order{0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    const int a = replay.Random(3);
    const int b = replay.Random(3);
    std::swap(order[a], order[b]);
  }
  // A seed that left the order unchanged would let the check below pass even if no shuffle had
  // happened.
  ASSERT_NE(order, (std::vector<int>{0, 1, 2})) << "the seed must move the answers";
  const std::u16string texts[] = {u"first", u"third", u"fourth"};

  TRandom source(2024);
  TParsed parsed;
  Parse(parsed, TestXml(TestMeta(""), kGrammarItem), false, [&](int32_t n) {
    // Every draw must ask for a number below the count of answers kept, which is 3 once the blank
    // answer has been dropped.
    EXPECT_EQ(n, 3);
    return source.Random(n);
  });
  const TExerciseGrammar* grammar = parsed.Items[0]->Grammar();
  // Answer i must hold the text that started at index order[i].
  for (int i = 0; i < 3; ++i) EXPECT_EQ(grammar->Answers[i].Text, texts[order[i]]) << i;
}

}  // namespace
