/*
 * Keeps the test answers that are waiting to be sent, both in memory and in a file in the user's
 * folder. A background thread sends them. MakeAnswerXml appends a record and rewrites the file.
 * The sender thread sends the first record. It removes records that were sent or refused, and
 * saves after each removal. A failed record is moved to the back, and the thread waits longer
 * after each failure. Lock guards List for the caller and the thread. Only the thread removes
 * records from the list.
 */
#include "client/tests/AnswerQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "client/foundation/FileSystem.h"
#include "client/foundation/IOTools.h"
#include "client/tests/ScpComm.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Forms.h"
#include "platform/win/PrivateFiles.h"

namespace {

// XML character data, with the command separators as character references as well.
std::string CharacterData(const WideString& text) {
  // UTF-8 multibyte sequences hold no byte below 0x80, so only ASCII characters match these cases.
  // Other characters pass through unchanged.
  const std::string utf8 = vcl::WideToUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '|': out += "&#124;"; break;
      case ';': out += "&#59;"; break;
      case ':': out += "&#58;"; break;
      default: out += c;
    }
  }
  return out;
}

WideString InFolder(const WideString& folder, const char* name) {
  WideString path = folder;
  // An empty folder gives the bare file name.
  if (!path.empty() && path.back() != u'/') path += u'/';
  return path + vcl::AnsiToWide(name);
}

}  // namespace

// ---- The queue file ----

std::string AnswerFileBytes(const std::vector<AnsiString>& list) {
  char* buffer = nullptr;
  size_t size = 0;
  // The layout is an int32 count, then an int32 length and the bytes for each record. Callers
  // treat an empty result as a write failure.
  FILE* memory = open_memstream(&buffer, &size);
  if (!memory) return std::string();
  TIOTools io;
  bool ok = io.WriteInt(static_cast<int32_t>(list.size()), memory);
  for (const AnsiString& record : list) {
    ok = ok && io.WriteInt(static_cast<int32_t>(record.size()), memory);
    ok = ok && io.WriteBlock(record.data(), record.size(), memory);
  }
  std::fclose(memory);
  std::string bytes = ok ? std::string(buffer, size) : std::string();
  std::free(buffer);
  return bytes;
}

bool ReadAnswerFile(const WideString& path, std::vector<AnsiString>& list) {
  TIOTools io;
  FILE* file = io.OpenFile(path, "rb");
  // A missing file counts as an empty queue that is whole.
  if (!file) return true;
  io.Seek(file, 0, SEEK_END);
  const long size = io.Tell(file);
  io.Seek(file, 0, SEEK_SET);
  int32_t count = 0;
  bool whole = io.ReadInt(count, file, false) && count >= 0;
  for (int32_t i = 0; whole && i < count; ++i) {
    int32_t length = 0;
    // A length longer than the bytes left is treated as damage before anything is allocated. For
    // example, with a size of 100 and a position of 8, a length of 200 stops the read.
    whole = io.ReadInt(length, file, false) && length >= 0 && length <= size - io.Tell(file);
    if (!whole) break;
    AnsiString record(static_cast<size_t>(length), '\0');
    whole = io.Read(record.data(), 1, file, record.size()) == record.size();
    // Records read before the damage stay in the list, and the function returns false.
    if (whole) list.push_back(std::move(record));
  }
  io.CloseFile(file);
  return whole;
}

// ---- TAnswerQueue ----

TAnswerQueue::TAnswerQueue(TAnswerQueueHost host) : host_(std::move(host)) {}

// The thread uses List and Lock, so it has to end before they are destroyed.
TAnswerQueue::~TAnswerQueue() { StopSender(); }

AnsiString TAnswerQueue::MakeRecord(const WideString& kind, int uiType, int exerciseId, int testId,
                                    const WideString& answer) {
  AnsiString record = "<answer>\r\n";
  record += "    <type>" + CharacterData(kind) + "</type>\r\n";
  record += "    <ui_type>" + std::to_string(uiType) + "</ui_type>\r\n";
  record += "    <data>" + CharacterData(answer) + "</data>\r\n";
  record += "    <ex_id>" + std::to_string(exerciseId) + "</ex_id>\r\n";
  record += "    <test_id>" + std::to_string(testId) + "</test_id>\r\n";
  record += "</answer>\r\n";
  return record;
}

bool TAnswerQueue::MakeAnswerXml(const WideString& kind, int uiType, int exerciseId, int testId,
                                 const WideString& answer) {
  AnsiString record = MakeRecord(kind, uiType, exerciseId, testId, answer);
  // Saving under the lock keeps the file in the same order as the list. The result does not depend
  // on the save.
  std::lock_guard<std::mutex> lock(Lock);
  List.push_back(std::move(record));
  SaveAnswerQueue(List);
  return true;
}

bool TAnswerQueue::SaveAnswerQueue(const std::vector<AnsiString>& list) {
  const std::string bytes = AnswerFileBytes(list);
  return !bytes.empty() && win::WriteFileAtomic(foundation::ToFsPath(FilePath()), bytes);
}

void TAnswerQueue::LoadAnswerQueue(std::vector<AnsiString>& list) {
  if (!ReadAnswerFile(FilePath(), list))
    Log("TFrame2_1: damaged answer queue file " + vcl::WideToAnsi(FilePath()) + ", the records before the damage kept");
}

void TAnswerQueue::Reject(const AnsiString& record, int code) {
  std::vector<AnsiString> rejected;
  // A damaged or missing rejected file keeps whatever could be read, and the new record is
  // appended to it.
  ReadAnswerFile(RejectedFilePath(), rejected);
  rejected.push_back(record);
  const std::string bytes = AnswerFileBytes(rejected);
  const bool kept = !bytes.empty() && win::WriteFileAtomic(foundation::ToFsPath(RejectedFilePath()), bytes);
  Log("ThreadScpSend: answer refused (" + std::to_string(code) + ")" +
      (kept ? ", moved to " : ", dropped: cannot write ") + kRejectedFileName);
}

// These codes count as a final refusal: the record leaves the queue for the rejected file. Any
// other failure is retried.
bool TAnswerQueue::IsRejection(int code) {
  switch (code) {
    case 14003:
    case 15004:
    case 15006:
    case 15007:
    case 15011:
      return true;
    default:
      return false;
  }
}

void TAnswerQueue::FlushAnswers(TScpComm* scp, const TAnswerWait& wait) {
  // A running sender already handles the queue, so this returns without waiting.
  if (sender_) return;
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(Lock);
    // No sender runs, so nothing in memory is missing from the file.
    List.clear();
    LoadAnswerQueue(List);
    count = List.size();
  }
  if (count == 0) return;
  if (wait.Show) wait.Show("FRAMEWAIT#ENDSENDANSWER");
  Start(scp);
  // Stopping right after starting makes a single pass. The thread keeps going while records are
  // sent or refused. At the first other failure it is already terminated, so it calls giveUp and
  // ends. WaitFor blocks the caller until then.
  StopSender();
  if (wait.Hide) wait.Hide();
}

void TAnswerQueue::StartSender(TScpComm* scp) {
  // Only one thread may remove records, so any old sender ends before the list is reloaded.
  StopSender();
  {
    std::lock_guard<std::mutex> lock(Lock);
    List.clear();
    LoadAnswerQueue(List);
  }
  Start(scp);
}

void TAnswerQueue::Start(TScpComm* scp) {
  // By default the error goes to the main form's window handle, read at this moment. Without a
  // main form, nothing is posted.
  std::function<void()> giveUp = host_.SendError;
  if (!giveUp) {
    vcl::TCustomForm* main = vcl::MainForm();
    HWND target = main ? main->Handle() : nullptr;
    giveUp = [target] {
      if (target) PostMessage(target, kMsgShowSendAnswerError);
    };
  }
  sender_ = std::make_unique<TThreadScpSend>(this, scp, std::move(giveUp));
  sender_->Start();
}

// The value is non-zero only while the thread is sleeping after a failed send.
uint32_t TAnswerQueue::SenderBackoffMs() const { return sender_ ? sender_->BackoffMs.load() : 0; }

void TAnswerQueue::StopSender() {
  if (!sender_) return;
  sender_->Stop();
  sender_->WaitFor();
  sender_.reset();
}

std::vector<AnsiString> TAnswerQueue::Records() {
  std::lock_guard<std::mutex> lock(Lock);
  return List;
}

WideString TAnswerQueue::FilePath() const {
  return InFolder(host_.UserFolder ? host_.UserFolder() : WideString(), kFileName);
}

WideString TAnswerQueue::RejectedFilePath() const {
  return InFolder(host_.UserFolder ? host_.UserFolder() : WideString(), kRejectedFileName);
}

void TAnswerQueue::Log(const AnsiString& line) const {
  if (host_.WriteLog) host_.WriteLog(line);
}

// ---- TThreadScpSend ----

TThreadScpSend::TThreadScpSend(TAnswerQueue* queue, TScpComm* scp, std::function<void()> giveUp)
    : queue_(queue), scp_(scp), giveUp_(std::move(giveUp)) {}

TThreadScpSend::~TThreadScpSend() {
  Stop();
  // Also a thread that never ran: it is started, sees the stop and ends.
  StopAndWait(INFINITE);
}

void TThreadScpSend::Stop() {
  Terminate();
  std::lock_guard<std::mutex> lock(mu_);
  stop_ = true;
  wake_.notify_all();
}

void TThreadScpSend::Pause(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mu_);
  // Returns as soon as Stop has set stop_. Setting stop_ under mu_ makes sure the wake-up cannot
  // be missed between the check and the wait.
  vcl::GetClock().WaitFor(wake_, lock, ms, [this] { return stop_; });
}

void TThreadScpSend::Execute() {
  const TScpStopScope stop([this] { return Terminated(); });
  std::mutex& queueLock = queue_->Lock;
  std::vector<AnsiString>& list = queue_->List;
  uint32_t backoff = 0;
  for (;;) {
    AnsiString record;
    bool queued = false;
    {
      std::lock_guard<std::mutex> lock(queueLock);
      queued = !list.empty();
      // A copy is taken, because MakeAnswerXml may grow the list once the lock is released.
      if (queued) record = list.front();
    }
    if (!queued) {
      // New records are not signalled, so an idle sender finds them on its next poll.
      if (!Terminated()) Pause(100);
      if (Terminated()) return;
      continue;
    }

    AnsiString text;
    int code = 0;
    // Without a connection, code stays 0. That is not a rejection, so the record is retried.
    const bool sent = scp_ && scp_->SendAnswer(record, text, code);
    if (sent || TAnswerQueue::IsRejection(code)) {
      std::lock_guard<std::mutex> lock(queueLock);
      // Only this thread removes records, so the first one is still the one sent.
      list.erase(list.begin());
      if (!sent) queue_->Reject(record, code);
      queue_->SaveAnswerQueue(list);
      backoff = 0;
      continue;
    }
    if (!Terminated()) {
      {
        std::lock_guard<std::mutex> lock(queueLock);
        // Moving the failed record to the back lets the others be tried.
        std::rotate(list.begin(), list.begin() + 1, list.end());
      }
      // A server that is down is not asked again at once.
      backoff = backoff == 0 ? TAnswerQueue::kFirstBackoffMs : std::min(backoff * 2, TAnswerQueue::kMaxBackoffMs);
      BackoffMs = backoff;
      Pause(backoff);
      BackoffMs = 0;
      continue;
    }
    // Stopping and the server does not take the answers: they stay in the file for later.
    if (giveUp_) giveUp_();
    std::lock_guard<std::mutex> lock(queueLock);
    // The file still holds these records from the last save, so the next start reloads them.
    list.clear();
    return;
  }
}
