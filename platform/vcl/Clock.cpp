#include "platform/vcl/Clock.h"

#include <atomic>
#include <iterator>
#include <thread>

namespace vcl {

uint64_t SystemClock::TickMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t SystemClock::WallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SystemClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool SystemClock::WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                          const std::function<bool()>& pred) {
  return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

VirtualClock::VirtualClock(int64_t wallStartMs) : wallOffset_(wallStartMs) {}

uint64_t VirtualClock::TickMs() {
  std::lock_guard<std::mutex> g(mu_);
  return tick_;
}

int64_t VirtualClock::WallMs() {
  std::lock_guard<std::mutex> g(mu_);
  return wallOffset_ + static_cast<int64_t>(tick_);
}

void VirtualClock::SetWallMs(int64_t wallMs) {
  std::lock_guard<std::mutex> g(mu_);
  wallOffset_ = wallMs - static_cast<int64_t>(tick_);
}

void VirtualClock::Sleep(uint32_t ms) {
  std::unique_lock<std::mutex> l(mu_);
  uint64_t deadline = tick_ + ms;
  ++sleepers_;
  const auto mine = deadlines_.insert(deadline);
  const auto byThread = threadDeadlines_.emplace(std::this_thread::get_id(), deadline);
  advanced_.wait(l, [&] { return tick_ >= deadline; });
  threadDeadlines_.erase(byThread);
  deadlines_.erase(mine);
  --sleepers_;
}

bool VirtualClock::WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                           const std::function<bool()>& pred) {
  uint64_t deadline;
  std::multiset<uint64_t>::iterator mine;
  std::multimap<std::thread::id, uint64_t>::iterator byThread;
  {
    std::lock_guard<std::mutex> g(mu_);
    deadline = tick_ + timeoutMs;
    ++sleepers_;
    mine = deadlines_.insert(deadline);
    byThread = threadDeadlines_.emplace(std::this_thread::get_id(), deadline);
  }
  bool result;
  // The caller's condition variable is signalled by its own notifiers; virtual time is
  // checked at short real intervals, so an Advance wakes the waiter promptly.
  for (;;) {
    if (pred()) { result = true; break; }
    if (TickMs() >= deadline) { result = pred(); break; }
    cv.wait_for(lock, std::chrono::milliseconds(2));
  }
  std::lock_guard<std::mutex> g(mu_);
  threadDeadlines_.erase(byThread);
  deadlines_.erase(mine);
  --sleepers_;
  return result;
}

void NotifyTimeListeners(TimeChange change);

void VirtualClock::Advance(uint64_t ms) {
  std::vector<Listener> ls;
  {
    std::lock_guard<std::mutex> g(mu_);
    tick_ += ms;
    for (auto& [id, l] : listeners_) ls.push_back(l);
  }
  advanced_.notify_all();
  for (auto& l : ls) l();
  NotifyTimeListeners(TimeChange::Advanced);
}

int VirtualClock::Sleepers() {
  std::lock_guard<std::mutex> g(mu_);
  return sleepers_;
}

int VirtualClock::Waiting() { return CountSleepers().waiting; }

bool VirtualClock::IsWaiting(std::thread::id thread) {
  std::lock_guard<std::mutex> g(mu_);
  const auto [from, to] = threadDeadlines_.equal_range(thread);
  for (auto it = from; it != to; ++it)
    if (it->second > tick_) return true;
  return false;
}

VirtualClock::SleeperCount VirtualClock::CountSleepers() {
  std::lock_guard<std::mutex> g(mu_);
  return {sleepers_, static_cast<int>(std::distance(deadlines_.upper_bound(tick_), deadlines_.end()))};
}

int VirtualClock::AddListener(Listener l) {
  std::lock_guard<std::mutex> g(mu_);
  int id = nextListener_++;
  listeners_.emplace_back(id, std::move(l));
  return id;
}

void VirtualClock::RemoveListener(int id) {
  std::lock_guard<std::mutex> g(mu_);
  std::erase_if(listeners_, [id](auto& p) { return p.first == id; });
}

namespace {
// Never destroyed: threads the program does not join (a library's ticket timer) may still read
// the time while the program's statics are torn down.
union NeverDestroyedClock {
  SystemClock clock;
  constexpr NeverDestroyedClock() : clock() {}
  ~NeverDestroyedClock() {}
};
constinit NeverDestroyedClock g_system;
std::atomic<Clock*> g_clock{&g_system.clock};

struct TimeListeners {
  std::mutex mu;
  int next = 1;
  std::vector<std::pair<int, TimeListener>> list;
};
TimeListeners& Listeners() {
  static TimeListeners* l = new TimeListeners;  // never destroyed: listeners may fire during exit
  return *l;
}
}  // namespace

void NotifyTimeListeners(TimeChange change) {
  std::vector<TimeListener> ls;
  {
    auto& t = Listeners();
    std::lock_guard<std::mutex> g(t.mu);
    for (auto& [id, l] : t.list) ls.push_back(l);
  }
  for (auto& l : ls) l(change);
}

int AddTimeListener(TimeListener l) {
  auto& t = Listeners();
  std::lock_guard<std::mutex> g(t.mu);
  int id = t.next++;
  t.list.emplace_back(id, std::move(l));
  return id;
}

void RemoveTimeListener(int id) {
  auto& t = Listeners();
  std::lock_guard<std::mutex> g(t.mu);
  std::erase_if(t.list, [id](auto& p) { return p.first == id; });
}

Clock& GetClock() { return *g_clock.load(std::memory_order_acquire); }
void SetClock(Clock* c) {
  g_clock.store(c ? c : &g_system.clock, std::memory_order_release);
  NotifyTimeListeners(TimeChange::ClockReplaced);
}

}  // namespace vcl
