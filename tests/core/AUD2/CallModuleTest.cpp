// The call without its devices: the gateway's refusals at construction, and the adaptive playout
// delay of FillHeader driven by hand on the virtual clock (the call a refusing gateway leaves
// has its jitter buffer and playout but no sound card running, so nothing else fills headers).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/AUD2/qzCallModule2.h"
#include "core/Callbacks.h"
#include "core/CoreLogFixture.h"
#include "core/RecordingFormat.h"
#include "core/zorvqzcore.h"
#include "platform/vcl/Clock.h"
#include "testbed/comm/VoiceGatewayPeer.h"

namespace {

using namespace qzcore;
using Peer = testbed::VoiceGatewayPeer;
using namespace std::chrono_literals;

// Sixteen kilohertz, 16-bit mono, used for both directions of every call Make builds; its
// BufferBytes() also sizes the header that FillHeader is handed.
const AudioFormat kVoice(16000, 16, 1);

// Counts every occurrence of what in text, overlapping ones included, because each search restarts
// one character past the last hit; the tests compare counts taken before and after a step to see
// whether a log line was added.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Counts CB_INFO callbacks whose first parameter is CB_INFO_COMM_START; SetUp zeroes it, and a
// call the gateway did not accept must leave it at 0.
std::atomic<int> gStarted{0};
int32_t OnInfo(CoreParamList* p) {
  if (p && p->first && p->first->value == CB_INFO_COMM_START) ++gStarted;
  return 0;
}

// The voice flag is what decides whether FillHeader treats the packet as speech or as silence at
// the front of the jitter buffer.
VoicePacket Packet(bool voice) {
  VoicePacket p;
  const auto& frame = SilencePacket(1);  // any valid frame decodes; the flag is what counts here
  p.length = static_cast<int8_t>(frame.size());
  std::copy(frame.begin(), frame.end(), p.payload);
  p.voice = voice ? 1 : 0;
  return p;
}

class CallModuleTest : public coretest::CoreLogTest {
 public:
  void SetUp() override {
    CoreLogTest::SetUp();
    gStarted = 0;
    AddCallback(CB_INFO, &OnInfo);
    peer_.Start();
  }
  // The advancer thread touches clock_, so it is joined before anything else goes; the call is
  // destroyed while the peer it talked to is still up, and the callback is unregistered last.
  void TearDown() override {
    StopAdvancing();
    call_.reset();
    peer_.Stop();
    AddCallback(CB_INFO, nullptr);
    CoreLogTest::TearDown();
  }
  std::unique_ptr<qzCallModule2> Make(const std::string& host, uint16_t port) {
    return std::make_unique<qzCallModule2>(kVoice, kVoice, vcl::Utf8ToWide(tmp_.path().string()), 1, "anna", 7,
                                           "bob", 8, host, port, 7, 900);
  }
  // A call the gateway refused: no devices, a playout and jitter buffer to drive by hand.
  void MakeRefused() {
    // With the Refuse fault the constructor fails authentication, so the call opens no sound card
    // and FillHeader is only ever called by the tests.
    peer_.SetFault(Peer::Fault::Refuse);
    call_ = Make("127.0.0.1", peer_.Port());
    ASSERT_FALSE(call_->Accepted());
    // The block is prefilled with 1s so a gap, which zeroes it, can be told apart; user points at
    // packet_, where FillHeader leaves the packet it played; done starts true so every fill can be
    // seen to clear it.
    header_.data.assign(kVoice.BufferBytes(), 1);
    header_.user = reinterpret_cast<uintptr_t>(&packet_);
    header_.done = true;
  }
  void Push(int n, bool voice) {
    for (int i = 0; i < n; ++i) call_->Jitter().PushMarked(Packet(voice));
  }
  void Fill() { call_->FillHeader(header_); }
  // Trims packets from the front, or tops up with speech packets, until exactly n are buffered;
  // when the count is already n the Push adds nothing.
  void SetCount(int n) {
    while (call_->Jitter().Count() > n) call_->Jitter().DropFront();
    Push(n - call_->Jitter().Count(), true);
  }
  // The last fill was a gap: its log line, a zeroed block and the silence frame in the packet.
  bool LastFillWasGap(size_t gapsBefore) {
    const auto& s = SilencePacket(1);
    // A gap is judged by a new log line since gapsBefore; the EXPECT_EQ checks that the zeroed
    // block and the silence frame in packet_ agree with that judgement, all three present or all
    // three absent.
    const bool gap = Count(LogText(), "FillWithGap() - bang..") > gapsBefore;
    EXPECT_EQ(gap, std::all_of(header_.data.begin(), header_.data.end(), [](char c) { return c == 0; }) &&
                       packet_.length == 70 && std::equal(s.begin(), s.end(), packet_.payload));
    return gap;
  }
  void StartAdvancing() {
    advancing_ = true;
    // Moves the virtual clock 100 ms for every real millisecond or so, so a 15 s authentication
    // wait passes in about 150 iterations.
    advancer_ = std::thread([this] {
      while (advancing_) {
        clock_->Advance(100);
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  void StopAdvancing() {
    advancing_ = false;
    // The join is skipped when no thread was started, which lets TearDown and each table row call
    // this unconditionally.
    if (advancer_.joinable()) advancer_.join();
  }

  vcl::ScopedVirtualClock clock_;
  Peer peer_{Peer::Mode::Echo};
  std::unique_ptr<qzCallModule2> call_;
  WaveHeader header_;
  VoicePacket packet_;
  std::atomic<bool> advancing_{false};
  std::thread advancer_;
};

TEST_F(CallModuleTest, ARefusingOrSilentGatewayLeavesTheCallWithoutDevicesOrStartEvent) {
  struct Row {
    const char* name;
    Peer::Fault fault;
    bool badHost;
    const char* logLine;
  };
  const Row rows[] = {
      {"refused", Peer::Fault::Refuse, false, "qzCallModule2() - Unknown authentication message."},
      {"timeout", Peer::Fault::Timeout, false, "qzCallModule2() - Authentication timed out."},
      {"silent for 15 s", Peer::Fault::NoAnswer, false, "qzCallModule2() - Authentication timed out."},
      {"a name that does not resolve", Peer::Fault::None, true, "qzCallModule2() - Exception: gethostbyname()"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The log is reset and reopened per row, so LogText() holds only this row's construction and
    // destruction lines.
    qzcore::ResetCoreLogForTests();
    qzcore::InitCoreLog();
    peer_.SetFault(r.fault);
    // Only the silent gateway needs time to pass; the other faults end construction without
    // waiting on the clock.
    if (r.fault == Peer::Fault::NoAnswer) StartAdvancing();
    const uint64_t t0 = clock_->TickMs();
    // The empty host name is the row's name that does not resolve.
    auto call = Make(r.badHost ? "" : "127.0.0.1", peer_.Port());
    StopAdvancing();
    if (r.fault == Peer::Fault::NoAnswer) {
      // At least 15000 ms of virtual time must have gone by, showing the constructor waited out
      // the whole silence before giving up.
      EXPECT_GE(clock_->TickMs() - t0, 15000u);
    }
    EXPECT_FALSE(call->Accepted());
    EXPECT_EQ(call->State() & (qzSoundCard::kInputOpen | qzSoundCard::kOutputOpen), 0u);
    EXPECT_EQ(gStarted.load(), 0);
    const std::string log = LogText();
    EXPECT_NE(log.find(r.logLine), std::string::npos) << log;
    // The constructor's success line must be absent for every kind of failure.
    EXPECT_EQ(log.find("qzCallModule2() - end..."), std::string::npos);
    call.reset();
    // Even a call that was never accepted runs its destructor through to the end line.
    EXPECT_NE(LogText().find("qzCallModule2::~qzCallModule2() - end.."), std::string::npos);
  }
}

// The rows run in order on one call, each starting from the jitter buffer, target and speed the
// previous row left.
TEST_F(CallModuleTest, FillHeaderPlaysGapsStartsAdjustsSpeedAndTargetAndShortensSilence) {
  MakeRefused();
  struct Row {
    const char* name;
    std::function<void(CallModuleTest&)> run;
    bool playing;
    int target;
    int left;       // packets left in the jitter buffer; -1: not checked
    double speed;   // the playout's speed; 0: not checked
    bool gap;
  };
  // Speed steps follow the buffered time at 20 ms a packet: 31 packets (620 ms) give 0.95 while 30
  // (600 ms) stay at 1.0, 61 (1220 ms) give 0.9, and 121 (2420 ms) give 0.85.
  const Row rows[] = {
      {"empty: gaps, no underrun while not playing",
       [](CallModuleTest& t) { for (int i = 0; i < 3; ++i) t.Fill(); }, false, 200, 0, 1.0, true},
      {"10 packets of speech wait", [](CallModuleTest& t) { t.Push(10, true); t.Fill(); }, false, 200, 10, 0, true},
      {"an 11th starts playback", [](CallModuleTest& t) { t.Push(1, true); t.Fill(); }, true, 200, 10, 1.0, false},
      {"31 buffered (620 ms): 0.95", [](CallModuleTest& t) { t.SetCount(31); t.Fill(); }, true, 200, -1, 0.95, false},
      {"30 buffered (600 ms): 1.0", [](CallModuleTest& t) { t.SetCount(30); t.Fill(); }, true, 200, -1, 1.0, false},
      {"61 buffered: 0.9", [](CallModuleTest& t) { t.SetCount(61); t.Fill(); }, true, 200, -1, 0.9, false},
      {"60 buffered: 0.95", [](CallModuleTest& t) { t.SetCount(60); t.Fill(); }, true, 200, -1, 0.95, false},
      {"121 buffered: 0.85", [](CallModuleTest& t) { t.SetCount(121); t.Fill(); }, true, 200, -1, 0.85, false},
      {"120 buffered: 0.9", [](CallModuleTest& t) { t.SetCount(120); t.Fill(); }, true, 200, -1, 0.9, false},
      {"running dry raises the target once",
       [](CallModuleTest& t) {
         while (t.call_->Jitter().Count() > 0) t.call_->Jitter().DropFront();
         // The previous row left speed 0.9; resetting it keeps this row's expected 1.0 from
         // depending on that.
         t.call_->Playout().SetSpeed(1.0);
         t.Fill();
         t.Fill();
       },
       true, 220, 0, 1.0, true},
      {"dry again in the same episode: no raise",
       [](CallModuleTest& t) {
         t.Push(1, true);
         t.Fill();
         t.Fill();
       },
       true, 220, 0, 0, true},
      {"10999 ms later the target holds", [](CallModuleTest& t) { t.clock_->Advance(10999); t.Fill(); }, true, 220, 0,
       0, true},
      {"after 11 s it falls by 20", [](CallModuleTest& t) { t.clock_->Advance(1); t.Fill(); }, true, 200, 0, 0, true},
      {"after 11 s more it stays at 200", [](CallModuleTest& t) { t.clock_->Advance(11000); t.Fill(); }, true, 200, 0,
       0, true},
      {"silence at the front stops playing; 3 go one per buffer",
       [](CallModuleTest& t) { t.Push(3, false); t.Fill(); }, false, 200, 2, 0, true},
      {"... the next", [](CallModuleTest& t) { t.Fill(); }, false, 200, 1, 0, true},
      {"8 leading silence: 6 at once and one with the gap",
       [](CallModuleTest& t) {
         // Drops the one silence packet the previous row left, so exactly 8 silence packets lead,
         // followed by one speech packet; after the fill 1 silence and the speech packet remain.
         t.call_->Jitter().DropFront();
         t.Push(8, false);
         t.Push(1, true);
         t.Fill();
       },
       false, 200, 2, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts from a fresh 1-filled block, done set and a cleared packet, and records the
    // gap count first so LastFillWasGap sees only this row's fills.
    header_.data.assign(header_.data.size(), 1);
    header_.done = true;
    packet_.Clear();
    const size_t gaps = Count(LogText(), "FillWithGap() - bang..");
    r.run(*this);
    const auto d = call_->Delay();
    EXPECT_EQ(d.playing, r.playing);
    EXPECT_EQ(d.targetDelay, r.target);
    if (r.left >= 0) {
      EXPECT_EQ(call_->Jitter().Count(), r.left);
    }
    if (r.speed > 0) {
      EXPECT_DOUBLE_EQ(call_->Playout().GetSpeed(), r.speed);
    }
    EXPECT_EQ(LastFillWasGap(gaps), r.gap);
    // Every row's last FillHeader must clear done, whether it played speech or a gap.
    EXPECT_FALSE(header_.done);
  }
  EXPECT_GE(Count(LogText(), "GAPGAPGAP"), 3u);
}

}  // namespace
