// Whole transfers between two sessions in one process, through the manager's peer in broker mode
// and the relay's peer: the file and its digest, each side's events in order, resumes, stops,
// relay failures, a stream closed early and a relay that stalls, in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/comm/CommFixture.h"
#include "core/comm/FileTransfer2.h"
#include "platform/vcl/Clock.h"
#include "testbed/comm/RelayPeer.h"

namespace commtest {
namespace {

using qzcore::FileTransfer2;
using testbed::CommPeer;
using testbed::RelayPeer;

std::string Bytes(size_t n, unsigned seed, bool random) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = random ? static_cast<char>(rng()) : "abcdefgh ,.\n"[(i * 7 + rng() % 3) % 12];
  return s;
}

class RelayTransferTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    Fakes::Uninstall();  // the real transfer
    relay_.Start();
    peer_.SetMode(CommPeer::Mode::Broker);
    peer_.SetRelay("127.0.0.1", relay_.Port());
    anna_ = Open(kUser, kSession, "anna");
    bob_ = Open(kPartner, kSession + 1, "bob");
    ASSERT_TRUE(anna_->LoggedIn());
    ASSERT_TRUE(bob_->LoggedIn());
    Events::Get().Clear();
  }
  void TearDown() override {
    anna_.reset();
    bob_.reset();
    relay_.Stop();
    CommTest::TearDown();
  }

  std::u16string Path(const std::string& name) const { return vcl::Utf8ToWide((tmp_ / name).string()); }
  // Anna offers the bytes; bob takes them into "got" (which may already hold a part).
  uint32_t Offer(const std::string& bytes) {
    testsupport::WriteFileBytes(tmp_ / "sent", bytes);
    const uint32_t id = anna_->cmdFileSend(kUser, "anna", kPartner, Path("sent").c_str());
    EXPECT_GE(id, 2u);
    EXPECT_TRUE(WaitType(CB_FILE_SEND, id));
    EXPECT_EQ(bob_->cmdFileAccept(id, Path("got").c_str()), 0);
    return id;
  }
  static bool WaitType(int type, uint32_t id, int count = 1) {
    return WaitUntil([&] { return CountType(type, id) >= count; });
  }
  static int CountType(int type, uint32_t id) {
    return Events::Get().Count([&](const Event& e) {
      return e.slot == CB_TRANSFER && e.Int("type") == type && e.Int("id") == static_cast<int>(id);
    });
  }
  // The running transfer of a session, once FILE_DATA started it.
  static FileTransfer2* Running(qzcore::TelManner2& s, uint32_t id) {
    FileTransfer2* t = nullptr;
    WaitUntil([&] {
      auto slot = s.Transfer(id);
      t = slot ? dynamic_cast<FileTransfer2*>(slot->transfer) : nullptr;
      return t != nullptr;
    });
    return t;
  }
  // Each side's transfer events, in the order raised: a session's reader thread is known; of the
  // two transfer threads, the receiver's is the one that raises its result.
  void Sides(std::vector<Event>* sender, std::vector<Event>* receiver) {
    const pid_t annaReader = static_cast<pid_t>(anna_->Socket()->GetId());
    const pid_t bobReader = static_cast<pid_t>(bob_->Socket()->GetId());
    const auto all = Events::Get().All();
    std::set<pid_t> receiving;
    for (const auto& e : all)
      if (e.slot == CB_TRANSFER && e.tid != annaReader && e.tid != bobReader && e.Int("type") == CB_FILE_RECEIVED)
        receiving.insert(e.tid);
    for (const auto& e : all) {
      if (e.slot != CB_TRANSFER) continue;
      const bool bobs = e.tid == bobReader || receiving.count(e.tid);
      (bobs ? receiver : sender)->push_back(e);
    }
  }
  // The types in order, a run of progress events as one 6.
  static std::vector<int> Shape(const std::vector<Event>& events) {
    std::vector<int> out;
    for (const auto& e : events) {
      const int t = e.Int("type");
      if (t == CB_FILE_PROGRESS && !out.empty() && out.back() == t) continue;
      out.push_back(t == CB_FILE_RECEIVED ? 80 + e.Int("result") : t);
    }
    return out;
  }
  // Whether a sending run met the relay's end of its whole stream since the log had `from` bytes:
  // the answer then has a while of program time, counted from that moment.
  bool AnswerAwaited(size_t from) {
    return LogText().find("the relay ended the stream before the receiver's answer", from) != std::string::npos;
  }
  // Moves program time on until the host is told the transfer stopped, at most ms after since;
  // told in that time, and once.
  void ExpectStoppedOnceWithin(uint32_t id, uint64_t since, uint64_t ms) {
    ASSERT_TRUE(Pump([&] { return CountType(CB_FILE_STOPPED, id) > 0 || clock_->TickMs() - since >= ms; }));
    EXPECT_TRUE(WaitType(CB_FILE_STOPPED, id));  // what is due by then may still take real time
    EXPECT_LE(clock_->TickMs() - since, ms);
    EXPECT_EQ(CountType(CB_FILE_STOPPED, id), 1);
  }
  // Moves virtual time on in steps until pred holds (bounded in real time).
  template <typename Pred>
  bool Pump(Pred pred, uint32_t stepMs = 500) {
    return WaitUntil([&] {
      if (pred()) return true;
      clock_->Advance(stepMs);
      return false;
    });
  }

  // Moves virtual time a step at a time through idle runs: the next step only once every run still
  // going has raised the last step's progress and is back in its wait (a step taken before then
  // is lost to that run on a loaded machine, which then counts fewer idle steps than time passed).
  template <typename Pred>
  bool PumpIdle(uint32_t id, std::initializer_list<FileTransfer2*> runs, Pred pred) {
    int before = -1;
    return WaitUntil(
        [&] {
          if (pred()) return true;
          const int now = CountType(CB_FILE_PROGRESS, id);
          int live = 0;
          bool parked = true;
          for (FileTransfer2* r : runs)
            if (!r->Ended()) {
              ++live;
              parked = parked && r->Waiting() > 0;
            }
          if (before >= 0 && (now - before < live || !parked)) return false;
          before = now;
          clock_->Advance(FileTransfer2::kStepMs);
          return false;
        },
        6 * kBoundMs);
  }

  vcl::ScopedVirtualClock clock_;
  RelayPeer relay_;
  std::unique_ptr<qzcore::TelManner2> anna_, bob_;
};

TEST_F(RelayTransferTest, AFileArrivesWithItsDigestAndEachSideRaisesItsEventsInOrder) {
  for (size_t size : {size_t{5} * 1024 * 1024, size_t{0}}) {
    SCOPED_TRACE(size);
    Events::Get().Clear();
    const std::string bytes = Bytes(size, 7, false);
    const uint32_t id = Offer(bytes);
    // FILE_END reaches both sides.
    ASSERT_TRUE(WaitType(CB_FILE_END_SUCCESS, id, 3));
    ASSERT_TRUE(WaitUntil([&] { return !anna_->Transfer(id) && !bob_->Transfer(id); }));
    EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "got"), bytes);
    EXPECT_TRUE(peer_.WaitForLine(
        [&](const std::string& l) { return l == "FILE_RECEIVE, 1001, " + std::to_string(id) + ", OK, 0"; }, kBoundMs));
    std::vector<Event> sender, receiver;
    Sides(&sender, &receiver);
    // The sender's progress comes from its own thread, all of it before the receiver's answer (81):
    // the answer's handling lets that thread end first.
    EXPECT_EQ(Shape(sender), (std::vector<int>{CB_FILE_ACCEPT, CB_FILE_PROGRESS, 81, CB_FILE_END_SUCCESS}));
    EXPECT_EQ(Shape(receiver), (std::vector<int>{CB_FILE_SEND, CB_FILE_PROGRESS, CB_FILE_END_SUCCESS, 81,
                                                 CB_FILE_END_SUCCESS}));
    // The last progress of each side counts the whole file.
    for (const auto* side : {&sender, &receiver})
      for (auto it = side->rbegin(); it != side->rend(); ++it)
        if (it->Int("type") == CB_FILE_PROGRESS) {
          EXPECT_EQ(it->Int("transferred"), static_cast<int>(size));
          EXPECT_EQ(it->Int("filesize"), static_cast<int>(size));
          break;
        }
    std::filesystem::remove(tmp_ / "got");
  }
}

// More refusals than the table has slots: each gives its slot back on both sides, so the offer
// after them is carried out whole.
TEST_F(RelayTransferTest, SixtyRefusedOffersLeaveRoomForTheNextOneWhichArrivesWhole) {
  testsupport::WriteFileBytes(tmp_ / "sent", "refused");
  for (int i = 0; i < 60; ++i) {
    const uint32_t id = anna_->cmdFileSend(kUser, "anna", kPartner, Path("sent").c_str());
    ASSERT_TRUE(WaitType(CB_FILE_SEND, id)) << i;
    EXPECT_EQ(bob_->cmdFileDeny(id), 0);
    ASSERT_TRUE(WaitType(CB_FILE_USER_DENY, id)) << i;
  }
  EXPECT_EQ(anna_->TransferCount(), 0);
  EXPECT_EQ(bob_->TransferCount(), 0);
  const std::string bytes = Bytes(400000, 21, true);
  const uint32_t id = Offer(bytes);
  ASSERT_TRUE(WaitType(CB_FILE_END_SUCCESS, id, 3));
  EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "got"), bytes);
}

TEST_F(RelayTransferTest, AResumeAppendsToAnIdenticalPartAndStartsAfreshOverADifferentOne) {
  const std::string bytes = Bytes(700000, 3, true);
  struct Case {
    std::string part;
    int32_t resume;  // what the sender reads past
  };
  for (const Case& c : {Case{bytes.substr(0, 250000), 250000}, Case{Bytes(250000, 4, true), 0}}) {
    SCOPED_TRACE(c.resume);
    Events::Get().Clear();
    testsupport::WriteFileBytes(tmp_ / "got", c.part);
    const uint32_t id = Offer(bytes);
    ASSERT_TRUE(WaitType(CB_FILE_END_SUCCESS, id, 3));
    EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "got"), bytes);
    EXPECT_NE(LogText().find("i am sender, with resume: " + std::to_string(c.resume)), std::string::npos);
    EXPECT_NE(LogText().find("i am receiver, with resume: " + std::to_string(c.resume)), std::string::npos);
    std::vector<Event> sender, receiver;
    Sides(&sender, &receiver);
    // Each side's progress counts the part it started from: the last one, the whole file.
    for (const auto* side : {&sender, &receiver}) {
      ASSERT_FALSE(side->empty());
      int last = -1;
      for (const auto& e : *side)
        if (e.Int("type") == CB_FILE_PROGRESS) {
          EXPECT_GE(e.Int("transferred"), c.resume);
          last = e.Int("transferred");
        }
      EXPECT_EQ(last, static_cast<int>(bytes.size()));
    }
  }
}

// The receiver's answer overtakes the sending run, as on a loaded machine: the answer reaches the
// sender while its run still waits for the relay's word. The run is let finish: its closing
// progress counts the whole file and comes before the answer, and it raises no error.
TEST_F(RelayTransferTest, AnAnswerThatOvertakesTheSendingRunComesAfterItsClosingProgress) {
  peer_.SetMode(CommPeer::Mode::Scripted);  // the test orders the manager's lines
  for (size_t size : {size_t{0}, size_t{300000}}) {
    SCOPED_TRACE(size);
    Events::Get().Clear();
    std::filesystem::remove(tmp_ / "got");
    const std::string bytes = Bytes(size, 19, true);
    testsupport::WriteFileBytes(tmp_ / "sent", bytes);
    const uint32_t id = anna_->cmdFileSend(kUser, "anna", kPartner, Path("sent").c_str());
    ASSERT_GE(id, 2u);
    const std::string ids = std::to_string(id);
    const std::string data = "FILE_DATA, 0, " + ids + ", 127.0.0.1, " + std::to_string(relay_.Port()) + ", 0";
    peer_.SendTo(kPartner, "FILE_SEND, 1001, \"anna\", 2002, " + std::to_string(size) + ", \"sent\", " + Md5(bytes) +
                               ", " + ids + ", 0");
    ASSERT_TRUE(WaitType(CB_FILE_SEND, id));
    ASSERT_EQ(bob_->cmdFileAccept(id, Path("got").c_str()), 0);
    peer_.SendTo(kUser, "FILE_ACCEPT, 1001, 2002, " + ids + ", " + std::to_string(size) + ", 0");
    const size_t named = relay_.FirstLines().size();
    peer_.SendTo(kUser, data);
    // The sending run waits at the relay for its partner; the answer comes first.
    ASSERT_TRUE(WaitUntil([&] { return relay_.FirstLines().size() == named + 1; }));
    peer_.SendTo(kUser, "FILE_RECEIVE, 1001, " + ids + ", OK, 0");
    ASSERT_TRUE(WaitUntil([&] { return !anna_->Transfer(id); }));
    // Now the receiving run comes, and the relay pairs the two.
    peer_.SendTo(kPartner, data);
    ASSERT_TRUE(WaitType(CB_FILE_RECEIVED, id, 2));
    EXPECT_TRUE(testsupport::ReadFileBytes(tmp_ / "got") == bytes);
    peer_.SendTo(kUser, "FILE_END, " + ids + ", SUCCESS, 0, 0");
    peer_.SendTo(kPartner, "FILE_END, " + ids + ", SUCCESS, 0, 0");
    ASSERT_TRUE(WaitType(CB_FILE_END_SUCCESS, id, 3));
    std::vector<Event> sender, receiver;
    Sides(&sender, &receiver);
    EXPECT_EQ(Shape(sender), (std::vector<int>{CB_FILE_ACCEPT, CB_FILE_PROGRESS, 81, CB_FILE_END_SUCCESS}));
    EXPECT_EQ(CountType(CB_FILE_ERROR, id), 0);
    for (auto it = sender.rbegin(); it != sender.rend(); ++it)
      if (it->Int("type") == CB_FILE_PROGRESS) {
        EXPECT_EQ(it->Int("transferred"), static_cast<int>(size));
        break;
      }
  }
}

// Holds the reader inside a PONG's event until opened: the lines it read with the PONG wait
// behind it. It takes the manager events' slot while it lives.
class ReaderGate {
 public:
  ReaderGate() {
    std::lock_guard<std::mutex> g(mu_);
    held_ = false;
    open_ = false;
    qzcore::AddCallback(CB_TELMAN, &ReaderGate::Telman);
  }
  // The events' slot comes back before the reader goes on, so that what it raises next is kept.
  ~ReaderGate() {
    Events::Get().Install();
    Open();
  }
  static bool WaitHeld() {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(kBoundMs), [] { return held_; });
  }
  static void Open() {
    {
      std::lock_guard<std::mutex> g(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  static int32_t Telman(CoreParamList* list) {
    for (const CoreParam* p = list->first; p; p = p->next)
      if (std::string(p->name) == "id" && p->value == CB_TELMAN_PONG) {
        std::unique_lock<std::mutex> l(mu_);
        held_ = true;
        cv_.notify_all();
        cv_.wait(l, [] { return open_; });
      }
    return 0;
  }
  static inline std::mutex mu_;
  static inline std::condition_variable cv_;
  static inline bool held_ = false;
  static inline bool open_ = false;
};

// A hang-up or the exit while the reader lets a delivered run finish: the close waits for the
// reader, so it must not sit out that grace, whether the close comes during the grace or has begun
// before the reader met the answer.
TEST_F(RelayTransferTest, ACloseDuringADeliveredRunsGraceIsNotHeldByIt) {
  peer_.SetMode(CommPeer::Mode::Scripted);
  testsupport::WriteFileBytes(tmp_ / "sent", "x");
  for (bool closeFirst : {false, true}) {
    SCOPED_TRACE(closeFirst ? "the close began first" : "the close came in the grace");
    anna_.reset();
    anna_ = Open(kUser, kSession, "anna");
    ASSERT_TRUE(anna_->LoggedIn());
    const int conn = peer_.Connections() - 1;
    Events::Get().Clear();
    const uint32_t id = anna_->cmdFileSend(kUser, "anna", kPartner, Path("sent").c_str());
    ASSERT_GE(id, 2u);
    const std::string ids = std::to_string(id);
    const std::string answer = "FILE_RECEIVE, 1001, " + ids + ", OK, 0";
    peer_.SendTo(kUser, "FILE_ACCEPT, 1001, 2002, " + ids + ", 1, 0");
    const size_t named = relay_.FirstLines().size();
    peer_.SendTo(kUser, "FILE_DATA, 0, " + ids + ", 127.0.0.1, " + std::to_string(relay_.Port()) + ", 0");
    // The run waits for the relay's word, which its partner's absence holds back.
    ASSERT_TRUE(WaitUntil([&] { return relay_.FirstLines().size() == named + 1; }));
    const uint64_t before = clock_->TickMs();
    std::atomic<bool> closed{false};
    std::thread closer;
    if (closeFirst) {
      // The answer is read with a PONG whose event holds the reader; the close begins meanwhile.
      ReaderGate gate;
      peer_.SendRaw("PONG\n" + answer + "\n", conn);
      ASSERT_TRUE(gate.WaitHeld());
      closer = std::thread([&] { closed = anna_->Close(); });
      EXPECT_TRUE(peer_.WaitForClosed(conn, kBoundMs));
    } else {
      peer_.SendTo(kUser, answer);
      // The reader is in the grace once the run has left the table.
      ASSERT_TRUE(WaitUntil([&] { return !anna_->Transfer(id); }));
      closer = std::thread([&] { closed = anna_->Close(); });
    }
    const bool inTime = WaitUntil([&] { return closed.load(); });
    if (!inTime) clock_->Advance(qzcore::TelManner2::kDeliveredRunWaitMs);  // lets the old way finish
    closer.join();
    EXPECT_TRUE(inTime) << "the close sat out the grace";
    EXPECT_EQ(clock_->TickMs(), before);
    // The reader did meet the answer.
    EXPECT_EQ(CountType(CB_FILE_RECEIVED, id), 1);
  }
}

// The stream is under way when the stop comes. A stalled relay passes nothing on, so the other
// side hears only FILE_STOP; a holding one passes the receiver's end on to the sender, whose run
// may tell the stop before FILE_STOP comes: either way the sender hears it once.
TEST_F(RelayTransferTest, FileStopOnEitherSideRaisesStoppedOnTheOtherAndBothThreadsEnd) {
  const std::string bytes = Bytes(4 * 1024 * 1024, 5, true);
  struct Case {
    bool senderStops;
    RelayPeer::Fault fault;
  };
  for (const Case c : {Case{true, RelayPeer::Fault::Stall}, Case{false, RelayPeer::Fault::Stall},
                       Case{false, RelayPeer::Fault::Hold}}) {
    const bool senderStops = c.senderStops;
    SCOPED_TRACE(senderStops);
    SCOPED_TRACE(c.fault == RelayPeer::Fault::Hold ? "hold" : "stall");
    relay_.ClearFaults();
    relay_.Apply(c.fault, 64 * 1024);
    Events::Get().Clear();
    const uint32_t id = Offer(bytes);
    FileTransfer2* mine = Running(senderStops ? *anna_ : *bob_, id);
    FileTransfer2* receiving = Running(*bob_, id);
    ASSERT_TRUE(mine && receiving);
    ASSERT_TRUE(relay_.WaitStalled(kBoundMs));
    // The receiving run has begun its file: on a loaded machine it may still be reading the
    // relay's word when the relay stalls.
    ASSERT_TRUE(WaitUntil([&] { return receiving->StreamBytes() > 0; }));
    EXPECT_EQ((senderStops ? anna_ : bob_)->cmdFileStop(id), 0);
    ASSERT_TRUE(WaitType(CB_FILE_STOPPED, id));
    // Ended through its socket: no program time passed, so no wait of its own ran out. A session
    // frees a transfer once its thread has ended, so `mine` is not touched after this.
    ASSERT_TRUE(WaitUntil([&] { return !anna_->Transfer(id) && !bob_->Transfer(id); }));
    // Each reader is past its FILE_STOP, and so past the end of the run it freed.
    peer_.SendTo(kUser, "PONG");
    peer_.SendTo(kPartner, "PONG");
    EXPECT_TRUE(WaitUntil([] {
      return Events::Get().Count([](const Event& e) { return e.slot == CB_TELMAN && e.Int("id") == CB_TELMAN_PONG; }) == 2;
    }));
    EXPECT_TRUE(std::filesystem::exists(tmp_ / "got"));  // the part stays for a resume
    EXPECT_EQ(CountType(CB_FILE_STOPPED, id), 1);
    EXPECT_EQ(CountType(CB_FILE_RECEIVED, id), 0);
    EXPECT_EQ(CountType(CB_FILE_END_SUCCESS, id) + CountType(CB_FILE_END_ERROR, id), 0);
  }
  anna_.reset();
  bob_.reset();
  EXPECT_EQ(LogText().find("abandoned"), std::string::npos);
}

TEST_F(RelayTransferTest, RelayFailuresRaiseTheRelayErrorWithTheCodeAndTheId) {
  struct Case {
    RelayPeer::Fault fault;
    int64_t value;
    int code;
  };
  for (const Case c : {Case{RelayPeer::Fault::Timeout, 0, 3}, Case{RelayPeer::Fault::TwoWords, 0, 2},
                       Case{RelayPeer::Fault::Unknown, 0, 2}, Case{RelayPeer::Fault::Delay, 600000, 1}}) {
    SCOPED_TRACE(c.code);
    Events::Get().Clear();
    relay_.ClearFaults();
    relay_.Apply(c.fault, c.value);
    const uint32_t id = Offer("some bytes");
    if (c.fault == RelayPeer::Fault::Delay) {
      // No answer: each byte is waited for 15 s of program time.
      ASSERT_TRUE(WaitUntil([&] { return relay_.FirstLines().size() == 2; }));
      ASSERT_TRUE(Pump([&] { return CountType(CB_FILE_ERROR, id) == 2; }, 1000));
    }
    ASSERT_TRUE(WaitType(CB_FILE_ERROR, id, 2));
    for (const auto& e : Events::Get().All()) {
      if (e.slot != CB_TRANSFER || e.Int("type") != CB_FILE_ERROR) continue;
      EXPECT_EQ(e.Int("errnum"), CB_FILE_ERR_RELAY);
      EXPECT_EQ(e.Int("errorcode"), c.code);
      EXPECT_EQ(e.Int("id"), static_cast<int>(id));
    }
    EXPECT_EQ(CountType(CB_FILE_END_SUCCESS, id) + CountType(CB_FILE_END_ERROR, id), 0);
    anna_->cmdFileStop(id);
    const auto lines = relay_.FirstLines();
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              (std::set<std::string>{"FILE_DATA, 1001, " + std::to_string(id) + ", 0",
                                     "FILE_DATA, 2002, " + std::to_string(id) + ", 0"}));
    relay_.Stop();  // ends the delayed answers
    relay_.Start();
    peer_.SetRelay("127.0.0.1", relay_.Port());
  }
}

// A stream that ends before the offered size (the other side hung up, or the relay let go) is a
// stopped transfer, not a failed digest: the receiver says so, keeps what came, and the next offer
// of the file goes on from there.
TEST_F(RelayTransferTest, AStreamClosedEarlyIsStoppedAndItsPartIsResumed) {
  const std::string bytes = Bytes(2 * 1024 * 1024, 9, true);
  relay_.Apply(RelayPeer::Fault::Close, 200 * 1024);
  const uint32_t id = Offer(bytes);
  ASSERT_TRUE(WaitType(CB_FILE_STOPPED, id));
  // Both slots go: the receiver's answer frees the sender's, the manager's end the receiver's.
  EXPECT_TRUE(peer_.WaitForLine(
      [&](const std::string& l) { return l == "FILE_RECEIVE, 1001, " + std::to_string(id) + ", ERROR, 0"; }, kBoundMs));
  ASSERT_TRUE(WaitType(CB_FILE_END_ERROR, id, 2));
  ASSERT_TRUE(WaitUntil([&] { return !anna_->Transfer(id) && !bob_->Transfer(id); }));
  std::vector<Event> sender, receiver;
  Sides(&sender, &receiver);
  EXPECT_EQ(Shape(receiver), (std::vector<int>{CB_FILE_SEND, CB_FILE_PROGRESS, CB_FILE_STOPPED, 80, CB_FILE_END_ERROR}));
  EXPECT_EQ(Shape(sender).back(), CB_FILE_END_ERROR);
  EXPECT_EQ(CountType(CB_FILE_RECEIVED, id), 2);
  const std::string part = testsupport::ReadFileBytes(tmp_ / "got");
  ASSERT_GT(part.size(), 0u);
  ASSERT_LT(part.size(), bytes.size());
  EXPECT_TRUE(bytes.compare(0, part.size(), part) == 0);

  relay_.ClearFaults();
  Events::Get().Clear();
  const uint32_t again = Offer(bytes);
  ASSERT_TRUE(WaitType(CB_FILE_END_SUCCESS, again, 3));
  EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "got"), bytes);
  EXPECT_NE(LogText().find("i am receiver, with resume: " + std::to_string(part.size())), std::string::npos);
}

// The receiver hangs up while the stream is under way: the relay ends the stream toward the sender,
// and a session that is gone answers nothing. The sending run tells its host that the transfer
// stopped within seconds of program time, not after the stall; the receiver's part stays, and the
// next send goes on from it to the whole file.
TEST_F(RelayTransferTest, AReceiverThatHangsUpMidTransferLeavesTheSenderStoppedAndItsPartToResume) {
  relay_.Apply(RelayPeer::Fault::Hold, 256 * 1024);  // the stream stands, the relay sees the hang-up
  // More than the sockets hold, so that the sender is still streaming.
  const std::string bytes = Bytes(8 * 1024 * 1024, 23, true);
  const uint32_t id = Offer(bytes);
  FileTransfer2* sending = Running(*anna_, id);
  FileTransfer2* receiving = Running(*bob_, id);
  ASSERT_TRUE(sending && receiving);
  ASSERT_TRUE(relay_.WaitStalled(kBoundMs));
  // The receiver holds all that came through, and the sender waits for room.
  ASSERT_TRUE(WaitUntil([&] { return receiving->StreamBytes() == relay_.Forwarded(id) && sending->Waiting() > 0; }));
  const size_t logged = LogText().size();
  const uint64_t hungUp = clock_->TickMs();
  bob_.reset();
  // The sender meets the relay's end at once: a run still streaming ends (a run whose whole stream
  // the buffers took would give the answer a while of program time first).
  EXPECT_TRUE(WaitUntil([&] { return sending->Ended() || AnswerAwaited(logged); }));
  ExpectStoppedOnceWithin(id, hungUp, 5000);
  if (HasFatalFailure()) return;
  Event stopped;
  ASSERT_TRUE(Events::Get().WaitFor(
      [&](const Event& e) {
        return e.slot == CB_TRANSFER && e.Int("type") == CB_FILE_STOPPED && e.Int("id") == static_cast<int>(id);
      },
      &stopped));
  EXPECT_EQ(stopped.tid, static_cast<pid_t>(sending->GetId()));  // the sender's own run
  EXPECT_TRUE(WaitUntil([&] { return sending->Ended(); }));
  EXPECT_EQ(CountType(CB_FILE_RECEIVED, id) + CountType(CB_FILE_ERROR, id), 0);
  const std::string part = testsupport::ReadFileBytes(tmp_ / "got");
  ASSERT_GT(part.size(), 0u);
  ASSERT_LT(part.size(), bytes.size());
  EXPECT_TRUE(bytes.compare(0, part.size(), part) == 0);

  relay_.ClearFaults();
  bob_ = Open(kPartner, kSession + 1, "bob");
  ASSERT_TRUE(bob_->LoggedIn());
  Events::Get().Clear();
  const uint32_t again = Offer(bytes);
  ASSERT_TRUE(WaitType(CB_FILE_END_SUCCESS, again, 3));
  EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "got"), bytes);
  EXPECT_NE(LogText().find("i am receiver, with resume: " + std::to_string(part.size())), std::string::npos);
  EXPECT_EQ(CountType(CB_FILE_STOPPED, again), 0);
}

// The whole stream went out and the receiver has the file, but hangs up before its answer reaches
// the sender (the test plays the manager, which passes nothing on). The relay ends the stream: the
// answer still has a while to come, as it normally comes first; without it the sender's window
// hears of the stop within seconds, and an answer in that while is the end instead.
TEST_F(RelayTransferTest, AWholeStreamTheRelayEndsBeforeTheAnswerStopsUnlessTheAnswerFollows) {
  peer_.SetMode(CommPeer::Mode::Scripted);
  const std::string bytes = Bytes(300000, 29, true);
  testsupport::WriteFileBytes(tmp_ / "sent", bytes);
  for (bool answered : {false, true}) {
    SCOPED_TRACE(answered ? "the answer follows" : "no answer");
    Events::Get().Clear();
    std::filesystem::remove(tmp_ / "got");
    const uint32_t id = anna_->cmdFileSend(kUser, "anna", kPartner, Path("sent").c_str());
    ASSERT_GE(id, 2u);
    const std::string ids = std::to_string(id);
    const std::string data = "FILE_DATA, 0, " + ids + ", 127.0.0.1, " + std::to_string(relay_.Port()) + ", 0";
    peer_.SendTo(kPartner, "FILE_SEND, 1001, \"anna\", 2002, " + std::to_string(bytes.size()) + ", \"sent\", " +
                               Md5(bytes) + ", " + ids + ", 0");
    ASSERT_TRUE(WaitType(CB_FILE_SEND, id));
    ASSERT_EQ(bob_->cmdFileAccept(id, Path("got").c_str()), 0);
    peer_.SendTo(kUser, "FILE_ACCEPT, 1001, 2002, " + ids + ", " + std::to_string(bytes.size()) + ", 0");
    peer_.SendTo(kUser, data);
    peer_.SendTo(kPartner, data);
    // The receiver's own result: the whole file came.
    ASSERT_TRUE(WaitType(CB_FILE_RECEIVED, id));
    EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "got"), bytes);
    const size_t logged = LogText().size();
    bob_.reset();
    // The sender's run has seen the relay's end; the answer's while runs in program time.
    EXPECT_TRUE(WaitUntil([&] { return AnswerAwaited(logged); }));
    EXPECT_EQ(CountType(CB_FILE_STOPPED, id), 0);
    const uint64_t ended = clock_->TickMs();
    if (answered) {
      peer_.SendTo(kUser, "FILE_RECEIVE, 1001, " + ids + ", OK, 0");
      ASSERT_TRUE(WaitType(CB_FILE_RECEIVED, id, 2));
      ASSERT_TRUE(WaitUntil([&] { return !anna_->Transfer(id); }));
      clock_->Advance(FileTransfer2::kAnswerWaitMs);
      EXPECT_EQ(CountType(CB_FILE_STOPPED, id), 0);
    } else {
      ExpectStoppedOnceWithin(id, ended, 5000);
      if (HasFatalFailure()) return;
      EXPECT_EQ(CountType(CB_FILE_RECEIVED, id), 1);  // the receiver's own only
    }
    bob_ = Open(kPartner, kSession + 1, "bob");
    ASSERT_TRUE(bob_->LoggedIn());
  }
}

TEST_F(RelayTransferTest, ARelayThatStallsEndsBothRunsAfterSixtySecondsOfProgramTime) {
  relay_.Apply(RelayPeer::Fault::Stall, 256 * 1024);
  const uint32_t id = Offer(Bytes(8 * 1024 * 1024, 11, true));
  FileTransfer2* sending = Running(*anna_, id);
  FileTransfer2* receiving = Running(*bob_, id);
  ASSERT_TRUE(sending && receiving);
  ASSERT_TRUE(relay_.WaitStalled(kBoundMs));
  // Everything forwarded has arrived, and both wait: the sender for room, the receiver for data.
  ASSERT_TRUE(WaitUntil([&] {
    return receiving->StreamBytes() == relay_.Forwarded(id) && sending->Waiting() > 0 && receiving->Waiting() > 0;
  }));
  const uint64_t start = clock_->TickMs();
  const auto stalled = [&] { return clock_->TickMs() - start >= FileTransfer2::kStallMs - 1000; };
  ASSERT_TRUE(PumpIdle(id, {sending, receiving}, stalled));
  EXPECT_FALSE(sending->Ended());
  EXPECT_FALSE(receiving->Ended());
  ASSERT_TRUE(PumpIdle(id, {sending, receiving}, [&] { return sending->Ended() && receiving->Ended(); }));
  EXPECT_EQ(sending->RunResult(), FileTransfer2::kStalled);
  EXPECT_NE(receiving->RunResult(), 0u);
  // The receiver failed: no digest check, no FILE_RECEIVE. So the sender's run tells its host.
  EXPECT_EQ(CountType(CB_FILE_END_SUCCESS, id) + CountType(CB_FILE_END_ERROR, id), 0);
  EXPECT_EQ(CountType(CB_FILE_RECEIVED, id), 0);
  EXPECT_EQ(CountType(CB_FILE_STOPPED, id), 1);
  EXPECT_GT(CountType(CB_FILE_PROGRESS, id), 100);  // a progress event for each idle step of each side
}

// While the stream stands still, each idle step raises progress with the speed of the last six
// seconds: at first what came in the one interval so far, and nothing once twelve steps are gone.
TEST_F(RelayTransferTest, ProgressDuringATransferCarriesTheSpeedOfTheLastSixSeconds) {
  relay_.Apply(RelayPeer::Fault::Stall, 256 * 1024);
  const uint32_t id = Offer(Bytes(4 * 1024 * 1024, 13, true));
  FileTransfer2* receiving = Running(*bob_, id);
  ASSERT_TRUE(receiving);
  ASSERT_TRUE(relay_.WaitStalled(kBoundMs));
  ASSERT_TRUE(WaitUntil([&] { return receiving->StreamBytes() == relay_.Forwarded(id) && receiving->Waiting() > 0; }));
  const pid_t tid = static_cast<pid_t>(receiving->GetId());
  auto progress = [&] {
    std::vector<Event> out;
    for (const auto& e : Events::Get().All())
      if (e.slot == CB_TRANSFER && e.tid == tid && e.Int("type") == CB_FILE_PROGRESS) out.push_back(e);
    return out;
  };
  ASSERT_TRUE(Pump([&] { return progress().size() >= 14; }));
  const auto events = progress();
  const Event& first = events.front();
  ASSERT_TRUE(first.Has("currspeed"));
  EXPECT_GT(first.Int("transferred"), 0);
  // All the bytes so far came in the first interval: the ring's sum over six seconds.
  EXPECT_EQ(first.Int("currspeed"), first.Int("transferred") / 6);
  for (const auto& e : events) {
    EXPECT_EQ(e.Int("id"), static_cast<int>(id));
    EXPECT_EQ(e.Int("filesize"), 4 * 1024 * 1024);
    EXPECT_EQ(e.Int("transferred"), first.Int("transferred"));
  }
  EXPECT_EQ(events[12].Int("currspeed"), 0);
}

// A file that is shorter than offered when it is read (cut after the offer) ends the sending run
// as failed at once; the stream's end reaches the receiver, whose digest check fails.
TEST_F(RelayTransferTest, AFileCutAfterItsOfferFailsTheTransferAtOnce) {
  const int B = FileTransfer2::kBlockSize;
  const std::string bytes = Bytes(3 * B + 500, 17, true);
  for (size_t cut : {size_t{0}, size_t{B}, size_t{B + 1234}}) {
    SCOPED_TRACE(cut);
    Events::Get().Clear();
    testsupport::WriteFileBytes(tmp_ / "sent", bytes);
    const uint32_t id = anna_->cmdFileSend(kUser, "anna", kPartner, Path("sent").c_str());
    ASSERT_GE(id, 2u);
    ASSERT_TRUE(WaitType(CB_FILE_SEND, id));
    testsupport::WriteFileBytes(tmp_ / "sent", bytes.substr(0, cut));
    std::filesystem::remove(tmp_ / "got");
    ASSERT_EQ(bob_->cmdFileAccept(id, Path("got").c_str()), 0);
    // No program time passes: neither side waits anything out.
    const uint64_t t0 = clock_->TickMs();
    ASSERT_TRUE(WaitType(CB_FILE_RECEIVED, id, 2));
    EXPECT_NE(LogText().find("qzZLib::comp_NextBlock() - the file ended at " + std::to_string(cut) + " of "),
              std::string::npos);
    EXPECT_NE(LogText().find("FileTransfer2::ProcessSend() - compression error: -1"), std::string::npos);
    for (const auto& e : Events::Get().All())
      if (e.slot == CB_TRANSFER && e.Int("type") == CB_FILE_RECEIVED) {
        EXPECT_EQ(e.Int("result"), 0);
      }
    EXPECT_EQ(CountType(CB_FILE_END_SUCCESS, id), 0);
    EXPECT_EQ(clock_->TickMs(), t0);
    ASSERT_TRUE(WaitUntil([&] { return !anna_->Transfer(id) && !bob_->Transfer(id); }));
  }
}

// The relay's echo mode plays the other side of a single client.
class EchoRelayTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    Fakes::Uninstall();
    relay_.SetMode(RelayPeer::Mode::Echo);
    relay_.Start();
    peer_.SetMode(CommPeer::Mode::Echo);
    peer_.SetRelay("127.0.0.1", relay_.Port());
    peer_.SetOfferHook([this](uint32_t id, int64_t size, const std::string& hash) { relay_.EchoReceive(id, hash, size); });
    relay_.SetReceivedHook([this](uint32_t id, bool ok) { peer_.FileReceived(std::to_string(id), ok); });
    Connect();
  }
  void TearDown() override {
    session_.reset();
    relay_.Stop();
    CommTest::TearDown();
  }
  vcl::ScopedVirtualClock clock_;
  RelayPeer relay_;
};

TEST_F(EchoRelayTest, TheRelayTakesAClientsFileAndSendsOneToIt) {
  const std::string bytes = Bytes(300000, 13, false);
  testsupport::WriteFileBytes(tmp_ / "out.txt", bytes);
  const uint32_t id = session_->cmdFileSend(kUser, "anna", kPartner, vcl::Utf8ToWide((tmp_ / "out.txt").string()).c_str());
  Event received;
  ASSERT_TRUE(Events::Get().WaitFor([&](const Event& e) { return e.Int("type") == CB_FILE_RECEIVED; }, &received));
  EXPECT_EQ(received.Int("result"), 1);
  EXPECT_TRUE(Events::Get().WaitFor([&](const Event& e) { return e.Int("type") == CB_FILE_END_SUCCESS; }));
  EXPECT_TRUE(WaitUntil([&] { return !session_->Transfer(id); }));

  // The other way: the relay streams a file the test names.
  Events::Get().Clear();
  relay_.EchoSend(5150, (tmp_ / "out.txt").string());
  peer_.Send("FILE_SEND, 2002, \"bob\", 1001, 300000, \"in.txt\", " + Md5(bytes) + ", 5150, 0");
  ASSERT_TRUE(Events::Get().WaitFor([](const Event& e) { return e.Int("type") == CB_FILE_SEND; }));
  ASSERT_EQ(session_->cmdFileAccept(5150, vcl::Utf8ToWide((tmp_ / "in.txt").string()).c_str()), 0);
  ASSERT_TRUE(Events::Get().WaitFor([](const Event& e) { return e.Int("type") == CB_FILE_RECEIVED; }, &received));
  EXPECT_EQ(received.Int("result"), 1);
  EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "in.txt"), bytes);
  EXPECT_TRUE(peer_.WaitForLineStarting("FILE_RECEIVE, 2002, 5150, OK, 0", kBoundMs));
}

}  // namespace
}  // namespace commtest
