/*
 * Runs a Thread's body on a std::thread and shares its state with ThreadHandle copies through one
 * ThreadControl block. Start makes the block, launches Routine and waits until the thread id is
 * known. Routine waits out a suspension, runs Process and records the exit code. StopThread
 * cancels a body that has not begun, waits for it to finish, then joins the thread or detaches and
 * abandons it. The routine holds its own reference to the block, so it may finish after the Thread
 * object is gone.
 */
#include "scp/qz/Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/vcl/Clock.h"
#include "scp/qz/SCPLog.h"

namespace qz {

namespace detail {

// Once the thread exists, fields are read and written under mu, and cv wakes both the routine and
// the owner's waits.
struct ThreadControl {
  std::mutex mu;
  std::condition_variable cv;
  bool suspended = false;
  bool cancelled = false;  // the owner stopped before the body began: it never runs
  bool running = false;
  bool finished = false;
  bool doneSignal = false;  // consumed by IsDone
  bool abandoned = false;
  bool tidKnown = false;
  pid_t tid = 0;
  uint32_t exitCode = Thread::kStillActive;
  uintptr_t startAddress = 0;
};

}  // namespace detail

namespace {

// The platform's priorities as nice values: 15 (time critical) and -15 (idle) at the ends.
int NiceFor(int priority) { return std::clamp(-priority * 5, -20, 19); }

}  // namespace

bool ThreadHandle::Resume() const {
  if (!c_) return false;
  {
    std::lock_guard<std::mutex> g(c_->mu);
    c_->suspended = false;
  }
  c_->cv.notify_all();
  return true;
}

uint32_t ThreadHandle::ExitCode() const {
  if (!c_) return 0;
  std::lock_guard<std::mutex> g(c_->mu);
  return c_->exitCode;
}

bool ThreadHandle::Finished() const {
  if (!c_) return false;
  std::lock_guard<std::mutex> g(c_->mu);
  return c_->finished;
}

uintptr_t ThreadHandle::StartAddress() const {
  if (!c_) return 0;
  std::lock_guard<std::mutex> g(c_->mu);
  return c_->startAddress;
}

Thread::Thread() : stopWait_(kDefaultStopWait) {}

Thread::Thread(uint32_t stopWaitMs) : stopWait_(stopWaitMs) {}

Thread::~Thread() {
  StopThread();
  if (thread_.joinable()) thread_.detach();  // started after its stop: never waited for
}

uint32_t Thread::Process() { return 0; }

void Thread::Routine(Thread* self, std::shared_ptr<detail::ThreadControl> c) {
  {
    std::unique_lock<std::mutex> l(c->mu);
    c->tid = gettid();
    c->tidKnown = true;
    c->cv.notify_all();
    // A suspended thread stays here until Resume clears the flag or a stop cancels it. A cancelled
    // thread ends with exit code 0 and no done signal, so IsDone never reports it.
    c->cv.wait(l, [&] { return !c->suspended || c->cancelled; });
    if (c->cancelled) {
      c->finished = true;
      c->exitCode = 0;
      c->cv.notify_all();
      return;
    }
    c->running = true;
  }
  uint32_t code = 0;
  try {
    code = self->Process();
  } catch (const std::exception& e) {
    SCPLog::Get().BeginLine().Write("Thread::Process() - unhandled exception: ").Write(e.what()).EndLine();
    code = 1;
  } catch (...) {
    SCPLog::Get().BeginLine().Write("Thread::Process() - unhandled exception..").EndLine();
    code = 1;
  }
  // From here on the object may be gone: only the control block is touched.
  std::lock_guard<std::mutex> g(c->mu);
  c->running = false;
  c->finished = true;
  c->doneSignal = true;
  // After an abandon, the code StopThread wrote stays, so a late body cannot change what callers
  // already read.
  if (!c->abandoned) c->exitCode = code;
  c->cv.notify_all();
}

void Thread::Start(bool suspended, int priority) {
  // A second Start does nothing and keeps the first control block.
  if (control_) return;
  auto c = std::make_shared<detail::ThreadControl>();
  c->suspended = suspended;
  c->startAddress = reinterpret_cast<uintptr_t>(&Thread::Routine);
  control_ = c;  // before the body can run and ask for its handle
  try {
    thread_ = std::thread(&Thread::Routine, this, c);
  } catch (const std::system_error&) {
    control_.reset();  // no thread: no handle
    return;
  }
  std::unique_lock<std::mutex> l(c->mu);
  // Waiting here makes the thread id known before Start returns, for GetId and setpriority.
  // Priority 0 keeps the inherited nice value; priority 2 gives nice -10, and 15 clamps to -20.
  c->cv.wait(l, [&] { return c->tidKnown; });
  if (priority != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(c->tid), NiceFor(priority));
}

ThreadHandle Thread::GetHandle() const { return ThreadHandle(control_); }

uint32_t Thread::GetId() const {
  if (!control_) return 0;
  std::lock_guard<std::mutex> g(control_->mu);
  return static_cast<uint32_t>(control_->tid);
}

bool Thread::IsDone() {
  if (!control_) return false;
  std::lock_guard<std::mutex> g(control_->mu);
  if (!control_->doneSignal) return false;
  control_->doneSignal = false;
  return true;
}

bool Thread::StopThread() { return StopThread(kAbandonedExitCode); }

void Thread::ReleaseThread(bool join) {
  if (!thread_.joinable()) return;
  // A thread cannot join itself, so a stop run from the body detaches instead.
  if (join && thread_.get_id() != std::this_thread::get_id())
    thread_.join();  // the body has returned: only the routine's last lines are left
  else
    thread_.detach();
}

bool Thread::StopThread(uint32_t abandonedExitCode) {
  // Later calls give the first result without waiting again.
  if (stopped_) return stopResult_;
  stopped_ = true;
  if (!control_) return stopResult_ = true;
  auto& c = *control_;
  std::unique_lock<std::mutex> l(c.mu);
  // Covers a thread still suspended and one that has not yet reached its wait; either way the
  // routine sees the flag.
  if (!c.running && !c.finished) {
    // Suspended or not yet begun: the body never runs.
    c.cancelled = true;
    c.cv.notify_all();
  }
  // Waits at most stopWait_ ms on the platform clock. The result is true once the routine marked
  // the body finished, which includes the cancelled case.
  bool ended = vcl::GetClock().WaitFor(c.cv, l, stopWait_, [&] { return c.finished; });
  if (ended) {
    l.unlock();
    ReleaseThread(true);
    return stopResult_ = true;
  }
  // The done signal is raised now so IsDone reports the stop. The abandoned flag keeps the routine
  // from overwriting this exit code when the body returns later.
  c.abandoned = true;
  c.doneSignal = true;
  c.exitCode = abandonedExitCode;
  uint32_t tid = static_cast<uint32_t>(c.tid);
  l.unlock();
  ReleaseThread(false);
  SCPLog::Get()
      .BeginLine()
      .Write("Thread::~Thread() - thread ")
      .Write(tid)
      .Write(" did not end in ")
      .Write(stopWait_)
      .Write(" ms, abandoned with exit code ")
      .Write(abandonedExitCode)
      .EndLine();
  return stopResult_ = false;
}

}  // namespace qz
