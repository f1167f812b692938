// The call recording writer: the file's name and header from the program clock, the alternating
// flush of the two sides, a full ring, a missing folder and a hostile nick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/AUD2/qzCallRecorder.h"
#include "core/RecordingFormat.h"
#include "platform/vcl/Clock.h"
#include "support/TempDir.h"

namespace {

using namespace qzcore;
namespace fs = std::filesystem;

// 2009-03-05 14:07:09 UTC
constexpr int64_t kStartMs = 1236262029000LL;

VoicePacket RecordedPacket(int side, int index) {
  VoicePacket p;
  p.length = 70;
  p.voice = 1;
  for (int i = 0; i < 70; ++i) p.payload[i] = static_cast<uint8_t>(side * 128 + index);
  return p;
}

class CallRecorderTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const char* tz = std::getenv("TZ");
    oldTz_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (hadTz_) ::setenv("TZ", oldTz_.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }
  WideString Folder() const { return vcl::Utf8ToWide(tmp_.path().string()); }
  // The body's packets as (side, index) pairs, read back from the payload bytes.
  std::vector<std::pair<int, int>> Body(const fs::path& p) {
    const std::string bytes = testsupport::ReadFileBytes(p);
    std::vector<std::pair<int, int>> out;
    for (size_t at = kZoaHeaderSize; at + 70 <= bytes.size(); at += 70) {
      const int b = static_cast<uint8_t>(bytes[at]);
      out.push_back({b / 128, b % 128});
    }
    return out;
  }

  vcl::ScopedVirtualClock clock_{kStartMs};
  std::string oldTz_;
  bool hadTz_ = false;
};

TEST_F(CallRecorderTest, NamesTheFileAfterTheClockAndWritesTheHeaderAtOnce) {
  const fs::path want = tmp_ / "20090305_140709_partner42.zoa";
  {
    qzCallRecorder rec(Folder(), 1, "me", 7, "partner42", 42);
    ASSERT_TRUE(rec.HasFile());
    EXPECT_EQ(rec.Path(), want.string());
  }
  const std::string bytes = testsupport::ReadFileBytes(want);
  ASSERT_EQ(bytes.size(), 432u);
  ZoaHeader h;
  ASSERT_TRUE(DecodeZoaHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &h));
  EXPECT_EQ(h.date, "2009.03.05. 14:07");
  EXPECT_EQ(h.connType, 1);
  EXPECT_EQ(h.localNick, "me");
  EXPECT_EQ(h.localId, 7u);
  EXPECT_EQ(h.remoteNick, "partner42");
  EXPECT_EQ(h.remoteId, 42u);
}

TEST_F(CallRecorderTest, FlushAlternatesTheSidesKeepsItsTurnAndStopsAtAnEmptyRing) {
  std::string path;
  {
    qzCallRecorder rec(Folder(), 1, "me", 7, "p", 42);
    path = rec.Path();
    for (int i = 0; i < 25; ++i) {
      rec.Write(0, RecordedPacket(0, i));
      rec.Write(1, RecordedPacket(1, i));
    }
    EXPECT_EQ(rec.Pending(), 50);
    rec.Write(0, RecordedPacket(0, 25));  // the 51st: everything goes, ending with side 0
    EXPECT_EQ(rec.Pending(), 0);
    // Side 1 is next. Side 0 then runs dry after two more packets while side 1 keeps coming.
    rec.Write(0, RecordedPacket(0, 26));
    rec.Write(0, RecordedPacket(0, 27));
    for (int i = 25; i < 74; ++i) rec.Write(1, RecordedPacket(1, i));
    EXPECT_EQ(rec.Pending(), 46);
    rec.Flush();
    EXPECT_EQ(rec.Pending(), 46);  // side 0's turn and its ring is empty: nothing moves
  }  // what still waits when the call ends is not written
  std::vector<std::pair<int, int>> want;
  for (int i = 0; i < 25; ++i) want.insert(want.end(), {{0, i}, {1, i}});
  want.insert(want.end(), {{0, 25}, {1, 25}, {0, 26}, {1, 26}, {0, 27}, {1, 27}});
  EXPECT_EQ(Body(path), want);
}

TEST_F(CallRecorderTest, AFullRingDropsThePacketWithAConsoleLine) {
  qzCallRecorder rec(Folder(), 1, "me", 7, "p", 42);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 501; ++i) rec.Write(1, RecordedPacket(1, i % 100));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Exception(536870913): 'Buffer full.'\n");
  EXPECT_EQ(rec.Pending(), 500);
}

TEST_F(CallRecorderTest, AMissingFolderGivesNoFileAndAHostileNickStaysInItsFolder) {
  {
    qzCallRecorder rec(vcl::Utf8ToWide((tmp_ / "missing").string()), 1, "me", 7, "p", 42);
    EXPECT_FALSE(rec.HasFile());
    for (int i = 0; i < 120; ++i) rec.Write(i % 2, RecordedPacket(i % 2, i / 2));
    EXPECT_LE(rec.Pending(), 50);  // the flushes ran and dropped what they took
  }
  EXPECT_FALSE(fs::exists(tmp_ / "missing"));

  const struct {
    const char* nick;
    const char* name;
  } cases[] = {
      {"../x", "20090305_140709__._x.zoa"},
      {"a\\b\x01", "20090305_140709_a_b_.zoa"},
      {".hidden", "20090305_140709__hidden.zoa"},
  };
  for (const auto& c : cases) {
    { qzCallRecorder rec(Folder(), 1, "me", 7, c.nick, 42); EXPECT_TRUE(rec.HasFile()) << c.nick; }
    EXPECT_TRUE(fs::exists(tmp_ / c.name)) << c.nick;
  }
  EXPECT_FALSE(fs::exists(tmp_.path().parent_path() / "x.zoa"));
}

}  // namespace
