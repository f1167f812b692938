/*
 * Writes a file in full under a temporary name and renames it over the target (TFileReplacement),
 * with a folder sync so the renames last. Also computes the XOR content checksum of a file, lists
 * one suffix of a folder in byte order, copies, removes and renames single files, and merges key
 * lines into an INI batch. TFieldReader reads little-endian fields and length-prefixed strings
 * through one caller-owned buffer. It undoes the character substitution of wide strings, and its
 * first failed read is reported once and stops every later read.
 */
#include "client/lessons/store/StoreFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <thread>

#include "client/foundation/FileSystem.h"

namespace lessons {

using foundation::ToFsPath;

// ---------------------------------------------------------------- replacing a file

TFileReplacement::~TFileReplacement() { Discard(); }

// Any earlier pending file is discarded first. A given tempPath is reused as is; otherwise a fresh
// name beside the target is drawn. Open, then Finish or FinishAll, then Replace is the required
// order.
bool TFileReplacement::Open(const WideString& target, const WideString& tempPath, size_t bufferSize) {
  Discard();
  target_ = target;
  int fd = -1;
  if (!tempPath.empty()) {
    tempFs_ = ToFsPath(tempPath);
    unlink(tempFs_.c_str());  // a left-over of an interrupted run
    fd = open(tempFs_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } else {
    static thread_local std::mt19937 gen{std::random_device{}()};
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The upper bound leaves out the terminating zero, so one of the 62 letters and digits is
    // drawn.
    std::uniform_int_distribution<int> draw(0, static_cast<int>(sizeof kChars) - 2);
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      tempFs_ = ToFsPath(target) + ".tmp-";
      for (int i = 0; i < 6; ++i) tempFs_ += kChars[draw(gen)];
      fd = open(tempFs_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      // Only a name clash is retried; any other open error ends the attempts.
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) return false;
  pending_ = true;
  // The new file keeps the mode of the one it replaces.
  struct stat old {};
  // Only the permission bits are copied; with no existing target the file keeps 0666 less the
  // umask.
  if (stat(ToFsPath(target).c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
  file_ = fdopen(fd, "wb");
  if (!file_) {
    close(fd);
    Discard();
    return false;
  }
  // With zero the stream keeps its library default buffer.
  if (bufferSize > 0) {
    buffer_ = std::make_unique<char[]>(bufferSize);
    std::setvbuf(file_, buffer_.get(), _IOFBF, bufferSize);
  }
  return true;
}

// The file is closed even when the flush or sync fails; on failure the temporary file is removed,
// so Replace then refuses.
bool TFileReplacement::Finish() {
  if (!file_) return false;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && fdatasync(fileno(file_)) == 0;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  buffer_.reset();
  if (!ok) Discard();
  return ok;
}

// Flushing stops at the first failure; every file is still closed, and any failure discards all of
// them, including those that were whole.
bool TFileReplacement::FinishAll(std::span<TFileReplacement> files) {
  bool ok = true;
  for (TFileReplacement& f : files) ok = ok && f.file_ && std::fflush(f.file_) == 0 && !std::ferror(f.file_);
  if (ok && !files.empty()) {
    // One sync at a time waits for one journal commit after another; side by side the file system
    // takes them in a few commits.
    constexpr size_t kSyncThreads = 8;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto syncSome = [&] {
      // fetch_add hands out each index exactly once, so every file is synced by one thread and
      // none twice.
      for (size_t i; (i = next.fetch_add(1)) < files.size();)
        if (fdatasync(fileno(files[i].file_)) != 0) failed.store(true);
    };
    std::vector<std::thread> helpers;
    try {
      // Up to eight threads in all, the caller counted: for three files, two helpers plus the
      // caller.
      for (size_t t = 1; t < std::min(kSyncThreads, files.size()); ++t) helpers.emplace_back(syncSome);
    } catch (const std::system_error&) {
      // Fewer helpers: the calling thread syncs what they do not.
    }
    syncSome();
    for (std::thread& t : helpers) t.join();
    ok = !failed.load();
  }
  for (TFileReplacement& f : files) {
    if (f.file_) ok = std::fclose(f.file_) == 0 && ok;
    f.file_ = nullptr;
    f.buffer_.reset();
  }
  if (!ok)
    for (TFileReplacement& f : files) f.Discard();
  return ok;
}

// Needs a finished file (file_ closed) that is still pending. rename swaps the whole file in one
// step, so readers see the old or the new one. A failed rename removes the temporary file and
// leaves the target as it was.
bool TFileReplacement::Replace() {
  if (!pending_ || file_) return false;
  if (rename(tempFs_.c_str(), ToFsPath(target_).c_str()) != 0) {
    Discard();
    return false;
  }
  pending_ = false;
  return true;
}

// After one call pending_ and file_ are cleared, so the destructor's or Open's later call does
// nothing.
void TFileReplacement::Discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  buffer_.reset();
  if (pending_) unlink(tempFs_.c_str());
  pending_ = false;
}

// The directory's own fsync makes earlier renames in it durable; an empty folder means the current
// directory, and failures are ignored.
void SyncFolder(const WideString& folder) {
  const int fd = open(folder.empty() ? "." : ToFsPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// ---------------------------------------------------------------- checksum

int32_t ContentChecksum(const WideString& path) {
  // XOR of the file's little-endian 32-bit words from the seed; a last partial word is zero-padded.
  uint32_t sum = TIOTools::kChecksumSeed;
  const int fd = open(ToFsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened gives the bare seed, the same as an empty file.
  if (fd < 0) return static_cast<int32_t>(sum);
  // On the stack: a large allocation right after the store freed its words would first make the
  // allocator sweep all those small blocks.
  constexpr size_t kBlock = 1 << 16;
  // Room for up to three carried bytes plus one full block.
  unsigned char buffer[kBlock + 4];
  size_t filled = 0;  // bytes carried over that do not make a whole word yet
  for (;;) {
    const ssize_t got = read(fd, buffer + filled, kBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
    const size_t words = filled / 4;
    const unsigned char* p = buffer;
    for (size_t i = 0; i < words; ++i, p += 4)
      sum ^= static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
             static_cast<uint32_t>(p[3]) << 24;
    const size_t rest = filled - words * 4;
    // The bytes left over, fewer than four, move to the front and begin the next word. Example:
    // six bytes 01 02 03 04 05 06 give seed ^ 0x04030201 ^ 0x00000605.
    std::memmove(buffer, buffer + words * 4, rest);
    filled = rest;
  }
  close(fd);
  uint32_t last = 0;
  for (size_t i = 0; i < filled; ++i) last |= static_cast<uint32_t>(buffer[i]) << (8 * i);
  return static_cast<int32_t>(sum ^ last);
}

// ---------------------------------------------------------------- folders and files

std::vector<WideString> ListFolder(const WideString& folder, const WideString& suffix) {
  std::vector<std::string> names;
  const std::string fsSuffix = ToFsPath(suffix);
  if (DIR* dir = opendir(folder.empty() ? "." : ToFsPath(folder).c_str())) {
    while (dirent* e = readdir(dir)) {
      const size_t length = std::strlen(e->d_name);
      // A name exactly equal to the suffix is skipped, since it has nothing before the suffix.
      if (length <= fsSuffix.size() || std::memcmp(e->d_name + length - fsSuffix.size(), fsSuffix.data(),
                                                   fsSuffix.size()) != 0)
        continue;
      struct stat st {};
      // fstatat with flag 0 follows links, so a link to a regular file is listed; directories are
      // not.
      if (fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
    }
    closedir(dir);
  }
  // The system lists in no fixed order; the byte order of the names is the same on every machine.
  std::sort(names.begin(), names.end());
  std::vector<WideString> result;
  result.reserve(names.size());
  for (const std::string& n : names) result.push_back(foundation::FromFsPath(n));
  return result;
}

bool FileExists(const WideString& path) {
  struct stat st {};
  return stat(ToFsPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveFile(const WideString& path) { return unlink(ToFsPath(path).c_str()) == 0; }

bool CopyFileOver(const WideString& source, const WideString& target) {
  const std::string from = ToFsPath(source), to = ToFsPath(target);
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  fstat(in, &st);
  // An existing target is truncated and keeps its own mode; a new one gets the source's permission
  // bits.
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  bool ok = out >= 0;
  char block[65536];
  while (ok) {
    const ssize_t got = read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    // write may put fewer bytes than asked, so the loop continues from where it stopped.
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = write(out, block + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) ok = false; else done += put;
    }
  }
  if (out >= 0 && close(out) != 0) ok = false;
  close(in);
  // On any failure the target is removed, including a target that existed before the copy.
  if (!ok && out >= 0) unlink(to.c_str());
  return ok;
}

bool RenameOver(const WideString& source, const WideString& target) {
  return rename(ToFsPath(source).c_str(), ToFsPath(target).c_str()) == 0;
}

// ---------------------------------------------------------------- INI entries

bool TIniBatch::WriteStrings(const std::vector<TIniLine>& lines) {
  // Entries are matched by section and key. A key named twice in lines ends with the later value,
  // since the first was appended before the second is matched.
  Load(true);
  for (const TIniLine& line : lines) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const TIniLine& e) {
      return e.Section == line.Section && e.Key == line.Key;
    });
    if (it != entries_.end())
      it->Value = line.Value;
    else
      entries_.push_back(line);
  }
  // stable_sort keeps entries that CompareLines ranks equal in the order they were added.
  std::stable_sort(entries_.begin(), entries_.end(), CompareLines);
  return Save();
}

// ---------------------------------------------------------------- field reader

TFieldReader::TFieldReader(FILE* file, const TIOTools::Reporter& reporter, std::vector<char>& buffer)
    : file_(file), reporter_(reporter), buffer_(buffer) {
  buffer_.resize(kBufferSize);
  // stdio buffering is switched off, so ftell and fstat below describe exactly what is left to
  // read.
  std::setvbuf(file_, nullptr, _IONBF, 0);  // our buffer is the only one
  struct stat st {};
  if (fstat(fileno(file_), &st) == 0) {
    const long at = std::ftell(file_);
    // fileLeft_ starts as the file size minus the current position and shrinks with each read.
    fileLeft_ = static_cast<uint64_t>(st.st_size) - static_cast<uint64_t>(at > 0 ? at : 0);
  }
  // Identity for every byte, then each of the 63 substitute characters mapped to its plain one.
  for (int i = 0; i < 256; ++i) toPlain_[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 63; ++i)
    toPlain_[static_cast<unsigned char>(TIOTools::kSubstituteAlphabet[i])] =
        static_cast<unsigned char>(TIOTools::kPlainAlphabet[i]);
}

// The bytes still buffered plus those left in the file, as counted from fstat.
uint64_t TFieldReader::Remaining() const { return (end_ - pos_) + fileLeft_; }

// Sticky: only the first failure is reported, and every later field read returns false.
bool TFieldReader::Fail() {
  if (!failed_ && reporter_) reporter_("ERR#TOOLSIO_READ");
  failed_ = true;
  return false;
}

// Unread bytes move to the buffer's front, then reads fill it until count bytes are there. A count
// above kBufferSize leaves fread no room, so it fails.
bool TFieldReader::Need(size_t count) {
  if (failed_) return false;
  if (end_ - pos_ >= count) return true;
  std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  while (end_ < count) {
    const size_t got = std::fread(buffer_.data() + end_, 1, kBufferSize - end_, file_);
    if (got == 0) return Fail();
    end_ += got;
    fileLeft_ = fileLeft_ > got ? fileLeft_ - got : 0;
  }
  return true;
}

namespace {
template <class U>
U LittleEndian(const char* in) {
  U v = 0;
  // The lowest byte comes first: bytes 01 00 00 00 read as 1.
  for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<unsigned char>(in[i])) << (8 * i);
  return v;
}
}  // namespace

bool TFieldReader::Int32(int32_t& value) {
  if (!Need(4)) return false;
  value = static_cast<int32_t>(LittleEndian<uint32_t>(buffer_.data() + pos_));
  pos_ += 4;
  return true;
}

bool TFieldReader::Int64(int64_t& value) {
  if (!Need(8)) return false;
  value = static_cast<int64_t>(LittleEndian<uint64_t>(buffer_.data() + pos_));
  pos_ += 8;
  return true;
}

bool TFieldReader::Byte(uint8_t& value) {
  if (!Need(1)) return false;
  value = static_cast<uint8_t>(buffer_[pos_++]);
  return true;
}

bool TFieldReader::Bool(bool& value) {
  uint8_t b;
  if (!Byte(b)) return false;
  // Any nonzero byte reads as true.
  value = b != 0;
  return true;
}

bool TFieldReader::String(AnsiString& value) {
  int32_t length;
  if (!Int32(length)) return false;
  // A negative length, or one above kMaxStringLength, is a damaged file, reported once.
  if (length < 0 || length > TIOTools::kMaxStringLength) return Fail();
  if (!Need(static_cast<size_t>(length))) return false;
  value.assign(buffer_.data() + pos_, static_cast<size_t>(length));
  pos_ += static_cast<size_t>(length);
  return true;
}

bool TFieldReader::Wide(WideString& value) {
  int32_t length;
  if (!Int32(length)) return false;
  if (length < 0 || length > TIOTools::kMaxStringLength) return Fail();
  const size_t n = static_cast<size_t>(length);
  if (!Need(n)) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + pos_);
  pos_ += n;
  // Mostly plain ASCII: undo the substitution straight into the wide text.
  size_t i = 0;
  while (i < n && p[i] != 0 && p[i] < 0x80) ++i;
  // Fast path: no zero and nothing above 0x7F, so each byte maps straight to one UTF-16 unit.
  if (i == n) {
    value.resize(n);
    for (size_t k = 0; k < n; ++k) value[k] = static_cast<char16_t>(toPlain_[p[k]]);
    return true;
  }
  // The substitution stops at the first zero byte, like TIOTools::Unscramble.
  std::string bytes(reinterpret_cast<const char*>(p), n);
  // Only the bytes before the first zero are mapped back; for "ab", zero, "c" only a and b change.
  // All n bytes are then decoded as UTF-8.
  for (size_t k = 0; k < n && bytes[k] != '\0'; ++k)
    bytes[k] = static_cast<char>(toPlain_[static_cast<unsigned char>(bytes[k])]);
  value = vcl::Utf8ToWide(bytes);
  return true;
}

}  // namespace lessons
