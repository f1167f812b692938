// The test media downloader: decoding and checking of media replies, the stored type of images,
// and the download pass against the test peer (cached media, one item a second, a stop in the
// middle of a pass).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ScpFixture.h"
#include "client/foundation/BinaryTools.h"
#include "client/tests/ThreadScpData.h"
#include "platform/vcl/Clock.h"
#include "testbed/scp/PeerCrypto.h"

namespace scpcommtest {
namespace {

using Fault = testbed::ScpPeer::Fault;
using testbed::peercrypto::Base64Encode;

// Polls every 2 ms of real time until pred holds, and returns false once boundMs has passed so
// that the caller's ASSERT reports the timeout.
bool EventuallyTrue(const std::function<bool()>& pred, int boundMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// An id of 0 stands for no medium: in the pacing test, items built with a 0 second id get one
// request each.
std::unique_ptr<TExercise> Grammar(int media1, int media2, int done = 0) {
  auto item = std::make_unique<TExercise>();
  item->ItemType = u"grammar";
  item->Done = done;
  auto& g = item->Data.emplace<TExerciseGrammar>();
  g.Media1Id = media1;
  g.Media2Id = media2;
  return item;
}

// The type decides whether a sound is fetched: kListenAndChoose is fetched, and 1 is not.
std::unique_ptr<TExercise> Word(int id, int type) {
  auto item = std::make_unique<TExercise>();
  item->ItemType = u"wordtest";
  auto& w = item->Data.emplace<TExerciseWordTest>();
  w.Id = id;
  w.Type = type;
  return item;
}

class ThreadScpDataTest : public ScpPeerTest {
 protected:
  // The peer serves 302.img as a GIF. The virtual clock is installed before any downloader exists,
  // so the pass's waits between items move only when the test calls Advance.
  void SetUp() override {
    ScpPeerTest::SetUp();
    scptest::PeerData::Put(tmp_ / "peerdata" / "media" / "302.img", gif_);
    clock_ = std::make_unique<vcl::ScopedVirtualClock>();
    fs::create_directories(tmp_ / "media");
    cache_ = OpenCache();
    scp_ = std::make_unique<TScpComm>(Host(), library_.string());
    // The test list's requests have loaded the library and logged in before a test runs.
    WideString list;
    AnsiString error;
    int code = 0;
    // If this fails, the test stops before any pass runs.
    ASSERT_TRUE(scp_->GetTestList(list, error, code));
  }
  void TearDown() override {
    // Teardown runs in reverse order: the connection and the cache are released before the clock
    // and the peer fixture.
    scp_.reset();
    cache_.reset();
    clock_.reset();
    ScpPeerTest::TearDown();
  }

  // Each call opens a separate handle on the same store; the stop test uses this to hold the lock
  // from outside the pass.
  std::unique_ptr<TBinaryTools> OpenCache() {
    return std::make_unique<TBinaryTools>((tmp_ / "media").u16string() + u"/", "scpdata",
                                          TBinaryTools::kFirstReadableTestMediaVersion);
  }
  // The pass writes log lines from its own thread, so they are added under mu_. items_ is shared
  // by pointer, so items must be pushed before Start.
  std::unique_ptr<TThreadScpData> Downloader() {
    return std::make_unique<TThreadScpData>(true, scp_.get(), cache_.get(), &items_,
                                            [this](const AnsiString& line) {
                                              std::lock_guard<std::mutex> g(mu_);
                                              log_.push_back(line);
                                            });
  }
  vcl::VirtualClock& Clock() { return **clock_; }
  // The pass is waiting before its next item.
  bool Waiting() { return EventuallyTrue([&] { return Clock().Sleepers() == 1; }); }
  // Runs the pass to its end, a second at a time.
  void RunToEnd(TThreadScpData& thread) {
    thread.Start();
    while (thread.Running) {
      // The clock is advanced only while the pass is asleep on it, so one 1000 ms step ends each
      // wait and no step is spent while the pass is busy.
      if (Clock().Sleepers() == 1) Clock().Advance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread.WaitFor();
  }
  // Returns "(none)" when nothing is cached; Search hands back a new[] buffer, which is deleted
  // here after it is copied.
  std::string Stored(int kind, int id, AnsiString* type = nullptr) {
    char* data = nullptr;
    int32_t length = 0;
    AnsiString name;
    if (!cache_->Search(id, kind, &data, length, name)) return "(none)";
    std::string bytes(data, length);
    delete[] data;
    if (type) *type = name;
    return bytes;
  }

  // These leading bytes are enough for RefineImageType to store the data as "gif".
  const std::string gif_ = "GIF89a\x01\x00\x01\x00";
  std::unique_ptr<vcl::ScopedVirtualClock> clock_;
  std::unique_ptr<TBinaryTools> cache_;
  std::unique_ptr<TScpComm> scp_;
  TExerciseList items_;
};

TEST_F(ThreadScpDataTest, DecodesCheckedRepliesOnly) {
  const std::string hello = "hello world";  // MD5 5eb63bbbe01eeed093cb22bb8f5acdc3
  const std::string hello12 = "hello world!";
  const std::string jfif = std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11);
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
  // Traced from the cases: the fields are type, hash and length. An upper-case hash fails; an
  // empty hash or length skips that check; a length of 10 keeps the first 10 of 12 bytes, while 14
  // or -1 fail. Only an img type is refined from the header bytes, and unknown headers stay "img";
  // other types are stored in lower case.
  struct Case {
    std::string reply;
    bool ok;
    std::string data, stored;  // the bytes and the type they are stored under
  } cases[] = {
      {"MP3|5eb63bbbe01eeed093cb22bb8f5acdc3|11|" + Base64Encode(hello), true, hello, "mp3"},
      {"mp3|5EB63BBBE01EEED093CB22BB8F5ACDC3|11|" + Base64Encode(hello), false, "", ""},
      {"mp3|5eb63bbbe01eeed093cb22bb8f5acdc3||" + Base64Encode(hello12), false, "", ""},
      {"mp3||10|" + Base64Encode(hello12), true, "hello worl", "mp3"},
      {"mp3||14|" + Base64Encode(hello12), false, "", ""},
      {"mp3||-1|" + Base64Encode(hello12), false, "", ""},
      {Base64Encode(hello), true, hello, ""},  // no fields at all: all of it is the data
      {"img|||" + Base64Encode("BM\x36\x00"), true, "BM\x36\x00", "bmp"},
      {"img|||" + Base64Encode(jfif), true, jfif, "jpg"},
      {"img|||" + Base64Encode(png), true, png, "png"},
      {"IMG|||" + Base64Encode(gif_), true, gif_, "gif"},
      {"img|||" + Base64Encode("JFIF"), true, "JFIF", "img"},
      {"wav|||" + Base64Encode("BM"), true, "BM", "wav"},
  };
  TThreadScpData thread(true, scp_.get(), cache_.get(), &items_);
  for (const auto& c : cases) {
    // The data starts as "old", so a decode that did not write the data would fail the comparison.
    AnsiString data = "old", type;
    ASSERT_EQ(thread.DecodeMedia(c.reply, data, type), c.ok) << c.reply;
    if (!c.ok) continue;
    EXPECT_EQ(data, c.data) << c.reply;
    EXPECT_EQ(TThreadScpData::RefineImageType(type, data), c.stored) << c.reply;
  }
}

TEST_F(ThreadScpDataTest, PassFetchesWhatIsMissingAndSkipsWhatIsCached) {
  // Storing 302 beforehand marks it as cached, so the first item should fetch only 301.
  ASSERT_TRUE(cache_->Lock());
  ASSERT_TRUE(cache_->Add(302, TThreadScpData::kKindGrammar, "gif", gif_.data(), static_cast<int32_t>(gif_.size()), 0));
  cache_->UnLock();
  items_.push_back(Grammar(301, 302));
  items_.push_back(Grammar(303, 0, 1));  // done: skipped
  items_.push_back(Word(77, TThreadScpData::kListenAndChoose));
  items_.push_back(Word(78, 1));  // no sound asked for this kind
  auto thread = Downloader();
  RunToEnd(*thread);

  std::vector<std::pair<int, std::string>> asked;
  // The expected list is exactly 301 and then 77, which shows that 302 (cached), 303 (done) and 78
  // were never requested.
  for (const auto& r : peer_->Requests())
    if (r.word == "CMD" && (r.command == 13013 || r.command == 13005)) asked.push_back({r.command, r.fields.at("ID")});
  EXPECT_EQ(asked, (std::vector<std::pair<int, std::string>>{{13013, "301"}, {13005, "77"}}));
  AnsiString type;
  EXPECT_EQ(Stored(TThreadScpData::kKindGrammar, 301, &type), data_.picture);
  EXPECT_EQ(type, "png");
  EXPECT_EQ(Stored(TThreadScpData::kKindWordSound, 77, &type), data_.sound);
  EXPECT_EQ(type, "mp3");
  EXPECT_TRUE(Logged("ThreadScpData: Try GetBinaryData(301,grammar)"));
  EXPECT_TRUE(Logged("ThreadScpData: Try GetBinaryData(77,wordtest) DECODE OK"));
  const auto log = Log();
  // The GET OK line ends with a length that depends on the reply, so only its start is matched.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const AnsiString& l) {
    return l.rfind("ThreadScpData: Try GetBinaryData(301,grammar) GET OK (len=", 0) == 0;
  }));

  // The store keeps them for the next test: a second pass asks for nothing.
  const size_t before = peer_->Requests().size();
  auto again = Downloader();
  RunToEnd(*again);
  EXPECT_EQ(peer_->Requests().size(), before);
}

TEST_F(ThreadScpDataTest, AGrammarMediumAndAWordSoundOfOneIdBothStay) {
  // Both id 77 entries are stored under different kinds, so neither one replaces the other.
  scptest::PeerData::Put(tmp_ / "peerdata" / "media" / "77.img", gif_);
  items_.push_back(Grammar(77, 0));
  items_.push_back(Word(77, TThreadScpData::kListenAndChoose));
  auto thread = Downloader();
  RunToEnd(*thread);
  EXPECT_EQ(Stored(TThreadScpData::kKindGrammar, 77), gif_);
  EXPECT_EQ(Stored(TThreadScpData::kKindWordSound, 77), data_.sound);

  // Nothing is missing, so a second pass asks for nothing.
  const size_t before = peer_->Requests().size();
  auto again = Downloader();
  RunToEnd(*again);
  EXPECT_EQ(peer_->Requests().size(), before);
}

TEST_F(ThreadScpDataTest, AtMostOneItemASecond) {
  items_.push_back(Grammar(301, 0));
  items_.push_back(Grammar(302, 0));
  items_.push_back(Grammar(304, 0));  // the service has none
  auto thread = Downloader();
  thread->Start();
  // For each item, after 999 ms the pass is still waiting and has sent n-1 requests; the last 1 ms
  // lets it send request n. The peer has no file for 304, so that fetch fails and nothing is
  // stored for it.
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(Waiting());
    Clock().Advance(999);
    ASSERT_TRUE(Waiting());
    EXPECT_EQ(peer_->Count("CMD", 13013), n - 1);
    Clock().Advance(1);
    ASSERT_TRUE(EventuallyTrue([&] { return peer_->Count("CMD", 13013) == n; }));
  }
  ASSERT_TRUE(EventuallyTrue([&] { return !thread->Running; }));
  EXPECT_TRUE(Logged("ThreadScpData: Try GetBinaryData(304,grammar) GET FAIL"));
  EXPECT_EQ(Stored(TThreadScpData::kKindGrammar, 302), gif_);
  EXPECT_EQ(Stored(TThreadScpData::kKindGrammar, 304), "(none)");
}

TEST_F(ThreadScpDataTest, StopEndsThePassAfterTheCurrentItemAndFreesTheCache) {
  items_.push_back(Grammar(301, 0));
  items_.push_back(Grammar(302, 0));
  // The peer holds the first request open, so Stop arrives while the pass is still inside item
  // 301.
  peer_->SetFault(Fault::kHold, "13013");
  auto thread = Downloader();
  thread->Start();
  ASSERT_TRUE(Waiting());
  Clock().Advance(1000);
  ASSERT_TRUE(peer_->WaitHeld(1, 30000));
  // Stop comes before Release: the held item still completes and is stored, but 302 is never
  // requested.
  thread->Stop();
  peer_->Release();
  thread->WaitFor();
  EXPECT_FALSE(thread->Running);
  EXPECT_EQ(peer_->Count("CMD", 13013), 1);
  EXPECT_EQ(Stored(TThreadScpData::kKindGrammar, 301), data_.picture);

  // The lock is free again; while another holds it, a pass ends at once.
  auto other = OpenCache();
  // The other handle now holds the lock, so the new pass cannot take it and ends without sending
  // any request.
  ASSERT_TRUE(other->Lock());
  auto blocked = Downloader();
  blocked->Start();
  ASSERT_TRUE(EventuallyTrue([&] { return !blocked->Running; }));
  EXPECT_EQ(peer_->Count("CMD", 13013), 1);
  other->UnLock();
}

}  // namespace
}  // namespace scpcommtest
