/*
 * Links racks into a chain off the machine object: the vector owns them, while
 * machine_.toolChanger and nextToolChanger are bare pointers into it that must not outlive it.
 */
#include "apps/hostlib/tool_changers.h"

namespace vexhost {

int workplane_direction(const std::string& text) {
  static const char* const kNames[] = {"+Z", "-Z", "+X", "-X", "+Y", "-Y"};
  for (int code = 0; code < 6; ++code)
    if (text == kNames[code]) return code;
  return -1;
}

CKLVtool_changer& ToolChangerChain::append(const std::string& type, int normal, int length,
                                           double docking) {
  auto rack = std::make_unique<CKLVtool_changer>();
  rack->typeName = type;
  rack->normalDirection = normal;
  rack->lengthDirection = length;
  rack->dockingSpeed = docking;
  if (racks_.empty())
    machine_.toolChanger = rack.get();
  else
    racks_.back()->nextToolChanger = rack.get();
  // Comes after the linking above, because the move leaves rack null.
  racks_.push_back(std::move(rack));
  return *racks_.back();
}

void ToolChangerChain::clear() {
  // A head that points elsewhere is not this chain's and stays.
  if (!racks_.empty() && machine_.toolChanger == racks_.front().get())
    machine_.toolChanger = nullptr;
  racks_.clear();
}

}  // namespace vexhost
