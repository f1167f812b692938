#include "client/foundation/BinaryTools.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "client/foundation/FileSystem.h"
#include "client/foundation/IniFileZORV.h"

namespace {

constexpr const char* kBadPtrCrc = "ERR#TOOLSBIN_BADPTRCRC";
constexpr const char* kOpenFilePtr = "ERR#TOOLSBIN_OPENFILEPTR";
constexpr const char* kOldExe = "ERR#TOOLSBIN_OLDEXE";
constexpr const char* kCreateFilePtr = "ERR#TOOLSBIN_CREATEFILEPTR";
constexpr const char* kOpenFileDat = "ERR#TOOLSBIN_OPENFILEDAT";
constexpr const char* kSeekFileDat = "ERR#TOOLSBIN_SEEKFILEDAT";
constexpr const char* kFtellFileDat = "ERR#TOOLSBIN_FTELLFILEDAT";
constexpr const char* kWriteFileDat = "ERR#TOOLSBIN_WRITEFILEDAT";
constexpr const char* kReadFileDat = "ERR#TOOLSBIN_READFILEDAT";
constexpr const char* kBadDatCrc = "ERR#TOOLSBIN_BADDATCRC";
constexpr const char* kIoWrite = "ERR#TOOLSIO_WRITE";
constexpr const char* kIoRead = "ERR#TOOLSIO_READ";

constexpr size_t kIndexWriteBuffer = 128 * 1024;
constexpr size_t kDefragmentBuffer = 4 * 1024 * 1024;
constexpr TDateTime kOneMs = 1.0 / 86400000.0;

bool WriteAll(int fd, const char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t w = write(fd, data + done, length - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool ReadAllAt(int fd, char* data, size_t length, off_t offset) {
  size_t done = 0;
  while (done < length) {
    const ssize_t r = pread(fd, data + done, length - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// The whole file; errno-style result: 0, ENOENT or another error.
int ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  int result = 0;
  for (;;) {
    const ssize_t r = read(fd, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      result = errno ? errno : EIO;
      break;
    }
    if (r == 0) break;
    out.append(chunk, static_cast<size_t>(r));
  }
  close(fd);
  return result;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool SameFile(int fd, const std::string& path) {
  struct stat held {}, named {};
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

char* PutLE(char* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) *p++ = static_cast<char>(v >> (8 * i));
  return p;
}

// One entry in the index layout, appended to out.
void EncodeEntry(std::string& out, const TBinaryPtr& e) {
  const size_t at = out.size();
  out.resize(at + 36 + e.Name.size());
  char* p = out.data() + at;
  p = PutLE(p, static_cast<uint64_t>(e.Key1), 8);
  p = PutLE(p, static_cast<uint64_t>(e.Key2), 8);
  p = PutLE(p, e.Name.size(), 4);
  std::memcpy(p, e.Name.data(), e.Name.size());
  p += e.Name.size();
  p = PutLE(p, static_cast<uint32_t>(e.Offset), 4);
  p = PutLE(p, static_cast<uint32_t>(e.Length), 4);
  p = PutLE(p, static_cast<uint32_t>(e.CRC), 4);
  PutLE(p, static_cast<uint32_t>(e.Time), 4);
}

// What bytes at file position pos contribute to the file checksum (each byte shifted to its place
// in its little-endian word).
uint32_t ChecksumPart(const char* data, size_t length, size_t pos) {
  uint32_t x = 0;
  size_t i = 0;
  for (; i < length && (pos + i) % 4 != 0; ++i)
    x ^= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * ((pos + i) % 4));
  for (; i + 4 <= length; i += 4) {
    uint32_t w;
    std::memcpy(&w, data + i, 4);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    x ^= w;
  }
  for (; i < length; ++i) x ^= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * ((pos + i) % 4));
  return x;
}

// The file checksum of an index file: header words, then the entries from position 8.
int32_t IndexChecksum(uint32_t version, uint32_t count, uint32_t entriesPart) {
  return static_cast<int32_t>(TIOTools::kChecksumSeed ^ version ^ count ^ entriesPart);
}

// TIOTools::FileChecksum of a file holding these bytes.
int32_t FileFormChecksum(const char* data, size_t length) {
  return static_cast<int32_t>(TIOTools::kChecksumSeed ^ ChecksumPart(data, length, 0));
}

int32_t FileChecksumOf(const std::string& path, bool& exists) {
  std::string bytes;
  const int err = ReadWholeFile(path, bytes);
  exists = err == 0;
  return err == 0 ? FileFormChecksum(bytes.data(), bytes.size()) : static_cast<int32_t>(TIOTools::kChecksumSeed);
}

double DecodeDouble(const unsigned char* b) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(b[i]) << (8 * i);
  return std::bit_cast<double>(u);
}

void EncodeDouble(double v, unsigned char* b) {
  const uint64_t u = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
}

void AddUnique(std::vector<AnsiString>& list, const AnsiString& key) {
  if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
}

}  // namespace

// Every public operation runs inside one of these: the object's mutex for its whole span, the
// file lock on N.ver dropped at its end, and the reports handed out only after both are let go.
class TBinaryTools::Operation {
 public:
  explicit Operation(TBinaryTools& store) : store_(store), lock_(store.mutex_) {}
  ~Operation() {
    std::vector<AnsiString> reports;
    store_.FinishOperation(reports);
    lock_.unlock();
    if (store_.reporter_)
      for (const AnsiString& key : reports) store_.reporter_(key);
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  TBinaryTools& store_;
  std::unique_lock<std::mutex> lock_;
};

// ---------------------------------------------------------------- construction

TBinaryTools::TBinaryTools(const WideString& folder, const AnsiString& name, uint32_t programVersion,
                           Reporter reporter, Logger logger)
    : folder_(folder), name_(name), programVersion_(programVersion), reporter_(std::move(reporter)),
      logger_(std::move(logger)) {
  const WideString base = folder_ + vcl::AnsiToWide(name_);
  iniWidePath_ = base + u".ini";
  binaryIniWidePath_ = folder_ + u"binary.ini";
  iniPath_ = foundation::ToFsPath(iniWidePath_);
  binaryIniPath_ = foundation::ToFsPath(binaryIniWidePath_);
  ptrPath_ = foundation::ToFsPath(base + u".ptr");
  datPath_ = foundation::ToFsPath(base + u".dat");
  lckPath_ = foundation::ToFsPath(base + u".lck");
  verPath_ = foundation::ToFsPath(base + u".ver");
  pmpPath_ = foundation::ToFsPath(base + u".pmp");
  dmpPath_ = foundation::ToFsPath(base + u".dmp");
  io_ = std::make_unique<TIOTools>([this](const AnsiString& key) { Report(key); });
  Operation op(*this);
  Log("TBinaryTools::TBinaryTools " + name_);
  LoadIndex();
}

TBinaryTools::~TBinaryTools() {
  {
    Operation op(*this);
    Log("TBinaryTools::~TBinaryTools " + name_);
  }
  UnLock();
  {
    Operation op(*this);
    ClearIndex();
  }
  if (verFd_ >= 0) close(verFd_);
}

// ---------------------------------------------------------------- reports and log

void TBinaryTools::Log(const AnsiString& text) {
  if (logger_) logger_(text);
}

void TBinaryTools::Raise(const AnsiString& key) { errorKey_ = key; }

void TBinaryTools::Report(const AnsiString& key) {
  // The holder's own failures wait until it has let the store go.
  if (HeldByMe() && std::this_thread::get_id() == lockOwner_)
    AddUnique(reportAtEnd_, key);
  else
    AddUnique(reportNow_, key);
}

void TBinaryTools::FinishOperation(std::vector<AnsiString>& out) {
  DropFileLock();
  out.swap(reportNow_);
  reportNow_.clear();
}

// ---------------------------------------------------------------- the file lock on N.ver

bool TBinaryTools::TakeFileLock(FileLock mode) {
  if (mode == FileLock::None || fileLock_ == mode || fileLock_ == FileLock::Exclusive) return true;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (verFd_ < 0) {
      // A reader makes the lock file only for a store that has files; a new store stays untouched.
      const bool create = mode == FileLock::Exclusive || HeldByMe() || PathExists(ptrPath_) || PathExists(datPath_);
      verFd_ = open(verPath_.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
      if (verFd_ < 0 && errno != ENOENT) verFd_ = open(verPath_.c_str(), O_RDONLY | O_CLOEXEC);
      if (verFd_ < 0) return false;
    }
    int r;
    do r = flock(verFd_, mode == FileLock::Exclusive ? LOCK_EX : LOCK_SH);
    while (r != 0 && errno == EINTR);
    if (r != 0) return false;
    // Someone removed and made the file again: the lock must be on the file that has the name.
    if (SameFile(verFd_, verPath_)) {
      fileLock_ = mode;
      return true;
    }
    close(verFd_);
    verFd_ = -1;
    fileLock_ = FileLock::None;
  }
  return false;
}

void TBinaryTools::DropFileLock() {
  if (fileLock_ != FileLock::None && verFd_ >= 0) flock(verFd_, LOCK_UN);
  fileLock_ = FileLock::None;
}

TDateTime TBinaryTools::VersionTimeHeld() {
  unsigned char b[8];
  if (verFd_ >= 0 && SameFile(verFd_, verPath_)) {
    if (!ReadAllAt(verFd_, reinterpret_cast<char*>(b), 8, 0)) return 0;
    return DecodeDouble(b);
  }
  const int fd = open(verPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const bool ok = ReadAllAt(fd, reinterpret_cast<char*>(b), 8, 0);
  close(fd);
  return ok ? DecodeDouble(b) : 0;
}

TDateTime TBinaryTools::ReadVersionTime() {
  Operation op(*this);
  TakeFileLock(FileLock::Shared);
  return VersionTimeHeld();
}

void TBinaryTools::WriteVersionTime(TDateTime value) {
  Operation op(*this);
  if (!TakeFileLock(FileLock::Exclusive)) return;
  unsigned char b[8];
  EncodeDouble(value, b);
  // Rewritten in place: the file is also what the lock is taken on.
  if (pwrite(verFd_, b, 8, 0) == 8) (void)ftruncate(verFd_, 8);
}

// ---------------------------------------------------------------- the in-memory index

void TBinaryTools::ClearIndex() {
  Log("TBinaryTools::ClearBinaryPtr " + name_);
  ResetIndex();
}

void TBinaryTools::ClearBinaryPtr() {
  Operation op(*this);
  ClearIndex();
}

void TBinaryTools::ResetIndex() {
  slots_.clear();
  byKey1_.clear();
  liveCount_ = 0;
  encoded_.clear();
  encodedValid_ = true;
  encodedPart_ = 0;
}

void TBinaryTools::LinkSlot(Slot&& slot) {
  const uint32_t index = static_cast<uint32_t>(slots_.size());
  const int64_t key1 = slot.ptr.Key1;
  slot.next = kNone;
  slot.live = true;
  slots_.push_back(std::move(slot));
  KeyChain& chain = byKey1_[key1];
  if (chain.head == kNone)
    chain.head = index;
  else
    slots_[chain.tail].next = index;
  chain.tail = index;
  ++liveCount_;
}

void TBinaryTools::AppendEntry(const TBinaryPtr& ptr) {
  LinkSlot(Slot{ptr, nextSerial_++, kNone, true});
  // New entries go at the end, so the encoded index grows by them alone.
  if (encodedValid_) {
    const size_t at = encoded_.size();
    EncodeEntry(encoded_, ptr);
    encodedPart_ ^= ChecksumPart(encoded_.data() + at, encoded_.size() - at, 8 + at);
  }
}

void TBinaryTools::Unlink(uint32_t slot) {
  Slot& s = slots_[slot];
  if (!s.live) return;
  const auto it = byKey1_.find(s.ptr.Key1);
  if (it != byKey1_.end()) {
    KeyChain& chain = it->second;
    uint32_t prev = kNone;
    for (uint32_t i = chain.head; i != kNone && i != slot; i = slots_[i].next) prev = i;
    if (prev == kNone)
      chain.head = s.next;
    else
      slots_[prev].next = s.next;
    if (chain.tail == slot) chain.tail = prev;
    if (chain.head == kNone) byKey1_.erase(it);
  }
  s.live = false;
  s.next = kNone;
  s.ptr.Name = AnsiString();
  --liveCount_;
  encodedValid_ = false;
}

// Drops the dead slots once they outnumber the live ones; positions change, so only between walks.
void TBinaryTools::Compact() {
  if (slots_.size() - liveCount_ <= std::max<size_t>(64, liveCount_)) return;
  std::vector<Slot> old;
  old.swap(slots_);
  byKey1_.clear();
  liveCount_ = 0;
  slots_.reserve(old.size() / 2 + 1);
  for (Slot& s : old)
    if (s.live) LinkSlot(std::move(s));
}

void TBinaryTools::EncodeIndex() {
  encoded_.clear();
  encoded_.reserve(liveCount_ * 40);
  for (const Slot& s : slots_)
    if (s.live) EncodeEntry(encoded_, s.ptr);
  encodedPart_ = ChecksumPart(encoded_.data(), encoded_.size(), 8);
  encodedValid_ = true;
}

uint32_t TBinaryTools::FindPresent(int64_t key1, bool withKey2, int64_t key2) {
  const auto it = byKey1_.find(key1);
  if (it == byKey1_.end()) return kNone;
  for (uint32_t i = it->second.head; i != kNone; i = slots_[i].next) {
    const TBinaryPtr& p = slots_[i].ptr;
    if (p.Length > 0 && (!withKey2 || p.Key2 == key2)) return i;
  }
  return kNone;
}

bool TBinaryTools::RemoveKey(int64_t key1, bool withKey2, int64_t key2) {
  const auto it = byKey1_.find(key1);
  if (it == byKey1_.end()) return false;
  std::vector<uint32_t> hits;
  for (uint32_t i = it->second.head; i != kNone; i = slots_[i].next)
    if (!withKey2 || slots_[i].ptr.Key2 == key2) hits.push_back(i);
  for (uint32_t i : hits) Unlink(i);
  Compact();
  return !hits.empty();
}

// ---------------------------------------------------------------- the lock file

bool TBinaryTools::Lock() {
  Operation op(*this);
  Log("TBinaryTools::Lock " + name_);
  if (HeldByMe()) return false;
  int fd = -1;
  for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
    fd = open(lckPath_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return false;
    }
    // The previous holder may have removed the name while we opened it: hold the file that has it.
    if (!SameFile(fd, lckPath_)) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return false;
  // Whatever a holder killed on its way left in the file is of no meaning; the lock is the flock,
  // which the system takes back when the process ends however it ends.
  (void)ftruncate(fd, 0);
  lockFd_ = fd;
  lockOwner_ = std::this_thread::get_id();
  // The holder writes on top of what the files hold now, not on an older copy of them.
  LoadIndex();
  if (TakeFileLock(FileLock::Exclusive)) {
    unlink(pmpPath_.c_str());
    unlink(dmpPath_.c_str());
  }
  return true;
}

void TBinaryTools::UnLock() {
  Operation op(*this);
  Log("TBinaryTools::UnLock " + name_);
  if (!HeldByMe()) return;
  WriteIndex(false);
  DropFileLock();
  if (SameFile(lockFd_, lckPath_)) unlink(lckPath_.c_str());
  close(lockFd_);
  lockFd_ = -1;
  lockOwner_ = std::thread::id();
  for (const AnsiString& key : reportAtEnd_) AddUnique(reportNow_, key);
  reportAtEnd_.clear();
}

// ---------------------------------------------------------------- reading the index

bool TBinaryTools::ReadBinaryPtr() {
  Operation op(*this);
  return LoadIndex();
}

bool TBinaryTools::ReadSavedChecksum(int32_t& saved, bool& fromOwnIni) {
  const int32_t seed = static_cast<int32_t>(TIOTools::kChecksumSeed);
  fromOwnIni = PathExists(iniPath_);
  const WideString& path = fromOwnIni ? iniWidePath_ : binaryIniWidePath_;
  if (!fromOwnIni && !PathExists(binaryIniPath_)) {
    saved = seed;
    return false;
  }
  TIniFileZORV ini(path, true);
  saved = ini.ReadInteger(name_ + ".ptr", "CRC", seed);
  return true;
}

// A writer that died between writing the index's checksum and putting the index (and, for a
// compaction, the blob file) in place left a committed change behind: complete it.
bool TBinaryTools::RollForward(int32_t saved) {
  if (!TakeFileLock(FileLock::Exclusive)) return false;
  int32_t again;
  bool own;
  ReadSavedChecksum(again, own);
  bool ptrExists, pmpExists;
  const int32_t ptrSum = FileChecksumOf(ptrPath_, ptrExists);
  const int32_t pmpSum = FileChecksumOf(pmpPath_, pmpExists);
  if (!own || again != saved || !pmpExists || pmpSum != saved || (ptrExists && ptrSum == saved)) return false;
  Log("TBinaryTools::ReadBinaryPtr (Complete) " + name_);
  if (PathExists(dmpPath_) && rename(dmpPath_.c_str(), datPath_.c_str()) != 0) return false;
  return rename(pmpPath_.c_str(), ptrPath_.c_str()) == 0;
}

bool TBinaryTools::LoadIndex() {
  Log("TBinaryTools::ReadBinaryPtr " + name_);
  errorKey_.clear();
  ClearIndex();
  TakeFileLock(FileLock::Shared);

  bool ok = false, fileRead = false;
  for (int round = 0; round < 3; ++round) {
    std::string bytes;
    const int err = ReadWholeFile(ptrPath_, bytes);
    int32_t saved;
    bool own;
    ReadSavedChecksum(saved, own);
    if (err == ENOENT) {
      bool pmpExists;
      if (own && FileChecksumOf(pmpPath_, pmpExists) == saved && pmpExists && RollForward(saved)) continue;
      ok = true;  // a new or emptied store: nothing to read, nothing written
      break;
    }
    const int32_t computed =
        err == 0 ? FileFormChecksum(bytes.data(), bytes.size()) : static_cast<int32_t>(TIOTools::kChecksumSeed);
    if (computed != saved) {
      bool pmpExists;
      if (own && FileChecksumOf(pmpPath_, pmpExists) == saved && pmpExists && RollForward(saved)) continue;
      fileRead = true;
      Log("SavedCRC!=CRC " + name_);
      Log("SavedCRC: " + std::to_string(saved));
      Log("CRC: " + std::to_string(computed));
      Raise(kBadPtrCrc);
      break;
    }
    fileRead = true;
    if (err != 0) {
      Raise(kOpenFilePtr);
      break;
    }
    ok = ParseIndex(bytes);
    break;
  }

  // The copy in memory belongs to the blob file of this stamp, whether or not it could be read,
  // so that a damaged index is not read and reported again at every search.
  indexTime_ = VersionTimeHeld();
  if (ok) DropPastEndOfBlobFile();
  ApplyDamaged();
  if (HeldByMe()) damaged_.clear();
  if (HeldByMe() && fileRead) {
    // The holder keeps the index in the current form: a damaged one is replaced by what remains.
    const AnsiString pending = errorKey_;
    errorKey_.clear();
    WriteIndex(false);
    errorKey_ = pending;
  }
  if (ok) {
    Log("BinaryTools End " + name_);
    return true;
  }
  Log("BinaryTools Error: " + errorKey_);
  if (!errorKey_.empty()) Report(errorKey_);
  errorKey_.clear();
  return false;
}

bool TBinaryTools::ParseIndex(std::string& bytes) {
  if (bytes.empty()) {
    Report(kIoRead);
    return false;
  }
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!f) {
    Raise(kOpenFilePtr);
    return false;
  }
  bool ok = false;
  int32_t version = 0, count = 0;
  if (!io_->ReadInt(version, f)) {
    // reported by the I/O tools
  } else if (!IsReadableFileVersion(version, programVersion_)) {
    Raise(kOldExe);
  } else if (static_cast<uint32_t>(version) < kFirstReadableVersion ||
             (name_ == kTestMediaStore && static_cast<uint32_t>(version) < kFirstReadableTestMediaVersion)) {
    ok = true;  // an obsolete index is dropped without a word
  } else if (io_->ReadInt(count, f)) {
    int32_t i = 0;
    for (; i < count; ++i) {
      TBinaryPtr p;
      if (!io_->ReadInt64(p.Key1, f) || !io_->ReadInt64(p.Key2, f) || !io_->ReadString(p.Name, f) ||
          !io_->ReadInt(p.Offset, f) || !io_->ReadInt(p.Length, f) || !io_->ReadInt(p.CRC, f) ||
          !io_->ReadInt(p.Time, f))
        break;
      AppendEntry(p);
    }
    ok = i == count || count < 0;
  }
  std::fclose(f);
  return ok;
}

// Entries whose bytes the blob file does not hold (a lost or cut blob file) count as missing.
void TBinaryTools::DropPastEndOfBlobFile() {
  if (liveCount_ == 0) return;
  struct stat st {};
  const int64_t size = stat(datPath_.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  size_t dropped = 0;
  for (uint32_t i = 0; i < slots_.size(); ++i) {
    const TBinaryPtr& p = slots_[i].ptr;
    if (slots_[i].live && p.Length > 0 && (p.Offset < 0 || int64_t{p.Offset} + p.Length > size)) {
      Unlink(i);
      ++dropped;
    }
  }
  if (dropped == 0) return;
  Compact();
  Log("TBinaryTools::ReadBinaryPtr (Missing) " + name_ + ": " + std::to_string(dropped));
  Report(kReadFileDat);
}

void TBinaryTools::ApplyDamaged() {
  if (damaged_.empty()) return;
  for (const Damaged& d : damaged_) {
    const auto it = byKey1_.find(d.key1);
    if (it == byKey1_.end()) continue;
    for (uint32_t i = it->second.head; i != kNone; i = slots_[i].next) {
      const TBinaryPtr& p = slots_[i].ptr;
      if (p.Key2 == d.key2 && p.Offset == d.offset && p.Length == d.length && p.CRC == d.crc) {
        Unlink(i);
        break;
      }
    }
  }
  Compact();
}

// ---------------------------------------------------------------- writing the index

bool TBinaryTools::WriteBinaryPtr(bool batched) {
  Operation op(*this);
  return WriteIndex(batched);
}

bool TBinaryTools::WriteIndex(bool batched) {
  // Only the holder of the store's lock writes; anyone else would write over the holder's changes.
  if (!HeldByMe()) return false;
  if (batched && ++batchCounter_ < BatchSize(liveCount_)) return true;
  batchCounter_ = 0;
  Log("TBinaryTools::WriteBinaryPtr " + name_);
  errorKey_.clear();
  if (!encodedValid_) EncodeIndex();
  const uint32_t count = static_cast<uint32_t>(liveCount_);
  const int32_t checksum = IndexChecksum(programVersion_, count, encodedPart_);
  if (CommitIndex(encoded_, count, checksum, false, 0, !batched) == Commit::Done) return true;
  Log("TBinaryTools::WriteBinaryPtr (LabelError) " + name_);
  if (!errorKey_.empty()) Report(errorKey_);
  errorKey_.clear();
  return false;
}

// Writes N.pmp, makes its checksum the saved one (the point after which the change counts as made)
// and renames it over N.ptr; a compaction also puts its new blob file in place and stamps N.ver
// first. All under the exclusive file lock, so no reader sees the files between two states.
TBinaryTools::Commit TBinaryTools::CommitIndex(const std::string& entries, uint32_t count, int32_t checksum,
                                                bool withBlobFile, TDateTime stamp, bool logCrc) {
  if (!TakeFileLock(FileLock::Exclusive)) {
    Raise(kCreateFilePtr);
    return Commit::Failed;
  }
  const int fd = open(pmpPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    Raise(kCreateFilePtr);
    return Commit::Failed;
  }
  char header[8];
  PutLE(PutLE(header, programVersion_, 4), count, 4);
  bool written = WriteAll(fd, header, sizeof header);
  for (size_t done = 0; written && done < entries.size(); done += kIndexWriteBuffer)
    written = WriteAll(fd, entries.data() + done, std::min(kIndexWriteBuffer, entries.size() - done));
  if (close(fd) != 0) written = false;
  if (!written) {
    unlink(pmpPath_.c_str());
    Raise(kIoWrite);
    return Commit::Failed;
  }
  if (logCrc) {
    Log("SavingCRC " + name_);
    Log("CRC: " + std::to_string(checksum));
  }
  if (withBlobFile) {
    // Stamped before the change: a reader that reloads early only reads the old index again.
    unsigned char b[8];
    EncodeDouble(stamp, b);
    if (pwrite(verFd_, b, 8, 0) != 8 || ftruncate(verFd_, 8) != 0) {
      unlink(pmpPath_.c_str());
      Raise(kIoWrite);
      return Commit::Failed;
    }
  }
  {
    TIniFileZORV ini(iniWidePath_);
    ini.WriteInteger(name_ + ".ptr", "CRC", checksum);
  }
  if (TIniFileZORV(iniWidePath_, true).ReadInteger(name_ + ".ptr", "CRC", ~checksum) != checksum) {
    unlink(pmpPath_.c_str());
    Raise(kCreateFilePtr);
    return Commit::Failed;
  }
  if ((withBlobFile && rename(dmpPath_.c_str(), datPath_.c_str()) != 0) ||
      rename(pmpPath_.c_str(), ptrPath_.c_str()) != 0) {
    Raise(kCreateFilePtr);
    return Commit::Pending;
  }
  return Commit::Done;
}

// ---------------------------------------------------------------- adding and removing

bool TBinaryTools::Add(int64_t key1, const char* data, int32_t length, int32_t time) {
  return Add(key1, 0, AnsiString(), data, length, time);
}

bool TBinaryTools::Add(int64_t key1, int64_t key2, const AnsiString& name, const char* data, int32_t length,
                       int32_t time) {
  Operation op(*this);
  errorKey_.clear();
  Log("TBinaryTools::Add " + name_);
  // Only the holder appends: the offset it takes must still be the end when its bytes land.
  // A name the index could not be read back with is refused.
  if (!HeldByMe() || length < 0 || (length > 0 && !data) ||
      name.size() > static_cast<size_t>(TIOTools::kMaxStringLength)) {
    Log("TBinaryTools::Add (Refused) " + name_);
    return false;
  }
  // The test media key a grammar medium and a word sound apart by key2 under ids that may meet, so
  // there a blob replaces only its own entry; in the other stores key1 alone names the blob.
  const bool ownEntryOnly = name_ == kTestMediaStore;
  if (RemoveKey(key1, ownEntryOnly, key2)) WriteIndex(true);
  errorKey_.clear();

  bool ok = false;
  const int fd = open(datPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    Raise(kOpenFileDat);
  } else {
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) {
      Raise(kSeekFileDat);
    } else if (end > static_cast<off_t>(INT32_MAX - length)) {
      Raise(kFtellFileDat);  // the offset would not fit the index
    } else if (!WriteAll(fd, data, static_cast<size_t>(length))) {
      Raise(kWriteFileDat);
    } else {
      ok = true;
      AppendEntry(TBinaryPtr{key1, key2, name, static_cast<int32_t>(end), length,
                             TIOTools::BufferChecksum(data, length), time});
    }
    if (close(fd) != 0 && ok) {
      ok = false;
      Unlink(static_cast<uint32_t>(slots_.size() - 1));
      Raise(kWriteFileDat);
    }
  }
  if (ok) return WriteIndex(true);
  Report(errorKey_);
  errorKey_.clear();
  return false;
}

bool TBinaryTools::Delete(int64_t key1) {
  Operation op(*this);
  if (HeldByMe() && RemoveKey(key1, false, 0)) WriteIndex(true);
  return true;
}

bool TBinaryTools::Delete(int64_t key1, int64_t key2) {
  Operation op(*this);
  if (HeldByMe() && RemoveKey(key1, true, key2)) WriteIndex(true);
  return true;
}

// ---------------------------------------------------------------- finding

bool TBinaryTools::Search(int64_t key1, char*& data, int32_t& length) {
  Operation op(*this);
  data = nullptr;
  return SearchLocked(key1, false, 0, &data, length, nullptr);
}

bool TBinaryTools::Search(int64_t key1, int64_t key2, char** data, int32_t& length, AnsiString& name) {
  Operation op(*this);
  if (data) *data = nullptr;
  return SearchLocked(key1, true, key2, data, length, &name);
}

bool TBinaryTools::SearchLocked(int64_t key1, bool withKey2, int64_t key2, char** data, int32_t& length,
                                AnsiString* name) {
  errorKey_.clear();
  Log("TBinaryTools::Search " + name_);
  TakeFileLock(FileLock::Shared);
  const TDateTime stamp = VersionTimeHeld();
  if (stamp != 0 && stamp != indexTime_ && !LoadIndex()) {
    Log("TBinaryTools::Search (LabelError) " + name_);
    return false;
  }
  const uint32_t slot = FindPresent(key1, withKey2, key2);
  if (slot == kNone) return false;
  const TBinaryPtr found = slots_[slot].ptr;
  if (!data) {
    length = found.Length;
    if (name) *name = found.Name;
    return true;
  }

  std::unique_ptr<char[]> buffer;
  bool wholeFileGone = false;
  const int fd = open(datPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    wholeFileGone = errno == ENOENT;
    Raise(kOpenFileDat);
  } else {
    struct stat st {};
    if (found.Offset < 0) {
      Raise(kSeekFileDat);
    } else if (fstat(fd, &st) != 0 || int64_t{found.Offset} + found.Length > static_cast<int64_t>(st.st_size)) {
      Raise(kReadFileDat);  // the file does not hold these bytes: nothing is allocated for them
    } else {
      buffer.reset(new char[static_cast<size_t>(found.Length)]);
      if (!ReadAllAt(fd, buffer.get(), static_cast<size_t>(found.Length), found.Offset))
        Raise(kReadFileDat);
      else if (TIOTools::BufferChecksum(buffer.get(), found.Length) != found.CRC)
        Raise(kBadDatCrc);
    }
    close(fd);
  }
  if (errorKey_.empty()) {
    *data = buffer.release();
    length = found.Length;
    if (name) *name = found.Name;
    return true;
  }

  Log("TBinaryTools::Search (LabelError) " + name_);
  if (wholeFileGone) {
    // No blob file at all: none of the entries can be read.
    for (uint32_t i = 0; i < slots_.size(); ++i) {
      const TBinaryPtr& p = slots_[i].ptr;
      if (slots_[i].live && !HeldByMe()) damaged_.push_back({p.Key1, p.Key2, p.Offset, p.Length, p.CRC});
      Unlink(i);
    }
    Compact();
    if (HeldByMe()) WriteIndex(false);
  } else if (errorKey_ != kOpenFileDat) {
    // A damaged blob: that entry alone counts as missing. Only the holder writes that down; for
    // anyone else it stays dropped in memory and the next holder drops it for good.
    if (!HeldByMe()) damaged_.push_back({found.Key1, found.Key2, found.Offset, found.Length, found.CRC});
    Unlink(slot);
    Compact();
    if (HeldByMe()) WriteIndex(true);
  }
  Report(errorKey_);
  errorKey_.clear();
  return false;
}

bool TBinaryTools::FindBRE(int64_t key1, int64_t& outKey1) {
  Operation op(*this);
  Log("TBinaryTools::FindBRE " + name_);
  TakeFileLock(FileLock::Shared);
  const TDateTime stamp = VersionTimeHeld();
  if (stamp != indexTime_ && !LoadIndex()) return false;
  const auto it = byKey1_.find(key1);
  if (it == byKey1_.end()) return false;
  for (uint32_t i = it->second.head; i != kNone; i = slots_[i].next) {
    const int64_t word = slots_[i].ptr.Key2;
    for (const Slot& s : slots_) {
      if (s.live && s.ptr.Key2 == word && s.ptr.Name == "bre") {
        outKey1 = s.ptr.Key1;
        return true;
      }
    }
  }
  return false;
}

bool TBinaryTools::Exists(int64_t key1) {
  Operation op(*this);
  return FindPresent(key1, false, 0) != kNone;
}

bool TBinaryTools::Exists(int64_t key2, int64_t key1) {
  Operation op(*this);
  return FindPresent(key1, true, key2) != kNone;
}

bool TBinaryTools::GetTime(int64_t key1, int32_t& time) {
  Operation op(*this);
  const uint32_t slot = FindPresent(key1, false, 0);
  if (slot == kNone) return false;
  time = slots_[slot].ptr.Time;
  return true;
}

int TBinaryTools::GetKeys(int64_t*& keys) {
  Operation op(*this);
  keys = liveCount_ ? new int64_t[liveCount_] : nullptr;
  size_t n = 0;
  for (const Slot& s : slots_)
    if (s.live) keys[n++] = s.ptr.Key1;
  return static_cast<int>(n);
}

int TBinaryTools::GetKeysAndTimes(int64_t*& keys, int32_t*& times) {
  Operation op(*this);
  keys = liveCount_ ? new int64_t[liveCount_] : nullptr;
  times = liveCount_ ? new int32_t[liveCount_] : nullptr;
  size_t n = 0;
  for (const Slot& s : slots_) {
    if (!s.live) continue;
    keys[n] = s.ptr.Key1;
    times[n++] = s.ptr.Time;
  }
  return static_cast<int>(n);
}

void TBinaryTools::BuildKeyIndex() {
  Operation op(*this);
  keyIndex_.clear();
  keyIndex_.reserve(liveCount_);
  for (const Slot& s : slots_)
    if (s.live) keyIndex_.push_back(s.ptr.Key1);
  std::sort(keyIndex_.begin(), keyIndex_.end());
}

void TBinaryTools::FreeKeyIndex() {
  Operation op(*this);
  keyIndex_.clear();
  keyIndex_.shrink_to_fit();
}

bool TBinaryTools::HasKey(int64_t key1) {
  Operation op(*this);
  return std::binary_search(keyIndex_.begin(), keyIndex_.end(), key1);
}

// ---------------------------------------------------------------- compaction

bool TBinaryTools::Defragment(const TerminatedFlag& terminated) {
  struct Piece {
    uint64_t serial;
    int32_t offset, length;
  };
  std::vector<Piece> pieces;
  {
    Operation op(*this);
    if (!HeldByMe()) return true;
    struct stat st {};
    if (stat(datPath_.c_str(), &st) != 0) {
      if (errno != ENOENT) Log("Defragment Error: " + name_);
      return true;
    }
    const int64_t size = st.st_size;
    if (size == 0) return true;
    int64_t live = 0;
    for (const Slot& s : slots_)
      if (s.live && s.ptr.Length > 0) live += s.ptr.Length;
    if (size / 5 < live / 4) return true;
    Log("Defragment Start: " + name_);
    pieces.reserve(liveCount_);
    for (const Slot& s : slots_)
      if (s.live) pieces.push_back({s.serial, s.ptr.Offset, s.ptr.Length});
  }

  // The copy runs without the mutex: readers go on reading the old blob file meanwhile; only this
  // thread, the holder, changes the files.
  std::unordered_map<uint64_t, int32_t> moved;
  bool failed = false, stopped = false;
  {
    const int in = open(datPath_.c_str(), O_RDONLY | O_CLOEXEC);
    FILE* out = in >= 0 ? std::fopen(dmpPath_.c_str(), "wbe") : nullptr;
    std::unique_ptr<char[]> streamBuffer;
    if (out) {
      streamBuffer.reset(new char[kDefragmentBuffer]);
      std::setvbuf(out, streamBuffer.get(), _IOFBF, kDefragmentBuffer);
    }
    if (!out) {
      failed = true;
    } else {
      std::vector<char> blob;
      int64_t position = 0;
      for (const Piece& p : pieces) {
        if (terminated && terminated()) {
          stopped = true;
          break;
        }
        if (p.length < 0 || p.offset < 0 || position + p.length > INT32_MAX) continue;
        blob.resize(static_cast<size_t>(p.length));
        if (!ReadAllAt(in, blob.data(), blob.size(), p.offset)) continue;
        if (std::fwrite(blob.data(), 1, blob.size(), out) != blob.size()) continue;
        moved.emplace(p.serial, static_cast<int32_t>(position));
        position += p.length;
      }
      if (std::fclose(out) != 0) failed = true;
    }
    if (in >= 0) close(in);
  }

  Operation op(*this);
  if (failed || !HeldByMe()) {
    Log("Defragment Error: " + name_);
    unlink(dmpPath_.c_str());
    return true;
  }
  if (stopped) {
    Log("Defragment Finalize (Terminate): " + name_);
    unlink(dmpPath_.c_str());
    Log("Defragment End: " + name_);
    return true;
  }
  Log("Defragment Finalize (Ok): " + name_);
  // Entries a reader dropped meanwhile stay dropped.
  std::vector<TBinaryPtr> kept;
  kept.reserve(liveCount_);
  for (const Slot& s : slots_) {
    if (!s.live) continue;
    const auto it = moved.find(s.serial);
    if (it == moved.end()) continue;
    kept.push_back(s.ptr);
    kept.back().Offset = it->second;
  }
  std::string encoded;
  for (const TBinaryPtr& p : kept) EncodeEntry(encoded, p);
  const uint32_t count = static_cast<uint32_t>(kept.size());
  const int32_t checksum = IndexChecksum(programVersion_, count, ChecksumPart(encoded.data(), encoded.size(), 8));
  TakeFileLock(FileLock::Exclusive);
  const TDateTime before = VersionTimeHeld();
  TDateTime stamp = vcl::Now();
  if (stamp <= before) stamp = before + kOneMs;  // readers reload only when the stamp changes
  Log("TBinaryTools::WriteBinaryPtr " + name_);
  const Commit result = CommitIndex(encoded, count, checksum, true, stamp, true);
  errorKey_.clear();  // compaction problems are logged, never shown
  if (result == Commit::Done) {
    ResetIndex();
    for (const TBinaryPtr& p : kept) AppendEntry(p);
    indexTime_ = stamp;
    batchCounter_ = 0;
  } else {
    Log("Defragment Error: " + name_);
    if (result == Commit::Failed) unlink(dmpPath_.c_str());
    LoadIndex();  // a change that counts as made is completed from the files
    errorKey_.clear();
  }
  Log("Defragment End: " + name_);
  return true;
}

// ---------------------------------------------------------------- download state

// The state lives in the INI file alone, which has its own lock: the status display on the
// user-interface thread must not wait for a downloader that holds the store (the holder may wait
// for another process's file lock for as long as that process wants).
void TBinaryTools::SetState(int32_t state) {
  TIniFileZORV ini(iniWidePath_);
  ini.WriteInteger("State", name_, state);
}

int32_t TBinaryTools::GetState() {
  if (PathExists(iniPath_)) return TIniFileZORV(iniWidePath_, true).ReadInteger("State", name_, -1);
  if (PathExists(binaryIniPath_)) return TIniFileZORV(binaryIniWidePath_, true).ReadInteger("State", name_, -1);
  return -1;
}
