#pragma once
// TAnswerQueue: the learner's answers on their way to the server. Each answer becomes one record
// (a small XML text) appended to the queue and saved at once to answer.lst in the user's folder;
// the sender TThreadScpSend sends the records in order through TScpComm::SendAnswer, removing
// each sent one and saving again, so the file always holds what the server has not confirmed.
// The test runner owns one queue; records left in the file go out when the test list opens
// (FlushAnswers) or with the next test's sender (StartSender).
//
// answer.lst: int32 count, then per record an int32 byte length and the bytes (little-endian).
// It is built whole in memory and put in place by an atomic rename. answer.rejected.lst, in the
// same format, keeps the records the service refused as malformed, so that they no longer
// block the ones behind them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/vcl/Messages.h"
#include "platform/vcl/Strings.h"
#include "platform/vcl/Thread.h"

class TScpComm;
class TThreadScpSend;

// Posted to the main window when a stopping sender could not send everything.
constexpr UINT kMsgShowSendAnswerError = WM_USER + 91;

struct TAnswerQueueHost {
  // Holds answer.lst and answer.rejected.lst.
  std::function<WideString()> UserFolder;
  std::function<void(const AnsiString& line)> WriteLog;
  // Called on the sender's thread when a stopping sender gave up. When empty,
  // kMsgShowSendAnswerError is posted to the main form (as it was when the sender started).
  std::function<void()> SendError;
};

// The wait page around FlushAnswers: Show with a message key, then Hide (which also repaints).
struct TAnswerWait {
  std::function<void(const AnsiString& statusKey)> Show;
  std::function<void()> Hide;
};

class TAnswerQueue {
 public:
  static constexpr const char* kFileName = "answer.lst";
  static constexpr const char* kRejectedFileName = "answer.rejected.lst";

  explicit TAnswerQueue(TAnswerQueueHost host);
  // Stops the sender (which first sends what it can).
  ~TAnswerQueue();
  TAnswerQueue(const TAnswerQueue&) = delete;
  TAnswerQueue& operator=(const TAnswerQueue&) = delete;

  // The record of one answer: kind "xmlex" or "wordtest", the item's ui type, ids, the answer.
  // The kind and the answer are UTF-8 character data; "|", ";" and ":" are character
  // references too, so that an answer cannot add or change a command's fields.
  static AnsiString MakeRecord(const WideString& kind, int uiType, int exerciseId, int testId,
                               const WideString& answer);
  // Builds the record, appends it and saves the queue, under the lock.
  bool MakeAnswerXml(const WideString& kind, int uiType, int exerciseId, int testId, const WideString& answer);
  // Writes the list to answer.lst (call under Lock); false when the file could not be written,
  // which nobody is told of: the queue in memory goes on.
  bool SaveAnswerQueue(const std::vector<AnsiString>& list);
  // Appends answer.lst's records to the list; a missing file adds nothing, a damaged one the
  // records before the damage (with one log line).
  void LoadAnswerQueue(std::vector<AnsiString>& list);

  // Sends the records left in answer.lst, unless a test's sender runs: a sender that is
  // stopped at once makes one pass and gives up at its first failure.
  void FlushAnswers(TScpComm* scp, const TAnswerWait& wait);
  // A test's sender: the queue is first refilled from answer.lst, so that records an earlier
  // sender gave up on go out too and are not lost by the next save.
  void StartSender(TScpComm* scp);
  // Terminate and wait; the sender first sends what it can. Nothing when none runs.
  void StopSender();
  bool SenderRunning() const { return sender_ != nullptr; }
  // The pause the sender is in after a failed send (ms); 0 while it sends or idles, or none runs.
  uint32_t SenderBackoffMs() const;

  // A copy of the records in memory.
  std::vector<AnsiString> Records();
  WideString FilePath() const;
  WideString RejectedFilePath() const;

  // The queue; touched only under Lock, by the user-interface thread and the sender.
  std::mutex Lock;
  std::vector<AnsiString> List;

  // The sender's wait after a failed send: 1 s, doubling up to 60 s; none after a success.
  static constexpr uint32_t kFirstBackoffMs = 1000;
  static constexpr uint32_t kMaxBackoffMs = 60000;
  // Results by which the service refuses a record as malformed: sending it again cannot succeed.
  static bool IsRejection(int code);

 private:
  friend class TThreadScpSend;
  void Log(const AnsiString& line) const;
  // Appends the record to answer.rejected.lst (call under Lock).
  void Reject(const AnsiString& record, int code);
  void Start(TScpComm* scp);

  TAnswerQueueHost host_;
  std::unique_ptr<TThreadScpSend> sender_;
};

// Reads the records of a queue file; false (and the records before the damage kept) when the file
// is damaged: a negative length, a length past the end or a count beyond the records present.
// A missing file is no damage.
bool ReadAnswerFile(const WideString& path, std::vector<AnsiString>& list);
// The queue file's bytes.
std::string AnswerFileBytes(const std::vector<AnsiString>& list);

// The sender: see TAnswerQueue. Created and started by the queue; destroying it stops it and
// waits for its end.
class TThreadScpSend : public vcl::TThread {
 public:
  // giveUp: what a stopping sender does when a send fails (the error message to the main window).
  TThreadScpSend(TAnswerQueue* queue, TScpComm* scp, std::function<void()> giveUp);
  ~TThreadScpSend() override;
  // The stop request: Terminate, and an end to a pause between attempts.
  void Stop();
  // Set while the sender pauses after a failed send.
  std::atomic<uint32_t> BackoffMs{0};

 protected:
  void Execute() override;

 private:
  // Waits the clock's ms unless stopped meanwhile.
  void Pause(uint32_t ms);

  TAnswerQueue* queue_;
  TScpComm* scp_;
  std::function<void()> giveUp_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
};
