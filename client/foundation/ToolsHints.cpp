// TTools: hint masks of a word or phrase, and hiding a word in an example sentence.
#include "client/foundation/Tools.h"

namespace {

// A character counts as lowercase when upper-casing changes it; digits and other uncased
// characters do not.
bool IsLower(char16_t c) { return vcl::WideUpperCase(std::u16string_view(&c, 1))[0] != c; }

// A letter is a character with two cases; the examples are English.
bool IsLetter(char16_t c) {
  const std::u16string_view one(&c, 1);
  return vcl::WideUpperCase(one) != vcl::WideLowerCase(one);
}

bool At(const WideString& text, size_t pos, std::u16string_view part) {
  return text.compare(pos, part.size(), part) == 0;
}

}  // namespace

// Builds a mask as long as text. First it marks "sg" and "sy" to keep: at the start, at the end,
// between blanks, in "sg/sy" and with "'s". It then copies each word's first character when
// showFirstLetter is set, plus the kept tokens, blanks, hyphens, slashes and punctuation. Other
// lowercase characters become LowerBullet, and everything else becomes OtherBullet. Only a blank,
// hyphen or slash starts a new word. Example: "sg's book" gives "sg's", a blank and four
// LowerBullets.
void TTools::MakeHintMask(const WideString& text, WideString& mask, bool showFirstLetter) const {
  const size_t n = text.size();
  // The "sg"/"sy" placeholders of phrase entries stay readable.
  std::vector<bool> keep(n, false);
  auto mark = [&](size_t from, size_t count) {
    for (size_t k = from; k < from + count && k < n; ++k) keep[k] = true;
  };
  for (size_t i = 0; i < n;) {
    if (i == 0 && (At(text, 0, u"sg ") || At(text, 0, u"sy "))) {
      mark(0, 2);
      i += 2;  // the blank is scanned as any other character
    } else if (n >= 3 && i == n - 3 && (At(text, i, u" sg") || At(text, i, u" sy"))) {
      mark(i + 1, 2);
      i += 3;
    } else if (At(text, i, u"sg/sy") || At(text, i, u"sy/sg")) {
      mark(i, 5);
      i += 5;
    } else if (At(text, i, u" sg ") || At(text, i, u" sy ")) {
      mark(i + 1, 2);
      i += 4;
    } else if (At(text, i, u"sg's") || At(text, i, u"sy's")) {
      mark(i, 4);
      i += 4;
    } else {
      ++i;
    }
  }

  static constexpr std::u16string_view kPunctuation = u".!?,;:()[]{}";
  mask.clear();
  mask.reserve(n);
  bool wordStart = true;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (showFirstLetter && wordStart) {
      mask += c;
      wordStart = false;
    } else if (keep[i]) {
      mask += c;
      wordStart = false;
    } else if (c == u' ' || c == u'-' || c == u'/') {
      mask += c;
      wordStart = true;
    } else if (kPunctuation.find(c) != std::u16string_view::npos) {
      mask += c;
    } else if (IsLower(c)) {
      mask += LowerBullet;
    } else {
      mask += OtherBullet;
    }
  }
}

// Hides every whole-word, case-insensitive occurrence of each non-empty word by replacing its
// letters with LowerBullet's first character; blanks and apostrophes stay. The lower-cased copy
// gets the same replacement, so positions in both stay aligned for later words. Example: "go" is
// hidden in "Go home" but not in "good".
bool TTools::MaskWordInExample(WideString& example, const std::vector<WideString>& words) const {
  bool hidden = false;
  WideString lowerExample = vcl::WideLowerCase(example);
  for (const WideString& w : words) {
    if (w.empty()) continue;
    const WideString word = vcl::WideLowerCase(w);
    WideString wordMask = word;
    for (char16_t& c : wordMask)
      if (IsLetter(c)) c = LowerBullet[0];
    for (size_t pos = lowerExample.find(word); pos != WideString::npos;
         pos = lowerExample.find(word, pos + 1)) {
      const size_t end = pos + word.size();
      const bool whole = (pos == 0 || !IsLetter(lowerExample[pos - 1])) &&
                         (end >= lowerExample.size() || !IsLetter(lowerExample[end]));
      if (!whole) continue;
      example.replace(pos, word.size(), wordMask);
      lowerExample.replace(pos, word.size(), wordMask);
      hidden = true;
    }
  }
  return hidden;
}
