// The GPIB controller's programmes:
//
//   A  start-up, ControllerMode 1 and 2
//   B  start-up, ControllerMode 4
//   C  start-up, ControllerMode 3; the controller restarts, and its "SYS/M"
//      starts E
//   homing and its absence in the modes without their own (not 3 or 4), and
//   the change to manual mode.
#include <string>

#include "driver/host_api/comm.h"
#include "driver/host_api/host_strings.h"
#include "driver/profile/profile_internal.h"
#include "driver/settings/settings.h"

namespace {

// Written without waiting for a reply, and with the reply collected.
void Nr(ProgrammeSink& q, const char* text) {
  // The wait sits directly behind this write. ProgrammeSink's Na instead queues a second, empty
  // short-status write and waits behind that, so the two put different traffic on the link.
  q.N(text, 1);
}

// Any nonzero BeepPause selects S1. Programme C sends "D104S0" whatever the setting; programme E
// applies the setting after the restart.
const char* beeper() {
  return cfg().BeepPause ? "D104S1\r\n" : "D104S0\r\n";
}

// The register lines of programmes B and C, in order.
const char* const kRegisterLines[] = {"F0  , 0\r\n", "F0  , 1\r\n", "F0  , 2\r\n", "F20 , 0\r\n",
                                      "F0  , 3\r\n", "F0  , 5\r\n", "F0  , 6\r\n"};

// Row k serves pass k of the loops in programmes B and E: column 0 goes ahead of the identity
// matrix, column 1 ahead of the zeros. Pass 1 sends "D45#1,1", nine numbers, "D45#2,1", five
// numbers, then "D45".
const char* const kMatrixIndex[3][2] = {
    {"D45#1,0\r\n", "D45#2,0\r\n"}, {"D45#1,1\r\n", "D45#2,1\r\n"}, {"D45#1,2\r\n", "D45#2,2\r\n"}};

// Sent in table order with no wait between the lines; the "I16" behind the loop brings the first
// one.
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

// The 3x3 identity, row by row. The adjacent literals join into one string, so the nine numbers go
// out as a single write.
const char* const kIdentityB =
    "1.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "1.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "1.00000000000\r\n";
const char* const kZeroB =
    "0.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "0.00000000000\r\n";
// The numbers of kIdentityB with seven blanks in front; kZeroE differs from kZeroB in the same
// way.
const char* const kIdentityE =
    "       1.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "1.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "1.00000000000\r\n";
const char* const kZeroE =
    "       0.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "0.00000000000\r\n";

// The serial poll and the long status are done at once, while the commands below go through the
// queue. The test for 'P' therefore rests on the controller's state before this programme's first
// command.
void programme_a(ProgrammeSink& q) {
  const Settings& c = cfg();
  unsigned char spr = 0;
  GpibSerialPoll(q.controller_unit(), &spr);
  char status[200] = "";
  if (c.ControllerMode == kModeRecoveryG60) q.long_status(status);
  q.W("D01\r\n");
  // Testing the first two characters makes an empty or short status fail early: "" and "A" do not
  // match, "A1P" does.
  if (c.ControllerMode == kModeRecoveryG60 && status[0] && status[1] && status[2] == 'P') {
    q.W("D107\r\n");
    q.pause(0.5);
    // D107 is a reset, so the D01 sent before it is repeated once the pause is over.
    q.W("D01\r\n");
    q.W("D25\r\nF200=+0000000000\r\n");
  }
  q.W("M02\r\nM21\r\nM01\r\n");
  if (c.KeyBoardJogBox) q.jog_box("S0\r\n");
  q.W("D25\r\nF004=+0000000400\r\n");
  q.pause(0.1);
  q.W("D25\r\nF014=+0000004000\r\n");
  q.pause(0.1);
  q.W("D25\r\nF016=+0000000800\r\n");
  q.pause(0.1);
  q.W("D25\r\nF063=+0000001000\r\n");
  q.pause(0.1);
  q.W("D25\r\nF001=+0000007000\r\n");
  q.W("D02\r\n");
  if (c.KeyBoardJogBox) q.jog_box("S2\r\n");
  q.item(ItemKind::AskHome);
}

// Plain N lines queue no wait of their own; the next Nr supplies it.
void programme_b(ProgrammeSink& q) {
  Nr(q, "D80\r\n");
  Nr(q, "D14 \r\n");
  Nr(q, "I80\r\n");
  // Each of the seven register lines goes between its own D1, D25 and D2, and only the register
  // line waits: 28 writes, 7 waits.
  for (const char* line : kRegisterLines) {
    q.N("D1  \r\n");
    q.N("D25 \r\n");
    Nr(q, line);
    q.N("D2  \r\n");
  }
  Nr(q, "D16   \r\n");
  Nr(q, "I16\r\n");
  q.N("/KMGNR\r\n");
  Nr(q, "D14 \r\n");
  Nr(q, "I16\r\n");
  Nr(q, "I16\r\n");
  Nr(q, "D34S2\r\n");
  Nr(q, "D80\r\n");
  Nr(q, "D16S1 \r\n");
  Nr(q, "I16\r\n");
  for (int k = 0; k < 3; ++k) {
    q.N(kMatrixIndex[k][0]);
    q.N(kIdentityB);
    q.N(kMatrixIndex[k][1]);
    q.N(kZeroB);
    q.N("D45\r\n");
    Nr(q, "I16\r\n");
    // "I16" is sent twice after passes 0 and 1 but once after pass 2, five times in all.
    if (k < 2) Nr(q, "I16\r\n");
  }
  q.N("R46#-1;R46#2,0;R46#1,0;R46#3,1.00;R46\r\n");
  Nr(q, "I16\r\n");
  Nr(q, "I16\r\n");
  q.N("R47#-1;R47#3,1.00;R47#1,0;R47#2,0;R47\r\n");
  Nr(q, "I16\r\n");
  Nr(q, "I16\r\n");
  q.N(beeper());
  q.N("M01\r\n");
  q.N("M75\r\n");
  for (const char* line : kFormatsB) q.N(line);
  Nr(q, "I16\r\n");
  Nr(q, "'TASTKOPF,WDA,A'\r\n");
  Nr(q, "D16   \r\n");
  q.item(ItemKind::AskHome);
}

// Queues no AskHome, unlike programmes A and B: programme_e does so at its end, so the homing
// question comes only after the restart.
void programme_c(ProgrammeSink& q) {
  if (q.reset_on_startup()) {
    q.N("D107\r\n");
    q.pause(1.0);
    // An empty write whose wait collects what the reset left to answer. It uses the no-trail mode,
    // where answer() would use the short-status mode.
    Nr(q, "");
  }
  q.Na("D80\r\n");
  q.Na("D14 \r\n");
  q.Na("I80\r\n");
  for (const char* line : kRegisterLines) {
    q.N("D1  \r\n");
    q.N("D25 \r\n");
    q.Na(line);
    q.N("D2  \r\n");
  }
  q.Na("D16S1 \r\n");
  q.Na("D16S2 \r\n");
  q.Na("I16\r\n");
  q.N("/KMGNR\r\n");
  q.Na("D14 \r\n");
  q.Na("I16\r\n");
  q.Na("D34S2\r\n");
  q.Na("D80\r\n");
  q.Na("D16S1 \r\n");
  q.Na("D16S2 \r\n");
  q.Na("D16L  \r\n");
  q.N("D104S0\r\n");
  q.N("SYS\r\n");
  q.N("SYS-CLR\r\n");
  q.N("DIR\r\n");
  q.Na("READ\r\n");
  // The controller restarts; its "SYS/M" starts the restart programme.
  q.watch_for_restart();
}

void programme_e(ProgrammeSink& q) {
  const Settings& c = cfg();
  q.W(beeper(), 1);
  q.N("END\r\n");
  q.Na("D16S1 \r\n");
  q.Na("D16S2 \r\n");
  q.Na("I16\r\n");
  // The same pattern as in programme B, with the E texts and with Na collecting each answer.
  for (int k = 0; k < 3; ++k) {
    q.N(kMatrixIndex[k][0]);
    q.N(kIdentityE);
    q.N(kMatrixIndex[k][1]);
    q.N(kZeroE);
    q.N("D45\r\n");
    q.Na("I16\r\n");
    if (k < 2) q.Na("I16\r\n");
  }
  for (const char* line : kFormatsE) q.N(line);
  q.Na("I16\r\n");
  q.Na("I16\r\n");
  q.N("/DSENR\r\n");
  q.Na("D14 \r\n");
  q.Na("I16\r\n");
  q.Na("D34S2\r\n");
  // Matrices 7 and 8, nine numbers each, row by row, both written before the closing "D45". The
  // first lies within 0.005 of the rows (0,-1,0), (0,0,-1), (1,0,0). The "R51DA" and "R51DB" lines
  // below name the same numbers 7 and 8, so a change of number must be made in both places.
  q.N("D45#1,7\r\n");
  q.N("       0.00457592462      -0.99998830026       0.00156852125      -0.00044373649      "
      "-0.00157056804      -0.99999866821       0.99998943195       0.00457522251      "
      "-0.00045091810\r\n");
  q.N("D45#1,8\r\n");
  q.N("       0.00000000000       0.00000000000      -1.00000000000       0.00000000000      "
      "-1.00000000000       0.00000000000      -1.00000000000       0.00000000000       "
      "0.00000000000\r\n");
  q.N("D45\r\n");
  q.Na("I16\r\n");
  q.N("R51DA#1,7\r\n");
  q.N("R51DB#1,8\r\n");
  q.N("R50#1,3\r\n");
  q.Na("I16\r\n");
  q.Na("D0,0\r\n");
  if (!c.UseOldMotionCmd) q.N("     0:G96    \r\n");
  q.answer();
  q.N("D1  \r\n");
  for (const char* line : {"F35 , 0\r\n", "F35 , 1\r\n", "F35 , 2\r\n"}) {
    q.N("D50 \r\n");
    q.Na(line);
  }
  // Has no answer of its own: the one behind "G00Y0" serves both lines. The second G53 further
  // down collects its own.
  q.N("G53X70Y70Z70\r\n");
  q.Na("G00Y0 \r\n");
  q.Na("D16S1 \r\n");
  if (!c.UseOldMotionCmd) {
    q.Na("D16S2 \r\n");
    q.Na("     0:G96    \r\n");
  }
  q.N("D2  \r\n");
  q.Na("D16S1 \r\n");
  if (!c.UseOldMotionCmd) q.Na("D16S2 \r\n");
  q.Na("D1  \r\n");
  q.Na("G53X70Y70Z70\r\n");
  q.Na("D2  \r\n");
  q.Na("D1  \r\n");
  q.Na("I16\r\n");
  q.item(ItemKind::AskHome);
}

// KeyBoardJogBox brackets the run with "S0" here and "S2" after the end of homing; the two belong
// together. The settings are read while the queue is filled, so a later change does not reach
// commands already queued.
void homing(ProgrammeSink& q) {
  const Settings& c = cfg();
  q.tell(hoststr::kHomingInProgress);
  q.W("D01\r\n");
  q.W("M02\r\nM21\r\nM01\r\n");
  if (c.KeyBoardJogBox) q.jog_box("S0\r\n");
  q.item(ItemKind::WaitAck);
  q.W("D25\r\nF004=+0000000400");
  q.W("D25\r\nF116=+0000050800", 1);
  q.W("D25\r\nF008=+0000005000", 1);
  // Both branches queue WaitAck and then WaitEndHome, so the register writes and "D02" below stand
  // behind the end of homing whichever way it was started.
  if (c.useREFHomeCmd) {
    q.E("/REF.KMG\r\n", 1);
    q.item(ItemKind::WaitAck);
    q.item(ItemKind::WaitEndHome);
    const Point3D& p = c.MoveFromHome;
    // A -1 in any one coordinate turns the move off: (10, -1, 5) queues nothing, (10, 10, 5)
    // queues a move. The comparison is exact, so -1.001 counts as a real coordinate.
    if (p.x != -1.0 && p.y != -1.0 && p.z != -1.0) q.N(move_from_home(""));
  } else {
    q.W("G45\r\n");
    q.W("G02X30,Y-30,Z-30\r\n", 1);
    q.item(ItemKind::WaitAck);
    q.item(ItemKind::WaitEndHome);
  }
  if (c.ControllerMode == kModeRecoveryG60) q.W("D25\r\nF200=+0000000002\r\n", 1);
  if (c.KeyBoardJogBox) q.jog_box("S2\r\n");
  q.jog_speed();
  q.W("D02\r\n");
  q.jog_box_ready();
}

// Mode 4 takes B and mode 3 takes C; every other value, even one outside 1 to 4, falls to A.
void start_up(ProgrammeSink& q) {
  const int mode = cfg().ControllerMode;
  if (mode == kModeProbeDeflection)
    programme_b(q);
  else if (mode == kModeParallelPoll)
    programme_c(q);
  else
    programme_a(q);
}

// With UseOldMotionCmd set nothing is queued at all. Otherwise sixteen commands go out in this
// order, each with its answer collected. Unlike the RS-232 version, this one does not call
// homed().
void without_homing(ProgrammeSink& q) {
  if (cfg().UseOldMotionCmd != 0) return;
  for (const char* t :
       {"D16S1 \r\n", "D16S2 \r\n", "D34S1\r\n", "I16\r\n", "D91 \r\n", "D16S1 \r\n", "D16S2 \r\n",
        "D16S1 \r\n", "D16S2 \r\n", "M01 \r\n", "1     :G00Y0 \r\n", "D16S1 \r\n", "D16S2 \r\n",
        "     0:G96    \r\n", "D2  \r\n", "D1  \r\n"})
    q.Na(t);
}

// MC550Recovery drops only the "D17"; "D02" is queued either way. Each write has its own wait, so
// "D02" stands behind the response to "D17".
void leave_dcc(ProgrammeSink& q) {
  if (!cfg().MC550Recovery) q.N("D17 \r\n", 1);
  q.N("D02 \r\n", 1);
}

}  // namespace

namespace profile_impl {

// Filled by position: the five functions share one signature, so a swapped pair would still
// compile and run the wrong programme.
const Programmes kGpibProgrammes = {start_up, programme_e, homing, without_homing, leave_dcc};

}  // namespace profile_impl
