// The main window's worker threads and the staged shutdown, logged in as the demo learner against
// the reference service in virtual time: the downloaders in their slots with the status bar, the
// start with /Test, the watchdogs of the ping and partner threads, quitting from the tray and by
// SIGTERM while hidden, a downloader the shutdown abandons, and the host window of the test runner
// page.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <csignal>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "client/controls/FrameProgress.h"
#include "client/conversation/CoreEvents.h"
#include "client/conversation/Presence.h"
#include "client/conversation/ThreadPing.h"
#include "client/conversation/ThreadTestPartner.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/MediaThreads.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/foundation/Translate.h"
#include "client/drills/questions/QuestionTools.h"
#include "client/tests/PanelOneSizeable.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/Thread.h"
#include "platform/vcl/UiLoop.h"
#include "platform/win/SessionEnd.h"
#include "core/zorvqzcore.h"

namespace {

namespace fs = std::filesystem;
using shelltest::LoggedInTest;

uint64_t Now() { return vcl::GetClock().TickMs(); }

void Grab(vcl::TControl* control, const char* name) {
  const fs::path png = fs::path(ZORV_TEST_ARTIFACTS) / name;
  fs::create_directories(png.parent_path());
  EXPECT_TRUE(vcl::testhooks::GrabToPng(control, png.string())) << name;
}

// Opened once by the test; a thread that waits on it ignores stop requests until then.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void Open() {
    {
      std::lock_guard<std::mutex> g(mu);
      open = true;
    }
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [&] { return open; });
  }
};

// The hook box of a stand-in of the ping or partner thread, kept where the window keeps the real
// thread's, so that it is detached when the window goes: a stand-in abandoned at shutdown then
// marks nothing of the freed window.
std::shared_ptr<TPresenceHookBox> CycleMarks(std::shared_ptr<TPresenceHookBox>& link,
                                             std::atomic<uint64_t>& cycleStart) {
  if (!link) {
    TPresenceHooks h;
    h.CycleStarted = [&cycleStart] { cycleStart.store(Now()); };
    link = std::make_shared<TPresenceHookBox>(std::move(h));
  }
  return link;
}

// A stand-in of the ping or partner thread: it marks the start of each cycle as the real ones do,
// cycles every minute, and after hangAfter cycles hangs (as in a network request that never
// returns) until the gate opens.
class TCyclingThread : public vcl::TThread {
 public:
  TCyclingThread(std::shared_ptr<TPresenceHookBox> marks, int hangAfter, std::shared_ptr<Gate> gate)
      : marks_(std::move(marks)), hangAfter_(hangAfter), gate_(std::move(gate)) {}
  ~TCyclingThread() override {
    Terminate();
    if (!Finished() && !FreeOnTerminate()) WaitFor();
  }

 protected:
  void Execute() override {
    for (int cycle = 0; !Terminated(); ++cycle) {
      marks_->CycleStarted();
      if (cycle == hangAfter_) {
        gate_->Wait();
        return;
      }
      for (int i = 0; i < 600 && !Terminated(); ++i) Sleep(100);
    }
  }

 private:
  const std::shared_ptr<TPresenceHookBox> marks_;
  const int hangAfter_;
  std::shared_ptr<Gate> gate_;
};

// What a stand-in that outlives its window tells the test: its thread, and that its run ended.
struct LateRun {
  std::atomic<std::thread::id> thread{};
  std::atomic<bool> ended{false};
};

// A stand-in of the partner thread held in a request that ignores the stop until the gate opens;
// then, as a downloader pauses after a stored file, it sleeps a second on the clock before it ends.
class TLateThread : public vcl::TThread {
 public:
  TLateThread(std::shared_ptr<LateRun> run, std::shared_ptr<Gate> gate)
      : run_(std::move(run)), gate_(std::move(gate)) {}

 protected:
  void Execute() override {
    run_->thread = std::this_thread::get_id();
    gate_->Wait();
    Sleep(1000);
    run_->ended = true;
  }

 private:
  const std::shared_ptr<LateRun> run_;
  const std::shared_ptr<Gate> gate_;
};

class SupervisionTest : public LoggedInTest {
 protected:
  void TearDown() override {
    gate_->Open();
    LoggedInTest::TearDown();
    if (late_) {
      EXPECT_TRUE(late_->ended) << "the abandoned worker's sleep ended on the test's clock";
    }
  }


  // Starts the window, lets the test fill it before the login, logs in and follows the chain.
  bool LogInWith(std::vector<std::string> args, const std::function<void(TFormZORV&)>& before = nullptr) {
    MarkLog();
    Start(std::move(args));
    if (before) before(*Form());
    return LogIn() && WaitForChainEnd();
  }

  // The download state a media cache keeps in its INI file.
  int StoredState(const char* name) {
    TIniFileZORV ini(Form()->MediaFolder + vcl::AnsiToWide(name) + u".ini");
    return ini.ReadInteger("State", name, -1);
  }

  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::shared_ptr<LateRun> late_;
};

TEST_F(SupervisionTest, DownloadersRunInTheirSlotsAndTheStatusBarFollowsThem) {
  ASSERT_TRUE(LogInWith({"zorv"}));
  TIniFileZORV(Form()->TrainingIniFile).WriteBool("load", "spx", true);
  Close();
  // The first MP3 voice is held after its headers: the run stands between comparison and end.
  testbed::Fault stall;
  stall.kind = testbed::FaultKind::StallAfterHeaders;
  stall.statementContains = "SELECT data FROM hang_data WHERE";
  Service().AddFault(stall);
  ASSERT_TRUE(LogInWith({"zorv"}));
  TFormZORV& f = *Form();
  // The after-login start began the downloaders; each waits its first ten seconds.
  HoldClock(true);
  ASSERT_NE(f.ThreadVoiceMp3, nullptr);
  ASSERT_NE(f.ThreadVoiceSpx, nullptr);
  ASSERT_NE(f.ThreadPicture, nullptr);
  ASSERT_FALSE(dynamic_cast<TMediaThread*>(f.ThreadVoiceMp3)->Compared);
  ASSERT_FALSE(dynamic_cast<TMediaThread*>(f.ThreadVoiceSpx)->Compared);
  TZORVSimpleLabel* voice = f.ZORVSimpleLabelPercentVoice;

  // Before the comparison: the bullets; both voice downloaders move the shared index on.
  const int bullet = f.VoiceBulletIndex;
  f.TimerStatusTimer(nullptr);
  EXPECT_EQ(voice->Caption(), f.ProgressBullets[static_cast<size_t>(bullet)]);
  EXPECT_EQ(f.VoiceBulletIndex, (bullet + 2) % 5);
  EXPECT_EQ(voice->Hint(), Translator->Translate("FORMMAIN#HINT_VOICE_TEST"));

  HoldClock(false);
  ASSERT_TRUE(Pump([&] { return Service().Stalled() >= 1; }));
  HoldClock(true);
  f.TimerStatusTimer(nullptr);
  const vcl::TColor first = voice->Font()->Color();
  f.TimerStatusTimer(nullptr);
  const vcl::TColor second = voice->Font()->Color();
  std::smatch m;
  const std::string caption = vcl::WideToUtf8(voice->Caption());
  ASSERT_TRUE(std::regex_match(caption, m, std::regex(R"((\d+) %)"))) << caption;
  EXPECT_LT(std::stoi(m[1]), 100);
  EXPECT_TRUE((first == 255 && second == 128) || (first == 128 && second == 255)) << first << " " << second;
  EXPECT_EQ(voice->Hint(), Translator->Translate("FORMMAIN#HINT_VOICE_LOAD"));
  EXPECT_EQ(f.VoiceState, 2);
  EXPECT_EQ(StoredState("voice"), 2);
  Grab(&f, "shell-status-downloading.png");
  // During a call the downloaders are suspended and the status bar skips them.
  f.PauseDownloaders(true);
  EXPECT_TRUE(f.ThreadVoiceMp3->Suspended());
  f.TimerStatusTimer(nullptr);
  EXPECT_EQ(voice->Font()->Color(), second);
  f.PauseDownloaders(false);
  EXPECT_FALSE(f.ThreadVoiceMp3->Suspended());
  // Written once per run: a later pass leaves the cache's state alone.
  f.VoiceStore->SetState(7);
  f.TimerStatusTimer(nullptr);
  EXPECT_EQ(StoredState("voice"), 7);
  HoldClock(false);
  Service().ReleaseStalled();

  // The whole demo media: about 25 s of CPU, which a machine loaded threefold stretches past 2 min.
  ASSERT_TRUE(Pump([&] { return !f.ThreadVoiceMp3 && !f.ThreadVoiceSpx && !f.ThreadPicture; }, 240000));
  EXPECT_EQ(voice->Caption(), u"100 %");
  EXPECT_EQ(voice->Font()->Color(), 14868687);
  EXPECT_EQ(voice->Hint(), Translator->Translate("FORMMAIN#HINT_VOICE_OK"));
  EXPECT_EQ(f.ZORVSimpleLabelPercentPicture->Caption(), u"100 %");
  EXPECT_EQ(f.ZORVSimpleLabelPercentPicture->Hint(), Translator->Translate("FORMMAIN#HINT_PICTURE_OK"));
  EXPECT_EQ(f.VoiceState, 3);
  EXPECT_EQ(f.VoiceSpxState, 3);
  EXPECT_EQ(f.PictureState, 3);
}

TEST_F(SupervisionTest, WithTestOnlyTheSpeechCodecDownloaderStartsAndOnlyWhenLoadSpxIsSet) {
  ASSERT_TRUE(LogInWith({"zorv"}));
  const WideString trainingIni = Form()->TrainingIniFile;
  Close();
  for (const bool spx : {true, false}) {
    SCOPED_TRACE(spx ? "load/spx set" : "load/spx not set");
    TIniFileZORV(trainingIni).WriteBool("load", "spx", spx);
    int partners = 0;
    ASSERT_TRUE(LogInWith({"zorv", "/Test"}, [&](TFormZORV& f) {
      f.MakeThreadTestPartner = [&]() -> vcl::TThread* {
        ++partners;
        return new TCyclingThread(CycleMarks(f.PresenceLinks.TestPartner, f.TestPartnerCycleStart), -1, gate_);
      };
    }));
    TFormZORV& f = *Form();
    EXPECT_EQ(f.ThreadVoiceMp3, nullptr);
    EXPECT_EQ(f.ThreadPicture, nullptr);
    EXPECT_EQ(f.ThreadTestPartner, nullptr);
    EXPECT_EQ(partners, 0);
    EXPECT_EQ(f.ThreadVoiceSpx != nullptr, spx);
    EXPECT_EQ(f.ZORVSimpleLabelPercentVoice->Caption(), WideString());
    // The settings page's stop: the downloader ends within its wait and its slot empties.
    f.StopThreadVoiceSpx();
    EXPECT_EQ(f.ThreadVoiceSpx, nullptr);
    EXPECT_EQ(LogSinceMark().find("did not end in time"), std::string::npos);
    Close();
  }
}

// A hung ping or partner thread is replaced 300 s after its last cycle began; the old one is
// abandoned (its end handler never runs, so it cannot empty the replacement's slot).
TEST_F(SupervisionTest, WatchdogReplacesAThreadThatStopsCycling) {
  struct Row {
    const char* name;
    vcl::TThread* TFormZORV::*slot;
    vcl::TThread* TFormZORV::*other;
    const char* logLine;
  };
  const Row rows[] = {
      {"ThreadPing", &TFormZORV::ThreadPing, &TFormZORV::ThreadTestPartner,
       "Restart: TimerPing"},
      {"ThreadTestPartner", &TFormZORV::ThreadTestPartner, &TFormZORV::ThreadPing,
       "Restart: TimerTestPartner"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<vcl::TThread*> made;
    uint64_t replacedAt = 0, lastStart = 0;
    ASSERT_TRUE(LogInWith({"zorv"}, [&](TFormZORV& f) {
      const bool pingHangs = row.slot == &TFormZORV::ThreadPing;
      f.MakeThreadPing = [&, pingHangs]() -> vcl::TThread* {
        auto* t = new TCyclingThread(CycleMarks(f.PresenceLinks.Ping, f.PingCycleStart),
                                     pingHangs && made.empty() ? 2 : -1, gate_);
        if (pingHangs) {
          if (!made.empty()) replacedAt = Now(), lastStart = f.PingCycleStart.load();
          made.push_back(t);
        }
        return t;
      };
      f.MakeThreadTestPartner = [&, pingHangs]() -> vcl::TThread* {
        auto* t = new TCyclingThread(CycleMarks(f.PresenceLinks.TestPartner, f.TestPartnerCycleStart),
                                     !pingHangs && made.empty() ? 2 : -1, gate_);
        if (!pingHangs) {
          if (!made.empty()) replacedAt = Now(), lastStart = f.TestPartnerCycleStart.load();
          made.push_back(t);
        }
        return t;
      };
    }));
    TFormZORV& f = *Form();
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(f.*row.slot, made[0]);
    vcl::TThread* const other = f.*row.other;
    ASSERT_NE(other, nullptr);

    // The third cycle hangs: its start is the last mark the thread leaves.
    ASSERT_TRUE(Pump([&] { return made.size() == 2; }, 120000));
    EXPECT_GE(replacedAt - lastStart, TFormZORV::kWatchdogMs);
    // Not later than the abandoning wait plus a few turns of the loop, which virtual time may
    // overtake while the window handles other work.
    EXPECT_LE(replacedAt - lastStart, TFormZORV::kWatchdogMs + TFormZORV::kAbandonWaitMs + 10000);
    EXPECT_NE(LogSinceMark().find(row.logLine), std::string::npos);
    EXPECT_EQ(f.*row.slot, made[1]);
    EXPECT_EQ(f.*row.other, other);

    // The abandoned thread ends now; the replacement keeps its slot.
    gate_->Open();
    Pump([] { return false; }, 200);
    EXPECT_EQ(f.*row.slot, made[1]);
    Close();
    gate_ = std::make_shared<Gate>();
  }
}

// After login the window runs the real presence threads against its gateway hosts: the ping stamps
// the learner's language row and leaves status 1, and the poller writes what the service holds
// into the partner tables (a blocked user stays unreachable whatever it reports).
TEST_F(SupervisionTest, ThePresenceThreadsRunAfterLoginAndKeepThePartnerTablesCurrent) {
  runPresenceThreads_ = true;
  ASSERT_TRUE(LogInWith({"zorv"}));
  ASSERT_TRUE(EndDownloaders());
  TFormZORV& f = *Form();
  ASSERT_NE(dynamic_cast<TThreadPing*>(f.ThreadPing), nullptr);
  ASSERT_NE(dynamic_cast<TThreadTestPartner*>(f.ThreadTestPartner), nullptr);
  ASSERT_TRUE(Pump([&] {
    return !ServiceRows("SELECT timeping FROM users_lang WHERE id=" + std::to_string(f.UserLangId) +
                        " AND timeping IS NOT NULL").empty();
  }));
  EXPECT_EQ(f.PingStatus.load(), 1);

  const auto find = [](std::vector<TPartner>& table, int count, int id) -> TPartner* {
    for (int i = 0; i < count; ++i)
      if (table[static_cast<size_t>(i)].Id == id) return &table[static_cast<size_t>(i)];
    return nullptr;
  };
  TPartner* john = find(f.Partners, f.PartnerCount, 1003);
  TPartner* blocked = find(f.BlockedUsers, f.BlockedCount, 1005);
  ASSERT_NE(john, nullptr);
  ASSERT_NE(blocked, nullptr);
  // A ping of a distinctive age, taken over by the next poll; John is logged in to the manager.
  Service().SetUserPresence(1003, true);
  constexpr int kAge = 42;
  const testbed::GatewayOutcome out = Service().Execute(
      "maribunda", "ExecSQL",
      "UPDATE users_lang SET timeping=DATE_SUB(now(), INTERVAL " + std::to_string(kAge) +
          " SECOND) WHERE id_user=1003\r\nUPDATE users_lang SET timeping=now() WHERE id_user=1005");
  ASSERT_TRUE(out.ok) << out.error;
  const uint64_t changedAt = Now();
  // The service's demo pings are from before the virtual clock's start, so only a poll after the
  // change gives an age of at least kAge; it has grown by no more than the time since.
  ASSERT_TRUE(Pump([&] {
    return john->PingAge >= kAge && john->PingAge <= kAge + static_cast<int>((Now() - changedAt) / 1000) + 1;
  })) << john->PingAge;
  // The next cycle came after the poller's minute, not a later one. The clock also moves while the
  // requests run and the other threads sleep (far more on a loaded machine); the minute itself is
  // checked by the poller's own tests.
  EXPECT_LE(Now() - changedAt, 115000u);
  EXPECT_TRUE(john->Reachable);
  EXPECT_FALSE(blocked->Reachable);
  EXPECT_EQ(blocked->PingAge, -1);
  EXPECT_NE(LogSinceMark().find("Partner teszt: Start"), std::string::npos);
  EXPECT_NE(LogText().find("Ping: End"), std::string::npos);
  Close();
}

// Quitting after login with the question pools prepared and a picture downloader held inside its
// catalogue request: the stages run in order, the timers are off, the uploads reach the service,
// and the held downloader is cut within its budget. The same from the tray and by SIGTERM while
// the window is hidden.
TEST_F(SupervisionTest, QuittingRunsTheStagesAndEmptiesEverySlot) {
  for (const bool sigterm : {false, true}) {
    SCOPED_TRACE(sigterm ? "SIGTERM while hidden" : "tray");
    testbed::Fault stall;
    stall.kind = testbed::FaultKind::StallAfterHeaders;
    stall.statementContains = "FROM kep_info";
    Service().AddFault(stall);
    ASSERT_TRUE(LogInWith({"zorv"}));
    TFormZORV& f = *Form();
    f.PrepareQuestionPools();
    ASSERT_TRUE(Pump([&] { return Service().Stalled() >= 1; }));
    ASSERT_NE(f.ThreadPicture, nullptr);
    Service().ClearStatements();
    MarkLog();

    if (sigterm) {
      f.Hide();
      ASSERT_TRUE(win::InstallSessionEndHandler(f.Handle()));
      std::raise(SIGTERM);
      EXPECT_TRUE(Pump([&] { return LogSinceMark().find("FRAMEPROGRESS#STOPPROCESS_STEP3") != std::string::npos; }));
      win::RemoveSessionEndHandler();
    } else {
      // The progress page as the stages show it, at the first turn of the loop inside them.
      vcl::uiloop::Post([&f] {
        if (FrameProgress && FrameProgress->Visible()) Grab(&f, "shell-shutdown.png");
      });
      f.TntMenuItemZORVClose->Click();
    }

    const std::string log = LogSinceMark();
    size_t at = 0;
    for (const char* stage : {"LogAction: FormCloseQuery", "LogAction: FormClose", "FRAMEPROGRESS#STOPTIMER",
                              "FRAMEPROGRESS#STOPPROCESS_STEP1", "FRAMEPROGRESS#UPLOADTALCA",
                              "FRAMEPROGRESS#UPLOADLOG", "FRAMEPROGRESS#STOPTM", "FRAMEPROGRESS#STOPPROCESS_STEP2",
                              "FRAMEPROGRESS#STOPPROCESS_STEP3"}) {
      const size_t found = log.find(stage, at);
      ASSERT_NE(found, std::string::npos) << stage << " after " << at << "\n" << log;
      at = found;
    }
    EXPECT_EQ(log.find("did not end in time"), std::string::npos) << "the held downloader was cut in time";
    for (size_t i = 0; i < f.ShutdownTimers().size(); ++i) EXPECT_FALSE(f.ShutdownTimers()[i]->Enabled()) << i;
    for (vcl::TThread** slot : f.ThreadSlots()) EXPECT_EQ(*slot, nullptr);
    EXPECT_FALSE(f.CoolTrayIcon->IconVisible());

    bool tray = false, logger = false;
    for (const auto& s : Service().Statements()) {
      tray |= s.ok && s.text.find("DELETE FROM talca") != std::string::npos;
      logger |= s.ok && s.text.find("INSERT INTO logger") != std::string::npos &&
                s.text.find(" and action=" + std::to_string(actioncode::End) + ")") != std::string::npos;
    }
    EXPECT_TRUE(tray) << "the learning tray reached the service";
    EXPECT_TRUE(logger) << "the action log with the end code reached the service";
    Service().ClearFaults();
    Close();
  }
}

// A second close while the stages handle messages: the window's close button, the end of the
// desktop session and the communication server's shutdown command each find the shutdown under way.
// The stages run once, and the tray of both learning lists reaches the service.
TEST_F(SupervisionTest, ASecondCloseDuringTheStagesRunsNothingAgainAndBothTraysAreStored) {
  const struct {
    const char* name;
    std::function<void(TFormZORV&)> second;
  } cases[] = {
      {"the window's close button", [](TFormZORV& f) { f.ButtonAppClose->Click(); }},
      {"the end of the session", [](TFormZORV&) { std::raise(SIGTERM); }},
      {"the shutdown command", [](TFormZORV& f) { PostMessage(f.Handle(), TCoreEvents::kTelman, CB_TELMAN_SHUTDOWN); }},
  };
  int64_t word = 990000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LogInWith({"zorv"}));
    TFormZORV& f = *Form();
    f.PrepareQuestionPools();
    ASSERT_NE(f.QuestionTools[0], nullptr);
    ASSERT_NE(f.QuestionTools[1], nullptr);
    // A word answered right on each list's picker, for the tray.
    ++word;
    for (auto* q : {f.QuestionTools[0].get(), f.QuestionTools[1].get()}) {
      auto item = std::make_unique<TQuestionItem>();
      item->WordId = word;
      item->Pool = 1;
      item->KnownFlag = true;
      q->Known1.push_back(std::move(item));
    }
    ASSERT_TRUE(win::InstallSessionEndHandler(f.Handle()));
    // The first tray upload takes a while, so that the second close comes while it waits.
    testbed::Fault slow;
    slow.kind = testbed::FaultKind::Delay;
    slow.delayMs = 500;
    slow.statementContains = "DELETE FROM talca";
    Service().AddFault(slow);
    MarkLog();

    // The second close, from inside the stages: once the tray stage has begun, it is handed to the
    // message loop that the stages turn.
    std::atomic<bool> stop{false}, handedIn{false};
    std::thread second([&] {
      for (int i = 0; i < 12000 && !stop; ++i) {
        if (LogSinceMark().find("FRAMEPROGRESS#UPLOADTALCA") != std::string::npos) {
          QMetaObject::invokeMethod(
              QCoreApplication::instance(), [&] { c.second(f); }, Qt::QueuedConnection);
          handedIn = true;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    f.TntMenuItemZORVClose->Click();
    stop = true;
    second.join();
    ASSERT_TRUE(handedIn);
    // What was handed in runs, if not inside the stages, now.
    vcl::Application->ProcessMessages();
    ASSERT_TRUE(Pump([&] { return LogSinceMark().find("LogAction: FormCloseQuery", LogSinceMark().find("FRAMEPROGRESS#UPLOADTALCA")) != std::string::npos; }, 30000));
    win::RemoveSessionEndHandler();

    const std::string log = LogSinceMark();
    for (const char* stage : {"LogAction: FormClose\r", "FRAMEPROGRESS#UPLOADTALCA", "FRAMEPROGRESS#STOPPROCESS_STEP3"}) {
      size_t n = 0;
      for (size_t p = log.find(stage); p != std::string::npos; p = log.find(stage, p + 1)) ++n;
      EXPECT_EQ(n, 1u) << stage << "\n" << log;
    }
    const std::string lang = std::to_string(f.UserLangId);
    EXPECT_EQ(ServiceRows("SELECT tanulas FROM talca WHERE tipus=10 AND id_users_lang=" + lang +
                          " AND id_szo=" + std::to_string(word) + " ORDER BY tanulas"),
              (std::vector<std::vector<std::string>>{{std::to_string(TFormZORVDrills::kTextTray)},
                                                     {std::to_string(TFormZORVDrills::kListeningTray)}}));
    Service().ClearFaults();
    Close();
  }
}

// A downloader that the shutdown abandons inside a store call (another process holds the store's
// files, so the call waits) ends later, after the window is gone: the window neither frees the store
// under it nor waits for it, and nothing of the run reaches the freed window.
TEST_F(SupervisionTest, ADownloaderAbandonedInsideAStoreCallEndsOnItsStoreAfterTheWindowWent) {
  testbed::Fault stall;
  stall.kind = testbed::FaultKind::StallAfterHeaders;
  stall.statementContains = "FROM kep_info";
  Service().AddFault(stall);
  ASSERT_TRUE(LogInWith({"zorv"}));
  TFormZORV& f = *Form();
  // The picture downloader holds its store (and waits for the catalogue).
  ASSERT_TRUE(Pump([&] { return Service().Stalled() >= 1; }));
  ASSERT_NE(f.ThreadPicture, nullptr);
  const std::weak_ptr<TBinaryTools> store = f.PictureStore;
  const int ver = open((foundation::ToFsPath(f.MediaFolder) + "picture.ver").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(ver, 0);
  ASSERT_EQ(flock(ver, LOCK_EX), 0);
  Service().ReleaseStalled();
  MarkLog();

  // The window must not wait for the held call; if it does, the files are let go after a while so
  // that the test ends.
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false, letGoByWatchdog = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> l(mu);
    if (!cv.wait_for(l, std::chrono::seconds(60), [&] { return closed; })) {
      letGoByWatchdog = true;
      flock(ver, LOCK_UN);
    }
  });
  Close();
  {
    std::lock_guard<std::mutex> g(mu);
    closed = true;
  }
  cv.notify_all();
  watchdog.join();
  EXPECT_FALSE(letGoByWatchdog) << "the window waited for a store its abandoned downloader held";
  const std::string log = LogSinceMark();
  ASSERT_NE(log.find("Shutdown: a worker thread did not end in time"), std::string::npos) << log;
  EXPECT_FALSE(store.expired()) << "the window freed the store under its downloader";

  flock(ver, LOCK_UN);
  close(ver);
  // The run gives the store back and ends; the thread frees itself and the last share of the store.
  EXPECT_TRUE(Pump([&] { return store.expired(); }, 60000));
  const std::string after = LogSinceMark().substr(log.size());
  EXPECT_EQ(after.find("TBinaryTools::"), std::string::npos) << "a store logged through the freed window:\n" << after;
}

// A worker that the shutdown abandoned goes on after the window went and reads the clock on its
// way out; on a loaded machine a starved one may not even have left the sleep that the stop cut.
// The case ends while it sleeps on a standing clock: the test's clock must stay until it ended.
TEST_F(SupervisionTest, AWorkerAbandonedByTheShutdownSleepsOnTheClockAfterTheWindowWent) {
  late_ = std::make_shared<LateRun>();
  ASSERT_TRUE(LogInWith({"zorv"}, [&](TFormZORV& f) {
    f.MakeThreadTestPartner = [&]() -> vcl::TThread* { return new TLateThread(late_, gate_); };
  }));
  ASSERT_NE(Form()->ThreadTestPartner, nullptr);
  MarkLog();
  Close();
  ASSERT_NE(LogSinceMark().find("Shutdown: a worker thread did not end in time"), std::string::npos);

  HoldClock(true);
  gate_->Open();
  ASSERT_TRUE(Pump([&] { return (**clock_).IsWaiting(late_->thread.load()); }));
  EXPECT_FALSE(late_->ended);
}

// Unsaved composer edits: the tray's close asks, No keeps the program running with its timers and
// threads, and a later plain close only hides the window again.
TEST_F(SupervisionTest, WithUnsavedComposerChangesNoKeepsTheProgramRunning) {
  ASSERT_TRUE(LogInWith({"zorv"}));
  TFormZORV& f = *Form();
  f.ZORVButtonClick(f.ZORVButtons[3]);
  Frame4_2->SetVisible(true);
  Frame4_2->Changed = true;
  answerQuestion_ = [](const WideString&) { return 2; };
  vcl::TThread* const picture = f.ThreadPicture;
  MarkLog();
  f.TntMenuItemZORVClose->Click();
  EXPECT_EQ(CountShown('Q', "QST#CANCELCHANGE"), 1);
  EXPECT_FALSE(f.FlgQuit);
  EXPECT_TRUE(Frame4_2->Visible());
  EXPECT_TRUE(f.TimerStatus.Enabled());
  EXPECT_TRUE(f.CoolTrayIcon->IconVisible());
  EXPECT_EQ(f.ThreadPicture, picture);
  EXPECT_EQ(LogSinceMark().find("LogAction: FormClose\r"), std::string::npos);
  // A desktop with a notification area: the window goes there.
  vcl::testhooks::SetTrayAvailable(true);
  f.Close();
  vcl::testhooks::SetTrayAvailable(std::nullopt);
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(LogSinceMark().find("LogAction: FormClose\r"), std::string::npos);
  EXPECT_TRUE(f.TimerStatus.Enabled());
}

TEST_F(SupervisionTest, ProgramStartCreatesTheHiddenHostWindowOfTheTestRunnerPage) {
  Form_PanelOneSizeable = vcl::New<TForm_PanelOneSizeable>(nullptr);
  TForm_PanelOneSizeable& w = *Form_PanelOneSizeable;
  EXPECT_FALSE(w.Visible());
  EXPECT_EQ(w.FormStyle(), vcl::fsStayOnTop);
  EXPECT_EQ(w.BorderStyle(), vcl::bsSizeable);
  EXPECT_GE(w.ClientWidth(), TForm_PanelOneSizeable::kMinClientWidth);
  EXPECT_GE(w.ClientHeight(), TForm_PanelOneSizeable::kMinClientHeight);
  w.Show();
  Pump([] { return false; }, 100);
  Grab(&w, "panel-one-sizeable.png");
  w.Free();
  Form_PanelOneSizeable = nullptr;
}

}  // namespace
