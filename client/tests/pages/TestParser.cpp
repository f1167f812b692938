// TFrame2::PrepareTestText and TFrame2::ParseTest: received test documents into the runner's
// items and settings. Every read goes through TTools::XmlGetValue.
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <string_view>
#include <utility>

#include "client/foundation/Tools.h"
#include "client/tests/pages/Frame2.h"

namespace {

// A number the field cannot hold is as good as no number: the field keeps its default.
int ToInt(const WideString& text, int fallback) {
  long long value = 0;
  if (!vcl::TryStrToInt(vcl::WideToUtf8(text), value) || value < INT_MIN || value > INT_MAX) return fallback;
  return static_cast<int>(value);
}

// Two time limits of seconds together; a sum past the largest limit stays at the largest.
int AddLimits(int a, int b) {
  const long long sum = static_cast<long long>(a) + b;
  return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

// Replaces each run from opening up to the first closing after it by replacement; an opening
// without its closing ends the rule. Scanning resumes where a new opening could start.
void CleanRuns(WideString& text, const WideString& opening, char16_t closing, const WideString& replacement) {
  size_t from = 0;
  for (;;) {
    const size_t pos = text.find(opening, from);
    if (pos == WideString::npos) return;
    const size_t end = text.find(closing, pos + opening.size());
    if (end == WideString::npos) return;
    text.replace(pos, end - pos + 1, replacement);
    // An erased run may join a character before it with one after it into a new opening.
    from = pos >= opening.size() - 1 ? pos - (opening.size() - 1) : 0;
  }
}

class TReader {
 public:
  explicit TReader(const pugi::xml_node& document) : document_(document) {}

  bool Text(const std::string& path, WideString& text) const {
    text.clear();
    return TTools::XmlGetValue(document_, path, text);
  }
  WideString Text(const std::string& path) const {
    WideString text;
    Text(path, text);
    return text;
  }
  int Int(const std::string& path, int fallback) const {
    WideString text;
    if (!Text(path, text)) return fallback;
    return ToInt(text, fallback);
  }

 private:
  const pugi::xml_node document_;
};

// The next element named name (ASCII letters in any case) from node on, as a path step of
// XmlGetValue finds it.
pugi::xml_node NextElement(pugi::xml_node node, std::string_view name) {
  for (; node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    const std::string_view have = node.name();
    if (have.size() == name.size() &&
        std::equal(have.begin(), have.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return node;
  }
  return pugi::xml_node();
}

void TrimLeadingBlanks(WideString& text) {
  const size_t first = text.find_first_not_of(u' ');
  text.erase(0, first == WideString::npos ? text.size() : first);
}

WideString NoFake(WideString text) { return text == u"nof" ? WideString() : text; }

// Both readers read below the item element.
void ReadWordTest(const TReader& xml, TExerciseWordTest& word) {
  const std::string data = "data/";
  word.Id = xml.Int(data + "id", 0);
  word.Type = xml.Int(data + "type", 0);
  word.Question = xml.Text(data + "question");
  word.Answer = xml.Text(data + "answer");
  word.QLang = xml.Text(data + "qlang");
  word.ALang = xml.Text(data + "alang");
  word.Definition = xml.Text(data + "definition");
  word.Example = xml.Text(data + "example");
  word.Fake1 = NoFake(xml.Text(data + "fake1"));
  word.Fake2 = NoFake(xml.Text(data + "fake2"));
  word.Fake3 = NoFake(xml.Text(data + "fake3"));
}

void ReadGrammar(const TReader& xml, TExerciseGrammar& grammar, const TRandomFn& random) {
  const std::string exercise = "data/exercise/";
  grammar.Id = xml.Int("data/id", 0);
  grammar.UserInputType = xml.Int(exercise + "user_input_type", 0);
  grammar.Comment = xml.Text(exercise + "comment");
  TTools::TrimSpaces(grammar.Comment);
  grammar.Hint = xml.Text(exercise + "hint");
  TTools::TrimSpaces(grammar.Hint);

  WideString text, number;
  for (int k = 1;; ++k) {
    const std::string part = exercise + "question(" + std::to_string(k) + ")/";
    if (!xml.Text(part + "text", text) || !xml.Text(part + "masked", number)) break;
    grammar.Questions.push_back({text, ToInt(number, 0)});
  }
  for (int k = 1;; ++k) {
    const std::string part = exercise + "answer(" + std::to_string(k) + ")/";
    if (!xml.Text(part + "text", text) || !xml.Text(part + "correct", number)) break;
    TrimLeadingBlanks(text);
    if (text.empty()) continue;
    grammar.Answers.push_back({text, ToInt(number, 0)});
  }
  const int count = static_cast<int>(grammar.Answers.size());
  for (int i = 0; i < count; ++i) {
    const int a = random(count);
    const int b = random(count);
    std::swap(grammar.Answers[a], grammar.Answers[b]);
  }
  grammar.Media1Id = xml.Int(exercise + "media(1)/id", 0);
  grammar.Media2Id = xml.Int(exercise + "media(2)/id", 0);
}

}  // namespace

void TFrame2::PrepareTestText(WideString& text) {
  CleanRuns(text, u"<?", u'>', u"");
  CleanRuns(text, u"<br", u'>', u"\n");
  CleanRuns(text, u"[br", u']', u"\n");
}

void TFrame2::ParseTest(const pugi::xml_node& document, TExerciseList& items, TTestSettings& settings, bool redo,
                        const TRandomFn& random) {
  const TReader xml(document);
  const int testId = xml.Int("test/id", 0);

  int duration = xml.Int("test/meta/testmeta/duration", -1);
  if (duration == 0) {
    const int outer = xml.Int("test/meta/duration", -1);
    if (outer != 0) duration = outer;
  }
  if (!redo)
    settings.TimeLimit = duration;
  else
    settings.TimeLimit = settings.TimeLimit >= 0 && duration >= 0 ? AddLimits(settings.TimeLimit, duration) : -1;

  settings.KeepFirstLetters = xml.Int("test/meta/testmeta/maskAll", 0) == 0;
  const int plays = xml.Int("test/meta/testmeta/max_soundplay", 0);
  int rewind = xml.Int("test/meta/testmeta/rewind", 1);
  if (plays > 0) rewind = 0;
  settings.PlayLimit = plays == 0 ? -1 : plays;
  settings.RewindAllowed = rewind == 1;

  // The items in order, as "test/item(n)" for n = 1, 2, ... names them; each is read from its own
  // element, since a path from the root walks all the items before it at every read.
  const pugi::xml_node test = NextElement(document.first_child(), "test");
  WideString itemType;
  for (pugi::xml_node node = test ? NextElement(test.first_child(), "item") : pugi::xml_node(); node;
       node = NextElement(node.next_sibling(), "item")) {
    const TReader item(node);
    if (!item.Text("itemtype", itemType)) break;
    auto& exercise = *items.emplace_back(std::make_unique<TExercise>());
    exercise.ItemType = itemType;
    exercise.Done = item.Int("done", 0);
    exercise.TestId = testId;
    if (itemType == u"wordtest")
      ReadWordTest(item, exercise.Data.emplace<TExerciseWordTest>());
    else if (itemType == u"grammar")
      ReadGrammar(item, exercise.Data.emplace<TExerciseGrammar>(), random);
  }
}
