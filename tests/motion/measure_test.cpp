// Point measurement: the approach, the probing registers sent only when they
// change (with the numeric cases of the controller's units and limits), the
// probing move, the retract variants, the retract and probe-enable upkeep,
// and the refusal of unusable numbers.
#include <algorithm>
#include <limits>

#include "tests/motion/motion_fixture.h"

namespace motiontest {
namespace {

// Queues point measurements and compares the items with the registers and moves expected for given
// distances, speeds and settings. measure() passes a Probe to driver_measure_point, and the result
// splits at "WaitStopped:" into the approach and the part probing_part() returns: registers,
// probing move and final wait. The driver remembers the register values it has sent, so a repeated
// measurement omits unchanged ones even after StringList is cleared. Tests that need every
// register again replace the motion state. Digits are given as ten-character text, so a wrong
// field width fails just as a wrong value does.
std::string reg(const char* name, const char* digits) {
  return std::string("D25\r\n") + name + "=+" + digits + "\r\n";
}

// One set of measuring arguments. Distances are in host units. The two speeds are normally per
// cent of MaxSpeed: at 413 per second, 50 gives 206.5, or 12390 per minute.
struct Probe {
  double point[3] = {0, 0, 0};
  double normal[3] = {0, 0, 1};
  double speed = 50, touch = 1, prehit = 3, retract = 1, check = 0;
};

class MeasureTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    tip.name = "T1";
    // A radius of 1 is what turns the pre-hit of 3 into an approach height of 4 and the retract of
    // 1 into a retract point at 2.
    tip.diameter = 2;
  }
  // Without a tip no radius is added to the distances, and without a call-back the fixture's own
  // is used.
  void measure(Probe p, CKLVtip_data* t = nullptr, CKLVinterface* cb = nullptr) {
    driver_measure_point(cb ? cb : &callback, p.point, p.normal, t, p.speed, p.touch, p.prehit,
                         p.retract, p.check);
  }
  // The items behind the approach's "WaitStopped:".
  static Strings probing_part() {
    Strings all = items();
    auto it = std::find(all.begin(), all.end(), "WaitStopped:");
    return it == all.end() ? Strings{} : Strings(it + 1, all.end());
  }
  Strings probing_move(const char* g12) const {
    return W(g12) + I("WaitAck:") + I("WaitMove:") + I("WaitEnd:");
  }
  CKLVtip_data tip;
  CKLVinterface callback{6};
};

TEST_F(MeasureTest, FullSequenceWithATip) {
  Probe p;
  measure(p, &tip);
  // The approach ends above the point at Z = 0 + 3 + 1 = 4. The acceleration and speed registers
  // are written per axis before the G02 move that depends on them.
  Strings approach = Wr("M14\r\n") + W("D01\r\n") + Wait("0.100000") +
                     Wr(reg("F014,00", "0000000200")) + Wr(reg("F014,01", "0000000200")) +
                     Wr(reg("F014,02", "0000000200")) + Wr(reg("F001,00", "0000012390")) +
                     Wr(reg("F001,01", "0000012390")) + Wr(reg("F001,02", "0000012390")) +
                     W("G02X    0.0000Y    0.0000Z    4.0000\r\n") + I("WaitAck:") + I("WaitMove:");
  EXPECT_EQ(items(), approach + Wait("0.100000") + I("WaitStopped:") +
                         Wr(reg("F116", "0000120000")) +  // 4 x pre-hit = 12 mm
                         Wr(reg("F005", "0000040000")) +  // pre-hit 3 + tip radius 1
                         Wr(reg("F312", "0000010000")) + Wr(reg("F306", "0000010000")) +
                         Wr(reg("F004", "0000000247")) +  // 1 % of 413 per second, per minute
                         probing_move("G12X    0.0000Y    0.0000Z    0.0000\r\n"));
  DriverState& s = state();
  // The call-back belongs to the measurement as a whole and is listed once, although two moves are
  // queued for it.
  EXPECT_EQ(s.CallBackList, CallBackListT{&callback});
  EXPECT_EQ(s.CurrentCallBack, &callback);
  EXPECT_EQ(s.LastMoveCallBack, nullptr);
  EXPECT_EQ(s.OperationState, kOpMotion);
  EXPECT_EQ(s.motion.bMeasureMove, 0);
  EXPECT_TRUE(logged(
      "CMM=CMM1 meas vals=0.000000,0.000000,0.000000,0.000000,0.000000,1.000000 speed=50.000000 "
      "touchspeed=1.000000 prehit=3.000000 retract=1.000000 check=0.000000"));
  EXPECT_TRUE(
      logged("CMM=CMM1 retract_point=0.000000,0.000000,2.000000. retract=1.000000, "
             "tip.diam=2.000000."));
  // The approach and the probing move are moves of their own, without call-back.
  int moves = 0;
  // Each matching line adds 1 to the count, since a bool converts to 0 or 1.
  for (const std::string& l : log_lines())
    moves += l.starts_with("CMM=CMM1 driver_move_absolute call_back=0,call_back_count=0,") &&
             l.ends_with(" tip=T1");
  EXPECT_EQ(moves, 2);
}

TEST_F(MeasureTest, CheckDistanceOfZeroIsFourPreHits) {
  Probe p;
  p.prehit = 2.0;
  measure(p);
  // Without a tip the pre-hit of 2 mm is sent alone as 20000 tenths of a micrometre, and four
  // times that gives 80000. Registers take two items each, a write and its response wait, so they
  // sit at even indexes.
  Strings part = probing_part();
  ASSERT_FALSE(part.empty());
  EXPECT_EQ(part[0], W(reg("F116", "0000080000"))[0]);
  EXPECT_EQ(part[2], W(reg("F005", "0000020000"))[0]);
}

TEST_F(MeasureTest, ASecondIdenticalMeasurementSendsNoRegisters) {
  Probe p;
  measure(p, &tip);
  // Clearing the queue does not clear the remembered register values, so what remains is the two
  // moves with their waits. The call-back is still listed twice, since neither measurement has
  // been completed.
  state().StringList.clear();
  measure(p, &tip);
  EXPECT_EQ(items(), W("G02X    0.0000Y    0.0000Z    4.0000\r\n") + I("WaitAck:") +
                         I("WaitMove:") + Wait("0.100000") + I("WaitStopped:") +
                         probing_move("G12X    0.0000Y    0.0000Z    0.0000\r\n"));
  EXPECT_EQ(state().CallBackList, (CallBackListT{&callback, &callback}));

  // An 8-bit controller gets the touch speed every time.
  cfg().EightBitController = 1;
  state().StringList.clear();
  measure(p, &tip);
  EXPECT_EQ(probing_part(), Wr(reg("F004", "0000000247")) +
                                probing_move("G12X    0.0000Y    0.0000Z    0.0000\r\n"));
}

TEST_F(MeasureTest, ControllerMode3CollectsEachRegisterAndSendsTheTouchSpeedByG53) {
  cfg().ControllerMode = 3;
  Probe p;
  measure(p, &tip);
  // The first two registers are each followed by an empty write that fetches a response. The touch
  // speed goes out per second in this mode: 1 % of 413 is 4.13, sent as 4, where F004 would carry
  // 247 per minute.
  EXPECT_EQ(probing_part(), W(reg("F116", "0000120000")) + Wr("") + W(reg("F005", "0000040000")) +
                                Wr("") + Wr(reg("F312", "0000010000")) +
                                Wr(reg("F306", "0000010000")) + W("G53X4Y4Z4\r\n") + Wr("") +
                                probing_move("G12X    0.0000Y    0.0000Z    0.0000\r\n"));
  // Mode 3 sends the touch speed again on the next measurement.
  state().StringList.clear();
  measure(p, &tip);
  EXPECT_EQ(probing_part(),
            W("G53X4Y4Z4\r\n") + Wr("") + probing_move("G12X    0.0000Y    0.0000Z    0.0000\r\n"));
}

TEST_F(MeasureTest, RegisterValuesInControllerUnitsAndLimits) {
  // Distances become tenths of a micrometre: with a unitsFactor of 25.4 a check of 1 gives 10000.
  // The 500 in the second row would give 5000000 and is cut to 1000000, while its pre-hit of -7
  // ends at 1. Touch speeds drop the fraction, as in 12.39 x 60 = 743.4, sent as 743.
  struct Case {
    double units, check, prehit, retract, touch;
    unsigned options;
    const char *f116, *f005, *f312, *f004;
  } cases[] = {
      // Host in inches: 0.1 inch is 25400 tenths of a micrometre.
      {1.0, 0.1, 0.1, 0.1, 1, 0, "0000025400", "0000025400", "0000025400", "0000000247"},
      // Distances at most 1000000, never negative; the touch speed at most 800.
      {25.4, 500, -7, 200, 50, 0, "0001000000", "0000000001", "0001000000", "0000000800"},
      // Absolute touch speed: 0 becomes 3 % of MaxSpeed (12.39 per second).
      {25.4, 1, 1, 1, 0, 0x100000, "0000010000", "0000010000", "0000010000", "0000000743"},
      // Absolute touch speed above MaxSpeed: MaxSpeed, then the 800 limit.
      {25.4, 1, 1, 1, 9000, 0x100000, "0000010000", "0000010000", "0000010000", "0000000800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f116);
    state().StringList.clear();
    // A fresh motion state forgets what was sent. The last two rows share their distances, so
    // without this the fourth would omit those registers and the indexes below would be wrong.
    state().motion = MotionState{};
    state().motion.ProbeEnableState = 1;
    host->interface.unitsFactor = c.units;
    host->interface.motionOptions = c.options;
    Probe p;
    p.check = c.check;
    p.prehit = c.prehit;
    p.retract = c.retract;
    p.touch = c.touch;
    measure(p);
    Strings part = probing_part();
    // Five registers of two items each make 10, and the probing move with its three waits adds 4.
    ASSERT_EQ(part.size(), 14u);
    EXPECT_EQ(part[0], W(reg("F116", c.f116))[0]);
    EXPECT_EQ(part[2], W(reg("F005", c.f005))[0]);
    EXPECT_EQ(part[4], W(reg("F312", c.f312))[0]);
    EXPECT_EQ(part[6], W(reg("F306", c.f312))[0]);
    EXPECT_EQ(part[8], W(reg("F004", c.f004))[0]);
  }
}

TEST_F(MeasureTest, AnalogHeadForceIsSentOnceUntilItChanges) {
  cfg().AnalogHead = 1;
  // The force is sent in thousandths, so 0.25 becomes 250 on each axis.
  callback.probingForce = 0.25;
  Probe p;
  measure(p, &tip);
  EXPECT_EQ(items()[0], W("D01\r\nM61X250Y250Z250\r\nD02\r\n")[0]);
  EXPECT_TRUE(logged("CMM=CMM1 driver_measure_point:callback has force = 0.250000 = 250"));
  EXPECT_TRUE(logged("CMM=CMM1 driver_measure_point: Updating probing force to 250"));
  state().StringList.clear();
  measure(p, &tip);
  Strings l = items();
  // The unchanged force must not appear anywhere in the second sequence; the change to 0.3
  // afterwards brings it back as 300.
  EXPECT_EQ(std::count_if(l.begin(), l.end(),
                          [](const std::string& i) { return i.find("M61") != i.npos; }),
            0);
  callback.probingForce = 0.3;
  state().StringList.clear();
  measure(p, &tip);
  EXPECT_EQ(items()[0], W("D01\r\nM61X300Y300Z300\r\nD02\r\n")[0]);
}

TEST_F(MeasureTest, SeparateRetractMoveInsteadOfRetractRegisters) {
  cfg().NeedsDCCRetract = 1;
  Probe p;
  measure(p, &tip);
  // F312 and F306 are left out, and a G02 move to Z = 2, retract 1 plus tip radius 1, does their
  // work. It follows the probing move's waits but comes before the final "WaitEnd:", so the
  // measurement ends after the retract.
  EXPECT_EQ(probing_part(), Wr(reg("F116", "0000120000")) + Wr(reg("F005", "0000040000")) +
                                Wr(reg("F004", "0000000247")) +
                                W("G12X    0.0000Y    0.0000Z    0.0000\r\n") + I("WaitAck:") +
                                I("WaitMove:") + W("G02X    0.0000Y    0.0000Z    2.0000\r\n") +
                                I("WaitAck:") + I("WaitMove:") + I("WaitEnd:"));
}

TEST_F(MeasureTest, UnusableNumbersAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each of the 11 numbers is spoiled in turn while the others stay valid, with negative infinity
  // at even indexes and NaN at odd ones. This shows that every argument is checked, not just the
  // first.
  for (int k = 0; k < 11; ++k) {
    SCOPED_TRACE(k);
    Probe p;
    double* values[] = {&p.point[0],  &p.point[1],  &p.point[2], &p.normal[0],
                        &p.normal[1], &p.normal[2], &p.speed,    &p.touch,
                        &p.prehit,    &p.retract,   &p.check};
    *values[k] = k % 2 ? nan : -inf;
    rec().clear();
    measure(p, &tip);
    EXPECT_TRUE(items().empty());
    EXPECT_TRUE(completed_without_data(&callback));
    EXPECT_EQ(events(EventKind::OperatorMessage).size(), 1u);
    // The refused call-back must not stay listed, or a later wait would complete it a second time.
    EXPECT_TRUE(state().CallBackList.empty());
  }
  // The tip's diameter enters the distances too, so a NaN there has to refuse the measurement
  // although all the Probe values are valid.
  tip.diameter = nan;
  rec().clear();
  measure(Probe{}, &tip);
  EXPECT_TRUE(items().empty());
  EXPECT_TRUE(completed_without_data(&callback));
  state().bReplyPending = 0;
  EXPECT_TRUE(ctl.writes().empty());
}

TEST_F(MeasureTest, AProbingMoveTheConversionCannotExpressAnswersAtOnce) {
  // In inches, 8e306 overflows on the way to millimetres; the approach 2e306
  // nearer does not.
  host->interface.unitsFactor = 1.0;
  CKLVinterface move{0};
  double target[3] = {0, 0, 0};
  driver_move_absolute(&move, target, nullptr, 50);
  Probe p;
  // A double ends near 1.798e308. The point gives 8e306 x 25.4 = 2.03e308, which overflows; the
  // approach lies at 8e306 - 2e306 = 6e306, and 6e306 x 25.4 = 1.52e308 still fits.
  p.point[0] = 8e306;
  p.normal[0] = -1;
  p.normal[2] = 0;
  p.prehit = 2e306;
  rec().clear();
  measure(p);
  EXPECT_TRUE(completed_without_data(&callback));
  EXPECT_EQ(events(EventKind::OperatorMessage).size(), 1u);
  Strings l = items();
  EXPECT_EQ(std::count_if(l.begin(), l.end(),
                          [](const std::string& i) { return i.find("G12") != i.npos; }),
            0);
  // The earlier move is still completed by the approach's final wait.
  EXPECT_EQ(l.back(), "WaitEnd:");
  // Exactly one final wait may remain. None would leave the earlier move's call-back unanswered
  // for good, and the measurement's own is answered already and so is missing from the list.
  EXPECT_EQ(std::count(l.begin(), l.end(), "WaitEnd:"), 1);
  EXPECT_EQ(state().CallBackList, CallBackListT{&move});
  EXPECT_EQ(state().LastMoveCallBack, &move);
}

TEST_F(MeasureTest, RetractDistanceIsSentWhenTheHostChangesIt) {
  host->head.retractDistance = 2.5;
  update_retract();
  // 2.5 mm is 25000 tenths of a micrometre, and the register is written between "D01" and "D02".
  EXPECT_EQ(items(), Wr("D01 \r\n") + Wr(reg("F300", "0000025000")) + Wr("D02 \r\n"));
  EXPECT_TRUE(logged("CMM=CMM1 Setting retract to 2.500000 (25000)."));
  state().StringList.clear();
  update_retract();  // unchanged
  EXPECT_TRUE(items().empty());

  // The response wait follows the register even where the others have none.
  state().bWaitResponseAfterWrite = 0;
  cfg().UseOldRetractCommand = 1;
  host->head.retractDistance = 10;
  update_retract();
  EXPECT_EQ(items(), W("D01 \r\n") + Wr(reg("F063", "0000045974")) + W("D02 \r\n"));

  state().StringList.clear();
  // A distance of 0 sends nothing, and neither does a changed distance once ControllerMode is 4.
  host->head.retractDistance = 0;
  update_retract();
  host->head.retractDistance = 3;
  cfg().ControllerMode = 4;
  update_retract();
  EXPECT_TRUE(items().empty());
}

TEST_F(MeasureTest, ProbeEnableFollowsTheIgnoreMotionErrorsEntry) {
  update_probe_enable();
  // The second call sees the same state and queues nothing, so the upkeep can be called repeatedly
  // without filling the queue.
  update_probe_enable();
  EXPECT_EQ(items(), Wr("M14\r\n"));
  EXPECT_TRUE(logged("CMM=CMM1 IGNOREMOTIONERRORS is cleared, enabling probe"));
  // The entry is read from the active arm's data, so the arm is switched together with the flag.
  host->interface.activeArm = 1;
  host->interface.armData[1].ignoreMotionErrors = 1;
  update_probe_enable();
  update_probe_enable();
  EXPECT_EQ(items(), Wr("M14\r\n") + Wr("M13\r\n"));
  EXPECT_TRUE(logged("CMM=CMM1 IGNOREMOTIONERRORS is set, disabling probe"));

  // The head's probe flag disables the probe only in DCC mode.
  host->interface.armData[1].ignoreMotionErrors = 0;
  host->head.probeFlag = 1;
  state().dcc = 1;
  update_probe_enable();
  // The reason for disabling changes from the arm's entry to the head's flag, but the probe stays
  // disabled. Four items are the two earlier commands with their response waits, so nothing was
  // added.
  EXPECT_EQ(items().size(), 4u);
  state().dcc = 0;
  update_probe_enable();
  EXPECT_EQ(items(), Wr("M14\r\n") + Wr("M13\r\n") + Wr("M14\r\n"));

  // Not handled with an RDS head alone, nor with the older commands.
  state().StringList.clear();
  host->interface.armData[1].ignoreMotionErrors = 1;
  cfg().RDSHead = 1;
  update_probe_enable();
  // The RDS setting is taken back before the older commands are tried, so each setting is shown to
  // suppress the upkeep by itself.
  cfg().RDSHead = 0;
  cfg().UseOldMotionCmd = 1;
  update_probe_enable();
  EXPECT_TRUE(items().empty());
}

}  // namespace
}  // namespace motiontest
