// The media download threads against the reference service with its demo data: filling empty
// caches, following the server's deletions and changes, failures that must not look complete,
// fail-over to the second host, stopping and pausing.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "StoreFixture.h"
#include "client/foundation/MediaThreads.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/Clock.h"
#include "testbed/Testbed.h"

namespace {

using namespace mediatest;

// Polls pred until it holds, for at most a generous bound of real time.
bool WaitUntil(const std::function<bool()>& pred) {
  // The deadline uses the real steady clock, not the vcl clock, so the time skipped by
  // InstantSleepClock does not shorten it. A false result lets callers ASSERT instead of hanging.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Sleeps pass at once (they move this clock forward); timed waits take real time. So the
// threads' ten-second start and their pauses cost nothing, while time-outs stay real.
class InstantSleepClock final : public vcl::Clock {
 public:
  // Adding the skipped milliseconds makes code that measures elapsed time through the clock see
  // each Sleep as fully passed. For example, after three Sleep(100) calls, TickMs reads real time
  // plus 300.
  uint64_t TickMs() override { return real_.TickMs() + skipped_.load(); }
  int64_t WallMs() override { return real_.WallMs() + static_cast<int64_t>(skipped_.load()); }
  // The sleep does not block. Yielding still gives other threads a turn, so a loop made only of
  // sleeps does not starve them.
  void Sleep(uint32_t ms) override {
    skipped_ += ms;
    std::this_thread::yield();
  }
  // Condition waits go to the real clock, so a timed wait lasts its full timeoutMs.
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
               const std::function<bool()>& pred) override {
    return real_.WaitFor(cv, lock, timeoutMs, pred);
  }

 private:
  vcl::SystemClock real_;
  // This is atomic because the worker threads call Sleep while other threads read TickMs and
  // WallMs.
  std::atomic<uint64_t> skipped_{0};
};

// key1 is the entry's own key and key2 its word key, which is 0 for pictures. lang is empty for
// pictures, time is in Unix seconds, and data holds the decoded blob bytes.
struct MediaRow {
  int64_t key1 = 0, key2 = 0;
  std::string lang;
  int32_t time = 0;
  std::string data;
};

// A null format makes MakeThread build a TThreadPicture and makes ServerRows drop the word and
// language columns.
struct KindCase {
  const char* what;
  const char* store;
  const char* format;  // null: pictures
  const char* info;
  const char* data;
  const char* key;
};
const KindCase kKinds[] = {
    {"MP3 voices", "voice", "mp3", "hang_info", "hang_data", "id_forditas"},
    {"speech-codec voices", "voicespx", "spx", "hang_info_spx", "hang_data_spx", "id_forditas"},
    {"pictures", "picture", nullptr, "kep_info", "kep_data", "id_szo"},
};

class MediaThreads : public StoreTest {
 public:
  // The clock is installed before the testbed and any thread start. The testbed's CA file is
  // trusted so that the second host, reached over HTTPS, can answer. host1_ is the plain HTTP
  // address and host2_ the HTTPS one.
  void SetUp() override {
    StoreTest::SetUp();
    vcl::SetClock(&clock_);
    testbed::Options options;
    options.dir = tmp_.path() / "testbed";
    options.seed = testbed::Seed::Demo;
    tb_ = std::make_unique<testbed::Testbed>(options);
    tb_->Start();
    net::SetTrustedCaFile(tb_->CaFile().string());
    host1_ = tb_->HttpAddress();
    host2_ = tb_->HttpsAddress();
  }
  // Undoes SetUp in reverse order: the testbed stops before the CA file and the clock are reset.
  void TearDown() override {
    tb_->Stop();
    net::SetTrustedCaFile("");
    vcl::SetClock(nullptr);
  }

  // What the service holds, read through its gateway (data as hex, which any backend gives).
  std::map<int64_t, MediaRow> ServerRows(const KindCase& k, bool withData = true) {
    // The voice form reads the word key and language, while the picture form puts a constant 0 and
    // an empty string in their place, so every row has five fields. The language filter keeps only
    // hun, eng and bre, so a German voice never appears among the expected rows. The LEFT JOIN
    // keeps catalogue rows whose blob is gone, with empty hex data.
    const bool voices = k.format != nullptr;
    const std::string sql =
        std::string("SELECT i.") + k.key + (voices ? ", i.id_szo, i.lang" : ", 0, ''") +
        ", unix_timestamp(i.modified), hex(d.data) FROM " + k.info + " i LEFT JOIN " + k.data + " d USING (" +
        k.key + ") WHERE i.deleted=0" + (voices ? " AND lower(i.lang) IN ('hun','eng','bre')" : "");
    // EXPECT rather than ASSERT, since this function returns a value; a failed call leaves a body
    // that is parsed as it is.
    testbed::GatewayOutcome out = tb_->Execute("maribunda_bin", "OpenSQL", sql);
    EXPECT_TRUE(out.ok) << out.error;
    std::map<int64_t, MediaRow> rows;
    size_t start = 0;
    while (start < out.body.size()) {
      // The last line may lack a CRLF; it then runs to the end of the body.
      size_t end = out.body.find("\r\n", start);
      if (end == std::string::npos) end = out.body.size();
      // Numbers, a language code and hex digits: no field holds a comma or a quote.
      std::vector<std::string> f;
      std::string line = out.body.substr(start, end - start);
      // The <= lets an empty last field still count. Tracing "5,101,eng,9," gives the fields 5,
      // 101, eng, 9 and an empty one: the last comma is at 11, so a becomes 12, find fails, and an
      // empty field is pushed.
      for (size_t a = 0; a <= line.size();) {
        size_t b = line.find(',', a);
        if (b == std::string::npos) b = line.size();
        std::string field = line.substr(a, b - a);
        if (field.size() >= 2 && field.front() == '"') field = field.substr(1, field.size() - 2);
        f.push_back(field);
        a = b + 1;
      }
      // When the line had no CRLF, start ends up two past the size, which ends the loop.
      start = end + 2;
      // Any line with another field count, an empty line included, is reported and skipped.
      if (f.size() != 5) {
        ADD_FAILURE() << "row: " << line;
        continue;
      }
      MediaRow r;
      r.key1 = std::stoll(f[0]);
      r.key2 = std::stoll(f[1]);
      r.lang = f[2];
      r.time = static_cast<int32_t>(std::stoll(f[3]));
      if (withData)
        for (size_t h = 0; h + 1 < f[4].size(); h += 2) r.data += static_cast<char>(std::stoi(f[4].substr(h, 2), nullptr, 16));
      rows[r.key1] = r;
    }
    return rows;
  }

  void Exec(const std::string& statements) {
    ASSERT_TRUE(tb_->Execute("maribunda_bin", "ExecSQL", statements).ok) << statements;
  }

  std::unique_ptr<TMediaThread> MakeThread(const KindCase& k, TBinaryTools& store) {
    // The worker thread calls this. Lines are kept under mu_, and onLog_ runs inside the same
    // lock, so a test's hook sees lines one at a time, in order.
    auto log = [this](const AnsiString& line) {
      std::lock_guard<std::mutex> g(mu_);
      threadLog_.push_back(line);
      if (onLog_) onLog_(line);
    };
    if (k.format)
      return std::make_unique<TThreadVoice>(true, host1_, "http", host2_, "https", k.format, &store, "HUN", "eng", log);
    return std::make_unique<TThreadPicture>(true, host1_, "http", host2_, "https", &store, log);
  }

  // One whole run, waited for.
  void RunOnce(TMediaThread& thread) {
    // WaitFor blocks until the run has ended, so counters read afterwards are final.
    thread.Start();
    thread.WaitFor();
  }

  // The store holds exactly the service's media, each under its keys, name and time.
  void ExpectStoreMatches(TBinaryTools& store, const std::map<int64_t, MediaRow>& rows) {
    int64_t* keys = nullptr;
    int32_t* times = nullptr;
    // The store allocates both arrays; they are freed here with delete[] after the loop.
    const int n = store.GetKeysAndTimes(keys, times);
    EXPECT_EQ(static_cast<size_t>(n), rows.size());
    for (int i = 0; i < n; ++i) {
      const auto it = rows.find(keys[i]);
      ASSERT_NE(it, rows.end()) << keys[i];
      EXPECT_EQ(times[i], it->second.time);
    }
    delete[] keys;
    delete[] times;
    for (const auto& [key, row] : rows) {
      char* data = nullptr;
      int32_t length = 0;
      AnsiString name;
      // Each expected row is looked up by both keys; its stored name must equal the language,
      // which is empty for pictures.
      ASSERT_TRUE(store.Search(key, row.key2, &data, length, name)) << key;
      EXPECT_EQ(std::string(data, static_cast<size_t>(length)), row.data) << key;
      EXPECT_EQ(name, row.lang);
      delete[] data;
    }
  }

  int Statements(const std::string& cmd) {
    int n = 0;
    // Counts the gateway statements recorded since the last ClearStatements, so a count covers
    // just one run.
    for (const auto& s : tb_->Statements()) n += s.cmd == cmd;
    return n;
  }

  // An integer percentage, with -1 when the catalogue count is zero, which avoids a division. For
  // example, 45 of 50 gives 90.
  static int Percent(TMediaThread& t) { return t.ServerCount ? t.LocalCount * 100 / t.ServerCount : -1; }

  InstantSleepClock clock_;
  std::unique_ptr<testbed::Testbed> tb_;
  AnsiString host1_, host2_;
  std::vector<AnsiString> threadLog_;
  std::function<void(const AnsiString&)> onLog_;
};

TEST_F(MediaThreads, FillEmptyCachesFollowDeletionsAndChangesAndFetchOnlyWhatChanged) {
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.what);
    if (k.format) {
      // A British voice comes with the English ones; a German one is not for this training.
      Exec(std::string("INSERT INTO ") + k.info + " (id_forditas, id_szo, lang, modified, deleted) VALUES " +
           "(990001, 101, 'bre', '2024-01-15 10:00:00', 0), (990002, 101, 'deu', '2024-01-15 10:00:00', 0)\r\n" +
           "INSERT INTO " + k.data + " (id_forditas, data) VALUES (990001, 'bre voice'), (990002, 'deu voice')");
    }
    // Read after the inserts, so the British voice 990001 is expected while the German 990002 is
    // filtered out.
    const auto before = ServerRows(k);
    ASSERT_GE(before.size(), 20u);
    auto store = Open(k.store);
    // A voice of a language the training does not learn is dropped by the first run.
    {
      ASSERT_TRUE(store->Lock());
      // Key 999999 is not on the service, so the count check in ExpectStoreMatches fails unless
      // the run removes it.
      ASSERT_TRUE(store->Add(999999, 1, "deu", "old", 3, 1));
      store->UnLock();
    }
    // Cleared here so that the OpenBLOB count covers the first run only: one request per entry,
    // since none is stored yet.
    tb_->ClearStatements();
    {
      auto thread = MakeThread(k, *store);
      RunOnce(*thread);
      EXPECT_TRUE(thread->Compared);
      EXPECT_EQ(thread->ServerCount, static_cast<int32_t>(before.size()));
      EXPECT_EQ(thread->LocalCount, thread->ServerCount);
      EXPECT_EQ(Percent(*thread), 100);
    }
    EXPECT_EQ(Statements("OpenBLOB"), static_cast<int>(before.size()));
    ExpectStoreMatches(*store, before);
    EXPECT_FALSE(Has(std::string(k.store) + ".lck"));
    if (k.format) {
      EXPECT_TRUE(store->Exists(990001));
      EXPECT_FALSE(store->Exists(990002));
      // The English voice of word 101 leads to its British one.
      int64_t engOf101 = 0, bre = 0;
      for (const auto& [key, row] : before)
        if (row.key2 == 101 && row.lang == "eng") engOf101 = key;
      ASSERT_NE(engOf101, 0);
      EXPECT_TRUE(store->FindBRE(engOf101, bre));
      EXPECT_EQ(bre, 990001);
    }

    // The server deletes two, changes one; the next run follows and fetches only the changed one.
    auto it = before.begin();
    // The first two keys are taken, then ++it skips the third: it++ returns the first and moves to
    // the second, it++ returns the second and moves to the third, and ++it returns the fourth.
    const int64_t gone1 = (it++)->first, gone2 = (it++)->first, changed = (++it)->first;
    const std::string where = std::string(" WHERE ") + k.key + "=";
    // The changed entry gets a later time and new bytes, so only the time can tell the run to
    // fetch it again.
    Exec(std::string("UPDATE ") + k.info + " SET deleted=1" + where + std::to_string(gone1) + "\r\n" + "UPDATE " +
         k.info + " SET deleted=1" + where + std::to_string(gone2) + "\r\n" + "UPDATE " + k.info +
         " SET modified='2025-03-01 08:00:00'" + where + std::to_string(changed) + "\r\n" + "UPDATE " + k.data +
         " SET data=X'0102030405'" + where + std::to_string(changed));
    const auto after = ServerRows(k);
    ASSERT_EQ(after.size(), before.size() - 2);
    ASSERT_EQ(after.at(changed).data, std::string("\x01\x02\x03\x04\x05", 5));
    tb_->ClearStatements();
    {
      auto thread = MakeThread(k, *store);
      RunOnce(*thread);
      EXPECT_EQ(thread->ServerCount, static_cast<int32_t>(after.size()));
      EXPECT_EQ(thread->LocalCount, thread->ServerCount);
    }
    // Exactly one request: unchanged entries are kept, and deleted ones are dropped without any
    // request.
    EXPECT_EQ(Statements("OpenBLOB"), 1);
    ExpectStoreMatches(*store, after);
    EXPECT_TRUE(Reports().empty());
  }
}

TEST_F(MediaThreads, ARunWithFailedBlobsDoesNotClaimCompletionAndTheNextFillsTheGaps) {
  const KindCase& k = kKinds[0];
  const auto all = ServerRows(k);
  // One blob in ten is missing on the service: its request fails on both hosts.
  int failing = 0;
  std::string drop;
  for (const auto& [key, row] : all) {
    // Keys ending in 3 are the ones whose blob is removed; failing counts them for the checks
    // below.
    if (key % 10 != 3) continue;
    drop += (drop.empty() ? "" : "\r\n") + std::string("DELETE FROM hang_data WHERE id_forditas=") + std::to_string(key);
    ++failing;
  }
  ASSERT_GT(failing, 0);
  // A copy of every blob, so the missing ones can be restored for the second run.
  Exec("CREATE TABLE hang_data_kept AS SELECT * FROM hang_data");
  // Only the data rows go, so the catalogue still lists these entries and ServerCount stays at the
  // full size.
  Exec(drop);

  auto store = Open(k.store);
  {
    auto thread = MakeThread(k, *store);
    RunOnce(*thread);
    EXPECT_TRUE(thread->Compared);
    EXPECT_EQ(thread->ServerCount, static_cast<int32_t>(all.size()));
    EXPECT_EQ(thread->LocalCount, thread->ServerCount - failing);
    EXPECT_LT(Percent(*thread), 100);
  }
  // After the first run, the store holds exactly the keys whose blob was still there.
  for (const auto& [key, row] : all) EXPECT_EQ(store->Exists(key), key % 10 != 3) << key;

  Exec("DELETE FROM hang_data\r\nINSERT INTO hang_data SELECT * FROM hang_data_kept");
  tb_->ClearStatements();
  {
    auto thread = MakeThread(k, *store);
    RunOnce(*thread);
    EXPECT_EQ(thread->LocalCount, thread->ServerCount);
  }
  // The second run asks only for the gaps: one OpenBLOB per blob that failed before.
  EXPECT_EQ(Statements("OpenBLOB"), failing);
  ExpectStoreMatches(*store, all);
}

TEST_F(MediaThreads, TheSecondHostServesWhenTheFirstFails) {
  const KindCase& k = kKinds[2];
  // Every request to the first host (plain HTTP) is refused; the second (HTTPS) answers.
  tb_->AddFault({testbed::FaultKind::Refuse, 100000, 0, 500, "", tb_->HttpPort()});
  auto store = Open(k.store);
  auto thread = MakeThread(k, *store);
  RunOnce(*thread);
  EXPECT_EQ(thread->LocalCount, thread->ServerCount);
  EXPECT_GT(thread->ServerCount, 0);
  ExpectStoreMatches(*store, ServerRows(k));
  bool viaTls = false;
  // At least one blob must have come over TLS, which shows the second host was really used.
  for (const auto& r : tb_->Requests()) viaTls |= r.tls && r.cmd == "OpenBLOB";
  EXPECT_TRUE(viaTls);
}

TEST_F(MediaThreads, CataloguesThatFailOrAreEmpty) {
  const KindCase& k = kKinds[2];
  const struct {
    const char* what;
    std::function<void(MediaThreads&)> make;
    bool compared;
    int32_t serverCount;  // -1: any
  } rows[] = {
      {"both hosts answer an error page",
       [](MediaThreads& t) { t.tb_->AddFault({testbed::FaultKind::HtmlErrorPage, 2, 0, 500, "", 0}); }, false, 0},
      {"the gateway answers -1",
       [](MediaThreads& t) { t.Exec("ALTER TABLE kep_info RENAME TO kep_info_away"); }, false, 1},
      {"an empty answer from a service that has pictures",
       [](MediaThreads& t) { t.tb_->AddFault({testbed::FaultKind::EmptyBody, 1, 0, 500, "", 0}); }, false, 0},
      {"a service that really has none", [](MediaThreads& t) { t.Exec("UPDATE kep_info SET deleted=1"); }, true, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // The directory is rebuilt for each row, so every case starts from a store that holds only key
    // 7.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto store = Open(k.store);
    ASSERT_TRUE(store->Lock());
    ASSERT_TRUE(store->Add(7, "kept", 4, 1));
    store->UnLock();
    r.make(*this);
    auto thread = MakeThread(k, *store);
    RunOnce(*thread);
    EXPECT_EQ(thread->Compared, r.compared);
    EXPECT_EQ(thread->ServerCount, r.serverCount);
    EXPECT_EQ(thread->LocalCount, 0);
    EXPECT_EQ(Found(*store, 7), "kept");  // nothing is removed on a catalogue without entries
    // Restores the service for the next row. The rename back is not asserted, because only the
    // second row renamed the table.
    tb_->ClearFaults();
    tb_->Execute("maribunda_bin", "ExecSQL", "ALTER TABLE kep_info_away RENAME TO kep_info");  // the second row's
    Exec("UPDATE kep_info SET deleted=0");
  }
}

TEST_F(MediaThreads, AThreadThatFreesItselfHandsItsFinalCountersToItsEndHandler) {
  // As the main window runs them: created waiting, idle priority, freeing itself, resumed.
  auto store = Open("picture");
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
  int32_t server = -1, local = -1;
  std::string log;  // the run's own lines: why a picture was not stored, should one be missing
  // The thread is created with new and deletes itself, so after it ends only the handler's copies
  // of its counters can be read.
  auto* thread = new TThreadPicture(true, host1_, "http", host2_, "https", store.get(), [&](const AnsiString& line) {
    std::lock_guard<std::mutex> g(m);
    log += line + "\n";
  });
  thread->SetPriority(vcl::tpIdle);
  thread->SetFreeOnTerminate(true);
  // The sender is read here, before the thread frees itself. The values are copied under the mutex
  // and the waiter is woken.
  thread->SetOnTerminate([&](vcl::TObject* sender) {
    auto* t = static_cast<TThreadPicture*>(sender);
    std::lock_guard<std::mutex> g(m);
    server = t->ServerCount;
    local = t->LocalCount;
    ended = true;
    cv.notify_all();
  });
  thread->Resume();
  std::unique_lock<std::mutex> lk(m);
  ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(60), [&] { return ended; }));
  // Only the count matters here, so the blobs are not decoded.
  EXPECT_EQ(static_cast<size_t>(server), ServerRows(kKinds[2], false).size());
  EXPECT_EQ(local, server) << log;
}

TEST_F(MediaThreads, ALockedStoreEndsTheRunAtOnce) {
  auto holder = Open("voice");
  // Another handle on the same store holds the lock, so the run cannot take the store and must end
  // before any request.
  ASSERT_TRUE(holder->Lock());
  auto store = Open("voice");
  tb_->ClearStatements();
  auto thread = MakeThread(kKinds[0], *store);
  RunOnce(*thread);
  EXPECT_FALSE(thread->Compared);
  EXPECT_TRUE(tb_->Requests().empty());
  holder->UnLock();
}

TEST_F(MediaThreads, StoppedDuringTheFirstTenSecondsItNeverTakesTheStore) {
  // A virtual clock replaces the instant one for this test: sleeps now block until Advance moves
  // time on.
  vcl::ScopedVirtualClock virt;
  auto store = Open("picture");
  auto thread = MakeThread(kKinds[2], *store);
  thread->Start();
  // Two of the hundred waits pass, then the stop request.
  for (int i = 0; i < 2; ++i) {
    // Waits until the thread is parked in its sleep, so each Advance ends exactly one wait.
    ASSERT_TRUE(WaitUntil([&] { return virt->Sleepers() == 1; }));
    virt->Advance(100);
  }
  ASSERT_TRUE(WaitUntil([&] { return virt->Sleepers() == 1; }));
  thread->Terminate();
  // Advancing wakes the sleeping thread, which should then see the stop request instead of going
  // on.
  virt->Advance(100);
  thread->WaitFor();
  EXPECT_FALSE(Logged("TBinaryTools::Lock picture"));
  EXPECT_TRUE(tb_->Requests().empty());
}

TEST_F(MediaThreads, AStopEndsTheRunInTheMiddleOfATransfer) {
  const KindCase& k = kKinds[0];
  auto store = Open(k.store);
  // The catalogue comes through; then a blob's reply stalls after its headers.
  onLog_ = [this](const AnsiString& line) {
    if (line.rfind("ThreadVoice Found mp3 on Server", 0) == 0)
      tb_->AddFault({testbed::FaultKind::StallAfterHeaders, 1, 0, 500, "", 0});
  };
  auto thread = MakeThread(k, *store);
  thread->Start();
  ASSERT_TRUE(tb_->WaitForStalled(1, std::chrono::seconds(60)));
  thread->Terminate();
  // Well within the requests' idle time-out: the stop cuts the transfer.
  ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }));
  thread->WaitFor();
  EXPECT_LT(thread->LocalCount, thread->ServerCount);
  // Released only after the thread has ended, so the stalled reply cannot have let the run finish.
  tb_->ReleaseStalled();
  // The store was given back with what the run stored.
  auto other = Open(k.store);
  // A second handle can take the lock, which shows the stopped run released the store.
  EXPECT_TRUE(other->Lock());
  other->UnLock();
  EXPECT_TRUE(Reports().empty());
}

TEST_F(MediaThreads, APausedRunWaitsAndGoesOnWhenResumed) {
  const KindCase& k = kKinds[1];
  auto store = Open(k.store);
  TMediaThread* t = nullptr;
  std::mutex m;
  std::condition_variable cv;
  bool paused = false;
  onLog_ = [&](const AnsiString& line) {
    if (line.rfind("ThreadVoice Found spx on Server", 0) != 0) return;
    // t was set before Start, so the hook can reach the thread. Pausing before signalling means no
    // blob is fetched before the check below.
    t->Suspend();  // on the thread itself: its next step parks
    std::lock_guard<std::mutex> g(m);
    paused = true;
    cv.notify_all();
  };
  auto thread = MakeThread(k, *store);
  t = thread.get();
  thread->Start();
  {
    std::unique_lock<std::mutex> lk(m);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(60), [&] { return paused; }));
  }
  EXPECT_EQ(Statements("OpenBLOB"), 0);
  EXPECT_FALSE(thread->Compared);
  thread->Resume();
  thread->WaitFor();
  EXPECT_EQ(thread->LocalCount, thread->ServerCount);
  ExpectStoreMatches(*store, ServerRows(k));
}

TEST_F(MediaThreads, APausedRunStillStops) {
  const KindCase& k = kKinds[0];
  auto store = Open(k.store);
  auto thread = MakeThread(k, *store);
  // Suspended before it starts and stopped while paused: WaitFor must still return, with no lock
  // taken and no request sent.
  thread->Suspend();
  thread->Start();
  thread->Terminate();
  thread->WaitFor();
  EXPECT_TRUE(tb_->Requests().empty());
  EXPECT_FALSE(Logged("TBinaryTools::Lock voice"));
}

}  // namespace
