// The core log: where it goes, the exact bytes of an entry, and a missing folder.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "core/CoreLogFixture.h"
#include "platform/vcl/Clock.h"

namespace coretest {
namespace {

// The time zone is pinned to UTC and the C time locale is set, so the formatted time in an entry
// can be compared byte for byte. The old TZ is restored afterwards.
class CoreLogEntryTest : public CoreLogTest {
 protected:
  void SetUp() override {
    CoreLogTest::SetUp();
    oldTz_ = std::getenv("TZ") ? std::getenv("TZ") : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::setlocale(LC_TIME, "C");
  }
  void TearDown() override {
    ::setenv("TZ", oldTz_.c_str(), 1);
    ::tzset();
    CoreLogTest::TearDown();
  }
  std::string oldTz_;
};

TEST_F(CoreLogEntryTest, AnEntryIsALineWithThePaddedSourceTheTimeAndTheMessage) {
  vcl::ScopedVirtualClock clock(1700000000000LL);  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(qzcore::CoreLogPath(), (LogFolder() / "zorvqzlogz.log").string());
  // Only the file name after the last '/' is kept. "TelManner2.cpp(42)" is 18 characters and is
  // padded to 30 before the time, "Md5.cpp(7)" gets 20 spaces, %X prints uppercase 20, and each
  // entry begins with "\r\n" rather than ending with it.
  qzcore::WriteLogLine("/src/core/comm/TelManner2.cpp", 42, "state: %X", 0x20);
  qzcore::WriteLogLine("Md5.cpp", 7, "%s", "second");
  EXPECT_EQ(LogText(),
            "\r\nTelManner2.cpp(42)            11/14/23 22:13:20 state: 20"
            "\r\nMd5.cpp(7)                    11/14/23 22:13:20 second");
}

TEST_F(CoreLogEntryTest, ASourceFieldLongerThanThePaddingRunsIntoTheTime) {
  vcl::ScopedVirtualClock clock(1700000000000LL);
  // "AVeryLongSourceFileNameOfTheCore.cpp(1234)" is 42 characters, past the 30-column pad, so no
  // blank separates it from the time.
  qzcore::WriteLogLine("AVeryLongSourceFileNameOfTheCore.cpp", 1234, "m");
  EXPECT_EQ(LogText(), "\r\nAVeryLongSourceFileNameOfTheCore.cpp(1234)11/14/23 22:13:20 m");
}

TEST_F(CoreLogTest, AHexDumpWritesItsHeaderAndTheRawBytes) {
  const char data[] = {'a', '\0', '\xff', '\n'};
  // The header holds the file's base name, the line, the byte count and the last argument in
  // parentheses. The four bytes follow raw, including NUL and 0xff.
  qzcore::LogHexDump("x/Dump.cpp", 9, data, 4, -3);
  EXPECT_EQ(LogText(), std::string("\r\n----- Dump.cpp(9) 4 bytes (-3) -----\r\n") + std::string(data, 4));
}

TEST_F(CoreLogTest, InitialisingAgainKeepsThePathOfTheFirstTime) {
  const std::string first = qzcore::CoreLogPath();
  ::setenv("ZORV_ALLUSERSPROFILE", (tmp_ / "elsewhere").c_str(), 1);
  // A second InitCoreLog reads the changed variable, yet the path must stay the one found first.
  qzcore::InitCoreLog();
  EXPECT_EQ(qzcore::CoreLogPath(), first);
}

TEST_F(CoreLogTest, WithoutItsFolderNothingIsLoggedAndNothingIsCreated) {
  std::filesystem::remove_all(tmp_ / "allusers");
  // With the folder removed, writing must neither fail loudly nor create any part of the path.
  qzcore::WriteLogLine(__FILE__, __LINE__, "lost");
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "allusers"));
  // Once the folder is there, the next entry finds it.
  std::filesystem::create_directories(LogFolder());
  qzcore::WriteLogLine(__FILE__, __LINE__, "kept");
  EXPECT_NE(LogText().find("kept"), std::string::npos);
  // The entry written while the folder was missing must not show up later, so it is dropped rather
  // than held back.
  EXPECT_EQ(LogText().find("lost"), std::string::npos);
}

}  // namespace
}  // namespace coretest
