#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LoopFixture.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Sync.h"
#include "platform/vcl/Thread.h"

using namespace vcl;

namespace {

// What happened to a thread, kept apart from the thread object, which may free itself.
struct Journal {
  std::mutex mu;
  std::vector<std::string> events;
  std::atomic<bool> destroyed{false};
  TEvent gone{true, false};
  void Log(const std::string& e) {
    std::lock_guard<std::mutex> g(mu);
    events.push_back(e);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> g(mu);
    return events;
  }
};

class Logged : public TThread {
 public:
  explicit Logged(std::shared_ptr<Journal> j) : j_(std::move(j)) {}
  ~Logged() override {
    j_->Log("destroyed");
    j_->destroyed = true;
    j_->gone.SetEvent();
  }

 protected:
  std::shared_ptr<Journal> j_;
};

class OneShot : public Logged {
 public:
  using Logged::Logged;
  std::atomic<int> nice{-100};
  std::atomic<uint32_t> tid{0};

 protected:
  void Execute() override {
    tid = static_cast<uint32_t>(gettid());
    nice = getpriority(PRIO_PROCESS, 0);
    j_->Log("execute");
    SetReturnValue(7);
  }
};

}  // namespace

TEST_F(LoopTest, OnTerminateRunsOnTheUiThreadBeforeAFreeOnTerminateThreadIsFreed) {
  auto j = std::make_shared<Journal>();
  auto* t = new OneShot(j);
  TThread* slot = t;
  bool onUi = false;
  t->SetFreeOnTerminate(true);
  t->SetOnTerminate([&](TObject* sender) {
    onUi = IsUiThread();
    EXPECT_EQ(sender, slot);
    EXPECT_FALSE(j->destroyed.load());
    j->Log("terminate");
    slot = nullptr;
  });
  t->Start();
  ASSERT_TRUE(Pump([&] { return j->destroyed.load(); }));
  EXPECT_TRUE(onUi);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(j->Events(), (std::vector<std::string>{"execute", "terminate", "destroyed"}));
}

TEST_F(LoopTest, ASuspendedThreadTakesItsPriorityAndRunsOnlyWhenResumed) {
  auto j = std::make_shared<Journal>();
  auto* t = new OneShot(j);
  EXPECT_TRUE(t->Suspended());
  ASSERT_NE(t->ThreadID(), 0u);
  t->SetPriority(tpIdle);  // raising the nice value needs no privilege
  EXPECT_EQ(t->Priority(), tpIdle);
  EXPECT_EQ(getpriority(PRIO_PROCESS, t->ThreadID()), NiceOfPriority(tpIdle));
  EXPECT_TRUE(j->Events().empty());
  t->Resume();
  EXPECT_EQ(t->WaitFor(), 7);
  EXPECT_TRUE(t->Finished());
  EXPECT_EQ(t->tid.load(), t->ThreadID());
  EXPECT_EQ(t->nice.load(), NiceOfPriority(tpIdle));
  delete t;
  EXPECT_EQ(j->Events(), (std::vector<std::string>{"execute", "destroyed"}));
}

TEST(Thread, APriorityGivenBeforeTheThreadRunsIsTheOneItRunsWith) {
  // Started without anyone asking for its id first, so the OS thread does not exist yet when the
  // level is set.
  auto j = std::make_shared<Journal>();
  OneShot t(j);
  t.SetPriority(tpLowest);
  t.Start();
  EXPECT_EQ(t.WaitFor(), 7);
  EXPECT_EQ(t.nice.load(), NiceOfPriority(tpLowest));
  EXPECT_EQ(t.tid.load(), t.ThreadID());
}

TEST(Thread, AThreadDeletedBeforeItStartedNeverRuns) {
  auto j = std::make_shared<Journal>();
  delete new OneShot(j);
  EXPECT_EQ(j->Events(), (std::vector<std::string>{"destroyed"}));
}

TEST(Thread, StartingAThreadThatFreesItselfHandsItOverWhole) {
  // The thread may free itself the moment it is let go; the starter must read nothing of it
  // after that (ThreadSanitizer checks the hand-over). Both ways of letting it go, many times.
  for (int i = 0; i < 200; ++i) {
    auto j = std::make_shared<Journal>();
    auto* t = new OneShot(j);
    t->SetFreeOnTerminate(true);
    if (i % 2) t->Start();
    else t->Resume();
    ASSERT_EQ(j->gone.WaitFor(20000), wrSignaled) << i;
  }
}

TEST(Thread, PriorityLevelsMapToNiceValuesInOrder) {
  const TThreadPriority levels[] = {tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical};
  EXPECT_EQ(NiceOfPriority(tpNormal), 0);
  for (size_t i = 1; i < std::size(levels); ++i) EXPECT_GT(NiceOfPriority(levels[i - 1]), NiceOfPriority(levels[i]));
}

namespace {
class Synchronizing : public TThread {
 public:
  bool ranOnUi = false;
  int seen = 0;
  int value = 0;

 protected:
  void Execute() override {
    Synchronize([&] {
      ranOnUi = IsUiThread();
      value = 42;
    });
    seen = value;
    Synchronize([] { throw std::runtime_error("failed on ui"); });
  }
};
}  // namespace

TEST_F(LoopTest, WaitForOnTheUiThreadLetsTheThreadSynchronize) {
  Synchronizing t;
  t.Start();
  t.WaitFor();  // would deadlock if hand-overs did not run while waiting
  EXPECT_TRUE(t.ranOnUi);
  EXPECT_EQ(t.seen, 42);
  ASSERT_TRUE(t.FatalException());
  try {
    std::rethrow_exception(t.FatalException());
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed on ui");
  }
}

namespace {
// Works in passes with a pause check point in each; ends when told to.
class Cooperative : public Logged {
 public:
  using Logged::Logged;
  TEvent go{false, false};
  TEvent atCheckPoint{false, false};
  std::atomic<int> passes{0};

 protected:
  void Execute() override {
    while (!Terminated()) {
      go.WaitFor(INFINITE);
      atCheckPoint.SetEvent();
      CheckPaused();
      ++passes;
    }
  }
};
}  // namespace

TEST_F(LoopTest, APausedThreadParksAtItsCheckPointUntilResumed) {
  auto j = std::make_shared<Journal>();
  Cooperative t(j);
  t.Start();
  t.Suspend();
  EXPECT_TRUE(t.Suspended());
  t.go.SetEvent();
  ASSERT_EQ(t.atCheckPoint.WaitFor(INFINITE), wrSignaled);
  EXPECT_EQ(t.passes.load(), 0);
  t.Resume();
  EXPECT_FALSE(t.Suspended());
  t.go.SetEvent();
  ASSERT_TRUE(Pump([&] { return t.passes.load() >= 1; }));
  t.Terminate();
  t.go.SetEvent();
  t.WaitFor();
}

TEST_F(LoopTest, StopAndWaitEndsAPausedThreadAndRunsItsEndHandlerMeanwhile) {
  auto j = std::make_shared<Journal>();
  auto* t = new Cooperative(j);
  TThread* slot = t;
  t->SetFreeOnTerminate(true);
  t->SetOnTerminate([&](TObject*) { slot = nullptr; });
  t->Start();
  t->Suspend();
  t->go.SetEvent();
  ASSERT_EQ(t->atCheckPoint.WaitFor(INFINITE), wrSignaled);
  // Parked on the pause flag: the stop lifts it, and the loop ends at its next test.
  EXPECT_TRUE(t->StopAndWait(20000));
  EXPECT_EQ(slot, nullptr);  // the end handler ran inside the wait
  ASSERT_TRUE(Pump([&] { return j->destroyed.load(); }));
}

namespace {
// Never looks at Terminated: it ends only when released.
class Stubborn : public Logged {
 public:
  Stubborn(std::shared_ptr<Journal> j, std::shared_ptr<TEvent> release) : Logged(std::move(j)), release_(std::move(release)) {}
  TEvent running{true, false};

 protected:
  void Execute() override {
    running.SetEvent();
    release_->WaitFor(INFINITE);
    j_->Log(Terminated() ? "released terminated" : "released");
  }

 private:
  std::shared_ptr<TEvent> release_;
};
}  // namespace

TEST_F(LoopTest, StopAndWaitAbandonsAThreadThatNeverEndsAndItFreesItselfLater) {
  ScopedVirtualClock clock;
  auto j = std::make_shared<Journal>();
  auto release = std::make_shared<TEvent>(true, false);
  auto* t = new Stubborn(j, release);
  bool endHandlerRan = false;
  t->SetOnTerminate([&](TObject*) { endHandlerRan = true; });
  t->Start();
  ASSERT_EQ(t->running.WaitFor(INFINITE), wrSignaled);

  std::thread timeKeeper([&] {
    while (clock->Sleepers() == 0) std::this_thread::yield();
    clock->Advance(3000);
  });
  EXPECT_FALSE(t->StopAndWait(3000));
  timeKeeper.join();
  t = nullptr;  // abandoned: the object now belongs to its thread

  release->SetEvent();
  ASSERT_TRUE(Pump([&] { return j->destroyed.load(); }));
  EXPECT_FALSE(endHandlerRan);
  EXPECT_EQ(j->Events(), (std::vector<std::string>{"released terminated", "destroyed"}));
}

TEST(Thread, StopAndWaitFromAWorkerThreadUsesTheClock) {
  ScopedVirtualClock clock;
  auto j = std::make_shared<Journal>();
  auto release = std::make_shared<TEvent>(true, false);
  auto* t = new Stubborn(j, release);
  t->Start();
  ASSERT_EQ(t->running.WaitFor(INFINITE), wrSignaled);
  std::atomic<int> result{-1};
  std::thread stopper([&] { result = t->StopAndWait(60000) ? 1 : 0; });
  while (clock->Sleepers() == 0) std::this_thread::yield();
  clock->Advance(59999);
  EXPECT_EQ(result.load(), -1);
  clock->Advance(1);
  stopper.join();
  EXPECT_EQ(result.load(), 0);
  release->SetEvent();
  EXPECT_EQ(j->gone.WaitFor(INFINITE), wrSignaled);
}

// The parallel paths size themselves by the CPUs this process may run on (taskset, a container's
// CPU set), not by the machine's: narrowed to one CPU and then to two, the count follows the mask.
TEST(UsableCpus, TheCountFollowsANarrowedAffinityMask) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  struct Restore {
    cpu_set_t& set;
    ~Restore() { sched_setaffinity(0, sizeof set, &set); }
  } restore{original};
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
  EXPECT_EQ(UsableCpuCount(), allowed.size());
  for (size_t n = 1; n <= std::min<size_t>(2, allowed.size()); ++n) {
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &narrow);
    ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
    EXPECT_EQ(UsableCpuCount(), n);
  }
}
