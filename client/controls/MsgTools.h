#pragma once
// TMsgTools: how the main client tells the user something or asks a yes/no question. Every call
// names a message key; the text is its translation, shown in one of the six message windows,
// centred on the rectangle that OnGetRect gives (the main window's work area).
//
// While the quit flag is set, information and error windows are not shown; questions are still
// asked. Message and Error may be called on any thread: off the user-interface thread the request
// is handed over and the caller goes on at once (it receives no answer either way and never waits
// for a window while it might hold a lock the user-interface thread needs). The questions and
// the timed windows belong to the user-interface thread.
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/vcl/Component.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/Types.h"

class TMsgTools {
 public:
  using TGetRectEvent = std::function<void(vcl::TRect& rect)>;

  // owner owns every window made here; quitFlag (read on every call) is the main window's.
  TMsgTools(vcl::TComponent* owner, const bool* quitFlag);
  // The same over the main window's quit flag, which waits on other threads read too.
  TMsgTools(vcl::TComponent* owner, const std::atomic<bool>* quitFlag);
  ~TMsgTools();
  TMsgTools(const TMsgTools&) = delete;
  TMsgTools& operator=(const TMsgTools&) = delete;

  // Modal information window; returns when it is closed. A window of this kind that is already
  // open (this call runs inside its modal loop) gets the new text instead.
  void Message(const AnsiString& key);
  // Modal error window; a detail (shown as it is, not translated) is the hover text of its icon.
  void Error(const AnsiString& key);
  void Error(const AnsiString& key, const AnsiString& detail);
  // The timed windows: shown at once, hidden after the interval unless the user closed them.
  void TimedMessage(const AnsiString& key, int intervalMs);
  void TimedError(const AnsiString& key, int intervalMs);
  // Yes/no: 1 Yes, 2 No. defaultButton 1 or 2 makes that button the default (Enter).
  int Question(const AnsiString& key, int defaultButton);
  // The same; after the interval the default button presses itself (none when the default is
  // neither 1 nor 2), and the close box answers the default.
  int TimedQuestion(const AnsiString& key, int defaultButton, int intervalMs);

  // The first OnGetRect: the whole screen.
  static void ScreenRect(vcl::TRect& rect);
  TGetRectEvent OnGetRect;

 private:
  struct Request {
    bool error;
    AnsiString key;
    AnsiString detail;
  };
  vcl::TRect Rect() const;
  bool Quitting() const { return (quit_ && *quit_) || (quitAtomic_ && quitAtomic_->load()); }
  // Off the user-interface thread: queue the request for it; true when handed over.
  bool HandOver(bool error, const AnsiString& key, const AnsiString& detail);
  void RunHandedOver();

  vcl::TComponent* owner_;
  const bool* quit_;
  const std::atomic<bool>* quitAtomic_ = nullptr;
  HWND handle_ = nullptr;
  std::mutex mu_;
  std::deque<Request> pending_;
};
