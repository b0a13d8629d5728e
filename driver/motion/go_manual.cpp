// The change to manual (jog-box) mode and the jog speed.
#include <algorithm>
#include <cstdio>

#include "driver/diagnostics/log.h"
#include "driver/host_api/host_objects.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/motion/motion_internal.h"
#include "driver/motion/motion_state.h"
#include "driver/profile/profile.h"
#include "driver/queue/command_queue.h"
#include "driver/settings/settings.h"

void go_manual() {
  MotionScope& s = motion_scope();
  const Settings& c = cfg();
  if (s.dcc) {
    dlog("CMM=%s. go_manual().\n", machine_name());
    // Leaves DCC mode at once, ahead of anything queued.
    if (!c.UseOldMotionCmd)
      ControllerSend(s.ControllerUnit, "G96\r\n", WriteMode::ShortStatus, Reply::Awaited);
    if (c.ControllerMode == kModeProbeDeflection) {
      QueueWrite(s.ControllerUnit, "D02 \r\n", 1, WriteMode::NoTrail, 0);
    } else {
      profile().programmes->leaveDcc(motion::programme_sink());
    }
    s.dcc = 0;
    s.replies.fDCCHitSent = 0;
  }
  s.request.bReadyForHit = 1;
}

void set_jog_speed(int forced) {
  MotionScope& s = motion_scope();
  const Settings& c = cfg();
  dlog("CMM=%s. go_manual(). JOGSpeed=%lf, dcc=%d, DccWasForced=%d\n", machine_name(), c.JOGSpeed,
       s.dcc, forced);
  if (!s.dcc || !(c.JOGSpeed > 0)) return;
  double v = std::min(c.JOGSpeed, 100.0) * 0.01 * c.MaxSpeed;
  s.motion.CurrentSpeed = v;
  // The speeds are cut to whole numbers within the int range: a MaxSpeed
  // beyond it must not turn into a negative or undefined speed.
  if (c.UseOldMotionCmd == 0) {
    QueueWrite(s.ControllerUnit, motion::g53(v), s.bWaitResponseAfterWrite && forced == 0,
               WriteMode::ShortStatus, 0);
  } else {
    int n = motion::whole(v * 100);
    if (n < 0) n = 1;
    char line[64];
    std::snprintf(line, sizeof line, "D25\r\nF001=+%010d\r\n", n);
    QueueWrite(s.ControllerUnit, line, s.bWaitResponseAfterWrite, WriteMode::ShortStatus, 0);
  }
}
