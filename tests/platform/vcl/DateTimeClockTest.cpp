/*
 * Tests date serials, Hungarian date formatting, Unix and local-time conversion under a fixed
 * Budapest time zone, and the virtual clock behind Sleep, GetTickCount and WaitFor. Each
 * virtual-clock test installs a ScopedVirtualClock and starts a thread that sleeps or waits on it.
 * The test spins until Sleepers() reports that thread, then calls Advance to move time and checks
 * exactly when the sleeper is released. Waiting() and CountSleepers() separate a sleeper whose
 * deadline is still ahead from one that an advance released but that has not yet returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/vcl/Clock.h"
#include "platform/vcl/ClockGuard.h"
#include "platform/vcl/DateTime.h"

using namespace vcl;

class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Budapest is one hour ahead of UTC in November, which the local-time expectations below rely
    // on; tzset makes the C library read the new TZ before any conversion runs.
    setenv("TZ", "Europe/Budapest", 1);
    tzset();
  }
};

TEST_F(DateTimeTest, EncodeDecodeKnownDays) {
  // Serials count days from 1899-12-30 as day 0, so 1970-01-01 is 25569 and a day before the epoch
  // is -1.
  struct Case { int y, m, d; double serial; } cases[] = {
      {1899, 12, 30, 0}, {1970, 1, 1, 25569}, {2000, 2, 29, 36585}, {2026, 12, 14, 46370}, {1899, 12, 29, -1},
  };
  for (auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    // Packing the date as yyyymmdd (2000-2-29 gives 20000229) lets one comparison check all three
    // parts and print them on failure.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
  TDateTime bad = 123;
  // 2025 is not a leap year, so February 29 must be refused.
  EXPECT_FALSE(TryEncodeDate(2025, 2, 29, bad));
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 14)), 2);  // a Monday
}

TEST_F(DateTimeTest, HungarianTextsLeaveTheTimeOutAtMidnight) {
  TDateTime day = EncodeDate(2026, 3, 5);
  EXPECT_EQ(DateToStr(day), "2026.03.05.");
  // At exactly midnight the time part is dropped, so both functions give the same text.
  EXPECT_EQ(DateTimeToStr(day), "2026.03.05.");
  EXPECT_EQ(DateTimeToStr(day + EncodeTime(7, 4, 9)), "2026.03.05. 07:04:09");
  // zzz pads milliseconds to three digits (45 becomes 045), m, d and h stay unpadded, and quoted
  // text is copied without its quotes.
  EXPECT_EQ(FormatDateTime("yy-m-d h:mm:ss.zzz \"at\"", day + EncodeTime(13, 2, 3, 45)), "26-3-5 13:02:03.045 at");
}

TEST_F(DateTimeTest, UnixConversionsAndLocalTimeFollowTheClock) {
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000)), 1700000000);
  ScopedVirtualClock clock(1700000000000LL);  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(DateTimeToStr(NowUtc()), "2023.11.14. 22:13:20");
  // 22:13:20 UTC is 23:13:20 in Budapest at UTC+1.
  EXPECT_EQ(DateTimeToStr(Now()), "2023.11.14. 23:13:20");
  EXPECT_NEAR(LocalToUtc(Now()), NowUtc(), 1e-9);
  // 23:13:20 plus 46 min 40 s (2,800,000 ms) is 00:00:00 on the 15th, so only the date is printed.
  clock->Advance((46 * 60 + 40) * 1000);  // to local midnight
  EXPECT_EQ(DateTimeToStr(Now()), "2023.11.15.");
}

TEST(VirtualClock, SleepersWakeOnlyWhenTimeReachesTheirDeadline) {
  ScopedVirtualClock clock;
  std::atomic<bool> woke{false};
  std::thread t([&] {
    Sleep(300000);  // five minutes of virtual time
    woke = true;
  });
  while (clock->Sleepers() == 0) std::this_thread::yield();
  // One millisecond short of the 300000 ms deadline must leave the sleeper blocked; the following
  // Advance(1) reaches it exactly.
  clock->Advance(299999);
  EXPECT_FALSE(woke.load());
  clock->Advance(1);
  t.join();
  EXPECT_TRUE(woke.load());
  // The two advances add up to 300000 ms from a tick count of zero.
  EXPECT_EQ(GetTickCount(), 300000u);
}

TEST(VirtualClock, WaitForTimesOutInVirtualTime) {
  ScopedVirtualClock clock;
  std::mutex m;
  std::condition_variable cv;
  std::atomic<bool> result{true};
  std::thread t([&] {
    std::unique_lock<std::mutex> l(m);
    // The predicate never holds, so WaitFor can only end by timing out, and then it returns false.
    result = GetClock().WaitFor(cv, l, 60000, [] { return false; });
  });
  while (clock->Sleepers() == 0) std::this_thread::yield();
  clock->Advance(60000);
  t.join();
  EXPECT_FALSE(result.load());
}

// A sleeper leaves the waiting count (and stops waiting as a thread) the moment an advance reaches
// its deadline, and the blocked count only when it has run; a driver tells the two apart by them.
TEST(VirtualClock, WaitingCountsOnlySleepersWhoseDeadlineIsAhead) {
  enum class Kind { Sleep, WaitFor };
  for (const Kind kind : {Kind::Sleep, Kind::WaitFor}) {
    SCOPED_TRACE(kind == Kind::Sleep ? "Sleep" : "WaitFor");
    ScopedVirtualClock clock;
    std::mutex m;
    std::condition_variable cv;
    auto sleeper = [&](uint32_t ms) {
      return std::thread([&, ms] {
        if (kind == Kind::Sleep) {
          Sleep(ms);
        } else {
          std::unique_lock<std::mutex> l(m);
          GetClock().WaitFor(cv, l, ms, [] { return false; });
        }
      });
    };
    // Deadlines of 100 and 300 ms let the first advance release only the first sleeper.
    std::thread first = sleeper(100), second = sleeper(300);
    while (clock->Sleepers() < 2) std::this_thread::yield();
    EXPECT_EQ(clock->Waiting(), 2);
    EXPECT_TRUE(clock->IsWaiting(first.get_id()));
    EXPECT_FALSE(clock->IsWaiting(std::this_thread::get_id()));
    clock->Advance(100);
    EXPECT_EQ(clock->Waiting(), 1);
    EXPECT_FALSE(clock->IsWaiting(first.get_id()));
    EXPECT_TRUE(clock->IsWaiting(second.get_id()));
    first.join();
    EXPECT_EQ(clock->Sleepers(), 1);
    EXPECT_EQ(clock->Waiting(), 1);
    // 100 + 200 reaches the second deadline of 300 ms.
    clock->Advance(200);
    EXPECT_EQ(clock->Waiting(), 0);
    second.join();
    EXPECT_EQ(clock->Sleepers(), 0);
  }
}

TEST(VirtualClock, AReleasedSleeperThatHasNotRunStaysBlockedButNotWaiting) {
  ScopedVirtualClock clock;
  std::mutex m;
  std::condition_variable cv;
  std::thread t([&] {
    std::unique_lock<std::mutex> l(m);
    GetClock().WaitFor(cv, l, 1000, [] { return false; });
  });
  while (clock->Sleepers() == 0) std::this_thread::yield();
  {
    // The waiter cannot take its lock back, so it cannot leave.
    std::lock_guard<std::mutex> hold(m);
    // While this thread holds m, the released waiter cannot take its lock back, so it stays
    // blocked although no longer waiting.
    clock->Advance(1000);
    const VirtualClock::SleeperCount n = clock->CountSleepers();
    EXPECT_EQ(n.blocked, 1);
    EXPECT_EQ(n.waiting, 0);
  }
  t.join();
  const VirtualClock::SleeperCount n = clock->CountSleepers();
  EXPECT_EQ(n.blocked, 0);
  EXPECT_EQ(n.waiting, 0);
}

// The thread that installed a virtual clock can only be woken by another thread. Its sleep with no
// driver registered and time standing still ends with an error naming the caller, within the
// limit of real time; a sleep that something moves ends normally.
TEST(VirtualClock, ASleepOfTheInstallingThreadThatNothingMovesFailsNamingItsCaller) {
  enum class Mover { Nobody, RegisteredDriver, UnregisteredThread };
  struct Case {
    const char* what;
    Mover mover;
  };
  const Case cases[] = {{"nobody moves the clock", Mover::Nobody},
                        {"a registered driver moves it", Mover::RegisteredDriver},
                        {"another thread moves it unregistered", Mover::UnregisteredThread}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedVirtualClock clock;
    std::atomic<bool> stop{false};
    std::thread mover;
    if (c.mover != Mover::Nobody) {
      std::atomic<bool> registered{false};
      // The mover moves time only while someone waits, in 50 ms steps polled once per real
      // millisecond; registration happens before the flag is set, so the sleep below always starts
      // with the driver in place.
      mover = std::thread([&] {
        std::optional<ClockDriverRegistration> driving;
        if (c.mover == Mover::RegisteredDriver) driving.emplace(*clock);
        registered = true;
        while (!stop) {
          if (clock->Waiting() > 0) clock->Advance(50);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      while (!registered) std::this_thread::yield();
    }
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    try {
      // A 500 ms virtual sleep on the thread that installed the clock.
      Sleep(500);
    } catch (const UnmovedClockSleep& e) {
      error = e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    if (mover.joinable()) mover.join();

    // A real-time bound, so that a sleep that never ends fails the test instead of hanging it.
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(clock->Sleepers(), 0);
    if (c.mover == Mover::Nobody) {
      // With no mover, the sleep fails only after kUnmovedSleepLimit of real time; the error names
      // this file and the current test, and the clock never moved from 0.
      EXPECT_GE(took, kUnmovedSleepLimit);
      EXPECT_NE(error.find(std::filesystem::path(__FILE__).filename().string()), std::string::npos) << error;
      EXPECT_NE(error.find(::testing::UnitTest::GetInstance()->current_test_info()->name()), std::string::npos)
          << error;
      EXPECT_EQ(clock->TickMs(), 0u);
    } else {
      EXPECT_EQ(error, "");
      // Ten steps of 50 ms reach 500; the poll can add further steps before the mover stops, hence
      // at least.
      EXPECT_GE(clock->TickMs(), 500u);
    }
  }
}
