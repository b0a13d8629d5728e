// The homing programmes and the programmes without homing, for each
// controller variant and link, and the choice made at "AskHome:".
#include "driver/motion/homing.h"

#include <algorithm>

#include "driver/host_api/host_services.h"
#include "tests/motion/motion_fixture.h"

namespace motiontest {
namespace {

class HomingTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    // Raised here so that the tests can see a programme take it back to 0.
    state().bAskHomeActive = 1;
  }
  // Spelled out by hand because the item goes to the jog box's own unit and carries kEsc in front
  // of the text.
  std::string jog(const char* t) const {
    return "WriteGPIB:" + std::to_string(state().JogBoxUnit) + "," + kEsc + t;
  }
  // A D50 goes in front of each F35 line, not once in front of all three. The mode 4 programmes
  // with and without homing both contain this block.
  Strings f35() const {
    Strings out;
    for (const char* f : {"F35 , 0\r\n", "F35 , 1\r\n", "F35 , 2\r\n"})
      out = out + N("D50 \r\n") + Nr(f);
    return out;
  }
  bool status_shown(int id) {
    for (auto& e : events(EventKind::StatusMessage))
      if (e.id == id) return true;
    return false;
  }
};

TEST_F(HomingTest, WithoutHomingOverGpib) {
  queue_no_homing_programme();
  Strings want;
  for (const char* t :
       {"D16S1 \r\n", "D16S2 \r\n", "D34S1\r\n", "I16\r\n", "D91 \r\n", "D16S1 \r\n", "D16S2 \r\n",
        "D16S1 \r\n", "D16S2 \r\n", "M01 \r\n", "1     :G00Y0 \r\n", "D16S1 \r\n", "D16S2 \r\n",
        "     0:G96    \r\n", "D2  \r\n", "D1  \r\n"})
    want = want + Na(t);
  // The order counts as much as the content: "CMMInitComplete:" has to stand last, behind the
  // commands whose end it marks.
  EXPECT_EQ(items(), want + I("CMMInitComplete:"));
  EXPECT_EQ(state().bAskHomeActive, 0);

  // The older commands leave only the mark; the keyboard gets its command.
  state().StringList.clear();
  cfg().UseOldMotionCmd = 1;
  cfg().KeyBoardJogBox = 1;
  queue_no_homing_programme();
  EXPECT_EQ(items(), I("CMMInitComplete:") + Strings{jog("T1\r\n")} + I("WaitAck:"));
}

TEST_F(HomingTest, WithoutHomingOverRs232AndInMode4) {
  cfg().RS232CMM = 1;
  state().ControllerUnit = 0;
  queue_no_homing_programme();
  EXPECT_EQ(items(), Er("D33,20,0\r\nD001\r\nD002\r\nD001\r\nD002\r\n") + I("CMMInitComplete:"));
  EXPECT_EQ(state().bHomed, 1);

  state().StringList.clear();
  // RS232CMM is still 1 from above. Mode 4 takes precedence over the link, so its own programme is
  // queued and not the serial one.
  cfg().ControllerMode = 4;
  queue_no_homing_programme();
  EXPECT_EQ(items(), N("D1  \r\n") + Wr("") + f35() + N("1     :G53X70Y70Z70\r\n") + N("D2  \r\n") +
                         I("CMMInitComplete:"));
}

TEST_F(HomingTest, HomingInMode4) {
  cfg().ControllerMode = 4;
  // Each coordinate is printed ten characters wide with four decimals, so 10 takes three leading
  // blanks and -20 takes two.
  cfg().MoveFromHome = Point3D(10, -20, 300.5);
  cfg().HomingSpeed = 50;  // not used in mode 4
  queue_homing_programme();
  // The move from home stands behind "WaitEndHome:", so it is not sent while homing still runs.
  // From the F35 lines on, the end repeats the mode 4 programme without homing, but leaves out
  // "CMMInitComplete:".
  EXPECT_EQ(items(), N("D1  \r\n") + N("/REF.KMG\r\n") + Wait("5.000000") + I("WaitEndHome:") +
                         Nr("D34S1\r\n") + N("1     :G04X   10.0000Y  -20.0000Z  300.5000\r\n") +
                         Wait("0.500000") + Nr("D91 \r\n") + I("WaitEnd:") + N("1:G96    \r\n") +
                         N("D2  \r\n") + N("D1  \r\n") + f35() + N("1     :G53X70Y70Z70\r\n") +
                         N("D2  \r\n"));
  EXPECT_EQ(state().bHomingActive, 1);
  EXPECT_EQ(state().bAskHomeActive, 0);
  EXPECT_TRUE(status_shown(5521));
}

TEST_F(HomingTest, HomingInMode3) {
  cfg().ControllerMode = 3;
  queue_homing_programme();
  Strings want = Na("D1  \r\n") + Na("/REF.KMG\r\n") + Wait("5.000000") + I("WaitEndHome:") +
                 Na("D34S1\r\n") + Na("I16\r\n") + Na("D16S1 \r\n") + Na("D16S2 \r\n") +
                 Wait("5.000000") + Na("D34S1\r\n") + Wait("5.000000") + Na("I16\r\n") +
                 Na("1     :G04X   -1.0000Y   -1.0000Z   -1.0000\r\n") + Na("D91 \r\n") +
                 Na("D16S1 \r\n") + Na("D16S2 \r\n");
  Strings rest;
  for (const char* t : {"     1:G00   \r\n", "D16S1 \r\n", "D16S2 \r\n", "     1:G00B  \r\n",
                        "D16S1 \r\n", "D16S2 \r\n", "M01 \r\n", "1     :G00Y0 \r\n", "D16S1 \r\n",
                        "D16S2 \r\n", "     0:G96    \r\n", "D2  \r\n", "D1  \r\n"})
    rest = rest + Na(t);
  EXPECT_EQ(items(), want + rest + I("CMMInitComplete:"));
  EXPECT_EQ(state().bHomingActive, 1);

  // With a DSE wrist and a homing speed.
  state().StringList.clear();
  cfg().DSEHead = 1;
  // The fraction is cut, not rounded: 100.7 gives G53X100Y100Z100. That line belongs to a speed
  // block of its own, which stands in front of the homing.
  cfg().HomingSpeed = 100.7;
  queue_homing_programme();
  Strings speed = N("D1  \r\n") + Wr("") + Wr("G53X100Y100Z100\r\n") +
                  Wr("D25\r\nF014,00=+0000000200\r\n") + Wr("D25\r\nF014,01=+0000000200\r\n") +
                  Wr("D25\r\nF014,02=+0000000200\r\n");
  // Against the plain run the wrist adds two stretches: /REF.DSE with its waits after the first
  // I16, and a G02 move in A and B with "WaitRDSMoveDone:" just before the common end. The steps
  // in between stay the same.
  Strings dse = Na("D1  \r\n") + Na("/REF.KMG\r\n") + Wait("5.000000") + I("WaitEndHome:") +
                Na("D34S1\r\n") + Na("I16\r\n") + Na("/REF.DSE \r\n") + Wait("5.000000") +
                I("WaitDSEMoveDone:") + Na("D16S1 \r\n") + Na("D16S2 \r\n") + Wait("5.000000") +
                Na("D34S1\r\n") + Wait("5.000000") + Na("I16\r\n") +
                Na("1     :G04X   -1.0000Y   -1.0000Z   -1.0000\r\n") + Na("D91 \r\n") +
                Na("D16S1 \r\n") + Na("D16S2 \r\n") +
                Na("1    :G02A   -0.0012B    0.0030          \r\n") + I("WaitRDSMoveDone:");
  EXPECT_EQ(items(), speed + dse + rest + I("CMMInitComplete:"));
}

TEST_F(HomingTest, HomingOverRs232) {
  cfg().RS232CMM = 1;
  state().ControllerUnit = 0;
  state().bWaitResponseAfterWrite = 0;
  cfg().HomingSpeed = 10;
  queue_homing_programme();
  EXPECT_EQ(items(), W("D25\r\nF001=+0000000600\r\n") + W("D25\r\nF014,00=+0000000200\r\n") +
                         W("D25\r\nF014,01=+0000000200\r\n") + W("D25\r\nF014,02=+0000000200\r\n") +
                         Er("D01\r\n/REF.KMG\r\n") + Wait("1.000000") + I("WaitEndHome:") +
                         W("D34S1\r\n") + W("D91S2\r\n") + W("G02X30Y-30Z-30\r\n") +
                         W("D16S1\r\n") +
                         Er("D02\r\nD33,20,0\r\nD001\r\nD002\r\nD001\r\nD002\r\n"));
  EXPECT_EQ(state().bHomingActive, 1);
}

// The speed registers in front of the serial homing: the speed in the units
// of the command set (1 when negative) and the acceleration, none when 0.
struct SpeedCase {
  double homingSpeed;
  int useOldMotionCmd, speedAndAccPerAxis, acceleration;
  std::vector<const char*> registers;
};

class HomingSpeedTest : public HomingTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(HomingSpeedTest, RegistersBeforeTheSerialHoming) {
  const SpeedCase& c = GetParam();
  cfg().RS232CMM = 1;
  state().ControllerUnit = 0;
  state().bWaitResponseAfterWrite = 0;
  cfg().HomingSpeed = c.homingSpeed;
  cfg().UseOldMotionCmd = c.useOldMotionCmd;
  cfg().SpeedAndAccPerAxis = c.speedAndAccPerAxis;
  cfg().Acceleration = c.acceleration;
  queue_homing_programme();
  Strings want;
  for (const char* r : c.registers) want = want + W(r);
  Strings got = items();
  // Everything in front of the first homing item is compared, so an extra register fails the test
  // as much as a missing one.
  auto start = std::find(got.begin(), got.end(), Er("D01\r\n/REF.KMG\r\n")[0]);
  EXPECT_EQ(Strings(got.begin(), start), want);
}

// Speed -5 is replaced by 1, which goes out unscaled, and the acceleration of 200 is written for
// each axis. With the older commands 10.9 times 100 gives 1090, and acceleration 3 times 10 gives
// 30 in a single register. Acceleration 0 leaves only the speed, 10 times 60. Speed 0 leaves out
// both, even with an acceleration of 200.
INSTANTIATE_TEST_SUITE_P(
    Settings, HomingSpeedTest,
    ::testing::Values(
        SpeedCase{-5,
                  0,
                  1,
                  200,
                  {"D25\r\nF001=+0000000001\r\n", "D25\r\nF014,00=+0000000200\r\n",
                   "D25\r\nF014,01=+0000000200\r\n", "D25\r\nF014,02=+0000000200\r\n"}},
        SpeedCase{10.9, 1, 0, 3, {"D25\r\nF001=+0000001090\r\n", "D25\r\nF014=+0000000030\r\n"}},
        SpeedCase{10, 0, 1, 0, {"D25\r\nF001=+0000000600\r\n"}}, SpeedCase{0, 0, 1, 200, {}}));

TEST_F(HomingTest, HomingOverGpibWithTheOlderMoveSequence) {
  queue_homing_programme();  // HomingSpeed 0: no speed registers
  // Work on this programme pauses at the first "WaitAck:" with G45 still queued, which the last
  // "AskHome:" test relies on. No MoveFromHome is set here, and the move goes to 30, -30, -30.
  EXPECT_EQ(items(), W("D01\r\n") + W("M02\r\nM21\r\nM01\r\n") + I("WaitAck:") +
                         W("D25\r\nF004=+0000000400") + Wr("D25\r\nF116=+0000050800") +
                         Wr("D25\r\nF008=+0000005000") + W("G45\r\n") + Wr("G02X30,Y-30,Z-30\r\n") +
                         I("WaitAck:") + I("WaitEndHome:") + W("D02\r\n"));
  EXPECT_TRUE(status_shown(5521));
  EXPECT_EQ(state().bAskHomeActive, 0);
}

TEST_F(HomingTest, HomingOverGpibWithTheReferenceCommand) {
  cfg().ControllerMode = 2;
  cfg().KeyBoardJogBox = 1;
  // With these settings /REF.KMG stands where the older sequence has G45, and the keyboard jog box
  // gets S0 before the homing and S2 and T1 after it.
  cfg().useREFHomeCmd = 1;
  cfg().UseOldMotionCmd = 1;
  cfg().SpeedAndAccPerAxis = 0;
  cfg().HomingSpeed = 100;
  cfg().MoveFromHome = Point3D(10, 20, 30);
  queue_homing_programme();
  // The programme is split into three parts so that the second run can be put together without the
  // move between head and tail. Speed 100 times 100 gives the 10000 in F001.
  const Strings speed = N("D1  \r\n") + Wr("") + Wr("D25\r\nF001=+0000010000\r\n") +
                        Wr("D25\r\nF014=+0000000500\r\n");  // 10 x min(200, 50)
  const Strings head = W("D01\r\n") + W("M02\r\nM21\r\nM01\r\n") + Strings{jog("S0\r\n")} +
                       I("WaitAck:") + W("D25\r\nF004=+0000000400") +
                       Wr("D25\r\nF116=+0000050800") + Wr("D25\r\nF008=+0000005000") +
                       Er("/REF.KMG\r\n") + I("WaitAck:") + I("WaitEndHome:");
  const Strings tail = Wr("D25\r\nF200=+0000000002\r\n") + Strings{jog("S2\r\n")} + W("D02\r\n") +
                       Strings{jog("T1\r\n")} + I("WaitAck:");
  EXPECT_EQ(items(), speed + head + N("G04X   10.0000Y   20.0000Z   30.0000\r\n") + tail);

  // A -1.0 among the values: no move from home.
  state().StringList.clear();
  // One coordinate of -1.0 is enough to drop the whole move, although X and Y still hold usable
  // values. The rest of the programme stays the same.
  cfg().MoveFromHome = Point3D(10, 20, -1.0);
  queue_homing_programme();
  EXPECT_EQ(items(), speed + head + tail);
}

TEST_F(HomingTest, AskHomeSkipsTheQuestionWhenTheMachineIsHomed) {
  // This status reply differs in one character from the one in the next test, and that difference
  // decides between homed and not homed.
  ctl.answer("D16\r\n", "?_@????????@???????\r\n");
  state().bReplyPending = 0;
  state().StringList = {"AskHome:"};
  SendNext(0);
  EXPECT_TRUE(events(EventKind::MessageBox).empty());
  EXPECT_EQ(state().bAskHomeActive, 0);
  // The programme without homing went out.
  Strings wire = ctl.writes_to("ZEISS0");
  // With these settings G96 occurs only in the programme without homing and G45 only in the homing
  // one, so the pair of checks tells which of the two went out.
  EXPECT_NE(std::find(wire.begin(), wire.end(), "     0:G96    \r\n"), wire.end());
  EXPECT_EQ(std::find(wire.begin(), wire.end(), "G45\r\n"), wire.end());
}

TEST_F(HomingTest, AskHomeHomesUnlessTheOperatorDeclines) {
  ctl.answer("D16\r\n", "?_@????????????????\r\n");  // not homed
  state().bReplyPending = 0;
  state().StringList = {"AskHome:"};
  SendNext(0);
  auto boxes = events(EventKind::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].id, 4691);
  EXPECT_EQ(state().bAskHomeActive, 0);
  // The homing programme waits at its first "WaitAck:".
  Strings queued = items();
  EXPECT_NE(std::find(queued.begin(), queued.end(), W("G45\r\n")[0]), queued.end());
  Strings wire = ctl.writes_to("ZEISS0");
  EXPECT_NE(std::find(wire.begin(), wire.end(), "M02\r\nM21\r\nM01\r\n"), wire.end());

  // The writes of the first run are cleared and the rest of its queue is overwritten, so what is
  // found on the wire below comes from the second run.
  ctl.clear_writes();
  state().StringList = {"AskHome:"};
  // Up to here no answer was set for this box, and that led to homing. The answer has to be in
  // place before SendNext(), which asks the question.
  vex::host::set_message_box_answer(4691, kHostButtonDeclined);
  state().bReplyPending = 0;
  SendNext(0);
  wire = ctl.writes_to("ZEISS0");
  EXPECT_EQ(std::find(wire.begin(), wire.end(), "G45\r\n"), wire.end());
  EXPECT_NE(std::find(wire.begin(), wire.end(), "     0:G96    \r\n"), wire.end());
}

}  // namespace
}  // namespace motiontest
