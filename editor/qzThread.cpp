/*
 * A private Runner wraps a qz::Thread whose body calls the owner's virtual Process, so an override
 * becomes the thread body and its result the exit code. Start makes the runner once; EndThread
 * stops it and drops it.
 */
#include "editor/qzThread.h"

namespace wavesmith {

class qzThread::Runner : public qz::Thread {
 public:
  Runner(qzThread* owner, uint32_t stopWait) : qz::Thread(stopWait), owner_(owner) {}
  bool End(uint32_t exitCode) { return StopThread(exitCode); }

 protected:
  uint32_t Process() override { return static_cast<uint32_t>(owner_->Process()); }

 private:
  qzThread* owner_;
};

qzThread::qzThread(QObject* parent) : QObject(parent) {}

qzThread::~qzThread() { EndThread(kEndExitCode); }

int qzThread::Process() { return 0; }

void qzThread::Start(bool suspended, int priority) {
  if (m_thread) return;
  auto runner = std::make_unique<Runner>(this, static_cast<uint32_t>(m_stopWait));
  runner->Start(suspended, priority);
  m_handle = runner->GetHandle();
  // Without a handle the runner is dropped and m_thread stays empty, so a later Start tries again.
  if (!m_handle) return;
  m_threadId = runner->GetId();
  m_thread = std::move(runner);
}

void qzThread::EndThread(int exitCode) {
  if (!m_thread) return;
  m_thread->End(static_cast<uint32_t>(exitCode));
  m_thread.reset();
}

}  // namespace wavesmith
