#pragma once
// Window messages: handles, posting from any thread, delivery on the user-interface thread.
//
// A message target registers a method and gets a handle (AllocateHWnd). PostMessage queues a
// message from any thread; the user-interface thread delivers the queue in order to the target's
// method. A handle whose target was deallocated is invalid: posting to it fails, and messages
// still queued for it are dropped when their turn comes. SendMessage on the user-interface thread
// calls the method directly; from another thread it hands the call over and waits for its result.
//
// This part has no Qt: the loop (TApplication) attaches itself as the user-interface thread and
// gives a waker; without an attached loop, hand-overs run on the calling thread.
#include <cstdint>
#include <exception>
#include <functional>

struct HWND__;
using HWND = HWND__*;
using UINT = uint32_t;
using WPARAM = uintptr_t;  // pointer-sized, as the program passes pointers and ids through them
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// Mouse messages: the buttons held in wParam, the point (x low, y high 16 bits) in lParam.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                             (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// False when the handle is not (or no longer) valid. Callable from any thread.
bool PostMessage(HWND target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// The target's result, or 0 when the handle is invalid or the loop ended before delivery.
LRESULT SendMessage(HWND target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
bool IsWindow(HWND target);

namespace vcl {

using TWndMethod = std::function<void(TMessage&)>;

// Registers a target; its method is called on the user-interface thread only. Allocate and
// deallocate on the user-interface thread, so that no delivery runs while the target goes away.
HWND AllocateHWnd(TWndMethod method);
void DeallocateHWnd(HWND target);

// True on the thread that runs the attached loop.
bool IsUiThread();

// Runs fn on the user-interface thread and waits for it. On that thread, or when no loop is
// attached, fn runs at once. An exception from fn is rethrown to the caller. False when the loop
// was detached before fn could run (fn then never runs).
bool Synchronize(const std::function<void()>& fn);

namespace msgloop {

// The calling thread becomes the user-interface thread. waker is called (from any thread, under
// the queue's lock, so it must not call back into this module) when work arrives; it must make the
// loop call ProcessPending soon.
void Attach(std::function<void()> waker);
// Pending hand-overs are cancelled and queued messages dropped; hand-overs then run inline again.
void Detach();
bool Attached();

// On the user-interface thread: runs every waiting hand-over and delivers the messages that were
// queued when it began (those posted meanwhile wait for the next call, so a handler that keeps
// posting cannot starve the rest of the loop). True when something ran.
bool ProcessPending();
// Calls the waker (also used when time moved and timers may be due).
void Wake();
// Blocks the user-interface thread for at most realMs of real time, returning early when a
// message, a hand-over or a wake-up arrives.
void WaitForActivity(uint32_t realMs);

// On the user-interface thread: waits until done() holds, running hand-overs meanwhile (so a
// worker that synchronizes while the loop waits for it cannot deadlock). done() is evaluated under
// the queue's lock; whoever makes it true calls NotifyWaiters afterwards. timeoutMs is clock time
// (INFINITE for none). Returns done().
bool WaitRunningHandOvers(const std::function<bool()>& done, uint32_t timeoutMs);
void NotifyWaiters();

// Exceptions escaping a message handler, a timer event or a hand-over without a waiting caller
// go here; without a handler they are written to standard error and the loop goes on.
void SetExceptionHandler(std::function<void(std::exception_ptr)> handler);
void ReportException(std::exception_ptr e);

}  // namespace msgloop
}  // namespace vcl
