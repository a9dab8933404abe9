// The controller's numbered timers on Qt: one QTimer per id on the UI thread.
// Start and Stop may be called from the capture thread (the controller starts
// the recording timer there); they are then carried out on the UI thread.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "control/controller_ports.h"

namespace vigilorix::ui {

class QtTimers final : public QObject, public control::Timers {
  Q_OBJECT
 public:
  explicit QtTimers(QObject* parent = nullptr) : QObject(parent) {}
  void SetTickHandler(std::function<void(int id)> onTick) { onTick_ = std::move(onTick); }
  void Start(int id, int milliseconds) override;
  void Stop(int id) override;
  bool IsRunning(int id) const;

 private:
  void StartHere(int id, int milliseconds);
  void StopHere(int id);
  std::map<int, std::unique_ptr<QTimer>> timers_;
  std::function<void(int)> onTick_;
};

}  // namespace vigilorix::ui
