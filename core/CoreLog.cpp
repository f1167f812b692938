/*
 * Writes timestamped entries and raw byte dumps to one append-mode log file whose path InitCoreLog
 * fixes once. Every writer shares one never-freed LogState under one mutex. The stream opens on
 * the first write after the path is known, so entries written before InitCoreLog, or with no
 * profile folder, are dropped. ResetCoreLogForTests returns the state to its initial form.
 */
#include "core/CoreLog.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/vcl/Clock.h"
#include "platform/win/Folders.h"

namespace qzcore {

namespace {

struct LogState {
  std::mutex mu;
  bool initialized = false;
  std::string path;
  FILE* stream = nullptr;
};

LogState& State() {
  static LogState* s = new LogState;  // never destroyed: late threads may still write
  return *s;
}

const char* BaseName(const char* file) {
  if (!file) return "";
  // Only '/' counts as a directory separator.
  const char* slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}

// Opens the stream on first use; a failed open is tried again at the next write.
FILE* Stream(LogState& s) {
  if (!s.stream && !s.path.empty()) s.stream = std::fopen(s.path.c_str(), "ab");
  return s.stream;
}

std::string LocalTimeText() {
  const int64_t ms = vcl::GetClock().WallMs();
  // Wall time from the program clock, cut to whole seconds; %x %X follow the C locale in use.
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%x %X", &tm);
  return std::string(buf, n);
}

}  // namespace

void InitCoreLog() {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.mu);
  if (s.initialized) return;
  s.initialized = true;
  // The path is set only when it is empty, so an empty profile folder leaves the path empty and
  // logging off.
  if (s.path.empty()) {
    const std::filesystem::path profile = win::AllUsersProfile();
    if (!profile.empty()) s.path = (profile / "Application Data" / "ZORV" / "zorvqzlogz.log").string();
  }
  std::printf("Logfilepath: %s\n", s.path.c_str());
  std::fflush(stdout);
}

std::string CoreLogPath() {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.mu);
  return s.path;
}

void ResetCoreLogForTests() {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.mu);
  if (s.stream) std::fclose(s.stream);
  s.stream = nullptr;
  s.path.clear();
  s.initialized = false;
}

void WriteLogLine(const char* sourceFile, int line, const char* format, ...) {
  char source[300];
  std::snprintf(source, sizeof source, "%s(%d)", BaseName(sourceFile), line);
  std::string entry = "\r\n";
  char field[320];
  std::snprintf(field, sizeof field, "%-30s", source);
  entry += field;
  entry += LocalTimeText();
  entry += ' ';
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  // The sizing pass runs on a copy because vsnprintf consumes the va_list. A message that formats
  // to nothing or fails leaves only the entry's header.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    std::string msg(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(msg.data(), msg.size(), format, ap);
    msg.resize(static_cast<size_t>(n));
    entry += msg;
  }
  va_end(ap);

  LogState& s = State();
  // Formatting happens before the lock, so the lock covers only opening and writing.
  std::lock_guard<std::mutex> g(s.mu);
  if (FILE* f = Stream(s)) {
    std::fwrite(entry.data(), 1, entry.size(), f);
    std::fflush(f);
  }
}

void LogHexDump(const char* sourceFile, int line, const void* data, int size, int extra) {
  char header[400];
  int n = std::snprintf(header, sizeof header, "\r\n----- %s(%d) %d bytes (%d) -----\r\n", BaseName(sourceFile), line,
                        size, extra);
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.mu);
  if (FILE* f = Stream(s)) {
    // snprintf returns the untruncated length, so n is clamped to what the header buffer actually
    // holds.
    std::fwrite(header, 1, static_cast<size_t>(std::min<int>(n, sizeof header - 1)), f);
    if (data && size > 0) std::fwrite(data, 1, static_cast<size_t>(size), f);
    std::fflush(f);
  }
}

}  // namespace qzcore
