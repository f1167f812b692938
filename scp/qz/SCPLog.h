#pragma once
// The library's diagnostic log, zorvscp.log. One process-wide object; every write does nothing
// until a file is open. A line is "yyyy/mm/dd hh:nn:ss - " (local time), its items, then a line
// feed. A thread's line is collected and written whole at EndLine, so lines of concurrent threads
// never mix.
//
// No secret reaches the file: texts that can hold one go through WriteMasked/WriteBody, which
// replace tickets, the values of the TICKET, REGTICKET and MORBPWD fields, the HMAC of the login messages and ticket
// signatures with a fixed mask, and keep only a bounded prefix of a long text.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/vcl/Strings.h"

namespace qz {

class SCPLog {
 public:
  static constexpr const char* kMask = "********";
  // Longest text a masked write keeps; what lies beyond is named by its length only.
  static constexpr size_t kMaxItemBytes = 8192;

  SCPLog() = default;
  ~SCPLog();
  SCPLog(const SCPLog&) = delete;
  SCPLog& operator=(const SCPLog&) = delete;

  // The process-wide log.
  static SCPLog& Get();

  // Creates the file, or empties an existing one (mode 0600). False when it cannot be opened.
  bool Open(const WideString& path);
  // Opens "zorvscp.log" in the data folder once per process; later calls keep the first file.
  // An empty folder opens nothing.
  bool OpenInFolder(const WideString& folder);
  bool IsOpen() const;
  void Close();

  SCPLog& BeginLine();
  SCPLog& EndLine();
  SCPLog& Write(const char* text);
  SCPLog& Write(std::string_view text);
  SCPLog& Write(const std::string& text) { return Write(std::string_view(text)); }
  SCPLog& Write(int value);
  SCPLog& Write(unsigned value);
  SCPLog& Write(long value);
  SCPLog& Write(unsigned long value);
  SCPLog& Write(long long value);
  SCPLog& Write(unsigned long long value);
  SCPLog& WriteBytes(const void* data, size_t len);
  // Prefix, then the formatted text; no line feed of its own.
  SCPLog& LogPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // "0x" and the value in upper-case hexadecimal digits.
  SCPLog& LogPointer(uintptr_t value);

  // The text with its secrets masked.
  SCPLog& WriteMasked(std::string_view text);
  // The text with its secrets masked and cut to kMaxItemBytes.
  SCPLog& WriteBody(std::string_view text);

  // A text with every secret it can hold replaced by kMask (rules in the source).
  static std::string Mask(std::string_view text);
  // At most kMaxItemBytes of the text, then "... (N more bytes)" when it was longer.
  static std::string Bounded(std::string_view text);
  // The line prefix for a wall time in milliseconds since 1970, in local time.
  static std::string Prefix(int64_t wallMs);

 private:
  std::string& Pending();
  void Append(std::string_view s);

  mutable std::mutex mu_;
  FILE* file_ = nullptr;
  std::unordered_map<std::thread::id, std::string> pending_;
};

// The one log, as the sources write to it.
inline SCPLog& Log() { return SCPLog::Get(); }

}  // namespace qz
