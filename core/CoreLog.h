#pragma once
// The library's one log, zorvqzlogz.log in the all-users data folder ("/Application Data/ZORV/"
// under ALLUSERSPROFILE), a folder this library never creates: without it nothing is logged.
// Each entry begins a new line ("\r\n"), then the source "file(line)" padded to 30, the local
// date and time ("%x %X"), a blank and the message. One stream, opened on the first write and
// kept open; writers take turns on one lock.
#include <cstddef>
#include <string>

namespace qzcore {

// Runs once per process: fixes the log path and prints it to standard output.
void InitCoreLog();
void WriteLogLine(const char* sourceFile, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A header line and the raw bytes (debugging aid).
void LogHexDump(const char* sourceFile, int line, const void* data, int size, int extra);

// The path InitCoreLog chose (UTF-8); empty before it ran.
std::string CoreLogPath();
// Tests: closes the stream and forgets the path, so that the next InitCoreLog starts afresh.
void ResetCoreLogForTests();

}  // namespace qzcore

#define CORE_LOG(...) ::qzcore::WriteLogLine(__FILE__, __LINE__, __VA_ARGS__)
