/*
 * Creates folders and checks their owner and mode, rewrites files by renaming a flushed temporary
 * copy over them, reads files whole, and holds flock locks. EnsurePrivateFolder and
 * EnsureOwnFolder share one check that differs only in the forbidden permission bits.
 * WriteFileAtomic, ReadWholeFile and FileLock are independent of each other and combine into a
 * locked read-modify-write.
 */
#include "platform/win/PrivateFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace fs = std::filesystem;

namespace {

// Errors while making the parents are ignored here: a missing parent makes the mkdir below fail
// with its own reason. EEXIST is accepted, so an existing folder goes through the same checks.
bool EnsureFolder(const fs::path& dir, mode_t forbidden, std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = dir.string() + ": " + reason;
    return false;
  };
  if (dir.empty()) return fail("no folder");
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  bool created = ::mkdir(dir.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) return fail(std::strerror(errno));
  struct stat st{};
  // lstat rather than stat, so a symbolic link at the path is reported as not a folder instead of
  // being followed.
  if (::lstat(dir.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail("not a folder");
  if (st.st_uid != ::geteuid()) return fail("owned by another user");
  // Only a folder made by this call is chmodded. An existing one keeps its mode and fails below if
  // any forbidden bit is set. The new mode is patched into st so that the final check sees 0700.
  if (created && (st.st_mode & 0777) != 0700) {
    // The umask may have taken owner bits away.
    if (::chmod(dir.c_str(), 0700) != 0) return fail(std::strerror(errno));
    st.st_mode = (st.st_mode & ~07777) | 0700;
  }
  if ((st.st_mode & forbidden) != 0) return fail("open to other users");
  return true;
}

}  // namespace

bool EnsurePrivateFolder(const fs::path& dir, std::string* why) { return EnsureFolder(dir, 0077, why); }

// 0022 forbids only group and other write: an existing 0755 folder passes here but fails
// EnsurePrivateFolder's 0077.
bool EnsureOwnFolder(const fs::path& dir, std::string* why) { return EnsureFolder(dir, 0022, why); }

// The temporary name, e.g. ".current_user.reg.AbC123", lies in the target's folder, so the rename
// stays within one file system and replaces the target in one step.
bool WriteFileAtomic(const fs::path& target, const std::string& bytes, mode_t mode) {
  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  std::string tmpl = (target.parent_path() / name).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The mode is set before any byte is written, so the content is never readable under a wider
  // mode.
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as a failure, so the loop cannot spin forever.
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // Flushing before the rename keeps the name from pointing at content that is not yet on disk
  // after a crash.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmpl.c_str(), target.c_str()) != 0) ok = false;
  // On any failure the temporary file is removed and the target is left as it was.
  if (!ok) {
    ::unlink(tmpl.c_str());
    return false;
  }
  // The rename itself must survive a crash too.
  int dfd = ::open(target.has_parent_path() ? target.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure to open or flush the folder is ignored: the new file is already in place.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// An empty file gives an empty string, not nothing; a read error discards what was read so far.
std::optional<std::string> ReadWholeFile(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

FileLock::FileLock(const fs::path& lockFile) {
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  // Blocks until the lock is held, retrying when a signal interrupts the wait; any other error
  // leaves the object unlocked. Each object opens the file itself, so two locks within one process
  // also exclude each other.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace win
