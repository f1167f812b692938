#pragma once
// A test whose core log goes to its own folder: ALLUSERSPROFILE points into the test's folder,
// the log's folder exists there, and the log starts afresh.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/CoreLog.h"
#include "support/TempDir.h"

namespace coretest {

class CoreLogTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ::setenv("ZORV_ALLUSERSPROFILE", (tmp_ / "allusers").c_str(), 1);
    std::filesystem::create_directories(LogFolder());
    qzcore::ResetCoreLogForTests();
    qzcore::InitCoreLog();
  }
  void TearDown() override { qzcore::ResetCoreLogForTests(); }

  std::filesystem::path LogFolder() const { return tmp_ / "allusers" / "Application Data" / "ZORV"; }
  std::string LogText() const {
    std::error_code ec;
    if (!std::filesystem::exists(LogFolder() / "zorvqzlogz.log", ec)) return std::string();
    return testsupport::ReadFileBytes(LogFolder() / "zorvqzlogz.log");
  }
};

}  // namespace coretest
