// The programmes that end the controller's initialisation: homing, or
// leaving the controller initialised without homing. Chosen by the
// sequencer's "AskHome:" handler.
#include "driver/motion/homing.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/motion/motion.h"
#include "driver/motion/motion_internal.h"
#include "driver/motion/motion_state.h"
#include "driver/profile/profile.h"
#include "driver/settings/settings.h"

using namespace motion;

namespace {

const char* const kF35Lines[] = {"F35 , 0\r\n", "F35 , 1\r\n", "F35 , 2\r\n"};

// A command followed by the collection of its answer.
void Na(const char* text) {
  // The command itself carries no wait. The empty write queued by answer() does, so each Na adds
  // two writes that must stay in this order.
  N(text);
  answer();
}

void f35_block() {
  // Only the F35 line waits for a response; the D50 in front of it does not.
  for (const char* line : kF35Lines) {
    N("D50 \r\n");
    N(line, 1);
  }
}

// Speed and acceleration registers written before homing (modes other than 4).
void homing_speed_registers() {
  const Settings& c = cfg();
  const int wait = motion_scope().bWaitResponseAfterWrite;
  // A HomingSpeed of 0 leaves the acceleration registers alone as well, not just the speed.
  if (c.HomingSpeed == 0) return;
  programme_sink().sequence(profile().beforeHomingSpeeds);
  if (c.ControllerMode == kModeParallelPoll) {
    W(g53(c.HomingSpeed), wait);
  } else {
    // A HomingSpeed of 50 gives 5000 with the old motion commands (F001=+0000005000) and 3000
    // without them.
    long long v = reg_count(c.HomingSpeed * (c.UseOldMotionCmd ? 100 : 60));
    W(reg("F001", v), wait);
  }
  if (c.Acceleration == 0) return;
  // The single register takes ten times the acceleration, held to half the homing speed. With
  // HomingSpeed 50 and Acceleration 40 the limit is 25 and F014 gets 250.
  if (c.UseOldMotionCmd && !c.SpeedAndAccPerAxis) {
    double limit = std::min<double>(c.Acceleration, whole(c.HomingSpeed * 0.5));
    W(reg("F014", reg_count(10 * limit)), wait);
  } else {
    // Per axis the acceleration is written unscaled and without the half-speed limit, once for
    // each index 00 to 02.
    long long a = reg_count(c.Acceleration);
    W(reg("F014,00", a), wait);
    W(reg("F014,01", a), wait);
    W(reg("F014,02", a), wait);
  }
}

void home_mode4() {
  // Sets bHomingActive before any command is queued, so that driver_stop_probe recognises the run
  // even while dcc is 0.
  homing_started();
  N("D1  \r\n");
  N("/REF.KMG\r\n");
  wait(5);
  item(ItemKind::WaitEndHome);
  N("D34S1\r\n", 1);
  N(move_from_home("1     :"));
  wait(0.5);
  N("D91 \r\n", 1);
  item(ItemKind::WaitEnd);
  N("1:G96    \r\n");
  N("D2  \r\n");
  N("D1  \r\n");
  f35_block();
  N("1     :G53X70Y70Z70\r\n");
  N("D2  \r\n");
}

void home_mode3() {
  const Settings& c = cfg();
  homing_started();
  Na("D1  \r\n");
  Na("/REF.KMG\r\n");
  wait(5);
  item(ItemKind::WaitEndHome);
  Na("D34S1\r\n");
  Na("I16\r\n");
  if (c.DSEHead) {
    Na("/REF.DSE \r\n");
    wait(5);
    item(ItemKind::WaitDseMoveDone);
  }
  Na("D16S1 \r\n");
  Na("D16S2 \r\n");
  wait(5);
  Na("D34S1\r\n");
  wait(5);
  Na("I16\r\n");
  Na(move_from_home("1     :").c_str());
  Na("D91 \r\n");
  Na("D16S1 \r\n");
  Na("D16S2 \r\n");
  if (c.DSEHead) {
    Na("1    :G02A   -0.0012B    0.0030          \r\n");
    item(ItemKind::WaitRdsMoveDone);
  }
  for (const char* t :
       {"     1:G00   \r\n", "D16S1 \r\n", "D16S2 \r\n", "     1:G00B  \r\n", "D16S1 \r\n",
        "D16S2 \r\n", "M01 \r\n", "1     :G00Y0 \r\n", "D16S1 \r\n", "D16S2 \r\n"})
    Na(t);
  // Follows the same rule as go_manual(): G96 is left out with the old motion commands.
  if (c.UseOldMotionCmd == 0) Na("     0:G96    \r\n");
  Na("D2  \r\n");
  Na("D1  \r\n");
  item(ItemKind::CmmInitComplete);
  // Has an effect only when dcc is set and JOGSpeed is above 0; otherwise it just logs.
  set_jog_speed(0);
}

}  // namespace

void queue_homing_programme() {
  const Settings& c = cfg();
  // Cleared ahead of the mode test, so that the early return for the probe-deflection mode also
  // lets poll_tick back into the sequencer.
  motion_scope().bAskHomeActive = 0;
  if (c.ControllerMode == kModeProbeDeflection) {
    home_mode4();
    return;
  }
  // Queued ahead of the homing commands so that the run finds its speed and acceleration already
  // written. The probe-deflection branch above does not write them.
  homing_speed_registers();
  if (c.ControllerMode == kModeParallelPoll)
    home_mode3();
  else
    profile().programmes->homing(programme_sink());
}

void queue_no_homing_programme() {
  MotionScope& s = motion_scope();
  const Settings& c = cfg();
  if (c.ControllerMode == kModeProbeDeflection) {
    N("D1  \r\n");
    answer();
    f35_block();
    N("1     :G53X70Y70Z70\r\n");
    N("D2  \r\n");
    // Stands behind the initialisation commands, so the sequencer reaches it only after working
    // through them.
    item(ItemKind::CmmInitComplete);
    s.bAskHomeActive = 0;
    jog_box_ready();
    return;
  }
  profile().programmes->withoutHoming(programme_sink());
  item(ItemKind::CmmInitComplete);
  // Released once the programme is queued; the jog box message then goes in behind
  // CmmInitComplete.
  s.bAskHomeActive = 0;
  jog_box_ready();
}
