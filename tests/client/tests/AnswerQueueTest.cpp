// The answer queue: the record's bytes, the queue file answer.lst (whole writes, damaged files),
// and the sender against the test peer: order after a failure, the give-up of a stopping
// sender, leftovers of an earlier run, the back-off between failed attempts and the parking of
// records the service refuses as malformed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "ScpFixture.h"
#include "client/tests/AnswerQueue.h"
#include "platform/vcl/Clock.h"

namespace scpcommtest {
namespace {

using Fault = testbed::ScpPeer::Fault;

std::string Int32(int32_t v) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &v, 4);  // little-endian machine, as the file
  return out;
}

// answer.lst as the format defines it: count, then length and bytes per record.
std::string QueueFile(const std::vector<std::string>& records, int32_t count = -1) {
  std::string out = Int32(count < 0 ? static_cast<int32_t>(records.size()) : count);
  for (const auto& r : records) out += Int32(static_cast<int32_t>(r.size())) + r;
  return out;
}

bool Eventually(const std::function<bool()>& pred, int boundMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class AnswerQueueTest : public ScpPeerTest {
 protected:
  void SetUp() override {
    ScpPeerTest::SetUp();
    clock_ = std::make_unique<vcl::ScopedVirtualClock>();
    fs::create_directories(tmp_ / "user");
    scp_ = std::make_unique<TScpComm>(Host(), library_.string());
    queue_ = std::make_unique<TAnswerQueue>(TAnswerQueueHost{
        [this] { return (tmp_ / "user").u16string(); },
        [this](const AnsiString& line) {
          std::lock_guard<std::mutex> g(mu_);
          log_.push_back(line);
        },
        [this] { ++sendErrors_; }});
  }
  void TearDown() override {
    queue_.reset();
    scp_.reset();
    clock_.reset();
    ScpPeerTest::TearDown();
  }

  fs::path File() const { return tmp_ / "user" / "answer.lst"; }
  std::string FileBytes() const { return testsupport::ReadFileBytes(File()); }

  // The answers the peer was sent, in the order it received them (failed attempts included).
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const auto& r : peer_->Requests())
      if (r.word == "CMD" && r.command == 13004) out.push_back(r.fields.at("ANSWER"));
    return out;
  }

  static std::string Record(int exerciseId, const std::u16string& answer = u"x") {
    return TAnswerQueue::MakeRecord(u"wordtest", 1, exerciseId, 5, answer);
  }

  // The sender's pauses run on it.
  vcl::VirtualClock& Clock() { return **clock_; }
  // The sender made n attempts and waits the given pause. The back-off must be set, since the
  // only sleeper may otherwise be the wait for the last attempt's reply.
  bool PausedAfter(size_t n, uint32_t backoffMs) {
    return Eventually([&] {
      return Sent().size() == n && queue_->SenderBackoffMs() == backoffMs && Clock().Sleepers() == 1;
    });
  }
  // Waits until the sender sleeps in its idle pause, which only a step of the clock ends: a record
  // queued now is looked at first after Wake(). A record queued before the sender got there would
  // be sent at once, and Wake() would then cut into the pause after that attempt instead. The
  // sleepers are read before the back-off, which the sender sets before its pause begins.
  void AwaitIdle() {
    ASSERT_TRUE(Eventually([&] {
      const vcl::VirtualClock::SleeperCount n = Clock().CountSleepers();
      return n.blocked == 1 && n.waiting == 1 && queue_->SenderBackoffMs() == 0;
    }));
  }
  // Ends the idle pause that AwaitIdle() saw, so that the sender looks at the queue again.
  void Wake() { Clock().Advance(100); }

  std::unique_ptr<vcl::ScopedVirtualClock> clock_;
  std::unique_ptr<TScpComm> scp_;
  std::unique_ptr<TAnswerQueue> queue_;
  std::atomic<int> sendErrors_{0};
};

TEST(AnswerRecord, IsWellFormedAndCarriesNoCommandSeparators) {
  const AnsiString record = TAnswerQueue::MakeRecord(u"xmlex", 3, 812, 44, u"a<b & c|d;e:f > árvíztűrő");
  EXPECT_EQ(record,
            "<answer>\r\n"
            "    <type>xmlex</type>\r\n"
            "    <ui_type>3</ui_type>\r\n"
            "    <data>a&lt;b &amp; c&#124;d&#59;e&#58;f &gt; \xc3\xa1rv\xc3\xadzt\xc5\xb1r\xc5\x91</data>\r\n"
            "    <ex_id>812</ex_id>\r\n"
            "    <test_id>44</test_id>\r\n"
            "</answer>\r\n");
}

TEST_F(AnswerQueueTest, QueuedRecordIsInTheFileAtOnce) {
  ASSERT_TRUE(queue_->MakeAnswerXml(u"wordtest", 2, 15, 5, u"kutya"));
  ASSERT_TRUE(queue_->MakeAnswerXml(u"xmlex", 0, 16, 5, u"NULL"));
  EXPECT_EQ(FileBytes(), QueueFile({TAnswerQueue::MakeRecord(u"wordtest", 2, 15, 5, u"kutya"),
                                    TAnswerQueue::MakeRecord(u"xmlex", 0, 16, 5, u"NULL")}));
  EXPECT_EQ(Sent().size(), 0u);
}

TEST_F(AnswerQueueTest, LargeRecordRoundTripsThroughTheFile) {
  // A recording's Base64 text is far beyond what the string-list primitives accept.
  const std::u16string recording(40000, u'Q');
  ASSERT_TRUE(queue_->MakeAnswerXml(u"xmlex", 5, 1, 5, recording));
  ASSERT_TRUE(queue_->MakeAnswerXml(u"xmlex", 5, 2, 5, u"tail"));
  std::vector<AnsiString> read;
  queue_->LoadAnswerQueue(read);
  EXPECT_EQ(read, queue_->Records());
  EXPECT_GT(read.at(0).size(), 40000u);
  EXPECT_TRUE(Log().empty());
}

TEST_F(AnswerQueueTest, DamagedFileKeepsTheRecordsBeforeTheDamage) {
  const std::string a = Record(1), b = Record(2);
  struct Case {
    const char* name;
    std::string bytes;
    size_t kept;
  } cases[] = {
      {"cut record", QueueFile({a, b}).substr(0, QueueFile({a, b}).size() - 3), 1},
      {"negative length", QueueFile({a}, 2) + Int32(-5) + "xyz", 1},
      {"length past the end", QueueFile({a}, 2) + Int32(1 << 30) + b, 1},
      {"count too large", QueueFile({a, b}, 7), 2},
      {"cut count", std::string("\x02\x00", 2), 0},
  };
  for (const auto& c : cases) {
    testsupport::WriteFileBytes(File(), c.bytes);
    log_.clear();
    std::vector<AnsiString> read;
    queue_->LoadAnswerQueue(read);
    ASSERT_EQ(read.size(), c.kept) << c.name;
    const std::vector<AnsiString> expected{a, b};
    EXPECT_TRUE(std::equal(read.begin(), read.end(), expected.begin())) << c.name;
    ASSERT_EQ(Log().size(), 1u) << c.name;
    EXPECT_NE(Log()[0].find(File().string()), std::string::npos) << c.name;
  }
  fs::remove(File());
  std::vector<AnsiString> none;
  queue_->LoadAnswerQueue(none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(Log().size(), 1u);  // a missing file is no damage
}

TEST_F(AnswerQueueTest, FailedRecordGoesBehindTheOthers) {
  testsupport::WriteFileBytes(File(), QueueFile({Record(1), Record(2), Record(3)}));
  peer_->SetFault(Fault::kStatusZero, "13004", "15001", 1);
  queue_->StartSender(scp_.get());
  // The failure is followed by a pause on the program clock.
  ASSERT_TRUE(PausedAfter(1, TAnswerQueue::kFirstBackoffMs));
  Clock().Advance(TAnswerQueue::kFirstBackoffMs);
  ASSERT_TRUE(Eventually([&] { return queue_->Records().empty(); }));
  EXPECT_EQ(Sent(), (std::vector<std::string>{Record(1), Record(2), Record(3), Record(1)}));
  EXPECT_EQ(FileBytes(), QueueFile({}));
  queue_->StopSender();
  EXPECT_EQ(sendErrors_, 0);
}

TEST_F(AnswerQueueTest, StoppingSenderGivesUpAtItsFirstFailureAndLeavesTheFile) {
  const std::string left = QueueFile({Record(1), Record(2)});
  testsupport::WriteFileBytes(File(), left);
  peer_->SetFault(Fault::kNoReply, "13004");
  {
    std::lock_guard<std::mutex> g(queue_->Lock);
    queue_->LoadAnswerQueue(queue_->List);
  }
  // Stopped before it even starts: it still makes its pass, and gives up at the first failure.
  TThreadScpSend sender(queue_.get(), scp_.get(), [this] { ++sendErrors_; });
  sender.Stop();
  sender.Start();
  sender.WaitFor();
  EXPECT_EQ(peer_->Count("CMD", 13004), 1);
  EXPECT_EQ(sendErrors_, 1);
  EXPECT_TRUE(queue_->Records().empty());
  EXPECT_EQ(FileBytes(), left);

  // The next test's sender takes them up, and the next answer does not save over them.
  peer_->ClearFaults();
  peer_->SetFault(Fault::kHold, "13004", "", 1);
  queue_->StartSender(scp_.get());
  ASSERT_TRUE(peer_->WaitHeld(1, 30000));
  ASSERT_TRUE(queue_->MakeAnswerXml(u"wordtest", 1, 3, 5, u"x"));
  EXPECT_EQ(FileBytes(), QueueFile({Record(1), Record(2), Record(3)}));
  peer_->Release();
  ASSERT_TRUE(Eventually([&] { return queue_->Records().empty(); }));
  queue_->StopSender();
  const auto sent = Sent();
  EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.end()),
            (std::vector<std::string>{Record(1), Record(2), Record(3)}));
  EXPECT_EQ(FileBytes(), QueueFile({}));
}

TEST_F(AnswerQueueTest, FlushSendsLeftoversBehindTheWaitPage) {
  testsupport::WriteFileBytes(File(), QueueFile({Record(1), Record(2)}));
  std::vector<std::string> wait;
  queue_->FlushAnswers(scp_.get(), TAnswerWait{[&](const AnsiString& key) { wait.push_back("show " + key); },
                                              [&] { wait.push_back("hide"); }});
  EXPECT_EQ(wait, (std::vector<std::string>{"show FRAMEWAIT#ENDSENDANSWER", "hide"}));
  EXPECT_EQ(Sent(), (std::vector<std::string>{Record(1), Record(2)}));
  EXPECT_EQ(FileBytes(), QueueFile({}));
  EXPECT_FALSE(queue_->SenderRunning());

  // Nothing left: no wait page, no request.
  wait.clear();
  queue_->FlushAnswers(scp_.get(), TAnswerWait{[&](const AnsiString& key) { wait.push_back("show " + key); },
                                              [&] { wait.push_back("hide"); }});
  EXPECT_TRUE(wait.empty());
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(AnswerQueueTest, FailuresAreSpacedOutAndASuccessEndsTheWait) {
  peer_->SetFault(Fault::kStatusZero, "13004", "15001");
  queue_->StartSender(scp_.get());
  ASSERT_NO_FATAL_FAILURE(AwaitIdle());
  ASSERT_TRUE(queue_->MakeAnswerXml(u"wordtest", 1, 1, 5, u"x"));
  Wake();
  size_t attempts = 1;
  const std::vector<uint32_t> gaps = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
  ASSERT_TRUE(PausedAfter(attempts, gaps[0]));
  for (size_t i = 0; i + 1 < gaps.size(); ++i) {
    Clock().Advance(gaps[i] - 1);
    ASSERT_TRUE(PausedAfter(attempts, gaps[i])) << gaps[i];  // still waiting
    Clock().Advance(1);
    ASSERT_TRUE(PausedAfter(++attempts, gaps[i + 1])) << gaps[i];
  }
  peer_->ClearFaults();
  Clock().Advance(60000);
  ASSERT_TRUE(Eventually([&] { return queue_->Records().empty() && Clock().Sleepers() == 1; }));
  attempts = Sent().size();

  // After the success the first failure waits the shortest time again.
  peer_->SetFault(Fault::kStatusZero, "13004", "15001", 1);
  ASSERT_NO_FATAL_FAILURE(AwaitIdle());
  ASSERT_TRUE(queue_->MakeAnswerXml(u"wordtest", 1, 2, 5, u"y"));
  Wake();
  ASSERT_TRUE(PausedAfter(++attempts, TAnswerQueue::kFirstBackoffMs));
  Clock().Advance(999);
  ASSERT_TRUE(PausedAfter(attempts, TAnswerQueue::kFirstBackoffMs));
  Clock().Advance(1);
  ASSERT_TRUE(Eventually([&] { return queue_->Records().empty(); }));

  // A stop ends a pause at once.
  peer_->SetFault(Fault::kStatusZero, "13004", "15001");
  ASSERT_NO_FATAL_FAILURE(AwaitIdle());
  ASSERT_TRUE(queue_->MakeAnswerXml(u"wordtest", 1, 3, 5, u"z"));
  Wake();
  ASSERT_TRUE(PausedAfter(attempts + 2, TAnswerQueue::kFirstBackoffMs));
  queue_->StopSender();
  EXPECT_EQ(Sent().size(), attempts + 3);  // the stop's one more attempt
  EXPECT_EQ(sendErrors_, 1);
}

TEST_F(AnswerQueueTest, RecordRefusedAsMalformedIsParked) {
  testsupport::WriteFileBytes(File(), QueueFile({Record(1), Record(2)}));
  peer_->SetFault(Fault::kStatusZero, "13004", "15004", 1);
  queue_->StartSender(scp_.get());
  // No pause: the refusal is an answer, and the next record goes at once.
  ASSERT_TRUE(Eventually([&] { return queue_->Records().empty(); }));
  queue_->StopSender();
  EXPECT_EQ(Sent(), (std::vector<std::string>{Record(1), Record(2)}));
  EXPECT_EQ(FileBytes(), QueueFile({}));
  EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "user" / "answer.rejected.lst"), QueueFile({Record(1)}));
  EXPECT_TRUE(Logged("ThreadScpSend: answer refused (15004), moved to answer.rejected.lst"));

  // A second refusal joins the first in the rejected file.
  queue_->StartSender(scp_.get());
  peer_->SetFault(Fault::kStatusZero, "13004", "15006", 1);
  ASSERT_NO_FATAL_FAILURE(AwaitIdle());
  ASSERT_TRUE(queue_->MakeAnswerXml(u"wordtest", 1, 3, 5, u"x"));
  Wake();
  ASSERT_TRUE(Eventually([&] { return queue_->Records().empty(); }));
  queue_->StopSender();
  EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "user" / "answer.rejected.lst"), QueueFile({Record(1), Record(3)}));
}

}  // namespace
}  // namespace scpcommtest
