#pragma once
// qzThread: a QObject that owns one thread of its own, whose body is the virtual Process. The
// object belongs to the thread that made it; only Process runs on the own thread.
//
// The thread is a qz::Thread: a suspended start is resumed through Handle(), priorities are nice
// values where the system allows them, and there is no forced end. A Process that has not
// returned within the stop wait (2000 ms on the program clock) is abandoned and its exit code
// reads what EndThread was given (10 from the destructor). A derived class makes its Process
// return in its own destructor; a body that is abandoned must touch nothing of the object.
#include <QObject>
#include <cstdint>
#include <memory>

#include "scp/qz/Thread.h"

namespace wavesmith {

class qzThread : public QObject {
  Q_OBJECT

 public:
  static constexpr int kStopWait = 2000;
  static constexpr int kEndExitCode = 10;

  explicit qzThread(QObject* parent = nullptr);
  ~qzThread() override;

  // Creates the thread; when that fails there is no handle and nothing is waited for later.
  void Start(bool suspended, int priority);
  uint32_t ThreadId() const { return m_threadId; }
  // Empty before Start and when the creation failed. Keeps telling the exit code after the end.
  qz::ThreadHandle Handle() const { return m_handle; }

 public slots:
  // The thread body; its result is the thread's exit code.
  virtual int Process();

 protected:
  // Waits up to the stop wait for Process to return; abandons it with exitCode otherwise. The
  // thread is let go in every case; without one nothing happens.
  void EndThread(int exitCode);

 private:
  class Runner;
  std::unique_ptr<Runner> m_thread;
  qz::ThreadHandle m_handle;
  uint32_t m_threadId = 0;
  int m_stopWait = kStopWait;
};

}  // namespace wavesmith
