#pragma once
// Every test works in its own temporary folder. TempDirTest makes one per test and points
// HOME, TMPDIR and the XDG folders into it, so that nothing a test does touches the user's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Points HOME, TMPDIR and XDG_{CONFIG,DATA,CACHE,RUNTIME}_HOME/_DIR into dir (created as needed).
void IsolateEnvironment(const std::filesystem::path& dir);

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override { IsolateEnvironment(tmp_.path()); }
  TempDir tmp_;
};

std::string ReadFileBytes(const std::filesystem::path& p);
void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes);
// Every regular file of the folder (not below it), by name, with its bytes.
std::map<std::string, std::string> FolderFileBytes(const std::filesystem::path& dir);

}  // namespace testsupport
