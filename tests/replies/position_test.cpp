// Position readout, the host's position and manual-mode questions, and the
// report of hits to the host.
#include <gtest/gtest.h>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/driver_extras.h"
#include "driver/host_api/request_kinds.h"
#include "driver/replies/replies.h"
#include "driver/replies/single_requests.h"
#include "driver/settings/settings.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;
using vextest::DriverFixture;
using Strings = std::vector<std::string>;

// Each test picks manual or DCC mode through the status string it hands to gpib, and then checks
// three things: the events the host received, the lines written to the controller, and the driver
// state left behind.
class PositionTest : public DriverFixture {
 protected:
  // The link has to be up before the answers are scripted. D16 returns the given status, and the
  // idle reply makes a position read yield 1,2,3, the point many tests below look for. The log is
  // cleared last so that start-up lines cannot satisfy a later logged() check.
  void gpib(const std::string& status) {
    bring_up_gpib();
    ctl.answer("D16\r\n", status);
    ctl.set_idle_reply("ZEISS0", "1.0,2.0,3.0\r\n");
    clear_log();
  }
};

TEST_F(PositionTest, ReadPositionInGpibManualModeIsAnsweredOnTheNextTick) {
  // The second character of the status carries the mode here: with an underscore the driver acts
  // as in manual mode, with the X used in the next test as in DCC mode.
  gpib("?_@????????@???????\r\n");
  CKLVinterface cb;
  state().reportedHeadAngles = Point3D(15, 30, 0);
  // The call only records the request. The driver keeps the pointer to cb until the tick answers
  // it, so cb has to live at least that long.
  driver_read_position(&cb, nullptr);
  EXPECT_TRUE(events(EventKind::StorePoint).empty());
  EXPECT_EQ(state().OperationState, kOpReadPosition);
  EXPECT_EQ(state().CurrentCallBack, &cb);
  // One tick is enough while a read is pending; without an operation the position is read only on
  // the tenth tick.
  tick();
  auto points = events(EventKind::StorePoint);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].target, &cb);
  EXPECT_EQ(*points[0].xyz, (std::array<double, 3>{1, 2, 3}));
  EXPECT_FALSE(points[0].ijk);
  EXPECT_DOUBLE_EQ(points[0].rotaryAngle, 0.0);
  // The angle pair is x and y of the reported head angles; the third component is not passed on.
  EXPECT_EQ(*points[0].ab, (std::array<double, 2>{15, 30}));
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(state().CurrentCallBack, nullptr);
  EXPECT_TRUE(logged("CMM=CMM1 Store point read position 0"));
  // Manual mode: the host's machine follows the position.
  EXPECT_EQ(host->machine.machinePosition, Point3D(1, 2, 3));
}

TEST_F(PositionTest, ReadPositionInDccModeAnswersAtOnceWithTheMachinePosition) {
  gpib("?X@????????@???????\r\n");
  CKLVinterface cb;
  // This differs from the scripted 1,2,3, so the result proves that the answer came from the
  // host's machine and not from a controller read. No tick is needed.
  host->machine.machinePosition = Point3D(4, 5, 6);
  driver_read_position(&cb, nullptr);
  auto points = events(EventKind::StorePoint);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(*points[0].xyz, (std::array<double, 3>{4, 5, 6}));
  EXPECT_DOUBLE_EQ(points[0].rotaryAngle, -9876.54);
  // The log shows the call-back's address in hexadecimal, which changes from run to run, so the
  // expected line is built from the address of cb.
  EXPECT_TRUE(logged("CMM=CMM1 driver_read_position call_back=" + [&] {
    char b[32];
    std::snprintf(b, sizeof b, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&cb)));
    return std::string(b);
  }() + ",call_back_count=0,strlist_count=0 tip=NONE"));
}

TEST_F(PositionTest, ReadPositionOverRs232UsesTheStoredPositions) {
  bring_up_rs232();
  ctl.clear_writes();
  CKLVinterface cb;
  // Two different positions tell the sources apart: with dcc at 0 the read returns CurrentPosition
  // (7,8,9), with dcc at 1 the machine position (1,1,1).
  state().CurrentPosition = Point3D(7, 8, 9);
  host->machine.machinePosition = Point3D(1, 1, 1);
  driver_read_position(&cb, nullptr);
  state().dcc = 1;
  driver_read_position(&cb, nullptr);
  auto points = events(EventKind::StorePoint);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(*points[0].xyz, (std::array<double, 3>{7, 8, 9}));
  EXPECT_EQ(*points[1].xyz, (std::array<double, 3>{1, 1, 1}));
  EXPECT_TRUE(ctl.writes().empty());
}

TEST_F(PositionTest, InManualOverRs232SendsNothing) {
  bring_up_rs232();
  ctl.clear_writes();
  clear_log();
  EXPECT_EQ(driver_in_manual(), 1);
  EXPECT_TRUE(logged("CMM=CMM1 in_manual= TRUE"));
  // Over RS-232 the dcc flag alone decides the answer, so changing it is enough to turn 1 into 0.
  state().dcc = 1;
  EXPECT_EQ(driver_in_manual(), 0);
  EXPECT_TRUE(logged("CMM=CMM1 in_manual= FALSE"));
  EXPECT_TRUE(ctl.writes().empty());
  EXPECT_TRUE(
      logged("CMM=CMM1 driver_in_manual call_back=0,call_back_count=0,strlist_count=0 "
             "tip=NONE"));
}

TEST_F(PositionTest, InManualOverGpibAsksForTheStatus) {
  gpib("?_@????????@???????\r\n");
  EXPECT_EQ(driver_in_manual(), 1);
  // Over GPIB the mode is not taken from the stored flag alone: one D16 goes out and its reply
  // decides.
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{"D16\r\n"});
  EXPECT_TRUE(logged("CMM=CMM1 get_status:str=?_@????????@???????\r"));
}

TEST_F(PositionTest, GpibPositionIsReadEveryTenthTick) {
  gpib("?_@????????@???????\r\n");
  // Nine ticks must pass without a read and the tenth must make exactly one, so both sides of the
  // limit are checked.
  tick(9);
  EXPECT_EQ(ctl.reads("ZEISS0"), 0);
  tick();
  EXPECT_EQ(ctl.reads("ZEISS0"), 1);
  auto readouts = events(EventKind::UpdateReadouts);
  ASSERT_EQ(readouts.size(), 1u);
  EXPECT_EQ(*readouts[0].xyz, (std::array<double, 3>{1, 2, 3}));
  // The readout update is addressed to the host's machine, as no call-back asked for this
  // position.
  EXPECT_EQ(readouts[0].target, &host->machine);
  EXPECT_TRUE(
      logged("CMM=CMM1 update_readouts(). 1.000000,2.000000,3.000000. A=0.000000, B=0.000000"));
}

TEST_F(PositionTest, PositionRequestByHeadAndMode) {
  gpib("?_@????????@???????\r\n");
  state().OperationState = kOpManualScan;
  CKLVinterface scan;
  // The call-back and the operation state are set by hand and belong together: the state makes
  // each tick deliver a position, the call-back says to whom.
  hold_single(SingleKind::ManualScan, &scan);
  tick();
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{});
  // On the first tick the position was read without any request being written. With mode 4 a D17
  // goes out first.
  cfg().ControllerMode = 4;
  tick();
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{"D17\r\n"});
  // ControllerMode is still 4, so this shows that the DSEHead setting takes precedence: the
  // request becomes D0,0 instead of a second D17.
  cfg().DSEHead = 1;
  tick();
  EXPECT_EQ(ctl.writes_to("ZEISS0"), (Strings{"D17\r\n", "D0,0\r\n"}));
  // A manual scan keeps its call-back and receives every position.
  EXPECT_EQ(events(EventKind::StorePoint).size(), 3u);
  EXPECT_EQ(state().CurrentCallBack, &scan);
}

// A read made during a manual scan is answered by the next position, and the
// scan goes on receiving every position after it.
TEST_F(PositionTest, ReadDuringAManualScanLeavesTheScanRunning) {
  gpib("?_@????????@???????\r\n");
  CKLVinterface scan(kKindManualScan), read(kKindPosition);
  driver_begin_manual_scan(&scan, nullptr, nullptr, nullptr);
  driver_read_position(&read, nullptr);
  tick();
  auto points = events(EventKind::StorePoint);
  // One position reading serves both call-backs, the single read first and then the scan.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].target, &read);
  EXPECT_EQ(points[1].target, &scan);
  EXPECT_EQ(*points[0].xyz, (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(state().OperationState, kOpManualScan);
  // Once answered, the read is no longer held by the driver, while the scan's call-back stays in
  // use.
  EXPECT_EQ(vexlink_holds_call_back(&read), 0);
  tick(2);
  // Two more ticks add one point each for the scan: 2 + 2 = 4. The finished read gets nothing
  // more.
  EXPECT_EQ(events(EventKind::StorePoint).size(), 4u);
  driver_end_manual_scan();
  EXPECT_EQ(events(EventKind::SetStatusFlag).size(), 3u);
  EXPECT_EQ(rec().last(EventKind::SetStatusFlag)->target, &scan);
  EXPECT_EQ(state().OperationState, kOpIdle);
}

TEST_F(PositionTest, StartUpCompletesOnTheFirstIdleTickAfterHoming) {
  gpib("?_@????????@???????\r\n");
  state().OperationState = kOpStartup;
  // Both conditions are set by hand: the operation is still the start-up, and homing is done. A
  // single tick then reports completion once and returns to idle.
  state().bHomed = 1;
  tick();
  EXPECT_EQ(rec().count(EventKind::StartupComplete), 1);
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{"D17\r\n"});
  EXPECT_EQ(rec().last(EventKind::StatusMessage)->id, 5507);
}

TEST_F(PositionTest, AskHomeKeepsTheTimerOutOfTheSequencer) {
  gpib("?_@????????@???????\r\n");
  state().bAskHomeActive = 1;
  // The queued entry is the probe: had the tick run the sequencer, the entry could have been taken
  // off the list.
  state().StringList = {"RequestSerialPoll:"};
  tick();
  EXPECT_EQ(state().StringList.size(), 1u);
}

TEST_F(PositionTest, ManualHitForARequestCarriesItsVector) {
  gpib("?_@????????@???????\r\n");
  CKLVinterface cb;
  hold_single(SingleKind::ManualHit, &cb);
  state().OperationState = kOpManualHit;
  // The hit is placed in the state as if its line had already arrived, so notifying with 0
  // processes it without a read.
  state().HitLine = "5.0,6.0,7.0";
  state().replies.HitVector = Point3D(0, 0, -1);
  state().replies.bStatusVectorValid = 1;
  controller_notify(0);
  auto points = events(EventKind::StorePoint);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(*points[0].xyz, (std::array<double, 3>{5, 6, 7}));
  EXPECT_EQ(*points[0].ijk, (std::array<double, 3>{0, 0, -1}));
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(state().CurrentCallBack, nullptr);
  auto delays = events(EventKind::Delay);
  ASSERT_EQ(delays.size(), 1u);
  EXPECT_EQ(delays[0].ints.at(0), 100);  // BeepPause
}

TEST_F(PositionTest, JogBoxHitWithoutARequestGoesToTheHost) {
  gpib("?_@????????@???????\r\n");
  cfg().UsePositionForVector = 1;
  cfg().vectorOffset = 9;  // beyond the history: its last entry
  state().replies.bStatusVectorValid = 0;
  // Index 5 is the last entry. The vector runs from the hit to that position: (0,3,0) - (0,0,0) =
  // (0,3,0), divided by its length 3 gives (0,1,0). The status vector is marked invalid so that it
  // cannot supply the direction.
  state().replies.PositionHistory[5] = Point3D(0, 3, 0);
  state().HitLine = "0.0,0.0,0.0";
  controller_notify(0);
  auto hits = events(EventKind::AddManualHit);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(*hits[0].ijk, (std::array<double, 3>{0, 1, 0}));
  EXPECT_TRUE(
      logged("CMM=CMM1 send manual hit 0.000000, 0.000000, 0.000000, 0.000000, "
             "1.000000, 0.000000"));
}

TEST_F(PositionTest, JogBoxHitCarriesTheCommandedAnglesOnlyWithAnRdsHead) {
  gpib("?_@????????@???????\r\n");
  state().commandedHeadAngles = Point3D(90, 45, 0);
  state().last_rotab = 12.5;
  state().HitLine = "0.0,0.0,0.0";
  // HitLine is set once and serves both rounds. The recorder is cleared each time so that the
  // count of one hit applies to that round alone.
  for (int rds : {1, 0}) {
    cfg().RDSHead = rds;
    rec().clear();
    controller_notify(0);
    auto hits = events(EventKind::AddManualHit);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].target, &host->machine);
    // The reported angles are those the conversion of the hit left.
    const Point3D& reported = state().reportedHeadAngles;
    EXPECT_EQ(*hits[0].ab, rds ? (std::array<double, 2>{90, 45})
                               : (std::array<double, 2>{reported.x, reported.y}));
    // The rotary angle comes from last_rotab in both rounds, whatever the head.
    EXPECT_DOUBLE_EQ(hits[0].rotaryAngle, 12.5);
    EXPECT_EQ(hits[0].ints, (std::vector<int>{1, -1, 0, 0}));
  }
}

TEST_F(PositionTest, PendingListWithoutAMeasurementIsEmptied) {
  gpib("?_@????????@???????\r\n");
  CKLVinterface a, b;
  // Neither call-back is a measurement, so the search for one runs through the whole list: both
  // are answered and removed, and the hit is not passed on as a manual hit either.
  state().CallBackList = {&a, &b};
  state().HitLine = "0.0,0.0,0.0";
  controller_notify(0);
  EXPECT_TRUE(state().CallBackList.empty());
  EXPECT_EQ(events(EventKind::StorePoint).size(), 2u);
  EXPECT_TRUE(events(EventKind::AddManualHit).empty());
}

TEST_F(PositionTest, NotifyWithAUnitReadsItsReply) {
  gpib("?_@????????@???????\r\n");
  ctl.push_reply("ZEISS0", "OK\r\n");
  // A non-zero unit makes the notification read that unit once; with 0, as in the tests above, the
  // hit already stored is processed.
  controller_notify(state().ControllerUnit);
  EXPECT_EQ(ctl.reads("ZEISS0"), 1);
  EXPECT_TRUE(logged("CMM=CMM1 Ibrd:str=OK\r"));
}

}  // namespace
