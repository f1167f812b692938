#include "client/shell/WindowSink.h"

TWindowSink::TWindowSink(Handler log, Handler report) : log_(std::move(log)), report_(std::move(report)) {}

void TWindowSink::Log(const AnsiString& line) { Pass(log_, logOpen_, line); }

void TWindowSink::Report(const AnsiString& key) { Pass(report_, reportOpen_, key); }

void TWindowSink::StopReports() { Close(reportOpen_); }

void TWindowSink::Detach() {
  Close(reportOpen_);
  Close(logOpen_);
}

// The handler runs outside the lock (a report may write the log, a log line may come from inside
// a store's operation); the count of calls under way is what a closing waits for.
void TWindowSink::Pass(const Handler& handler, const bool& open, const AnsiString& text) {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!open || !handler) return;
    ++busy_;
  }
  try {
    handler(text);
  } catch (...) {
    std::lock_guard<std::mutex> g(mu_);
    --busy_;
    idle_.notify_all();
    throw;
  }
  std::lock_guard<std::mutex> g(mu_);
  --busy_;
  idle_.notify_all();
}

void TWindowSink::Close(bool& open) {
  std::unique_lock<std::mutex> l(mu_);
  open = false;
  idle_.wait(l, [this] { return busy_ == 0; });
}
