#pragma once
// File helpers shared by the dictionary and lesson stores: replacing a file only when its new
// content is whole, a buffered field reader for the large dictionary files, the content checksum
// over a buffer, and the sorted listing of a folder.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "client/foundation/IOTools.h"
#include "client/foundation/IniFileZORV.h"
#include "platform/vcl/Strings.h"

namespace lessons {

// Runs a store's busy hook for a scope: on at the start, off on every way out.
class TBusyScope {
 public:
  explicit TBusyScope(const std::function<void(bool)>& busy) : busy_(busy) {
    if (busy_) busy_(true);
  }
  ~TBusyScope() {
    if (busy_) busy_(false);
  }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  const std::function<void(bool)>& busy_;
};

// A new file written beside its target and renamed over it only when whole, so that a failed or
// interrupted write leaves the old file as it was. Not finished = removed by the destructor.
class TFileReplacement {
 public:
  TFileReplacement() = default;
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  // Creates the temporary file: under tempPath when given (a stale file of that name is replaced),
  // else under a fresh name "<target>.tmp-XXXXXX". bufferSize > 0 gives the stream that buffer.
  bool Open(const WideString& target, const WideString& tempPath = {}, size_t bufferSize = 0);
  FILE* File() const { return file_; }
  // Flushes, makes the data durable and closes; false (and the temporary file removed) on failure.
  bool Finish();
  // Renames the finished file over the target; false (and the temporary file removed) on failure.
  bool Replace();
  bool Commit() { return Finish() && Replace(); }
  // Finish for the files of one step: all flushed, then their data made durable side by side (a
  // busy disk serves the syncs together rather than one after the other), then closed. False when
  // any failed; all are then discarded, so no file of the step can be put in place.
  static bool FinishAll(std::span<TFileReplacement> files);
  // Closes and removes the temporary file.
  void Discard();

 private:
  WideString target_;
  std::string tempFs_;
  FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  bool pending_ = false;  // a temporary file exists that is ours to remove
};

// Makes the renames in a folder durable; failures are ignored (the files themselves are whole).
void SyncFolder(const WideString& folder);

// The key under which a store's INI file keeps a data file's checksum.
inline const char* const kCrcKey = "CRC";

// The store content checksum (TIOTools::FileChecksum) of a whole file, read in large blocks.
// A file that cannot be opened gives the seed, as there.
int32_t ContentChecksum(const WideString& path);

// The regular files of a folder whose names end in suffix, as names, in byte order of the name.
std::vector<WideString> ListFolder(const WideString& folder, const WideString& suffix);

bool FileExists(const WideString& path);
bool RemoveFile(const WideString& path);
// Copies source to target, replacing it; a failed copy leaves no partial target.
bool CopyFileOver(const WideString& source, const WideString& target);
// Renames source over target.
bool RenameOver(const WideString& source, const WideString& target);

// An INI file that takes several entries with one rewrite (every single write rewrites the file).
class TIniBatch : public TIniFileZORV {
 public:
  using TIniFileZORV::TIniFileZORV;
  // Sets each entry, replacing the value of an entry that is there; false when the file was not
  // rewritten.
  bool WriteStrings(const std::vector<TIniLine>& lines);
};

// Reads the fields of a data file through a large buffer, by the rules of TIOTools: little-endian
// integers, strings of 0..16000 bytes behind an int32 length, wide strings UTF-8 and substituted.
// The first failure reports "ERR#TOOLSIO_READ" (unless quiet) and every later read fails too.
class TFieldReader {
 public:
  static constexpr size_t kBufferSize = 1 << 20;

  // buffer: kept by the caller from one file to the next.
  TFieldReader(FILE* file, const TIOTools::Reporter& reporter, std::vector<char>& buffer);
  TFieldReader(const TFieldReader&) = delete;
  TFieldReader& operator=(const TFieldReader&) = delete;

  bool Int32(int32_t& value);
  bool Int64(int64_t& value);
  bool Byte(uint8_t& value);
  bool Bool(bool& value);
  bool String(AnsiString& value);
  bool Wide(WideString& value);
  // Fails the reader for a value the layout does not allow (a negative count).
  bool Reject() { return Fail(); }
  // Bytes left in the file from the current position (for sizing reservations).
  uint64_t Remaining() const;

 private:
  bool Need(size_t count);
  bool Fail();

  FILE* file_;
  const TIOTools::Reporter& reporter_;
  std::vector<char>& buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t fileLeft_ = 0;  // bytes of the file not yet in the buffer
  bool failed_ = false;
  unsigned char toPlain_[256];
};

}  // namespace lessons
