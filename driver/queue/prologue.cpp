// The common prologue of the entry points.
#include "driver/queue/prologue.h"

#include <cstdint>
#include <string>

#include "driver/diagnostics/host_binding.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/queue/queue_state.h"

void refresh_interface() {
  host_binding().CachedInterface = HostCurrentMachine ? HostCurrentMachine->interface : nullptr;
}

void entry_prologue(const char* name, CKLVinterface* callBack, CKLVtip_data* tip,
                    const char* extra) {
  refresh_interface();
  // Runs on every entry and every RS-232 reply line: the tip's name is only
  // asked for when the line goes somewhere.
  if (!log_listening()) return;
  std::string tipName = tip ? tip->GetName(0) : std::string("NONE");
  const QueueLists& s = queue_lists();
  // The whole pointer in hexadecimal: on 64 bits the low half alone could
  // make two call-backs look alike.
  dlog("CMM=%s %s call_back=%lx,call_back_count=%d,strlist_count=%d tip=%s%s\n", machine_name(),
       name, log_address(callBack), static_cast<int>(s.CallBackList.size()),
       static_cast<int>(s.StringList.size()), tipName.c_str(), extra ? extra : "");
}

void store_no_data(CKLVinterface* callBack) {
  if (!callBack) return;
  callBack->StorePoint(nullptr, nullptr, kNoRotaryAngle, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

CKLVmachine* position_machine() {
  const HostBinding& s = host_binding();
  if (CKLVinterface* iface = s.CachedInterface) {
    int arm = iface->GetActiveArm();
    if (arm >= 0 && arm < CKLVinterface::kMaxArms && iface->armMachines[arm])
      return iface->armMachines[arm];
    if (iface->armMachines[1]) return iface->armMachines[1];
  }
  return s.HostMachine;
}
