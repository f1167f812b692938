#include "platform/vcl/UiLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace vcl {

namespace uiloop {

namespace {
bool terminated = false;
}

void HandleMessage() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }
void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
bool Terminated() { return terminated; }
void Terminate() { terminated = true; }
TCustomForm* MainForm() { return nullptr; }
void Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace uiloop

}  // namespace vcl
