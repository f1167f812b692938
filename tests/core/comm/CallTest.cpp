// A whole call through the session: the manager's peer accepts the call and names the voice
// gateway's peer, which sends the client's packets back as the partner's. The devices are ALSA's
// null device under its file plugin (the test's own ~/.asoundrc), paced by the virtual clock: a
// tone written into the capture input comes back in the playback output and in both sides of
// the recording. Also: a gateway that refuses or stays silent, and one that stops reading; the
// call's end told once, and not to the side that hangs up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/AUD2/qzSoundCard.h"
#include "core/Callbacks.h"
#include "core/CoreLogFixture.h"
#include "core/RecordingFormat.h"
#include "core/comm/SessionParts.h"
#include "core/comm/TelManner2.h"
#include "core/zorvqzcore.h"
#include "platform/media/Mixer.h"
#include "platform/media/WaveDevice.h"
#include "platform/vcl/Clock.h"
#include "testbed/comm/CommLine.h"
#include "testbed/comm/CommPeer.h"
#include "testbed/comm/VoiceGatewayPeer.h"

namespace {

using namespace std::chrono_literals;
using Gateway = testbed::VoiceGatewayPeer;

constexpr int32_t kUser = 1001;
constexpr int32_t kSession = 777;
constexpr int32_t kPartner = 2002;
constexpr size_t kBlock = 640;  // one 20 ms buffer at 16 kHz, 16 bits

template <typename Pred>
bool WaitUntil(Pred pred, int boundMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A loopback port that was just free: connecting to it is refused.
uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Bursts of a 1 kHz tone, 300 ms on and 100 ms off, so that the voice detection hears speech.
std::string Bursts(int ms) {
  std::string out;
  for (int i = 0; i < ms * 16; ++i) {
    const bool on = (i / 16) % 400 < 300;
    const auto v = on ? int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000 * double(i) / 16000))) : int16_t(0);
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
  }
  return out;
}

// A 20 ms block that holds the tone: loud, and about 40 zero crossings (1 kHz).
bool IsTone(const std::string& bytes, size_t block) {
  if ((block + 1) * kBlock > bytes.size()) return false;
  const auto* s = reinterpret_cast<const int16_t*>(bytes.data() + block * kBlock);
  int peak = 0, crossings = 0;
  for (size_t i = 0; i < kBlock / 2; ++i) {
    peak = std::max(peak, std::abs(int(s[i])));
    if (i > 0 && (s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  }
  return peak > 2000 && crossings >= 30 && crossings <= 50;
}

struct Seen {
  std::mutex mu;
  std::vector<std::pair<int, int>> events;  // slot, id
  void Add(int slot, int id) {
    std::lock_guard<std::mutex> g(mu);
    events.emplace_back(slot, id);
  }
  int Count(int slot, int id) {
    std::lock_guard<std::mutex> g(mu);
    int n = 0;
    for (auto& e : events) n += e.first == slot && e.second == id;
    return n;
  }
};
Seen gSeen;
// A chat callback that holds the manager's reader until released.
struct Hold {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, released = false;
};
Hold gHold;
int32_t HoldChat(CoreParamList*) {
  std::unique_lock<std::mutex> l(gHold.mu);
  gHold.entered = true;
  gHold.cv.notify_all();
  gHold.cv.wait(l, [] { return gHold.released; });
  return 0;
}
int32_t OnInfo(CoreParamList* p) { return gSeen.Add(CB_INFO, p && p->first ? int(p->first->value) : -1), 0; }
int32_t OnTelman(CoreParamList* p) { return gSeen.Add(CB_TELMAN, p && p->first ? int(p->first->value) : -1), 0; }
int32_t OnChat(CoreParamList* p) {
  for (const CoreParam* q = p ? p->first : nullptr; q; q = q->next)
    if (std::string(q->name) == "type") gSeen.Add(CB_CHAT, int(q->value));
  return 0;
}

class CallTest : public coretest::CoreLogTest {
 protected:
  void SetUp() override {
    CoreLogTest::SetUp();  // HOME is in the test's folder
    ::unsetenv("ZORVSCP_HOST");
    in_ = tmp_.path() / "in.raw";
    out_ = tmp_.path() / "out.raw";
    rec_ = tmp_.path() / "rec";
    std::filesystem::create_directories(rec_);
    // Capture and playback on PCMs of their own: the file plugin also writes what it captures.
    testsupport::WriteFileBytes(
        std::filesystem::path(std::getenv("HOME")) / ".asoundrc",
        "pcm.zorvtest {\n type asym\n playback.pcm \"zorvplay\"\n capture.pcm \"zorvcap\"\n}\n"
        "pcm.zorvplay {\n type file\n slave.pcm \"null\"\n file \"" + out_.string() + "\"\n format \"raw\"\n}\n"
        "pcm.zorvcap {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n infile \"" + in_.string() +
        "\"\n format \"raw\"\n}\n");
    testsupport::WriteFileBytes(in_, "");
    oldName_ = media::AlsaDeviceName();
    media::SetAlsaDeviceName("zorvtest");
    {
      std::lock_guard<std::mutex> g(gSeen.mu);
      gSeen.events.clear();
    }
    qzcore::AddCallback(CB_INFO, &OnInfo);
    qzcore::AddCallback(CB_TELMAN, &OnTelman);
    qzcore::AddCallback(CB_CHAT, &OnChat);
    qzcore::SetCallFactory(nullptr);  // the real call

    gateway_.Start();
    manager_.SetMode(testbed::CommPeer::Mode::Echo);
    manager_.SetSession(kUser, kSession);
    manager_.SetGateway("127.0.0.1", gateway_.Port());
    manager_.SetCallHook([this](const std::vector<int32_t>& users, int64_t session) {
      for (int32_t u : users) gateway_.AllowCall(static_cast<uint32_t>(u), static_cast<uint32_t>(session));
    });
    manager_.Start();
  }
  void TearDown() override {
    StopAdvancing();
    session_.reset();
    manager_.Stop();
    gateway_.Stop();
    qzcore::AddCallback(CB_INFO, nullptr);
    qzcore::AddCallback(CB_TELMAN, nullptr);
    qzcore::AddCallback(CB_CHAT, nullptr);
    media::SetAlsaDeviceName(oldName_);
    CoreLogTest::TearDown();
  }

  void Call() {
    session_ = std::make_unique<qzcore::TelManner2>("127.0.0.1", manager_.Port(), kUser, kSession, "anna",
                                                    "0123456789ABCDEF0123456789ABCDEF",
                                                    vcl::Utf8ToWide(rec_.string()).c_str());
    ASSERT_TRUE(session_->LoggedIn());
    ASSERT_EQ(session_->cmdCall(kPartner, "bob", "anna#1"), 0);
  }
  // The session still talks with its manager: a chat message is answered.
  bool SessionAnswers() {
    const int before = gSeen.Count(CB_CHAT, CB_CHAT_RESPONSE);
    if (session_->SendChat("anna", kPartner, 0, "hello", 0, 0) != 0) return false;
    return WaitUntil([&] { return gSeen.Count(CB_CHAT, CB_CHAT_RESPONSE) > before; });
  }
  // Virtual time in 20 ms steps, each given a moment of real time, until done() or the steps run out.
  template <typename Pred>
  bool Run(Pred done, int steps) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      clock_->Advance(20);
      std::this_thread::sleep_for(2ms);
      // Playback keeps pace with virtual time (bounded): a device left without buffers would
      // idle, and the output would lose the time it idled.
      if (playbackStart_ != 0) {
        const size_t due = (clock_->TickMs() - playbackStart_) / 20;
        WaitUntil([&] { return std::filesystem::exists(out_) && std::filesystem::file_size(out_) / kBlock + 2 >= due; },
                  2000);
      }
    }
    return done();
  }  void StartAdvancing(uint64_t stepMs) {
    advancing_ = true;
    advancer_ = std::thread([this, stepMs] {
      while (advancing_) {
        clock_->Advance(stepMs);
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  void StopAdvancing() {
    advancing_ = false;
    if (advancer_.joinable()) advancer_.join();
  }
  std::filesystem::path Recording() {
    for (const auto& e : std::filesystem::directory_iterator(rec_))
      if (e.path().extension() == ".zoa") return e.path();
    return {};
  }

  vcl::ScopedVirtualClock clock_;
  std::filesystem::path in_, out_, rec_;
  std::string oldName_;
  Gateway gateway_{Gateway::Mode::Echo};
  testbed::CommPeer manager_{testbed::CommPeer::Mode::Echo};
  std::unique_ptr<qzcore::TelManner2> session_;
  std::atomic<bool> advancing_{false};
  std::thread advancer_;
  uint64_t playbackStart_ = 0;  // virtual time the call started its devices
};

TEST_F(CallTest, AToneGoesToTheGatewayComesBackAndBothSidesAreRecordedInStep) {
  testsupport::WriteFileBytes(in_, std::string(10 * kBlock, '\0') + Bursts(1200));
  auto mic = std::make_shared<media::MemoryMicControl>(40000);
  media::ScopedMicControl micScope(mic);
  Call();
  ASSERT_TRUE(WaitUntil([] { return gSeen.Count(CB_INFO, CB_INFO_COMM_START) == 1; }));
  playbackStart_ = clock_->TickMs();
  // The export's switch reaches the call's echo control once the session holds the call.
  ASSERT_TRUE(WaitUntil([&] { return session_->SetEchoSuppression(1) == 0; }));
  // Until the tone is in the playback output and 30 more buffers were played behind it, so
  // that its packets are in the partner's side of the recording too.
  size_t toneBlock = 0;
  auto played = [&] {
    const std::string out = testsupport::ReadFileBytes(out_);
    for (size_t b = 0; b < out.size() / kBlock; ++b)
      if (IsTone(out, b)) return toneBlock = b, out.size() / kBlock >= b + 30;
    return false;
  };
  ASSERT_TRUE(Run(played, 2000));
  // Captured from buffer 10 on, played later. (How much later is the benchmark's measure: on a
  // busy machine the simulated devices' timelines may slip against each other by some buffers.)
  EXPECT_GT(toneBlock, 10u);
  EXPECT_TRUE(gateway_.Received().find(std::string("ZORV\x01\x00", 6)) != std::string::npos);  // speech went out
  // The loud partner lowered the microphone while echo control was on.
  EXPECT_EQ(mic->Sets().empty() ? 0u : mic->Sets().front(), 20000u);
  session_.reset();  // the call goes with the session; the recording is flushed and closed
  EXPECT_EQ(mic->Volume(), 40000u);  // and gave it back

  const std::string zoa = testsupport::ReadFileBytes(Recording());
  ASSERT_GT(zoa.size(), 432u + 40 * 70);
  EXPECT_EQ((zoa.size() - 432) % 70, 0u);
  const auto& frame = qzcore::SilencePacket(1);
  const std::string silence(frame.begin(), frame.end());
  // Side 0 first, then side 1, one packet each per step; the partner's side starts as silence.
  EXPECT_EQ(zoa.substr(432 + 70, 70), silence);
  int firstSent = -1, firstPlayed = -1;
  for (size_t i = 0; 432 + (i + 1) * 70 <= zoa.size(); ++i) {
    const bool sound = zoa.substr(432 + i * 70, 70) != silence;
    const int step = static_cast<int>(i / 2);
    if (sound && i % 2 == 0 && firstSent < 0) firstSent = step;
    if (sound && i % 2 == 1 && firstPlayed < 0) firstPlayed = step;
  }
  ASSERT_GE(firstSent, 0);
  ASSERT_GE(firstPlayed, 0);
  // What came back is recorded as played after what went out, and without an unbounded drift.
  EXPECT_GT(firstPlayed, firstSent);
  EXPECT_LE(firstPlayed - firstSent, 60);
}

TEST_F(CallTest, AGatewayThatRefusesOrStaysSilentLeavesTheCallWithoutDevicesAndTheSessionGoesOn) {
  struct Row {
    const char* name;
    Gateway::Fault fault;
    const char* logLine;
  };
  const Row rows[] = {
      {"refused", Gateway::Fault::Refuse, "qzCallModule2() - Unknown authentication message."},
      {"silent", Gateway::Fault::NoAnswer, "qzCallModule2() - Authentication timed out."},
      // The failed connect is a refusal at once, without waiting out the 15 s.
      {"nobody listens", Gateway::Fault::None, "qzCallModule2() - Unknown authentication message."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gateway_.SetFault(r.fault);
    manager_.SetGateway("127.0.0.1", std::string(r.name) == "nobody listens" ? FreePort() : gateway_.Port());
    const uint64_t t0 = clock_->TickMs();
    const size_t seen = Count(LogText(), r.logLine);
    Call();
    if (r.fault == Gateway::Fault::NoAnswer) StartAdvancing(100);
    ASSERT_TRUE(WaitUntil([&] { return Count(LogText(), r.logLine) > seen; }));
    StopAdvancing();
    if (r.fault == Gateway::Fault::NoAnswer) {
      EXPECT_GE(clock_->TickMs() - t0, 15000u);
    }
    const bool answers = SessionAnswers();
    EXPECT_TRUE(answers);
    Run([] { return false; }, 10);
    EXPECT_EQ(gSeen.Count(CB_INFO, CB_INFO_COMM_START), 0);
    EXPECT_EQ(LogText().find("qzSoundCard::Setup"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out_));  // no playback device was opened
    if (!answers) StartAdvancing(100);  // a session still held by its call ends, rather than hangs
    session_.reset();
    StopAdvancing();
  }
}

// The host hangs up while the call waits for a silent gateway: the session's end cancels the set-up,
// so its reader ends and nothing of the session is freed under it (AddressSanitizer watches the
// reader's return), and no program time has to pass for it.
TEST_F(CallTest, ClosingTheSessionWhileTheGatewayIsSilentCancelsTheSetUpAtOnce) {
  gateway_.SetFault(Gateway::Fault::NoAnswer);
  Call();
  ASSERT_TRUE(WaitUntil([&] { return gateway_.ConnectLines().size() == 1 && clock_->Sleepers() > 0; }));
  const uint64_t t0 = clock_->TickMs();
  std::atomic<bool> closed{false};
  const auto started = std::chrono::steady_clock::now();
  std::thread closer([&] {
    session_.reset();
    closed = true;
  });
  const bool closedAtOnce = WaitUntil([&] { return closed.load(); }, 10000);
  const auto took = std::chrono::steady_clock::now() - started;
  if (!closedAtOnce) StartAdvancing(100);  // so that a session that missed it ends and the test fails, not hangs
  closer.join();
  StopAdvancing();
  EXPECT_TRUE(closedAtOnce);
  EXPECT_EQ(clock_->TickMs(), t0);
  EXPECT_LT(took, 5s);  // in fact a few milliseconds: nothing is waited for
  EXPECT_NE(LogText().find("qzVoipSocket::Cancel() - the wait for the gateway is cancelled."), std::string::npos);
  EXPECT_EQ(gSeen.Count(CB_INFO, CB_INFO_COMM_START), 0);
  // After the reader would have given up on its own, nothing of the freed session runs.
  clock_->Advance(16000);
  std::this_thread::sleep_for(100ms);
}

TEST_F(CallTest, SendsThatFailFiveTimesInARowStopTheCallFromInsideAndTheEndIsReportedOnce) {
  // The gateway answers and closes: every send fails, the fifth in a row is fatal.
  gateway_.SetFault(Gateway::Fault::CloseAfterAnswer);
  testsupport::WriteFileBytes(in_, Bursts(2000));
  Call();
  ASSERT_TRUE(WaitUntil([] { return gSeen.Count(CB_INFO, CB_INFO_COMM_START) == 1; }));
  ASSERT_TRUE(Run([&] { return LogText().find("Fatal socket error, stopping conversation") != std::string::npos; }, 500));
  const std::string log = LogText();
  Run([] { return false; }, 50);
  const std::string later = LogText();
  EXPECT_EQ(Count(later, "Fatal socket error, stopping conversation"), 1u);
  EXPECT_EQ(gSeen.Count(CB_TELMAN, CB_TELMAN_CALL_END), 1);
  EXPECT_EQ(gSeen.Count(CB_INFO, CB_INFO_COMM_END), 1);
  // Stopped: nothing more is encoded, sent or recorded after the fatal send.
  EXPECT_EQ(Count(later, "qzCallModule2::ThInputProcess() - end.."), Count(log, "qzCallModule2::ThInputProcess() - end.."));
  EXPECT_EQ(Count(later, "qzVoipSocket::SendData(tip) - Exception("), Count(log, "qzVoipSocket::SendData(tip) - Exception("));
  EXPECT_TRUE(SessionAnswers());
  session_.reset();
  EXPECT_EQ(gSeen.Count(CB_TELMAN, CB_TELMAN_CALL_END), 1);
}

// The end of a call reaches the host once, whichever notices it first: the gateway's close, then
// the manager's line about the same end, tells nothing more.
TEST_F(CallTest, TheGatewaysCloseAndTheManagersLineTellTheCallsEndOnce) {
  struct Row {
    const char* line;  // the manager's, after the gateway closed
    int event;         // what that line alone would tell
  };
  const Row rows[] = {
      {"CALL_END", CB_TELMAN_CALL_END},
      {"CALL_STOP, 2002", CB_TELMAN_CALL_END},
      {"RESULT, TIMEOUT", CB_TELMAN_TIMEOUT},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    const int starts = gSeen.Count(CB_INFO, CB_INFO_COMM_START);
    const int ends = gSeen.Count(CB_TELMAN, CB_TELMAN_CALL_END);
    const int infoEnds = gSeen.Count(CB_INFO, CB_INFO_COMM_END);
    const int events = gSeen.Count(CB_TELMAN, r.event);
    Call();
    ASSERT_TRUE(WaitUntil([&] { return gSeen.Count(CB_INFO, CB_INFO_COMM_START) == starts + 1; }));
    ASSERT_TRUE(WaitUntil([&] { return session_->GetState() == 16; }));
    gateway_.CloseAll();
    ASSERT_TRUE(WaitUntil([&] { return gSeen.Count(CB_TELMAN, CB_TELMAN_CALL_END) == ends + 1; }));
    ASSERT_TRUE(manager_.Send(r.line));
    ASSERT_TRUE(WaitUntil([&] { return session_->GetState() == 1; }));
    ASSERT_TRUE(SessionAnswers());  // the line was handled before the chat's answer
    EXPECT_EQ(gSeen.Count(CB_TELMAN, CB_TELMAN_CALL_END), ends + 1);
    EXPECT_EQ(gSeen.Count(CB_INFO, CB_INFO_COMM_END), infoEnds + 1);
    if (r.event != CB_TELMAN_CALL_END) {
      EXPECT_EQ(gSeen.Count(CB_TELMAN, r.event), events);
    }
    session_.reset();
  }
}

// The side that hangs up hears no end of its own call, even when the gateway closes its connection
// while the hang-up is under way (here the manager's reader is held in a callback meanwhile).
TEST_F(CallTest, TheSideThatHangsUpHearsNoEndWhenTheGatewayClosesDuringTheHangUp) {
  Call();
  ASSERT_TRUE(WaitUntil([] { return gSeen.Count(CB_INFO, CB_INFO_COMM_START) == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return session_->GetState() == 16; }));
  {
    std::lock_guard<std::mutex> g(gHold.mu);
    gHold.entered = gHold.released = false;
  }
  qzcore::AddCallback(CB_CHAT, &HoldChat);
  ASSERT_TRUE(manager_.SendRaw(
      testbed::comm::Join({"CHAT_MESSAGE", "2002", testbed::comm::Quote("bob"), "1001", "0", "1", "2", "41", "7"})));
  {
    std::unique_lock<std::mutex> l(gHold.mu);
    ASSERT_TRUE(gHold.cv.wait_for(l, 20s, [] { return gHold.entered; }));
  }
  const size_t closes = Count(LogText(), "qzSocket::Process() - closed..");
  std::thread hangUp([&] { session_.reset(); });
  // The hang-up has closed the manager's connection; now the gateway closes the call's.
  const bool managerSawIt = manager_.WaitForClosed(-1, 20000);
  gateway_.CloseAll();
  const bool gatewayClosed = WaitUntil([&] { return Count(LogText(), "qzSocket::Process() - closed..") > closes; });
  {
    std::lock_guard<std::mutex> g(gHold.mu);
    gHold.released = true;
  }
  gHold.cv.notify_all();
  hangUp.join();
  qzcore::AddCallback(CB_CHAT, &OnChat);
  ASSERT_TRUE(managerSawIt);
  ASSERT_TRUE(gatewayClosed);
  EXPECT_EQ(gSeen.Count(CB_TELMAN, CB_TELMAN_CALL_END), 0);
  EXPECT_EQ(gSeen.Count(CB_INFO, CB_INFO_COMM_END), 0);
}

}  // namespace
