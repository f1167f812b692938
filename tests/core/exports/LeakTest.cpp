// Twenty rounds of what the host does with the library: load it, log in, call, send a file, play
// a recording, shut down and unload. After each CORE_ShutDown(2) no thread the library started is
// left; AddressSanitizer's leak check at exit finds nothing the rounds left behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/exports/CoreLibFixture.h"
#include "testbed/comm/CommPeer.h"
#include "testbed/comm/RelayPeer.h"
#include "testbed/comm/VoiceGatewayPeer.h"

namespace coretest {
namespace {

constexpr int32_t kUser = 1001;
constexpr int32_t kSession = 777;
constexpr int32_t kPartner = 2002;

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

// Threads of this process, other than the caller, whose name is the given one. Threads inherit
// their creator's name, so naming the thread that calls the library tells its threads apart
// from the peers' (started under another name).
std::vector<std::string> ThreadsNamed(const std::string& name) {
  std::vector<std::string> found;
  const std::string self = std::to_string(::gettid());
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string tid = e.path().filename().string();
    if (tid == self) continue;
    std::ifstream in(e.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    if (comm == name) found.push_back(tid);
  }
  return found;
}

class CoreRoundsTest : public CoreLibTest {
 protected:
  void SetUp() override {
    CoreLibTest::SetUp();  // HOME in the test's folder; loads the library the first time
    ::prctl(PR_SET_NAME, "peers");
    // The ALSA test device: capture from in.raw, playback into out.raw, both paced in real time.
    const auto home = std::filesystem::path(std::getenv("HOME"));
    in_ = home / "in.raw";
    testsupport::WriteFileBytes(in_, Tone(440, 5000));
    testsupport::WriteFileBytes(
        home / ".asoundrc",
        "pcm.zorvtest {\n type asym\n playback.pcm \"zorvplay\"\n capture.pcm \"zorvcap\"\n}\n"
        "pcm.zorvplay {\n type file\n slave.pcm \"null\"\n file \"" + (home / "out.raw").string() +
            "\"\n format \"raw\"\n}\n"
        "pcm.zorvcap {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n infile \"" + in_.string() +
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

  std::filesystem::path in_;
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
  // A recording to play in every round, made once by the recorder.
  const std::u16string voice = (tmp_ / "voice.zov").u16string();
  ASSERT_EQ(api_.REC_Start(voice.c_str(), "egy"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the device is paced in real time
  ASSERT_EQ(api_.REC_Stop(), 0);
  ASSERT_GT(std::filesystem::file_size(tmp_ / "voice.zov"), 100u);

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
    EXPECT_EQ(ThreadsNamed("host"), std::vector<std::string>());
    api_.Close();
  }
}

}  // namespace
}  // namespace coretest
