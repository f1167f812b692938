/*
 * Routes loop calls to the application object when there is one, and otherwise falls back to Qt
 * event processing. Post carries a heap-allocated closure through the message queue to a hidden
 * window, which runs it.
 */
#include "platform/vcl/UiLoop.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "platform/vcl/Application.h"
#include "platform/vcl/Messages.h"

namespace vcl {

namespace uiloop {

namespace {

constexpr UINT kRunPosted = WM_USER;

// The window layer's own handle: posted closures run when their message comes up.
HWND LayerHandle() {
  // The window is made again whenever the previous one has been destroyed.
  static HWND h = nullptr;
  if (!h || !IsWindow(h)) {
    h = AllocateHWnd([](TMessage& m) {
      if (m.Msg != kRunPosted) return;
      // Takes ownership of the closure that Post allocated, so it is freed after it runs; an empty
      // closure is skipped.
      std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(m.WParam));
      if (*fn) (*fn)();
    });
  }
  return h;
}

}  // namespace

void HandleMessage() {
  if (Application)
    Application->HandleMessage();
  else
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void ProcessMessages() {
  if (Application)
    Application->ProcessMessages();
  else
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool Terminated() { return Application && Application->Terminated(); }

void Terminate() {
  if (Application) Application->Terminate();
}

void Post(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  // When posting fails, nothing will ever receive the pointer, so the closure is freed here.
  if (!PostMessage(LayerHandle(), kRunPosted, reinterpret_cast<WPARAM>(heap), 0)) delete heap;
}

}  // namespace uiloop

}  // namespace vcl
