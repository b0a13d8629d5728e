// The tool-change entry points: driver_change_tool dispatches by the type
// name of the host's tool changer; driver_execute_custom_command takes the
// rack table and the mount-point switch.
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/prologue.h"
#include "driver/queue/request_end.h"
#include "driver/settings/settings.h"
#include "driver/toolchange/toolchange.h"
#include "driver/toolchange/toolchange_internal.h"
#include "driver/toolchange/toolchange_state.h"

// Takes tool-change requests and custom commands from the host. A change request is checked,
// packed into a tc::Request and passed to the sequence that matches the changer's type name; the
// sequence queues the steps, and the request ends later, when the queue reaches "ToolChangeDone:".
// A request that cannot be served is refused and ended at once. Slot bookkeeping in the shared
// tool-change state is set before a sequence starts, because an interruption reports from it.
// Custom commands replace the rack table or switch the mount-point setting.
void set_tool_config_text(const double* values, int count);

namespace {

// The tool changer of the active arm's machine, else of the driver's machine.
CKLVtool_changer* active_tool_changer() {
  MotionScope& s = motion_scope();
  CKLVmachine* machine = s.HostMachine;
  if (CKLVinterface* iface = s.CachedInterface) {
    int arm = iface->GetActiveArm();
    // An arm number out of range, or an arm without a machine of its own, falls back to the
    // driver's machine.
    if (arm >= 0 && arm < CKLVinterface::kMaxArms && iface->armMachines[arm])
      machine = iface->armMachines[arm];
  }
  return CKLVmachine::GetToolChanger(machine);
}

bool starts_with(const std::string& text, const char* prefix) {
  // HostFindW gives the position of the match, so 0 means that the text begins with the prefix.
  return HostFindW(text, prefix) == 0;
}

void refuse(CKLVinterface* cb, const std::string& text) {
  dlog("CMM=%s %s\n", machine_name(), text.c_str());
  HostOperatorMessage(motion_scope().HostMachine, text, 0, -1);
  // Ends the request directly, since no "ToolChangeDone:" has been queued to do it.
  end_request(cb, {VEXLINK_END_REFUSED, 0, text}, Ending::NoData);
}

void run_tc1(const tc::Request& r) {
  const tc::Frame fr = tc::rack_frame(r.changer);
  tc::log_points(r);
  dlog("CMM=%s Speed=%lf,  DockingSpeed=%lf\n", machine_name(), r.speed, fr.docking);
  tc::log_vectors(fr, "  ");
  tc::zeiss_tc1(r, fr);
}

void dispatch(const tc::Request& r) {
  const std::string type = r.changer->GetTypeName();
  const int dropSlot = r.callBack->dropOffSlotIndex + 1, pickSlot = r.callBack->pickUpSlotIndex + 1;
  tc::begin(r, dropSlot, pickSlot);
  if (starts_with(type, "ZEISSTC_DSE")) return tc::dse_change_tool(r);
  if (starts_with(type, "ZEISSTC_RDS")) return tc::rds_change_tool(r);
  if (starts_with(type, "ZEISSTC2")) return tc::zeiss_tc2(r);
  // Unlike the other types, this one matches anywhere in the name, so it is tested last; a name
  // that begins with "ZEISSTC2" never gets here.
  if (HostFindW(type, "ZEISSTC1") >= 0) return run_tc1(r);
  // Undoes begin(), so that a later interruption does not report slots of a change that was
  // refused.
  tool_change_state() = ToolChangeState{};
  refuse(r.callBack, "Tool change: the tool changer type \"" + type +
                         "\" is not one the driver knows; nothing was changed");
}

}  // namespace

extern "C" {

void driver_change_tool(CKLVinterface* cb, double* drop_off, double* pick_up, double* mount_pt, int,
                        double angleA, double angleB, CKLVtip_data* tip, double speed) {
  refresh_interface();
  CKLVtool_changer* changer = active_tool_changer();
  std::string extra = ", tool_changer_type=" + (changer ? changer->GetTypeName() : std::string());
  entry_prologue("driver_change_tool", cb, tip, extra.c_str());
  // Without a callback there is no request to end, so the call is logged and dropped.
  if (!cb) return;
  if (!changer)
    return refuse(cb, "Tool change: the machine has no tool changer; nothing was changed");
  if (!mount_pt) return refuse(cb, "Tool change: no mount point was given; nothing was changed");
  tc::Request r{cb, drop_off, pick_up, mount_pt, angleA, angleB, tip, speed, changer};
  dispatch(r);
}

int driver_execute_custom_command(int command, int*, int intValue, double* values, int valueCount,
                                  int**, int&, double**, int&) {
  if (command == 1) {
    // The text must be stored before the parse, which reads the kept text. Values 2 and 10.5
    // become "2.000000,10.500000"; a null array leaves the text empty, which parses to a table
    // with no racks.
    set_tool_config_text(values, valueCount);
    load_tool_config();
  } else if (command == 2) {
    // Any nonzero value switches the setting on as 1, while the log shows the value as received.
    cfg().TCIgnoreMountPointMove = intValue ? 1 : 0;
    dlog(
        "CMM=%s driver_execute_custom_command: ZEISS_CUSTOM_COMMAND_UPDATE_IGNORE_MOUNT_POINT=%d. "
        "\n",
        machine_name(), intValue);
  }
  return 1;
}

}  // extern "C"
