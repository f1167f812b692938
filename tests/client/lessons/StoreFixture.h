/*
 * Gives each store test a fresh folder inside a per-test temporary directory, on a path with a
 * non-ASCII folder name, and builds the store under test there with a callback that appends every
 * reported key to reports. SetUp creates the folder, so NewStore and Folder are meant to run after
 * it.
 */
#pragma once
// A store in its own folder of a per-test training folder, with the keys it reports collected.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/foundation/IOTools.h"
#include "platform/vcl/Strings.h"
#include "support/TempDir.h"

namespace storebytes {

constexpr uint32_t kOwnVersion = PackProgramVersion(2, 1, 0, 5);
// 7 in the high 32 bits and zero in the low 32 bits: 7 << 32 = 30064771072.
constexpr int64_t kUser7 = int64_t{7} << 32;

inline WideString W(const char* utf8) { return vcl::Utf8ToWide(utf8); }

template <class Store>
class StoreFolderTest : public testsupport::TempDirTest {
 protected:
  explicit StoreFolderTest(std::string sub) : sub_(std::move(sub)) {}
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directories(folder());
  }
  std::filesystem::path folder() { return tmp_.path() / "tréning" / sub_; }
  WideString Folder() { return vcl::Utf8ToWide(folder().string() + "/"); }
  std::unique_ptr<Store> NewStore(uint32_t version = kOwnVersion) {
    // Each key the store reports is appended to reports in order, so a test can compare the whole
    // sequence.
    return std::make_unique<Store>(Folder(), version, [this](const AnsiString& key) { reports.push_back(key); });
  }
  std::vector<AnsiString> reports;

 private:
  std::string sub_;
};

}  // namespace storebytes
