// The chat store: queue and archive bytes, damaged archives, resending in virtual time,
// receipts, conversation days and received payloads.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <thread>

#include <sys/resource.h>

#include "client/conversation/ChatTools.h"
#include "client/foundation/IniFileZORV.h"
#include "platform/vcl/Clock.h"
#include "support/DataFileBytes.h"
#include "support/TempDir.h"

namespace {

using testsupport::Double;
using testsupport::Int32;
using testsupport::ReadFileBytes;
using testsupport::WideField;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

std::string Text(const std::string& utf8) { return WideField(utf8); }
std::string ArchiveRecord(int32_t id, int32_t direction, double sent, double delivered, double seen,
                          const std::string& utf8) {
  return Int32(id) + Int32(direction) + Double(sent) + Double(delivered) + Double(seen) + Text(utf8);
}
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Ids are unique within the process: every test starts from service times of its own.
int32_t NextServiceTime() {
  static int32_t next = 1700000000;
  return next += 100000;
}

class Chat : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(folder());
    kServiceTime = NextServiceTime();
  }
  fs::path folder() { return tmp_.path() / "ARCHIVE" / "CHAT"; }
  WideString Folder() { return vcl::Utf8ToWide(folder().string() + "/"); }
  std::unique_ptr<TChatTools> Make() {
    return std::make_unique<TChatTools>(Folder(), "anna01", u"", static_cast<int32_t>(GetTickCount()), kServiceTime,
                                        [this](const AnsiString& key) { shown.push_back(key); },
                                        [](const AnsiString& key) { return u"<" + vcl::AnsiToWide(key) + u">"; });
  }

  vcl::ScopedVirtualClock clock;
  std::vector<AnsiString> shown;
  int32_t kServiceTime = 0;
};

// ---------------------------------------------------------------- bytes

TEST_F(Chat, QueueAndArchiveRecordsFollowTheFieldOrder) {
  auto chat = Make();
  EXPECT_EQ(chat->OwnName, u"anna01");
  clock->Advance(5500);
  const TDateTime queued = vcl::Now();
  ASSERT_TRUE(chat->Enqueue(42, "NORMAL", u"Szia Éva!"));
  clock->Advance(1000);
  ASSERT_TRUE(chat->Enqueue(42, "READ", u""));
  ASSERT_EQ(chat->Queue.size(), 2u);

  const int32_t id = kServiceTime + 5;
  EXPECT_EQ(chat->Queue[0].MsgId, id);
  EXPECT_EQ(ReadFileBytes(folder() / "0000000042.cht"), ArchiveRecord(id, -1, queued, 0, 0, "Szia Éva!"))
      << "a READ receipt is not archived";
  const std::string first = Int32(id) + Int32(6) + "NORMAL" + Int32(42) + Double(queued) + Text("Szia Éva!");
  const std::string second = Int32(chat->Queue[1].MsgId) + Int32(4) + "READ" + Int32(42) +
                             Double(chat->Queue[1].Queued) + Int32(0);
  EXPECT_EQ(ReadFileBytes(folder() / "queue.cht"), first + second);
  EXPECT_TRUE(fs::exists(folder() / "0000000042.cht"));
  EXPECT_EQ(chat->CommentPath, Folder() + u"0000000042.ini");

  // A restart reads the queue back, nothing tried.
  auto again = Make();
  ASSERT_EQ(again->Queue.size(), 2u);
  EXPECT_EQ(again->Queue[0].Text, u"Szia Éva!");
  EXPECT_EQ(again->Queue[1].Kind, "READ");
  EXPECT_EQ(again->Queue[1].LastTry, 0);
}

// Ids within one second run ahead of the clock by one each, and the clock catches up; nothing
// waits (a wait on the program clock would never end on the window's thread in virtual time).
TEST_F(Chat, IdOfASecondAlreadyGivenIsTheLastPlusOneWithoutWaiting) {
  auto chat = Make();
  const struct {
    int64_t advanceMs;  // before the id is asked for
    int32_t expected;   // over the service time
  } steps[] = {
      {0, 0},     // the clock's own second
      {400, 1},   // the same second again: the last one + 1
      {0, 2},     // and again: two ahead of the clock
      {700, 3},   // the clock's second 1 is behind the last id
      {2000, 4},  // second 3: still not above the last
      {4000, 7},  // second 7: the clock has caught up
      {0, 8},
  };
  for (const auto& step : steps) {
    clock->Advance(step.advanceMs);
    std::atomic<bool> done{false};
    int32_t id = 0;
    std::thread t([&] {
      id = chat->NewMessageId();
      done = true;
    });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && clock->Sleepers() == 0 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    const bool waited = !done;
    // Free a call that waits, so that the failure is reported and not a hang.
    while (!done && std::chrono::steady_clock::now() < bound) {
      clock->Advance(1000);
      std::this_thread::yield();
    }
    t.join();
    EXPECT_FALSE(waited) << "the id after " << step.expected - 1 << " waited on the clock";
    EXPECT_EQ(id, kServiceTime + step.expected);
  }
}

// ---------------------------------------------------------------- resending

TEST_F(Chat, QueuedMessageIsOfferedAtOnceAndAgainEveryMinute) {
  auto chat = Make();
  ASSERT_TRUE(chat->Enqueue(7, "NORMAL", u"hello"));
  int32_t id, partner, age;
  AnsiString kind;
  WideString text;
  const struct {
    int64_t advanceMs;
    bool offered;
    int32_t age;
  } steps[] = {{0, true, 0}, {59000, false, 0}, {1000, true, 60}, {29600, false, 0}, {30400, true, 120}};
  int64_t at = 0;
  for (const auto& s : steps) {
    clock->Advance(static_cast<uint64_t>(s.advanceMs));
    at += s.advanceMs;
    SCOPED_TRACE(at);
    age = -1;
    EXPECT_EQ(chat->NextToResend(id, kind, partner, text, age), s.offered);
    if (s.offered) {
      EXPECT_EQ(id, chat->Queue[0].MsgId);
      EXPECT_EQ(kind, "NORMAL");
      EXPECT_EQ(partner, 7);
      EXPECT_EQ(text, u"hello");
      EXPECT_EQ(age, s.age);
    }
  }
  // The age is rounded: 89.6 seconds is 90.
  auto fresh = Make();
  ASSERT_EQ(fresh->Queue.size(), 1u) << "the tries are not stored";
  fresh->Queue[0].Queued = vcl::Now() - 89.6 / 86400;
  ASSERT_TRUE(fresh->NextToResend(id, kind, partner, text, age));
  EXPECT_EQ(age, 90);
}

TEST_F(Chat, DeliveryAndReadReceiptsRewriteTheirRecords) {
  auto chat = Make();
  ASSERT_TRUE(chat->Enqueue(5, "NORMAL", u"egy"));
  clock->Advance(1000);
  ASSERT_TRUE(chat->AddIncoming(900, 5, vcl::Now() - 0.01, u"válasz"));
  clock->Advance(1000);
  ASSERT_TRUE(chat->Enqueue(5, "NORMAL", u"kettő"));
  const int32_t firstId = chat->Queue[0].MsgId;

  EXPECT_FALSE(chat->MarkDelivered(12345));
  clock->Advance(3000);
  const TDateTime deliveredAt = vcl::Now();
  ASSERT_TRUE(chat->MarkDelivered(firstId));
  ASSERT_EQ(chat->Queue.size(), 1u);
  EXPECT_EQ(ReadFileBytes(folder() / "queue.cht").substr(0, 4), Int32(chat->Queue[0].MsgId));

  ASSERT_TRUE(chat->MarkRead(0, 5, 45400.25));
  // Read back from the file: both own records read, the received one untouched.
  auto reader = Make();
  reader->SetPartner(5);
  ASSERT_EQ(reader->Archive.size(), 3u);
  EXPECT_EQ(reader->Archive[0].Delivered, deliveredAt);
  EXPECT_EQ(reader->Archive[0].Seen, 45400.25);
  EXPECT_EQ(reader->Archive[1].Direction, 1);
  EXPECT_EQ(reader->Archive[1].Delivered, 0);
  EXPECT_NE(reader->Archive[1].Seen, 45400.25);
  EXPECT_EQ(reader->Archive[2].Seen, 45400.25);
  EXPECT_EQ(reader->Archive[2].Text, u"kettő");
  EXPECT_FALSE(reader->MarkRead(777, 5, 45401));
}

TEST_F(Chat, EnqueueReportsAQueueThatCannotBeSaved) {
  fs::create_directories(folder() / "queue.cht" / "foglalt");
  auto chat = Make();
  EXPECT_FALSE(chat->Enqueue(3, "READ", u""));
  EXPECT_EQ(shown, (std::vector<AnsiString>{"ERR#TOOLSIO_WRITE"}));
}

// ---------------------------------------------------------------- damaged archives

TEST_F(Chat, DamagedArchiveLoadsTheRecordsBeforeTheDamageAndGrowsAgain) {
  const std::string a = ArchiveRecord(1, -1, 45352.5, 0, 0, "első");
  const std::string b = ArchiveRecord(2, 1, 45352.6, 0, 45352.7, "második");
  const std::string c = ArchiveRecord(3, -1, 45353.5, 0, 0, "harmadik");
  const std::string tooLong = Int32(4) + Int32(1) + Double(1) + Double(0) + Double(1) + Int32(20000) + "xyz";
  // Dates no calendar holds: the smallest integer once rounded to milliseconds, far beyond the
  // year 9999, the day before 0001-01-01, not a number.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string badSent = ArchiveRecord(5, -1, -1e300, 0, 0, "x") + c;
  const std::string badDelivered = ArchiveRecord(5, -1, 45352.5, 1e19, 0, "x") + c;
  const std::string badSeen = ArchiveRecord(5, 1, 45352.5, 0, -693594, "x") + c;
  const std::string nanSent = ArchiveRecord(5, -1, nan, 0, 0, "x") + c;
  for (const std::string& tail : {c.substr(0, c.size() / 2), tooLong, badSent, badDelivered, badSeen, nanSent}) {
    WriteFileBytes(folder() / "0000000042.cht", a + b + tail);
    auto chat = Make();
    chat->SetPartner(42);
    ASSERT_EQ(chat->Archive.size(), 2u);
    EXPECT_EQ(chat->Archive[1].Offset, static_cast<long>(a.size()));
    std::vector<TDateTime> days;
    std::vector<WideString> texts;
    EXPECT_EQ(chat->ListDays(42, 10, days, texts), 1);
    EXPECT_EQ(ReadFileBytes(folder() / "0000000042.cht"), a + b) << "the damaged tail is dropped";
    EXPECT_EQ(chat->LastError, "ERR#TOOLSIO_READ") << "kept for the archive page";
    ASSERT_TRUE(chat->AddOutgoing(9, 42, 45354.5, u"új"));
    auto reader = Make();
    reader->SetPartner(42);
    EXPECT_EQ(reader->LastError, "");
    ASSERT_EQ(reader->Archive.size(), 3u);
    EXPECT_EQ(reader->Archive[2].Text, u"új");
    EXPECT_EQ(reader->Archive[2].Offset, static_cast<long>(a.size() + b.size()));
  }
  EXPECT_TRUE(shown.empty());
}

// A text whose bytes are not UTF-8 comes back longer when encoded again (a stray byte as U+FFFD, three
// bytes): past a record's room it is cut on a character boundary, so that the damaged tail can go and
// what is appended later is read.
TEST_F(Chat, ATextTooLongToEncodeAgainIsCutAndTheDamagedTailStillGoes) {
  constexpr size_t kRoom = TIOTools::kMaxStringLength;
  const std::string smiley = "\xF0\x9F\x98\x80";  // four bytes, two UTF-16 units
  const std::u16string wideSmiley = u"\U0001F600";
  const size_t stray = 5000;
  std::string smileys;
  for (int i = 0; i < 300; ++i) smileys += smiley;
  const struct {
    std::string bytes;
    WideString kept;
  } cases[] = {
      {std::string(6000, '\xff'), WideString(kRoom / 3, u'\uFFFD')},
      // The room ends inside a smiley: the whole smiley goes.
      {std::string(stray, '\xff') + smileys, [&] {
         WideString w(stray, u'\uFFFD');
         for (size_t i = 0; i < (kRoom - stray * 3) / 4; ++i) w += wideSmiley;
         return w;
       }()},
  };
  for (const auto& c : cases) {
    const std::string first = ArchiveRecord(1, 1, 45352.5, 0, 45352.6, c.bytes);
    const std::string second = ArchiveRecord(2, -1, 45352.7, 0, 0, "kettő");
    WriteFileBytes(folder() / "0000000042.cht", first + second.substr(0, second.size() / 2));
    auto chat = Make();
    chat->SetPartner(42);
    ASSERT_EQ(chat->Archive.size(), 1u);
    EXPECT_EQ(chat->LastError, TChatTools::kReadError);
    ASSERT_TRUE(chat->AddOutgoing(9, 42, 45354.5, u"új"));
    auto reader = Make();
    reader->SetPartner(42);
    EXPECT_EQ(reader->LastError, "");
    ASSERT_EQ(reader->Archive.size(), 2u);
    EXPECT_EQ(reader->Archive[0].Text, c.kept);
    EXPECT_EQ(reader->Archive[1].Text, u"új");
    EXPECT_TRUE(shown.empty());
  }
}

// The file size limit of the process, lowered for a while (a write past it fails, as on a full disk).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &was_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = was_;
    low.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &low);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &was_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit was_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(Chat, NothingIsAppendedBehindADamagedTailThatCouldNotGo) {
  const std::string a = ArchiveRecord(1, -1, 45352.5, 0, 0, "egy");
  const std::string b = ArchiveRecord(2, 1, 45352.6, 0, 45352.7, "kettő");
  const std::string damaged = a + b + "xyz";
  WriteFileBytes(folder() / "0000000042.cht", damaged);
  auto chat = Make();
  {
    FileSizeLimit limit(a.size());
    chat->SetPartner(42);
    EXPECT_EQ(shown, std::vector<AnsiString>{"ERR#TOOLSIO_WRITE"}) << "the failed rewrite is reported";
    EXPECT_FALSE(chat->AddOutgoing(8, 42, 45354.4, u"vár"));
    EXPECT_EQ(ReadFileBytes(folder() / "0000000042.cht"), damaged);
  }
  // The next append rewrites the file first.
  ASSERT_TRUE(chat->AddOutgoing(9, 42, 45354.5, u"új"));
  EXPECT_EQ(ReadFileBytes(folder() / "0000000042.cht"), a + b + ArchiveRecord(9, -1, 45354.5, 0, 0, "új"));
}

TEST_F(Chat, QueueReadingStopsAtADateNoCalendarHolds) {
  const auto queued = [](int32_t id, double when) {
    return Int32(id) + Int32(6) + "NORMAL" + Int32(42) + Double(when) + Text("szia");
  };
  const double now = vcl::Now();
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), -1e300, 1e300, 2958466.0}) {
    SCOPED_TRACE(bad);
    WriteFileBytes(folder() / "queue.cht", queued(1, now - 0.001) + queued(2, bad) + queued(3, now));
    auto chat = Make();
    ASSERT_EQ(chat->Queue.size(), 1u);
    int32_t id = 0, partner = 0, age = -1;
    AnsiString kind;
    WideString text;
    ASSERT_TRUE(chat->NextToResend(id, kind, partner, text, age));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(age, 86);
    EXPECT_FALSE(chat->NextToResend(id, kind, partner, text, age));
  }
}

TEST_F(Chat, ReceiptsRewriteOnlyTheDatesInPlace) {
  // A text that is not UTF-8 would come back longer if it were encoded again.
  const std::string own = ArchiveRecord(1, -1, 45352.5, 0, 0, "\xff\xfe a \xc3");
  const std::string received = ArchiveRecord(2, 1, 45352.6, 0, 45352.7, "b");
  const std::string later = ArchiveRecord(3, -1, 45352.8, 0, 0, "c\x80");
  WriteFileBytes(folder() / "0000000042.cht", own + received + later);
  auto chat = Make();
  ASSERT_TRUE(chat->SetDelivered(1, 42, 45353.0));
  ASSERT_TRUE(chat->MarkRead(0, 42, 45354.0));
  EXPECT_EQ(ReadFileBytes(folder() / "0000000042.cht"),
            ArchiveRecord(1, -1, 45352.5, 45353.0, 45354.0, "\xff\xfe a \xc3") + received +
                ArchiveRecord(3, -1, 45352.8, 0, 45354.0, "c\x80"));
  auto reader = Make();
  reader->SetPartner(42);
  EXPECT_EQ(reader->Archive.size(), 3u);
  EXPECT_TRUE(shown.empty());
}

// ---------------------------------------------------------------- days

TEST_F(Chat, DaysListTheirCommentOrFirstTextAndGoWhole) {
  const double mar1 = 45352, mar2 = 45353, mar3 = 45354;
  // Own messages count by their send time, received ones by when they were shown.
  WriteFileBytes(folder() / "0000000042.cht",
                 ArchiveRecord(1, -1, mar1 + 0.4, 0, 0, "reggel :::3:::") +
                     ArchiveRecord(2, 1, mar1 - 0.5, 0, mar1 + 0.5, "válasz") +
                     ArchiveRecord(3, 7, mar2 + 0.1, 0, 0, "ismeretlen irány") +
                     ArchiveRecord(4, 1, mar1, 0, mar2 + 0.5, "$$$CALL$$$") +
                     ArchiveRecord(5, -1, mar3 + 0.5, 0, 0, "harmadik :::3:::nap"));
  auto chat = Make();
  chat->SetDayComment(42, u"Első\r\nnap", mar1);
  chat->SetDayComment(42, u"''", mar3);
  std::vector<TDateTime> days;
  std::vector<WideString> texts;
  ASSERT_EQ(chat->ListDays(42, 1000, days, texts), 3);
  EXPECT_EQ(days, (std::vector<TDateTime>{mar1, mar2, mar3}));
  EXPECT_EQ(texts, (std::vector<WideString>{u"Első  nap", u"<MSG#CHATMSG_CALL>", u"harmadik nap"}));
  EXPECT_EQ(chat->ListDays(42, 2, days, texts), 2);
  TIniFileZORV ini(Folder() + u"0000000042.ini");
  EXPECT_EQ(ini.ReadString("2024.03.01.", "comment", ""), "Első  nap");

  chat->SetDayComment(42, u"második", mar2);
  chat->DeleteDay(42, mar1);
  ASSERT_EQ(chat->Archive.size(), 3u);
  EXPECT_EQ(chat->Archive[0].MsgId, 3);
  EXPECT_EQ(chat->Archive[1].Offset, static_cast<long>(ArchiveRecord(3, 7, 0, 0, 0, "ismeretlen irány").size()));
  EXPECT_EQ(ini.ReadString("2024.03.01.", "comment", "nincs"), "nincs");
  EXPECT_EQ(ini.ReadString("2024.03.02.", "comment", ""), "második");
  auto reader = Make();
  ASSERT_EQ(reader->ListDays(42, 1000, days, texts), 2);
  EXPECT_EQ(texts[0], u"második");
}

// A comment whose line was cut shows the day's first message; writing another day's comment or
// deleting another day rewrites the comment file, and the cut one still shows no fragment. A
// whole comment with a cut duplicate behind it is the comment.
TEST_F(Chat, ACutDayCommentStaysUnshownWhenOtherDaysAreCommentedOrDeleted) {
  const double mar1 = 45352, mar2 = 45353, mar3 = 45354;
  const std::string archive = ArchiveRecord(1, -1, mar1 + 0.4, 0, 0, "első") +
                              ArchiveRecord(2, -1, mar2 + 0.4, 0, 0, "második") +
                              ArchiveRecord(3, -1, mar3 + 0.4, 0, 0, "harmadik");
  const std::string cutThird = "[2024.03.03.]\r\ncomment=harm";
  const struct {
    const char* what;
    std::string comments;
    std::function<void(TChatTools&)> change;
    std::vector<WideString> texts;
  } cases[] = {
      {"another day commented", cutThird, [&](TChatTools& c) { c.SetDayComment(42, u"hétfő", mar1); },
       {u"hétfő", u"második", u"harmadik"}},
      {"another day deleted", "[2024.03.02.]\r\ncomment=kedd\r\n" + cutThird,
       [&](TChatTools& c) { c.DeleteDay(42, mar2); }, {u"első", u"harmadik"}},
      {"a whole comment and a cut duplicate", "[2024.03.03.]\r\ncomment=szerda\r\ncomment=sze",
       [&](TChatTools& c) { c.SetDayComment(42, u"hétfő", mar1); }, {u"hétfő", u"második", u"szerda"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(folder() / "0000000042.cht", archive);
    WriteFileBytes(folder() / "0000000042.ini", c.comments);
    auto chat = Make();
    c.change(*chat);
    std::vector<TDateTime> days;
    std::vector<WideString> texts;
    chat->ListDays(42, 1000, days, texts);
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(chat->LastError, TChatTools::kReadError) << "the fragment is still in the file";
  }
  // Commenting the day itself makes its line whole.
  auto chat = Make();
  chat->SetDayComment(42, u"szerda", mar3);
  std::vector<TDateTime> days;
  std::vector<WideString> texts;
  chat->ListDays(42, 1000, days, texts);
  EXPECT_EQ(texts, (std::vector<WideString>{u"hétfő", u"második", u"szerda"}));
  EXPECT_EQ(chat->LastError, "");
  EXPECT_TRUE(shown.empty());
}

// Ids still in the queue of an earlier run may lie ahead of this run's clock (ids run ahead of it
// within a second): a receipt names its message by id alone, so none is handed out again.
TEST_F(Chat, IdsStillQueuedFromAnEarlierRunAreNotGivenAgain) {
  const auto queued = [](int32_t id) {
    return Int32(id) + Int32(6) + "NORMAL" + Int32(42) + Double(vcl::Now()) + Text("szia");
  };
  const int32_t ahead = kServiceTime + 30;
  WriteFileBytes(folder() / "queue.cht", queued(ahead) + queued(ahead - 20));
  auto chat = Make();
  ASSERT_EQ(chat->Queue.size(), 2u);
  ASSERT_TRUE(chat->Enqueue(42, "NORMAL", u"új"));
  EXPECT_GT(chat->Queue.back().MsgId, ahead);
}

// Ids are int32 in the files and on the wire, and 0 names every message of a partner: after a
// queued id at the top of the range, the ids start again below it (from the clock), never at an
// id still queued, and a restart reads them all back.
TEST_F(Chat, IdsNeverRunPastTheLargestIdNorRepeatAQueuedOne) {
  const auto queued = [](int32_t id) {
    return Int32(id) + Int32(6) + "NORMAL" + Int32(42) + Double(vcl::Now()) + Text("szia");
  };
  constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
  const int32_t clockId = kServiceTime;
  const std::vector<std::vector<int32_t>> cases = {
      {kTop},
      {kTop - 1},
      {kTop, clockId, clockId + 1},   // the clock's own ids are queued as well
      {clockId + 2, kTop, clockId},
  };
  for (const auto& ids : cases) {
    SCOPED_TRACE(::testing::PrintToString(ids));
    std::string bytes;
    for (int32_t id : ids) bytes += queued(id);
    WriteFileBytes(folder() / "queue.cht", bytes);
    auto chat = Make();
    ASSERT_EQ(chat->Queue.size(), ids.size());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(chat->Enqueue(42, "NORMAL", u"új"));
    auto again = Make();
    ASSERT_EQ(again->Queue.size(), ids.size() + 3);
    std::set<int32_t> seen;
    for (const TChatQueue& q : again->Queue) {
      EXPECT_GT(q.MsgId, 0);
      EXPECT_TRUE(seen.insert(q.MsgId).second) << "id " << q.MsgId << " twice in the queue";
    }
    // Sent as it is: the peer reads the id back from the payload.
    int32_t id = 0, partner = 0, age = 0;
    AnsiString kind;
    WideString text;
    while (again->NextToResend(id, kind, partner, text, age)) EXPECT_GT(id, 0);
  }
}

// A queued text whose bytes were not UTF-8 grows when it is encoded again: it is cut as the
// archive's are, so that the queue is saved again and no later message is lost with it.
TEST_F(Chat, AQueuedTextTooLongToEncodeAgainIsCutSoTheQueueIsSavedAgain) {
  constexpr size_t kRoom = TIOTools::kMaxStringLength;
  const std::string record =
      Int32(kServiceTime - 50) + Int32(6) + "NORMAL" + Int32(42) + Double(vcl::Now()) + Text(std::string(6000, '\xff'));
  WriteFileBytes(folder() / "queue.cht", record);
  {
    auto chat = Make();
    ASSERT_EQ(chat->Queue.size(), 1u);
    EXPECT_TRUE(chat->Enqueue(42, "NORMAL", u"utána"));
    EXPECT_TRUE(chat->MarkDelivered(chat->Queue.back().MsgId));
    EXPECT_TRUE(chat->Enqueue(42, "NORMAL", u"még egy"));
  }
  // After a restart the delivered message is not sent again, and the later one is still there.
  auto again = Make();
  ASSERT_EQ(again->Queue.size(), 2u);
  EXPECT_EQ(again->Queue[0].Text, WideString(kRoom / 3, u'\uFFFD'));
  EXPECT_EQ(again->Queue[1].Text, u"még egy");
  EXPECT_TRUE(shown.empty());
}

// ---------------------------------------------------------------- payloads

TEST_F(Chat, PayloadsAreParsedByTheirHead) {
  auto chat = Make();
  const struct {
    const char* what;
    std::string hex;
    const char* kind;
    int32_t id, age;
    std::u16string text;
  } cases[] = {
      {"normal", Hex("#NORMAL,12345,7#Szia!"), "NORMAL", 12345, 7, u"Szia!"},
      {"upper-case digits", "234E4F524D414C2C312C3223" + Hex("x"), "NORMAL", 1, 2, u"x"},
      {"any script", Hex("#NORMAL,5,0#Árvíztűrő 中文 日本語のテキスト"), "NORMAL", 5, 0,
       u"Árvíztűrő 中文 日本語のテキスト"},
      {"missed call", Hex("#NORMAL,9,1#$$$CALL$$$"), "NORMAL", 9, 1, u"<MSG#CHATMSG_CALL>"},
      {"read receipt", Hex("#READ,7,3#"), "READ", 7, 3, u"<MSG#CHATMSG_READ>"},
      {"normal without text", Hex("#NORMAL,7,3#"), "", 0, 0, u""},
      {"bad head", Hex("#WRITE,7,3#x"), "", 0, 0, u""},
      {"missing number", Hex("#NORMAL,7#x"), "", 0, 0, u""},
      {"not hex", "#NORMAL", "", 0, 0, u""},
      {"age from the future", Hex("#NORMAL,8,-50#x"), "NORMAL", 8, 0, u"x"},
      {"age of ages", Hex("#NORMAL,8,2000000000#x"), "NORMAL", 8, TChatTools::kMaxMessageAge, u"x"},
      {"number too large", Hex("#NORMAL,99999999999,1#x"), "", 0, 0, u""},
      {"odd last digit", Hex("#READ,1,1#") + "2", "READ", 1, 1, u"<MSG#CHATMSG_READ>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t id = -1, age = -1;
    WideString text = u"régi";
    EXPECT_EQ(chat->ParseMessage(c.hex, id, age, text), c.kind);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(age, c.age);
    EXPECT_EQ(text, c.text);
  }
  // The longest payload: bytes beyond it are not read.
  const std::string longText(5000, 'a');
  int32_t id, age;
  WideString text;
  ASSERT_EQ(chat->ParseMessage(Hex("#NORMAL,1,1#" + longText), id, age, text), "NORMAL");
  EXPECT_EQ(text.size(), TChatTools::kMaxPayload - std::string("#NORMAL,1,1#").size());
}

}  // namespace
