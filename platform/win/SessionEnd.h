#pragma once
// The end of the desktop session reaches a Linux program as SIGTERM. It is turned into the
// platform's end-of-session request: from the signal handler a byte goes through a pipe to a
// watcher thread, which runs the request handler (once per installation).
#include <functional>

inline constexpr unsigned WM_QUERYENDSESSION = 0x0011;
inline constexpr unsigned WM_ENDSESSION = 0x0016;

namespace win {

// Installs the SIGTERM handler; onRequest runs on the watcher thread at the first SIGTERM.
// False when the handler cannot be installed.
bool InstallSessionEndHandler(std::function<void()> onRequest);
// Restores the previous SIGTERM disposition.
void RemoveSessionEndHandler();

}  // namespace win
