#include "platform/ui/qt_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <algorithm>
#include <set>

#include "driver/host_api/clock.h"

namespace vex::ui {

QtLoop::QtLoop() {
  wake_.setSingleShot(true);
  wake_.setTimerType(Qt::PreciseTimer);
  connect(&wake_, &QTimer::timeout, this, [this] { onWake(); });
  guard_.setSingleShot(true);
  vex::loop::set_integration(this);
}

QtLoop::~QtLoop() {
  if (vex::loop::integration() == this) vex::loop::set_integration(nullptr);
}

void QtLoop::onWake() {
  inWake_ = true;
  bool ran = vex::loop::dispatch();
  // Virtual time: nothing else can happen before the next deadline, so an
  // idle Qt loop jumps there, as the loop itself does without Qt.
  if (!ran && vex::clock::is_virtual() && vex::loop::can_dispatch() && !vex::loop::has_posted()) {
    int64_t due = vex::loop::next_deadline();
    if (due >= 0) {
      vex::clock::advance_ms(std::max<int64_t>(1, due - vex::clock::now_ms()));
      vex::loop::dispatch();
    }
  }
  inWake_ = false;
  Changed();
}

void QtLoop::syncNotifiers() {
  std::set<int> wanted;
  bool enabled = vex::loop::can_dispatch();
  for (int fd : vex::loop::watched_fds()) wanted.insert(fd);
  for (auto it = notifiers_.begin(); it != notifiers_.end();) {
    if (!wanted.count(it->first)) {
      it = notifiers_.erase(it);
    } else {
      ++it;
    }
  }
  for (int fd : wanted) {
    auto& n = notifiers_[fd];
    if (!n) {
      n = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
      QSocketNotifier* raw = n.get();
      connect(raw, &QSocketNotifier::activated, this, [this, raw] {
        // A refused dispatch would fire again at once: stay quiet until
        // the loop can run procedures again (Changed).
        if (!vex::loop::dispatch() && !vex::loop::can_dispatch()) raw->setEnabled(false);
      });
    }
    n->setEnabled(enabled);
  }
}

void QtLoop::Changed() {
  syncNotifiers();
  if (inWake_) return;  // onWake arms the timer when it is done
  if (!vex::loop::can_dispatch()) {
    wake_.stop();
    return;
  }
  if (vex::loop::has_posted()) {
    wake_.start(0);
    return;
  }
  int64_t due = vex::loop::next_deadline();
  if (due < 0) {
    wake_.stop();
    return;
  }
  int64_t in = vex::clock::is_virtual() ? 0 : std::max<int64_t>(0, due - vex::clock::now_ms());
  wake_.start(static_cast<int>(std::min<int64_t>(in, 1000000)));
}

void QtLoop::Wait(int64_t max_wait_ms) {
  if (max_wait_ms <= 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  guard_.start(static_cast<int>(std::min<int64_t>(max_wait_ms, 1000000)));
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  guard_.stop();
}

}  // namespace vex::ui
