/*
 * Turns the text a second start passes into a command-file path, reads the [MediaUpload] section
 * of that INI text, and checks whether a file lies directly in a given folder. The window's
 * handler uses these steps in order: it parses the atom text, checks the command file's folder,
 * reads the file, then checks the media file it names. The helpers in the unnamed namespace test
 * for UTF-8, trim blanks and resolve the links of a path's folder.
 */
#include "client/shell/CommandFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "client/foundation/FileSystem.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

const WideString kPrefix = u"/Cmd=";

// Walks the text by lead bytes. A byte below 0x80 stands alone, and 110xxxxx, 1110xxxx and
// 11110xxx announce one, two and three continuation bytes; any other lead byte fails, and each
// continuation byte must be 10xxxxxx. For C3 A9, C3>>5 is 6, so one byte follows; A9&0xC0 is 0x80,
// and i moves on by 2.
bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // A sequence that would run past the end of the text fails here.
    if (more < 0 || i + static_cast<size_t>(more) >= s.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

// Only spaces and tabs are dropped at the front. A trailing CR is dropped too, because getline
// splits on LF alone and leaves the CR of CRLF lines.
AnsiString TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return AnsiString(s.substr(b, e - b));
}

// The folder of a path with its links resolved; the file itself is taken by name.
std::optional<fs::path> ResolvedParent(const WideString& path) {
  if (path.empty()) return std::nullopt;
  const fs::path p = fs::path(foundation::ToFsPath(path)).lexically_normal();
  if (!p.has_filename() || !p.is_absolute()) return std::nullopt;
  std::error_code ec;
  const fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) return std::nullopt;
  return parent;
}

}  // namespace

std::optional<WideString> ParseCommandText(const WideString& text) {
  // The prefix is matched with its letter case and must be followed by at least one character, so
  // "/Cmd=C:\a.ini\r\n" gives "C:\a.ini".
  if (text.size() <= kPrefix.size() || text.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  const size_t end = text.find_first_of(u"\r\n", kPrefix.size());
  // A CR or LF right after the prefix would leave an empty path, so the text is refused.
  if (end == kPrefix.size()) return std::nullopt;
  return text.substr(kPrefix.size(), end == WideString::npos ? WideString::npos : end - kPrefix.size());
}

TMediaUpload ReadCommandFile(const WideString& path) {
  TMediaUpload out;
  std::ifstream in(foundation::ToFsPath(path), std::ios::binary);
  if (!in) return out;
  std::ostringstream buf;
  buf << in.rdbuf();
  std::string text = buf.str();
  // A UTF-8 byte order mark is dropped before the test, so it does not become part of the first
  // line.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // The whole file is tested once. A pure ASCII file passes the test and widens the same either
  // way.
  const bool utf8 = IsValidUtf8(text);
  auto widen = [utf8](const AnsiString& s) { return utf8 ? vcl::Utf8ToWide(s) : vcl::AnsiToWide(s); };

  bool inSection = false;
  bool haveFile = false, haveComment = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const AnsiString t = TrimBlanks(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      const size_t close = t.find(']');
      // Every header switches the section. A header without "]", or with another name, turns it
      // off, and the keys after it are ignored until a [MediaUpload] header comes again.
      inSection = close != AnsiString::npos &&
                  vcl::LowerCaseAscii(TrimBlanks(std::string_view(t).substr(1, close - 1))) == "mediaupload";
      continue;
    }
    if (!inSection) continue;
    const size_t eq = t.find('=');
    if (eq == AnsiString::npos) continue;
    const AnsiString key = vcl::LowerCaseAscii(TrimBlanks(std::string_view(t).substr(0, eq)));
    AnsiString value = TrimBlanks(std::string_view(t).substr(eq + 1));
    // The profile functions drop one pair of enclosing quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // The first occurrence of a key counts, as with the profile functions.
    if (key == "filename" && !haveFile) {
      out.Filename = widen(value);
      haveFile = true;
    } else if (key == "comment" && !haveComment) {
      out.Comment = widen(value);
      haveComment = true;
    }
  }
  return out;
}

bool IsDirectlyIn(const WideString& path, const WideString& folder) {
  const auto parent = ResolvedParent(path);
  if (!parent || folder.empty()) return false;
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(fs::path(foundation::ToFsPath(folder)), ec);
  if (ec) return false;
  // For example, a path "/tmp/z/a.ini" has the parent "/tmp/z". A folder given as "/tmp/z/" keeps
  // its trailing separator, so only the parent plus "/" matches it.
  return *parent == dir.lexically_normal() ||
         (parent->string() + "/") == dir.string();  // a folder given with its trailing "/"
}

bool IsTrustedCommandFile(const WideString& commandFile, const WideString& tempFolder) {
  return IsDirectlyIn(commandFile, tempFolder);
}

bool IsTrustedMediaFile(const WideString& mediaFile, const WideString& tempFolder) {
  if (!IsDirectlyIn(mediaFile, tempFolder)) return false;
  const WideString lower = vcl::WideLowerCase(mediaFile);
  // The character before ".mp3" must not be "/", so a file named only ".mp3" is refused. The size
  // check above 4 keeps that index in range.
  return lower.size() > 4 && lower.compare(lower.size() - 4, 4, u".mp3") == 0 &&
         lower[lower.size() - 5] != u'/';
}

}  // namespace shell
