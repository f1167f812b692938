/*
 * Runs the driver as a child process joined to it by two pipes: Start merges the environments,
 * spawns the program with its stdin and stdout redirected, and starts a reader thread that splits
 * the output into lines and stamps each with its arrival time. Every query scans the shared lines_
 * under mu_, and the reader wakes waiters through cv_ after each new line. Lines are never
 * removed, so a wait can match a line that came before it was called. Command tells its own result
 * apart from earlier ones by counting them before it sends.
 */
#pragma once
// One driver process (zorv_core_driver): started with an environment of its own, fed commands on
// its standard input, its output lines collected by a reader thread.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The process environment, read by Start as the base for the child's.
extern char** environ;

namespace coretest {

// A printed event: its slot name and its parameters (values unescaped).
struct DriverEvent {
  std::string slot;
  std::map<std::string, std::string> p;
  // -99999 marks a missing parameter; atoi gives 0 for non-numeric text.
  int Int(const std::string& name) const { return p.count(name) ? std::atoi(p.at(name).c_str()) : -99999; }
};

class DriverProcess {
 public:
  // A running child is killed and reaped first, which closes its end of the output pipe so the
  // reader reaches end of file and the join can finish; Quit sets pid_ to -1, so a child reaped
  // there is not signalled again.
  ~DriverProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) ::close(in_);
    if (reader_.joinable()) reader_.join();
  }

  // Starts program with args; env holds NAME=value entries that replace or add to ours.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all;
    // Entries without '=' are dropped; env then overrides by name, and the sorted map hands the
    // child its variables in name order.
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const size_t eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : all) envText.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    // envp and argv point into envText and argText, which stay alive past posix_spawn.
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = {program};
    argText.insert(argText.end(), args.begin(), args.end());
    for (auto& s : argText) argv.push_back(s.data());
    argv.push_back(nullptr);

    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps these ends out of any other spawned child, such as the second driver of a
    // pair, which would otherwise hold this driver's stdin open; the copies dup2 makes at 0 and 1
    // lose the flag.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // posix_spawn takes program as a path, with no PATH search.
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // Kept even on failure so the destructor closes it.
    in_ = toChild[1];
    if (rc != 0) {
      pid_ = -1;
      ::close(fromChild[0]);
      return false;
    }
    reader_ = std::thread([this, fd = fromChild[0]] { ReadLoop(fd); });
    // The driver prints "ready" after loading and registering; one that fails prints an error line
    // and exits instead, and Start returns false once the 30 s bound passes.
    return WaitLine([](const std::string& l) { return l == "ready"; }, 30000);
  }

  // Sends one command (fields joined by tabs) and waits for its result's value.
  std::string Command(const std::vector<std::string>& fields, int boundMs = 30000) {
    const std::string& cmd = fields.at(0);
    const std::string prefix = "result\t" + cmd + "\t";
    size_t seen;
    {
      std::lock_guard<std::mutex> g(mu_);
      // Counted before the write so the new result cannot be taken for an old one: after two
      // earlier "chat" results, the wait below takes the third line starting "result\tchat\t".
      seen = CountLocked(prefix);
    }
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
    line += "\n";
    // A short write counts as failure.
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "<write failed>";
    std::unique_lock<std::mutex> l(mu_);
    // Returned as is when no matching result arrives within boundMs.
    std::string value = "<no result>";
    cv_.wait_for(l, std::chrono::milliseconds(boundMs), [&] {
      size_t n = 0;
      for (const auto& x : lines_)
        if (x.rfind(prefix, 0) == 0 && ++n == seen + 1) {
          value = x.substr(prefix.size());
          return true;
        }
      return false;
    });
    return value;
  }

  bool WaitLine(const std::function<bool(const std::string&)>& pred, int boundMs) {
    std::unique_lock<std::mutex> l(mu_);
    // Checks every line received so far, so a line that came before the call satisfies it at once;
    // false after boundMs.
    return cv_.wait_for(l, std::chrono::milliseconds(boundMs), [&] {
      for (const auto& x : lines_)
        if (pred(x)) return true;
      return false;
    });
  }

  // The first event that matches, waited for.
  bool WaitEvent(const std::function<bool(const DriverEvent&)>& pred, DriverEvent* out = nullptr,
                 int boundMs = 30000) {
    std::unique_lock<std::mutex> l(mu_);
    // Each wake reparses all lines and takes the earliest match in arrival order.
    return cv_.wait_for(l, std::chrono::milliseconds(boundMs), [&] {
      for (const auto& x : lines_) {
        DriverEvent e;
        if (Parse(x, &e) && pred(e)) {
          if (out) *out = e;
          return true;
        }
      }
      return false;
    });
  }
  bool WaitEvent(const std::string& slot, const std::string& key, int value, DriverEvent* out = nullptr) {
    return WaitEvent([&](const DriverEvent& e) { return e.slot == slot && e.Int(key) == value; }, out);
  }
  // How many events match; waited for until at least n do.
  int CountEvents(const std::function<bool(const DriverEvent&)>& pred) {
    std::lock_guard<std::mutex> g(mu_);
    return CountEventsLocked(pred);
  }
  bool WaitEvents(const std::function<bool(const DriverEvent&)>& pred, int n, int boundMs = 30000) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(boundMs), [&] { return CountEventsLocked(pred) >= n; });
  }
  // When the reader took the n-th (from 1) event that matches: the moment it arrived, whenever
  // the test's thread woke to see it. None when fewer match.
  std::optional<std::chrono::steady_clock::time_point> EventArrival(const std::function<bool(const DriverEvent&)>& pred,
                                                                    int n) {
    std::lock_guard<std::mutex> g(mu_);
    int seen = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
      DriverEvent e;
      // lines_ and arrivals_ grow together, so index i gives line i's time.
      if (Parse(lines_[i], &e) && pred(e) && ++seen == n) return arrivals_[i];
    }
    return std::nullopt;
  }
  std::vector<DriverEvent> Events() {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<DriverEvent> out;
    for (const auto& x : lines_) {
      DriverEvent e;
      if (Parse(x, &e)) out.push_back(e);
    }
    return out;
  }

  // Sends quit and waits for the process to end: its exit status, or -1.
  int Quit(int boundMs = 30000) {
    // Waits for the quit result first, then polls for the exit every 10 ms within the same bound.
    Command({"quit"}, boundMs);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        // A death by signal reports 128 plus the signal number; a timeout returns -1 and leaves
        // pid_ set, so the destructor kills the process.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  // Reverses the driver's Escape: a backslash before t, n or r gives that control character,
  // before anything else gives that character, so a doubled backslash becomes one; a lone trailing
  // backslash is kept.
  static std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '\\' || i + 1 == s.size()) {
        out += s[i];
        continue;
      }
      const char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
  }
  // Only "event" lines parse; 6 is the length of "event\t". "event\tCB_CHAT\ttype=0\tdata=4=1"
  // gives slot CB_CHAT, type "0" and data "4=1", since a name ends at the first '='; fields
  // without '=' are skipped.
  static bool Parse(const std::string& line, DriverEvent* e) {
    if (line.rfind("event\t", 0) != 0) return false;
    size_t at = 6;
    size_t tab = line.find('\t', at);
    e->slot = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
    while (tab != std::string::npos) {
      at = tab + 1;
      tab = line.find('\t', at);
      const std::string field = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
      const size_t eq = field.find('=');
      if (eq != std::string::npos) e->p[field.substr(0, eq)] = Unescape(field.substr(eq + 1));
    }
    return true;
  }
  int CountEventsLocked(const std::function<bool(const DriverEvent&)>& pred) const {
    int n = 0;
    for (const auto& x : lines_) {
      DriverEvent e;
      // The bool adds as 0 or 1.
      n += Parse(x, &e) && pred(e);
    }
    return n;
  }
  size_t CountLocked(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& x : lines_) n += x.rfind(prefix, 0) == 0;
    return n;
  }
  // Bytes collect in pending until a newline completes a line, and a partial line waits for the
  // next read. The lock covers only the append, and waiters are woken after it is released. The
  // loop ends on end of file or a read error.
  void ReadLoop(int fd) {
    std::string pending;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        {
          std::lock_guard<std::mutex> g(mu_);
          lines_.push_back(pending.substr(0, nl));
          // Stamped as the line is split out, so EventArrival reports when the reader got it, not
          // when a waiter woke.
          arrivals_.push_back(std::chrono::steady_clock::now());
        }
        pending.erase(0, nl + 1);
        cv_.notify_all();
      }
    }
    ::close(fd);
  }

  pid_t pid_ = -1;
  int in_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;  // one per line
};

}  // namespace coretest
