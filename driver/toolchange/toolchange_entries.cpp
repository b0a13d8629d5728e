// Tool-change entry points. Until the sequences are in place they log their
// entry line and complete the request without data, so that the host never
// waits.
#include <string>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/frame/prologue.h"

namespace {

// The tool changer of the active arm's machine, else of the driver's machine.
CKLVtool_changer* active_tool_changer() {
  DriverState& s = state();
  CKLVmachine* machine = s.HostMachine;
  if (CKLVinterface* iface = s.CachedInterface) {
    int arm = iface->GetActiveArm();
    if (arm >= 0 && arm < CKLVinterface::kMaxArms && iface->armMachines[arm])
      machine = iface->armMachines[arm];
  }
  return CKLVmachine::GetToolChanger(machine);
}

}  // namespace

extern "C" {

void driver_change_tool(CKLVinterface* cb, double*, double*, double*, int, double, double,
                        CKLVtip_data* tip, double) {
  refresh_interface();
  CKLVtool_changer* tc = active_tool_changer();
  std::string extra = ", tool_changer_type=" + (tc ? tc->GetTypeName() : std::string());
  entry_prologue("driver_change_tool", cb, tip, extra.c_str());
  store_no_data(cb);
}

int driver_execute_custom_command(int, int*, int, double*, int, int** intResults,
                                  int& intResultCount, double** doubleResults,
                                  int& doubleResultCount) {
  if (intResults) *intResults = nullptr;
  if (doubleResults) *doubleResults = nullptr;
  intResultCount = 0;
  doubleResultCount = 0;
  return 0;
}

}  // extern "C"
