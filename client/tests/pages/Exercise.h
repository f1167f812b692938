#pragma once
// The server test's items: one TExercise per document item, in document order, owned by the
// runner's item list. The parser (TestParser.h) fills them; the runner, the media downloader
// and the answer queue only read them.
#include <memory>
#include <variant>
#include <vector>

#include "platform/vcl/Strings.h"

// A word question. Fake1..Fake3 are the wrong choices; an empty one offers no choice.
struct TExerciseWordTest {
  int Type = 0;  // sub-type 1..5
  int Id = 0;    // the word's id, also the key of its sound
  WideString Question, Answer, QLang, ALang, Definition, Example, Fake1, Fake2, Fake3;
};

// One entry of a grammar item's question or answer list: the text and its number
// ("masked" of a question part, "correct" of an answer).
struct TExerciseEntry {
  WideString Text;
  int Value = 0;
};

// A grammar exercise.
struct TExerciseGrammar {
  int UserInputType = 0;  // the runner's ui types 0..5
  int Id = 0;
  WideString Comment, Hint;  // trimmed
  std::vector<TExerciseEntry> Questions;
  std::vector<TExerciseEntry> Answers;  // shuffled after reading
  int Media1Id = 0, Media2Id = 0;       // 0 = none
};

struct TExercise {
  WideString ItemType;  // "wordtest", "grammar" or anything else (then no data)
  int Done = 0;
  int TestId = 0;
  std::variant<std::monostate, TExerciseWordTest, TExerciseGrammar> Data;

  TExerciseWordTest* WordTest() { return std::get_if<TExerciseWordTest>(&Data); }
  const TExerciseWordTest* WordTest() const { return std::get_if<TExerciseWordTest>(&Data); }
  TExerciseGrammar* Grammar() { return std::get_if<TExerciseGrammar>(&Data); }
  const TExerciseGrammar* Grammar() const { return std::get_if<TExerciseGrammar>(&Data); }
};

// The runner's item list. Items are held by pointer so that a reader keeps a stable address
// while the parser appends behind it.
using TExerciseList = std::vector<std::unique_ptr<TExercise>>;

// The test-wide settings the parser sets on the runner.
struct TTestSettings {
  int TimeLimit = -1;             // seconds; -1 = none
  bool KeepFirstLetters = true;   // hint masks show each word's first letter
  int PlayLimit = -1;             // plays of an item's sound; -1 = no limit
  bool RewindAllowed = true;
};
