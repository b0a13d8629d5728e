// The controller start-up programmes A to E, item by item.
#include <algorithm>
#include <cstring>

#include "driver/link/link.h"
#include "tests/motion/motion_fixture.h"

// These tests drive the link for the bytes and side effects it produces; a
// LinkResult is asserted where the test is about it.
#pragma GCC diagnostic ignored "-Wunused-result"

namespace motiontest {
namespace {

// Checks the command lists that start_controller() and restart_programme() queue, comparing them
// item by item. A test sets cfg() and the scripted replies, starts the controller and compares
// items() with a list built from the W, N, Nr and Na helpers. Because the fixture holds the
// sequencer, the queued items stay in StringList, so an added, lost or moved item fails the
// comparison. Commands that go out at once never show up in that list and are checked through ctl
// instead. In controller mode 3 the start has two halves: the second is appended to the same list
// when the reply SYS/M is read.
const char* const kFLines[] = {"F0  , 0\r\n", "F0  , 1\r\n", "F0  , 2\r\n", "F20 , 0\r\n",
                               "F0  , 3\r\n", "F0  , 5\r\n", "F0  , 6\r\n"};
// Row k holds the two header commands for index k. In both programmes that use them, the first
// header is followed by a line of nine numbers and the second by a line of five.
const char* const kPairs[3][2] = {
    {"D45#1,0\r\n", "D45#2,0\r\n"}, {"D45#1,1\r\n", "D45#2,1\r\n"}, {"D45#1,2\r\n", "D45#2,2\r\n"}};

class StartupTest : public MotionTest {
 protected:
  // Spelled out by hand because W() puts ControllerUnit in the item, while these commands go to
  // JogBoxUnit and carry an escape character before the text.
  std::string jog(const char* t) const {
    return "WriteGPIB:" + std::to_string(state().JogBoxUnit) + "," + kEsc + t;
  }
  // The end that modes 1 and 2 share: five parameter writes with a 0.1 s wait between neighbours,
  // and none between the last write and D02. The waits are items of their own, so their place in
  // the list matters as much as the commands.
  Strings tail_of_a() const {
    return W("D25\r\nF004=+0000000400\r\n") + Wait("0.100000") + W("D25\r\nF014=+0000004000\r\n") +
           Wait("0.100000") + W("D25\r\nF016=+0000000800\r\n") + Wait("0.100000") +
           W("D25\r\nF063=+0000001000\r\n") + Wait("0.100000") + W("D25\r\nF001=+0000007000\r\n") +
           W("D02\r\n");
  }
};

// No ControllerMode is set here, so the expected list holds for the mode that the fixture leaves
// in place.
TEST_F(StartupTest, ProgrammeAForControllerMode1) {
  start_controller();
  EXPECT_EQ(items(), W("D01\r\n") + W("M02\r\nM21\r\nM01\r\n") + tail_of_a() + I("AskHome:"));
  EXPECT_EQ(ctl.serial_polls(), 1);
  EXPECT_TRUE(ctl.writes().empty());  // mode 1 reads no status
  EXPECT_EQ(state().OperationState, kOpStartup);
}

// Two inputs change between the runs: status character 2 goes from 'P' to '@', and KeyBoardJogBox
// from 1 to 0. The second list therefore loses the reset block and the jog box items together.
TEST_F(StartupTest, ProgrammeAForControllerMode2ResetsDrivesThatAreOff) {
  cfg().ControllerMode = 2;
  cfg().KeyBoardJogBox = 1;
  // Character 2, counted from zero, is 'P'; this is what brings D107, its half-second wait and the
  // second D01 into the list.
  ctl.answer("D16\r\n", "?_P????????@???????\r\n");
  start_controller();
  EXPECT_EQ(items(), W("D01\r\n") + W("D107\r\n") + Wait("0.500000") + W("D01\r\n") +
                         W("D25\r\nF200=+0000000000\r\n") + W("M02\r\nM21\r\nM01\r\n") +
                         Strings{jog("S0\r\n")} + tail_of_a() + Strings{jog("S2\r\n")} +
                         I("AskHome:"));
  // The status is requested directly, since its answer decides what is queued and a queued request
  // could not run while the sequencer is held.
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{"D16\r\n"});

  // Drives on: no reset.
  state().StringList.clear();
  cfg().KeyBoardJogBox = 0;
  ctl.answer("D16\r\n", "?_@????????@???????\r\n");
  start_controller();
  EXPECT_EQ(items(), W("D01\r\n") + W("M02\r\nM21\r\nM01\r\n") + tail_of_a() + I("AskHome:"));
}

TEST_F(StartupTest, ProgrammeBForControllerMode4) {
  cfg().ControllerMode = 4;
  start_controller();
  // Nr places a WaitResponse item right behind its command, whereas N queues the command alone.
  // Swapping the two changes the number of items and fails the comparison.
  Strings want = Nr("D80\r\n") + Nr("D14 \r\n") + Nr("I80\r\n");
  // Each F line becomes five items: D1, D25, the line itself with its wait, and D2. The seven
  // lines therefore give 35 items.
  for (const char* f : kFLines) want = want + N("D1  \r\n") + N("D25 \r\n") + Nr(f) + N("D2  \r\n");
  want = want + Nr("D16   \r\n") + Nr("I16\r\n") + N("/KMGNR\r\n") + Nr("D14 \r\n") +
         Nr("I16\r\n") + Nr("I16\r\n") + Nr("D34S2\r\n") + Nr("D80\r\n") + Nr("D16S1 \r\n") +
         Nr("I16\r\n");
  for (int k = 0; k < 3; ++k) {
    want = want + N(kPairs[k][0]) +
           N("1.00000000000       0.00000000000       0.00000000000       0.00000000000       "
             "1.00000000000       0.00000000000       0.00000000000       0.00000000000       "
             "1.00000000000\r\n") +
           N(kPairs[k][1]) +
           N("0.00000000000       0.00000000000       0.00000000000       0.00000000000       "
             "0.00000000000\r\n") +
           N("D45\r\n") + Nr("I16\r\n");
    // The first two rounds end with two I16 requests and the last with one, so k = 0 and 1 add one
    // here and k = 2 does not.
    if (k < 2) want = want + Nr("I16\r\n");
  }
  want = want + N("R46#-1;R46#2,0;R46#1,0;R46#3,1.00;R46\r\n") + Nr("I16\r\n") + Nr("I16\r\n") +
         N("R47#-1;R47#3,1.00;R47#1,0;R47#2,0;R47\r\n") + Nr("I16\r\n") + Nr("I16\r\n") +
         N("D104S1\r\n") + N("M01\r\n") + N("M75\r\n");
  // Raw strings keep the quotes and commas exactly as they are sent. An escape such as \r\n would
  // stay literal text inside them, so the line end is appended in the loop.
  for (const char* f : {
           R"(fmt0,1|1,f12.4(D17[0]),",",f12.4(D17[1]),",",f12.4(D17[2]),","+)",
           R"(fmt0,f12.1(D17[3]),","+)",
           R"(fmt0,2|6,f7.4(D17[10]),",",f7.4(D17[11]),",",f7.4(D17[12]),","+)",
           R"(fmt0,f6.0(D10[0]),",",f6.0(D10[1]),",",f6.0(D10[2]))",
           R"(fmt1,3|1,f14.6(D12[0]),",",f14.6(D12[1]),",",f14.6(D12[2]),","+)",
           R"(fmt1,f12.1(D12[3]),","+)",
           R"(fmt1,4|6,f9.6(D12[10]),",",f9.6(D12[11]),",",f9.6(D12[12]),","+)",
           R"(fmt1,f6.0(D10[0]),",",f6.0(D10[1]),",",f6.0(D10[2]))",
           R"(fmt2,5|1,f12.4(D67[0]),",",f12.4(D67[1]),",",f12.4(D67[2]),","+)",
           R"(fmt2,f12.1(D67[3]),","+)",
           R"(fmt2,4|6,f7.4(D67[10]),",",f7.4(D67[11]),",",f7.4(D67[12]),","+)",
           R"(fmt2,f6.0(D10[0]),",",f6.0(D10[1]),",",f6.0(D10[2]),","+)",
           R"(fmt2,f2.0(D16[16]))",
           R"(buf= dist_v(0.01),f12.4(D17[0]),",",f12.4(D17[1]),","+)",
           R"(buf= f12.4(D17[2]),",",f12.1(D17[3]),","+)",
           R"(buf= f7.4(D17[10]),",",f7.4(D17[11]),",",f7.4(D17[12]),","+)",
           R"(buf= f6.0(D10[0]),",",f6.0(D10[1]),",",f6.0(D10[2]))",
       })
    want = want + N(std::string(f) + "\r\n");
  want = want + Nr("I16\r\n") + Nr("'TASTKOPF,WDA,A'\r\n") + Nr("D16   \r\n") + I("AskHome:");
  EXPECT_EQ(items(), want);
  EXPECT_EQ(state().OperationState, kOpStartup);

  // The beeper follows BeepPause.
  state().StringList.clear();
  cfg().BeepPause = 0;
  start_controller();
  Strings got = items();
  // N() returns a list of one item, so [0] is the item's text. Counting checks the beeper command
  // alone, wherever it stands in the programme.
  EXPECT_EQ(std::count(got.begin(), got.end(), N("D104S0\r\n")[0]), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), N("D104S1\r\n")[0]), 0);
}

// Builds the two halves of the mode 3 start as separate lists, so that a test can check the first
// alone and then the second appended to it.
class RestartTest : public StartupTest {
 protected:
  // Na gives three items for each request: the command, an empty write and the wait for the
  // response. With reset set, the list starts with D107, a wait of one second and an empty write
  // with its own wait.
  Strings programme_c(bool reset) const {
    Strings want;
    if (reset) want = N("D107\r\n") + Wait("1.000000") + Nr("");
    want = want + Na("D80\r\n") + Na("D14 \r\n") + Na("I80\r\n");
    for (const char* f : kFLines)
      want = want + N("D1  \r\n") + N("D25 \r\n") + Na(f) + N("D2  \r\n");
    return want + Na("D16S1 \r\n") + Na("D16S2 \r\n") + Na("I16\r\n") + N("/KMGNR\r\n") +
           Na("D14 \r\n") + Na("I16\r\n") + Na("D34S2\r\n") + Na("D80\r\n") + Na("D16S1 \r\n") +
           Na("D16S2 \r\n") + Na("D16L  \r\n") + N("D104S0\r\n") + N("SYS\r\n") + N("SYS-CLR\r\n") +
           N("DIR\r\n") + Na("READ\r\n");
  }
  // beep selects the first command only. old leaves out four entries: a plain G96 line, and later
  // D16S2, G96 and D16S2 as Na requests, which makes the list 1 + 3 + 3 + 3 = 10 items shorter.
  Strings programme_e(bool beep, bool old) const {
    Strings want = Wr(beep ? "D104S1\r\n" : "D104S0\r\n") + N("END\r\n") + Na("D16S1 \r\n") +
                   Na("D16S2 \r\n") + Na("I16\r\n");
    for (int k = 0; k < 3; ++k) {
      // The same numbers as in the mode 4 programme, but here each line starts with blanks. The
      // items are compared as text, so the two spellings cannot be shared.
      want = want + N(kPairs[k][0]) +
             N("       1.00000000000       0.00000000000       0.00000000000       "
               "0.00000000000       1.00000000000       0.00000000000       0.00000000000       "
               "0.00000000000       1.00000000000\r\n") +
             N(kPairs[k][1]) +
             N("       0.00000000000       0.00000000000       0.00000000000       "
               "0.00000000000       0.00000000000\r\n") +
             N("D45\r\n") + Na("I16\r\n");
      if (k < 2) want = want + Na("I16\r\n");
    }
    for (const char* f : {
             R"(fmt0,1|1,f12.4(D57[0]),",",f12.4(D57[1]),",",f12.4(D57[2]),","+)",
             R"(fmt0,f12.4(D57[5]),",",f12.4(D57[6]),","+)",
             R"(fmt0,2|6,f8.4(D57[13]))",
             R"(fmt1,3|1,f12.4(D62[0]),",",f12.4(D62[1]),",",f12.4(D62[2]),","+)",
             R"(fmt1,f12.4(D62[5]),",",f12.4(D62[6]),","+)",
             R"(fmt1,2|6,f8.4(D62[13]))",
             R"(fmt2,1|1,f12.4(D57[0]),",",f12.4(D57[1]),",",f12.4(D57[2]),","+)",
             R"(fmt2,f12.4(D57[5]),",",f12.4(D57[6]),","+)",
             R"(fmt2,2|6,f8.4(D57[13]),",",f2.0(D16[16]))",
             R"(buf= dist_v(0.01),f12.4(D57[0]),",",f12.4(D57[1]),","+)",
             R"(buf= f12.4(D57[2]),",",f12.4(D57[5]),","+)",
             R"(buf= f12.4(D57[6]),",",f8.4(D57[13]))",
         })
      want = want + N(std::string(f) + "\r\n");
    want = want + Na("I16\r\n") + Na("I16\r\n") + N("/DSENR\r\n") + Na("D14 \r\n") + Na("I16\r\n") +
           Na("D34S2\r\n") + N("D45#1,7\r\n") +
           N("       0.00457592462      -0.99998830026       0.00156852125      "
             "-0.00044373649      -0.00157056804      -0.99999866821       0.99998943195       "
             "0.00457522251      -0.00045091810\r\n") +
           N("D45#1,8\r\n") +
           N("       0.00000000000       0.00000000000      -1.00000000000       "
             "0.00000000000      -1.00000000000       0.00000000000      -1.00000000000       "
             "0.00000000000       0.00000000000\r\n") +
           N("D45\r\n") + Na("I16\r\n") + N("R51DA#1,7\r\n") + N("R51DB#1,8\r\n") +
           N("R50#1,3\r\n") + Na("I16\r\n") + Na("D0,0\r\n");
    if (!old) want = want + N("     0:G96    \r\n");
    want = want + Wr("") + N("D1  \r\n");
    for (const char* f : {"F35 , 0\r\n", "F35 , 1\r\n", "F35 , 2\r\n"})
      want = want + N("D50 \r\n") + Na(f);
    want = want + N("G53X70Y70Z70\r\n") + Na("G00Y0 \r\n") + Na("D16S1 \r\n");
    if (!old) want = want + Na("D16S2 \r\n") + Na("     0:G96    \r\n");
    want = want + N("D2  \r\n") + Na("D16S1 \r\n");
    if (!old) want = want + Na("D16S2 \r\n");
    return want + Na("D1  \r\n") + Na("G53X70Y70Z70\r\n") + Na("D2  \r\n") + Na("D1  \r\n") +
           Na("I16\r\n") + I("AskHome:");
  }
  // The controller's restart notice, read as any reply.
  void sys_m() {
    ctl.push_reply("ZEISS0", "SYS/M\r\n");
    char buffer[200];
    // The read itself is the trigger: the link finds SYS/M in the reply while bSysMWatch is set
    // and has the restart programme queued. The buffer's contents are not used.
    ControllerRead(state().ControllerUnit, buffer, 199);
  }
};

// The start queues the first half and sets bSysMWatch; the notice then appends the second half
// behind it without touching what is already queued.
TEST_F(RestartTest, ProgrammeCThenEOnceAfterSysM) {
  cfg().ControllerMode = 3;
  start_controller();
  EXPECT_EQ(items(), programme_c(false));
  EXPECT_EQ(state().link.bSysMWatch, 1);
  EXPECT_EQ(state().OperationState, kOpStartup);
  sys_m();
  EXPECT_EQ(items(), programme_c(false) + programme_e(true, false));
  EXPECT_TRUE(logged("CMM=CMM1 Found SYS/M!"));

  // A second notice, even past the link's own guard, queues nothing more.
  const Strings queued = items();
  // Puts the link's flags back so that the notice is looked for again, and then calls
  // restart_programme() directly as well. The list has to stay equal after both.
  state().link.bSysMWatch = 1;
  state().link.bRestartDone = 0;
  sys_m();
  restart_programme();
  EXPECT_EQ(items(), queued);
}

TEST_F(RestartTest, ResetKeyAndOlderCommands) {
  cfg().ControllerMode = 3;
  cfg().BeepPause = 0;
  cfg().UseOldMotionCmd = 1;
  // Corresponds to programme_c(true), which expects the reset commands in front.
  state().replies.bResetOnStartup = 1;
  start_controller();
  EXPECT_EQ(items(), programme_c(true));
  restart_programme();
  const Strings all = items();
  // The comparison above shows that the list began with the first half, so skipping that many
  // items leaves just what restart_programme() added.
  Strings e(all.begin() + programme_c(true).size(), all.end());
  EXPECT_EQ(e, programme_e(false, true));
  // Only the first status request of the restart programme remains.
  int g96 = 0, d16s2 = 0;
  // Each comparison adds 0 or 1. The empty write and the wait that follow a request contain
  // neither text, so a request counts once although it takes three items.
  for (const std::string& i : e) {
    g96 += i.find("G96") != std::string::npos;
    d16s2 += i.find("D16S2") != std::string::npos;
  }
  EXPECT_EQ(g96, 0);
  EXPECT_EQ(d16s2, 1);
}

TEST_F(StartupTest, ProgrammeDOverRs232) {
  bring_up_rs232();
  // Needed again after the second bring-up: without a pending reply the sequencer could take items
  // off the list before they are compared.
  hold();
  // The expected items take their unit from the state through u(), so they read "WriteGPIB:0,...".
  state().ControllerUnit = 0;
  ctl.clear_writes();
  start_controller();
  // The position request and the reset go out at once.
  EXPECT_EQ(ctl.serial_bytes(), std::string("\x03") + "D107\r\n");
  Strings want = Wait("0.500000");
  // An item may carry several command lines but gets a single WaitResponse. The first text has
  // four lines and still gives only two items.
  for (const char* t : {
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
           R"(fmt2,1|1,f10.4(D17[0]),",",f10.4(D17[1]),",",f10.4(D17[2]))"
           "\r\nD0,2\r\nD16S1\r\n",
           "D33,20\r\n",
       })
    want = want + Wr(t);
  // D002 alone is expected with the WriteGPIB_ETX keyword; the other commands in this list use
  // WriteGPIB.
  want = want + Er("D002\r\n") + Wr("D007\r\n") + Wr("D001\r\nD25\r\nF312,00=+0000020000\r\n") +
         Wr("D002\r\nD16S1\r\n") + I("AskHome:");
  EXPECT_EQ(items(), want);
  EXPECT_EQ(state().OperationState, kOpStartup);
}

}  // namespace
}  // namespace motiontest
