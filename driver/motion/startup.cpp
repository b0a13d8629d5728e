// The controller's start-up: the profile's programme (known mode, speeds,
// reference frames, report formats, beeper, and finally the homing question,
// "AskHome:"), and the watch for a controller's restart notice that starts
// the profile's restart programme.
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/host_api/host_services.h"
#include "driver/motion/motion.h"
#include "driver/motion/motion_internal.h"
#include "driver/motion/motion_state.h"
#include "driver/profile/profile.h"

using namespace motion;

void start_controller() {
  MotionScope& s = motion_scope();
  // Set first: hits and keys are ignored, and a "SYS/M" is looked for, while
  // the programme runs; the sequencer may start on it while it is queued.
  s.OperationState = kOpStartup;
  profile().programmes->startUp(programme_sink());
  s.OperationState = kOpStartup;
}

void watch_restart_notice(const char* reply) {
  MotionScope& s = motion_scope();
  if (!s.link.bSysMWatch || s.OperationState != kOpStartup) return;
  dlog("CMM=%s Checking for SYS/M.\n", machine_name());
  if (HostFindA(reply, "SYS/M") != 0) return;
  dlog("CMM=%s Found SYS/M!\n", machine_name());
  s.link.bSysMWatch = 0;
  if (!s.link.bRestartDone) {
    s.link.bRestartDone = 1;
    restart_programme();
  }
}

void restart_programme() {
  MotionScope& s = motion_scope();
  if (s.motion.bRestartProgrammeDone) return;
  s.motion.bRestartProgrammeDone = 1;
  if (auto* programme = profile().programmes->afterRestart) programme(programme_sink());
}
