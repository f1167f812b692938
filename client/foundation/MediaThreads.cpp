#include "client/foundation/MediaThreads.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/net/HttpClient.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Messages.h"  // INFINITE

namespace {

constexpr uint32_t kStartWaits = 100;
constexpr uint32_t kStartWaitMs = 100;

bool ReadInt64(const AnsiString& text, int64_t& out) {
  long long v;
  if (!vcl::TryStrToInt(text, v)) return false;
  out = v;
  return true;
}

bool ReadInt32(const AnsiString& text, int32_t& out) {
  long long v;
  if (!vcl::TryStrToInt(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

int CompareVoiceInfo(const TVoiceInfo& a, const TVoiceInfo& b) { return a.Key1 < b.Key1 ? -1 : (a.Key1 > b.Key1 ? 1 : 0); }

int ComparePictureInfo(const TPictureInfo& a, const TPictureInfo& b) { return CompareVoiceInfo(a, b); }

// Cuts the thread's exchange under way once a stop is requested: the thread's own blocking call
// cannot look at the request itself.
class TMediaThread::StopWatcher {
 public:
  StopWatcher(TMediaThread& owner, net::THttpClient& client) : owner_(owner), client_(client) {
    thread_ = std::thread([this] { Watch(); });
  }
  ~StopWatcher() {
    {
      std::lock_guard<std::mutex> g(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lk(mu_);
    while (!done_) {
      vcl::GetClock().WaitFor(cv_, lk, kStopPollMs, [this] { return done_; });
      // Every round while stopping: an exchange begun just before the request is cut too.
      if (!done_ && owner_.Terminated()) client_.Disconnect();
    }
  }

  TMediaThread& owner_;
  net::THttpClient& client_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

TMediaThread::TMediaThread(bool /*createSuspended*/, const AnsiString& host1, const AnsiString& protocol1,
                           const AnsiString& host2, const AnsiString& protocol2, TBinaryTools* store, Logger logger)
    : host1_(host1), protocol1_(protocol1), host2_(host2), protocol2_(protocol2), store_(store),
      logger_(std::move(logger)) {}

TMediaThread::~TMediaThread() {
  if (!Finished()) StopAndWait(INFINITE);
}

void TMediaThread::Log(const AnsiString& line) {
  if (logger_) logger_(line);
}

// A stop request ends the run at the next step; a pause parks it here.
bool TMediaThread::Stopping() {
  CheckPaused();
  return Terminated();
}

// ---------------------------------------------------------------- gateway requests

bool TMediaThread::Post(const AnsiString& protocol, const AnsiString& host, const std::string& body,
                        std::string& reply) {
  // TLS exactly when the protocol is "https"; anything else is plain HTTP.
  const AnsiString scheme = vcl::LowerCaseAscii(protocol) == "https" ? "https" : "http";
  const AnsiString url = scheme + "://" + host + "/kordubela/command3.php";
  reply.clear();
  try {
    client_->Post(url, body, reply);
    return true;
  } catch (const net::ENetError& e) {
    if (!Terminated()) Log((kind_ ? kind_->logPrefix : AnsiString("TMediaThread")) + ": " + e.what());
  }
  reply.clear();
  return false;
}

bool TMediaThread::Exchange(const AnsiString& command, const AnsiString& statement, std::string& reply) {
  AnsiString param, chk;
  TTools::MakeRequestParam(statement, param, chk);
  const std::string body = "DbName=" + dbName_ + "&Cmd=" + command + "&Param=" + param + "&Chk=" + chk;
  if (Post(protocol1_, host1_, body, reply)) return true;
  if (Terminated()) return false;
  return Post(protocol2_, host2_, body, reply);
}

bool TMediaThread::RequestRows(const AnsiString& command, const AnsiString& statement, vcl::TStringList& rows) {
  std::string reply;
  rows.Clear();
  if (!Exchange(command, statement, reply)) return false;
  rows.SetText(reply);
  return true;
}

bool TMediaThread::RequestBlob(const AnsiString& command, const AnsiString& statement) {
  itemData_.clear();
  std::string reply;
  // "-1" is how the gateway says the statement failed; nothing else that short is a medium.
  if (!Exchange(command, statement, reply) || reply.empty() || reply == "-1") return false;
  itemData_ = std::move(reply);
  return true;
}

// ---------------------------------------------------------------- lists and the store

void TMediaThread::SortList(std::vector<TVoiceInfo>& list, Comparator compare) {
  std::sort(list.begin(), list.end(), [compare](const TVoiceInfo& a, const TVoiceInfo& b) { return compare(a, b) < 0; });
}

const TVoiceInfo* TMediaThread::FindInList(const std::vector<TVoiceInfo>& list, const TVoiceInfo& key,
                                           Comparator compare, int high, int low) {
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const int c = compare(list[static_cast<size_t>(mid)], key);
    if (c == 0) return &list[static_cast<size_t>(mid)];
    if (c < 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return nullptr;
}

void TMediaThread::LoadLocalKeys() {
  int64_t* keys = nullptr;
  int32_t* times = nullptr;
  localCount_ = store_->GetKeysAndTimes(keys, times);
  localKeys_.reset(keys);
  localTimes_.reset(times);
}

bool TMediaThread::StoreDownload() {
  return store_->Add(item_.Key1, item_.Key2, item_.Language, itemData_.data(), static_cast<int32_t>(itemData_.size()),
                     item_.Time);
}

void TMediaThread::DeleteLocal(int64_t key1) { store_->Delete(key1); }

// ---------------------------------------------------------------- the run

bool TMediaThread::ParseRow(const AnsiString& line, const Kind& kind, TVoiceInfo& out) {
  TTools::ParseReplyRow(line, fields_);
  out = TVoiceInfo();
  if (kind.withWord)
    return fields_.size() == 4 && ReadInt64(fields_[0], out.Key1) && ReadInt64(fields_[1], out.Key2) &&
           (out.Language = fields_[2], true) && ReadInt32(fields_[3], out.Time);
  return fields_.size() == 2 && ReadInt64(fields_[0], out.Key1) && ReadInt32(fields_[1], out.Time);
}

// An empty catalogue is believed only when the server counts no rows either: an empty reply may
// also be a server or a proxy that lost the answer.
bool TMediaThread::ServerHasNone(const Kind& kind) {
  vcl::TStringList rows;
  if (!RequestRows("OpenSQL", kind.countStatement, rows) || rows.Count() != 1) return false;
  TTools::ParseReplyRow(rows[0], fields_);
  return fields_.size() == 1 && fields_[0] == "0";
}

void TMediaThread::Run(const Kind& kind) {
  kind_ = &kind;
  // 1. Wait ten seconds, looking for a stop request between the waits.
  for (uint32_t i = 0; i < kStartWaits; ++i) {
    if (Stopping()) return;
    Sleep(kStartWaitMs);
  }
  if (Stopping()) return;
  // 2. Another holder (thread or process) means another run is under way: leave it be.
  if (!store_->Lock()) return;
  // 3. Compact the blob file when a fifth or more of it is dead.
  store_->Defragment([this] { return Terminated(); });
  if (Stopping()) {
    store_->UnLock();
    return;
  }

  // 4. The thread's own HTTP client.
  client_ = std::make_unique<net::THttpClient>();
  client_->Request.ContentType = "application/x-www-form-urlencoded";
  client_->Request.KeepAlive = true;
  client_->SetConnectTimeout(kConnectTimeoutMs);
  client_->SetIdleTimeout(kIdleTimeoutMs);
  {
    StopWatcher watcher(*this, *client_);
    vcl::TStringList rows;
    // 6. The catalogue.
    if (RequestRows("OpenSQL", kind.catalogue, rows)) {
      // 7. Lines that do not parse are counted, so that such a run never looks complete.
      ServerCount = rows.Count();
      serverList_.reserve(static_cast<size_t>(rows.Count()));
      for (int i = 0; i < rows.Count() && !Stopping(); ++i) {
        TVoiceInfo info;
        if (ParseRow(rows[i], kind, info)) serverList_.push_back(std::move(info));
      }
      rows.Clear();
      Log(kind.logPrefix + " Found " + kind.format + " on Server: " + std::to_string(serverList_.size()));

      if (serverList_.empty()) {
        // 8. Nothing to compare; complete only when the server really has nothing.
        if (ServerCount == 0 && !Stopping() && ServerHasNone(kind)) {
          LocalCount = 0;
          Compared = true;
        }
      } else if (!Stopping()) {
        SortList(serverList_, CompareVoiceInfo);
        // 9. The store's entries.
        LoadLocalKeys();
        Log(kind.logPrefix + " Found " + kind.format + " at Local: " + std::to_string(localCount_));
        localList_.reserve(static_cast<size_t>(localCount_));
        for (int i = 0; i < localCount_; ++i) {
          TVoiceInfo info;
          info.Key1 = localKeys_[static_cast<size_t>(i)];
          info.Time = localTimes_[static_cast<size_t>(i)];
          localList_.push_back(info);
        }
        SortList(localList_, CompareVoiceInfo);
        const int serverHigh = static_cast<int>(serverList_.size()) - 1;
        const int localHigh = static_cast<int>(localList_.size()) - 1;

        // 10. What the server no longer lists goes.
        int64_t lastDeleted = 0;
        bool deletedAny = false;
        for (const TVoiceInfo& local : localList_) {
          if (Stopping()) break;
          if (FindInList(serverList_, local, CompareVoiceInfo, serverHigh, 0)) continue;
          if (deletedAny && local.Key1 == lastDeleted) continue;
          DeleteLocal(local.Key1);
          lastDeleted = local.Key1;
          deletedAny = true;
        }

        // 11. Entries held up to date count as present; outdated ones count once they are replaced.
        int32_t present = 0;
        for (const TVoiceInfo& server : serverList_) {
          const TVoiceInfo* local = FindInList(localList_, server, CompareVoiceInfo, localHigh, 0);
          if (local && local->Time >= server.Time) ++present;
        }
        if (!Stopping()) {
          LocalCount = present;
          Compared = true;
        }

        // 12. Fetch what is missing or older than the server's.
        for (const TVoiceInfo& server : serverList_) {
          if (Stopping()) break;
          const TVoiceInfo* local = FindInList(localList_, server, CompareVoiceInfo, localHigh, 0);
          if (local && local->Time >= server.Time) continue;
          item_ = server;
          if (!RequestBlob("OpenBLOB", kind.downloadPrefix + std::to_string(server.Key1))) continue;
          const bool stored = StoreDownload();
          itemData_.clear();
          itemData_.shrink_to_fit();
          if (stored) ++LocalCount;
          if (kind.pauseAfterStoreMs) Sleep(kind.pauseAfterStoreMs);
        }
      }
    }
  }
  // 14. Give the store back (its index is written) and let go of everything else.
  store_->UnLock();
  serverList_.clear();
  serverList_.shrink_to_fit();
  localList_.clear();
  localList_.shrink_to_fit();
  localKeys_.reset();
  localTimes_.reset();
  localCount_ = 0;
  client_->Disconnect();
  client_.reset();
}

// ---------------------------------------------------------------- voices

TThreadVoice::TThreadVoice(bool createSuspended, const AnsiString& host1, const AnsiString& protocol1,
                           const AnsiString& host2, const AnsiString& protocol2, const AnsiString& format,
                           TBinaryTools* store, const AnsiString& languageA, const AnsiString& languageB,
                           Logger logger)
    : TMediaThread(createSuspended, host1, protocol1, host2, protocol2, store, std::move(logger)),
      format_(format), languageA_(vcl::LowerCaseAscii(languageA)), languageB_(vcl::LowerCaseAscii(languageB)) {
  if (!createSuspended) Start();
}

TThreadVoice::~TThreadVoice() {
  if (!Finished()) StopAndWait(INFINITE);
}

void TThreadVoice::Execute() {
  Kind kind;
  kind.logPrefix = "ThreadVoice";
  kind.format = format_;
  const bool spx = format_ == "spx";
  kind.infoTable = spx ? "hang_info_spx" : "hang_info";
  const AnsiString dataTable = spx ? "hang_data_spx" : "hang_data";
  // The two languages as literals; eng stands for eng and bre.
  std::vector<AnsiString> codes;
  for (const AnsiString& code : {languageA_, languageB_}) {
    for (const AnsiString& c : code == "eng" ? std::vector<AnsiString>{"eng", "bre"} : std::vector<AnsiString>{code})
      if (std::find(codes.begin(), codes.end(), c) == codes.end()) codes.push_back(c);
  }
  AnsiString list;
  for (const AnsiString& c : codes) {
    if (!list.empty()) list += ',';
    list += '\'';
    list += TTools::EscapeSQL(c);
    list += '\'';
  }
  const AnsiString where = " WHERE lang IN (" + list + ") AND deleted=0";
  kind.catalogue = "SELECT id_forditas, id_szo, lang, unix_timestamp(modified) FROM " + kind.infoTable + where;
  kind.countStatement = "SELECT count(*) FROM " + kind.infoTable + where;
  kind.downloadPrefix = "SELECT data FROM " + dataTable + " WHERE id_forditas=";
  kind.withWord = true;
  kind.pauseAfterStoreMs = 5;  // spares the user-interface thread
  Run(kind);
}

// ---------------------------------------------------------------- pictures

TThreadPicture::TThreadPicture(bool createSuspended, const AnsiString& host1, const AnsiString& protocol1,
                               const AnsiString& host2, const AnsiString& protocol2, TBinaryTools* store,
                               Logger logger)
    : TMediaThread(createSuspended, host1, protocol1, host2, protocol2, store, std::move(logger)) {
  if (!createSuspended) Start();
}

TThreadPicture::~TThreadPicture() {
  if (!Finished()) StopAndWait(INFINITE);
}

void TThreadPicture::Execute() {
  Kind kind;
  kind.logPrefix = "ThreadPicture";
  kind.format = "jpg";
  kind.infoTable = "kep_info";
  kind.catalogue = "SELECT id_szo, unix_timestamp(modified) FROM kep_info WHERE deleted=0";
  kind.countStatement = "SELECT count(*) FROM kep_info WHERE deleted=0";
  kind.downloadPrefix = "SELECT data FROM kep_data WHERE id_szo=";
  kind.withWord = false;
  Run(kind);
}
