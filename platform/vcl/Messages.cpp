/*
 * Runs a message loop inside the process: handles stand for handler methods in a registry, and
 * PostMessage queues messages that the user-interface thread delivers in ProcessPending. Any
 * thread may call Synchronize to have a function run on that thread; it queues a hand-over and
 * blocks until the user-interface thread runs it or Detach cancels it. Attach names the
 * user-interface thread and a waker, which is called once until the next ProcessPending to get the
 * loop turning. Posted messages, hand-overs and the wake flag share one mutex; handlers and
 * hand-overs always run with it released, so they may post or synchronize again.
 */
#include "platform/vcl/Messages.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/vcl/Clock.h"

namespace vcl::msgloop {
namespace {

struct Posted {
  HWND target;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

struct HandOver {
  enum State { Pending, Done, Cancelled };
  explicit HandOver(const std::function<void()>& f) : fn(f) {}
  const std::function<void()>& fn;  // the caller waits, so its function outlives the hand-over
  State state = Pending;
  std::exception_ptr error;
};

struct Loop {
  std::mutex mu;
  std::condition_variable activity;  // the user-interface thread waits here
  std::condition_variable handedBack;  // callers of Synchronize wait here
  std::deque<Posted> posted;
  std::deque<std::shared_ptr<HandOver>> handOvers;
  std::function<void()> waker;
  bool wakePending = false;
  std::atomic<bool> attached{false};
  std::atomic<std::thread::id> ui{};
};

Loop& L() {
  static Loop* loop = new Loop;  // never destroyed: worker threads may still post during exit
  return *loop;
}

struct Registry {
  std::mutex mu;
  uintptr_t next = 0x10;
  std::unordered_map<uintptr_t, std::shared_ptr<const TWndMethod>> targets;
};

Registry& R() {
  static Registry* r = new Registry;
  return *r;
}

// Returns a shared pointer, so a handler deallocated during its own delivery stays alive until
// Deliver returns.
std::shared_ptr<const TWndMethod> Lookup(HWND h) {
  auto& r = R();
  std::lock_guard<std::mutex> g(r.mu);
  auto it = r.targets.find(reinterpret_cast<uintptr_t>(h));
  return it == r.targets.end() ? nullptr : it->second;
}

LRESULT Deliver(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto method = Lookup(h);
  // A message for a freed or unknown handle is dropped with result 0.
  if (!method) return 0;
  TMessage m{msg, w, l, 0};
  try {
    (*method)(m);
  } catch (...) {
    ReportException(std::current_exception());
    return 0;
  }
  return m.Result;
}

// Called with the lock held.
void WakeLocked(Loop& l) {
  l.activity.notify_all();
  // The waker is called once until ProcessPending clears wakePending, so many posts in a row cost
  // one call.
  if (!l.wakePending && l.waker) {
    l.wakePending = true;
    l.waker();
  }
}

// Runs one hand-over; called without the lock.
void RunHandOver(Loop& l, const std::shared_ptr<HandOver>& h) {
  std::exception_ptr error;
  try {
    // Runs without the lock so that the function may post or synchronize; its exception goes back
    // to the waiting caller.
    h->fn();
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard<std::mutex> g(l.mu);
  h->error = std::move(error);
  h->state = HandOver::Done;
  l.handedBack.notify_all();
}

std::mutex g_handlerMu;
std::function<void(std::exception_ptr)> g_handler;

}  // namespace

void Attach(std::function<void()> waker) {
  auto& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  l.waker = std::move(waker);
  l.wakePending = false;
  l.ui.store(std::this_thread::get_id());
  l.attached.store(true);
  // Work queued before attaching is not lost.
  if (!l.posted.empty() || !l.handOvers.empty()) WakeLocked(l);
}

void Detach() {
  auto& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  l.attached.store(false);
  l.ui.store(std::thread::id{});
  l.waker = nullptr;
  l.wakePending = false;
  l.posted.clear();
  // Waiting Synchronize callers see Cancelled and return false; queued posts are dropped.
  for (auto& h : l.handOvers) h->state = HandOver::Cancelled;
  l.handOvers.clear();
  l.handedBack.notify_all();
  l.activity.notify_all();
}

bool Attached() { return L().attached.load(); }

bool ProcessPending() {
  auto& l = L();
  if (!IsUiThread()) return false;
  bool ran = false;
  std::unique_lock<std::mutex> lk(l.mu);
  l.wakePending = false;
  // Only the messages queued on entry are delivered, so a handler that posts again waits for the
  // next round instead of looping forever. With 3 queued and one more posted by a handler, 3 are
  // delivered and the loop is woken again. Hand-overs have no budget and always go first.
  size_t budget = l.posted.size();
  for (;;) {
    if (!l.handOvers.empty()) {
      auto h = std::move(l.handOvers.front());
      l.handOvers.pop_front();
      lk.unlock();
      RunHandOver(l, h);
      ran = true;
      lk.lock();
      continue;
    }
    if (budget == 0 || l.posted.empty()) break;
    --budget;
    Posted p = l.posted.front();
    l.posted.pop_front();
    lk.unlock();
    Deliver(p.target, p.msg, p.wParam, p.lParam);
    ran = true;
    lk.lock();
  }
  // Leftover work asks for another turn.
  if (l.attached && (!l.posted.empty() || !l.handOvers.empty())) WakeLocked(l);
  return ran;
}

void Wake() {
  auto& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  WakeLocked(l);
}

void WaitForActivity(uint32_t realMs) {
  auto& l = L();
  std::unique_lock<std::mutex> lk(l.mu);
  // Returns early on queued work or a pending wake, else after realMs.
  l.activity.wait_for(lk, std::chrono::milliseconds(realMs),
                      [&] { return !l.posted.empty() || !l.handOvers.empty() || l.wakePending; });
}

// Runs only hand-overs, never posted messages, while it waits for done, which is tested with the
// lock held. The timed wait goes through the program's Clock, and INFINITE waits with no limit. On
// timeout it tests done once more.
bool WaitRunningHandOvers(const std::function<bool()>& done, uint32_t timeoutMs) {
  auto& l = L();
  Clock& clock = GetClock();
  const uint64_t start = clock.TickMs();
  std::unique_lock<std::mutex> lk(l.mu);
  auto ready = [&] { return !l.handOvers.empty() || done(); };
  for (;;) {
    while (!l.handOvers.empty()) {
      auto h = std::move(l.handOvers.front());
      l.handOvers.pop_front();
      lk.unlock();
      RunHandOver(l, h);
      lk.lock();
    }
    if (done()) return true;
    if (timeoutMs == INFINITE) {
      l.activity.wait(lk, ready);
      continue;
    }
    const uint64_t elapsed = clock.TickMs() - start;
    if (elapsed >= timeoutMs) return done();
    clock.WaitFor(l.activity, lk, static_cast<uint32_t>(timeoutMs - elapsed), ready);
  }
}

void NotifyWaiters() {
  auto& l = L();
  { std::lock_guard<std::mutex> g(l.mu); }
  l.activity.notify_all();
}

void SetExceptionHandler(std::function<void(std::exception_ptr)> handler) {
  std::lock_guard<std::mutex> g(g_handlerMu);
  g_handler = std::move(handler);
}

void ReportException(std::exception_ptr e) {
  std::function<void(std::exception_ptr)> h;
  {
    std::lock_guard<std::mutex> g(g_handlerMu);
    // Copied under its lock and called outside it, so the handler may replace itself.
    h = g_handler;
  }
  if (h) {
    h(e);
    return;
  }
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "Unhandled exception: %s\n", ex.what());
  } catch (...) {
    std::fprintf(stderr, "Unhandled exception\n");
  }
}

}  // namespace vcl::msgloop

namespace vcl {

using namespace msgloop;

HWND AllocateHWnd(TWndMethod method) {
  auto& r = R();
  std::lock_guard<std::mutex> g(r.mu);
  // Handles count up from 0x10 and are not reused.
  uintptr_t id = r.next++;
  r.targets.emplace(id, std::make_shared<const TWndMethod>(std::move(method)));
  return reinterpret_cast<HWND>(id);
}

void DeallocateHWnd(HWND target) {
  std::shared_ptr<const TWndMethod> gone;  // released outside the lock
  auto& r = R();
  std::lock_guard<std::mutex> g(r.mu);
  auto it = r.targets.find(reinterpret_cast<uintptr_t>(target));
  if (it == r.targets.end()) return;
  gone = std::move(it->second);
  r.targets.erase(it);
}

bool IsUiThread() {
  auto& l = L();
  return l.attached.load() && l.ui.load() == std::this_thread::get_id();
}

bool Synchronize(const std::function<void()>& fn) {
  auto& l = L();
  std::unique_lock<std::mutex> lk(l.mu);
  // Runs at once when no loop is attached, or on the user-interface thread itself, since waiting
  // on itself would never end.
  if (!l.attached || l.ui.load() == std::this_thread::get_id()) {
    lk.unlock();
    fn();
    return true;
  }
  auto h = std::make_shared<HandOver>(fn);
  l.handOvers.push_back(h);
  WakeLocked(l);
  // Woken by RunHandOver or by Detach.
  l.handedBack.wait(lk, [&] { return h->state != HandOver::Pending; });
  if (h->state == HandOver::Cancelled) return false;
  // Taken out, so that the exception lives on the caller's side only.
  std::exception_ptr error = std::move(h->error);
  lk.unlock();
  if (error) std::rethrow_exception(error);
  return true;
}

}  // namespace vcl

// A handle counts as a window while its handler is registered.
bool IsWindow(HWND target) { return vcl::msgloop::Lookup(target) != nullptr; }

bool PostMessage(HWND target, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Unknown handles are refused.
  if (!IsWindow(target)) return false;
  auto& l = vcl::msgloop::L();
  std::lock_guard<std::mutex> g(l.mu);
  l.posted.push_back({target, msg, wParam, lParam});
  vcl::msgloop::WakeLocked(l);
  return true;
}

LRESULT SendMessage(HWND target, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // Runs on the user-interface thread and waits for it; the result stays 0 when the hand-over is
  // cancelled or the handle is unknown.
  vcl::Synchronize([&] { result = vcl::msgloop::Deliver(target, msg, wParam, lParam); });
  return result;
}
