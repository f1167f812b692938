#pragma once
// What the window's downloaders and their media stores log and report through. A downloader that
// the shutdown abandoned keeps running, and keeps its store alive, after the window is gone: both
// hold this sink instead of the window. The window stops the reports before it frees its message
// tools and detaches the sink at the end of FormDestroy; each waits for calls under way, so nothing
// reaches the window after it.
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/vcl/Strings.h"

class TWindowSink {
 public:
  using Handler = std::function<void(const AnsiString& text)>;

  TWindowSink(Handler log, Handler report);
  TWindowSink(const TWindowSink&) = delete;
  TWindowSink& operator=(const TWindowSink&) = delete;

  // A log line; a message key to show. Any thread.
  void Log(const AnsiString& line);
  void Report(const AnsiString& key);

  // From here on reports go nowhere; returns when no report is under way. Never from a handler.
  void StopReports();
  // From here on nothing goes anywhere; returns when no call is under way. Never from a handler.
  void Detach();

 private:
  void Pass(const Handler& handler, const bool& open, const AnsiString& text);
  void Close(bool& open);

  std::mutex mu_;
  std::condition_variable idle_;
  bool logOpen_ = true, reportOpen_ = true;
  int busy_ = 0;
  const Handler log_, report_;
};
