// The action log uploading through the gateway client to the reference service.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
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
  gatewaytest::GatewayTest::AddFault(testbed::FaultKind::Refuse, 2);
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
  gatewaytest::GatewayTest::AddFault(testbed::FaultKind::Stall, 1);
  gatewaytest::GatewayTest::AddFault(testbed::FaultKind::StallAfterHeaders, 1);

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
