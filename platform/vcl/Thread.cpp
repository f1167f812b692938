#include "platform/vcl/Thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "platform/vcl/Clock.h"
#include "platform/vcl/Messages.h"

namespace vcl {

unsigned UsableCpuCount() {
  // The kernel's mask can be larger than cpu_set_t's 1024 CPUs: grow the set until it fits.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool ok = sched_getaffinity(0, size, set) == 0;
    const int count = ok ? CPU_COUNT_S(size, set) : 0;
    const bool tooSmall = !ok && errno == EINVAL;
    CPU_FREE(set);
    if (ok && count > 0) return static_cast<unsigned>(count);
    if (!tooSmall) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

int NiceOfPriority(TThreadPriority p) {
  switch (p) {
    case tpIdle: return 19;
    case tpLowest: return 10;
    case tpLower: return 5;
    case tpNormal: return 0;
    case tpHigher: return -5;
    case tpHighest: return -10;
    case tpTimeCritical: return -20;
  }
  return 0;
}

// Everything the running thread needs besides the object itself. The thread holds its own
// reference, so an abandoned or self-freeing thread never reads freed state.
struct TThread::State {
  std::mutex mu;
  std::condition_variable cv;
  TThread* owner = nullptr;
  std::thread os;        // the OS thread once made and handed in; empty again once detached
  bool launched = false;  // the OS thread was asked for (it may still be on its way into os)
  bool handedIn = false;  // the launcher has put it into os (or detached it)
  bool detachSelf = false;  // the object was freed on its own thread before the launcher handed it in
  pid_t tid = 0;
  bool started = false;
  bool paused = false;
  bool abandoned = false;
  bool destroying = false;
  bool alive = false;  // the OS thread runs and has not yet left Run, so its tid is ours
  bool freeOnTerminate = false;
  TNotifyEvent onTerminate;
  TThreadPriority priority = tpNormal;
  std::exception_ptr fatal;
  uint64_t handle = 0;
  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{false};
  std::atomic<int> returnValue{0};
};

namespace {
// The state of the TThread whose Run this OS thread executes.
thread_local const void* t_runningState = nullptr;
std::atomic<int> g_running{0};
}  // namespace

int TThread::Running() { return g_running.load(); }

TThread::TThread() : state_(std::make_shared<State>()) { state_->owner = this; }

TThread::~TThread() {
  auto s = state_;
  bool launched;
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->destroying = true;
    s->started = true;  // a thread that never ran leaves without calling Execute
    s->paused = false;
    s->terminated = true;
    launched = s->launched;
  }
  s->cv.notify_all();
  if (t_runningState == s.get()) {
    // Freed by its own thread at its end: whoever holds the OS thread last lets it go.
    std::lock_guard<std::mutex> g(s->mu);
    if (s->handedIn) {
      if (s->os.joinable()) s->os.detach();
    } else {
      s->detachSelf = true;
    }
    return;
  }
  if (!launched) return;
  std::thread os;
  {
    std::unique_lock<std::mutex> lk(s->mu);
    s->cv.wait(lk, [&] { return s->handedIn; });
    os = std::move(s->os);
  }
  if (!os.joinable()) return;
  if (IsUiThread()) msgloop::WaitRunningHandOvers([&] { return s->finished.load(); }, INFINITE);
  os.join();
}

// Makes the OS thread; the caller has set launched under the lock. Reads nothing of the object:
// a thread that frees itself may be gone before this returns.
void TThread::Launch(const std::shared_ptr<State>& s) {
  std::thread os;
  g_running.fetch_add(1);
  try {
    os = std::thread(&TThread::Run, s);
  } catch (...) {
    g_running.fetch_sub(1);
    {
      std::lock_guard<std::mutex> g(s->mu);
      s->handedIn = true;  // nothing to join
    }
    s->cv.notify_all();
    throw;
  }
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->handle = static_cast<uint64_t>(os.native_handle());
    if (s->detachSelf) os.detach();
    else s->os = std::move(os);
    s->handedIn = true;
  }
  s->cv.notify_all();
}

// The OS thread made on demand for ThreadID and Handle before the thread was started: it waits
// for Start or Resume like a thread made at construction.
void TThread::LaunchWaiting() const {
  auto s = state_;
  bool launch;
  {
    std::lock_guard<std::mutex> g(s->mu);
    launch = !s->launched;
    s->launched = true;
  }
  if (launch) Launch(s);
  std::unique_lock<std::mutex> lk(s->mu);
  s->cv.wait(lk, [&] { return s->tid != 0 && s->handedIn; });
}

void TThread::Run(std::shared_ptr<State> s) {
  TThread* self;
  bool skip;
  {
    t_runningState = s.get();
    std::unique_lock<std::mutex> lk(s->mu);
    s->tid = gettid();
    s->alive = true;
    // A level set before the thread existed is applied by the thread itself.
    if (s->priority != tpNormal) setpriority(PRIO_PROCESS, static_cast<id_t>(s->tid), NiceOfPriority(s->priority));
    s->cv.notify_all();
    s->cv.wait(lk, [&] { return s->started; });
    self = s->owner;
    skip = s->destroying;
  }
  if (!skip) {
    try {
      self->Execute();
    } catch (...) {
      std::lock_guard<std::mutex> g(s->mu);
      s->fatal = std::current_exception();
    }
    TNotifyEvent onTerminate;
    {
      std::lock_guard<std::mutex> g(s->mu);
      if (!s->abandoned && !s->destroying) onTerminate = s->onTerminate;
    }
    if (onTerminate) {
      try {
        vcl::Synchronize([&] {
          {
            // Abandoning and destroying happen on the user-interface thread too, so this
            // check cannot go stale before the handler runs.
            std::lock_guard<std::mutex> g(s->mu);
            if (s->abandoned || s->destroying) return;
          }
          onTerminate(self);
        });
      } catch (...) {
        msgloop::ReportException(std::current_exception());
      }
    }
  }
  bool freeSelf;
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->finished = true;
    freeSelf = !s->destroying && (s->freeOnTerminate || s->abandoned);
  }
  s->cv.notify_all();
  msgloop::NotifyWaiters();
  if (freeSelf) delete self;
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->alive = false;
  }
  // The run's last act: nothing outside its own state is read after it.
  g_running.fetch_sub(1);
}

// A thread that frees itself may be gone as soon as the lock is released: the state is taken
// before, and nothing of the object is read after. The OS thread is made here unless ThreadID or
// Handle made it before, so a start is one thread creation and no hand-over with a waiting thread.
void TThread::Start() {
  auto s = state_;
  bool launch;
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->started = true;
    launch = !s->launched;
    s->launched = true;
  }
  if (launch) Launch(s);
  else s->cv.notify_all();
}

void TThread::Resume() {
  auto s = state_;
  bool launch;
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->started = true;
    s->paused = false;
    launch = !s->launched;
    s->launched = true;
  }
  if (launch) Launch(s);
  else s->cv.notify_all();
}

void TThread::Suspend() {
  std::lock_guard<std::mutex> g(state_->mu);
  state_->paused = true;
}

bool TThread::Suspended() const {
  std::lock_guard<std::mutex> g(state_->mu);
  return !state_->started || state_->paused;
}

void TThread::CheckPaused() {
  std::unique_lock<std::mutex> lk(state_->mu);
  state_->cv.wait(lk, [&] { return !state_->paused || state_->terminated; });
}

void TThread::Terminate() {
  {
    std::lock_guard<std::mutex> g(state_->mu);
    state_->terminated = true;
  }
  state_->cv.notify_all();
}

bool TThread::Terminated() const { return state_->terminated.load(); }
bool TThread::Finished() const { return state_->finished.load(); }

int TThread::WaitFor() {
  auto s = state_;
  {
    std::lock_guard<std::mutex> g(s->mu);
    if (s->freeOnTerminate) throw std::logic_error("WaitFor on a thread that frees itself");
  }
  if (t_runningState == s.get()) throw std::logic_error("WaitFor on the own thread");
  auto done = [&] { return s->finished.load(); };
  if (IsUiThread()) {
    msgloop::WaitRunningHandOvers(done, INFINITE);
  } else {
    std::unique_lock<std::mutex> lk(s->mu);
    s->cv.wait(lk, done);
  }
  return s->returnValue;
}

bool TThread::StopAndWait(uint32_t boundMs) {
  auto s = state_;  // this object may be freed by its own thread while we wait
  bool launch;
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->terminated = true;
    s->paused = false;
    s->started = true;
    launch = !s->launched;
    s->launched = true;
  }
  if (launch) Launch(s);
  else s->cv.notify_all();
  auto done = [&] { return s->finished.load(); };
  if (IsUiThread()) {
    msgloop::WaitRunningHandOvers(done, boundMs);
  } else {
    std::unique_lock<std::mutex> lk(s->mu);
    if (boundMs == INFINITE) s->cv.wait(lk, done);
    else GetClock().WaitFor(s->cv, lk, boundMs, done);
  }
  std::lock_guard<std::mutex> g(s->mu);
  if (s->finished) return true;
  s->abandoned = true;
  return false;
}

void TThread::SetFreeOnTerminate(bool v) {
  std::lock_guard<std::mutex> g(state_->mu);
  state_->freeOnTerminate = v;
}

bool TThread::FreeOnTerminate() const {
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->freeOnTerminate;
}

void TThread::SetOnTerminate(TNotifyEvent handler) {
  std::lock_guard<std::mutex> g(state_->mu);
  state_->onTerminate = std::move(handler);
}

void TThread::SetPriority(TThreadPriority p) {
  std::lock_guard<std::mutex> g(state_->mu);
  state_->priority = p;
  // Lowering a nice value needs privileges; without them the level stays a hint.
  if (state_->alive) setpriority(PRIO_PROCESS, static_cast<id_t>(state_->tid), NiceOfPriority(p));
  // Otherwise the thread applies it when it begins.
}

TThreadPriority TThread::Priority() const {
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->priority;
}

int TThread::ReturnValue() const { return state_->returnValue; }
void TThread::SetReturnValue(int v) { state_->returnValue = v; }

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->fatal;
}

uint32_t TThread::ThreadID() const {
  LaunchWaiting();
  std::lock_guard<std::mutex> g(state_->mu);
  return static_cast<uint32_t>(state_->tid);
}

uint64_t TThread::Handle() const {
  LaunchWaiting();
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->handle;
}

void TThread::Synchronize(const std::function<void()>& fn) { vcl::Synchronize(fn); }

}  // namespace vcl
