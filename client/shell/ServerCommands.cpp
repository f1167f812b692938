/*
 * Cuts server command texts into their parts: CommandValue takes the text between the value tags,
 * and the lesson-id helpers split that value at bars and read each piece through CommandNumber, so
 * a piece that is not a whole decimal counts as 0.
 */
#include "client/shell/ServerCommands.h"

#include <charconv>

namespace shell {

AnsiString StripLineBreaks(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

AnsiString CommandValue(const AnsiString& text) {
  static constexpr std::string_view kOpen = "<value>", kClose = "</value>";
  const size_t open = text.find(kOpen), close = text.find(kClose);
  if (open == AnsiString::npos || close == AnsiString::npos || open > close) return AnsiString();
  const size_t start = open + kOpen.size();
  // "<value>" and "</value>" may not overlap: the first close before the value's start gives none.
  return close >= start ? text.substr(start, close - start) : AnsiString();
}

int64_t CommandNumber(const AnsiString& piece) {
  int64_t n = 0;
  const char* begin = piece.data();
  const char* end = begin + piece.size();
  // from_chars accepts no leading plus, so one is skipped here; the whole piece must be consumed,
  // so "12x", "" and "++3" all give 0.
  if (begin != end && *begin == '+') ++begin;
  const auto [at, error] = std::from_chars(begin, end, n);
  return error == std::errc() && at == end ? n : 0;
}

AnsiString CommandLessonIdList(const AnsiString& value) {
  AnsiString list;
  size_t start = 0;
  // Stops at the last piece or after kMaxCommandLessonIds pieces, with zero pieces counted too.
  for (int taken = 0; taken < kMaxCommandLessonIds; ++taken) {
    const size_t bar = value.find('|', start);
    const int64_t id = CommandNumber(value.substr(start, bar == AnsiString::npos ? AnsiString::npos : bar - start));
    if (id != 0) list += (list.empty() ? "" : ",") + std::to_string(id);
    if (bar == AnsiString::npos) break;
    start = bar + 1;
  }
  return list;
}

int64_t CommandLessonId(const AnsiString& value) { return CommandNumber(value.substr(0, value.find('|'))); }

}  // namespace shell
