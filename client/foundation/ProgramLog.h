#pragma once
// TProgramLog: the program log "zorv.log" in the all-users data folder. Every part of the client
// writes to it, from any thread: one line per call, "<local date and time>: <text>" and CR LF.
// The file is opened and closed for every line, so a log moved or deleted while the program runs
// is simply created again.
//
// Nothing secret ever reaches the file: every line goes through MaskSecrets first.
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/vcl/Strings.h"

class TProgramLog {
 public:
  TProgramLog() = default;
  // folder: where "zorv.log" lives, with its trailing "/".
  explicit TProgramLog(const WideString& folder);
  TProgramLog(const TProgramLog&) = delete;
  TProgramLog& operator=(const TProgramLog&) = delete;

  // Until a folder is set there is nowhere to write, and lines are dropped.
  void SetFolder(const WideString& folder);
  WideString Folder() const;
  WideString FileName() const;

  // Appends one whole line; lines of concurrent callers never mix. A line that cannot be written
  // (folder missing or not writable) is dropped.
  void WriteLog(const AnsiString& text);

  // Shortens a log that has grown past kTrimAbove bytes: the file keeps its last kKeepBytes bytes
  // and, before them, the rest of the piece (up to kPieceBytes, ending at a line feed) in which that
  // boundary falls, so with ordinary lines it starts at a line start. A file that cannot be read or
  // rewritten is left as it was. Runs under the same lock as WriteLog, so no line is lost meanwhile.
  void TrimLogFile(const WideString& path);

  static constexpr uint32_t kTrimAbove = 16000000;
  static constexpr uint32_t kKeepBytes = 8000000;
  static constexpr int kPieceBytes = 2047;

  // Replaces what would give away a password, a password digest, a ticket or a one-time web
  // password with "********": values of such fields in addresses and forms ("pwd=", "tmppass=",
  // "ticket=" ...), SQL text literals compared with or assigned to a password column (also when
  // the text breaks off inside the literal), and every run of exactly 32 hex digits (the form of
  // every digest and web password of the service).
  static AnsiString MaskSecrets(std::string_view text);

 private:
  mutable std::mutex mu_;
  WideString folder_;
};
