// The programmes that end the controller's initialisation: homing, or
// leaving the controller initialised without homing. Chosen by the
// sequencer's "AskHome:" handler.
#include "driver/motion/homing.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "driver/frame/driver_state.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/motion/motion.h"
#include "driver/motion/motion_internal.h"
#include "driver/profile/profile.h"
#include "driver/settings/settings.h"

using namespace motion;

namespace {

constexpr int kHomingInProgress = hoststr::kHomingInProgress;
const char* const kF35Lines[] = {"F35 , 0\r\n", "F35 , 1\r\n", "F35 , 2\r\n"};
const char* const kSerialManual = "D33,20,0\r\nD001\r\nD002\r\nD001\r\nD002\r\n";

// A command followed by the collection of its answer.
void Na(const char* text) {
  N(text);
  answer();
}

std::string move_from_home(const char* prefix) {
  const Point3D& p = cfg().MoveFromHome;
  char text[1024];
  std::snprintf(text, sizeof text, "%sG04X%10.4lfY%10.4lfZ%10.4lf\r\n", prefix, p.x, p.y, p.z);
  return text;
}

void f35_block() {
  for (const char* line : kF35Lines) {
    N("D50 \r\n");
    N(line, 1);
  }
}

void jog_box_ready() {
  if (!cfg().KeyBoardJogBox) return;
  jog_box_write("T1\r\n");
  item(ItemKind::WaitAck);
}

void homing_started() {
  DriverState& s = state();
  s.bHomingActive = 1;
  HostStatusMessageId(s.HostMachine, kHomingInProgress, 0, -1);
}

// Speed and acceleration registers written before homing (modes other than 4).
void homing_speed_registers() {
  const Settings& c = cfg();
  const int wait = state().bWaitResponseAfterWrite;
  if (c.HomingSpeed == 0) return;
  if (!serial_dialect()) {
    N("D1  \r\n");
    answer();
  }
  if (c.ControllerMode == kModeParallelPoll) {
    W(g53(c.HomingSpeed), wait);
  } else {
    long long v = reg_count(c.HomingSpeed * (c.UseOldMotionCmd ? 100 : 60));
    W(reg("F001", v), wait);
  }
  if (c.Acceleration == 0) return;
  if (c.UseOldMotionCmd && !c.SpeedAndAccPerAxis) {
    double limit = std::min<double>(c.Acceleration, whole(c.HomingSpeed * 0.5));
    W(reg("F014", reg_count(10 * limit)), wait);
  } else {
    long long a = reg_count(c.Acceleration);
    W(reg("F014,00", a), wait);
    W(reg("F014,01", a), wait);
    W(reg("F014,02", a), wait);
  }
}

void home_mode4() {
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
  if (c.UseOldMotionCmd == 0) Na("     0:G96    \r\n");
  Na("D2  \r\n");
  Na("D1  \r\n");
  item(ItemKind::CmmInitComplete);
  set_jog_speed(0);
}

void home_serial() {
  homing_started();
  Eu(0, "D01\r\n/REF.KMG\r\n", 1);
  wait(1);
  item(ItemKind::WaitEndHome);
  W("D34S1\r\n");
  W("D91S2\r\n");
  W("G02X30Y-30Z-30\r\n");
  W("D16S1\r\n");
  Eu(0, std::string("D02\r\n") + kSerialManual, 1);
  set_jog_speed(0);
}

void home_gpib() {
  DriverState& s = state();
  const Settings& c = cfg();
  HostStatusMessageId(s.HostMachine, kHomingInProgress, 0, -1);
  W("D01\r\n");
  W("M02\r\nM21\r\nM01\r\n");
  if (c.KeyBoardJogBox) jog_box_write("S0\r\n");
  item(ItemKind::WaitAck);
  W("D25\r\nF004=+0000000400");
  W("D25\r\nF116=+0000050800", 1);
  W("D25\r\nF008=+0000005000", 1);
  if (c.useREFHomeCmd) {
    E("/REF.KMG\r\n", 1);
    item(ItemKind::WaitAck);
    item(ItemKind::WaitEndHome);
    const Point3D& p = c.MoveFromHome;
    if (p.x != -1.0 && p.y != -1.0 && p.z != -1.0) N(move_from_home(""));
  } else {
    W("G45\r\n");
    W("G02X30,Y-30,Z-30\r\n", 1);
    item(ItemKind::WaitAck);
    item(ItemKind::WaitEndHome);
  }
  if (c.ControllerMode == kModeRecoveryG60) W("D25\r\nF200=+0000000002\r\n", 1);
  if (c.KeyBoardJogBox) jog_box_write("S2\r\n");
  set_jog_speed(0);
  W("D02\r\n");
  jog_box_ready();
}

}  // namespace

void queue_homing_programme() {
  const Settings& c = cfg();
  state().bAskHomeActive = 0;
  if (c.ControllerMode == kModeProbeDeflection) {
    home_mode4();
    return;
  }
  homing_speed_registers();
  if (c.ControllerMode == kModeParallelPoll)
    home_mode3();
  else if (serial_dialect())
    home_serial();
  else
    home_gpib();
}

void queue_no_homing_programme() {
  DriverState& s = state();
  const Settings& c = cfg();
  if (c.ControllerMode == kModeProbeDeflection) {
    N("D1  \r\n");
    answer();
    f35_block();
    N("1     :G53X70Y70Z70\r\n");
    N("D2  \r\n");
    item(ItemKind::CmmInitComplete);
    s.bAskHomeActive = 0;
    jog_box_ready();
    return;
  }
  if (serial_dialect()) {
    Eu(0, kSerialManual, 1);
    s.bHomed = 1;
  } else if (c.UseOldMotionCmd == 0) {
    for (const char* t :
         {"D16S1 \r\n", "D16S2 \r\n", "D34S1\r\n", "I16\r\n", "D91 \r\n", "D16S1 \r\n",
          "D16S2 \r\n", "D16S1 \r\n", "D16S2 \r\n", "M01 \r\n", "1     :G00Y0 \r\n", "D16S1 \r\n",
          "D16S2 \r\n", "     0:G96    \r\n", "D2  \r\n", "D1  \r\n"})
      Na(t);
  }
  item(ItemKind::CmmInitComplete);
  s.bAskHomeActive = 0;
  jog_box_ready();
}
