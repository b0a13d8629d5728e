// The setup dialog's entry point: the sheet runs modally on the host's view;
// a confirmed sheet stores every setting, and the version lines and the
// settings listing are logged whatever the outcome.
#include <cwchar>
#include <string>

#include "driver/compensation/compensation_state.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/setup_sheet.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/prologue.h"
#include "driver/settings/settings.h"
#include "driver/setup_ui/setup_ui.h"

namespace {
constexpr double kDriverVersion = 2.23;
wchar_t VersionText[60];

std::string narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}
}  // namespace

// The version text; it sits with the setup entry, which logs it, below the
// lifecycle (frame), which logs it too.
extern "C" wchar_t* driver_get_version() {
  refresh_interface();
  std::swprintf(VersionText, sizeof VersionText / sizeof VersionText[0], L"vexlink %ls %ls %ls",
                L"Mar 12 2007", L"release", L"2.23");
  return VersionText;
}

extern "C" void driver_cmm_setup_dialog(CWinApp*) {
  entry_prologue("driver_cmm_setup_dialog", nullptr, nullptr);
  MotionScope& s = motion_scope();
  CKLVmachine* machine = s.HostMachine ? s.HostMachine : HostCurrentMachine;
  const std::string section = CKLVmachine::GetDriverSection(machine, "ZEISS");
  if (!HostSetupSheetView) {
    dlog("CMM=%s Setup dialog: this host has no user interface\n", machine_name());
  } else {
    CTab sheet(s.CachedInterface, section);
    if (run_setup_sheet(sheet)) {
      cfg().CMM = sheet.Comm().Composed();
      cfg().Version = kDriverVersion;
      SaveSettings(HostSettingsContext, settings_table(), section);
    }
  }
  dlog("CMM=%s Exit from setup dialog\n", machine_name());
  std::string hostVersion = HostVersionText();
  dlog("CMM=%s Kalvor    version info: %s\n", machine_name(), hostVersion.c_str());
  std::string version = narrow(driver_get_version());
  dlog("CMM=%s Interface version info: %s\n", machine_name(), version.c_str());
  ListSettings(settings_table(), section);
}
