#include "platform/ui/placement.h"

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <string>

namespace vex::ui {
namespace {

constexpr int kPlaceGap = 8;  // between windows placed side by side

// A window manager frames the windows it places. The offscreen platform
// draws a frame of its own and places nothing.
bool placed_by_window_manager(const QWidget* w) {
  if (QGuiApplication::platformName() == "offscreen") return false;
  return w->frameGeometry() != w->geometry();
}

std::string& private_runtime_dir() {
  static std::string dir;
  return dir;
}

void remove_private_runtime_dir() {
  if (!private_runtime_dir().empty()) ::rmdir(private_runtime_dir().c_str());
}

}  // namespace

void prepare_runtime_dir() {
  const char* set = ::getenv("XDG_RUNTIME_DIR");
  if (set && *set) return;
  if (private_runtime_dir().empty()) {
    const char* tmp = ::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexlink-runtime-XXXXXX";
    // mkdtemp makes a new directory of mode 0700: nobody else can have made
    // or can enter it.
    if (!::mkdtemp(pattern.data())) return;
    private_runtime_dir() = pattern;
    std::atexit(remove_private_runtime_dir);
  }
  ::setenv("XDG_RUNTIME_DIR", private_runtime_dir().c_str(), 1);
}

void place_beside_others(QWidget* window) {
  QRect right, low;  // the rightmost and the lowest of the windows shown
  int left = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == window || !w->isVisible() || w->windowType() == Qt::Popup ||
        w->windowType() == Qt::ToolTip)
      continue;
    if (placed_by_window_manager(w)) return;
    QRect g = w->frameGeometry();
    left = right.isNull() ? g.left() : std::min(left, g.left());
    if (right.isNull() || g.right() > right.right()) right = g;
    if (low.isNull() || g.bottom() > low.bottom()) low = g;
  }
  if (right.isNull()) return;
  const QRect screen = window->screen() ? window->screen()->availableGeometry() : QRect();
  const QSize size = window->frameGeometry().size();
  auto fits = [&](const QPoint& at) {
    return !screen.isValid() || screen.contains(QRect(at, size));
  };
  // Beside the rightmost, else in a new row below the lowest, else as far right as the
  // screen allows, so that at least its title shows.
  QPoint at(right.right() + 1 + kPlaceGap, right.top());
  if (!fits(at)) at = QPoint(left, low.bottom() + 1 + kPlaceGap);
  if (!fits(at) && screen.isValid())
    at = QPoint(std::max(screen.left(), screen.right() + 1 - size.width()),
                right.top() + 2 * kPlaceGap);
  window->move(at);
}

}  // namespace vex::ui
