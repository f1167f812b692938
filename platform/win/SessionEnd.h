#pragma once
// The end of the desktop session reaches a Linux program as SIGTERM. It is turned into the
// platform's end-of-session request: from the signal handler a byte goes through a pipe to a
// watcher thread, which runs the request handler (once per installation).
#include <functional>

#include "platform/vcl/Messages.h"

namespace win {

// Installs the SIGTERM handler; onRequest runs on the watcher thread at the first SIGTERM.
// False when the handler cannot be installed.
bool InstallSessionEndHandler(std::function<void()> onRequest);
// The same, answered the platform's way: the main window is sent WM_QUERYENDSESSION and then
// WM_ENDSESSION, whose wParam tells whether the query's result let the session end (both run
// on the user-interface thread, handed over from the watcher).
bool InstallSessionEndHandler(HWND mainWindow);
// Restores the previous SIGTERM disposition.
void RemoveSessionEndHandler();

}  // namespace win
