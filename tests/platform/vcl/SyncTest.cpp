/*
 * Exercises the synchronisation primitives: TEvent in both reset modes, single and multiple waits
 * whose time-outs run on the virtual clock, the recursive TCriticalSection and the one-winner
 * TBusyFlag. Every timed wait runs on its own thread, and the test spins until the clock reports a
 * sleeper before advancing, so the waiter has registered its deadline before time moves.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vcl/Clock.h"
#include "platform/vcl/Sync.h"

using namespace vcl;

TEST(Event, ResetModesAndInitialStates) {
  struct Case {
    bool manual, initial;
    TWaitResult first, second;
  } cases[] = {
      {false, false, wrTimeout, wrTimeout},
      {false, true, wrSignaled, wrTimeout},  // an auto-reset event lets one wait through
      {true, false, wrTimeout, wrTimeout},
      {true, true, wrSignaled, wrSignaled},  // a manual-reset event stays signalled
  };
  for (auto& c : cases) {
    TEvent e(c.manual, c.initial);
    // The first wait shows the initial state, and the second shows whether that wait consumed it:
    // with auto-reset and initially set, the first wait is signalled and the second times out.
    EXPECT_EQ(e.WaitFor(0), c.first) << c.manual << c.initial;
    EXPECT_EQ(e.WaitFor(0), c.second) << c.manual << c.initial;
    // After SetEvent, every mode gives one signalled wait.
    e.SetEvent();
    EXPECT_EQ(e.WaitFor(0), wrSignaled);
    // Two sets followed by one reset still leave it unset, because the event does not count its
    // sets.
    e.SetEvent();
    e.ResetEvent();
    EXPECT_EQ(e.WaitFor(0), wrTimeout);
  }
}

TEST(Event, TimeOutsRunInVirtualTime) {
  ScopedVirtualClock clock;
  TEvent e(false, false);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = e.WaitFor(60000); });
  while (clock->Sleepers() == 0) std::this_thread::yield();
  // This leaves the 60000 ms wait one millisecond short, so the waiter must still be blocked, with
  // result at its -1 marker.
  clock->Advance(59999);
  EXPECT_EQ(result.load(), -1);
  clock->Advance(1);
  waiter.join();
  EXPECT_EQ(result.load(), wrTimeout);

  std::thread signalled([&] { result = e.WaitFor(60000); });
  while (clock->Sleepers() == 0) std::this_thread::yield();
  e.SetEvent();
  signalled.join();
  EXPECT_EQ(result.load(), wrSignaled);
  EXPECT_EQ(e.WaitFor(0), wrTimeout);  // the waiter consumed it
}

TEST(Event, WaitForAnyTakesTheLowestSignalledAndConsumesOnlyIt) {
  TEvent a(false, false), m(true, false), b(false, false);
  std::vector<TEvent*> all{&a, &m, &b};
  // Nothing is set yet, so a zero wait for any event times out.
  EXPECT_EQ(WaitForMultiple(all, false, 0), WAIT_TIMEOUT);
  b.SetEvent();
  m.SetEvent();
  // Both m (index 1) and b (index 2) are set, and the lowest signalled index wins.
  EXPECT_EQ(WaitForMultiple(all, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultiple(all, false, 0), WAIT_OBJECT_0 + 1);  // manual: still set
  m.ResetEvent();
  // With m reset, b at index 2 is taken, and because it is auto-reset the next wait times out.
  EXPECT_EQ(WaitForMultiple(all, false, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultiple(all, false, 0), WAIT_TIMEOUT);
}

TEST(Event, WaitForAllWaitsForEveryEventAndTimesOutInVirtualTime) {
  ScopedVirtualClock clock;
  TEvent a(false, false), m(true, false), b(false, false);
  std::vector<TEvent*> all{&a, &m, &b};
  // 1234 is the marker that means the waiter has not returned yet.
  std::atomic<uint32_t> result{1234};
  a.SetEvent();
  b.SetEvent();
  // a and b are set but m is not, so the wait for all three cannot complete and ends when 3000 ms
  // of virtual time pass.
  std::thread timesOut([&] { result = WaitForMultiple(all, true, 3000); });
  while (clock->Sleepers() == 0) std::this_thread::yield();
  clock->Advance(3000);
  timesOut.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);

  result = 1234;
  std::thread completes([&] { result = WaitForMultiple(all, true, 3000); });
  while (clock->Sleepers() == 0) std::this_thread::yield();
  // The waiter is asleep on m, so it has not returned.
  EXPECT_EQ(result.load(), 1234u);
  m.SetEvent();
  completes.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  EXPECT_EQ(a.WaitFor(0), wrTimeout);  // consumed together
  EXPECT_EQ(b.WaitFor(0), wrTimeout);
  // A manual-reset event is not consumed by the wait.
  EXPECT_EQ(m.WaitFor(0), wrSignaled);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  TCriticalSection cs;
  cs.Enter();
  // Re-entry from the owning thread succeeds, so two Leave calls are now owed.
  EXPECT_TRUE(cs.TryEnter());
  auto tryFromOther = [&] {
    bool got = false;
    std::thread t([&] {
      got = cs.TryEnter();
      // A thread that got in leaves again, so the section is not left held by a thread that has
      // ended.
      if (got) cs.Leave();
    });
    t.join();
    return got;
  };
  EXPECT_FALSE(tryFromOther());
  cs.Leave();
  // One Leave undoes only one of the two entries, so the section is still held.
  EXPECT_FALSE(tryFromOther());
  cs.Leave();
  EXPECT_TRUE(tryFromOther());
}

TEST(BusyFlag, ExactlyOneOfManyTakersWins) {
  TBusyFlag flag;
  std::atomic<int> winners{0};
  // All eight takers spin on this flag, so they are released together and race for the flag.
  std::atomic<bool> go{false};
  std::vector<std::thread> takers;
  for (int i = 0; i < 8; ++i)
    takers.emplace_back([&] {
      while (!go) std::this_thread::yield();
      if (flag.TryAcquire()) ++winners;
    });
  go = true;
  for (auto& t : takers) t.join();
  EXPECT_EQ(winners.load(), 1);
  EXPECT_TRUE(flag.Busy());
  // A held flag refuses further takers until Release.
  EXPECT_FALSE(flag.TryAcquire());
  flag.Release();
  EXPECT_TRUE(flag.TryAcquire());
}
