#include "client/foundation/ActionLog.h"

#include <atomic>
#include <cmath>

#include "platform/vcl/Thread.h"

// Runs one upload off the user-interface thread; its end handler tells the log how it went.
class TActionLog::TThreadPostLogger : public vcl::TThread {
 public:
  TThreadPostLogger(TUploadFn upload, AnsiString statements)
      : upload_(std::move(upload)), statements_(std::move(statements)) {}
  bool Ok() const { return ok_.load(); }

 protected:
  void Execute() override {
    try {
      ok_ = upload_(statements_);
    } catch (...) {
      ok_ = false;  // a failed upload keeps the entries; nothing more to do here
    }
  }

 private:
  TUploadFn upload_;
  AnsiString statements_;
  std::atomic<bool> ok_{false};
};

TActionLog::TActionLog(TProgramLog& log, TUserLangIdFn userLangId, TUploadFn upload)
    : log_(log), userLangId_(std::move(userLangId)), upload_(std::move(upload)) {
  TimerPostLogger.SetInterval(kUploadIntervalMs);
  TimerPostLogger.SetOnTimer([this](vcl::TObject* sender) { TimerPostLoggerTimer(sender); });
}

TActionLog::~TActionLog() {
  TimerPostLogger.SetEnabled(false);
  WaitForUpload();
}

AnsiString TActionLog::LoggerStatement(const std::deque<TLogAction>& entries, int userLangId, TDateTime now) {
  AnsiString text;
  for (const TLogAction& a : entries) {
    // Moments come from a millisecond clock: whole milliseconds, so that a difference of whole
    // seconds is not a hair below them after the subtraction of two day counts.
    const double seconds = std::round((now - a.Moment) * 86400000.0) / 1000.0;
    const long long age = static_cast<long long>(std::round(seconds + 0.5));
    text += "INSERT INTO logger (id_users_lang,actiontime,action) VALUES (";
    text += vcl::IntToStr(userLangId);
    text += ",from_unixtime(unix_timestamp(now())-";
    text += vcl::IntToStr(age);
    text += "),";
    text += vcl::IntToStr(a.Code);
    text += ")\r\n";
  }
  return text;
}

void TActionLog::LogAction(int code) {
  log_.WriteLog("LogAction: " + vcl::IntToStr(code));
  const bool loggedIn = userLangId_() != -1;
  bool full;
  {
    std::lock_guard lock(mu_);
    if (actions_.size() < static_cast<size_t>(kCapacity)) {
      actions_.push_back({code, vcl::Now()});
    } else if (loggedIn) {
      // Uploads are failing: the newest actions matter more than the oldest.
      actions_.pop_front();
      ++firstSeq_;
      actions_.push_back({code, vcl::Now()});
    }
    full = actions_.size() == static_cast<size_t>(kCapacity);
  }
  if (code == actioncode::End)
    TimerPostLoggerTimer(nullptr);
  else if (full)
    TimerPostLoggerTimer(&TimerPostLogger);
}

void TActionLog::TimerPostLoggerTimer(vcl::TObject* sender) {
  const int userLangId = userLangId_();
  if (userLangId == -1) return;  // nobody has logged in: keep the buffer
  if (Uploading() && sender) return;  // the running upload takes what it took; the rest waits
  WaitForUpload();  // at program end, the running upload first

  AnsiString statements;
  uint64_t end;
  {
    std::lock_guard lock(mu_);
    if (actions_.empty()) return;
    statements = LoggerStatement(actions_, userLangId, vcl::Now());
    end = firstSeq_ + actions_.size();
  }
  if (!sender) {
    bool ok = false;
    try {
      ok = upload_(statements);
    } catch (...) {
      ok = false;
    }
    UploadDone(end, ok);
    return;
  }
  auto* thread = new TThreadPostLogger(upload_, std::move(statements));
  thread->SetOnTerminate([this, end, thread](vcl::TObject*) { UploadDone(end, thread->Ok()); });
  uploader_ = thread;
  thread->Start();
}

void TActionLog::UploadDone(uint64_t end, bool ok) {
  if (!ok) return;
  std::lock_guard lock(mu_);
  // Entries dropped for room meanwhile are gone already; later ones stay for the next upload.
  while (!actions_.empty() && firstSeq_ < end) {
    actions_.pop_front();
    ++firstSeq_;
  }
}

void TActionLog::WaitForUpload() {
  if (!uploader_) return;
  uploader_->WaitFor();  // its end handler runs meanwhile
  delete uploader_;
  uploader_ = nullptr;
}

int TActionLog::ActionCount() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(actions_.size());
}

TLogAction TActionLog::Actions(int index) const {
  std::lock_guard lock(mu_);
  return actions_.at(static_cast<size_t>(index));
}

bool TActionLog::Uploading() const { return uploader_ && !uploader_->Finished(); }
