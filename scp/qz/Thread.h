#pragma once
// qz::Thread: an object that owns one thread whose body is the virtual Process.
//
// There is no forced kill. Stopping waits up to the stop wait for the body to return; a body
// that does not return in time is abandoned: it keeps running detached, its exit code reads 11,
// and when it does return it touches nothing but the shared control block, which it keeps alive.
// Derived classes whose body uses their own members make the body return (close its socket, set
// its events) and then call StopThread in their own destructor, while those members still live.
#include <cstdint>
#include <memory>
#include <thread>

namespace qz {

namespace detail {
struct ThreadControl;
}

// What the platform calls the thread handle: a shared view of the thread's state.
class ThreadHandle {
 public:
  ThreadHandle() = default;
  explicit ThreadHandle(std::shared_ptr<detail::ThreadControl> c) : c_(std::move(c)) {}
  explicit operator bool() const { return c_ != nullptr; }
  // Lets a thread that was started suspended run its body. False without a thread.
  bool Resume() const;
  // kStillActive while the body runs; its result once it returned; 11 once abandoned.
  uint32_t ExitCode() const;
  // True once the body returned (or the thread ended without running it).
  bool Finished() const;
  uintptr_t StartAddress() const;

 private:
  std::shared_ptr<detail::ThreadControl> c_;
};

class Thread {
 public:
  static constexpr uint32_t kDefaultStopWait = 2000;
  static constexpr uint32_t kAbandonedExitCode = 11;
  static constexpr uint32_t kStillActive = 259;

  Thread();
  explicit Thread(uint32_t stopWaitMs);
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Creates the thread. Priority is the platform's thread priority (0 normal, -2..2, 15, -15),
  // applied as the thread's nice value where the system allows. Reports nothing: a caller that
  // must know whether the thread exists looks at GetHandle.
  void Start(bool suspended, int priority);
  ThreadHandle GetHandle() const;
  uint32_t GetId() const;
  // True once after the body returned: the answer consumes the done signal.
  bool IsDone();

 protected:
  // The body; its result is the thread's exit code.
  virtual uint32_t Process();
  // The stop protocol: waits up to the stop wait for the body, abandons it otherwise. Runs once;
  // true when the body returned (or never ran), false when it was abandoned. An abandoned
  // thread's exit code reads abandonedExitCode.
  bool StopThread();
  bool StopThread(uint32_t abandonedExitCode);

 private:
  static void Routine(Thread* self, std::shared_ptr<detail::ThreadControl> c);

  // Joined once its body has returned, so that a stop also waits for the thread's own exit;
  // detached when the body is abandoned (or the stop runs on the thread itself).
  void ReleaseThread(bool join);

  std::shared_ptr<detail::ThreadControl> control_;
  std::thread thread_;
  uint32_t stopWait_;
  bool stopped_ = false;
  bool stopResult_ = true;
};

}  // namespace qz
