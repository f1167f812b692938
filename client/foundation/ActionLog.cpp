#include "client/foundation/ActionLog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>

#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/Thread.h"

// Runs one upload off the user-interface thread; its end handler tells the log how it went. The
// work holds copies only, so the thread may be abandoned and end on its own after the log is gone.
class TActionLog::TThreadPostLogger : public vcl::TThread {
 public:
  explicit TThreadPostLogger(std::function<bool()> work) : work_(std::move(work)) {}
  bool Ok() const { return ok_.load(); }

 protected:
  void Execute() override {
    try {
      ok_ = work_ && work_();
    } catch (...) {
      ok_ = false;  // a failed upload keeps the entries; nothing more to do here
    }
  }

 private:
  std::function<bool()> work_;
  std::atomic<bool> ok_{false};
};

namespace {

// Raised for a scope; a nested one leaves it raised.
class TEnding {
 public:
  explicit TEnding(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~TEnding() { flag_ = saved_; }
  TEnding(const TEnding&) = delete;
  TEnding& operator=(const TEnding&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

TActionLog::TActionLog(TProgramLog& log, TUserLangIdFn userLangId, TUploader uploader, TServerSecondFn serverSecond)
    : log_(log),
      userLangId_(std::move(userLangId)),
      uploader_(std::move(uploader)),
      serverSecond_(std::move(serverSecond)) {
  TimerPostLogger.SetInterval(kUploadIntervalMs);
  TimerPostLogger.SetOnTimer([this](vcl::TObject* sender) { TimerPostLoggerTimer(sender); });
}

TActionLog::~TActionLog() {
  TimerPostLogger.SetEnabled(false);
  ending_ = true;
  EndBackgroundUpload(vcl::GetClock().TickMs() + kEndBudgetMs);
}

long long TActionLog::AgeSeconds(TDateTime moment, TDateTime now) {
  // Moments come from a millisecond clock: whole milliseconds, so that a difference of whole
  // seconds is not a hair below them after the subtraction of two day counts.
  const double seconds = std::round((now - moment) * 86400000.0) / 1000.0;
  return static_cast<long long>(std::round(seconds + 0.5));
}

AnsiString TActionLog::LoggerStatement(const std::deque<TLogAction>& entries, int userLangId, const TKeyCounts& stored,
                                       TKeyCounts* batch) {
  if (batch) batch->clear();
  AnsiString text;
  TKeyCounts seen;
  const AnsiString user = vcl::IntToStr(userLangId);
  for (const TLogAction& a : entries) {
    const TKey key{a.ServerSecond, a.Code};
    const AnsiString time = "from_unixtime(" + vcl::IntToStr(a.ServerSecond) + ")";
    const AnsiString code = vcl::IntToStr(a.Code);
    // A row of the same user, second and code is the same action: the n-th such entry goes in only
    // while fewer than n are stored, so that a batch that ran before (its reply lost, or the upload
    // failed after the service had stored it) adds nothing. Rows earlier uploads stored count
    // first: a later action of the same second and code is another row.
    const auto before = stored.find(key);
    const int nth = (before == stored.end() ? 0 : before->second) + ++seen[key];
    if (batch) (*batch)[key] = nth;
    text += "INSERT INTO logger (id_users_lang,actiontime,action) SELECT " + user + "," + time + "," + code +
            " FROM DUAL WHERE (SELECT count(*) FROM logger WHERE id_users_lang=" + user + " and actiontime=" + time +
            " and action=" + code + ")<" + vcl::IntToStr(nth) + "\r\n";
  }
  return text;
}

bool TActionLog::PlausibleSecond(int64_t second) {
  // Only a time no present can be is refused (2000-01-01 .. 2100-01-01 UTC): the local clock may be
  // far off, which is why the service is asked, so it is no yardstick. The bounds also keep the
  // arithmetic on the second far from overflow.
  return second >= 946684800 && second < 4102444800;
}

int64_t TActionLog::ServerSecondNow() const {
  if (const int64_t owner = serverSecond_ ? serverSecond_() : 0; PlausibleSecond(owner)) return owner;
  if (learnedSecond_ <= 0) return 0;
  return learnedSecond_ + static_cast<int64_t>((vcl::GetClock().TickMs() - learnedTick_) / 1000);
}

int64_t TActionLog::DatingSecondNow() const {
  const int64_t service = ServerSecondNow();
  if (service > 0 || !localDating_) return service;
  return vcl::GetClock().WallMs() / 1000;
}

void TActionLog::LearnServiceSecond(uint32_t limitMs) {
  // Asked once at a time: an upload started by a handler that runs meanwhile waits for the next try.
  if (asking_ || limitMs == 0) return;
  const uint64_t now = vcl::GetClock().TickMs();
  // An ask holds the user-interface thread: after one that failed, the next waits a timer period.
  if (askedTick_ && now - *askedTick_ < kUploadIntervalMs) return;
  int64_t second = 0;
  if (uploader_.ServiceSecond) {
    asking_ = true;
    askedTick_ = now;
    try {
      second = uploader_.ServiceSecond(limitMs);
    } catch (...) {
      second = 0;
    }
    asking_ = false;
  }
  if (learnedSecond_ > 0) return;
  if (!PlausibleSecond(second)) {
    // Entries waiting now and later are dated by the local clock, once each, until an ask succeeds.
    localDating_ = true;
    return;
  }
  learnedSecond_ = second;
  learnedTick_ = now;
}

void TActionLog::LogAction(int code) {
  log_.WriteLog("LogAction: " + vcl::IntToStr(code));
  const bool loggedIn = userLangId_() != -1;
  bool full;
  {
    std::lock_guard lock(mu_);
    const TLogAction entry{code, vcl::NowUtc(), ServerSecondNow()};
    if (actions_.size() < static_cast<size_t>(kCapacity)) {
      actions_.push_back(entry);
    } else if (loggedIn) {
      // Uploads are failing: the newest actions matter more than the oldest.
      actions_.pop_front();
      ++firstSeq_;
      actions_.push_back(entry);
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
  if (sender && (Uploading() || ending_)) return;  // the running upload takes what it took; the rest waits
  // Messages handled while the upload now waits may log actions: they start nothing meanwhile.
  TEnding ending(ending_);
  const uint64_t deadline = vcl::GetClock().TickMs() + kEndBudgetMs;
  // Now: a running upload may take a share of the budget; afterwards a finished one is only freed.
  EndBackgroundUpload(sender ? 0 : deadline - (kEndBudgetMs - kEndBackgroundShareMs));

  const auto unstamped = [&] {
    std::lock_guard lock(mu_);
    return std::any_of(actions_.begin(), actions_.end(), [](const TLogAction& a) { return a.ServerSecond <= 0; });
  };
  if (ServerSecondNow() <= 0 && unstamped()) {
    const uint64_t now = vcl::GetClock().TickMs();
    LearnServiceSecond(static_cast<uint32_t>(std::min<uint64_t>(deadline > now ? deadline - now : 0, kEndBackgroundShareMs)));
  }

  AnsiString statements;
  uint64_t end;
  TKeyCounts batch;
  {
    std::lock_guard lock(mu_);
    if (actions_.empty()) return;
    // Entries logged before the service's time was known get theirs now, once: sent again, they
    // carry the same second. When the service could not tell it, the local clock's, once as well:
    // a time the service takes at each run of the statement would store an action once more with
    // every run.
    const int64_t serverNow = DatingSecondNow();
    // UTC on both sides: a local age would be an hour off across a change of clocks.
    const TDateTime now = vcl::NowUtc();
    for (TLogAction& a : actions_) {
      if (a.ServerSecond > 0) continue;
      if (serverNow <= 0) return;  // kept for the next try
      a.ServerSecond = serverNow - AgeSeconds(a.Moment, now);
    }
    statements = LoggerStatement(actions_, userLangId, stored_, &batch);
    end = firstSeq_ + actions_.size();
  }
  if (!sender) {
    const uint64_t now = vcl::GetClock().TickMs();
    bool ok = false;
    if (now < deadline && uploader_.Now) {
      try {
        ok = uploader_.Now(statements, static_cast<uint32_t>(deadline - now));
      } catch (...) {
        ok = false;
      }
    }
    UploadDone(end, ok, batch);
    return;
  }
  if (!uploader_.Background) return;
  auto* thread = new TThreadPostLogger(uploader_.Background(statements));
  thread->SetOnTerminate([this, end, thread, batch](vcl::TObject*) { UploadDone(end, thread->Ok(), batch); });
  background_ = thread;
  thread->Start();
}

void TActionLog::UploadDone(uint64_t end, bool ok, const TKeyCounts& batch) {
  if (!ok) return;
  std::lock_guard lock(mu_);
  // Entries dropped for room meanwhile are gone already (stored all the same); later ones stay for
  // the next upload.
  while (!actions_.empty() && firstSeq_ < end) {
    actions_.pop_front();
    ++firstSeq_;
  }
  // The batch ran whole: at least its highest n of each key is stored. Taken as the most, not
  // added, since an upload run inside another's wait may have carried the same entries.
  for (const auto& [key, n] : batch) stored_[key] = std::max(stored_[key], n);
  // An entry still to come has a second of its own moment (an hour is ample for a new time the
  // owner reads at another login) or is one of those kept.
  int64_t keepFrom = DatingSecondNow() - 3600;
  for (const TLogAction& a : actions_) keepFrom = std::min(keepFrom, a.ServerSecond);
  stored_.erase(stored_.begin(), stored_.lower_bound(TKey{keepFrom, std::numeric_limits<int>::min()}));
}

void TActionLog::EndBackgroundUpload(uint64_t deadline) {
  // Taken out first: handlers that run while this waits find no upload to wait for.
  vcl::TThread* thread = background_;
  if (!thread) return;
  background_ = nullptr;
  vcl::Clock& clock = vcl::GetClock();
  if (vcl::IsUiThread()) {
    // Messages are handled meanwhile, so that the window stays painted; the end handler runs too.
    for (uint64_t now = clock.TickMs(); !thread->Finished() && now < deadline; now = clock.TickMs()) {
      if (vcl::Application) vcl::Application->ProcessMessages();
      vcl::msgloop::WaitRunningHandOvers([thread] { return thread->Finished(); },
                                         static_cast<uint32_t>(std::min<uint64_t>(deadline - now, kPollMs)));
    }
    deadline = 0;
  }
  const uint64_t now = clock.TickMs();
  // A late upload is abandoned: its end handler never runs, so its entries stay in the buffer.
  if (thread->StopAndWait(now < deadline ? static_cast<uint32_t>(deadline - now) : 0)) delete thread;
}

int TActionLog::ActionCount() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(actions_.size());
}

TLogAction TActionLog::Actions(int index) const {
  std::lock_guard lock(mu_);
  return actions_.at(static_cast<size_t>(index));
}

bool TActionLog::Uploading() const { return background_ && !background_->Finished(); }
