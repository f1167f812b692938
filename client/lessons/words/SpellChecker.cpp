/*
 * Loads a scrambled list of word entries into one fixed table, sorts it by form and then tag, and
 * answers every lookup by binary search over that order. LoadWordList must run before the queries;
 * until it has filled the table, count is zero, so IsKnownWord accepts any word and the searches
 * find nothing. The lookups try the word as given, then with its first letter lowered, then
 * without a trailing "'s". Suggestions score each entry whose opening letters pass SimilarLetters
 * by its common pieces with the word, scaled by the length ratio, and keep the eight best.
 */
#include "client/lessons/words/SpellChecker.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "client/foundation/Tools.h"
#include "platform/vcl/Application.h"

namespace {

// Reduces compare's result to its sign, so both comparators return only -1, 0 or 1.
int CompareBytes(const AnsiString& a, const AnsiString& b) {
  // std::string compares through memcmp: unsigned bytes, a prefix first.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool EndsWithApostropheS(const AnsiString& key) {
  return key.size() >= 2 && key.compare(key.size() - 2, 2, "'s") == 0;
}

// The scan's notion of white space (isspace in the C locale).
bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int CompareWordsByForm(const TWords& a, const TWords& b) { return CompareBytes(a.form, b.form); }

// Equal forms fall to the tag, so entries of one form lie side by side with their tags in byte
// order; this is the order LoadWordList sorts into, and the one both searches need.
int CompareWordsByFormAndTag(const TWords& a, const TWords& b) {
  const int c = CompareBytes(a.form, b.form);
  return c != 0 ? c : CompareBytes(a.tag, b.tag);
}

// Empty stays empty; "Went" gives "went".
AnsiString LowerFirstLetter(const AnsiString& key) {
  if (key.empty()) return key;
  return vcl::AnsiLowerCase(key.substr(0, 1)) + key.substr(1);
}

TSpellChecker::TSpellChecker() {
  // The characters that end a word in the rich-edit scans; CR and LF are among them, so a line
  // break always ends a word.
  separators = u" ,;.:!?()[]{}<>=+-*/\r\n\"_%#&@~";
}

TSpellChecker::~TSpellChecker() = default;

// One line as the scan "%1023s %1023[^:]: %1023s %d" reads it from p: the scan runs over the rest
// of the text (its blanks include line ends) and stops at the end or at a zero byte.
bool TSpellChecker::ParseLine(const char*& p, const char* end, TWords& out) const {
  const char* q = p;
  auto atEnd = [&] { return q >= end || *q == '\0'; };
  auto skipSpace = [&] {
    while (!atEnd() && IsScanSpace(*q)) ++q;
  };
  auto word = [&](AnsiString& into) {
    skipSpace();
    const char* s = q;
    while (!atEnd() && !IsScanSpace(*q) && q - s < kMaxField) ++q;
    into.assign(s, static_cast<size_t>(q - s));
    return !into.empty();
  };
  if (!word(out.form)) return false;
  skipSpace();
  const char* s = q;
  while (!atEnd() && *q != ':' && q - s < kMaxField) ++q;
  out.tag.assign(s, static_cast<size_t>(q - s));
  // The tag runs up to the colon, so it may hold blanks; with no colon within kMaxField bytes the
  // line fails.
  if (out.tag.empty() || atEnd() || *q != ':') return false;
  ++q;
  if (!word(out.baseForm)) return false;
  skipSpace();
  bool negative = false;
  // Only one sign byte is taken, and at least one digit must follow it.
  if (!atEnd() && (*q == '+' || *q == '-')) negative = *q++ == '-';
  if (atEnd() || *q < '0' || *q > '9') return false;
  uint64_t value = 0;
  while (!atEnd() && *q >= '0' && *q <= '9') value = value * 10 + static_cast<uint64_t>(*q++ - '0');
  // The digits wrap in 64 bits and only the low byte is kept: "-1" gives 255 and "300" gives 44.
  out.number = static_cast<uint8_t>(negative ? 0 - value : value);
  // p moves only on success; on failure the caller stops loading.
  p = q;
  return true;
}

void TSpellChecker::LoadWordList(const WideString& path) {
  char* buffer = nullptr;
  int length = 0;
  if (!TTools::ReadScrambledFile(path, buffer, length)) return;
  std::unique_ptr<char[]> text(buffer);
  // The table is made only once a file has been read; without a file, words stays null and count
  // zero.
  if (!words) words.reset(new TWords[MAXCOUNTWORDS]);
  const char* const end = text.get() + length;
  const char* line = text.get();
  while (count < MAXCOUNTWORDS) {
    const char* p = line;
    TWords& entry = words[static_cast<size_t>(count)];
    // The first line that does not parse ends the load, and its half-filled slot is cleared.
    if (!ParseLine(p, end, entry)) {
      entry = TWords();
      break;
    }
    entry.lowerForm = vcl::AnsiLowerCase(entry.form);
    ++count;
    static constexpr std::string_view kLineEnd = "\r\n";
    // The next line is found from the start of this one, not from where the scan stopped, so each
    // line yields one entry at most even when the scan crossed line ends.
    const char* next = std::search(line, end, kLineEnd.begin(), kLineEnd.end());
    if (next == end) break;
    line = next + 2;
  }
  // Shown whenever count reached the table size.
  if (count == MAXCOUNTWORDS && vcl::Application)
    vcl::Application->MessageBox(vcl::AnsiToWide(kLimitMessage), WideString(), vcl::MB_OK);
  // Both searches rely on this order.
  std::sort(words.get(), words.get() + count,
            [](const TWords& a, const TWords& b) { return CompareWordsByFormAndTag(a, b) < 0; });
}

// With count 5 and a key equal to entry 3: the probe at 2 is below it (base 3, n 2), the probe at
// 4 is above it (n 1), and the probe at 3 matches. When several entries match, the result is the
// first one the probes hit. A form-only compare works on this order because form is the primary
// key.
int TSpellChecker::Search(const TWords& key, int (*compare)(const TWords&, const TWords&)) const {
  int base = 0;
  int n = count;
  while (n > 0) {
    const int half = n / 2;
    const int c = compare(key, words[static_cast<size_t>(base + half)]);
    if (c == 0) return base + half;
    if (c < 0) {
      n = half;
    } else {
      base += half + 1;
      n -= half + 1;
    }
  }
  return -1;
}

int TSpellChecker::SearchForm(const AnsiString& form) const {
  TWords key;
  key.form = form;
  return Search(key, CompareWordsByForm);
}

int TSpellChecker::SearchFormAndTag(const AnsiString& form, const AnsiString& tag) const {
  TWords key;
  key.form = form;
  key.tag = tag;
  return Search(key, CompareWordsByFormAndTag);
}

WideString TSpellChecker::FindTaggedForm(const WideString& word, const AnsiString& tag) {
  const AnsiString key = vcl::WideToUtf8(word);
  for (const AnsiString& probe : {key, LowerFirstLetter(key)}) {
    const int i = SearchFormAndTag(probe, tag);
    if (i < 0) continue;
    const AnsiString& base = words[static_cast<size_t>(i)].baseForm;
    // An entry with no base form gives the word itself.
    return vcl::AnsiToWide(base.empty() ? key : base);
  }
  // Without "'s", the word goes to GetBaseForm, which tries all tags.
  if (EndsWithApostropheS(key)) return GetBaseForm(vcl::Utf8ToWide(key.substr(0, key.size() - 2)));
  return word;
}

WideString TSpellChecker::GetBaseForm(const WideString& word) {
  // The past, participle and third-person tags come first; a result equal to the word is passed
  // over. Example: "went" found as VBD gives "go".
  for (const char* tag : {"VBD", "VBN", "VBZ"}) {
    const WideString r = FindTaggedForm(word, tag);
    if (!r.empty() && r != word) return r;
  }
  const AnsiString key = vcl::WideToUtf8(word);
  for (const AnsiString& probe : {key, LowerFirstLetter(key)}) {
    const int i = SearchForm(probe);
    if (i < 0) continue;
    const AnsiString& base = words[static_cast<size_t>(i)].baseForm;
    return vcl::AnsiToWide(base.empty() ? key : base);
  }
  if (EndsWithApostropheS(key)) return GetBaseForm(vcl::Utf8ToWide(key.substr(0, key.size() - 2)));
  return word;
}

bool TSpellChecker::IsKnownWord(const WideString& word) {
  // An empty list marks nothing as unknown.
  if (count == 0) return true;
  const AnsiString key = vcl::WideToUtf8(word);
  // A whole number written the way it is written back: no sign but "-", no leading zeros.
  long long value = 2147483647;
  // Only a number that reads back the same counts: "42" does, "042" and "+5" do not. A non-number
  // gets 2147483647, which matches only that digit string itself.
  if (!vcl::TryStrToInt(key, value) || value < INT32_MIN || value > INT32_MAX) value = 2147483647;
  if (vcl::IntToStr(value) == key) return true;
  if (SearchForm(key) >= 0 || SearchForm(LowerFirstLetter(key)) >= 0) return true;
  if (EndsWithApostropheS(key)) return IsKnownWord(vcl::Utf8ToWide(key.substr(0, key.size() - 2)));
  return false;
}

bool TSpellChecker::SimilarLetters(std::string_view x1, std::string_view x2, std::string_view y2, std::string_view y1) {
  // The rules are one-way; the caller tries both directions. A same first letter always passes.
  // Once a two-letter rule matches x, its answer stands: "ch" never reaches the "c" to "k" rule.
  if (x1 == y1) return true;
  if (x2 == "ch") return y2 == "ts";
  if (x2 == "ph") return y1 == "f";
  if (x2 == "th") return y1 == "d" || y1 == "s";
  if (x1 == "a") return y1 == "e" || y1 == "i" || y1 == "o";
  if (x1 == "c") return y1 == "k";
  if (x1 == "w") return y1 == "v";
  if (x1 == "j") return y1 == "u" || y1 == "y";
  return false;
}

// Takes the longest piece of a that b holds (the first by position in a, at its first place in b),
// counts it, and recurses on the parts before and after it in both. Example: a="stop", b="tops":
// "top" found at 0 gives 3 + ("s","") + ("","s") = 3.
int32_t TSpellChecker::CommonLetterCount(std::string_view a, std::string_view b) {
  a = a.substr(0, kMaxField);
  b = b.substr(0, kMaxField);
  if (a.empty() || b.empty()) return 0;
  // Pieces longer than b, or that begin or end with a byte b lacks, cannot be found: skipping
  // them changes nothing of the search order's outcome, and is most of its cost.
  bool inB[256] = {};
  for (char c : b) inB[static_cast<unsigned char>(c)] = true;
  for (size_t len = std::min(a.size(), b.size()); len >= 1; --len) {
    for (size_t i = 0; i + len <= a.size(); ++i) {
      if (!inB[static_cast<unsigned char>(a[i])] || !inB[static_cast<unsigned char>(a[i + len - 1])]) continue;
      const size_t p = b.find(a.substr(i, len));
      if (p == std::string_view::npos) continue;
      return static_cast<int32_t>(len) + CommonLetterCount(a.substr(0, i), b.substr(0, p)) +
             CommonLetterCount(a.substr(i + len), b.substr(p + len));
    }
  }
  return 0;
}

int32_t TSpellChecker::SubstringScore(std::string_view a, std::string_view b) {
  // Worked in 64 bits because the count times a length can exceed int32. The count times 1000 is
  // scaled by shorter/longer: "cat" against "cats" gives 3000*3/4 = 2250.
  int64_t score = int64_t{CommonLetterCount(a, b)} * 1000;
  if (b.size() > a.size()) score = score * static_cast<int64_t>(a.size()) / static_cast<int64_t>(b.size());
  else if (b.size() < a.size()) score = score * static_cast<int64_t>(b.size()) / static_cast<int64_t>(a.size());
  return static_cast<int32_t>(score);
}

void TSpellChecker::GetSuggestions(const WideString& word, vcl::TWideStrings* list) {
  const AnsiString key = vcl::AnsiLowerCase(vcl::WideToUtf8(word));
  if (key.empty()) return;
  const std::string_view a1 = std::string_view(key).substr(0, 1), a2 = std::string_view(key).substr(0, 2);
  struct Slot {
    int32_t score = 0;
    const AnsiString* text = nullptr;
  };
  Slot slots[8];
  for (int e = 0; e < count; ++e) {
    const TWords& entry = words[static_cast<size_t>(e)];
    const std::string_view candidate = entry.lowerForm;
    // The word itself is never suggested.
    if (candidate.empty() || candidate == key) continue;
    const std::string_view b1 = candidate.substr(0, 1), b2 = candidate.substr(0, 2);
    if (!SimilarLetters(a1, a2, b2, b1) && !SimilarLetters(b1, b2, a2, a1)) continue;
    const int32_t s = SubstringScore(candidate, key);
    // The slots stay in descending order; a score must beat a slot's score to enter, so zero
    // scores never enter, and of equal scores the earlier entry in list order stays ahead.
    for (int i = 0; i < 8; ++i) {
      if (slots[i].score >= s) continue;
      std::move_backward(slots + i, slots + 7, slots + 8);
      slots[i] = Slot{s, &entry.form};
      break;
    }
  }
  // Always eight texts, in the file's own case; unfilled slots give empty texts.
  for (const Slot& slot : slots) list->Add(slot.text ? vcl::AnsiToWide(*slot.text) : WideString());
}
