// The machine's chain of tool-changer objects as a host builds it for the
// driver: each rack with its type, its vertical, the direction along it and
// its docking speed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/host_api/host_objects.h"

namespace vexhost {

// "+Z", "-Z", "+X", "-X", "+Y", "-Y" as the driver's direction code; -1 for
// anything else.
int workplane_direction(const std::string& text);

// Owns the racks and keeps machine.toolChanger pointing at the first.
class ToolChangerChain {
 public:
  explicit ToolChangerChain(CKLVmachine& machine) : machine_(machine) {}
  ~ToolChangerChain() { clear(); }
  ToolChangerChain(const ToolChangerChain&) = delete;
  ToolChangerChain& operator=(const ToolChangerChain&) = delete;

  // Appends a rack; normal and length are direction codes.
  CKLVtool_changer& append(const std::string& type, int normal, int length, double docking);
  size_t size() const { return racks_.size(); }
  // The machine has no tool changer any more.
  void clear();

 private:
  CKLVmachine& machine_;
  std::vector<std::unique_ptr<CKLVtool_changer>> racks_;
};

}  // namespace vexhost
