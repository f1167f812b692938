#include "client/drills/history/HistoryFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "client/foundation/FileSystem.h"
#include "platform/win/PrivateFiles.h"

namespace drills {

WideString HistoryDateText(TDateTime time) { return vcl::AnsiToWide(vcl::DateTimeToStr(time)); }

WideString HistoryFloatText(double value) {
  // printf's "%.15g" without its locale lookups: every row of a page's file makes one.
  char text[40];
  const char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
  WideString out(static_cast<const char*>(text), end);
  for (char16_t& c : out)
    if (c == u'.') c = u',';
  return out;
}

}  // namespace drills

THistoryFile::THistoryFile(const WideString& folder, const char* fileName, TIOTools::Reporter reporter)
    : Folder(folder),
      FileName(folder + vcl::AnsiToWide(fileName)),
      IOTools(std::make_unique<TIOTools>(reporter)),
      reporter_(std::move(reporter)) {}

void THistoryFile::ShowLastError() {
  if (LastError.empty()) return;
  if (reporter_) reporter_(LastError);
  LastError.clear();
}

bool THistoryFile::WriteMarker(FILE* file) { return IOTools->WriteFloat(kRecordMarker, file); }

bool THistoryFile::AppendRecord(const std::function<bool(FILE*)>& writeBody) {
  LastError.clear();
  FILE* file = IOTools->OpenFile(FileName, "ab");
  if (!file) {
    LastError = "ERR#TOOLSHISTORY_OPENFILE";
    ShowLastError();
    return false;
  }
  const long start = IOTools->Seek(file, 0, SEEK_END) == 0 ? IOTools->Tell(file) : -1;
  if (start < 0) {
    LastError = "ERR#TOOLSHISTORY_SEEKFILE";
    IOTools->CloseFile(file);
    ShowLastError();
    return false;
  }
  bool written = WriteMarker(file) && writeBody(file);
  // The bytes reach the file only when it is closed; a failure there is a failed write too.
  const bool closed = IOTools->CloseFile(file) == 0;
  if (written && !closed && reporter_) reporter_("ERR#TOOLSIO_WRITE");
  written = written && closed;
  if (written) {
    Changed = true;
  } else {
    // A part of a record would hide every record appended after it.
    const int cut = truncate(foundation::ToFsPath(FileName).c_str(), start);
    static_cast<void>(cut);
  }
  return written;
}

bool THistoryFile::ReadRecords(const std::function<bool(FILE*)>& readBody) {
  FILE* file = IOTools->OpenFile(FileName, "rb");
  if (!file) {
    LastError = "ERR#TOOLSHISTORY_OPENFILE";
    ShowLastError();
    return false;
  }
  float marker;
  while (IOTools->ReadFloat(marker, file, false)) {
    // Anything but a marker is damage: look for the next one, four bytes on.
    if (marker != kRecordMarker) continue;
    if (!readBody(file)) break;
  }
  IOTools->CloseFile(file);
  return true;
}

size_t THistoryFile::MostRecords(size_t minBytes) const {
  // Capped: a damaged or foreign file of gigabytes must not make a reader reserve that much at once
  // (the rows of a longer file are still read, the list then grows as it goes).
  constexpr size_t kMostReserved = size_t{1} << 20;
  return minBytes == 0 ? 0 : std::min<size_t>(TTools::GetFileSize(FileName) / minBytes, kMostReserved);
}

bool THistoryFile::RewriteRecords(const std::function<bool(FILE*)>& writeAll) {
  char* data = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&data, &size);
  if (!memory) {
    if (reporter_) reporter_("ERR#TOOLSIO_WRITE");
    return false;
  }
  const bool written = writeAll(memory);
  const bool closed = std::fclose(memory) == 0;
  const std::string bytes = written && closed ? std::string(data, size) : std::string();
  std::free(data);
  if (!(written && closed)) return false;
  if (!win::WriteFileAtomic(std::filesystem::path(foundation::ToFsPath(FileName)), bytes)) {
    if (reporter_) reporter_("ERR#TOOLSIO_WRITE");
    return false;
  }
  return true;
}

bool THistoryFile::DeleteHistoryFile() {
  LastError.clear();
  if (!TTools::FileExists(FileName)) return true;
  std::error_code ec;
  if (!std::filesystem::remove(std::filesystem::path(foundation::ToFsPath(FileName)), ec) || ec) {
    LastError = "ERR#TOOLSHISTORY_DELETEFILE";
    ShowLastError();
    return false;
  }
  Changed = true;
  return true;
}
