// TTools: program and environment, folders and files, path parts, temporary files, dates,
// MP3 tags, gzip, smiley markers, web language codes, the scrambled word list and XML paths.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <pugixml.hpp>
#include <random>
#include <stdexcept>

#include "platform/win/Folders.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/Tools.h"

using foundation::FromFsPath;
using foundation::ToFsPath;

namespace {

// Windows-style wildcard match: "*" any run, "?" one character; a trailing ".*" also matches no extension.
bool WildMatch(std::string_view pattern, std::string_view name) {
  // Greedy matching with one backtrack point: star is the last "*" seen, and mark is the name
  // position it currently covers up to. On a mismatch the star absorbs one more character and
  // matching resumes after it. Example: "*.txt" against "a.b.txt" first fails at "b", then the
  // star grows until ".txt" lines up with the end.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end of the pattern match the empty rest. ".*" is the only other tail
  // accepted, so "readme.*" also finds "readme".
  if (p == pattern.size()) return true;
  return pattern.substr(p) == ".*";
}

// What a directory search for the path or pattern finds first.
bool FindFirst(const WideString& pathOrPattern, struct stat& st) {
  // When the file name has no wildcard, the path is stat-ed directly, following links. Otherwise
  // the folder part, or the current folder when there is none, is read. The first entry in readdir
  // order whose name matches and can be stat-ed wins, and "." and ".." never match. The match runs
  // on file-system bytes and is case-sensitive.
  const WideString name = TTools::ExtractFileName(pathOrPattern);
  if (name.find_first_of(u"*?") == WideString::npos)
    return !pathOrPattern.empty() && stat(ToFsPath(pathOrPattern).c_str(), &st) == 0;
  const WideString folder = TTools::ExtractFilePath(pathOrPattern);
  const std::string fsFolder = folder.empty() ? "." : ToFsPath(folder);
  const std::string fsPattern = ToFsPath(name);
  DIR* dir = opendir(fsFolder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!WildMatch(fsPattern, e->d_name)) continue;
    // fstatat works relative to the open folder and follows links. An entry that vanished since
    // readdir is skipped, and the search goes on.
    if (fstatat(dirfd(dir), e->d_name, &st, 0) == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Removes depth first: files and links are unlinked, and folders are emptied and then removed.
// Failures are ignored, so a folder that still holds a file stays.
void DeleteTree(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      const std::string child = path + "/" + e->d_name;
      struct stat st {};
      // lstat: a link to a folder is removed, never followed.
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        DeleteTree(child);
      else
        unlink(child.c_str());
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

// Inserts text before the 1-based position, appending when the position is past the end.
void InsertAt(AnsiString& s, size_t pos1, char c) {
  const size_t at = pos1 - 1;
  if (at >= s.size())
    s += c;
  else
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), c);
}

// The numbers and literals of the scan format "%d-%d-%d %d:%d:%d".
class DateScanner {
 public:
  // The methods consume the text from the front in call order, and ParseDateTime chains them in
  // the order of the format.
  explicit DateScanner(std::string_view s) : p_(s.data()), e_(s.data() + s.size()) {}
  // Skips leading blanks and takes an optional sign. Digits are read until the value reaches
  // 1000000000, and a number that long fails instead of overflowing int. Example: "  -12x" gives
  // -12 and stops at "x".
  bool Number(int& out) {
    while (p_ < e_ && std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    bool neg = false;
    if (p_ < e_ && (*p_ == '-' || *p_ == '+')) neg = *p_++ == '-';
    const char* start = p_;
    long long v = 0;
    while (p_ < e_ && *p_ >= '0' && *p_ <= '9' && v < 1000000000) v = v * 10 + (*p_++ - '0');
    if (p_ == start) return false;
    if (v >= 1000000000) return false;  // beyond every valid field
    out = static_cast<int>(neg ? -v : v);
    return true;
  }
  bool Literal(char c) {
    if (p_ < e_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  void Blanks() {
    while (p_ < e_ && std::isspace(static_cast<unsigned char>(*p_))) ++p_;
  }

 private:
  const char* p_;
  const char* e_;
};

}  // namespace

// ---------------------------------------------------------------- program and environment

WideString TTools::GetExePath() {
  std::error_code ec;
  // The path comes from the kernel's link to the running executable and is empty on failure; it is
  // also kept in exePath_.
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  exePath_ = ec ? WideString() : FromFsPath(p.string());
  return exePath_;
}

WideString TTools::GetEnvVar(const WideString& name) {
  // ALLUSERSPROFILE and APPDATA read as the platform's folder stand-ins.
  const auto v = win::EnvironmentVariable(ToFsPath(name));
  return v ? vcl::Utf8ToWide(*v) : WideString();
}

// ---------------------------------------------------------------- folders and files

bool TTools::ForceDirectories(const WideString& path) {
  // Trailing slashes are removed first, so "a/b/" and "a/b" are the same. Parents are made first,
  // by recursion: for "a/b/c", ExtractFilePath gives "a/b/", which the next call trims to "a/b".
  // The size check ends the recursion for a name with no slash, whose parent is empty. A failed
  // mkdir still succeeds when the folder exists by then.
  WideString dir = path;
  while (!dir.empty() && dir.back() == u'/') dir.pop_back();
  if (dir.empty() || DirectoryExists(dir)) return true;
  WideString parent = ExtractFilePath(dir);
  if (parent.size() < dir.size() && !ForceDirectories(parent)) return false;
  return mkdir(ToFsPath(dir).c_str(), 0777) == 0 || DirectoryExists(dir);
}

void TTools::DeleteDirectory(const WideString& path) {
  // Trailing slashes are dropped, but a lone "/" is kept. lstat examines the link itself, so a
  // missing path returns quietly and a link is never followed.
  std::string p = ToFsPath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  if (p.empty() || lstat(p.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode))
    unlink(p.c_str());  // a link goes, what it points to stays
  else
    DeleteTree(p);
}

bool TTools::DirectoryExists(const WideString& path) {
  struct stat st {};
  return !path.empty() && stat(ToFsPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool TTools::FileExists(const WideString& pathOrPattern) {
  struct stat st {};
  return FindFirst(pathOrPattern, st);
}

uint32_t TTools::GetFileSize(const WideString& pathOrPattern) {
  struct stat st {};
  // Uses the same search as FileExists, so a pattern measures its first match. Folders and missing
  // files give 0, and sizes of 4 GiB or more keep only their low 32 bits.
  if (!FindFirst(pathOrPattern, st) || S_ISDIR(st.st_mode)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
}

bool TTools::MoveFile(const WideString& source, const WideString& target) {
  const std::string from = ToFsPath(source), to = ToFsPath(target);
  // A rename replaces the target whole; only across file systems is it a copy and a delete.
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  // Any error except a move across devices fails without copying.
  if (errno != EXDEV) return false;
  std::error_code ec;
  // The source is deleted only after a full copy. If the unlink fails, the file exists in both
  // places and false is returned.
  if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec)) return false;
  return unlink(from.c_str()) == 0;
}

void TTools::MoveFileIfMissing(const WideString& sourceFolder, const WideString& targetFolder,
                               std::string_view fileName) {
  // The ANSI file name is appended to both folders as given. When the target already exists, the
  // source is deleted instead of moved, so the existing target wins.
  const WideString name = vcl::AnsiToWide(fileName);
  const WideString source = sourceFolder + name, target = targetFolder + name;
  if (!FileExists(source)) return;
  if (FileExists(target))
    unlink(ToFsPath(source).c_str());
  else
    MoveFile(source, target);
}

// ---------------------------------------------------------------- path parts

int TTools::LastDelimiter(const WideString& delimiters, const WideString& text) {
  // Returns a 1-based position, or 0 when no delimiter is present. The result is therefore also
  // the length of the text up to and including the delimiter: "/" in "a/b.txt" gives 2.
  const size_t pos = text.find_last_of(delimiters);
  return pos == WideString::npos ? 0 : static_cast<int>(pos) + 1;
}

WideString TTools::ExtractFilePath(const WideString& path) {
  // Keeps the trailing slash: "a/b.txt" gives "a/", and a name without a folder gives "".
  return path.substr(0, static_cast<size_t>(LastDelimiter(u"/", path)));
}

WideString TTools::ExtractFileName(const WideString& path) {
  return path.substr(static_cast<size_t>(LastDelimiter(u"/", path)));
}

WideString TTools::ExtractFileExt(const WideString& path) {
  // The last "." counts only when no "/" follows it: "a/b.txt" gives ".txt", while "a.d/b" and "b"
  // give "".
  const int i = LastDelimiter(u"./", path);
  if (i > 0 && path[static_cast<size_t>(i - 1)] == u'.') return path.substr(static_cast<size_t>(i - 1));
  return {};
}

WideString TTools::ChangeFileExt(const WideString& path, const WideString& extension) {
  // "a/b.txt" with ".mp3" gives "a/b.mp3", and "a/b" without an extension also gives "a/b.mp3".
  const int i = LastDelimiter(u"./", path);
  const size_t keep = (i > 0 && path[static_cast<size_t>(i - 1)] == u'.') ? static_cast<size_t>(i - 1) : path.size();
  return path.substr(0, keep) + extension;
}

// ---------------------------------------------------------------- temporary files

bool TTools::MakeTempFile(WideString& path, std::string_view extension) {
  // The extension may come from a server (a blob's type): it must stay one name in our folder.
  if (extension.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) return false;
  const WideString folder = foundation::PrivateTempFolder();
  if (folder.empty()) return false;
  const WideString ext = extension.empty() ? WideString(u".tmp") : u"." + vcl::AnsiToWide(extension);
  // Each thread has one generator, seeded once. Draws from 0 to 0xFFFF are written as four
  // upper-case hex digits after "ZOR". Up to 65536 names are tried, and any error other than an
  // existing name ends the search at once.
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<unsigned> draw(0, 0xFFFF);
  for (int attempt = 0; attempt < 65536; ++attempt) {
    char unique[5];
    std::snprintf(unique, sizeof unique, "%04X", draw(gen));
    const WideString candidate = folder + u"ZOR" + vcl::Utf8ToWide(unique) + ext;
    // Exclusive creation under the final name: no other file is replaced and no ".tmp" is left.
    const int fd = open(ToFsPath(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      path = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Removes every non-folder entry whose name starts with "ZOR", the prefix MakeTempFile uses. With
// AT_SYMLINK_NOFOLLOW a link counts as a file, so the link is removed and its target stays.
void TTools::DeleteTempFiles() {
  const WideString folder = foundation::PrivateTempFolder();
  if (folder.empty()) return;
  const std::string fsFolder = ToFsPath(folder);
  DIR* dir = opendir(fsFolder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "ZOR", 3) != 0) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      unlinkat(dirfd(dir), e->d_name, 0);
  }
  closedir(dir);
}

// ---------------------------------------------------------------- dates

void TTools::ParseDateTime(std::string_view text, TDateTime& out) {
  // Blanks are allowed before each number, leading zeros are optional, and any text after the
  // seconds is ignored. This accepts what FormatDateTime writes.
  DateScanner s(text);
  int y, mo, d, h, mi, sec;
  const bool read = s.Number(y) && s.Literal('-') && s.Number(mo) && s.Literal('-') && s.Number(d) &&
                    (s.Blanks(), s.Number(h)) && s.Literal(':') && s.Number(mi) && s.Literal(':') && s.Number(sec);
  if (!read) throw std::invalid_argument("not a date and time: " + std::string(text));
  TDateTime date;
  // TryEncodeDate checks the days of the month and leap years, and the time is range-checked here,
  // so a 60th second is rejected. Both a malformed text and an invalid value throw
  // std::invalid_argument.
  if (!vcl::TryEncodeDate(y, mo, d, date) || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59)
    throw std::invalid_argument("not a valid date and time: " + std::string(text));
  out = date + vcl::EncodeTime(h, mi, sec, 0);
}

void TTools::FormatDateTime(TDateTime value, AnsiString& out) {
  int y, mo, d, h, mi, s, ms;
  vcl::DecodeDate(value, y, mo, d);
  vcl::DecodeTime(value, h, mi, s, ms);
  char buf[80];
  // Writes without zero padding, in the order ParseDateTime reads, so the two round trip to the
  // second; milliseconds are dropped.
  std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d", y, mo, d, h, mi, s);
  out = buf;
}

TDateTime TTools::DatePart(TDateTime value) {
  // Truncation drops the time of day and keeps the whole days; the result is also remembered in
  // lastDate_.
  lastDate_ = std::trunc(value);
  return lastDate_;
}

AnsiString TTools::FormatFileDate(AnsiString& text) {
  // The user's date separator (Hungarian locale).
  InsertAt(text, 5, '.');
  InsertAt(text, 8, '.');
  InsertAt(text, 11, '.');
  return text;
}

AnsiString TTools::FormatFileTime(AnsiString& text) {
  // "HHMMSS" becomes "HH:MM:SS", changed in place and returned.
  InsertAt(text, 3, ':');
  InsertAt(text, 6, ':');
  return text;
}

// ---------------------------------------------------------------- MP3 tags

int TTools::ID3v2Size(const char* data, int length) {
  // The tag size is in bytes 6 to 9, seven bits each. A byte with its top bit set is not a valid
  // size and gives 0. Example: bytes 00 00 02 01 give 2×128+1 = 257, plus the 10-byte header, so
  // 267 bytes are skipped. Data shorter than a header or without the "ID3" mark also give 0.
  if (length < 10 || std::memcmp(data, "ID3", 3) != 0) return 0;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(data);
  int size = 0;
  for (int i = 6; i < 10; ++i) {
    if (b[i] & 0x80) return 0;
    size = size << 7 | b[i];
  }
  return size + 10;
}

bool TTools::HasID3v1Tag(const char* data, int length) {
  // An ID3v1 tag is the last 128 bytes and starts with "TAG".
  return length >= 128 && std::memcmp(data + length - 128, "TAG", 3) == 0;
}

// Returns a pointer into data, offset past the front tag, so the result stays valid only as long
// as data does.
const char* TTools::StripMp3Tags(const char* data, int length, int& newLength) {
  if (length <= 0) {
    newLength = 0;
    return data;
  }
  // Tag sizes that claim more than the data hold leave no audio, never a read past the end.
  const int front = std::min(ID3v2Size(data, length), length);
  const int back = HasID3v1Tag(data, length) ? length - 128 : length;
  newLength = std::max(0, back - front);
  return data + front;
}

// ---------------------------------------------------------------- gzip

bool TTools::Gunzip(char*& buffer, int& length, int64_t maxBytes) {
  // Takes ownership of buffer, which must come from new[]. It is freed in every case and replaced
  // by a new array holding the output and a terminating NUL. On failure the array is an empty
  // string, length is 0 and the result is false.
  const size_t in = length > 0 ? static_cast<size_t>(length) : 0;
  // Example: maxBytes 100 gives most 101, so output that reaches 101 bytes counts as beyond the
  // limit and fails.
  const size_t most = static_cast<size_t>(std::max<int64_t>(maxBytes, 0)) + 1;  // one byte more shows "beyond"
  // The output goes straight into the array handed back, sized by the size the gzip trailer
  // records (of the last member, modulo 2^32; no more than deflate can expand the input): a reply
  // of tens of megabytes is then written once, into memory touched once. The size is only a hint;
  // a wrong one costs a copy.
  size_t hint = 0;
  // The smallest gzip stream is 18 bytes, a 10-byte header and an 8-byte trailer, so shorter input
  // has no trailer to read. The size sits little-endian in the last four bytes.
  if (in >= 18) {
    const auto* t = reinterpret_cast<const unsigned char*>(buffer) + in - 4;
    hint = static_cast<size_t>(t[0]) | static_cast<size_t>(t[1]) << 8 | static_cast<size_t>(t[2]) << 16 |
           static_cast<size_t>(t[3]) << 24;
  }
  // Example: 1000 input bytes whose trailer claims 5000000, with a limit of 10000000, get
  // min(5000000, 1097536, 10000001) + 1 = 1097537 bytes. A hint under 65536 still starts at 65536.
  size_t capacity = std::min({std::max<size_t>(hint, 65536), in * 1032 + 65536, most}) + 1;  // + the final NUL
  std::unique_ptr<char[]> out(new char[capacity]);  // not zeroed: inflate writes it
  size_t size = 0;
  z_stream zs{};
  // 16 + MAX_WBITS makes zlib expect a gzip header and trailer instead of a zlib stream.
  bool ok = inflateInit2(&zs, 16 + MAX_WBITS) == Z_OK;
  if (ok) {
    zs.next_in = reinterpret_cast<Bytef*>(buffer);
    zs.avail_in = static_cast<uInt>(in);
    int rc = Z_OK;
    while (rc == Z_OK) {
      // The array is full except for the byte kept for the NUL. It doubles, capped at most + 1,
      // and the output so far is copied over. Once the size has reached most, there is no room
      // left to grow, and it fails.
      if (size + 1 == capacity) {
        if (size >= most) {
          rc = Z_MEM_ERROR;
          break;
        }
        const size_t grown = std::min(capacity * 2, most + 1);
        std::unique_ptr<char[]> bigger(new char[grown]);
        std::memcpy(bigger.get(), out.get(), size);
        out = std::move(bigger);
        capacity = grown;
      }
      zs.next_out = reinterpret_cast<Bytef*>(out.get() + size);
      // avail_out is a 32-bit count, so each call gets at most 1 GiB of room; one byte always
      // stays free for the NUL.
      const auto room = static_cast<uInt>(std::min<size_t>(capacity - 1 - size, 1u << 30));
      zs.avail_out = room;
      rc = inflate(&zs, Z_NO_FLUSH);
      size += room - zs.avail_out;
      // most - 1 equals maxBytes, so the first byte beyond the limit stops inflating.
      if (size > most - 1) {
        rc = Z_MEM_ERROR;
        break;
      }
      // Input used up before the end of the member: the data are cut short.
      if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) rc = Z_BUF_ERROR;
    }
    // Only a complete member counts. A zlib error, a truncated stream or the size limit all end in
    // false.
    ok = rc == Z_STREAM_END;
    inflateEnd(&zs);
  }
  delete[] buffer;
  if (!ok) size = 0;
  out[size] = '\0';
  buffer = out.release();
  length = static_cast<int>(size);
  return ok;
}

// ---------------------------------------------------------------- text

void TTools::StripSmileyMarkers(WideString& text) {
  // Removes the markers ":::0:::" to ":::31:::"; markers with other numbers stay.
  for (int n = 0; n < 32; ++n) ReplaceAll(text, u":::" + vcl::IntToWide(n) + u":::", WideString());
}

AnsiString TTools::LangToWebCode(std::string_view code) {
  static const struct {
    const char* code;
    const char* web;
  } kTable[] = {{"ara", "ar"}, {"chi", "zh"}, {"cze", "cs"}, {"fra", "fr"}, {"ger", "de"}, {"gre", "el"},
                {"hin", "hi"}, {"hun", "hu"}, {"ita", "it"}, {"jpn", "jp"}, {"kor", "ko"}, {"pol", "pl"},
                {"por", "pt"}, {"rom", "ro"}, {"rus", "ru"}, {"spa", "es"}, {"sve", "sv"}, {"vie", "vi"}};
  // Codes are matched case-insensitively, and an unknown or empty code gives "en".
  const AnsiString lower = vcl::LowerCaseAscii(code);
  for (const auto& e : kTable)
    if (lower == e.code) return e.web;
  return "en";
}

// ---------------------------------------------------------------- files of the program

bool TTools::ReadScrambledFile(const WideString& path, char*& buffer, int& length) {
  // Reads a whole regular file and refuses one larger than an int can count. A read error or an
  // early end keeps what was read, and length is the byte count actually read. Each byte is XORed
  // with kWordListKey, cycling through its eight bytes by position, so the same step applied again
  // restores the input. The array comes from new[] and belongs to the caller; an empty file still
  // gets a one-byte array.
  const int fd = open(ToFsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > std::numeric_limits<int>::max()) {
    close(fd);
    return false;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  char* data = new char[size ? size : 1];
  size_t got = 0;
  while (got < size) {
    const ssize_t r = read(fd, data + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  for (size_t i = 0; i < got; ++i) data[i] = static_cast<char>(data[i] ^ kWordListKey[i % 8]);
  buffer = data;
  length = static_cast<int>(got);
  return true;
}

// ---------------------------------------------------------------- XML

bool TTools::XmlGetValue(const pugi::xml_node& document, std::string_view path, WideString& text) {
  // Walks a slash-separated path of element names from the children of document, for example
  // "root/item(2)/name". Names are compared case-insensitively. "(n)" picks the n-th match
  // counting from 1, and no number or 0 picks the first. A missing step or malformed brackets give
  // false, a non-number between the brackets throws std::invalid_argument, and an empty path
  // succeeds with empty text.
  text.clear();
  if (path.empty()) return true;
  pugi::xml_node current = document;  // the current nodes are its children
  std::string_view rest = path;
  for (;;) {
    const size_t slash = rest.find('/');
    const bool last = slash == std::string_view::npos;
    const std::string_view step = last ? rest : rest.substr(0, slash);
    rest = last ? std::string_view() : rest.substr(slash + 1);

    std::string_view name = step;
    long long n = 0;
    const size_t open = step.find('('), close = step.find(')');
    if (open != std::string_view::npos || close != std::string_view::npos) {
      if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
      name = step.substr(0, open);
      if (!vcl::TryStrToInt(step.substr(open + 1, close - open - 1), n))
        throw std::invalid_argument("not an element number: " + std::string(step));
      if (n < 0) return false;
    }
    const WideString wanted = vcl::WideLowerCase(vcl::AnsiToWide(name));
    auto matches = [&](const pugi::xml_node& node) {
      return node.type() == pugi::node_element && vcl::WideLowerCase(vcl::Utf8ToWide(node.name())) == wanted;
    };

    pugi::xml_node found;
    long long seen = 0;
    for (pugi::xml_node child = current.first_child(); child; child = child.next_sibling()) {
      if (!matches(child)) continue;
      if (n == 0 || ++seen == n) {
        found = child;
        break;
      }
    }
    if (!found) return false;
    if (last) {
      // A numbered last step only checks that the element exists and leaves text empty.
      if (n >= 1) return true;
      std::string value;
      // The value joins the text and CDATA children. An element with any other child, such as a
      // nested element or a comment, gives true with empty text.
      for (pugi::xml_node child = found.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) return true;
        value += child.value();
      }
      text = vcl::Utf8ToWide(value);
      return true;
    }
    current = found;
  }
}
