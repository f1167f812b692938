#include "platform/vcl/Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "platform/vcl/Clock.h"
#include "platform/vcl/Messages.h"

namespace vcl {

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
  pid_t tid = 0;
  bool started = false;
  bool paused = false;
  bool abandoned = false;
  bool destroying = false;
  bool alive = true;  // the OS thread has not yet left Run, so its tid is still ours
  bool freeOnTerminate = false;
  TNotifyEvent onTerminate;
  TThreadPriority priority = tpNormal;
  std::exception_ptr fatal;
  uint64_t handle = 0;
  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{false};
  std::atomic<int> returnValue{0};
};

TThread::TThread() : state_(std::make_shared<State>()) {
  state_->owner = this;
  thread_ = std::thread(&TThread::Run, state_);
  std::unique_lock<std::mutex> lk(state_->mu);
  state_->handle = static_cast<uint64_t>(thread_.native_handle());
  state_->cv.wait(lk, [&] { return state_->tid != 0; });
}

TThread::~TThread() {
  auto s = state_;
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->destroying = true;
    s->started = true;  // a thread that never ran leaves without calling Execute
    s->paused = false;
    s->terminated = true;
  }
  s->cv.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // freed by its own thread at its end
    return;
  }
  if (!thread_.joinable()) return;
  if (IsUiThread()) msgloop::WaitRunningHandOvers([&] { return s->finished.load(); }, INFINITE);
  thread_.join();
}

void TThread::Run(std::shared_ptr<State> s) {
  TThread* self;
  bool skip;
  {
    std::unique_lock<std::mutex> lk(s->mu);
    s->tid = gettid();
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
  std::lock_guard<std::mutex> g(s->mu);
  s->alive = false;
}

// A thread that frees itself may be gone as soon as the lock is released: the state is taken
// before, and nothing of the object is read after.
void TThread::Start() {
  auto s = state_;
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->started = true;
  }
  s->cv.notify_all();
}

void TThread::Resume() {
  auto s = state_;
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->started = true;
    s->paused = false;
  }
  s->cv.notify_all();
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
  if (thread_.get_id() == std::this_thread::get_id()) throw std::logic_error("WaitFor on the own thread");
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
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->terminated = true;
    s->paused = false;
    s->started = true;
  }
  s->cv.notify_all();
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
  std::lock_guard<std::mutex> g(state_->mu);
  return static_cast<uint32_t>(state_->tid);
}

uint64_t TThread::Handle() const {
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->handle;
}

void TThread::Synchronize(const std::function<void()>& fn) { vcl::Synchronize(fn); }

}  // namespace vcl
