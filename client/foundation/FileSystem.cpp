#include "client/foundation/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace foundation {

std::string ToFsPath(const WideString& path) { return vcl::WideToUtf8(path); }

WideString FromFsPath(const std::string& fsPath) { return vcl::Utf8ToWide(fsPath); }

WideString PrivateTempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string base = (env && *env) ? env : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const uid_t uid = geteuid();
  const std::string dir = base + "/zorv-" + std::to_string(uid);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // lstat: a symbolic link planted under our name is refused, not followed.
  if (lstat(dir.c_str(), &st) != 0) return {};
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) return {};
  return FromFsPath(dir + "/");
}

}  // namespace foundation
