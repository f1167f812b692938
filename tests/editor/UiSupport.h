#pragma once
// What the editor's window tests share: one QApplication (widgets, offscreen), mouse events sent
// straight to a widget, the folder for screenshots, and a destruction that keeps virtual time
// moving for the sound thread while the widget goes on this thread.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/vcl/Clock.h"

namespace editortest {

inline void EnsureWidgetsApplication() {
  static int argc = 1;
  static char name[] = "test_editor_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  (void)app;
}

inline void SendMouse(QWidget& w, QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
  const QPoint local(x, y);
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, local, w.mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

inline std::filesystem::path ArtifactDir() {
  std::filesystem::path dir(ZORV_TEST_ARTIFACTS);
  std::filesystem::create_directories(dir);
  return dir;
}

template <typename T>
void DestroyOnThisThread(std::unique_ptr<T>& object, vcl::VirtualClock& clock) {
  std::atomic<bool> done{false};
  std::thread mover([&] {
    while (!done) {
      clock.Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  object.reset();
  done = true;
  mover.join();
}

}  // namespace editortest
