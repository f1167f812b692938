/*
 * Splits, joins and quotes the comma-separated fields of the manager's protocol lines.
 */
#include "testbed/comm/CommLine.h"

namespace testbed::comm {

// Comma, colon and line feed all separate outside quotes, and the quote characters stay in the
// field. Leading blanks are trimmed and blank fields dropped, so "A, , B" gives A and B.
std::vector<std::string> Split(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  auto finish = [&] {
    size_t a = cur.find_first_not_of(' ');
    if (a != std::string::npos) out.push_back(cur.substr(a));
    cur.clear();
  };
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == ':' || c == '\n')) {
      finish();
      continue;
    }
    cur += c;
  }
  finish();
  return out;
}

std::string Unquote(std::string_view field) {
  std::string out;
  for (char c : field)
    if (c != '"') out += c;
  return out;
}

std::string Join(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ", ";
    line += fields[i];
  }
  return line + "\n";
}

std::string Quote(std::string_view text) {
  std::string q = "\"";
  for (char c : text) q += c == '"' ? '\'' : c;
  return q + "\"";
}

}  // namespace testbed::comm
