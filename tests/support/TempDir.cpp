/*
 * Makes a uniquely named folder under ZORV_TEST_TMP, or under /tmp when that is unset or empty,
 * and removes it with all its contents on destruction. Points a process's home, temporary and XDG
 * variables into owner-only subfolders of a given folder. Also reads and writes whole files as raw
 * bytes.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  const char* base = std::getenv("ZORV_TEST_TMP");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zorvtest-XXXXXX";
  // The base folder may not exist yet, and mkdtemp needs the parent; it then replaces the six X's
  // in templ in place.
  std::filesystem::create_directories(std::filesystem::path(templ).parent_path());
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error-code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void IsolateEnvironment(const std::filesystem::path& dir) {
  auto set = [&](const char* var, const char* sub) {
    auto p = dir / sub;
    std::filesystem::create_directories(p);
    // Replace sets exactly owner read, write and search, whatever the folder had before.
    std::filesystem::permissions(p, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    setenv(var, p.c_str(), 1);
  };
  set("HOME", "home");
  set("TMPDIR", "tmp");
  set("XDG_CONFIG_HOME", "home/.config");
  set("XDG_DATA_HOME", "home/.local/share");
  set("XDG_CACHE_HOME", "home/.cache");
  set("XDG_RUNTIME_DIR", "run");
}

std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> FolderFileBytes(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadFileBytes(e.path());
  return files;
}

}  // namespace testsupport
