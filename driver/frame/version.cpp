// The declaration of the settings. (The version text is the setup entry's,
// setup_ui/setup_entries.cpp, which logs it below the lifecycle.)
#include "driver/frame/driver_state.h"
#include "driver/host_api/driver_exports.h"
#include "driver/settings/settings.h"

extern "C" {

void driver_add_entries() {
  DeclareSettings(settings_table(), CKLVmachine::GetDriverSection(state().HostMachine, "ZEISS"));
}

}  // extern "C"
