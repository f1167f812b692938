#pragma once
// TBinaryTools: a local cache of media blobs (voices, pictures, test media). One store is a set of
// files named after the store in one folder: the blobs back to back in N.dat, the index in N.ptr
// (its checksum and the download state in N.ini), the writer's lock N.lck and the stamp N.ver of
// the last compaction.
//
// One object is shared by its writer (a download thread that holds the store's lock for a whole
// run) and by readers on other threads; every operation runs under the object's mutex. Between
// objects, in this process or another, the lock file admits one writer, and only the holder of
// the lock writes the index or the blob file. The index file is replaced whole (written beside it,
// then renamed) under an exclusive file lock on N.ver that readers take shared while they load the
// index or read a blob, so a reader never sees an index and a blob file that do not belong together.
//
// Failures are reported by message key through the reporter, never while the object's mutex is
// held; a writer's own reports wait until it has given the store's lock back, so a writer never
// waits on a dialog while it holds the store.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "client/foundation/IOTools.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Strings.h"

// One index entry. An entry whose length is 0 or below counts as absent.
struct TBinaryPtr {
  int64_t Key1 = 0;
  int64_t Key2 = 0;
  AnsiString Name;
  int32_t Offset = 0;
  int32_t Length = 0;
  int32_t CRC = 0;   // TIOTools::BufferChecksum of the blob
  int32_t Time = 0;  // seconds since 1970-01-01 of the blob's last change on the server
};

class TBinaryTools {
 public:
  using Reporter = std::function<void(const AnsiString& messageKey)>;
  using Logger = std::function<void(const AnsiString& line)>;
  // Polled between blobs by Defragment; true stops it.
  using TerminatedFlag = std::function<bool()>;

  // folder ends with "/". Loads the index.
  TBinaryTools(const WideString& folder, const AnsiString& name, uint32_t programVersion,
               Reporter reporter = nullptr, Logger logger = nullptr);
  // Gives the lock back (writing the index) and frees the index.
  ~TBinaryTools();
  TBinaryTools(const TBinaryTools&) = delete;
  TBinaryTools& operator=(const TBinaryTools&) = delete;

  // Takes the store's lock without waiting; false when another holder (object or process) has it,
  // or this object already does. The holder starts from the index as the files hold it now.
  bool Lock();
  // Writes the index and gives the lock back; nothing without the lock.
  void UnLock();

  // Loads and checks the index; a damaged or newer index leaves it empty (reported).
  bool ReadBinaryPtr();
  // Writes the index and its checksum (holder only). Batched, a call writes only once the changes
  // since the last write reach BatchSize(): a crash loses at most those entries (their blobs are
  // fetched again), and the bytes of all index writes grow linearly with the entries added.
  bool WriteBinaryPtr(bool batched);
  // Empties the in-memory index (the files stay as they are).
  void ClearBinaryPtr();

  // The stamp in N.ver; 0 when it is missing or unreadable.
  TDateTime ReadVersionTime();
  void WriteVersionTime(TDateTime value);

  // Stores a blob (holder only); every older entry with key1 goes first, whatever its key2, except
  // in the test media store kTestMediaStore, where only the entry with both keys goes.
  bool Add(int64_t key1, int64_t key2, const AnsiString& name, const char* data, int32_t length, int32_t time);
  bool Add(int64_t key1, const char* data, int32_t length, int32_t time);
  // Removes every entry with key1 (and key2); holder only. Always true.
  bool Delete(int64_t key1);
  bool Delete(int64_t key1, int64_t key2);

  // Reads the blob of the first present entry with key1 into a new[] buffer the caller delete[]s;
  // on failure no buffer is handed out.
  bool Search(int64_t key1, char*& data, int32_t& length);
  // The same for both keys; with data null only length and name are given.
  bool Search(int64_t key1, int64_t key2, char** data, int32_t& length, AnsiString& name);
  // The key1 of an entry with name "bre" and the key2 of an entry with key1.
  bool FindBRE(int64_t key1, int64_t& outKey1);
  bool Exists(int64_t key1);
  bool Exists(int64_t key2, int64_t key1);
  bool GetTime(int64_t key1, int32_t& time);

  // key1 (and time) of every entry in index order, in new[] arrays the caller delete[]s (null when
  // there are none); the result is the count.
  int GetKeys(int64_t*& keys);
  int GetKeysAndTimes(int64_t*& keys, int32_t*& times);

  // A sorted snapshot of every key1 for many membership tests in a row.
  void BuildKeyIndex();
  void FreeKeyIndex();
  bool HasKey(int64_t key1);

  // Rebuilds the blob file without dead bytes when a fifth or more of it is dead (holder only).
  // Always true.
  bool Defragment(const TerminatedFlag& terminated);

  // The download state in N.ini, section "State"; GetState falls back to binary.ini when N.ini does
  // not exist, and gives -1 when neither holds one.
  void SetState(int32_t state);
  int32_t GetState();

  // The server tests' media: key1 the media or word id, key2 the kind.
  static constexpr const char* kTestMediaStore = "scpdata";
  // Indexes written by earlier programs than these are dropped without a message.
  static constexpr uint32_t kFirstReadableVersion = PackProgramVersion(1, 4, 5, 7);
  static constexpr uint32_t kFirstReadableTestMediaVersion = PackProgramVersion(2, 1, 4, 3);
  // Changes between two batched index writes: kBatchSize, or a kBatchShare-th of the index when that
  // is more, so that every write is followed by a number of changes in proportion to its size.
  static constexpr int kBatchSize = 100;
  static constexpr int kBatchShare = 8;
  static int BatchSize(size_t entries) {
    return static_cast<int>(std::max<size_t>(kBatchSize, entries / kBatchShare));
  }

 private:
  struct Slot {
    TBinaryPtr ptr;
    uint64_t serial = 0;   // identifies the entry across compactions of the slot array
    uint32_t next = kNone;  // next live slot with the same key1, in index order
    bool live = false;
  };
  struct KeyChain {
    uint32_t head = kNone, tail = kNone;
  };
  // An entry a reader found damaged while another object held the store's lock; dropped again
  // whenever the index is reloaded, and for good by the next holder.
  struct Damaged {
    int64_t key1, key2;
    int32_t offset, length, crc;
  };
  enum class FileLock { None, Shared, Exclusive };
  // Failed: nothing changed. Pending: the change counts as made but is not yet in place (completed
  // by the next load). Done: in place.
  enum class Commit { Failed, Pending, Done };
  class Operation;

  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // ---- under the mutex ----
  bool LoadIndex();
  bool ParseIndex(std::string& bytes);
  bool WriteIndex(bool batched);
  Commit CommitIndex(const std::string& entries, uint32_t count, int32_t checksum, bool withBlobFile, TDateTime stamp,
                     bool logCrc);
  bool RollForward(int32_t saved);
  void DropPastEndOfBlobFile();
  void ApplyDamaged();
  bool RemoveKey(int64_t key1, bool withKey2, int64_t key2);
  void ClearIndex();
  void ResetIndex();
  void LinkSlot(Slot&& slot);
  void AppendEntry(const TBinaryPtr& ptr);
  void Unlink(uint32_t slot);
  void Compact();
  void EncodeIndex();
  uint32_t FindPresent(int64_t key1, bool withKey2, int64_t key2);
  bool ReadSavedChecksum(int32_t& saved, bool& fromOwnIni);
  TDateTime VersionTimeHeld();
  bool SearchLocked(int64_t key1, bool withKey2, int64_t key2, char** data, int32_t& length, AnsiString* name);
  bool HeldByMe() const { return lockFd_ >= 0; }

  // The shared/exclusive lock on N.ver (opened once, reopened when the file was replaced).
  bool TakeFileLock(FileLock mode);
  void DropFileLock();

  void Log(const AnsiString& text);
  void Raise(const AnsiString& key);  // the operation's error key
  void Report(const AnsiString& key);  // queued, handed out after the mutex
  void FinishOperation(std::vector<AnsiString>& out);

  const WideString folder_;
  const AnsiString name_;
  const uint32_t programVersion_;
  Reporter reporter_;
  Logger logger_;
  std::string iniPath_, ptrPath_, datPath_, lckPath_, verPath_, pmpPath_, dmpPath_, binaryIniPath_;
  WideString iniWidePath_, binaryIniWidePath_;

  std::mutex mutex_;
  std::unique_ptr<TIOTools> io_;
  int lockFd_ = -1;
  std::thread::id lockOwner_;
  int verFd_ = -1;
  FileLock fileLock_ = FileLock::None;
  TDateTime indexTime_ = 0;
  std::vector<Slot> slots_;
  size_t liveCount_ = 0;
  uint64_t nextSerial_ = 1;
  std::unordered_map<int64_t, KeyChain> byKey1_;
  // The live entries in the index file's layout (without its header) and their part of the file
  // checksum, kept up to date while entries are only appended, so a batched write costs no encoding.
  std::string encoded_;
  bool encodedValid_ = true;
  uint32_t encodedPart_ = 0;
  int32_t batchCounter_ = 0;
  std::vector<int64_t> keyIndex_;
  std::vector<Damaged> damaged_;
  AnsiString errorKey_;
  std::vector<AnsiString> reportNow_;    // handed out when the operation ends
  std::vector<AnsiString> reportAtEnd_;  // the holder's own, handed out at UnLock
};
