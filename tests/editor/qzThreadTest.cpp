// The editor's thread base: the start, the suspended start, and the destructor's bounded wait,
// which abandons a body that never returns with exit code 10.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "editor/qzThread.h"
#include "platform/vcl/Clock.h"
#include "scp/Loopback.h"

using testsupport::WaitUntil;
using wavesmith::qzThread;

namespace {

// What a body shares with the test; it outlives the object when the body is abandoned.
struct Gate {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
};

class GatedThread : public qzThread {
 public:
  explicit GatedThread(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  int Process() override {
    auto gate = gate_;  // nothing of the object from here on
    gate->entered = true;
    while (!gate->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 3;
  }

 private:
  std::shared_ptr<Gate> gate_;
};

// Destroys the object on another thread while virtual time moves in 100 ms steps; returns the
// virtual time the destructor took.
uint64_t DestroyAdvancing(std::unique_ptr<qzThread> t, vcl::VirtualClock& clock) {
  auto done = std::async(std::launch::async, [&] {
    const uint64_t start = clock.TickMs();
    t.reset();
    return clock.TickMs() - start;
  });
  while (done.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    // Only while every sleeper still waits for its deadline: once a step has released the
    // destroying thread, time stands until it has run, however long a busy machine keeps it off.
    const vcl::VirtualClock::SleeperCount n = clock.CountSleepers();
    if (n.waiting > 0 && n.waiting == n.blocked) clock.Advance(100);
  }
  return done.get();
}

// Destroys on another thread without moving time: true when the destructor returned.
bool DestroyedWithoutWaiting(std::unique_ptr<qzThread> t) {
  auto done = std::async(std::launch::async, [&] { t.reset(); });
  return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

}  // namespace

TEST(qzThread, MetaObjectNameAndBaseBody) {
  vcl::ScopedVirtualClock clock(0);
  auto t = std::make_unique<qzThread>();
  EXPECT_STREQ(t->metaObject()->className(), "wavesmith::qzThread");
  EXPECT_GE(t->metaObject()->indexOfSlot("Process()"), 0);
  EXPECT_FALSE(t->Handle());
  EXPECT_TRUE(DestroyedWithoutWaiting(std::move(t)));  // never started: no wait
}

TEST(qzThread, ABodyThatReturnsAtOnceNeedsNoWait) {
  vcl::ScopedVirtualClock clock(0);
  auto t = std::make_unique<qzThread>();
  t->Start(false, 15);  // time critical: a hint where the system refuses it
  qz::ThreadHandle handle = t->Handle();
  ASSERT_TRUE(handle);
  EXPECT_NE(t->ThreadId(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return handle.Finished(); }));
  EXPECT_TRUE(DestroyedWithoutWaiting(std::move(t)));
  EXPECT_EQ(handle.ExitCode(), 0u);
  EXPECT_EQ(clock->TickMs(), 0u);
}

TEST(qzThread, ASuspendedStartRunsNothingUntilResumed) {
  vcl::ScopedVirtualClock clock(0);
  auto gate = std::make_shared<Gate>();
  auto t = std::make_unique<GatedThread>(gate);
  t->Start(true, 0);
  qz::ThreadHandle handle = t->Handle();
  ASSERT_TRUE(handle);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(gate->entered);
  handle.Resume();
  ASSERT_TRUE(WaitUntil([&] { return gate->entered.load(); }));
  gate->release = true;
  ASSERT_TRUE(WaitUntil([&] { return handle.Finished(); }));
  EXPECT_EQ(handle.ExitCode(), 3u);
  EXPECT_TRUE(DestroyedWithoutWaiting(std::move(t)));
}

TEST(qzThread, ABodyThatNeverReturnsIsAbandonedWithExitCode10AfterTheBound) {
  vcl::ScopedVirtualClock clock(0);
  auto gate = std::make_shared<Gate>();
  auto t = std::make_unique<GatedThread>(gate);
  t->Start(false, 0);
  qz::ThreadHandle handle = t->Handle();
  ASSERT_TRUE(WaitUntil([&] { return gate->entered.load(); }));
  EXPECT_EQ(handle.ExitCode(), qz::Thread::kStillActive);

  uint64_t took = DestroyAdvancing(std::move(t), *clock);
  EXPECT_GE(took, 2000u);
  EXPECT_LT(took, 2100u);  // time stops once the wait is over: a second wait would show
  EXPECT_EQ(handle.ExitCode(), 10u);

  // Let the abandoned body end, so that nothing outlives the test; its result no longer counts.
  gate->release = true;
  ASSERT_TRUE(WaitUntil([&] { return handle.Finished(); }));
  EXPECT_EQ(handle.ExitCode(), 10u);
}
