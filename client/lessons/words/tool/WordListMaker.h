#pragma once
// Making the English word list "SPL/zorv.eng" at build time: WordNet's lemma lists and exception
// lists, the regular inflections by the usual spelling rules, and a hand-written list of the
// closed-class words, written one "form TAG: base 0" line per form and tag, scrambled.
#include <string>
#include <string_view>
#include <vector>

namespace wordlist {

// The plain text XORed with the word-list key, byte i with key byte i mod 8 (its own inverse).
std::string Scramble(std::string_view plain);

// Regular inflections; an empty result where the spelling rule is unsure (the form is left out).
std::string PluralNoun(std::string_view noun);          // NNS
std::string ThirdPerson(std::string_view verb);         // VBZ
std::string PastForm(std::string_view verb);            // VBD and VBN
std::string PresentParticiple(std::string_view verb);   // VBG
std::string Comparative(std::string_view adjective);    // JJR
std::string Superlative(std::string_view adjective);    // JJS

// Whether a lemma may stand in the list: ASCII letters, digits and the apostrophe, a letter among
// them (so no word separator of the rich edits).
bool UsableWord(std::string_view word);

// The lines (without line ends), sorted and unique: from the WordNet folder (index.noun, index.verb,
// index.adj, index.adv and the four *.exc lists) and the hand-written list (lines already in the
// list's format; blank lines and lines starting with "#" skipped). False with a reason on a
// missing file.
bool MakeLines(const std::string& wordnetDir, const std::string& handListPath, std::vector<std::string>& lines,
               std::string& error);

}  // namespace wordlist
