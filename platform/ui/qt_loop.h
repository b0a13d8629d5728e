// The host's event loop served by Qt's: timers and descriptor watches of
// vex::loop become a QTimer and QSocketNotifiers, so they keep running in
// every Qt loop, a modal dialog's included, on the one thread.
#pragma once

#include <QObject>
#include <QTimer>
#include <map>
#include <memory>

#include "platform/host/event_loop.h"

class QSocketNotifier;

namespace vex::ui {

class QtLoop : public QObject, public vex::loop::Integration {
 public:
  // Installs itself as the loop's integration; a QApplication must exist.
  QtLoop();
  ~QtLoop() override;

  void Changed() override;
  void Wait(int64_t max_wait_ms) override;

 private:
  void onWake();
  void syncNotifiers();
  QTimer wake_;   // next timer deadline (virtual clock: as soon as Qt is idle)
  QTimer guard_;  // ends a Wait
  std::map<int, std::unique_ptr<QSocketNotifier>> notifiers_;
  bool inWake_ = false;
};

}  // namespace vex::ui
