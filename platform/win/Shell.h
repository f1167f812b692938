#pragma once
// The shell's "open" and "explore": documents, folders and web addresses go to xdg-open;
// a program file (a native executable or a script) is started itself with the parameters.
// Everything is started detached, with its arguments as an argument vector, never through a
// shell, and with /dev/null as its standard input, output and error. In tests the requests are
// recorded instead of run.
//
// Recording is on while RecordShellRequests(true) holds, or when the environment variable
// ZORV_SHELL_RECORD is set and not empty; when it names a file (an absolute path), each request
// is also appended to it as one line: verb, file, parameters, folder and result, separated by tabs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/Messages.h"

// Results of the shell: above 32 means accepted.
inline constexpr intptr_t SE_ERR_FNF = 2;
inline constexpr intptr_t SE_ERR_PNF = 3;
inline constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
inline constexpr intptr_t SE_ERR_NOASSOC = 31;
inline constexpr int SW_SHOWNORMAL = 1;

namespace win {

struct ShellRequest {
  std::string verb, file, parameters, directory;  // as asked (UTF-8)
  std::vector<std::string> argv;                  // what is (or would be) started; empty when refused
  intptr_t result = 0;
};

// Verb "open" (also the empty verb) or "explore"; texts in UTF-8. Relative paths are taken
// from directory, or from the current folder when it is empty. Returns 42 when the request
// was handed on, else a shell error: SE_ERR_FNF / SE_ERR_PNF for a missing file or folder,
// SE_ERR_NOASSOC for an unknown verb or when there is nothing to open it with.
intptr_t ShellOpen(std::string_view verb, std::string_view file, std::string_view parameters,
                   std::string_view directory);

void RecordShellRequests(bool on);
std::vector<ShellRequest> RecordedShellRequests();
void ClearRecordedShellRequests();

}  // namespace win

// The platform's call; the window and the show mode do not matter here.
intptr_t ShellExecuteW(HWND window, const char16_t* verb, const char16_t* file, const char16_t* parameters,
                       const char16_t* directory, int show);
// System-code-page variant.
intptr_t ShellExecute(HWND window, const char* verb, const char* file, const char* parameters,
                      const char* directory, int show);
