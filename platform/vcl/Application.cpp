/*
 * Runs the framework's message loop on Qt's event loop. Impl::Turn delivers msgloop's pending
 * messages and hand-overs, runs due timers and re-arms one single-shot Qt timer for the next due
 * one. Other threads wake the loop through the callback given to msgloop::Attach, which posts a
 * private event to LoopObject, and both that event and the timer call Turn on the Qt thread. Run,
 * ProcessMessages, HandleMessage and PumpUntil all end in a Turn, which is where Terminate takes
 * effect. The exception and message-box displays are process-wide and share one mutex.
 */
#include "platform/vcl/Application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>

#include "platform/vcl/Clock.h"
#include "platform/vcl/Timer.h"

namespace vcl {

TApplication* Application = nullptr;

namespace {

// Registered once per process, so LoopObject can tell the wake-ups from Qt's own events.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Receives the wake-ups that other threads post, on the user-interface thread.
class LoopObject : public QObject {
 public:
  explicit LoopObject(std::function<void()> turn) : turn_(std::move(turn)) {}
  bool event(QEvent* e) override {
    if (e->type() != kWakeEvent) return QObject::event(e);
    turn_();
    return true;
  }

 private:
  std::function<void()> turn_;
};

std::mutex g_displayMu;
TExceptionDisplay g_display;
TMessageBoxDisplay g_messageBoxDisplay;

// Static storage, because argc and argv must outlive the QCoreApplication that the default
// constructor may create.
int g_argc = 1;
char g_arg0[] = "zorv";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

struct TApplication::Impl {
  std::unique_ptr<QCoreApplication> ownApp;
  std::unique_ptr<LoopObject> loopObject;
  QTimer* timer = nullptr;  // owned by loopObject
  QEventLoop* runLoop = nullptr;
  std::atomic<bool> terminated{false};
  WideString title;
  bool ownsExceptionHandler = false;

  // One turn of our part of the loop: hand-overs and messages, due timers, the next wake-up.
  void Turn() {
    msgloop::ProcessPending();
    timers::RunDue();
    int64_t next = timers::NextDueIn();
    // In virtual time the clock's advances wake the loop; a real timer would only spin.
    if (next < 0 || dynamic_cast<VirtualClock*>(&GetClock())) {
      timer->stop();
    } else {
      // QTimer takes an int; a delay beyond INT_MAX ms only wakes early, and that Turn runs
      // nothing and re-arms.
      timer->start(static_cast<int>(std::min<int64_t>(next, INT_MAX)));
    }
    if (terminated && runLoop) {
      // Messages posted before Terminate are delivered first, as they would be before a quit message.
      msgloop::ProcessPending();
      runLoop->exit();
    }
  }
};

TApplication::TApplication() : TApplication(g_argc, g_argv) {}

TApplication::TApplication(int& argc, char** argv) : d_(std::make_unique<Impl>()) {
  // An existing QCoreApplication or QApplication is reused and not owned; only one created here is
  // destroyed, last, in the destructor.
  if (!QCoreApplication::instance()) d_->ownApp = std::make_unique<QCoreApplication>(argc, argv);
  // The lambdas hold the raw Impl pointer; they live in loopObject and its child timer, which the
  // destructor resets before Impl goes.
  d_->loopObject = std::make_unique<LoopObject>([d = d_.get()] { d->Turn(); });
  d_->timer = new QTimer(d_->loopObject.get());
  d_->timer->setSingleShot(true);
  d_->timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(d_->timer, &QTimer::timeout, [d = d_.get()] { d->Turn(); });
  LoopObject* target = d_->loopObject.get();
  // The callback may run on any thread; postEvent queues the event for the thread of the loop
  // object, where Turn then runs.
  msgloop::Attach([target] { QCoreApplication::postEvent(target, new QEvent(kWakeEvent)); });
  Application = this;
}

TApplication::~TApplication() {
  // Detached before loopObject is reset, so no later wake-up is posted to a deleted object.
  msgloop::Detach();
  if (d_->ownsExceptionHandler) msgloop::SetExceptionHandler(nullptr);
  d_->loopObject.reset();
  if (Application == this) Application = nullptr;
  d_->ownApp.reset();
}

void TApplication::Run() {
  // Off the user-interface thread, Run, ProcessMessages and HandleMessage return without doing
  // anything.
  if (!IsUiThread()) return;
  QEventLoop loop;
  d_->runLoop = &loop;
  d_->Turn();  // what was queued before the loop started
  // When the first Turn already found terminated set, the loop is not entered at all.
  if (!d_->terminated) loop.exec();
  d_->runLoop = nullptr;
}

void TApplication::Terminate() {
  // Atomic so any thread may set it; the wake makes the user-interface thread turn and exit its
  // loop.
  d_->terminated = true;
  msgloop::Wake();
}

bool TApplication::Terminated() const { return d_->terminated; }

void TApplication::ProcessMessages() {
  if (!IsUiThread()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  d_->Turn();
}

void TApplication::HandleMessage() {
  if (!IsUiThread()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  d_->Turn();
}

bool TApplication::PumpUntil(const std::function<bool()>& pred, uint32_t boundMs) {
  using namespace std::chrono;
  // Real time, not the program clock, so the bound also holds under a virtual clock.
  const auto end = steady_clock::now() + milliseconds(boundMs);
  for (;;) {
    ProcessMessages();
    if (pred()) return true;
    auto now = steady_clock::now();
    if (now >= end) return false;
    // Qt's own events from other threads do not wake this wait, hence the short slices.
    auto slice = std::min<int64_t>(duration_cast<milliseconds>(end - now).count() + 1, 10);
    msgloop::WaitForActivity(static_cast<uint32_t>(slice));
  }
}

WideString TApplication::Title() const { return d_->title; }
void TApplication::SetTitle(const WideString& title) { d_->title = title; }

void TApplication::SetOnException(std::function<void(std::exception_ptr)> handler) {
  // The destructor clears the process handler only when the last handler set through this object
  // was non-empty.
  d_->ownsExceptionHandler = static_cast<bool>(handler);
  msgloop::SetExceptionHandler(std::move(handler));
}

WideString TApplication::ExceptionMessage(std::exception_ptr e) {
  if (!e) return WideString();
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return Utf8ToWide(ex.what());
  } catch (...) {
    return WideString();
  }
}

void TApplication::ShowException(std::exception_ptr e) {
  const WideString message = ExceptionMessage(e);
  TExceptionDisplay display;
  {
    std::lock_guard<std::mutex> g(g_displayMu);
    // Copied under the lock and called outside it, so a display that waits does not block
    // SetExceptionDisplay.
    display = g_display;
  }
  if (display) {
    display(d_->title, message);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", WideToUtf8(d_->title).c_str(), WideToUtf8(message).c_str());
}

int TApplication::MessageBox(const WideString& text, const WideString& caption, int flags) {
  TMessageBoxDisplay display;
  {
    std::lock_guard<std::mutex> g(g_displayMu);
    display = g_messageBoxDisplay;
  }
  const WideString& title = caption.empty() ? d_->title : caption;
  if (display) return display(title, text, flags);
  std::fprintf(stderr, "%s: %s\n", WideToUtf8(title).c_str(), WideToUtf8(text).c_str());
  // Without a display, the answer is IDOK, as if the button had been pressed.
  return IDOK;
}

void SetMessageBoxDisplay(TMessageBoxDisplay display) {
  std::lock_guard<std::mutex> g(g_displayMu);
  g_messageBoxDisplay = std::move(display);
}

void SetExceptionDisplay(TExceptionDisplay display) {
  std::lock_guard<std::mutex> g(g_displayMu);
  g_display = std::move(display);
}

}  // namespace vcl
