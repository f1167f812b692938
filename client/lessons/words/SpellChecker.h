#pragma once
// TSpellChecker: the English word list. Each entry is a word form with its part-of-speech tag and
// base form; the list answers base forms (went -> go), whether a word is known and the likeliest
// corrections of a misspelling, and marks and edits the words of a rich edit.
//
// The list part (client_lessons) has no window dependency; the rich-edit operations are compiled
// into client_lessons_ui (SpellCheckerEdit.cpp). User-interface thread only; read-only once loaded.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/vcl/StringList.h"
#include "platform/vcl/Strings.h"

namespace vcl {
class TTntRichEdit;
}

struct TWords {
  AnsiString form;       // as the file gives it
  AnsiString lowerForm;  // form, ANSI lower-cased at load time
  AnsiString tag;
  AnsiString baseForm;
  uint8_t number = 0;    // low byte of the line's last field; nothing reads it
};

// Byte order (unsigned), a text before every longer text it begins: by form; by form, then tag.
int CompareWordsByForm(const TWords& a, const TWords& b);
int CompareWordsByFormAndTag(const TWords& a, const TWords& b);

class TSpellChecker {
 public:
  static constexpr int MAXCOUNTWORDS = 300000;
  // Longest scanned field, and longest word the common-letter count looks at.
  static constexpr int kMaxField = 1023;

  TSpellChecker();
  ~TSpellChecker();
  TSpellChecker(const TSpellChecker&) = delete;
  TSpellChecker& operator=(const TSpellChecker&) = delete;

  // Reads the scrambled list file; a missing file leaves the list empty, silently. Called once.
  void LoadWordList(const WideString& path);

  WideString GetBaseForm(const WideString& word);
  bool IsKnownWord(const WideString& word);
  WideString FindTaggedForm(const WideString& word, const AnsiString& tag);
  // Appends exactly eight texts (empty ones last) for a non-empty word, nothing for an empty one.
  void GetSuggestions(const WideString& word, vcl::TWideStrings* list);

  // Whether word X may be a misspelling of word Y by their first one (X1, Y1) and two letters.
  static bool SimilarLetters(std::string_view x1, std::string_view x2, std::string_view y2, std::string_view y1);
  static int32_t SubstringScore(std::string_view a, std::string_view b);
  static int32_t CommonLetterCount(std::string_view a, std::string_view b);

  // The rich-edit operations (client_lessons_ui).
  void MarkUnknownWords(vcl::TTntRichEdit* edit);
  bool HasSelection(vcl::TTntRichEdit* edit);
  bool IsCaretInsideWord(vcl::TTntRichEdit* edit);
  WideString GetWordAtCaret(vcl::TTntRichEdit* edit);
  void ReplaceWordAtCaret(vcl::TTntRichEdit* edit, const WideString& text);

  int32_t Count() const { return count; }
  const TWords& Entry(int i) const { return words[static_cast<size_t>(i)]; }
  const WideString& Separators() const { return separators; }
  bool IsSeparator(char16_t c) const { return separators.find(c) != WideString::npos; }

  // The plain message box of a full table; shown through the application object.
  static constexpr const char* kLimitMessage = "SpellChecker: MAXCOUNTWORDS limit!";

 private:
  // Index of the entry the probing order ends on, or -1.
  int Search(const TWords& key, int (*compare)(const TWords&, const TWords&)) const;
  int SearchForm(const AnsiString& form) const;
  int SearchFormAndTag(const AnsiString& form, const AnsiString& tag) const;
  bool ParseLine(const char*& p, const char* end, TWords& out) const;

  // The table of MAXCOUNTWORDS slots (some 40 MB), made once when a list file is read; without
  // one (no file) the program does not carry it.
  std::unique_ptr<TWords[]> words;
  int32_t count = 0;
  WideString separators;
};

// First byte lower-cased by the ANSI rule, the rest unchanged.
AnsiString LowerFirstLetter(const AnsiString& key);
