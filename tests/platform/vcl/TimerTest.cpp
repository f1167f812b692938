/*
 * Checks TTimer on both the virtual and the real clock. VirtualTimeTest installs a virtual clock,
 * and its Advance moves time and then turns the user-interface loop once, because timers fire only
 * when that loop runs. The tests cover firing on the interval, restarting on re-enable or a new
 * interval, order among timers due together, a timer freed by another's handler, time moved from
 * another thread, and real-time firing under Run.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopFixture.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Timer.h"

using namespace vcl;

namespace {
class VirtualTimeTest : public LoopTest {
 protected:
  // Moves virtual time and lets the loop turn once, as the user-interface thread would.
  void Advance(uint64_t ms) {
    clock_->Advance(ms);
    // Time alone fires nothing. The handler runs when the loop processes messages.
    app_->ProcessMessages();
  }
  ScopedVirtualClock clock_;
};
}  // namespace

TEST_F(VirtualTimeTest, AFiveMinuteWatchdogFiresAfterFiveMinutesOfVirtualTime) {
  TTimer watchdog;
  watchdog.SetInterval(300000);
  int fired = 0;
  watchdog.SetOnTimer([&](TObject* sender) {
    EXPECT_EQ(sender, &watchdog);
    ++fired;
  });
  // 299999 ms is one short of the 300000 ms interval, and the next millisecond fires it.
  Advance(299999);
  EXPECT_EQ(fired, 0);
  Advance(1);
  EXPECT_EQ(fired, 1);
  Advance(300000);
  EXPECT_EQ(fired, 2);
}

TEST_F(VirtualTimeTest, SwitchingATimerOffAndOnRestartsItsInterval) {
  TTimer t;
  t.SetInterval(300000);
  int fired = 0;
  t.SetOnTimer([&](TObject*) { ++fired; });
  Advance(200000);
  t.SetEnabled(false);
  t.SetEnabled(true);
  Advance(200000);  // 400 s since the start, 200 s since the restart
  EXPECT_EQ(fired, 0);
  // This is 300 s after the restart at 200 s, so the first firing falls at 500 s.
  Advance(100000);
  EXPECT_EQ(fired, 1);

  t.SetEnabled(true);  // already on: no restart
  Advance(300000);
  EXPECT_EQ(fired, 2);

  // Time is now 900 s, two firings after the restart, so the new 50000 ms interval falls due at
  // 950 s.
  Advance(100000);
  t.SetInterval(50000);  // a new interval counts from now
  Advance(49999);
  EXPECT_EQ(fired, 2);
  Advance(1);
  EXPECT_EQ(fired, 3);

  t.SetEnabled(false);
  Advance(1000000);
  // A disabled timer stays silent across any amount of time.
  EXPECT_EQ(fired, 3);
}

TEST_F(VirtualTimeTest, DueTimersFireEarliestFirstAndAFreedTimerDoesNotFire) {
  std::vector<std::string> order;
  TTimer a, b, d;
  auto c = std::make_unique<TTimer>();
  a.SetInterval(3000);
  b.SetInterval(2000);
  c->SetInterval(5000);
  d.SetInterval(2000);  // due with b, armed after it
  a.SetOnTimer([&](TObject*) { order.push_back("a"); });
  b.SetOnTimer([&](TObject*) {
    order.push_back("b");
    c.reset();
  });
  c->SetOnTimer([&](TObject*) { order.push_back("c"); });
  d.SetOnTimer([&](TObject*) { order.push_back("d"); });
  // After 6000 ms, b and d (2000 ms), a (3000 ms) and c (5000 ms) are all due.
  clock_->Advance(6000);
  EXPECT_TRUE(order.empty());  // timers fire on the user-interface thread when its loop turns
  app_->ProcessMessages();
  // Each timer fires once in this turn even though b and d have covered three intervals. b fires
  // first and frees c, so c never fires, and d follows b because it was armed after it.
  EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "a"}));
}

TEST_F(VirtualTimeTest, TimeMovedByAnotherThreadWakesTheLoop) {
  TTimer t;
  t.SetInterval(60000);
  bool onUi = false;
  int fired = 0;
  t.SetOnTimer([&](TObject*) {
    onUi = IsUiThread();
    ++fired;
  });
  // The advance happens off the loop's thread, so Pump only sees the firing if moving time wakes
  // the waiting loop.
  std::thread mover([&] { clock_->Advance(60000); });
  ASSERT_TRUE(Pump([&] { return fired == 1; }));
  mover.join();
  EXPECT_TRUE(onUi);
}

TEST_F(LoopTest, ARunningTimerRestartsWhenVirtualTimeIsInstalled) {
  TTimer t;
  t.SetInterval(10000);
  int fired = 0;
  t.SetOnTimer([&](TObject*) { ++fired; });
  // The timer was armed on the real clock, and firing after exactly 10000 virtual ms shows that
  // installing the clock restarted it.
  ScopedVirtualClock clock;
  clock->Advance(9999);
  app_->ProcessMessages();
  EXPECT_EQ(fired, 0);
  clock->Advance(1);
  app_->ProcessMessages();
  EXPECT_EQ(fired, 1);
}

TEST_F(LoopTest, TimersFireInRealTimeWhileTheLoopRuns) {
  TTimer t;
  t.SetInterval(5);
  int fired = 0;
  t.SetOnTimer([&](TObject*) {
    // Terminate ends Run, so Run returns after the third 5 ms firing.
    if (++fired == 3) Application->Terminate();
  });
  app_->Run();
  EXPECT_EQ(fired, 3);
}
