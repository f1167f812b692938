#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "platform/vcl/Clock.h"
#include "scp/Loopback.h"
#include "scp/qz/StringUtils.h"
#include "scp/qz/Thread.h"

using testsupport::WaitUntil;

namespace {

// What a body shares with the test; it outlives the thread object when the body is abandoned.
struct Gate {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> left{false};
};

class GatedThread : public qz::Thread {
 public:
  GatedThread(std::shared_ptr<Gate> gate, uint32_t result) : gate_(std::move(gate)), result_(result) {}
  GatedThread(std::shared_ptr<Gate> gate, uint32_t result, uint32_t stopWait)
      : qz::Thread(stopWait), gate_(std::move(gate)), result_(result) {}

 protected:
  uint32_t Process() override {
    auto gate = gate_;  // only shared state from here on
    uint32_t result = result_;
    gate->entered = true;
    while (!gate->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate->left = true;
    return result;
  }

 private:
  std::shared_ptr<Gate> gate_;
  uint32_t result_;
};

class ImmediateThread : public qz::Thread {
 public:
  // The body calls through this object: it must have returned before the object goes.
  ~ImmediateThread() override { StopThread(); }

  std::atomic<bool> ran{false};

 protected:
  uint32_t Process() override {
    ran = true;
    return 7;
  }
};

// Destroys the object on another thread while the test moves virtual time in 100 ms steps;
// returns the virtual time at which the destructor returned.
uint64_t DestroyAdvancing(std::unique_ptr<qz::Thread> t, vcl::VirtualClock& clock) {
  // Virtual time the destruction took, from its own start: the body's sleeps move the clock too.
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

}  // namespace

TEST(Thread, BodyThatNeverReturnsIsAbandonedAfterTheStopWait) {
  struct Case {
    uint32_t stopWait;  // 0: the default
  } cases[] = {{0}, {1500}};
  for (const auto& c : cases) {
    vcl::ScopedVirtualClock clock(0);
    auto gate = std::make_shared<Gate>();
    std::unique_ptr<qz::Thread> t = c.stopWait ? std::make_unique<GatedThread>(gate, 5, c.stopWait)
                                               : std::make_unique<GatedThread>(gate, 5);
    t->Start(false, 0);
    qz::ThreadHandle handle = t->GetHandle();
    ASSERT_TRUE(handle);
    ASSERT_TRUE(WaitUntil([&] { return gate->entered.load(); }));
    EXPECT_EQ(handle.ExitCode(), qz::Thread::kStillActive);

    uint32_t expectedWait = c.stopWait ? c.stopWait : qz::Thread::kDefaultStopWait;
    uint64_t took = DestroyAdvancing(std::move(t), *clock);
    EXPECT_GE(took, expectedWait);
    // Time stops once the wait is over, so a second stop wait would show.
    EXPECT_LT(took, expectedWait + 100);
    EXPECT_FALSE(gate->left);
    EXPECT_EQ(handle.ExitCode(), qz::Thread::kAbandonedExitCode);

    // The abandoned body may still end; its result no longer counts and nothing of the object is touched.
    gate->release = true;
    ASSERT_TRUE(WaitUntil([&] { return handle.Finished(); }));
    EXPECT_EQ(handle.ExitCode(), qz::Thread::kAbandonedExitCode);
  }
}

TEST(Thread, BodyThatReturnsAtOnceCostsNoStopWait) {
  vcl::ScopedVirtualClock clock(0);
  auto t = std::make_unique<ImmediateThread>();
  t->Start(false, 0);
  qz::ThreadHandle handle = t->GetHandle();
  EXPECT_NE(t->GetId(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return handle.Finished(); }));
  EXPECT_EQ(handle.ExitCode(), 7u);
  EXPECT_TRUE(t->ran);
  // Virtual time never moves: a destructor that waited would never return.
  auto done = std::async(std::launch::async, [&] { t.reset(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(clock->TickMs(), 0u);
}

TEST(Thread, IsDoneAnswersTrueOnce) {
  ImmediateThread t;
  EXPECT_FALSE(t.IsDone());  // not started
  t.Start(false, 0);
  ASSERT_TRUE(WaitUntil([&] { return t.GetHandle().Finished(); }));
  EXPECT_TRUE(t.IsDone());
  EXPECT_FALSE(t.IsDone());
}

TEST(Thread, SuspendedStartRunsOnlyWhenResumed) {
  vcl::ScopedVirtualClock clock(0);
  {
    auto t = std::make_unique<ImmediateThread>();
    t->Start(true, 0);
    qz::ThreadHandle handle = t->GetHandle();
    ASSERT_TRUE(handle);
    EXPECT_NE(t->GetId(), 0u);
    EXPECT_FALSE(t->ran);
    ASSERT_TRUE(handle.Resume());
    ASSERT_TRUE(WaitUntil([&] { return handle.Finished(); }));
    EXPECT_TRUE(t->ran);
    EXPECT_EQ(handle.ExitCode(), 7u);
  }
  {
    // Never resumed: destroying it ends the thread without running the body and without waiting.
    auto t = std::make_unique<ImmediateThread>();
    t->Start(true, 0);
    qz::ThreadHandle handle = t->GetHandle();
    auto done = std::async(std::launch::async, [&] { t.reset(); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(handle.Finished());
    EXPECT_EQ(handle.ExitCode(), 0u);
    EXPECT_EQ(clock->TickMs(), 0u);
  }
}

TEST(Thread, NeverStartedObjectIsDestroyedAtOnce) {
  vcl::ScopedVirtualClock clock(0);
  auto t = std::make_unique<ImmediateThread>();
  EXPECT_FALSE(t->GetHandle());
  EXPECT_EQ(t->GetId(), 0u);
  EXPECT_EQ(qz::GetThreadStartAddress(t->GetHandle()), 0u);
  auto done = std::async(std::launch::async, [&] { t.reset(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(Thread, StartAddressNamesTheStartRoutine) {
  ImmediateThread a, b;
  a.Start(false, 0);
  b.Start(false, -1);
  EXPECT_NE(qz::GetThreadStartAddress(a.GetHandle()), 0u);
  EXPECT_EQ(qz::GetThreadStartAddress(a.GetHandle()), qz::GetThreadStartAddress(b.GetHandle()));
}

TEST(Thread, ExceptionLeavingTheBodyEndsTheThread) {
  struct Throwing : qz::Thread {
    uint32_t Process() override { throw std::runtime_error("boom"); }
  } t;
  t.Start(false, 0);
  ASSERT_TRUE(WaitUntil([&] { return t.GetHandle().Finished(); }));
  EXPECT_EQ(t.GetHandle().ExitCode(), 1u);
}
