#pragma once
// The application object: the message loop over Qt's event loop.
//
// Construct one on the thread that runs Qt's loop. It uses the QCoreApplication or QApplication
// that already exists (the window layer creates a QApplication first) and creates a
// QCoreApplication only when there is none. While it exists, its thread is the user-interface
// thread: posted messages, hand-overs from other threads (Synchronize, SendMessage, OnTerminate)
// and due timers run there whenever Qt's loop turns, in Run, ProcessMessages or a nested Qt loop.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "platform/vcl/Messages.h"
#include "platform/vcl/Object.h"
#include "platform/vcl/Strings.h"

namespace vcl {

class TApplication : public TObject {
 public:
  TApplication();
  TApplication(int& argc, char** argv);  // argc and argv must outlive the object
  ~TApplication() override;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Runs the loop until Terminate.
  void Run();
  // Ends Run; callable from any thread.
  void Terminate();
  bool Terminated() const;
  // Handles everything that is waiting, without blocking.
  void ProcessMessages();
  // Waits for the next event and handles what is waiting.
  void HandleMessage();
  // Turns the loop until pred holds or boundMs of real time have passed; false on time-out.
  // pred is checked on this thread between turns.
  bool PumpUntil(const std::function<bool()>& pred, uint32_t boundMs);

  WideString Title() const;
  void SetTitle(const WideString& title);
  // Receives exceptions that escape message handlers, timer events and hand-overs.
  void SetOnException(std::function<void(std::exception_ptr)> handler);
  // The framework's exception display: the exception's message in an error window with the
  // application's title, waited for. An object that is not an exception shows an empty message.
  void ShowException(std::exception_ptr e);
  // The message an exception shows: its what() (UTF-8), or empty.
  static WideString ExceptionMessage(std::exception_ptr e);
  // The platform's plain message box: the text under the caption (the application's title when
  // empty) with the buttons of flags (MB_OK is the only kind the program shows), waited for.
  // Answers the button chosen (IDOK). Without a window layer it writes to standard error.
  int MessageBox(const WideString& text, const WideString& caption, int flags);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The one application object while it exists, else null.
extern TApplication* Application;

// How ShowException shows its window; the window layer installs it (InitializeWindows). Without
// one, the title and the message go to standard error.
using TExceptionDisplay = std::function<void(const WideString& title, const WideString& message)>;
void SetExceptionDisplay(TExceptionDisplay display);

constexpr int MB_OK = 0;
constexpr int IDOK = 1;
// How MessageBox shows its window; the window layer installs it (InitializeWindows).
using TMessageBoxDisplay = std::function<int(const WideString& caption, const WideString& text, int flags)>;
void SetMessageBoxDisplay(TMessageBoxDisplay display);

}  // namespace vcl
