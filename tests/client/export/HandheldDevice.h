#pragma once
// A stand-in handheld for the tests: a device folder under the test's temporary folder, named by
// ZORV_HANDHELD_ROOT, with its settings (device.ini), registry file and file system ("fs"), and a
// way to snapshot what is on it, so that a scenario's outcome is one comparison.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace handheldtest {

class Device {
 public:
  explicit Device(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(root_ / "fs");
    setenv("ZORV_HANDHELD_ROOT", root_.string().c_str(), 1);
  }
  ~Device() { unsetenv("ZORV_HANDHELD_ROOT"); }

  const std::filesystem::path& Root() const { return root_; }
  // device.ini: [device], [installer], [attributes] and [in-use] sections.
  void Settings(const std::string& text) { Write(root_ / "device.ini", text); }
  void Registry(const std::string& text) { Write(root_ / "registry.ini", text); }
  std::string RegistryText() const { return Read(root_ / "registry.ini"); }
  std::string InstallerLog() const { return Read(root_ / "installer.log"); }
  // A file on the device, by its path under the device root with "/" separators.
  void Put(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories((root_ / "fs" / path).parent_path());
    Write(root_ / "fs" / path, bytes);
  }
  void Folder(const std::string& path) { std::filesystem::create_directories(root_ / "fs" / path); }
  std::string Get(const std::string& path) const { return Read(root_ / "fs" / path); }
  bool Has(const std::string& path) const { return std::filesystem::exists(root_ / "fs" / path); }

  // Every file and folder of the device: path -> bytes ("/" for a folder).
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_ / "fs")) {
      const std::string rel = std::filesystem::relative(e.path(), root_ / "fs").generic_string();
      out[rel] = e.is_directory() ? "/" : Read(e.path());
    }
    return out;
  }

  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace handheldtest
