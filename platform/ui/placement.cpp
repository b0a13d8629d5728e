#include "platform/ui/placement.h"

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <string>

namespace vex::ui {
namespace {

constexpr int kPlaceGap = 8;  // between windows placed side by side

bool framed(const QWidget* w) {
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
  if ((set && *set) || !private_runtime_dir().empty()) return;
  const char* tmp = ::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexlink-runtime-XXXXXX";
  // mkdtemp makes a new directory of mode 0700: nobody else can have made
  // or can enter it.
  if (!::mkdtemp(pattern.data())) return;
  private_runtime_dir() = pattern;
  ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
  std::atexit(remove_private_runtime_dir);
}

void place_beside_others(QWidget* window) {
  QRect right;  // the rightmost window of the lowest row
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == window || !w->isVisible() || w->windowType() == Qt::Popup ||
        w->windowType() == Qt::ToolTip)
      continue;
    if (framed(w)) return;  // a window manager frames, and places, windows
    QRect g = w->frameGeometry();
    if (right.isNull() || g.top() > right.top() ||
        (g.top() == right.top() && g.right() > right.right()))
      right = g;
  }
  if (right.isNull()) return;
  QRect screen = window->screen() ? window->screen()->availableGeometry() : QRect();
  QPoint at(right.right() + 1 + kPlaceGap, right.top());
  if (screen.isValid() && at.x() + window->width() > screen.right())
    at = QPoint(screen.left(), right.bottom() + 1 + kPlaceGap);
  window->move(at);
}

}  // namespace vex::ui
