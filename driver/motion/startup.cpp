// The controller's start-up programme: known mode, speeds, reference frames,
// report formats, beeper, and finally the homing question ("AskHome:").
//
//   A  GPIB, ControllerMode 1 and 2
//   B  GPIB, ControllerMode 4
//   C  GPIB, ControllerMode 3; the controller restarts, and its "SYS/M"
//      starts E (restart_programme)
//   D  RS-232
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/host_services.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/motion/motion_internal.h"
#include "driver/profile/profile.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"

using namespace motion;

namespace {

// Written without waiting for a reply, and with the reply collected.
void Nr(const char* text) {
  N(text, 1);
}
// A command followed by the collection of its answer.
void Na(const char* text) {
  N(text);
  answer();
}

const char* beeper() {
  return cfg().BeepPause ? "D104S1\r\n" : "D104S0\r\n";
}

// The register lines of programmes B and C, in order.
const char* const kRegisterLines[] = {"F0  , 0\r\n", "F0  , 1\r\n", "F0  , 2\r\n", "F20 , 0\r\n",
                                      "F0  , 3\r\n", "F0  , 5\r\n", "F0  , 6\r\n"};

const char* const kMatrixIndex[3][2] = {
    {"D45#1,0\r\n", "D45#2,0\r\n"}, {"D45#1,1\r\n", "D45#2,1\r\n"}, {"D45#1,2\r\n", "D45#2,2\r\n"}};

const char* const kFormatsB[] = {
    "fmt0,1|1,f12.4(D17[0]),\",\",f12.4(D17[1]),\",\",f12.4(D17[2]),\",\"+\r\n",
    "fmt0,f12.1(D17[3]),\",\"+\r\n",
    "fmt0,2|6,f7.4(D17[10]),\",\",f7.4(D17[11]),\",\",f7.4(D17[12]),\",\"+\r\n",
    "fmt0,f6.0(D10[0]),\",\",f6.0(D10[1]),\",\",f6.0(D10[2])\r\n",
    "fmt1,3|1,f14.6(D12[0]),\",\",f14.6(D12[1]),\",\",f14.6(D12[2]),\",\"+\r\n",
    "fmt1,f12.1(D12[3]),\",\"+\r\n",
    "fmt1,4|6,f9.6(D12[10]),\",\",f9.6(D12[11]),\",\",f9.6(D12[12]),\",\"+\r\n",
    "fmt1,f6.0(D10[0]),\",\",f6.0(D10[1]),\",\",f6.0(D10[2])\r\n",
    "fmt2,5|1,f12.4(D67[0]),\",\",f12.4(D67[1]),\",\",f12.4(D67[2]),\",\"+\r\n",
    "fmt2,f12.1(D67[3]),\",\"+\r\n",
    "fmt2,4|6,f7.4(D67[10]),\",\",f7.4(D67[11]),\",\",f7.4(D67[12]),\",\"+\r\n",
    "fmt2,f6.0(D10[0]),\",\",f6.0(D10[1]),\",\",f6.0(D10[2]),\",\"+\r\n",
    "fmt2,f2.0(D16[16])\r\n",
    "buf= dist_v(0.01),f12.4(D17[0]),\",\",f12.4(D17[1]),\",\"+\r\n",
    "buf= f12.4(D17[2]),\",\",f12.1(D17[3]),\",\"+\r\n",
    "buf= f7.4(D17[10]),\",\",f7.4(D17[11]),\",\",f7.4(D17[12]),\",\"+\r\n",
    "buf= f6.0(D10[0]),\",\",f6.0(D10[1]),\",\",f6.0(D10[2])\r\n",
};

const char* const kFormatsE[] = {
    "fmt0,1|1,f12.4(D57[0]),\",\",f12.4(D57[1]),\",\",f12.4(D57[2]),\",\"+\r\n",
    "fmt0,f12.4(D57[5]),\",\",f12.4(D57[6]),\",\"+\r\n",
    "fmt0,2|6,f8.4(D57[13])\r\n",
    "fmt1,3|1,f12.4(D62[0]),\",\",f12.4(D62[1]),\",\",f12.4(D62[2]),\",\"+\r\n",
    "fmt1,f12.4(D62[5]),\",\",f12.4(D62[6]),\",\"+\r\n",
    "fmt1,2|6,f8.4(D62[13])\r\n",
    "fmt2,1|1,f12.4(D57[0]),\",\",f12.4(D57[1]),\",\",f12.4(D57[2]),\",\"+\r\n",
    "fmt2,f12.4(D57[5]),\",\",f12.4(D57[6]),\",\"+\r\n",
    "fmt2,2|6,f8.4(D57[13]),\",\",f2.0(D16[16])\r\n",
    "buf= dist_v(0.01),f12.4(D57[0]),\",\",f12.4(D57[1]),\",\"+\r\n",
    "buf= f12.4(D57[2]),\",\",f12.4(D57[5]),\",\"+\r\n",
    "buf= f12.4(D57[6]),\",\",f8.4(D57[13])\r\n",
};

const char* const kIdentityB =
    "1.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "1.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "1.00000000000\r\n";
const char* const kZeroB =
    "0.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "0.00000000000\r\n";
const char* const kIdentityE =
    "       1.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "1.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "1.00000000000\r\n";
const char* const kZeroE =
    "       0.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "0.00000000000\r\n";

void programme_a() {
  DriverState& s = state();
  const Settings& c = cfg();
  unsigned char spr = 0;
  GpibSerialPoll(s.ControllerUnit, &spr);
  char status[200] = "";
  if (c.ControllerMode == kModeRecoveryG60) get_status(status);
  W("D01\r\n");
  if (c.ControllerMode == kModeRecoveryG60 && status[0] && status[1] && status[2] == 'P') {
    W("D107\r\n");
    wait(0.5);
    W("D01\r\n");
    W("D25\r\nF200=+0000000000\r\n");
  }
  W("M02\r\nM21\r\nM01\r\n");
  if (c.KeyBoardJogBox) jog_box_write("S0\r\n");
  W("D25\r\nF004=+0000000400\r\n");
  wait(0.1);
  W("D25\r\nF014=+0000004000\r\n");
  wait(0.1);
  W("D25\r\nF016=+0000000800\r\n");
  wait(0.1);
  W("D25\r\nF063=+0000001000\r\n");
  wait(0.1);
  W("D25\r\nF001=+0000007000\r\n");
  W("D02\r\n");
  if (c.KeyBoardJogBox) jog_box_write("S2\r\n");
  item(ItemKind::AskHome);
}

void programme_b() {
  Nr("D80\r\n");
  Nr("D14 \r\n");
  Nr("I80\r\n");
  for (const char* line : kRegisterLines) {
    N("D1  \r\n");
    N("D25 \r\n");
    Nr(line);
    N("D2  \r\n");
  }
  Nr("D16   \r\n");
  Nr("I16\r\n");
  N("/KMGNR\r\n");
  Nr("D14 \r\n");
  Nr("I16\r\n");
  Nr("I16\r\n");
  Nr("D34S2\r\n");
  Nr("D80\r\n");
  Nr("D16S1 \r\n");
  Nr("I16\r\n");
  for (int k = 0; k < 3; ++k) {
    N(kMatrixIndex[k][0]);
    N(kIdentityB);
    N(kMatrixIndex[k][1]);
    N(kZeroB);
    N("D45\r\n");
    Nr("I16\r\n");
    if (k < 2) Nr("I16\r\n");
  }
  N("R46#-1;R46#2,0;R46#1,0;R46#3,1.00;R46\r\n");
  Nr("I16\r\n");
  Nr("I16\r\n");
  N("R47#-1;R47#3,1.00;R47#1,0;R47#2,0;R47\r\n");
  Nr("I16\r\n");
  Nr("I16\r\n");
  N(beeper());
  N("M01\r\n");
  N("M75\r\n");
  for (const char* line : kFormatsB) N(line);
  Nr("I16\r\n");
  Nr("'TASTKOPF,WDA,A'\r\n");
  Nr("D16   \r\n");
  item(ItemKind::AskHome);
}

void programme_c() {
  DriverState& s = state();
  if (s.replies.bResetOnStartup) {
    N("D107\r\n");
    wait(1.0);
    Nr("");
  }
  Na("D80\r\n");
  Na("D14 \r\n");
  Na("I80\r\n");
  for (const char* line : kRegisterLines) {
    N("D1  \r\n");
    N("D25 \r\n");
    Na(line);
    N("D2  \r\n");
  }
  Na("D16S1 \r\n");
  Na("D16S2 \r\n");
  Na("I16\r\n");
  N("/KMGNR\r\n");
  Na("D14 \r\n");
  Na("I16\r\n");
  Na("D34S2\r\n");
  Na("D80\r\n");
  Na("D16S1 \r\n");
  Na("D16S2 \r\n");
  Na("D16L  \r\n");
  N("D104S0\r\n");
  N("SYS\r\n");
  N("SYS-CLR\r\n");
  N("DIR\r\n");
  Na("READ\r\n");
  // The controller restarts; watch_restart_notice looks for its "SYS/M".
  s.link.bSysMWatch = 1;
  set_reply_watch(watch_restart_notice);
}

void programme_d() {
  DriverState& s = state();
  // The position request and the reset go out at once, ahead of the queue.
  RequestPosition();
  s.OperationState = kOpStartup;
  ControllerSend(0, "D107\r\n", WriteMode::NoTrail, Reply::None);
  wait(0.5);
  const char* const lines[] = {
      "D001\r\nD25C\r\nD50\r\nF001,0\r\n",
      "D50\r\nF001,1\r\n",
      "D50\r\nF001,2\r\n",
      "D50\r\nF005,0\r\n",
      "D50\r\nF004,0\r\n",
      "D50\r\nF014,0\r\n",
      "D50\r\nF014,1\r\n",
      "D50\r\nF014,2\r\n",
      "D50\r\nF305,0\r\n",
      "D080\r\n",
      "/KMGNR\r\nI16\r\n",
      "I16\r\n",
      "D34S2\r\n",
      "fmt2,1|1,f10.4(D17[0]),\",\",f10.4(D17[1]),\",\",f10.4(D17[2])\r\nD0,2\r\nD16S1\r\n",
      "D33,20\r\n",
  };
  for (const char* line : lines) Wu(0, line, 1);
  Eu(0, "D002\r\n", 1);
  Wu(0, "D007\r\n", 1);
  Wu(0, "D001\r\nD25\r\nF312,00=+0000020000\r\n", 1);
  Wu(0, "D002\r\nD16S1\r\n", 1);
  item(ItemKind::AskHome);
}

}  // namespace

void start_controller() {
  DriverState& s = state();
  const Settings& c = cfg();
  // Set first: hits and keys are ignored, and a "SYS/M" is looked for, while
  // the programme runs; the sequencer may start on it while it is queued.
  s.OperationState = kOpStartup;
  if (serial_dialect())
    programme_d();
  else if (c.ControllerMode == kModeProbeDeflection)
    programme_b();
  else if (c.ControllerMode == kModeParallelPoll)
    programme_c();
  else
    programme_a();
  s.OperationState = kOpStartup;
}

void watch_restart_notice(const char* reply) {
  DriverState& s = state();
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
  DriverState& s = state();
  const Settings& c = cfg();
  if (s.motion.bRestartProgrammeDone) return;
  s.motion.bRestartProgrammeDone = 1;
  W(beeper(), 1);
  N("END\r\n");
  Na("D16S1 \r\n");
  Na("D16S2 \r\n");
  Na("I16\r\n");
  for (int k = 0; k < 3; ++k) {
    N(kMatrixIndex[k][0]);
    N(kIdentityE);
    N(kMatrixIndex[k][1]);
    N(kZeroE);
    N("D45\r\n");
    Na("I16\r\n");
    if (k < 2) Na("I16\r\n");
  }
  for (const char* line : kFormatsE) N(line);
  Na("I16\r\n");
  Na("I16\r\n");
  N("/DSENR\r\n");
  Na("D14 \r\n");
  Na("I16\r\n");
  Na("D34S2\r\n");
  N("D45#1,7\r\n");
  N("       0.00457592462      -0.99998830026       0.00156852125      -0.00044373649      "
    "-0.00157056804      -0.99999866821       0.99998943195       0.00457522251      "
    "-0.00045091810\r\n");
  N("D45#1,8\r\n");
  N("       0.00000000000       0.00000000000      -1.00000000000       0.00000000000      "
    "-1.00000000000       0.00000000000      -1.00000000000       0.00000000000       "
    "0.00000000000\r\n");
  N("D45\r\n");
  Na("I16\r\n");
  N("R51DA#1,7\r\n");
  N("R51DB#1,8\r\n");
  N("R50#1,3\r\n");
  Na("I16\r\n");
  Na("D0,0\r\n");
  if (!c.UseOldMotionCmd) N("     0:G96    \r\n");
  answer();
  N("D1  \r\n");
  for (const char* line : {"F35 , 0\r\n", "F35 , 1\r\n", "F35 , 2\r\n"}) {
    N("D50 \r\n");
    Na(line);
  }
  N("G53X70Y70Z70\r\n");
  Na("G00Y0 \r\n");
  Na("D16S1 \r\n");
  if (!c.UseOldMotionCmd) {
    Na("D16S2 \r\n");
    Na("     0:G96    \r\n");
  }
  N("D2  \r\n");
  Na("D16S1 \r\n");
  if (!c.UseOldMotionCmd) Na("D16S2 \r\n");
  Na("D1  \r\n");
  Na("G53X70Y70Z70\r\n");
  Na("D2  \r\n");
  Na("D1  \r\n");
  Na("I16\r\n");
  item(ItemKind::AskHome);
}
