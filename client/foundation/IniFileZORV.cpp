#include "client/foundation/IniFileZORV.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>

#include "client/foundation/FileSystem.h"
#include "platform/vcl/Clock.h"

namespace {

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

std::mutex hookMutex;
std::shared_ptr<const TIniFileZORV::TWaitHook> waitHook;

std::shared_ptr<const TIniFileZORV::TWaitHook> CurrentWaitHook() {
  std::lock_guard<std::mutex> lock(hookMutex);
  return waitHook;
}

// The files this thread is waiting for while its wait hook runs.
thread_local std::vector<std::string> waitingFor;

}  // namespace

void TIniFileZORV::SetWaitHook(TWaitHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex);
  waitHook = hook ? std::make_shared<const TWaitHook>(std::move(hook)) : nullptr;
}

TIniFileZORV::TIniFileZORV(const WideString& path) : path_(path) {}

TIniFileZORV::TIniFileZORV(const WideString& path, bool cached) : path_(path), cached_(cached) {
  if (cached_) Load(false);
}

TIniFileZORV::~TIniFileZORV() { Release(); }

// ---------------------------------------------------------------- taking and reading the file

bool TIniFileZORV::Open() {
  const std::string fsPath = foundation::ToFsPath(path_);
  const int flags = (cached_ ? O_RDONLY : O_RDWR) | O_CREAT | O_CLOEXEC;
  // A cached load only reads: readers share the file, and only a writer keeps them out.
  const int lock = (cached_ ? LOCK_SH : LOCK_EX) | LOCK_NB;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    // A file that was replaced by another writer's rewrite while we waited for it is stale: reopen.
    for (int reopen = 0; reopen < 100; ++reopen) {
      const int fd = open(fsPath.c_str(), flags, 0666);
      if (fd < 0) break;
      if (flock(fd, lock) != 0) {
        close(fd);
        break;
      }
      struct stat held {}, named {};
      if (fstat(fd, &held) == 0 && stat(fsPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        fd_ = fd;
        return true;
      }
      close(fd);
    }
    if (attempt == kOpenAttempts) break;
    // Between attempts the hook may handle messages; a handler that takes this same file again
    // only waits. The waiting goes through the program's clock.
    const auto hook = CurrentWaitHook();
    if (hook && std::find(waitingFor.begin(), waitingFor.end(), fsPath) == waitingFor.end()) {
      waitingFor.push_back(fsPath);
      const std::unique_ptr<void, void (*)(void*)> pop(&waitingFor, [](void*) { waitingFor.pop_back(); });
      (*hook)();
    }
    Sleep(kRetryWaitMs);
  }
  return false;
}

void TIniFileZORV::Release() {
  if (fd_ >= 0) close(fd_);  // also lets the lock go
  fd_ = -1;
}

void TIniFileZORV::Load(bool keepOpen) {
  Clear();
  damaged_ = false;
  cut_.clear();
  if (!Open()) return;
  std::string text;
  char chunk[16384];
  lseek(fd_, 0, SEEK_SET);
  for (;;) {
    const ssize_t r = read(fd_, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // a short read parses what arrived
    text.append(chunk, static_cast<size_t>(r));
  }
  if (!keepOpen) Release();
  Parse(text);
  std::stable_sort(entries_.begin(), entries_.end(), CompareLines);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TIniLine& line = entries_[i];
    const bool first = i == 0 || entries_[i - 1].Section != line.Section || entries_[i - 1].Key != line.Key;
    if (first && line.Cut) cut_.emplace_back(line.Section, line.Key);
  }
}

void TIniFileZORV::Parse(const std::string& whole) {
  const std::string_view text(whole.c_str());  // the text ends at a zero byte
  damaged_ = text.size() != whole.size();
  AnsiString section;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find_first_of("\r\n", p);
    if (e == std::string_view::npos) e = text.size();
    // An empty line, or one that begins with a lone CR or LF, ends the reading.
    if (e == p) {
      unreadTail_.assign(text.substr(p));
      damaged_ = true;
      return;
    }
    const bool whole = text.compare(e, 2, "\r\n") == 0;
    damaged_ = damaged_ || !whole;
    size_t b = p;
    while (b < e && IsTrimmed(text[b])) ++b;
    while (e > b && IsTrimmed(text[e - 1])) --e;
    const std::string_view line = text.substr(b, e - b);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section.assign(line.substr(1, line.size() - 2));
    } else if (!section.empty()) {
      const size_t eq = line.find('=');
      if (eq != std::string_view::npos) {
        entries_.push_back({section, AnsiString(line.substr(0, eq)), AnsiString(line.substr(eq + 1)), !whole});
      }
    }
    const size_t crlf = text.find("\r\n", p);
    if (crlf == std::string_view::npos) return;
    p = crlf + 2;
  }
}

bool TIniFileZORV::CompareLines(const TIniLine& a, const TIniLine& b) {
  // std::string compares as unsigned bytes; a prefix sorts first.
  const int c = a.Section.compare(b.Section);
  return c != 0 ? c < 0 : a.Key.compare(b.Key) < 0;
}

void TIniFileZORV::Clear() {
  entries_.clear();
  unreadTail_.clear();
}

bool TIniFileZORV::IsCut(const AnsiString& section, const AnsiString& key) const {
  return std::find(cut_.begin(), cut_.end(), std::make_pair(section, key)) != cut_.end();
}

// ---------------------------------------------------------------- rewriting the file

bool TIniFileZORV::Save() {
  if (fd_ < 0) {
    Clear();
    return false;
  }
  std::string text;
  const AnsiString* previous = nullptr;
  for (const TIniLine& line : entries_) {
    if (previous ? *previous != line.Section : !line.Section.empty()) text += "[" + line.Section + "]\r\n";
    // A cut entry ends in a lone CR, which every reader takes as a line that is not whole.
    text += line.Key + "=" + line.Value + (line.Cut ? "\r\r\n" : "\r\n");
    previous = &line.Section;
  }
  text += unreadTail_;

  // Written beside the file and renamed over it while the old file is still held, so that a full
  // disk or a death in the middle leaves the old file whole and no other opener sees a partial one.
  const std::string fsPath = foundation::ToFsPath(path_);
  std::string temp = fsPath + ".tmp-XXXXXX";
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  bool saved = false;
  if (out >= 0) {
    struct stat held {};
    if (fstat(fd_, &held) == 0) fchmod(out, held.st_mode & 07777);
    const bool written = WriteAll(out, text) && fdatasync(out) == 0;
    const bool closed = close(out) == 0;
    saved = written && closed && rename(temp.c_str(), fsPath.c_str()) == 0;
    if (!saved) unlink(temp.c_str());
  }
  Release();
  Clear();
  return saved;
}

// ---------------------------------------------------------------- operations

AnsiString TIniFileZORV::ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) {
  if (!cached_) Load(false);
  const TIniLine probe{section, key, {}};
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), probe, CompareLines);
  const AnsiString result =
      (it != entries_.end() && it->Section == section && it->Key == key) ? it->Value : def;
  if (!cached_) Clear();
  return result;
}

bool TIniFileZORV::WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value) {
  if (cached_) return true;
  Load(true);
  bool matched = false;
  for (TIniLine& line : entries_) {
    if (line.Section == section && line.Key == key) {
      line.Value = value;
      line.Cut = false;
      matched = true;
    }
  }
  if (!matched) {
    entries_.push_back({section, key, value, false});
    std::stable_sort(entries_.begin(), entries_.end(), CompareLines);
  }
  return Save();
}

WideString TIniFileZORV::ReadWideString(const AnsiString& section, const AnsiString& key, const WideString& def) {
  return vcl::Utf8ToWide(ReadString(section, key, vcl::WideToUtf8(def)));
}

bool TIniFileZORV::WriteWideString(const AnsiString& section, const AnsiString& key, const WideString& value) {
  return WriteString(section, key, vcl::WideToUtf8(value));
}

int32_t TIniFileZORV::ReadInteger(const AnsiString& section, const AnsiString& key, int32_t def) {
  long long v;
  if (!vcl::TryStrToInt(ReadString(section, key, vcl::IntToStr(def)), v) || v < INT32_MIN || v > INT32_MAX)
    return def;
  return static_cast<int32_t>(v);
}

bool TIniFileZORV::WriteInteger(const AnsiString& section, const AnsiString& key, int32_t value) {
  return WriteString(section, key, vcl::IntToStr(value));
}

bool TIniFileZORV::ReadBool(const AnsiString& section, const AnsiString& key, bool def) {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFileZORV::WriteBool(const AnsiString& section, const AnsiString& key, bool value) {
  return WriteInteger(section, key, value ? 1 : 0);
}

bool TIniFileZORV::EraseSection(const AnsiString& section) {
  if (cached_) return true;
  Load(true);
  std::erase_if(entries_, [&](const TIniLine& line) { return line.Section == section; });
  return Save();
}

void TIniFileZORV::ReadSectionValues(const AnsiString& section, std::vector<AnsiString>& list) {
  list.clear();
  if (!cached_) Load(false);
  for (const TIniLine& line : entries_)
    if (line.Section == section) list.push_back(line.Key + "=" + line.Value);
  if (!cached_) Clear();
}
