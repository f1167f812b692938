#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/foundation/ActionLog.h"
#include "client/foundation/FileSystem.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "support/ClockDriving.h"
#include "support/TempDir.h"
#include "testbed/Testbed.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the gateway: records what it is asked to store, answers as told, and can hold a
// background upload until the test lets it go.
class FakeGateway {
 public:
  // A background upload may be held; the upload now is answered at once.
  bool Upload(const AnsiString& statements, bool mayHold) {
    std::unique_lock lock(mu_);
    calls_.push_back(statements);
    entered_ = true;
    cv_.notify_all();
    if (mayHold) cv_.wait(lock, [&] { return !hold_; });
    ++returned_;
    cv_.notify_all();
    return accept_;
  }
  // Waits (in real time, generously) until that many uploads have returned.
  bool WaitReturned(int count) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return returned_ >= count; });
  }
  void SetAccept(bool a) {
    std::lock_guard lock(mu_);
    accept_ = a;
  }
  void Hold() {
    std::lock_guard lock(mu_);
    hold_ = true;
    entered_ = false;
  }
  void Release() {
    std::lock_guard lock(mu_);
    hold_ = false;
    cv_.notify_all();
  }
  bool Entered() {
    std::lock_guard lock(mu_);
    return entered_;
  }
  std::vector<AnsiString> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<AnsiString> calls_;
  bool accept_ = true;
  bool hold_ = false;
  bool entered_ = false;
  int returned_ = 0;
};

// Moves virtual time while somebody waits on the clock, as the program's own clock would, but
// never past a sleeper that the last step released and that has not run yet (on a loaded machine
// a step per millisecond would otherwise add its own time to what the code waited).
class ClockRunner {
 public:
  explicit ClockRunner(vcl::VirtualClock& clock) : clock_(clock), thread_([this] {
    testsupport::SleeperGate gate;
    while (!stop_) {
      if (gate.Sleepers(clock_) > 0) clock_.Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }) {}
  ~ClockRunner() {
    stop_ = true;
    thread_.join();
  }

 private:
  vcl::VirtualClock& clock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < text.size()) {
    const size_t e = text.find("\r\n", p);
    lines.push_back(text.substr(p, e == std::string::npos ? std::string::npos : e - p));
    if (e == std::string::npos) break;
    p = e + 2;
  }
  return lines;
}

// The action code of one logger line: "... and action=<code>)<n>".
int CodeOf(const std::string& line) {
  const size_t at = line.rfind(" and action=");
  return at == std::string::npos ? -1 : std::stoi(line.substr(at + 12));
}

// One logger line as the statement writes it: stored while fewer than nth rows of it are there.
std::string LoggerLine(int user, const std::string& time, int code, int nth) {
  const std::string u = std::to_string(user), c = std::to_string(code);
  return "INSERT INTO logger (id_users_lang,actiontime,action) SELECT " + u + "," + time + "," + c +
         " FROM DUAL WHERE (SELECT count(*) FROM logger WHERE id_users_lang=" + u + " and actiontime=" + time +
         " and action=" + c + ")<" + std::to_string(nth);
}
std::string At(int64_t second) { return "from_unixtime(" + std::to_string(second) + ")"; }

// The service's time the fixture's owner knows, as the main window knows it from the login.
constexpr int64_t kServiceBase = 1760000000;

class ActionLogTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    app_ = std::make_unique<vcl::TApplication>();
    clock_ = std::make_unique<vcl::ScopedVirtualClock>();
    fs::create_directories(tmp_.path() / "AllUsers");
    programLog_.SetFolder(foundation::FromFsPath((tmp_.path() / "AllUsers").string() + "/"));
    TActionLog::TUploader uploader;
    uploader.Now = [this](const AnsiString& s, uint32_t) { return gateway_.Upload(s, false); };
    uploader.Background = [this](const AnsiString& s) -> std::function<bool()> {
      return [this, s] { return gateway_.Upload(s, true); };
    };
    log_ = std::make_unique<TActionLog>(programLog_, [this] { return userLangId_; }, std::move(uploader),
                                        [this] { return ServiceSecond(); });
  }
  int64_t ServiceSecond() { return kServiceBase + static_cast<int64_t>((*clock_)->TickMs() / 1000); }
  void TearDown() override {
    gateway_.Release();
    log_.reset();
    clock_.reset();
    app_.reset();
  }
  bool Pump(const std::function<bool()>& pred) { return app_->PumpUntil(pred, 20000); }
  bool UploadEnded() {
    return Pump([&] { return !log_->Uploading(); });
  }
  std::vector<int> BufferedCodes() {
    std::vector<int> codes;
    for (int i = 0; i < log_->ActionCount(); ++i) codes.push_back(log_->Actions(i).Code);
    return codes;
  }

  std::unique_ptr<vcl::TApplication> app_;
  std::unique_ptr<vcl::ScopedVirtualClock> clock_;
  TProgramLog programLog_;
  FakeGateway gateway_;
  int userLangId_ = -1;
  std::unique_ptr<TActionLog> log_;
};

// age = seconds + 0.5, rounded half away from zero: 0.3 s gives 1, 2.7 s gives 3, 900 s gives 901.
TEST(ActionLogStatement, TheAgeIsRoundedUpFromHalfASecond) {
  const TDateTime now = 45000.5;
  const double second = 1.0 / 86400.0;
  const struct {
    double seconds;
    long long age;
  } cases[] = {{0.3, 1}, {2.7, 3}, {900, 901}, {0, 1}, {1.0, 2}};
  for (const auto& c : cases) EXPECT_EQ(TActionLog::AgeSeconds(now - c.seconds * second, now), c.age) << c.seconds;
}

// One insert per entry at the service's second of it; the n-th entry of a second and code goes in
// only while fewer than n rows of it are there, counting the rows earlier uploads stored first.
TEST(ActionLogStatement, OneInsertPerEntryCountingTheRowsOfItsSecondAndCode) {
  const std::deque<TLogAction> entries = {{101, 0, kServiceBase},
                                          {10005, 0, kServiceBase},
                                          {10005, 0, kServiceBase},
                                          {10005, 0, kServiceBase + 1},
                                          {101, 0, kServiceBase}};
  const TActionLog::TKeyCounts stored = {{{kServiceBase, 10005}, 2}, {{kServiceBase - 1, 101}, 4}};
  TActionLog::TKeyCounts batch;
  EXPECT_EQ(TActionLog::LoggerStatement(entries, 77, stored, &batch),
            LoggerLine(77, At(kServiceBase), 101, 1) + "\r\n" + LoggerLine(77, At(kServiceBase), 10005, 3) + "\r\n" +
                LoggerLine(77, At(kServiceBase), 10005, 4) + "\r\n" + LoggerLine(77, At(kServiceBase + 1), 10005, 1) +
                "\r\n" + LoggerLine(77, At(kServiceBase), 101, 2) + "\r\n");
  EXPECT_EQ(batch, (TActionLog::TKeyCounts{{{kServiceBase, 101}, 2}, {{kServiceBase, 10005}, 4},
                                           {{kServiceBase + 1, 10005}, 1}}));
  EXPECT_EQ(TActionLog::LoggerStatement({}, 77, stored), "");
}

TEST_F(ActionLogTest, TheEndCodeUploadsAtOnceAndWaitsEvenWithOneEntry) {
  userLangId_ = 12;
  log_->LogAction(actioncode::End);
  const auto calls = gateway_.Calls();  // no pumping: the upload ran before LogAction returned
  ASSERT_EQ(calls.size(), 1u);
  const auto lines = SplitLines(calls[0]);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], LoggerLine(12, At(ServiceSecond()), 103, 1));
  EXPECT_EQ(log_->ActionCount(), 0);
  EXPECT_FALSE(log_->Uploading());
}

TEST_F(ActionLogTest, TheTwoHundredthActionUploadsAllInTheBackgroundAndLaterOnesStay) {
  userLangId_ = 5;
  gateway_.Hold();
  for (int i = 0; i < 199; ++i) log_->LogAction(10001);
  EXPECT_TRUE(gateway_.Calls().empty());
  log_->LogAction(20001);  // the 200th
  ASSERT_TRUE(log_->Uploading());
  // While the upload runs, the user goes on.
  log_->LogAction(10002);
  log_->LogAction(20002);
  EXPECT_EQ(log_->ActionCount(), 200);  // the buffer stays bounded meanwhile

  gateway_.Release();
  ASSERT_TRUE(UploadEnded());
  const auto calls = gateway_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  const auto lines = SplitLines(calls[0]);
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(CodeOf(lines.front()), 10001);
  EXPECT_EQ(CodeOf(lines.back()), 20001);
  EXPECT_EQ(BufferedCodes(), (std::vector<int>{10002, 20002}));
}

TEST_F(ActionLogTest, ARefusedUploadKeepsTheEntriesForTheNextTry) {
  userLangId_ = 5;
  gateway_.SetAccept(false);
  log_->LogAction(101);
  log_->LogAction(10001);
  log_->TimerPostLoggerTimer(nullptr);
  EXPECT_EQ(gateway_.Calls().size(), 1u);
  EXPECT_EQ(BufferedCodes(), (std::vector<int>{101, 10001}));

  log_->TimerPostLoggerTimer(&log_->TimerPostLogger);  // background, refused as well
  ASSERT_TRUE(UploadEnded());
  EXPECT_EQ(gateway_.Calls().size(), 2u);
  EXPECT_EQ(BufferedCodes(), (std::vector<int>{101, 10001}));

  gateway_.SetAccept(true);
  log_->LogAction(actioncode::End);
  const auto calls = gateway_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(SplitLines(calls[2]).size(), 3u);
  EXPECT_EQ(log_->ActionCount(), 0);
}

TEST_F(ActionLogTest, WhileUploadsFailAFullBufferDropsItsOldestEntries) {
  userLangId_ = 5;
  gateway_.SetAccept(false);
  for (int i = 0; i < 200; ++i) {
    log_->LogAction(30000 + i);
    ASSERT_TRUE(UploadEnded());
  }
  log_->LogAction(101);
  ASSERT_TRUE(UploadEnded());
  log_->LogAction(102);
  ASSERT_TRUE(UploadEnded());
  const auto codes = BufferedCodes();
  ASSERT_EQ(codes.size(), 200u);
  EXPECT_EQ(codes.front(), 30002);
  EXPECT_EQ(codes[197], 30199);
  EXPECT_EQ(codes[198], 101);
  EXPECT_EQ(codes[199], 102);
  // Each action at a full buffer tried again: the 200th and the two after it.
  EXPECT_EQ(gateway_.Calls().size(), 3u);
}

TEST_F(ActionLogTest, BeforeLoginActionsReachTheLogFileButOnlyTheFirstTwoHundredAreKeptAndNothingIsSent) {
  for (int i = 1; i <= 250; ++i) log_->LogAction(i);
  log_->LogAction(actioncode::End);
  (*clock_)->Advance(TActionLog::kUploadIntervalMs);
  app_->ProcessMessages();

  EXPECT_TRUE(gateway_.Calls().empty());
  const auto codes = BufferedCodes();
  ASSERT_EQ(codes.size(), 200u);
  EXPECT_EQ(codes.front(), 1);
  EXPECT_EQ(codes.back(), 200);
  const std::string logText = testsupport::ReadFileBytes(tmp_.path() / "AllUsers" / "zorv.log");
  EXPECT_NE(logText.find(": LogAction: 250\r\n"), std::string::npos);
  EXPECT_NE(logText.find(": LogAction: 103\r\n"), std::string::npos);
  EXPECT_EQ(SplitLines(logText).size(), 251u);

  // After login the first tick takes them all.
  userLangId_ = 9;
  (*clock_)->Advance(TActionLog::kUploadIntervalMs);
  ASSERT_TRUE(Pump([&] { return !gateway_.Calls().empty() && !log_->Uploading(); }));
  EXPECT_EQ(SplitLines(gateway_.Calls()[0]).size(), 200u);
  EXPECT_EQ(log_->ActionCount(), 0);
}

TEST_F(ActionLogTest, TheTimerUploadsEveryFifteenMinutesOfVirtualTime) {
  userLangId_ = 3;
  log_->LogAction(101);
  (*clock_)->Advance(TActionLog::kUploadIntervalMs - 1);
  app_->ProcessMessages();
  EXPECT_TRUE(gateway_.Calls().empty());
  (*clock_)->Advance(1);
  ASSERT_TRUE(Pump([&] { return !gateway_.Calls().empty() && !log_->Uploading(); }));
  EXPECT_EQ(CodeOf(SplitLines(gateway_.Calls()[0])[0]), 101);
  EXPECT_EQ(log_->ActionCount(), 0);

  // An empty buffer sends nothing.
  (*clock_)->Advance(TActionLog::kUploadIntervalMs);
  app_->ProcessMessages();
  EXPECT_EQ(gateway_.Calls().size(), 1u);
}

TEST_F(ActionLogTest, TheEndCodeWaitsForARunningBackgroundUploadAndThenSendsTheRest) {
  userLangId_ = 4;
  gateway_.Hold();
  for (int i = 0; i < 200; ++i) log_->LogAction(10001);
  ASSERT_TRUE(log_->Uploading());
  ASSERT_TRUE(Pump([&] { return gateway_.Entered(); }));
  log_->LogAction(10002);
  // The end code must wait for the running upload; let it go from another thread meanwhile.
  std::thread releaser([&] { gateway_.Release(); });
  log_->LogAction(actioncode::End);
  releaser.join();
  const auto calls = gateway_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(SplitLines(calls[0]).size(), 200u);
  const auto rest = SplitLines(calls[1]);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(CodeOf(rest[0]), 10002);
  EXPECT_EQ(CodeOf(rest[1]), actioncode::End);
  EXPECT_EQ(log_->ActionCount(), 0);
}

// A background upload that never comes back holds the end of the program for a third of its
// budget only; abandoned, it ends on its own later, and its entries went with the end code.
TEST_F(ActionLogTest, AHungBackgroundUploadIsAbandonedAndItsEntriesGoWithTheEndCode) {
  userLangId_ = 4;
  gateway_.Hold();
  for (int i = 0; i < 150; ++i) log_->LogAction(10001);
  log_->TimerPostLoggerTimer(&log_->TimerPostLogger);  // the quarter-hour's upload
  ASSERT_TRUE(Pump([&] { return gateway_.Entered(); }));
  const uint64_t start = (*clock_)->TickMs();
  {
    ClockRunner running(**clock_);
    log_->LogAction(actioncode::End);
  }
  const uint64_t spent = (*clock_)->TickMs() - start;
  EXPECT_GE(spent, TActionLog::kEndBackgroundShareMs);
  EXPECT_LT(spent, TActionLog::kEndBudgetMs);
  EXPECT_FALSE(log_->Uploading());
  const auto calls = gateway_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  const auto last = SplitLines(calls[1]);
  ASSERT_EQ(last.size(), 151u);
  EXPECT_EQ(CodeOf(last.front()), 10001);
  EXPECT_EQ(CodeOf(last.back()), actioncode::End);
  EXPECT_EQ(log_->ActionCount(), 0);

  gateway_.Release();
  EXPECT_TRUE(gateway_.WaitReturned(2));
  app_->ProcessMessages();  // the abandoned upload's end handler never runs
  EXPECT_EQ(log_->ActionCount(), 0);
}

TEST_F(ActionLogTest, TheDestructorGivesUpOnAHungBackgroundUploadAfterTheBudget) {
  userLangId_ = 4;
  gateway_.Hold();
  for (int i = 0; i < 200; ++i) log_->LogAction(10001);
  ASSERT_TRUE(Pump([&] { return gateway_.Entered(); }));
  const uint64_t start = (*clock_)->TickMs();
  {
    ClockRunner running(**clock_);
    log_.reset();
  }
  const uint64_t spent = (*clock_)->TickMs() - start;
  EXPECT_GE(spent, TActionLog::kEndBudgetMs);
  EXPECT_LE(spent, TActionLog::kEndBudgetMs + 2 * TActionLog::kPollMs);
  gateway_.Release();
  EXPECT_TRUE(gateway_.WaitReturned(1)) << "the abandoned thread ends by itself";
}

// An upload whose reply was lost after the service stored it is sent again with the next one (the
// buffer keeps what was not confirmed), minutes later: the service keeps every action once, at its
// own time, and two actions of one second and code are two rows.
// Dated by the local clock after the service could not tell its time, across a change of clocks:
// 40 minutes that the wall clock shows as -20 (autumn) or 100 (spring).
TEST_F(ActionLogTest, ALocallyDatedActionKeepsItsSecondAcrossAChangeOfClocks) {
  const char* oldTz = std::getenv("TZ");
  const std::string savedTz = oldTz ? oldTz : "";
  setenv("TZ", "Europe/Budapest", 1);
  tzset();
  struct RestoreTz {
    bool had;
    std::string tz;
    ~RestoreTz() {
      if (had) setenv("TZ", tz.c_str(), 1); else unsetenv("TZ");
      tzset();
    }
  } restore{oldTz != nullptr, savedTz};

  const struct {
    const char* name;
    int month, day;  // 00:50 UTC of that day, 2026
  } cases[] = {{"autumn", 10, 25}, {"spring", 3, 29}};
  for (const auto& c : cases) {
    std::tm utc{};
    utc.tm_year = 2026 - 1900;
    utc.tm_mon = c.month - 1;
    utc.tm_mday = c.day;
    utc.tm_hour = 0;
    utc.tm_min = 50;
    const int64_t logged = timegm(&utc);
    TActionLog::TUploader uploader;
    uploader.ServiceSecond = [](uint32_t) -> int64_t { return 0; };  // the ask fails
    uploader.Now = [this](const AnsiString& s, uint32_t) { return gateway_.Upload(s, false); };
    log_ = std::make_unique<TActionLog>(programLog_, [this] { return userLangId_; }, std::move(uploader));
    userLangId_ = 7;
    const size_t before = gateway_.Calls().size();
    (*clock_)->SetWallMs(logged * 1000 + 700);
    log_->LogAction(10005);
    (*clock_)->Advance(40 * 60 * 1000 - 400);
    log_->TimerPostLoggerTimer(nullptr);
    const auto calls = gateway_.Calls();
    ASSERT_EQ(calls.size(), before + 1) << c.name;
    EXPECT_EQ(SplitLines(calls.back()), std::vector<std::string>{LoggerLine(7, At(logged), 10005, 1)}) << c.name;
    log_.reset();
  }
}

TEST_F(ActionLogTest, AnUploadTheServiceStoredAddsNothingWhenItIsSentAgain) {
  testbed::Options o;
  o.dir = tmp_.path() / "testbed";
  testbed::Testbed service(o);
  service.Start();
  const auto rows = [&] {
    const testbed::GatewayOutcome out =
        service.Execute("maribunda", "OpenSQL",
                        "SELECT id_users_lang, action, unix_timestamp(actiontime) FROM logger ORDER BY id");
    EXPECT_TRUE(out.ok) << out.error;
    return SplitLines(out.body);
  };
  int sent = 0;
  TActionLog::TUploader uploader;
  uploader.Now = [&](const AnsiString& s, uint32_t) {
    const bool stored = service.Execute("maribunda", "ExecSQL", s).ok;
    return stored && ++sent > 1;  // the first reply is lost
  };
  bool serviceTimeKnown = false;
  log_ = std::make_unique<TActionLog>(programLog_, [this] { return userLangId_; }, std::move(uploader), [&]() -> int64_t {
    return serviceTimeKnown ? 1760000000 + static_cast<int64_t>((*clock_)->TickMs() / 1000) : 0;
  });
  log_->LogAction(actioncode::Created);  // before the service's time is known
  (*clock_)->Advance(1500);
  serviceTimeKnown = true;
  userLangId_ = 7;
  log_->LogAction(10005);
  log_->LogAction(10005);
  log_->LogAction(20005);
  log_->TimerPostLoggerTimer(nullptr);
  EXPECT_EQ(log_->ActionCount(), 4) << "kept for the next upload";
  const std::vector<std::string> first = rows();
  ASSERT_EQ(first.size(), 4u);

  (*clock_)->Advance(TActionLog::kUploadIntervalMs);
  log_->LogAction(10005);
  log_->TimerPostLoggerTimer(nullptr);
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(log_->ActionCount(), 0);
  const std::vector<std::string> second = rows();
  ASSERT_EQ(second.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(second.begin(), second.begin() + 4), first);
  EXPECT_NE(second[4], second[2]) << "a later action of the same code is a row of its own";
  log_.reset();
  service.Stop();
}

}  // namespace
