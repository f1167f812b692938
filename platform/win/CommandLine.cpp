/*
 * Converts a Windows-style command line into an argument vector, and an argument vector into a
 * desktop-entry Exec value. The Exec value goes through three escaping layers in order: shell-like
 * quoting, doubling of percent signs, and desktop-entry string escaping.
 */
#include "platform/win/CommandLine.h"

namespace win {

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0, n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg += '"';
            ++i;
          }
          // An even count leaves the quote to the grouping rule below.
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, a doubled quote is a literal quote.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    // The argument is added even when empty, so a quoted "" yields an empty argument.
    out.push_back(std::move(arg));
  }
  return out;
}

namespace {

bool NeedsQuotes(const std::string& arg) {
  // An empty argument is quoted so that it survives as an argument.
  if (arg.empty()) return true;
  for (char c : arg) {
    switch (c) {
      case ' ': case '\t': case '\n': case '"': case '\'': case '\\': case '>': case '<': case '~':
      case '|': case '&': case ';': case '$': case '*': case '?': case '#': case '(': case ')': case '`':
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

std::string DesktopExecLine(const std::vector<std::string>& argv) {
  std::string exec;
  for (const std::string& arg : argv) {
    if (!exec.empty()) exec += ' ';
    std::string a;
    if (NeedsQuotes(arg)) {
      a += '"';
      for (char c : arg) {
        // Inside double quotes, these four characters are escaped with a backslash.
        if (c == '"' || c == '`' || c == '$' || c == '\\') a += '\\';
        a += c;
      }
      a += '"';
    } else {
      a = arg;
    }
    for (char c : a) {
      // A literal percent sign is doubled so it is not read as a field code.
      if (c == '%') exec += "%%";
      else exec += c;
    }
  }
  // The string rules of the desktop-entry format come on top of the quoting.
  std::string escaped;
  // This runs after quoting, so the argument a b\c, first quoted as "a b\\c", ends up as "a
  // b\\\\c".
  for (char c : exec) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace win
