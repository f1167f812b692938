// Twenty rounds of what the host does with the library: load it, log in, call, send a file, play
// a recording, shut down and unload. After each CORE_ShutDown(2) no thread the library started is
// left; AddressSanitizer's leak check at exit finds nothing the rounds left behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/RecordingFormat.h"
#include "core/exports/CoreLibFixture.h"
#include "support/PollUntil.h"
#include "testbed/comm/CommPeer.h"
#include "testbed/comm/RelayPeer.h"
#include "testbed/comm/VoiceGatewayPeer.h"

namespace coretest {
namespace {

constexpr int32_t kUser = 1001;
constexpr int32_t kSession = 777;
constexpr int32_t kPartner = 2002;
constexpr int kExitingBoundMs = 5000;  // generous: a thread in its exit goes within milliseconds
// The recording each round plays, and its bytes: 16-bit mono at 16 kHz captured, a 70-byte
// Speex packet per 20 ms in the file. The rounds shut down while it plays.
constexpr uint64_t kVoiceMs = 2000;
constexpr uint64_t kCaptureBytesPerMs = 32;
constexpr uint64_t kPacketBytes = 70;

// A tone as raw 16-bit samples at 16 kHz.
std::string Tone(int hz, int ms) {
  std::string out;
  for (int i = 0; i < ms * 16; ++i) {
    const auto v = int16_t(std::lround(12000 * std::sin(2 * M_PI * hz * double(i) / 16000)));
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
  }
  return out;
}

uint64_t FileSize(const std::filesystem::path& p) {
  std::error_code ec;
  const uintmax_t n = std::filesystem::file_size(p, ec);
  return ec ? 0 : uint64_t(n);
}

// A thread of this process as /proc/self/task lists it.
struct Task {
  std::string tid, name;
  bool exiting = false;  // in its exit system call (PF_EXITING)
};

// Reads the thread's stat line; nothing when the thread went meanwhile. The name is in
// parentheses and may itself hold spaces and parentheses: the fields after it start behind the
// line's last ')'.
std::optional<Task> ReadTask(const std::filesystem::path& dir) {
  constexpr unsigned long kPfExiting = 0x4;
  std::ifstream in(dir / "stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    ADD_FAILURE() << "unreadable stat line: " << stat;
    return std::nullopt;
  }
  // state, ppid, pgrp, session, tty_nr, tpgid, then flags (fields 3 to 9).
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
  unsigned long flags = 0;
  if (!(rest >> state >> ppid >> pgrp >> session >> tty >> tpgid >> flags)) {
    ADD_FAILURE() << "unreadable stat line: " << stat;
    return std::nullopt;
  }
  return Task{dir.filename().string(), stat.substr(open + 1, close - open - 1), (flags & kPfExiting) != 0};
}

// Threads of this process, other than the caller, whose name is the given one. Threads inherit
// their creator's name, so naming the thread that calls the library tells its threads apart
// from the peers' (started under another name).
std::vector<Task> ThreadsNamed(const std::string& name) {
  std::vector<Task> found;
  const std::string self = std::to_string(::gettid());
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    if (e.path().filename() == self) continue;
    std::optional<Task> t = ReadTask(e.path());
    if (t && t->name == name) found.push_back(*t);
  }
  EXPECT_FALSE(ec) << ec.message();
  return found;
}

// The threads of that name still there, as "tid" or "tid (exiting)". A join returns once the
// kernel has cleared the thread's id, which is a little before the thread leaves the listing: a
// loaded machine was seen to list a joined thread, in its exit call, for up to 10 ms. So a
// listed thread in its exit gets a few seconds to go; any other one is reported at once.
std::vector<std::string> ThreadsLeft(const std::string& name) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitingBoundMs);
  for (;;) {
    const std::vector<Task> listed = ThreadsNamed(name);
    std::vector<std::string> left;
    bool allExiting = true;
    for (const Task& t : listed) {
      left.push_back(t.exiting ? t.tid + " (exiting)" : t.tid);
      allExiting = allExiting && t.exiting;
    }
    if (left.empty() || !allExiting || std::chrono::steady_clock::now() > end) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The listing reads a thread's name and state right whatever the name holds, and reports a
// thread that is not in its exit at once.
TEST(ThreadListingTest, ANameWithParenthesesAndSpacesIsReadAndARunningThreadIsReportedAtOnce) {
  const std::string name = "a) b (c) 1";
  std::mutex mu;
  std::condition_variable cv;
  bool named = false, release = false;
  std::thread t([&] {
    ::prctl(PR_SET_NAME, name.c_str());
    std::unique_lock<std::mutex> l(mu);
    named = true;
    cv.notify_all();
    cv.wait(l, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> l(mu);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::milliseconds(kBoundMs), [&] { return named; }));
  }
  const std::vector<Task> listed = ThreadsNamed(name);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> left = ThreadsLeft(name);
  const auto took = std::chrono::steady_clock::now() - start;
  {
    std::lock_guard<std::mutex> g(mu);
    release = true;
  }
  cv.notify_all();
  t.join();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].exiting);
  EXPECT_EQ(left, std::vector<std::string>{listed[0].tid});
  EXPECT_LT(took, std::chrono::milliseconds(kExitingBoundMs / 2)) << "not given the exiting thread's time";
  EXPECT_EQ(ThreadsLeft(name), std::vector<std::string>());
}

class CoreRoundsTest : public CoreLibTest {
 protected:
  void SetUp() override {
    CoreLibTest::SetUp();  // HOME in the test's folder; loads the library the first time
    ::prctl(PR_SET_NAME, "peers");
    // The ALSA test device: capture from in.raw (also written to captured.raw as delivered),
    // playback into out.raw, both paced in real time.
    const auto home = std::filesystem::path(std::getenv("HOME"));
    in_ = home / "in.raw";
    captured_ = home / "captured.raw";
    testsupport::WriteFileBytes(in_, Tone(440, 5000));
    testsupport::WriteFileBytes(
        home / ".asoundrc",
        "pcm.zorvtest {\n type asym\n playback.pcm \"zorvplay\"\n capture.pcm \"zorvcap\"\n}\n"
        "pcm.zorvplay {\n type file\n slave.pcm \"null\"\n file \"" + (home / "out.raw").string() +
            "\"\n format \"raw\"\n}\n"
        "pcm.zorvcap {\n type file\n slave.pcm \"null\"\n file \"" + captured_.string() + "\"\n infile \"" +
            in_.string() +
            "\"\n format \"raw\"\n}\n");
    ::setenv("ZORV_ALSA_DEVICE", "zorvtest", 1);

    gateway_.Start();
    relay_.SetMode(testbed::RelayPeer::Mode::Echo);
    relay_.Start();
    manager_.SetSession(kUser, kSession);
    manager_.SetGateway("127.0.0.1", gateway_.Port());
    manager_.SetRelay("127.0.0.1", relay_.Port());
    manager_.SetCallHook([this](const std::vector<int32_t>& users, int64_t session) {
      for (int32_t u : users) gateway_.AllowCall(static_cast<uint32_t>(u), static_cast<uint32_t>(session));
    });
    manager_.SetOfferHook(
        [this](uint32_t id, int64_t size, const std::string& hash) { relay_.EchoReceive(id, hash, size); });
    relay_.SetReceivedHook([this](uint32_t id, bool ok) { manager_.FileReceived(std::to_string(id), ok); });
    manager_.Start();
  }
  void TearDown() override {
    CoreLibTest::TearDown();
    ::prctl(PR_SET_NAME, "peers");
    manager_.Stop();
    relay_.Stop();
    gateway_.Stop();
  }

  std::filesystem::path in_, captured_;
  testbed::VoiceGatewayPeer gateway_{testbed::VoiceGatewayPeer::Mode::Echo};
  testbed::RelayPeer relay_;
  testbed::CommPeer manager_{testbed::CommPeer::Mode::Echo};
};

TEST_F(CoreRoundsTest, TwentyRoundsOfLoadUseShutDownAndUnloadLeaveNoThreadAndNoLeak) {
  ::prctl(PR_SET_NAME, "host");
  const auto data = tmp_ / "data";
  std::filesystem::create_directories(data);
  const std::u16string dataFolder = data.u16string();
  const std::u16string sent = (tmp_ / "sent.bin").u16string();
  testsupport::WriteFileBytes(tmp_ / "sent.bin", Tone(300, 3000));  // 96000 bytes
  // A recording to play in every round, made once by the recorder, long enough to be still
  // playing when the round shuts down. The recorder writes its file only at the stop, so the
  // device's own copy of what it delivered tells when there is enough.
  const std::u16string voice = (tmp_ / "voice.zov").u16string();
  const std::string comment = "egy";
  ASSERT_EQ(api_.REC_Start(voice.c_str(), comment.c_str()), 0);
  const bool delivered =
      testsupport::PollUntil([&] { return FileSize(captured_) >= kVoiceMs * kCaptureBytesPerMs; }, kBoundMs, 10);
  ASSERT_EQ(api_.REC_Stop(), 0);
  ASSERT_TRUE(delivered) << FileSize(captured_) << " bytes delivered by the device in " << kBoundMs << " ms";
  ASSERT_GE(FileSize(tmp_ / "voice.zov"),
            qzcore::kZovFixedHeaderSize + comment.size() + kPacketBytes * (kVoiceMs / 20));

  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      ASSERT_EQ(api_.Load((lib_ / "libzorvqzcore.so").string()), "");
      CoreEvents::Get().Register(api_);
    }
    ASSERT_EQ(api_.CORE_InitializeDLL("127.0.0.1", manager_.Port(), kUser, kSession, "anna",
                                      "0123456789ABCDEF0123456789ABCDEF", dataFolder.c_str()),
              0);
    ASSERT_EQ(api_.VOIP_Call(kPartner, "bob", "anna#1"), 0);
    ASSERT_TRUE(CoreEvents::Get().WaitEvent(CB_INFO, "id", CB_INFO_COMM_START));
    const int32_t fileId = api_.FILE_Send(kUser, "anna", kPartner, sent.c_str());
    ASSERT_GT(fileId, 1);
    ASSERT_TRUE(CoreEvents::Get().WaitFor([&](const CoreEvent& e) {
      return e.slot == CB_TRANSFER && e.Int("type") == CB_FILE_RECEIVED && e.Int("id") == fileId;
    }));
    ASSERT_EQ(api_.PLAY_StartPlayback(voice.c_str()), 0);
    ASSERT_TRUE(CoreEvents::Get().WaitEvent(CB_PLAYINFO, "id", CB_PLAY_STARTED));
    // The call, the transfer's end and the playback are still going when the host shuts down.
    for (int s = 0; s < CB_SLOT_COUNT; ++s) api_.CORE_AddCallback(s, nullptr);
    ASSERT_EQ(api_.CORE_ShutDown(2), 0);
    EXPECT_EQ(ThreadsLeft("host"), std::vector<std::string>());
    api_.Close();
  }
}

}  // namespace
}  // namespace coretest
