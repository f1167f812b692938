// The gateway socket against the voice gateway's test peer on loopback: the answers to CONNECT,
// the cutting of incoming bytes into packets, the grouping of outgoing frames, a gateway that
// stops reading, and the report of a closed connection. Waits for the answer and for room to
// send run on the virtual clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/AUD2/qzVoipSocket.h"
#include "core/Callbacks.h"
#include "core/RecordingFormat.h"
#include "core/zorvqzcore.h"
#include "platform/vcl/Clock.h"
#include "core/CoreLogFixture.h"
#include "testbed/comm/VoiceGatewayPeer.h"

namespace {

using namespace qzcore;
using Peer = testbed::VoiceGatewayPeer;
using namespace std::chrono_literals;

// Polls in real time every 5 ms, independent of the virtual clock, and gives up with false after
// boundMs.
template <class F>
bool WaitUntil(F f, int boundMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Counts overlapping occurrences too, since each search restarts one character after the last
// find.
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A frame is 70 bytes. Kind0 is a 6-byte header plus three frames (216 bytes), Kind1 adds a count
// byte before its frames (7 + 70n, 147 for two), and Kind2 is the header alone.
std::string Frame(char fill) { return std::string(70, fill); }
std::string Kind0(char a, char b, char c) { return std::string("ZORV\x01\x00", 6) + Frame(a) + Frame(b) + Frame(c); }
std::string Kind1(const std::string& frames, int count) {
  return std::string("ZORV\x01\x01", 6) + static_cast<char>(count) + frames;
}
std::string Kind2() { return std::string("ZORV\x01\x02", 6); }

// Atomic because the callbacks write these while the test thread reads them in WaitUntil.
std::atomic<int> gInfoEnded{0};
std::atomic<int> gCallEnded{0};
int32_t OnInfoEnded(CoreParamList* p) {
  if (p && p->first && p->first->value == CB_INFO_COMM_END) ++gInfoEnded;
  return 0;
}
int32_t OnTelman(CoreParamList* p) {
  if (p && p->first && p->first->value == CB_TELMAN_CALL_END) ++gCallEnded;
  return 0;
}

class VoipSocketTest : public coretest::CoreLogTest {
 protected:
  // User 7 and session 900 are Open's defaults, so every plain Open is a call the peer accepts.
  void SetUp() override {
    CoreLogTest::SetUp();
    peer_.AllowCall(7, 900);
    peer_.Start();
  }
  // The advancer stops first and the socket goes before the peer it talks to. The callbacks are
  // cleared because they point at this file's functions.
  void TearDown() override {
    StopAdvancing();
    sock_.reset();
    peer_.Stop();
    AddCallback(CB_INFO, nullptr);
    AddCallback(CB_TELMAN, nullptr);
    CoreLogTest::TearDown();
  }
  void Open(uint32_t user = 7, uint32_t session = 900) {
    sock_ = std::make_unique<qzVoipSocket>("127.0.0.1", peer_.Port(), &jitter_);
    sock_->Connect(user, session);
  }
  // Once a wait is known to have begun, moves virtual time past it.
  void AdvanceWhenWaiting(uint64_t ms) {
    // Sleepers() > 0 means some thread is already blocked on the virtual clock; advancing before
    // that would let the wait begin afterwards and miss the time.
    ASSERT_TRUE(WaitUntil([&] { return clock_->Sleepers() > 0; }));
    clock_->Advance(ms);
  }
  // About 10 virtual ms per real millisecond, so a send that waits 3000 ms gives up after roughly
  // 300 ms of real time.
  void StartAdvancing() {
    advancing_ = true;
    advancer_ = std::thread([this] {
      while (advancing_) {
        clock_->Advance(10);
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  void StopAdvancing() {
    advancing_ = false;
    if (advancer_.joinable()) advancer_.join();
  }
  // Each packet becomes "v:" or "s:" for voice or silence, then its first payload byte and its
  // length, e.g. "v:a:70".
  std::vector<std::string> Payloads() {
    std::vector<std::string> out;
    for (int i = 0; i < jitter_.Count(); ++i) {
      const VoicePacket p = jitter_.At(i);
      out.push_back((p.voice ? "v:" : "s:") + std::string(reinterpret_cast<const char*>(p.payload), 1) + ":" +
                    std::to_string(p.length));
    }
    return out;
  }

  vcl::ScopedVirtualClock clock_;
  Peer peer_{Peer::Mode::Echo};
  qzJitterBuffer jitter_{750};
  std::unique_ptr<qzVoipSocket> sock_;
  std::atomic<bool> advancing_{false};
  std::thread advancer_;
};

TEST_F(VoipSocketTest, TheGatewaysAnswersGiveTheirOutcomes) {
  struct Row {
    const char* name;
    Peer::Fault fault;
    std::string raw;
    bool waitsOut;  // decided only when the 15 s are up
    int32_t outcome;
  };
  // "ok alone" is refused at once and "quoted ok" accepted. An answer lacking its line feed has no
  // complete line, so like silence it is decided only when the wait runs out.
  const Row rows[] = {
      {"ok", Peer::Fault::None, "", false, 0},
      {"nok timeout", Peer::Fault::Timeout, "", false, kExpVoipAuthTimeout},
      {"nok", Peer::Fault::Refuse, "", false, kExpVoipAuthRefused},
      {"ok alone", Peer::Fault::RawAnswer, "OK\n", false, kExpVoipAuthRefused},
      {"ok without line feed", Peer::Fault::RawAnswer, "CONNECT, OK", true, kExpVoipAuthRefused},
      {"quoted ok", Peer::Fault::RawAnswer, "CONNECT \"OK\"\n", false, 0},
      {"silence", Peer::Fault::NoAnswer, "", true, kExpVoipAuthTimeout},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    peer_.SetFault(r.fault);
    peer_.SetRawAnswer(r.raw);
    // The log accumulates over all rows, so each row counts only what appears after these marks.
    const size_t before = CountOf(LogText(), "Sending connection data");
    const size_t blocksBefore = CountOf(LogText(), " bytes received.");
    Open();
    ASSERT_TRUE(WaitUntil([&] { return CountOf(LogText(), "Sending connection data") > before; }));
    std::atomic<int32_t> outcome{-1};
    // WaitAuthentication blocks, so it runs on its own thread while the test moves virtual time.
    std::thread waiter([&] { outcome = sock_->WaitAuthentication(); });
    if (r.waitsOut) {
      if (!r.raw.empty()) {
        // The raw answer must have arrived before time moves, so the 15 s are judged with it
        // already in hand.
        ASSERT_TRUE(WaitUntil([&] { return CountOf(LogText(), " bytes received.") > blocksBefore; }));
      }
      // 14000 ms leaves the wait undecided; another 1001 takes it to 15001, just past the bound.
      AdvanceWhenWaiting(14000);
      EXPECT_EQ(outcome.load(), -1);  // not yet
      AdvanceWhenWaiting(1001);
    }
    waiter.join();
    EXPECT_EQ(outcome.load(), r.outcome);
    EXPECT_EQ(sock_->IsAuthenticated(), r.outcome == 0);
    sock_.reset();
  }
  ASSERT_FALSE(peer_.ConnectLines().empty());
  // The first CONNECT line carries the user, the session and a final 0, separated by ", ".
  EXPECT_EQ(peer_.ConnectLines()[0], "CONNECT, 7, 900, 0\n");
}

// The peer allows only user 7 on session 900, so user 8 is refused.
TEST_F(VoipSocketTest, AnUnknownCallIsRefused) {
  Open(8, 900);
  EXPECT_EQ(sock_->WaitAuthentication(), kExpVoipAuthRefused);
}

// A gateway where nobody listens: the failed connect ends the event thread, and the wait for
// the answer ends with it as refused, without any program time passing. A cancel from another
// thread ends a wait on a silent gateway the same way.
TEST_F(VoipSocketTest, AWaitEndsAtOnceAsRefusedWhenNoAnswerCanComeOrItIsCancelled) {
  struct Row {
    const char* name;
    bool cancel;
  };
  const Row rows[] = {{"nobody listens", false}, {"cancelled", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.cancel) {
      peer_.SetFault(Peer::Fault::NoAnswer);
      Open();
    } else {
      // A port that was just free: connecting to it is refused.
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      // Binding port 0 gets a free port from the kernel, getsockname reads it back, and closing
      // the socket leaves nobody listening there.
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof addr;
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
      ::close(fd);
      sock_ = std::make_unique<qzVoipSocket>("127.0.0.1", ntohs(addr.sin_port), &jitter_);
      sock_->Connect(7, 900);
    }
    // No virtual time may pass: the wait must end without its 15 s bound playing any part.
    const uint64_t t0 = clock_->TickMs();
    std::atomic<int32_t> outcome{-1};
    std::thread waiter([&] { outcome = sock_->WaitAuthentication(); });
    if (r.cancel) {
      // Cancel only once the waiter sleeps on the clock, so the cancel reaches a wait already in
      // progress.
      ASSERT_TRUE(WaitUntil([&] { return clock_->Sleepers() > 0; }));
      sock_->Cancel();
    }
    const bool ended = WaitUntil([&] { return outcome.load() != -1; });
    if (!ended) clock_->Advance(15001);  // lets a wait that missed it end, so the test fails rather than hangs
    waiter.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(outcome.load(), kExpVoipAuthRefused);
    EXPECT_EQ(clock_->TickMs(), t0);
    EXPECT_FALSE(sock_->IsAuthenticated());
    sock_.reset();
  }
}

// The answer arrives in two writes and is followed by silence; exactly one silence packet, equal
// to SilencePacket(1), must reach the jitter buffer.
TEST_F(VoipSocketTest, AnAnswerSplitOverTwoWritesIsAcceptedAndTheVoiceBehindItKept) {
  peer_.SetFault(Peer::Fault::SplitAnswer);
  Open();
  EXPECT_EQ(sock_->WaitAuthentication(), 0);
  ASSERT_TRUE(WaitUntil([&] { return jitter_.Count() == 1; }));
  const VoicePacket p = jitter_.At(0);
  EXPECT_EQ(p.voice, 0);
  EXPECT_EQ(std::vector<uint8_t>(p.payload, p.payload + p.PayloadLength()), SilencePacket(1));
}

TEST_F(VoipSocketTest, IncomingBytesAreCutIntoPackets) {
  struct Row {
    const char* name;
    std::string bytes;
    int pieces;
    std::vector<std::string> packets;
    size_t badHeaders;
    size_t illegal;
  };
  // "pieces" is how many writes the peer splits the bytes into. Three garbage bytes give three
  // bad-header lines before the silence packet. A Kind1 announcing 3 frames is logged as illegal
  // and only the following Kind2 yields a packet.
  const Row rows[] = {
      {"two packets in one block", Kind0('a', 'b', 'c') + Kind1(Frame('d'), 1), 1,
       {"v:a:70", "v:b:70", "v:c:70", "v:d:70"}, 0, 0},
      {"a packet split over two blocks", Kind1(Frame('e') + Frame('f'), 2), 2, {"v:e:70", "v:f:70"}, 0, 0},
      {"three garbage bytes", "xyz" + Kind2(), 1, {"s:6:70"}, 3, 0},
      {"frame count 3", Kind1("", 3) + Kind2(), 1, {"s:6:70"}, 0, 1},
  };
  Open();
  ASSERT_EQ(sock_->WaitAuthentication(), 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    while (jitter_.Count()) jitter_.DropFront();
    const std::string logBefore = LogText();
    peer_.Inject(r.bytes, r.pieces);
    ASSERT_TRUE(WaitUntil([&] { return jitter_.Count() >= static_cast<int>(r.packets.size()); }));
    // Gives any extra packet time to arrive, so the exact list below is checked.
    std::this_thread::sleep_for(50ms);  // nothing more may come
    EXPECT_EQ(Payloads(), r.packets);
    // Only the log lines this row produced.
    const std::string log = LogText().substr(logBefore.size());
    EXPECT_EQ(CountOf(log, "bad header: "), r.badHeaders);
    EXPECT_EQ(CountOf(log, "Illegal packet, voicesize: 3"), r.illegal);
  }
}

// Five voiced frames: the first three leave as one Kind0. The first silence flushes D and E as a
// Kind1 with count 2 and sends a Kind2, while the second silence sends nothing more.
TEST_F(VoipSocketTest, SpeechIsGroupedThreeFramesAPacketAndSilenceSentAlone) {
  Open();
  ASSERT_EQ(sock_->WaitAuthentication(), 0);
  for (char c : std::string("ABCDE")) {
    VoicePacket p;
    p.length = 70;
    p.voice = 1;
    std::memset(p.payload, c, 70);
    sock_->SendData(p);
  }
  VoicePacket silence;
  silence.length = 70;
  sock_->SendData(silence);
  sock_->SendData(silence);
  const std::string want = Kind0('A', 'B', 'C') + Kind1(Frame('D') + Frame('E'), 2) + Kind2();
  ASSERT_EQ(want.size(), 216u + 147u + 6u);
  ASSERT_TRUE(peer_.WaitReceived(want.size(), 10000));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(peer_.Received(), want);
}

TEST_F(VoipSocketTest, AGatewayThatStopsReadingFailsSendsAndTheFifthEndsTheCall) {
  peer_.SetFault(Peer::Fault::StopReading);
  Open();
  ASSERT_EQ(sock_->WaitAuthentication(), 0);
  StartAdvancing();
  // Far more than the socket buffers hold: the send waits its 3000 ms and fails. The kernel
  // then still moves bytes into the gateway's window for a while; the second send fills what
  // that freed, and from then on nothing moves.
  const std::string big(64 << 20, 'x');
  // Through the qzSocket reference the raw byte overload of SendData is called, which throws on
  // failure.
  qzSocket& base = *sock_;
  const uint64_t t0 = clock_->TickMs();
  EXPECT_THROW(base.SendData(big.data(), static_cast<int>(big.size())), qzExpWinSock);
  EXPECT_GE(clock_->TickMs() - t0, 3000u);
  // Real time for the kernel to move bytes into the gateway's window before the second send.
  std::this_thread::sleep_for(300ms);
  EXPECT_THROW(base.SendData(big.data(), static_cast<int>(big.size())), qzExpWinSock);
  VoicePacket silence;
  // The third and fourth failures come through the packet overload, which logs them and does not
  // throw.
  for (int i = 3; i <= 4; ++i) EXPECT_NO_THROW(sock_->SendData(silence)) << i;
  EXPECT_EQ(CountOf(LogText(), "SendData(tip) - Exception("), 2u);
  // The fifth failure in a row throws kExpFatalSend instead of being logged and swallowed.
  try {
    sock_->SendData(silence);
    ADD_FAILURE() << "the fifth failure must end the call";
  } catch (const qzException& e) {
    EXPECT_EQ(e.Code(), kExpFatalSend);
  }
  EXPECT_NE(LogText().find("SendData(tip) - Fatal Exception(20000007)"), std::string::npos);
}

// The peer closes right after answering; the end is reported once to each callback, and destroying
// the socket reports nothing more.
TEST_F(VoipSocketTest, AClosedConnectionIsReportedOnce) {
  gInfoEnded = 0;
  gCallEnded = 0;
  AddCallback(CB_INFO, &OnInfoEnded);
  AddCallback(CB_TELMAN, &OnTelman);
  peer_.SetFault(Peer::Fault::CloseAfterAnswer);
  Open();
  ASSERT_EQ(sock_->WaitAuthentication(), 0);
  ASSERT_TRUE(WaitUntil([&] { return gCallEnded.load() == 1; }));
  sock_.reset();
  EXPECT_EQ(gInfoEnded.load(), 1);
  EXPECT_EQ(gCallEnded.load(), 1);
}

TEST_F(VoipSocketTest, ThePairsGatewayJoinsTwoSidesOfASessionOrTimesOut) {
  // In pair mode the peer joins two allowed users of one session. With a 200 ms partner wait and
  // no second side, the first connection times out.
  peer_.SetMode(Peer::Mode::Pair);
  peer_.AllowCall(8, 900);
  peer_.SetPartnerWaitMs(200);
  Open(7, 900);
  EXPECT_EQ(sock_->WaitAuthentication(), kExpVoipAuthTimeout);  // nobody came

  // The second side connects a moment later: on a busy machine that can be more than 200 ms.
  peer_.SetPartnerWaitMs(30000);
  Open(7, 900);
  qzJitterBuffer otherJitter(750);
  qzVoipSocket other("127.0.0.1", peer_.Port(), &otherJitter);
  other.Connect(8, 900);
  ASSERT_EQ(sock_->WaitAuthentication(), 0);
  ASSERT_EQ(other.WaitAuthentication(), 0);
  VoicePacket p;
  p.length = 70;
  p.voice = 1;
  for (int i = 0; i < 3; ++i) sock_->SendData(p);
  ASSERT_TRUE(WaitUntil([&] { return otherJitter.Count() == 3; }));
  // Pair mode forwards to the other side instead of echoing, so the sender's own buffer stays
  // empty.
  EXPECT_EQ(jitter_.Count(), 0);
}

// Commas and blanks separate words, quotes group them, and a NUL ends the text. A last word
// without a line feed is dropped, so "CONNECT, OK" yields only "CONNECT".
TEST_F(VoipSocketTest, WordsOfTheAnswer) {
  const struct {
    std::string text;
    std::vector<std::string> words;
  } rows[] = {
      {"CONNECT, OK\n", {"CONNECT", "OK"}},
      {"CONNECT, OK", {"CONNECT"}},
      {"A \"b, c\"\n", {"A", "b, c"}},
      {std::string("A B\0C D", 7), {"A", "B"}},
      {"\t,,\r\n", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(SplitGatewayWords(r.text), r.words) << r.text;
  // The command and its parameters are joined with ", " and ended by a line feed.
  qzGatewayMessage m("CONNECT");
  m.AddParam(7);
  m.AddParam(std::string("x"));
  EXPECT_EQ(m.Text(), "CONNECT, 7, x\n");
}

}  // namespace
