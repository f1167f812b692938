#pragma once
// TThread over std::thread.
//
// The OS thread is made by Start or Resume and runs at once; ThreadID and Handle asked before that
// make it early, and it then waits until Start or Resume. A priority set before the thread exists
// is applied by the thread when it begins. C++ has no hook after the most derived constructor, so
// a class that offers "created running" calls Start() at the end of its own constructor.
//
// There is no forced kill and no real suspend. Suspend raises a pause flag that the thread parks
// on at its check points (CheckPaused). StopAndWait asks the thread to terminate and waits with a
// bound; a thread that does not end in time is abandoned: the object then belongs to its own
// thread, which frees it if Execute ever returns, so nothing it still uses goes away under it.
//
// When Execute has returned, OnTerminate runs on the user-interface thread (the thread waits for
// it); then a FreeOnTerminate thread frees itself on its own thread.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "platform/vcl/Object.h"

namespace vcl {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The nice value a priority level stands for.
int NiceOfPriority(TThreadPriority p);

// How many threads a parallel path should use: the CPUs of the calling thread's affinity mask
// (taskset, a container's CPU set), which std::thread::hardware_concurrency does not heed; at least 1.
unsigned UsableCpuCount();

class TThread : public TObject {
 public:
  TThread();
  // A thread may be deleted once it has ended (WaitFor) or was never started; deleting a running
  // thread terminates it and waits, but by then the derived part is already gone, so derived
  // classes whose Execute uses their own fields call Terminate and WaitFor in their destructor.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Start runs a thread that waits to be started; Resume does that too and lifts a pause.
  void Start();
  void Resume();
  // Raises the pause flag; the thread parks at its next CheckPaused until Resume or Terminate.
  void Suspend();
  bool Suspended() const;

  // The cooperative stop request that Execute polls.
  void Terminate();
  bool Terminated() const;
  // Execute has returned and OnTerminate has run.
  bool Finished() const;

  // Waits until the thread has finished; on the user-interface thread, hand-overs (Synchronize,
  // OnTerminate) run meanwhile. Returns ReturnValue. Not for FreeOnTerminate threads.
  int WaitFor();

  // OS threads of TThreads, asked for and not yet out of their run (abandoned ones too): a test keeps
  // what they may still read (a virtual clock) until this is 0.
  static int Running();

  // Terminate, lift a pause, start the thread if it never ran, and wait up to boundMs of clock time
  // (hand-overs run meanwhile on the user-interface thread). True: the thread finished; the caller
  // owns the object as before (a FreeOnTerminate thread may already be freed). False: the thread is
  // abandoned; OnTerminate will not run, and the caller must not touch or delete the object again.
  bool StopAndWait(uint32_t boundMs);

  void SetFreeOnTerminate(bool v);
  bool FreeOnTerminate() const;
  // Set before the thread ends; called with the thread as sender.
  void SetOnTerminate(TNotifyEvent handler);

  // Applied to the OS thread as a nice value where allowed; otherwise kept as a hint.
  void SetPriority(TThreadPriority p);
  TThreadPriority Priority() const;

  int ReturnValue() const;
  // The exception that escaped Execute, if any.
  std::exception_ptr FatalException() const;
  // The kernel thread id, and the pthread handle.
  uint32_t ThreadID() const;
  uint64_t Handle() const;

 protected:
  virtual void Execute() = 0;
  // Runs fn on the user-interface thread and waits for it.
  void Synchronize(const std::function<void()>& fn);
  // The check point of the pause flag: parks while the thread is suspended and not terminated.
  void CheckPaused();
  void SetReturnValue(int v);

 private:
  struct State;
  static void Run(std::shared_ptr<State> s);
  static void Launch(const std::shared_ptr<State>& s);
  void LaunchWaiting() const;

  std::shared_ptr<State> state_;
};

}  // namespace vcl
