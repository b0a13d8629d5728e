// What every Qt program of the project does about its surroundings: a
// runtime directory when the session has none, and windows placed where no
// window manager places them.
#pragma once

class QWidget;

namespace vex::ui {

// Before a QApplication exists: a private runtime directory when
// XDG_RUNTIME_DIR is not set (Qt then warns on standard error), made with
// mode 0700 under the system's temporary directory.
void prepare_runtime_dir();

// Places a top-level window beside the ones already shown when the
// platform has no window manager to place it (offscreen, a bare X server):
// each new window to the right of the last, wrapping to a new row.
void place_beside_others(QWidget* window);

}  // namespace vex::ui
