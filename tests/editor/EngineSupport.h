#pragma once
// What the sound engine and player tests share: a Qt core application on the test's thread, and
// a driver that moves virtual time while pumping the queued signals until a condition holds.
#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/vcl/Clock.h"

namespace editortest {

inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "test_editor";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
}

// Advances the clock in steps of stepMs until pred holds (checked before each step), pumping
// the signals queued to this thread. False when it did not hold within a generous real-time bound.
inline bool Drive(vcl::VirtualClock& clock, const std::function<bool()>& pred, uint64_t stepMs = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    QCoreApplication::processEvents();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    if (stepMs) clock.Advance(stepMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The same without moving time.
inline bool Await(const std::function<bool()>& pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    QCoreApplication::processEvents();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Empty when a equals b, else where they first differ (large byte strings stay out of the log).
inline std::string Difference(const std::string& a, const std::string& b) {
  if (a == b) return {};
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
         std::to_string(i);
}

// Destroys on another thread while virtual time moves in 100 ms steps (an idle engine with an
// open device waits its second for the loop); returns the virtual time the destruction took.
template <typename T, typename D>
uint64_t DestroyAdvancing(std::unique_ptr<T, D> object, vcl::VirtualClock& clock) {
  if (!object) return 0;
  const uint64_t start = clock.TickMs();
  auto done = std::async(std::launch::async, [&] { object.reset(); });
  while (done.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) clock.Advance(100);
  return clock.TickMs() - start;
}

}  // namespace editortest
