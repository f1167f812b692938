#pragma once
// Smiley tokens in a chat text: ":::" + the smiley's index + ":::". Every reader takes them the
// same way, so that the pieces the write box sends and the pictures the chat shows agree: from
// left to right, none overlapping another, the index one of the smileys there are, written
// without leading zeros. ":::12:::3:::" is smiley 12 and the text "3:::".
#include <cstddef>
#include <string_view>
#include <vector>

constexpr int kSmileyCount = 15;

struct TSmileyToken {
  size_t Start = 0;  // of its first ":"
  size_t End = 0;    // one past its last ":"
  int Index = 0;
};

// The end (one past) of the token of a smiley below count that starts at from; 0 when none does.
inline size_t SmileyTokenEnd(std::u16string_view text, size_t from, int count, int* index = nullptr) {
  constexpr std::u16string_view kColons = u":::";
  if (text.substr(from, 3) != kColons) return 0;
  size_t i = from + 3;
  int n = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - from - 3 < 9) n = n * 10 + (text[i++] - u'0');
  const size_t digits = i - from - 3;
  if (digits == 0 || (digits > 1 && text[from + 3] == u'0') || n >= count) return 0;
  if (text.substr(i, 3) != kColons) return 0;
  if (index) *index = n;
  return i + 3;
}

inline std::vector<TSmileyToken> FindSmileyTokens(std::u16string_view text, int count = kSmileyCount) {
  std::vector<TSmileyToken> tokens;
  for (size_t i = 0; i < text.size();) {
    int index = 0;
    if (const size_t end = SmileyTokenEnd(text, i, count, &index)) {
      tokens.push_back({i, end, index});
      i = end;
    } else {
      ++i;
    }
  }
  return tokens;
}
