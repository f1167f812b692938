#pragma once
// Small file-system helpers shared by the stand-ins: private folders, atomic rewrites,
// whole-file reads. Paths are native (UTF-8 bytes on Linux).
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace win {

// Makes the folder (with missing parents) and checks that it is ours and closed to others:
// a real directory (not a symbolic link), owned by the effective user, no group or other
// permission bits. A folder this call creates gets mode 0700. False, with a reason, otherwise.
bool EnsurePrivateFolder(const std::filesystem::path& dir, std::string* why = nullptr);

// The same for a folder that others may look into but not change (the configuration folder):
// made with mode 0700 when missing; an existing one must be ours and writable by us alone.
bool EnsureOwnFolder(const std::filesystem::path& dir, std::string* why = nullptr);

// Writes the bytes to a temporary file beside the target, flushes it and renames it over
// the target, so that readers see the old or the new content and never a part.
bool WriteFileAtomic(const std::filesystem::path& target, const std::string& bytes, mode_t mode = 0600);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

// An exclusive advisory lock on a lock file, held for the object's life. Serialises
// read-modify-write of a shared file between threads and processes.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& lockFile);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace win
