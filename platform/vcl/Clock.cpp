#include "platform/vcl/Clock.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/vcl/ClockGuard.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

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

namespace {

// Per virtual clock: the thread that installed it and the drivers registered on it. Kept beside
// the clocks; taken after a clock's own lock, never before it.
struct ClockGuardState {
  std::thread::id installer;
  int drivers = 0;
};
std::mutex g_guardMutex;
std::unordered_map<const VirtualClock*, ClockGuardState>& GuardStates() {
  static auto* states = new std::unordered_map<const VirtualClock*, ClockGuardState>;  // never destroyed
  return *states;
}

// Whether only this thread could be left to move the clock: it installed it and no driver is registered.
bool UnguardedInstaller(const VirtualClock* clock, std::thread::id me) {
  std::lock_guard<std::mutex> g(g_guardMutex);
  const auto it = GuardStates().find(clock);
  return it != GuardStates().end() && it->second.installer == me && it->second.drivers == 0;
}

// "function file:line" of the code at pc, its inlined calls first, as addr2line reads them from
// the object's line table: for the trees without a sanitizer's symbolizer (an optimised build
// keeps no names of its own functions for dladdr). Empty when that fails.
std::vector<std::string> LinesOf(void* pc) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(pc, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) return {};
  std::string object = map->l_name && *map->l_name ? map->l_name : "";
  if (object.empty()) {  // the program itself
    std::error_code ec;
    object = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return {};
  }
  if (object.find('\'') != std::string::npos) return {};
  char address[32];
  std::snprintf(address, sizeof address, "%#zx", static_cast<size_t>(reinterpret_cast<uintptr_t>(pc) - map->l_addr));
  const std::string command = "addr2line -f -C -i -e '" + object + "' " + address + " 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return {};
  std::vector<std::string> lines;
  char function[2048], where[2048];
  while (std::fgets(function, sizeof function, out) && std::fgets(where, sizeof where, out)) {
    std::string name = std::string(function) + " " + where;
    name.erase(std::remove(name.begin(), name.end(), '\n'), name.end());
    if (name.rfind("?? ??", 0) != 0) lines.push_back(name);
  }
  pclose(out);
  return lines;
}

// The first frame of the stack outside the clock: the one that asked for the sleep.
std::string SleepCallerName() {
  void* frames[24];
  const int count = backtrace(frames, 24);
  std::string first;
  for (int i = 1; i < count; ++i) {
    void* pc = static_cast<char*>(frames[i]) - 1;  // inside the call, not after it
    std::vector<std::string> names;
#if defined(__SANITIZE_ADDRESS__)
    char text[1024] = {};
    __sanitizer_symbolize_pc(pc, "%f %L", text, sizeof text);
    if (*text) names.push_back(text);
#endif
    if (names.empty()) names = LinesOf(pc);
    if (names.empty()) {
      Dl_info info{};
      char address[32];
      std::snprintf(address, sizeof address, "%p", pc);
      names.push_back(dladdr(pc, &info) != 0 && info.dli_sname ? std::string(info.dli_sname) + " " + address
                                                                 : address);
    }
    for (const std::string& name : names) {
      if (first.empty()) first = name;
      if (name.find("platform/vcl/Clock.") == std::string::npos && name.find("SleepCallerName") == std::string::npos)
        return name;
    }
  }
  return first;
}

}  // namespace

void VirtualClock::Sleep(uint32_t ms) {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> l(mu_);
  uint64_t deadline = tick_ + ms;
  ++sleepers_;
  const auto mine = deadlines_.insert(deadline);
  const auto byThread = threadDeadlines_.emplace(me, deadline);
  // Woken by every advance; the slices only let the guard look at the real time passing.
  uint64_t seenTick = tick_;
  auto still = std::chrono::steady_clock::now();
  bool stuck = false;
  while (!advanced_.wait_for(l, std::chrono::milliseconds(50), [&] { return tick_ >= deadline; })) {
    const auto now = std::chrono::steady_clock::now();
    if (tick_ != seenTick || !UnguardedInstaller(this, me)) {
      seenTick = tick_;
      still = now;
    } else if (now - still >= kUnmovedSleepLimit) {
      stuck = true;
      break;
    }
  }
  threadDeadlines_.erase(byThread);
  deadlines_.erase(mine);
  --sleepers_;
  if (stuck) {
    l.unlock();
    const std::string message = "Sleep(" + std::to_string(ms) +
                                " ms) on a virtual clock that no driver moves, by the thread that installed it, in " +
                                SleepCallerName();
    std::fprintf(stderr, "%s\n", message.c_str());
    throw UnmovedClockSleep(message);
  }
}

ClockDriverRegistration::ClockDriverRegistration(VirtualClock& clock) : clock_(clock) {
  std::lock_guard<std::mutex> g(g_guardMutex);
  ++GuardStates()[&clock_].drivers;
}

ClockDriverRegistration::~ClockDriverRegistration() {
  std::lock_guard<std::mutex> g(g_guardMutex);
  const auto it = GuardStates().find(&clock_);
  if (it != GuardStates().end() && --it->second.drivers <= 0 && it->second.installer == std::thread::id{})
    GuardStates().erase(it);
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
  {
    // The clock that goes keeps only its drivers' count; the one that comes remembers its installer.
    std::lock_guard<std::mutex> g(g_guardMutex);
    if (auto* old = dynamic_cast<VirtualClock*>(g_clock.load(std::memory_order_acquire))) {
      const auto it = GuardStates().find(old);
      if (it != GuardStates().end()) {
        it->second.installer = std::thread::id{};
        if (it->second.drivers <= 0) GuardStates().erase(it);
      }
    }
    if (auto* v = dynamic_cast<VirtualClock*>(c)) GuardStates()[v].installer = std::this_thread::get_id();
  }
  g_clock.store(c ? c : &g_system.clock, std::memory_order_release);
  NotifyTimeListeners(TimeChange::ClockReplaced);
}

}  // namespace vcl
