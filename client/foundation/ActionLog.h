#pragma once
// TActionLog: what the user does, as numbered action codes with their moments, buffered and
// uploaded to the service's logger table every 15 minutes, whenever the buffer is full, and once
// more when the program ends.
//
// The buffer is emptied only by an upload that succeeded: a failed upload keeps its entries for the
// next try. The buffer holds at most kCapacity entries; when it is full before anybody has logged
// in, later codes are not stored (the start of the run is kept), and when it is full afterwards
// (uploads failing) the oldest entry makes room for the new one.
//
// Codes are logged and uploads started on the user-interface thread. A background upload runs its
// work on a thread of its own; the upload at program end runs on the calling thread.
//
// Every entry is sent with the service's second of its moment, the same in every upload that
// carries it, so that an upload the gateway worker sends again, or that goes again with the next
// one after its reply was lost, stores each action once. Entries logged before that second is
// known get theirs, once, at their first upload; when the owner cannot tell it, the service is
// asked. When that ask fails (no answer, or no plausible present time), the waiting entries get
// the local clock's second instead, also once; the service is asked again at most once a timer
// period, since the ask holds the user-interface thread.
//
// The upload at program end has one budget of clock time (kEndBudgetMs) for everything it waits
// for: a background upload still under way may take a third of it, and is then abandoned (its
// entries are still in the buffer, so the final statement carries them); the final request gets
// the rest. The destructor waits no longer than the budget either.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "client/foundation/ProgramLog.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Object.h"
#include "platform/vcl/Strings.h"
#include "platform/vcl/Timer.h"

namespace vcl {
class TThread;
}

struct TLogAction {
  int Code = 0;
  TDateTime Moment = 0;  // UTC
  int64_t ServerSecond = 0;  // the service's Unix second of the moment; 0 while not known
};

// The action codes the shell logs; a page adds its number to PageShown or PageHidden.
namespace actioncode {
constexpr int Created = 100;
constexpr int Shown = 101;
constexpr int Hidden = 102;
constexpr int End = 103;
constexpr int AnswerRight = 201;
constexpr int AnswerWrong = 202;
constexpr int PageShown = 10000;
constexpr int PageHidden = 20000;
}  // namespace actioncode

class TActionLog {
 public:
  static constexpr int kCapacity = 200;
  static constexpr uint32_t kUploadIntervalMs = 900000;

  static constexpr uint32_t kEndBudgetMs = 30000;
  static constexpr uint32_t kEndBackgroundShareMs = kEndBudgetMs / 3;
  static constexpr uint32_t kPollMs = 100;

  // How the statements (one INSERT per line, each ending in CR LF) reach the SQL gateway. Each
  // answers true only when the gateway stored them.
  struct TUploader {
    // The service's Unix time in whole seconds, asked on the user-interface thread within limitMs;
    // 0 when it gave none. Asked only while the log has no other way to know it.
    std::function<int64_t(uint32_t limitMs)> ServiceSecond;
    // The upload now, on the user-interface thread: returns within limitMs of clock time.
    std::function<bool(const AnsiString& statements, uint32_t limitMs)> Now;
    // A background upload, prepared on the user-interface thread; the work it returns runs on a
    // thread of its own. That work may be abandoned at program end and outlive the log and its
    // owner, so it reaches nothing of theirs.
    std::function<std::function<bool()>(const AnsiString& statements)> Background;
  };
  // The learner's users_lang id, -1 while nobody has logged in. Read on the user-interface thread.
  using TUserLangIdFn = std::function<int()>;

  // The service's Unix time now in whole seconds, 0 while not known.
  using TServerSecondFn = std::function<int64_t()>;

  TActionLog(TProgramLog& log, TUserLangIdFn userLangId, TUploader uploader, TServerSecondFn serverSecond = {});
  // Waits for a background upload that is still running, at most kEndBudgetMs, then abandons it.
  ~TActionLog();
  TActionLog(const TActionLog&) = delete;
  TActionLog& operator=(const TActionLog&) = delete;

  // Records one code: writes "LogAction: <code>" to the program log, buffers (code, now), and then
  // uploads: at once and waiting for code 103 (the program ends), in the background when the
  // buffer has become full.
  void LogAction(int code);

  // The upload: sender null uploads now and waits (within kEndBudgetMs, a running background
  // upload included); any other sender starts a background upload. Nothing happens before login,
  // with an empty buffer, or (background) while an upload runs.
  // Also the OnTimer handler of TimerPostLogger.
  void TimerPostLoggerTimer(vcl::TObject* sender);

  // Fires every 15 minutes from construction on.
  vcl::TTimer TimerPostLogger;

  int ActionCount() const;
  TLogAction Actions(int index) const;
  // A background upload has been started and has not ended yet.
  bool Uploading() const;

  // The service's second and the code of an action: the rows of one key cannot be told apart.
  using TKey = std::pair<int64_t, int>;
  using TKeyCounts = std::map<TKey, int>;

  // The logger statement for entries that all carry their ServerSecond: one line per entry, each
  // ending in CR LF, that stores (id, time, code) only while fewer rows of that key are stored
  // than this entry is the n-th of:
  // "INSERT INTO logger (id_users_lang,actiontime,action) SELECT <id>,<time>,<code> FROM DUAL WHERE
  // (SELECT count(*) FROM logger WHERE id_users_lang=<id> and actiontime=<time> and action=<code>)<<n>"
  // where the time is "from_unixtime(<ServerSecond>)" and n is stored[key] (the rows of the key
  // that earlier uploads stored) plus the entries of the key in this batch up to this one. So a
  // batch adds nothing when it runs again, and an action stored by an earlier upload is not counted
  // against a later one. batch (when given) gets the highest n of each key: the rows of it that are
  // stored once the batch has run.
  static AnsiString LoggerStatement(const std::deque<TLogAction>& entries, int userLangId, const TKeyCounts& stored,
                                    TKeyCounts* batch = nullptr);
  // The seconds from moment to now plus 0.5, rounded half away from zero.
  static long long AgeSeconds(TDateTime moment, TDateTime now);

 private:
  class TThreadPostLogger;
  // Drops the entries up to (not including) sequence number end once their upload succeeded, and
  // takes the batch's rows as stored.
  void UploadDone(uint64_t end, bool ok, const TKeyCounts& batch);
  // A Unix second that may be a present time (not before 2000, not from 2100 on).
  static bool PlausibleSecond(int64_t second);
  // The service's Unix second now: the owner's, else the one the service told (ServiceSecond); 0
  // while neither is known.
  int64_t ServerSecondNow() const;
  // The second entries are dated by now: the service's, else the local clock's once an ask failed;
  // 0 while neither applies.
  int64_t DatingSecondNow() const;
  // Asks the service for its time when nothing else tells it.
  void LearnServiceSecond(uint32_t limitMs);
  // Waits (handling messages) until the background upload has ended or the clock reaches
  // deadline, then lets go of it: a finished one is freed, a late one abandoned.
  void EndBackgroundUpload(uint64_t deadline);

  TProgramLog& log_;
  TUserLangIdFn userLangId_;
  TUploader uploader_;
  TServerSecondFn serverSecond_;

  // The buffer is shared with the end handler of a background upload.
  mutable std::mutex mu_;
  std::deque<TLogAction> actions_;
  uint64_t firstSeq_ = 0;  // sequence number of actions_.front()
  vcl::TThread* background_ = nullptr;
  bool ending_ = false;  // an upload now (or the destructor) waits: no background upload starts
  // Rows of each key the run's confirmed uploads stored; kept while an entry of the key may come.
  TKeyCounts stored_;
  // The service's second at clock tick learnedTick_, as it told it; 0 while not asked or unanswered.
  int64_t learnedSecond_ = 0;
  uint64_t learnedTick_ = 0;
  bool asking_ = false;  // the service is being asked (messages are handled meanwhile)
  std::optional<uint64_t> askedTick_;  // clock tick of the last ask
  bool localDating_ = false;  // an ask failed: entries without the service's second take the local one
};
