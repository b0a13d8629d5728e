// Bringing the driver up and down: settings and their upgrade, log and
// terminal, controller link, conversions and compensation, PH9 port, the
// controller's start-up programme and the periodic timer.
#include <cwchar>
#include <string>

#include "driver/compensation/convert.h"
#include "driver/compensation/volcomp.h"
#include "driver/diagnostics/log.h"
#include "driver/frame/driver_state.h"
#include "driver/frame/poll_timer.h"
#include "driver/heads/ph9.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/host_api/terminal.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/profile/profile.h"
#include "driver/queue/prologue.h"
#include "driver/queue/request_end.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"
#include "driver/toolchange/toolchange.h"

namespace {

constexpr double kDriverVersion = 2.23;
constexpr unsigned kHostStartTimer = 500003;
constexpr int kMaxVectorOffset = 5;
constexpr int kInitialisingController = hoststr::kStartingController;

// The machine object of arm 1, else the host's current one.
CKLVmachine* arm1_machine() {
  CKLVinterface* iface = state().CachedInterface;
  if (iface && iface->armMachines[1]) return iface->armMachines[1];
  return HostCurrentMachine;
}

// The version text is plain ASCII.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

void upgrade_settings(const std::string& section) {
  // Older versions stored these two under names with six trailing blanks.
  const std::string blanks(6, ' ');
  for (const char* name : {"TCLengthBackOutOfSlot", "TCLengthInFrontOfSlot"})
    HostMigrateSetting(section, name + blanks, kSetDouble, 1, 1, section, name);
  LoadSettings(HostSettingsContext, settings_table(), section);
  cfg().Version = kDriverVersion;
  SaveSettings(HostSettingsContext, settings_table(), section);
}

}  // namespace

extern "C" {

int driver_initialize() {
  DriverState& s = state();
  if (!s.HostMachine) bind_host_machine(HostCurrentMachine);
  // String ids resolve through the host runtime's string table; there is no
  // separate resource module to install.
  s.CachedInterface = s.HostMachine ? s.HostMachine->interface : nullptr;
  if (s.CachedInterface) s.CachedInterface->driverReady = 1;
  // Each initialisation is ended by its own close: a close that did nothing
  // after a second initialisation would leave the timer running.
  s.bClosed = 0;

  // Requests still held from before are ended for the host, not forgotten.
  if (!held_requests(s).empty()) drop_requests({VEXLINK_END_RESTARTED});
  s.CallBackList.clear();
  s.reportedHeadAngles.x = 0;
  s.reportedHeadAngles.y = 0;
  s.ShortStatus.clear();
  s.LongStatus.clear();
  s.StringList.clear();
  s.ErrorList.clear();
  // A stop whose sequence was queued is dropped with the list; its
  // "WaitEndStop:" never comes, and the next stop must not be taken for it.
  s.motion.bStopping = 0;

  const std::string section = CKLVmachine::GetDriverSection(s.HostMachine, "ZEISS");
  DeclareSettings(settings_table(), section);
  LoadSettings(HostSettingsContext, settings_table(), section);
  Settings& c = cfg();
  if (CKLVmachine* m = arm1_machine()) m->circularMovesEnabled = c.EnableCircularMoves;
  if (kDriverVersion > c.Version) upgrade_settings(section);

  CTerminal* terminal = HostDebugTerminal;
  if (terminal && (c.DebugLog || HostDebugSwitch))
    // DebugFile is a per-user row: a completed name goes back where it is read.
    terminal->OpenLog(c.DebugFile, user_section(section), "DebugFile");
  if (CKLVmachine* m = arm1_machine()) m->debugLogReset = c.DebugLogReset;
  if (terminal) {
    terminal->SetFlushEachLine(c.DebugFlush != 0);
    if (c.DebugWindow) terminal->Show(c.DebugTitle, 23, nullptr, 0);
  }
  std::string hostVersion = HostVersionText();
  dlog("CMM=%s Kalvor    version info: %s\n", machine_name(), hostVersion.c_str());
  std::string version = narrow(driver_get_version());
  dlog("CMM=%s Interface version info: %s\n", machine_name(), version.c_str());
  ListSettings(settings_table(), section);
  if (c.vectorOffset > kMaxVectorOffset) c.vectorOffset = kMaxVectorOffset;

  if (s.HostMachine) {
    HostKillWindowTimer(s.HostMachine->window, kHostStartTimer);
    s.HostMachine->driverStartMark = 0;
  }
  s.request.PreWaitendDelayNow = c.PreWaitendDelay;

  select_link();
  if (link().open() < 0) return 0;  // message 4687 shown; no timer, no PH9 port, no compensation
  InitializeScaleAxis();

  // A second initialisation replaces the method and the timer of the first
  // instead of leaking them.
  if (s.comp.ActiveVolcomp) CloseVolcomp(s.comp.ActiveVolcomp);
  CKLVmachine* m1 = arm1_machine();
  s.comp.ActiveVolcomp =
      InitializeVolcomp(c.VolCompMethod, s.HostMachine, s.CachedInterface, c.UsingOldVortab32,
                        m1 ? m1->rotaryTablePresent : 0, m1 ? m1->rotaryFlag2 : 0, c.VortabMode,
                        c.VolOffset, c.CompensFileName, c.ARM2CompMode);
  open_ph9_port();
  HostStatusMessageId(s.HostMachine, kInitialisingController, 0, -1);
  start_controller();

  start_poll_timer();
  load_tool_config();
  return 0;
}

void driver_close() {
  DriverState& s = state();
  if (s.bClosed) return;
  refresh_interface();
  s.bClosed = 1;
  if (s.TimerId) HostKillThreadTimer(s.TimerId);
  s.TimerId = 0;
  if (s.comp.ActiveVolcomp) {
    CloseVolcomp(s.comp.ActiveVolcomp);
    s.comp.ActiveVolcomp = nullptr;
  }
}

}  // extern "C"
