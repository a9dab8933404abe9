/*
 * Keeps one QTimer per controller timer id, created on its first start and reused after that.
 * Start and Stop run inline on the object's thread and are queued there from any other thread.
 * Each timeout calls the tick handler with the timer's id.
 */
#include "ui/qt_timers.h"

#include <QThread>

namespace vigilorix::ui {

void QtTimers::Start(int id, int milliseconds) {
  if (QThread::currentThread() == thread())
    StartHere(id, milliseconds);
  else
    QMetaObject::invokeMethod(
        this, [this, id, milliseconds] { StartHere(id, milliseconds); }, Qt::QueuedConnection);
}

void QtTimers::Stop(int id) {
  if (QThread::currentThread() == thread())
    StopHere(id);
  else
    QMetaObject::invokeMethod(
        this, [this, id] { StopHere(id); }, Qt::QueuedConnection);
}

// False for an id that was never started.
bool QtTimers::IsRunning(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

// Restarting a running id restarts its interval. The timeout connection is made only once per id.
void QtTimers::StartHere(int id, int milliseconds) {
  auto& timer = timers_[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, this, [this, id] {
      if (onTick_) onTick_(id);
    });
  }
  timer->start(milliseconds);
}

void QtTimers::StopHere(int id) {
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

}  // namespace vigilorix::ui
