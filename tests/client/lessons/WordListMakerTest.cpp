// The build tool's spelling rules for the regular forms, and what it leaves out where a rule
// cannot be sure.
#include <gtest/gtest.h>

#include <string>

#include "client/lessons/words/tool/WordListMaker.h"

namespace {

// Each rule returns the regular form, or an empty string where it will not guess. The table covers
// potato and crisis, doubling or k-adding verbs (stop, panic), die and run, and adjectives that
// double or take "more" (big, beautiful). It also checks that the apostrophe in o'clock is kept.
TEST(WordListRules, RegularFormsAndTheUnsureOnesLeftOut) {
  const struct {
    std::string (*rule)(std::string_view);
    const char *word, *form;
  } cases[] = {
      {wordlist::PluralNoun, "house", "houses"},   {wordlist::PluralNoun, "box", "boxes"},
      {wordlist::PluralNoun, "church", "churches"}, {wordlist::PluralNoun, "city", "cities"},
      {wordlist::PluralNoun, "day", "days"},       {wordlist::PluralNoun, "potato", ""},
      {wordlist::PluralNoun, "crisis", ""},        {wordlist::PluralNoun, "o'clock", "o'clocks"},
      {wordlist::ThirdPerson, "go", "goes"},       {wordlist::ThirdPerson, "fly", "flies"},
      {wordlist::ThirdPerson, "play", "plays"},    {wordlist::ThirdPerson, "wash", "washes"},
      {wordlist::PastForm, "walk", "walked"},      {wordlist::PastForm, "love", "loved"},
      {wordlist::PastForm, "carry", "carried"},    {wordlist::PastForm, "visit", "visited"},
      {wordlist::PastForm, "stop", ""},            {wordlist::PastForm, "panic", ""},
      {wordlist::PresentParticiple, "make", "making"}, {wordlist::PresentParticiple, "see", "seeing"},
      {wordlist::PresentParticiple, "die", ""},    {wordlist::PresentParticiple, "run", ""},
      {wordlist::PresentParticiple, "open", "opening"},
      {wordlist::Comparative, "tall", "taller"},   {wordlist::Comparative, "nice", "nicer"},
      {wordlist::Comparative, "happy", "happier"}, {wordlist::Comparative, "big", ""},
      {wordlist::Comparative, "beautiful", ""},
      {wordlist::Superlative, "tall", "tallest"},  {wordlist::Superlative, "nice", "nicest"},
      {wordlist::Superlative, "dry", "driest"},
  };
  // The word is streamed so that a failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(c.rule(c.word), c.form) << c.word;
}

// Letters with an apostrophe or digits pass. Underscore, dot, hyphen, non-ASCII bytes, all-digit
// words and the empty string are rejected.
TEST(WordListRules, OnlyWordsWithoutSeparators) {
  const struct {
    const char* word;
    bool usable;
  } cases[] = {{"cat", true}, {"don't", true}, {"3rd", true}, {"ice_cream", false}, {"a.m.", false},
               {"well-known", false}, {"caf\xc3\xa9", false}, {"42", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(wordlist::UsableWord(c.word), c.usable) << c.word;
}

}  // namespace
