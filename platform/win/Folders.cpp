/*
 * Works out the per-user folders, program paths and a few environment values. Each comes from an
 * environment variable when that is set and usable, and otherwise from a fallback under the home
 * folder or /tmp. Folders that must be private are created through EnsureOwnFolder or
 * EnsurePrivateFolder, and callers get no path when that fails. The two exported functions at the
 * end copy their results into UTF-16 buffers, following the Windows return convention implemented
 * by CopyOut.
 */
#include "platform/win/Folders.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "platform/win/PrivateFiles.h"

namespace win {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

fs::path Home() {
  // Tries HOME first, then the password database entry, then the root folder.
  if (auto h = Env("HOME"); h && !h->empty()) return *h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// An XDG variable counts only when it holds an absolute path.
fs::path XdgOr(const char* var, const fs::path& fallback) {
  if (auto v = Env(var); v && !v->empty() && (*v)[0] == '/') return *v;
  return fallback;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters are folded; all other bytes must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

uint32_t CopyOut(const std::u16string& text, char16_t* buffer, uint32_t size) {
  // A buffer that is too small gets nothing written and the return value is the size needed
  // including the terminator; on success the return value is the length without it. For "abc", a
  // size of 3 returns 4, and a size of 4 copies the text and returns 3.
  if (text.size() + 1 > size || !buffer) return static_cast<uint32_t>(text.size() + 1);
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  buffer[text.size()] = 0;
  return static_cast<uint32_t>(text.size());
}

}  // namespace

fs::path XdgConfigHome() { return XdgOr("XDG_CONFIG_HOME", Home() / ".config"); }
fs::path XdgDataHome() { return XdgOr("XDG_DATA_HOME", Home() / ".local" / "share"); }
fs::path UserConfigFolder() { return XdgConfigHome() / "zorv"; }
std::optional<fs::path> EnsureUserConfigFolder() {
  fs::path dir = UserConfigFolder();
  if (!EnsureOwnFolder(dir)) return std::nullopt;
  return dir;
}

fs::path AutostartFolder() { return XdgConfigHome() / "autostart"; }

fs::path AllUsersProfile() {
  // The override wins even when set to empty text, in which case AllUsersDataFolder gives an empty
  // path.
  if (auto v = Env("ZORV_ALLUSERSPROFILE")) return *v;
  return XdgDataHome() / "zorv" / "AllUsers";
}

fs::path AllUsersDataFolder() {
  fs::path profile = AllUsersProfile();
  return profile.empty() ? fs::path() : profile / "Application Data";
}

fs::path AppDataFolder() {
  if (auto v = Env("ZORV_APPDATA")) return *v;
  return XdgDataHome();
}

fs::path ProgramFile() {
  std::error_code ec;
  // The result is empty when the link cannot be read.
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

fs::path ProgramFolder() {
  if (auto v = Env("ZORV_PROGRAM_DIR"); v && !v->empty()) return *v;
  return ProgramFile().parent_path();
}

std::optional<fs::path> TempFolder() {
  fs::path dir;
  if (auto v = Env("ZORV_TEMP"); v && !v->empty()) {
    dir = *v;
  } else {
    auto t = Env("TMPDIR");
    fs::path base = (t && !t->empty() && (*t)[0] == '/') ? fs::path(*t) : fs::path("/tmp");
    // The folder is per effective user, so users who share a TMPDIR get separate folders.
    dir = base / ("zorv-" + std::to_string(::geteuid()));
  }
  if (!EnsurePrivateFolder(dir)) return std::nullopt;
  return dir;
}

std::optional<fs::path> RuntimeFolder() {
  fs::path dir;
  // Falls back to a per-user folder under /tmp when XDG_RUNTIME_DIR is unset or is not an absolute
  // path.
  if (auto v = Env("XDG_RUNTIME_DIR"); v && !v->empty() && (*v)[0] == '/')
    dir = fs::path(*v) / "zorv";
  else
    dir = fs::path("/tmp") / ("zorv-" + std::to_string(::geteuid()) + "-run");
  if (!EnsurePrivateFolder(dir)) return std::nullopt;
  return dir;
}

std::optional<std::string> EnvironmentVariable(std::string_view name) {
  // These two names are answered from the folder functions and matched without regard to letter
  // case, as Windows names are; all other names are read from the environment exactly as given.
  if (EqualsNoCase(name, "ALLUSERSPROFILE")) return AllUsersProfile().string();
  if (EqualsNoCase(name, "APPDATA")) return AppDataFolder().string();
  return Env(std::string(name).c_str());
}

}  // namespace win

uint32_t GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, uint32_t size) {
  if (!name) return 0;
  auto value = win::EnvironmentVariable(vcl::WideToUtf8(name));
  // An empty value counts as unset and gives 0.
  if (!value || value->empty()) return 0;
  return win::CopyOut(vcl::Utf8ToWide(*value), buffer, size);
}

uint32_t GetTempPathW(uint32_t size, char16_t* buffer) {
  auto dir = win::TempFolder();
  if (!dir) return 0;
  // The trailing slash gives the path the Windows form of a temp path, which ends in a separator.
  return win::CopyOut(vcl::Utf8ToWide(dir->string() + "/"), buffer, size);
}
