// The version text and the declaration of the settings.
#include <cwchar>

#include "driver/frame/driver_state.h"
#include "driver/frame/prologue.h"
#include "driver/host_api/driver_exports.h"
#include "driver/settings/settings.h"

namespace {
wchar_t VersionText[60];
}  // namespace

extern "C" {

wchar_t* driver_get_version() {
  refresh_interface();
  std::swprintf(VersionText, sizeof VersionText / sizeof VersionText[0], L"vexlink %ls %ls %ls",
                L"Mar 12 2007", L"release", L"2.23");
  return VersionText;
}

void driver_add_entries() {
  DeclareSettings(settings_table(), CKLVmachine::GetDriverSection(state().HostMachine, "ZEISS"));
}

}  // extern "C"
