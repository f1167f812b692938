/*
 * Answers the free-space, priority, key-state and user-name queries on Linux. Free space comes
 * from statvfs unless an environment override is set. Priority is applied as a nice value to each
 * thread listed under /proc/self/task. Key state comes from a provider installed by the window
 * layer and read under a mutex. GetDiskFreeSpaceW and SetPriorityClass convert platform-shaped
 * arguments and results around these.
 */
#include "platform/win/System.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/vcl/Strings.h"

namespace win {

namespace fs = std::filesystem;

namespace {

struct KeyState {
  std::mutex mu;
  std::function<bool(int)> provider;
};

KeyState& Keys() {
  static KeyState k;
  return k;
}

// The whole value must be decimal digits: "1024" gives 1024, while "1024k", "-1" or an overflowing
// number give no override.
std::optional<uint64_t> FreeBytesOverride() {
  const char* v = std::getenv("ZORV_FREE_DISK_BYTES");
  if (!v || !*v) return std::nullopt;
  uint64_t n = 0;
  auto r = std::from_chars(v, v + std::strlen(v), n);
  if (r.ec != std::errc() || *r.ptr) return std::nullopt;
  return n;
}

// CAP_SYS_NICE in the effective set, or a nice limit that allows going back to 0.
bool MayRaisePriority() {
  // The nice floor is 20 minus rlim_cur, so a limit of 20 or more lets the process return to 0.
  // For example, limit 20 gives floor 0, while limit 10 gives floor 10.
  rlimit lim{};
  if (::getrlimit(RLIMIT_NICE, &lim) == 0 && (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= 20)) return true;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // CapEff is a hex mask; bit 23 is CAP_SYS_NICE.
    if (line.rfind("CapEff:", 0) == 0) {
      unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
      return (caps >> 23) & 1;  // CAP_SYS_NICE
    }
  }
  return false;
}

// Linux keeps the nice value per thread: every thread of the process is set.
bool SetNiceAllThreads(int nice) {
  DIR* dir = ::opendir("/proc/self/task");
  // Without /proc, only the calling thread is changed (who 0).
  if (!dir) return ::setpriority(PRIO_PROCESS, 0, nice) == 0;
  bool ok = true;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    id_t tid = static_cast<id_t>(std::strtoul(e->d_name, nullptr, 10));
    // ESRCH is tolerated because a listed thread may exit before setpriority reaches it.
    if (::setpriority(PRIO_PROCESS, tid, nice) != 0 && errno != ESRCH) ok = false;
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

std::optional<uint64_t> FreeDiskBytes(const fs::path& pathIn) {
  if (auto o = FreeBytesOverride()) return o;
  fs::path path = pathIn.empty() ? fs::path(".") : pathIn;
  std::error_code ec;
  while (!fs::exists(path, ec) && path.has_parent_path() && path.parent_path() != path) path = path.parent_path();
  struct statvfs st{};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts only blocks open to unprivileged users.
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

void SetKeyStateProvider(std::function<bool(int)> provider) {
  std::lock_guard<std::mutex> g(Keys().mu);
  Keys().provider = std::move(provider);
}

bool SetProcessPriority(ProcessPriority priority) {
  if (priority == ProcessPriority::Idle) {
    if (!MayRaisePriority()) return false;
    return SetNiceAllThreads(19);
  }
  return SetNiceAllThreads(0);
}

}  // namespace win

// The provider is copied under the lock and called without it, so a provider may itself call
// SetKeyStateProvider.
int16_t GetKeyState(int virtualKey) {
  std::function<bool(int)> provider;
  {
    std::lock_guard<std::mutex> g(win::Keys().mu);
    provider = win::Keys().provider;
  }
  return provider && provider(virtualKey) ? static_cast<int16_t>(0x8000) : 0;
}

int16_t GetAsyncKeyState(int virtualKey) { return GetKeyState(virtualKey); }

bool GetDiskFreeSpaceW(const char16_t* rootPath, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                       uint32_t* freeClusters, uint32_t* totalClusters) {
  std::filesystem::path path = rootPath ? vcl::WideToUtf8(rootPath) : std::string();
  auto freeBytes = win::FreeDiskBytes(path);
  if (!freeBytes) return false;
  uint64_t total = 0;
  struct statvfs st{};
  // Measures the path itself rather than its nearest existing parent, so a missing path reports 0
  // total.
  if (::statvfs(path.empty() ? "." : path.c_str(), &st) == 0) total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  // Free space below 4 GB is counted in single bytes, so that the product is exact; above,
  // clusters of 4096 bytes keep the count in 32 bits up to 16 TB.
  uint32_t cluster = *freeBytes <= UINT32_MAX ? 1 : 4096;
  auto clamp = [](uint64_t v) { return static_cast<uint32_t>(v > UINT32_MAX ? UINT32_MAX : v); };
  if (sectorsPerCluster) *sectorsPerCluster = 1;
  if (bytesPerSector) *bytesPerSector = cluster;
  if (freeClusters) *freeClusters = clamp(*freeBytes / cluster);
  if (totalClusters) *totalClusters = clamp(total / cluster);
  return true;
}

int SetPriorityClass(CurrentProcessHandle, uint32_t priorityClass) {
  if (priorityClass == IDLE_PRIORITY_CLASS) return win::SetProcessPriority(win::ProcessPriority::Idle);
  if (priorityClass == NORMAL_PRIORITY_CLASS) return win::SetProcessPriority(win::ProcessPriority::Normal);
  // Any other class returns 0 and leaves the nice value alone.
  return 0;
}

namespace win {

bool GetUserNameA(char* buffer, uint32_t* size) {
  if (!size) return false;
  long bufSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // Falls back to 16384 bytes when sysconf gives no hint.
  std::vector<char> work(static_cast<size_t>(bufSize > 0 ? bufSize : 16384));
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, work.data(), work.size(), &found) != 0 || !found || !found->pw_name ||
      !*found->pw_name)
    return false;
  const size_t need = std::strlen(found->pw_name) + 1;
  // A null buffer works as a length query.
  if (!buffer || *size < need) {
    *size = static_cast<uint32_t>(need);
    return false;
  }
  std::memcpy(buffer, found->pw_name, need);
  *size = static_cast<uint32_t>(need);
  return true;
}

}  // namespace win
