// The action log uploading through the gateway client to the reference service.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GatewayFixture.h"
#include "client/foundation/ActionLog.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/LoggerUpload.h"
#include "client/foundation/ProgramLog.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTraining = 2001;  // the demo learner's training (users_lang.id)

class ActionLogUploadTest : public gatewaytest::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    clock_.emplace();  // the upload timer counts virtual time; nothing else here waits on the clock
    fs::create_directories(tmp_.path() / "AllUsers");
    programLog_.SetFolder(foundation::FromFsPath((tmp_.path() / "AllUsers").string() + "/"));
    log_ = std::make_unique<TActionLog>(
        programLog_, [this] { return userLangId_; }, LoggerUpload(Gateway()));
  }
  void TearDown() override {
    log_.reset();  // before the gateway it uploads through
    GatewayTest::TearDown();
  }

  // The actions the service stored for the training, in the order they came.
  std::vector<int> StoredActions() {
    const auto out = tb_->Execute("maribunda", "OpenSQL",
                                  "SELECT action FROM logger WHERE id_users_lang=" + std::to_string(kTraining) +
                                      " ORDER BY id");
    EXPECT_TRUE(out.ok) << out.error;
    std::vector<int> actions;
    for (size_t p = 0; p < out.body.size();) {
      size_t e = out.body.find("\r\n", p);
      if (e == std::string::npos) e = out.body.size();
      const std::string row = out.body.substr(p, e - p);  // "\"101\""
      if (row.size() > 2) actions.push_back(std::stoi(row.substr(1, row.size() - 2)));
      p = e + 2;
    }
    return actions;
  }
  // A fault for the logger's statements only (the service's time is asked by another).
  void LoggerFault(testbed::FaultKind kind, int count, int port = 0) {
    testbed::Fault f;
    f.kind = kind;
    f.count = count;
    f.port = port;
    f.statementContains = "INSERT INTO logger";
    tb_->AddFault(f);
  }
  // How many rows of each second and code the service stored for the training.
  std::map<std::pair<int64_t, int>, int> StoredRows() {
    const auto out = tb_->Execute("maribunda", "OpenSQL",
                                  "SELECT unix_timestamp(actiontime), action, count(*) FROM logger WHERE id_users_lang=" +
                                      std::to_string(kTraining) + " GROUP BY actiontime, action");
    EXPECT_TRUE(out.ok) << out.error;
    std::map<std::pair<int64_t, int>, int> rows;
    std::istringstream lines(out.body);
    for (std::string row; std::getline(lines, row);) {
      std::erase(row, '"');
      std::erase(row, '\r');
      std::istringstream fields(row);
      int64_t second = 0;
      int action = 0, count = 0;
      char comma = 0;
      if (fields >> second >> comma >> action >> comma >> count) rows[{second, action}] = count;
    }
    return rows;
  }
  size_t StatementsContaining(const std::string& text) {
    size_t n = 0;
    for (const auto& st : tb_->Statements()) n += st.committed && st.text.find(text) != std::string::npos;
    return n;
  }
  bool UploadEnded() {
    return app_->PumpUntil([&] { return !log_->Uploading(); }, 30000);
  }
  void AdvanceAndTurn(uint64_t ms) {
    (*clock_)->Advance(ms);
    app_->ProcessMessages();
  }

  TProgramLog programLog_;
  int userLangId_ = kTraining;
  std::unique_ptr<TActionLog> log_;
};

TEST_F(ActionLogUploadTest, TheTwoHundredthActionUploadsAllTwoHundredInTheBackground) {
  std::vector<int> codes;
  for (int i = 0; i < TActionLog::kCapacity; ++i) codes.push_back(i % 2 ? 20000 + i : 10000 + i);
  for (int c : codes) log_->LogAction(c);
  ASSERT_TRUE(log_->Uploading());
  ASSERT_TRUE(UploadEnded());
  EXPECT_EQ(StoredActions(), codes);
  EXPECT_EQ(log_->ActionCount(), 0);
}

TEST_F(ActionLogUploadTest, TheTimerUploadsAfterFifteenMinutesAndTheServerDatesEachActionBack) {
  const int64_t loggedAt = vcl::GetClock().WallMs() / 1000;
  log_->LogAction(101);
  AdvanceAndTurn(30000);
  log_->LogAction(10005);
  AdvanceAndTurn(TActionLog::kUploadIntervalMs - 30000 - 1);
  EXPECT_TRUE(StoredActions().empty());
  AdvanceAndTurn(1);
  ASSERT_TRUE(app_->PumpUntil([&] { return !log_->Uploading() && log_->ActionCount() == 0; }, 30000));
  EXPECT_EQ(StoredActions(), (std::vector<int>{101, 10005}));

  // The first action happened 900 s before the upload: the server stores now - round(900 + 0.5),
  // one second before the moment itself.
  const auto out = tb_->Execute("maribunda", "OpenSQL",
                                "SELECT unix_timestamp(actiontime) FROM logger WHERE action=101");
  ASSERT_TRUE(out.ok);
  const int64_t stored = std::stoll(out.body.substr(1, out.body.find('"', 1) - 1));
  EXPECT_EQ(stored, loggedAt - 1);
}

TEST_F(ActionLogUploadTest, ARefusedUploadKeepsTheEntriesForTheNextOne) {
  log_->LogAction(101);
  log_->LogAction(10001);

  // Both hosts close the connection: the background upload fails.
  LoggerFault(testbed::FaultKind::Refuse, 2);
  const size_t before = tb_->Requests().size();
  AdvanceAndTurn(TActionLog::kUploadIntervalMs);
  ASSERT_TRUE(app_->PumpUntil([&] { return tb_->Requests().size() >= before + 2; }, 30000));
  ASSERT_TRUE(UploadEnded());
  EXPECT_TRUE(StoredActions().empty());
  EXPECT_EQ(log_->ActionCount(), 2);

  // The gateway answers "-1" (the table is gone): the upload at program end fails too.
  ASSERT_TRUE(tb_->Execute("maribunda", "ExecSQL", "ALTER TABLE logger RENAME TO logger_away").ok);
  log_->LogAction(10002);
  EXPECT_EQ(log_->ActionCount(), 3);
  log_->LogAction(actioncode::End);
  EXPECT_EQ(log_->ActionCount(), 4);

  // With the table back, the next upload takes everything kept.
  ASSERT_TRUE(tb_->Execute("maribunda", "ExecSQL", "ALTER TABLE logger_away RENAME TO logger").ok);
  log_->TimerPostLoggerTimer(nullptr);
  EXPECT_EQ(StoredActions(), (std::vector<int>{101, 10001, 10002, actioncode::End}));
  EXPECT_EQ(log_->ActionCount(), 0);
}

// Uploads cut and sent again every way the gateway worker sends them: a GET once more to the same
// host, four times and then to the other host, a POST once to the other host, and a failed upload
// whose statements ran, sent again with the next one. Every action has the same second here (the
// owner's time stands still), so every row of a code is counted against every other: each action
// is one row, also when an earlier upload stored one of the same second and code.
TEST_F(ActionLogUploadTest, EachActionIsStoredOnceHoweverItsUploadsAreCutAndSentAgain) {
  constexpr int64_t kSecond = 1760000000;
  clock_.reset();
  UseVirtualTime();  // the worker's pauses between tries pass in virtual time
  log_ = std::make_unique<TActionLog>(
      programLog_, [this] { return userLangId_; }, LoggerUpload(Gateway()), [] { return kSecond; });
  const struct {
    const char* what;
    std::vector<int> codes;
    int cuts;  // replies to the logger's statements cut
    int port;  // only on this port (0 any)
    bool stored;
  } steps[] = {
      {"a first upload", {10005, 101}, 0, 0, true},
      {"the same code and second in an upload of its own", {10005}, 0, 0, true},
      {"a reply cut once: sent again to the same host", {10005, 10005}, 1, 0, true},
      {"every reply of the first host cut: the second host", {10005}, 100, tb_->HttpPort(), true},
      {"every reply cut: the entries stay", {10005, 101}, 100, 0, false},
      {"the next upload takes them", {101}, 0, 0, true},
      {"a long batch by POST, its reply cut once: the other host", std::vector<int>(40, 10005), 1, 0, true},
  };
  std::map<std::pair<int64_t, int>, int> logged;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    for (int code : step.codes) {
      log_->LogAction(code);
      ++logged[{kSecond, code}];
    }
    if (step.cuts) LoggerFault(testbed::FaultKind::CloseMidReply, step.cuts, step.port);
    const size_t runs = StatementsContaining("INSERT INTO logger");
    log_->TimerPostLoggerTimer(nullptr);
    tb_->ClearFaults();
    EXPECT_GE(StatementsContaining("INSERT INTO logger"), runs + (step.cuts ? 2 : 1) * step.codes.size());
    EXPECT_EQ(log_->ActionCount() == 0, step.stored);
    if (step.stored) { EXPECT_EQ(StoredRows(), logged); }
  }
}

// Before the service's time is known (the owner could not read it), the log asks the service once
// and dates the actions by it: an upload the worker sends again a few seconds later stores each
// action once. While the service does not tell its time, the waiting actions go dated by the local
// clock, and the service is asked again a timer period later.
TEST_F(ActionLogUploadTest, WithoutTheServiceTimeTheLogAsksForItSoThatAnUploadSentAgainAddsNothing) {
  clock_.reset();
  UseVirtualTime();
  log_ = std::make_unique<TActionLog>(programLog_, [this] { return userLangId_; }, LoggerUpload(Gateway()));
  const auto timeAsked = [&] {
    size_t n = 0;
    for (const auto& st : tb_->Statements()) n += st.committed && st.text == "SELECT unix_timestamp(now())";
    return n;
  };

  // The service answers no time: the entry goes, dated by the local clock.
  const int64_t firstAt = vcl::GetClock().WallMs() / 1000;
  log_->LogAction(101);
  testbed::Fault noTime;
  noTime.kind = testbed::FaultKind::HtmlErrorPage;
  noTime.count = 100;
  noTime.statementContains = "SELECT unix_timestamp(now())";
  tb_->AddFault(noTime);
  log_->TimerPostLoggerTimer(nullptr);
  tb_->ClearFaults();
  EXPECT_EQ(log_->ActionCount(), 0);
  const auto first = StoredRows();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first.begin()->first.second, 101);
  EXPECT_EQ(first.begin()->second, 1);
  EXPECT_GE(first.begin()->first.first, firstAt - 2) << "dated by the local clock";
  EXPECT_LE(first.begin()->first.first, firstAt) << "dated by the local clock";

  // A period later it does; the batch's reply is cut, and the worker sends it again after its pause.
  (*clock_)->Advance(TActionLog::kUploadIntervalMs);
  app_->ProcessMessages();
  const int64_t loggedAt = vcl::GetClock().WallMs() / 1000;
  log_->LogAction(10005);
  LoggerFault(testbed::FaultKind::CloseMidReply, 1);
  log_->TimerPostLoggerTimer(nullptr);
  EXPECT_EQ(log_->ActionCount(), 0);
  EXPECT_EQ(StatementsContaining("INSERT INTO logger"), 3u) << "one line, then one run twice";
  const auto rows = StoredRows();
  EXPECT_EQ(rows.size(), 2u);
  for (const auto& [key, count] : rows) {
    EXPECT_EQ(count, 1) << key.second;
    EXPECT_LE(key.first, loggedAt) << "dated by the service's time of the action";
  }

  // Asked once: later actions are dated by it.
  const size_t asked = timeAsked();
  EXPECT_GE(asked, 1u);
  log_->LogAction(10005);
  log_->TimerPostLoggerTimer(nullptr);
  EXPECT_EQ(StoredActions().size(), 3u);
  EXPECT_EQ(timeAsked(), asked);
}

// The service's time asked for does not come, or is no present time: the log asks once a timer
// period, so logging with a full buffer does not hold the user-interface thread again and again;
// the waiting actions go dated by the local clock, the final upload stores them, and sent twice it
// adds nothing.
TEST_F(ActionLogUploadTest, ATimeTheServiceDoesNotTellIsAskedOnceAPeriodAndTheLocalClockDatesTheActions) {
  const struct {
    const char* what;
    testbed::FaultKind kind;
    const char* reply;  // RewriteRow
  } cases[] = {
      {"no answer in time", testbed::FaultKind::Delay, ""},
      {"an error page", testbed::FaultKind::HtmlErrorPage, ""},
      {"the largest number", testbed::FaultKind::RewriteRow, "9223372036854775807"},
      {"a negative one", testbed::FaultKind::RewriteRow, "-1760000000"},
      {"text", testbed::FaultKind::RewriteRow, "soon"},
      {"empty", testbed::FaultKind::RewriteRow, ""},
  };
  clock_.reset();
  UseVirtualTime();
  int code = 10000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(tb_->Execute("maribunda", "ExecSQL", "DELETE FROM logger").ok);
    tb_->ClearFaults();
    int asks = 0;
    TActionLog::TUploader uploader = LoggerUpload(Gateway());
    uploader.ServiceSecond = [&asks, ask = uploader.ServiceSecond](uint32_t limitMs) {
      ++asks;
      return ask(limitMs);
    };
    log_ = std::make_unique<TActionLog>(programLog_, [this] { return userLangId_; }, std::move(uploader));
    testbed::Fault time;
    time.kind = c.kind;
    time.count = 1000;
    time.delayMs = 60000;
    time.text = c.reply;
    time.statementContains = "SELECT unix_timestamp(now())";
    tb_->AddFault(time);
    LoggerFault(testbed::FaultKind::FailureAnswer, 1000);  // the uploads fail: the buffer stays full

    const int64_t firstAt = vcl::GetClock().WallMs() / 1000;
    std::vector<int> logged;
    const auto logAction = [&] {
      logged.push_back(++code);
      const uint64_t start = Now();
      log_->LogAction(code);
      return Now() - start;
    };
    for (int i = 0; i < TActionLog::kCapacity; ++i) logAction();
    EXPECT_EQ(asks, 1);
    ASSERT_TRUE(UploadEnded());
    for (int i = 0; i < 5; ++i) {
      EXPECT_LT(logAction(), TActionLog::kEndBackgroundShareMs) << "a full buffer's upload waits for no ask";
      ASSERT_TRUE(UploadEnded());
    }
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(log_->ActionCount(), TActionLog::kCapacity);

    // A timer period later it is asked once more.
    (*clock_)->Advance(TActionLog::kUploadIntervalMs);
    app_->ProcessMessages();
    ASSERT_TRUE(UploadEnded());
    logAction();
    ASSERT_TRUE(UploadEnded());
    EXPECT_EQ(asks, 2);

    // The final upload stores what waits (the newest, as many as the buffer holds), its reply cut
    // and sent again by the worker. First the asks given up end at the service: a delayed one
    // would move virtual time while the final upload waits for its answer.
    tb_->ClearFaults();
    (*clock_)->Advance(time.delayMs);
    ASSERT_TRUE(gatewaytest::WaitUntil([&] {
      int delayed = 0;
      for (const auto& r : tb_->Requests()) delayed += r.fault == testbed::FaultKind::Delay;
      return c.kind != testbed::FaultKind::Delay || delayed >= asks;
    }));
    tb_->AddFault(time);
    LoggerFault(testbed::FaultKind::CloseMidReply, 1);
    logged.push_back(actioncode::End);
    log_->LogAction(actioncode::End);
    EXPECT_EQ(log_->ActionCount(), 0);
    const std::vector<int> kept(logged.end() - TActionLog::kCapacity, logged.end());
    EXPECT_EQ(StoredActions(), kept);
    const int64_t endAt = vcl::GetClock().WallMs() / 1000;
    for (const auto& [key, count] : StoredRows()) {
      EXPECT_EQ(count, 1) << key.second;
      EXPECT_GE(key.first, firstAt - 2) << key.second << " dated by the local clock";
      EXPECT_LE(key.first, endAt) << key.second << " dated by the local clock";
    }
    log_.reset();
  }
}

// The end of the program with hosts that stall: the background upload's request is never answered,
// and the final upload's answer stops after its headers. The end keeps to its budget of virtual
// time, and the final statement carried every entry (the abandoned upload's as well).
TEST_F(ActionLogUploadTest, TheEndUploadKeepsToItsBudgetWhenTheHostsStall) {
  // The driver thread runs this until TearDown, after the body's frame is gone: no locals.
  auto ending = std::make_shared<std::atomic<bool>>(false);
  auto endStart = std::make_shared<std::atomic<uint64_t>>(0);
  clock_.reset();
  // While the end waits, time moves only while the user-interface thread waits on the clock: the
  // stalled service sleeps on it too, and moving time while this thread works would overrun.
  // Once the background upload's share is spent, it moves only when the final upload's answer has
  // stalled, its statement stored: on a busy machine the request can take longer in real time
  // than the rest of the budget takes to pass. A final upload that never comes still ends: after
  // 30 s of real time the clock moves again.
  const std::thread::id ui = std::this_thread::get_id();
  auto shareSpentAt = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
  UseVirtualTime([this, ending, endStart, shareSpentAt, ui] {
    if (!*ending || !(*clock_)->IsWaiting(ui)) return;
    if ((*clock_)->TickMs() - *endStart >= TActionLog::kEndBackgroundShareMs && tb_->Stalled() < 2) {
      const auto now = std::chrono::steady_clock::now();
      if (!*shareSpentAt) *shareSpentAt = now;
      if (now - **shareSpentAt < std::chrono::seconds(30)) return;
    }
    (*clock_)->Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  Gateway().FlgQuit = true;
  Gateway().FlgWaitAbortable = false;  // as the main window's FormClose sets it
  LoggerFault(testbed::FaultKind::Stall, 1);
  LoggerFault(testbed::FaultKind::StallAfterHeaders, 1);

  std::vector<int> codes;
  for (int i = 0; i < 150; ++i) codes.push_back(10000 + i);
  for (int c : codes) log_->LogAction(c);
  log_->TimerPostLoggerTimer(&log_->TimerPostLogger);  // the quarter-hour's upload
  ASSERT_TRUE(log_->Uploading());
  ASSERT_TRUE(tb_->WaitForStalled(1, std::chrono::seconds(30)));

  const uint64_t start = Now();
  *endStart = start;
  *ending = true;
  log_->LogAction(actioncode::End);
  const uint64_t spent = Now() - start;
  EXPECT_LE(spent, TActionLog::kEndBudgetMs + 2 * TActionLog::kPollMs);
  EXPECT_FALSE(log_->Uploading());
  log_.reset();  // nothing left to wait for
  EXPECT_LE(Now() - start, TActionLog::kEndBudgetMs + 2 * TActionLog::kPollMs);
  *ending = false;

  codes.push_back(actioncode::End);
  EXPECT_EQ(StoredActions(), codes) << "the final statement, stored before its answer stalled";
}

}  // namespace
