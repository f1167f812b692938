#pragma once
// "Is there a window of class X?" across processes of one user. The first instance owns a
// local socket named after its window class (and title, when it has one) in the user's
// private runtime folder; a later start connects to it, posts messages through it and adds
// global atoms in the instance's table. A lock file held for the server's life tells a live
// instance from a socket that a dead one left behind, which the next server replaces.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/vcl/Messages.h"

namespace win {

class InstanceServer {
 public:
  // Runs on the server's own thread, once per posted message, in each sender's order.
  using Delivery = std::function<void(uint32_t message, intptr_t wParam, intptr_t lParam)>;

  InstanceServer();
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Claims the class name (and the window name, when not empty) for this process and starts
  // listening. False when a live instance holds one of them already or no socket can be made.
  // While a server listens, this process's global atoms stay in its own table.
  bool Listen(std::string_view className, std::string_view windowName, Delivery deliver);
  // The same, each message posted to the window: its handler sees it on the user-interface
  // thread, as if posted there.
  bool Listen(std::string_view className, std::string_view windowName, HWND target);
  void Stop();
  bool Listening() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A connection to another instance's window; 0 is none.
using RemoteWindow = uintptr_t;

// Looks the window up by class name, or by window name when the class name is empty (letter
// case is ignored, as the platform does). Nothing when no live instance answers. The found
// instance also becomes where this process's global atoms go, unless it serves its own.
RemoteWindow FindRemoteWindow(std::string_view className, std::string_view windowName);
// Queues the message at the instance; true when it was handed over.
bool PostRemoteMessage(RemoteWindow window, uint32_t message, intptr_t wParam, intptr_t lParam);
void CloseRemoteWindow(RemoteWindow window);

}  // namespace win

// The platform's calls, for a second start. The window found lives in another process, so it
// has a handle of its own type: PostMessage reaches it, local window calls do not.
struct RemoteHWND {
  win::RemoteWindow id = 0;
  explicit operator bool() const { return id != 0; }
};
// By class name, or by window name when the class name is null or empty.
RemoteHWND FindWindow(const char* className, const char* windowName);
RemoteHWND FindWindowW(const char16_t* className, const char16_t* windowName);
bool PostMessage(RemoteHWND target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
