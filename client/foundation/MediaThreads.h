#pragma once
// The media download threads: TThreadVoice (MP3 voices into "voice", speech-codec voices into
// "voicespx") and TThreadPicture (word pictures into "picture"). Each run waits ten seconds, takes
// the store's lock, compacts the blob file, reads the server's catalogue through the BIN gateway
// hosts, removes what the server no longer lists, fetches what is missing or older than the
// server's, and gives the store back.
//
// The status timer reads Compared, ServerCount and LocalCount while the thread runs. LocalCount
// counts the catalogue entries the store holds up to date, including those this run stored; it
// reaches ServerCount only when every entry of the catalogue is stored.
//
// A stop request (Terminate) is polled at every step; an exchange under way is cut by a watcher
// that disconnects the thread's HTTP client, so the thread ends within a fraction of a second.
// Suspend parks the thread at its next step until Resume.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/foundation/BinaryTools.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/StringList.h"
#include "platform/vcl/Strings.h"
#include "platform/vcl/Thread.h"

namespace net {
class THttpClient;
}

// One catalogue entry: key1 and time, for voices also the word id and the language.
struct TVoiceInfo {
  int64_t Key1 = 0;  // id_forditas (voices), id_szo (pictures)
  int64_t Key2 = 0;  // id_szo (voices)
  AnsiString Language;
  int32_t Time = 0;  // modified, seconds since 1970-01-01
};
using TPictureInfo = TVoiceInfo;

// -1, 0 or 1 by Key1 as signed 64-bit numbers.
int CompareVoiceInfo(const TVoiceInfo& a, const TVoiceInfo& b);
int ComparePictureInfo(const TPictureInfo& a, const TPictureInfo& b);

// What the two downloaders share: the gateway requests, the lists and the run.
class TMediaThread : public vcl::TThread {
 public:
  using Logger = std::function<void(const AnsiString& line)>;
  using Comparator = int (*)(const TVoiceInfo&, const TVoiceInfo&);

  ~TMediaThread() override;

  // Status, written only by the thread.
  std::atomic<bool> Compared{false};
  std::atomic<int32_t> ServerCount{0};
  std::atomic<int32_t> LocalCount{0};
  // Held until the thread object goes: an owner that may abandon the thread hands it the store
  // here, so that an abandoned run never works on a store the owner has freed.
  std::shared_ptr<void> KeepAlive;

  // Time-outs of every request: until the connection stands, and without a byte moving.
  static constexpr uint32_t kConnectTimeoutMs = 20000;
  static constexpr uint32_t kIdleTimeoutMs = 60000;
  // How often the watcher looks for a stop request while an exchange runs.
  static constexpr uint32_t kStopPollMs = 100;

  // Sends a statement to the first host and, when that fails, once to the second. RequestRows
  // gives the reply's lines (empty on failure); RequestBlob keeps the reply as the current item's
  // data. A reply "-1" (the gateway's failure) is no blob.
  bool RequestRows(const AnsiString& command, const AnsiString& statement, vcl::TStringList& rows);
  bool RequestBlob(const AnsiString& command, const AnsiString& statement);

  void SortList(std::vector<TVoiceInfo>& list, Comparator compare);
  // Binary search between low and high (inclusive) of a sorted list; null when absent.
  const TVoiceInfo* FindInList(const std::vector<TVoiceInfo>& list, const TVoiceInfo& key, Comparator compare,
                               int high, int low);
  void LoadLocalKeys();
  bool StoreDownload();
  void DeleteLocal(int64_t key1);

 protected:
  struct Kind {
    AnsiString logPrefix;        // "ThreadVoice", "ThreadPicture"
    AnsiString format;           // "mp3", "spx", "jpg"
    AnsiString infoTable;
    AnsiString catalogue;        // the statement
    AnsiString countStatement;   // the same rows counted
    AnsiString downloadPrefix;   // followed by key1 in decimal
    bool withWord = false;       // rows carry word id and language
    uint32_t pauseAfterStoreMs = 0;
  };

  TMediaThread(bool createSuspended, const AnsiString& host1, const AnsiString& protocol1, const AnsiString& host2,
               const AnsiString& protocol2, TBinaryTools* store, Logger logger);
  // The run of Execute.
  void Run(const Kind& kind);

  const AnsiString host1_, protocol1_, host2_, protocol2_;
  TBinaryTools* const store_;
  const AnsiString dbName_ = "maribunda_bin";

 private:
  class StopWatcher;

  bool Exchange(const AnsiString& command, const AnsiString& statement, std::string& reply);
  bool Post(const AnsiString& protocol, const AnsiString& host, const std::string& body, std::string& reply);
  bool ParseRow(const AnsiString& line, const Kind& kind, TVoiceInfo& out);
  bool ServerHasNone(const Kind& kind);
  bool Stopping();
  void Log(const AnsiString& line);

  Logger logger_;
  const Kind* kind_ = nullptr;
  std::unique_ptr<net::THttpClient> client_;
  std::vector<TVoiceInfo> serverList_, localList_;
  std::unique_ptr<int64_t[]> localKeys_;
  std::unique_ptr<int32_t[]> localTimes_;
  int localCount_ = 0;
  std::vector<AnsiString> fields_;
  // The entry being fetched.
  TVoiceInfo item_;
  std::string itemData_;
};

class TThreadVoice : public TMediaThread {
 public:
  // format "mp3" fills the store "voice" from hang_info/hang_data, "spx" the store "voicespx" from
  // hang_info_spx/hang_data_spx; the catalogue covers both languages (eng also bre).
  TThreadVoice(bool createSuspended, const AnsiString& host1, const AnsiString& protocol1, const AnsiString& host2,
               const AnsiString& protocol2, const AnsiString& format, TBinaryTools* store,
               const AnsiString& languageA, const AnsiString& languageB, Logger logger = nullptr);
  ~TThreadVoice() override;

 protected:
  void Execute() override;

 private:
  const AnsiString format_;
  const AnsiString languageA_, languageB_;
};

class TThreadPicture : public TMediaThread {
 public:
  TThreadPicture(bool createSuspended, const AnsiString& host1, const AnsiString& protocol1, const AnsiString& host2,
                 const AnsiString& protocol2, TBinaryTools* store, Logger logger = nullptr);
  ~TThreadPicture() override;

 protected:
  void Execute() override;
};
