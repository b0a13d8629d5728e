// vexlink-host built without Qt: --gui is refused.
#include "apps/vexlink-host/gui.h"

namespace vexhost {

std::unique_ptr<Gui> start_gui(int&, char**, const GuiOptions&, std::string* why) {
  if (why) *why = "--gui: this host was built without Qt 6 (install qt6-base-dev and rebuild)";
  return nullptr;
}

}  // namespace vexhost
