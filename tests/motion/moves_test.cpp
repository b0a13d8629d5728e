// Point-to-point moves: the items of a move from manual mode, of moves back to
// back, of the controller variants and links, the speed rules, the host's
// accelerations, relative moves and the refusal of unusable numbers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>

#include "driver/motion/number_text.h"
#include "tests/motion/motion_fixture.h"

namespace motiontest {
namespace {

// Checks what a move request leaves in the held StringList, comparing it item by item with an
// expected list. A test adjusts settings or driver state, calls the move helper and spells the
// expected items with the fixture's builders and reg, which writes one D25 register command from a
// name and its digits. What a move queues depends on state left by earlier ones: dcc,
// CurrentSpeed, LastAcceleration and ProbeEnableState decide which preparatory commands are
// needed, so several tests preset them to isolate the move itself. The closing test compares the
// number formatter with snprintf byte for byte.
std::string reg(const char* name, const char* digits) {
  return std::string("D25\r\n") + name + "=+" + digits + "\r\n";
}

// The expected speeds rest on a default MaxSpeed of 413 per second: 50 per cent is 206.5. The
// default acceleration appears as 200 in F014.
class MoveTest : public MotionTest {
 protected:
  void move(double x, double y, double z, double speed, CKLVinterface* cb = nullptr) {
    double p[3] = {x, y, z};
    driver_move_absolute(cb, p, nullptr, speed);
  }
  // Speed and acceleration of the default settings at 50 per cent.
  Strings default_registers() const {
    // The accelerations for axes 00 to 02 come before the speeds, each with its own reply wait.
    // F001 carries the speed times 60: 413 x 0.5 = 206.5, and 206.5 x 60 = 12390.
    return Wr(reg("F014,00", "0000000200")) + Wr(reg("F014,01", "0000000200")) +
           Wr(reg("F014,02", "0000000200")) + Wr(reg("F001,00", "0000012390")) +
           Wr(reg("F001,01", "0000012390")) + Wr(reg("F001,02", "0000012390"));
  }
  // Compares whole items, including the unit prefix and the line ends, so a register with other
  // digits does not match.
  static bool has(const std::string& item) {
    Strings l = items();
    return std::find(l.begin(), l.end(), item) != l.end();
  }
  // The driver's call-back lists hold the addresses of these objects, so they live as long as the
  // test and not just for one call.
  CKLVinterface cb1, cb2;
};

TEST_F(MoveTest, FromManualModeStartsWithD01AndSendsEveryRegister) {
  move(10, 20, 30, 50, &cb1);
  // D01 is queued without WaitResponse, so a fixed pause of 0.1 separates it from the registers.
  // Coordinates fill ten characters with four decimals, which puts three blanks before 10.0000.
  EXPECT_EQ(items(), Wr("M14\r\n") + W("D01\r\n") + Wait("0.100000") + default_registers() +
                         W("G02X   10.0000Y   20.0000Z   30.0000\r\n") + I("WaitAck:") +
                         I("WaitMove:") + I("WaitEnd:"));
  DriverState& s = state();
  EXPECT_EQ(s.dcc, 1);
  EXPECT_EQ(s.OperationState, kOpMotion);
  EXPECT_EQ(s.CurrentCallBack, &cb1);
  EXPECT_EQ(s.LastMoveCallBack, &cb1);
  EXPECT_EQ(s.CallBackList, CallBackListT{&cb1});
  EXPECT_EQ(s.motion.CurrentSpeed, 206.5);
  // Both positions already hold the target although the move is still queued. A relative move
  // requested now would therefore start from the end of this one.
  EXPECT_EQ(host->machine.machinePosition, Point3D(10, 20, 30));
  EXPECT_EQ(s.CurrentPosition, Point3D(10, 20, 30));
  EXPECT_TRUE(logged("CMM=CMM1 absolute move vals=10.000000,20.000000,30.000000 speed=50.000000"));
  // The hold set by the fixture keeps the sequencer from sending, so the list is compared
  // complete.
  EXPECT_TRUE(ctl.writes().empty());
}

TEST_F(MoveTest, TwoMovesAtOneSpeedRunWithoutAStopBetween) {
  move(10, 20, 30, 50, &cb1);
  Strings first = items();
  // The second request takes the trailing WaitEnd: away and puts its own at the end. Left in
  // place, it would make the sequencer wait for the first move to finish before sending the
  // second.
  first.pop_back();  // its WaitEnd: goes
  move(-5, 0, 1.5, 50, &cb2);
  EXPECT_EQ(items(), first + W("G02X   -5.0000Y    0.0000Z    1.5000\r\n") + I("WaitAck:") +
                         I("WaitMove:") + I("WaitEnd:"));
  EXPECT_EQ(state().CallBackList, (CallBackListT{&cb1, &cb2}));
  EXPECT_EQ(state().LastMoveCallBack, &cb2);
}

TEST_F(MoveTest, ANewSpeedInDccModeNeedsNoD01) {
  move(0, 0, 0, 50);
  // Clearing the list leaves dcc and the remembered speed in place, so the next request is treated
  // as a follow-up and not as a first move.
  state().StringList.clear();
  // Going from 50 to 10 per cent resends the accelerations along with the speeds, and the 0.1
  // pause stays. M14 and D01 are absent because the first move has already dealt with them.
  move(0, 0, 0, 10);
  // 41.3 per second, 2478 per minute.
  EXPECT_EQ(items(), Wait("0.100000") + Wr(reg("F014,00", "0000000200")) +
                         Wr(reg("F014,01", "0000000200")) + Wr(reg("F014,02", "0000000200")) +
                         Wr(reg("F001,00", "0000002478")) + Wr(reg("F001,01", "0000002478")) +
                         Wr(reg("F001,02", "0000002478")) +
                         W("G02X    0.0000Y    0.0000Z    0.0000\r\n") + I("WaitAck:") +
                         I("WaitMove:") + I("WaitEnd:"));
}

TEST_F(MoveTest, ControllerMode3SendsG53BeforeEveryMove) {
  cfg().ControllerMode = 3;
  move(1, 2, 3, 50);
  state().StringList.clear();
  move(1, 2, 3, 50);
  // Mode 3 replaces the registers with one G53 carrying whole numbers per second, so 206.5 becomes
  // 206. It is repeated although the speed is unchanged, unlike the registers of mode 1.
  EXPECT_EQ(items(), Wr("G53X206Y206Z206\r\n") + W("G02X    1.0000Y    2.0000Z    3.0000\r\n") +
                         I("WaitAck:") + I("WaitMove:") + I("WaitEnd:"));
}

TEST_F(MoveTest, ControllerMode4HasNoAccelerationAndMarksEachMove) {
  cfg().ControllerMode = 4;
  move(1, 2, 3, 50);
  // G53 is the only speed command here; no F014 or F001 is queued. M21 and M22 stand directly
  // before the G02X they belong to.
  EXPECT_EQ(items(), Wr("M14\r\n") + W("D01\r\n") + Wait("0.100000") + Wr("G53X206Y206Z206\r\n") +
                         W("M21\r\n") + W("M22\r\n") +
                         W("G02X    1.0000Y    2.0000Z    3.0000\r\n") + I("WaitAck:") +
                         I("WaitMove:") + I("WaitEnd:"));
}

TEST_F(MoveTest, OlderCommandsUseSingleRegistersAndNoProbeEnable) {
  cfg().UseOldMotionCmd = 1;
  cfg().SpeedAndAccPerAxis = 0;
  cfg().LockAcceleration = 0;
  move(1, 2, 3, 50);
  // The single registers have no axis index and use other scales: F001 is the speed times 100,
  // 206.5 x 100 = 20650, and F014 carries 2000 where the per-axis form carries 200.
  EXPECT_EQ(items(), W("D01\r\n") + Wait("0.100000") + Wr(reg("F014", "0000002000")) +
                         Wr(reg("F001", "0000020650")) +
                         W("G02X    1.0000Y    2.0000Z    3.0000\r\n") + I("WaitAck:") +
                         I("WaitMove:") + I("WaitEnd:"));
}

TEST_F(MoveTest, SpeedRules) {
  struct Case {
    unsigned options;
    double speed;
    const char* digits;  // F001 value: v x 60
  } cases[] = {
      {0, 50, "0000012390"},           // 206.5 per second
      {0, 250, "0000061950"},          // a percentage has no upper limit
      {0x100000, 0, "0000004956"},     // absolute 0: 0.2 x MaxSpeed
      {0x100000, -3, "0000004956"},    // absolute, not above 0
      {0x100000, 1000, "0000024780"},  // absolute: at most MaxSpeed
      {0x100000, 100, "0000006000"},   // absolute, within the limit
      {0, 1e300, "9999999999"},        // never more than ten digits
      // No speed for the controller (it would creep at its slowest step until
      // the waits time out): the speed that stands for none, 0.2 x MaxSpeed.
      {0, 0, "0000004956"},
      {0, -50, "0000004956"},
      {0, 1e-9, "0000004956"},
      {0x100000, 1e-9, "0000004956"},
      {0, 0.004, "0000004956"},  // 0.01652 per second: 0.99 per minute
      {0, 0.005, "0000000001"},  // 1.239 per minute: the controller's slowest, asked for
  };
  // The state is preset as if a move had been made, except for the speed. A CurrentSpeed of 0
  // differs from the speed each case leads to, so F001 is queued even when two neighbouring cases
  // share their digits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    state().StringList.clear();
    state().dcc = 1;
    state().motion.CurrentSpeed = 0;
    state().motion.LastAcceleration = 200;
    state().motion.ProbeEnableState = 1;
    // Option bit 0x100000 makes the speed absolute; without it the value is a percentage of
    // MaxSpeed. So 100 gives 100 x 60 = 6000 with the bit, and 250 gives 413 x 2.5 x 60 = 61950
    // without it.
    host->interface.motionOptions = c.options;
    move(0, 0, 0, c.speed);
    EXPECT_TRUE(has(W(reg("F001,00", c.digits))[0]));
    EXPECT_TRUE(has(W(reg("F001,01", c.digits))[0]));
    EXPECT_TRUE(has(W(reg("F001,02", c.digits))[0]));
  }
}

TEST_F(MoveTest, ASpeedWithoutControllerSpeedIsReplacedWithALogLine) {
  struct Case {
    int mode, oldCommands;
    double speed;
    const char* command;  // the speed command sent
  } cases[] = {
      {3, 0, 0.2, "G53X82Y82Z82\r\n"},                  // 0.826 per second: G53 0
      {3, 0, 0.25, "G53X1Y1Z1\r\n"},                    // 1.03 per second
      {1, 1, 0.002, "D25\r\nF001,00=+0000008260\r\n"},  // hundredths: 0.826
  };
  // Whether a speed is usable is decided after scaling and cutting to a whole number, so the
  // threshold depends on the command form. In mode 3, 0.2 per cent is 0.826 and becomes 0, so 82.6
  // is used and sent as 82. In hundredths, 0.002 per cent is 0.00826 x 100 = 0.826, also 0, and
  // the replacement is 82.6 x 100 = 8260.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    cfg().ControllerMode = c.mode;
    cfg().UseOldMotionCmd = c.oldCommands;
    state().StringList.clear();
    state().motion.CurrentSpeed = 0;
    move(0, 0, 0, c.speed);
    EXPECT_TRUE(has(W(c.command)[0]) || has(Wr(c.command)[0])) << testing::PrintToString(items());
  }
  char line[160];
  // The log is not cleared between cases, so the line of the first case can still be found here.
  // It names the requested percentage and the replacement per second.
  std::snprintf(line, sizeof line,
                "CMM=CMM1 move speed=%lf gives the controller no speed, %lf used instead", 0.2,
                0.2 * 413.0);
  EXPECT_TRUE(logged(line));
}

TEST_F(MoveTest, HostAccelerationsReplaceTheSettingUnlessLocked) {
  cfg().LockAcceleration = 0;
  // Starting from 50 makes the change visible: the host's 100, 200 and 300 turn into a single
  // setting of 200, which then goes out in F014.
  cfg().Acceleration = 50;
  cb1.maxAcceleration[0] = 100;
  cb1.maxAcceleration[1] = 200;
  cb1.maxAcceleration[2] = 300;
  move(0, 0, 0, 50, &cb1);
  EXPECT_EQ(cfg().Acceleration, 200);
  EXPECT_TRUE(logged("maxaccel = (100.0 200.0 300.0)."));
  EXPECT_TRUE(has(W(reg("F014,00", "0000000200"))[0]));

  // One of them 0: left alone.
  cb2.maxAcceleration[0] = 900;
  // One zero discards all three values; the two 900s must not be used without it.
  cb2.maxAcceleration[1] = 0;
  cb2.maxAcceleration[2] = 900;
  move(0, 0, 0, 50, &cb2);
  EXPECT_EQ(cfg().Acceleration, 200);

  // Locked: left alone.
  cfg().LockAcceleration = 1;
  cb2.maxAcceleration[1] = 900;
  move(0, 0, 0, 50, &cb2);
  EXPECT_EQ(cfg().Acceleration, 200);
}

TEST_F(MoveTest, Rs232MoveHasNoAckAndNoFinalWaitDuringAToolChange) {
  // The remembered state matches the requested speed and acceleration, so no registers are queued
  // and the list shows the link's effect alone: no WaitAck: between the move and WaitMove:.
  cfg().RS232CMM = 1;
  state().bWaitResponseAfterWrite = 0;
  state().dcc = 1;
  state().motion.CurrentSpeed = 206.5;
  state().motion.LastAcceleration = 200;
  state().motion.ProbeEnableState = 1;
  move(1, 2, 3, 50);
  EXPECT_EQ(items(),
            W("G02X    1.0000Y    2.0000Z    3.0000\r\n") + I("WaitMove:") + I("WaitEnd:"));
  state().StringList.clear();
  state().toolchange.bDSEToolChange = 1;
  state().motion.ProbeEnableState = 2;  // the DSE tool change disables the probe
  move(1, 2, 3, 50);
  EXPECT_EQ(items(), W("G02X    1.0000Y    2.0000Z    3.0000\r\n") + I("WaitMove:"));
}

TEST_F(MoveTest, ProbeChangeWaitsLongerForTheStart) {
  cfg().ControllerMode = 4;
  state().request.bProbeChangeActive = 1;
  // With the state preset to the requested speed, mode 4 queues no G53 either, so the list begins
  // with G02X.
  state().dcc = 1;
  state().motion.CurrentSpeed = 206.5;
  state().motion.LastAcceleration = 200;
  state().motion.ProbeEnableState = 1;
  move(1, 2, 3, 50);
  // No M21/M22 while the probe is changed.
  EXPECT_EQ(items(), W("G02X    1.0000Y    2.0000Z    3.0000\r\n") + I("WaitAck:") +
                         I("WaitTCMove:") + I("WaitEnd:"));
}

TEST_F(MoveTest, RelativeMoveStartsFromTheMachinePosition) {
  host->machine.machinePosition = Point3D(1, 2, 3);
  double offset[3] = {10, -2, 0.5};
  driver_move_relative(&cb1, offset, nullptr, 50);
  // The list ends with G02X, WaitAck:, WaitMove: and WaitEnd:, so the fourth item from the end is
  // the move. Its target is 1 + 10, 2 - 2 and 3 + 0.5.
  EXPECT_EQ(items().at(items().size() - 4), W("G02X   11.0000Y    0.0000Z    3.5000\r\n")[0]);
  EXPECT_TRUE(logged("CMM=CMM1 relative move vals=10.000000,-2.000000,0.500000"));
  EXPECT_EQ(host->machine.machinePosition, Point3D(11, 0, 3.5));
}

TEST_F(MoveTest, MoveInInchesIsConvertedToMillimetres) {
  // A units factor of 1.0 stands for inches: 1, 2 and 3 become 25.4, 50.8 and 76.2.
  host->interface.unitsFactor = 1.0;
  move(1, 2, 3, 50);
  EXPECT_EQ(items().at(items().size() - 4), W("G02X   25.4000Y   50.8000Z   76.2000\r\n")[0]);
}

TEST_F(MoveTest, UnusableNumbersAreRefusedAndNothingIsQueued) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The waiting move shows that the numbers are checked before the list is touched. If a refused
  // request had already removed the WaitEnd:, the earlier move would lose its final wait.
  move(0, 0, 0, 50, &cb1);  // a move waiting at its WaitEnd:
  const Strings before = items();
  struct Case {
    double x, y, z, speed;
  } cases[] = {{nan, 0, 0, 50}, {0, inf, 0, 50}, {0, 0, -inf, 50}, {0, 0, 0, nan}, {0, 0, 0, inf}};
  int n = 0;
  // Completions are looked up by address and must number exactly one, so the objects are kept
  // alive to stop a later one from reusing an address.
  std::vector<std::unique_ptr<CKLVinterface>> cbs;  // each its own address
  for (const Case& c : cases) {
    CKLVinterface* cb = cbs.emplace_back(std::make_unique<CKLVinterface>()).get();
    move(c.x, c.y, c.z, c.speed, cb);
    ++n;
    EXPECT_EQ(items(), before);
    EXPECT_TRUE(completed_without_data(cb));
    // Messages accumulate over the loop, so the running count proves one per refused request.
    EXPECT_EQ(static_cast<int>(events(EventKind::OperatorMessage).size()), n);
  }
  double offset[3] = {0, nan, 0};
  driver_move_relative(&cb2, offset, nullptr, 50);
  EXPECT_EQ(items(), before);
  EXPECT_TRUE(completed_without_data(&cb2));
  // A null position is refused as well. It queues nothing and leaves cb1 as the only registered
  // call-back.
  driver_move_absolute(&cb2, nullptr, nullptr, 50);
  EXPECT_EQ(items(), before);
  EXPECT_EQ(state().CallBackList, CallBackListT{&cb1});
  EXPECT_EQ(state().LastMoveCallBack, &cb1);
  state().bReplyPending = 0;
  EXPECT_TRUE(ctl.writes().empty());
}

TEST_F(MoveTest, AMoveTheConversionCannotExpressIsRefused) {
  // The inputs are finite, but dividing by 0 makes the target infinite, so the check has to cover
  // the converted values too.
  host->interface.unitsFactor = 0.0;  // host length / 0
  move(1, 2, 3, 50, &cb1);
  EXPECT_TRUE(items().empty());
  EXPECT_TRUE(completed_without_data(&cb1));
}

}  // namespace
}  // namespace motiontest

namespace motiontest {
namespace {

// Commands carry their numbers as printf's fixed notation wrote them; the
// faster formatter must give the same bytes, rounding and padding included.
TEST(NumberText, FixedMatchesPrintf) {
  // The values include signed zeros, decimal ties that binary cannot hold exactly, carries such as
  // 99.99995, and non-finite numbers. A tiny negative such as -1e-300 keeps its sign: printf
  // writes -0.0000.
  const double values[] = {0.0,
                           -0.0,
                           0.00005,
                           -0.00005,
                           0.00015,
                           1.23445,
                           99.99995,
                           -999.99995,
                           104.455815,
                           -238.000614,
                           1e9,
                           -123456789.12345,
                           1e300,
                           -1e-300,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double v : values) {
    // Width 10 with 4 decimals is the form of the G02X coordinates; width 0 with 6 decimals is
    // that of the G05R distances.
    for (auto [width, precision] : {std::pair{10, 4}, std::pair{0, 6}}) {
      SCOPED_TRACE(::testing::Message() << v << " %" << width << "." << precision << "lf");
      // 1e300 needs 301 digits before the point, which a small buffer would cut off.
      char expected[512];
      std::snprintf(expected, sizeof expected, "%*.*lf", width, precision, v);
      std::string got;
      append_fixed(got, v, width, precision);
      EXPECT_EQ(got, expected);
    }
  }
}

}  // namespace
}  // namespace motiontest
