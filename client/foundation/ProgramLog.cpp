#include "client/foundation/ProgramLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "client/foundation/FileSystem.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/DateTime.h"

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t w = write(fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// ---------------------------------------------------------------- masking

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsAlnum(char c) { return IsWordChar(c) && c != '_'; }
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A name that carries a secret as its value: passwords and their digests, web passwords, tickets.
bool IsSecretName(std::string_view word) {
  const AnsiString lower = vcl::LowerCaseAscii(word);
  return lower.find("pass") != AnsiString::npos || lower.find("pwd") != AnsiString::npos ||
         lower.find("ticket") != AnsiString::npos;
}

// Where the content of a quoted literal that opens at text[open] ends: at its closing quote, or
// at the end of the text when it breaks off. Doubled quotes and backslash escapes stay inside,
// as MySQL reads them.
size_t LiteralContentEnd(std::string_view text, size_t open) {
  const char quote = text[open];
  size_t i = open + 1;
  while (i < text.size()) {
    if (text[i] == '\\') {
      i += 2;
    } else if (text[i] == quote && i + 1 < text.size() && text[i + 1] == quote) {
      i += 2;
    } else if (text[i] == quote) {
      return i;
    } else {
      ++i;
    }
  }
  return text.size();
}

// Ranges [begin, end) of the values that follow a secret name and "=" (spaces and a closing
// bracket, as in MD5(password)='...', may stand between).
void FindNamedValues(std::string_view text, std::vector<std::pair<size_t, size_t>>& ranges) {
  size_t i = 0;
  while (i < text.size()) {
    if (!IsWordChar(text[i])) {
      ++i;
      continue;
    }
    const size_t wordStart = i;
    while (i < text.size() && IsWordChar(text[i])) ++i;
    if (!IsSecretName(text.substr(wordStart, i - wordStart))) continue;
    size_t p = i;
    while (p < text.size() && (text[p] == ' ' || text[p] == ')')) ++p;
    if (p >= text.size() || text[p] != '=') continue;
    ++p;
    while (p < text.size() && text[p] == ' ') ++p;
    if (p >= text.size()) continue;
    if (text[p] == '\'' || text[p] == '"') {
      // The quotes stay, so that the line still reads as SQL; what stood between them goes.
      const size_t end = LiteralContentEnd(text, p);
      if (end > p + 1) ranges.emplace_back(p + 1, end);
      i = end + 1;
    } else {
      size_t end = p;
      while (end < text.size() && !(text[end] == '&' || text[end] == ';' || text[end] == ',' || text[end] == ')' ||
                                    text[end] == '(' || text[end] == '"' || text[end] == '\'' ||
                                    static_cast<unsigned char>(text[end]) <= ' '))
        ++end;
      // A function call (timetmppassword=now()) is an expression, not a value.
      const bool call = end < text.size() && text[end] == '(';
      if (end > p && !call) ranges.emplace_back(p, end);
      i = end;
    }
  }
}

// Runs of exactly 32 hex digits that stand alone (no letter or digit on either side).
void FindDigests(std::string_view text, std::vector<std::pair<size_t, size_t>>& ranges) {
  size_t i = 0;
  while (i < text.size()) {
    if (!IsAlnum(text[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && IsAlnum(text[i])) ++i;
    if (i - start == 32 && std::all_of(text.begin() + start, text.begin() + i, IsHex)) ranges.emplace_back(start, i);
  }
}

}  // namespace

AnsiString TProgramLog::MaskSecrets(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> ranges;
  FindNamedValues(text, ranges);
  FindDigests(text, ranges);
  if (ranges.empty()) return AnsiString(text);
  std::sort(ranges.begin(), ranges.end());
  AnsiString out;
  out.reserve(text.size());
  size_t pos = 0;
  for (const auto& [begin, end] : ranges) {
    if (end <= pos) continue;  // inside a range already masked
    if (begin >= pos) {
      out.append(text.substr(pos, begin - pos));
      out += "********";
    }
    pos = end;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

// ---------------------------------------------------------------- the log file

TProgramLog::TProgramLog(const WideString& folder) : folder_(folder) {}

void TProgramLog::SetFolder(const WideString& folder) {
  std::lock_guard lock(mu_);
  folder_ = folder;
}

WideString TProgramLog::Folder() const {
  std::lock_guard lock(mu_);
  return folder_;
}

WideString TProgramLog::FileName() const {
  std::lock_guard lock(mu_);
  return folder_.empty() ? WideString() : folder_ + u"zorv.log";
}

void TProgramLog::WriteLog(const AnsiString& text) {
  AnsiString line = vcl::DateTimeToStr(vcl::Now());
  line += ": ";
  line += MaskSecrets(text);
  line += "\r\n";
  std::lock_guard lock(mu_);
  if (folder_.empty()) return;
  const std::string path = foundation::ToFsPath(folder_ + u"zorv.log");
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  WriteAll(fd, line.data(), line.size());
  close(fd);
}

void TProgramLog::TrimLogFile(const WideString& path) {
  std::lock_guard lock(mu_);
  const std::string logPath = foundation::ToFsPath(path);
  struct stat st {};
  if (stat(logPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const int64_t size = st.st_size;
  if (size <= static_cast<int64_t>(kTrimAbove)) return;

  FilePtr in(fopen(logPath.c_str(), "rbe"));
  if (!in) return;
  const std::string tmpPath = foundation::ToFsPath(TTools::ChangeFileExt(path, u".tmp"));
  FilePtr out(fopen(tmpPath.c_str(), "wbe"));
  if (!out) return;

  // Pieces as a line reader with a 2048-byte buffer takes them: up to and including a line feed,
  // at most 2047 bytes. The first piece that reaches the boundary and everything after it are kept.
  const int64_t boundary = size - static_cast<int64_t>(kKeepBytes);
  int64_t read = 0, pieceStart = 0;
  int pieceLength = 0;
  int c;
  while ((c = getc_unlocked(in.get())) != EOF) {
    ++read;
    ++pieceLength;
    if (c == '\n' || pieceLength == kPieceBytes) {
      if (read >= boundary) break;
      pieceStart = read;
      pieceLength = 0;
    }
  }
  if (fseeko(in.get(), pieceStart, SEEK_SET) != 0) {
    out.reset();
    unlink(tmpPath.c_str());
    return;
  }
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    const size_t n = fread(buffer.data(), 1, buffer.size(), in.get());
    if (n > 0 && fwrite(buffer.data(), 1, n, out.get()) != n) ok = false;
    if (n < buffer.size()) break;
  }
  ok = ok && !ferror(in.get());
  in.reset();
  ok = fflush(out.get()) == 0 && ok;
  ok = fclose(out.release()) == 0 && ok;
  // The shortened copy replaces the log in one step; a failed copy leaves the log as it was.
  if (!ok || rename(tmpPath.c_str(), logPath.c_str()) != 0) unlink(tmpPath.c_str());
}
