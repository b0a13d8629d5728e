// Manual mode requests, manual hits and scans, the stop sequence over both
// links and its variants, and circular moves.
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "driver/host_api/clock.h"
#include "driver/host_api/driver_extras.h"
#include "tests/motion/motion_fixture.h"

namespace motiontest {
namespace {

// Scripted answer to "D16\r\n". With it a queued "WaitEnd:" finds the move finished and completes
// the requests that wait for it.
const std::string kStandstill = "?_@????????@???????\r\n";

class ManualTest : public MotionTest {
 protected:
  // Queues one absolute move, whose last item is "WaitEnd:". Without a call-back it still leaves
  // work pending, which is all some tests need.
  void move(CKLVinterface* cb = nullptr) {
    double p[3] = {1, 2, 3};
    driver_move_absolute(cb, p, nullptr, 50);
  }
  // go_manual's items over GPIB.
  Strings manual_gpib() const { return Nr("D17 \r\n") + Nr("D02 \r\n"); }
  // Requests are told apart by address, so the contents of these objects do not matter here.
  CKLVinterface cb1, cb2;
};

TEST_F(ManualTest, GoManualWithNothingPendingAnswersAtOnceWithThePosition) {
  // Position, dcc and operation state all start away from their expected end values, so each check
  // below proves a change.
  state().CurrentPosition = Point3D(4, 5, 6);
  state().dcc = 1;
  state().OperationState = kOpManualHit;
  driver_go_manual(&cb1);
  auto s = stores(&cb1);
  ASSERT_EQ(s.size(), 1u);
  ASSERT_TRUE(s[0].xyz);
  EXPECT_EQ(*s[0].xyz, (std::array<double, 3>{4, 5, 6}));
  EXPECT_FALSE(s[0].ijk);
  EXPECT_EQ(s[0].rotaryAngle, -9876.54);
  EXPECT_EQ(state().OperationState, kOpIdle);
  // Nothing is left to wait for, so the request is answered within the call and not kept.
  EXPECT_EQ(state().CurrentCallBack, nullptr);
  // go_manual: "G96" at once, the change to manual mode queued.
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{"G96\r\n"});
  EXPECT_EQ(items(), manual_gpib() + Wr("M14\r\n"));
  EXPECT_EQ(state().dcc, 0);
}

TEST_F(ManualTest, GoManualWithWorkPendingWaitsForTheQueue) {
  move(&cb1);
  Strings before = items();
  driver_go_manual(&cb2);
  // The move's own "WaitEnd:" stays, and the request adds a second one behind it. The commands for
  // manual mode are not queued yet, as they would overtake nothing but still belong after the
  // move.
  EXPECT_EQ(items(), before + I("WaitEnd:"));
  EXPECT_EQ(state().OperationState, kOpGoManual);
  EXPECT_EQ(state().CurrentCallBack, &cb2);
  EXPECT_TRUE(stores(&cb2).empty());
}

TEST_F(ManualTest, GoManualOnAnIdleQueueIsCompletedByTheWaitEndItQueues) {
  // A move whose items have all been worked, still waiting for its end.
  ctl.answer("D16\r\n", kStandstill);
  // With no reply outstanding, the queue is worked inside the driver_go_manual call itself, so the
  // "WaitEnd:" it adds is queued and finished before the call returns.
  state().bReplyPending = 0;
  state().dcc = 1;
  state().LastMoveCallBack = &cb1;
  // The held move is what keeps the request from being answered at once, although the queue is
  // empty. Both fields have to name the same move.
  state().CallBackList = {&cb1};
  driver_go_manual(&cb2);
  EXPECT_TRUE(completed_without_data(&cb1));
  // Ended through the queue, the request gets no position, unlike the immediate answer of the
  // first test.
  EXPECT_TRUE(completed_without_data(&cb2));
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(state().CurrentCallBack, nullptr);
  EXPECT_EQ(state().dcc, 0);
}

TEST_F(ManualTest, JogSpeedBeyondTheIntRangeIsTheLargestWholeNumber) {
  // 100 per cent of a MaxSpeed of 1e12 units per second.
  cfg().JOGSpeed = 100;
  // Converting a double beyond the range of int is undefined in C++, so the speed has to be capped
  // before it is formatted. Both command forms must show 2147483647, the largest 32-bit int.
  cfg().MaxSpeed = 1e12;
  state().dcc = 1;
  set_jog_speed(1);
  // Switches to the older command form; the items of both calls stay in the queue and are compared
  // together.
  cfg().UseOldMotionCmd = 1;
  set_jog_speed(1);
  EXPECT_EQ(items(),
            W("G53X2147483647Y2147483647Z2147483647\r\n") + Wr("D25\r\nF001=+2147483647\r\n"));
}

TEST_F(ManualTest, ManualHitAndScans) {
  driver_manual_hit(&cb1, nullptr, nullptr, nullptr);
  EXPECT_EQ(state().CurrentCallBack, &cb1);
  EXPECT_EQ(state().OperationState, kOpManualHit);
  // The scan takes over CurrentCallBack while the manual hit is kept elsewhere, so ending the scan
  // can return to the hit's operation state.
  driver_begin_manual_scan(&cb2, nullptr, nullptr, nullptr);
  EXPECT_EQ(state().CurrentCallBack, &cb2);
  EXPECT_EQ(state().OperationState, kOpManualScan);
  driver_end_manual_scan();
  EXPECT_EQ(state().CurrentCallBack, nullptr);
  // The manual hit asked for before the scan still waits for its hit.
  EXPECT_EQ(state().OperationState, kOpManualHit);
  EXPECT_EQ(vexlink_holds_call_back(&cb1), 1);
  EXPECT_EQ(vexlink_holds_call_back(&cb2), 0);
  auto flags = events(EventKind::SetStatusFlag);
  ASSERT_EQ(flags.size(), 3u);
  // Pairs of flag id and value, in the order sent. All three go to the scan's call-back and none
  // to the waiting hit.
  int want[3][2] = {{2, 1}, {1, 0}, {0x10, 0}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(flags[k].target, &cb2);
    EXPECT_EQ(flags[k].id, want[k][0]);
    EXPECT_EQ(flags[k].ints, std::vector<int>{want[k][1]});
  }
  EXPECT_TRUE(items().empty());
  // A scan on its own ends in idle.
  driver_stop_probe();
  driver_begin_manual_scan(&cb2, nullptr, nullptr, nullptr);
  driver_end_manual_scan();
  EXPECT_EQ(state().OperationState, kOpIdle);
  // Three flags for each of the two scans; the stop in between adds none.
  EXPECT_EQ(events(EventKind::SetStatusFlag).size(), 6u);
}

// A second single request of a kind takes the first one's place; the first
// is ended for the host with why, in the way that cannot be taken for done.
struct ReplaceCase {
  // Becomes part of the test's name, for which GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; they reach the driver
  // state through state().
  void (*make)(CKLVinterface* cb);
  const char* kind;  // as the log line names it
  bool completed;    // a StorePoint without data follows
  size_t flags;      // the scan's end flags
};

class ReplaceTest : public ManualTest, public ::testing::WithParamInterface<ReplaceCase> {};

// Makes the same kind of request three times, twice for cb1 and once for cb2. Only the change of
// call-back may end a request, and it must end exactly one. How the host learns of it depends on
// the kind: a completion without data, scan flags, or the listener alone.
TEST_P(ReplaceTest, TheEarlierEndsAsReplaced) {
  const ReplaceCase& c = GetParam();
  ctl.answer("D16\r\n", kStandstill);
  cfg().RDSHead = 1;
  move();  // work pending, for the change to manual mode
  // Each event is copied, so it can be checked after the listener call has returned.
  std::vector<std::pair<const void*, vexlink_request_end>> ends;
  vexlink_set_request_end_listener(
      [](const vexlink_request_end* e, void* heard) {
        // The listener is a plain function, so the vector reaches it through the user pointer
        // given at registration.
        static_cast<decltype(ends)*>(heard)->push_back({e->call_back, *e});
      },
      &ends);
  c.make(&cb1);
  c.make(&cb1);  // the same request again replaces nothing
  EXPECT_TRUE(ends.empty());
  // Leaves only the lines written by the replacing request.
  clear_log();
  c.make(&cb2);
  // Unregistered before the first ASSERT below: a failing one returns at once and would leave the
  // driver with a pointer to a vector that no longer exists.
  vexlink_set_request_end_listener(nullptr, nullptr);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].first, &cb1);
  EXPECT_EQ(ends[0].second.cause, VEXLINK_END_REPLACED);
  EXPECT_EQ(ends[0].second.completed, c.completed ? 1 : 0);
  EXPECT_EQ(stores(&cb1).size(), c.completed ? 1u : 0u);
  if (c.completed) {
    EXPECT_TRUE(completed_without_data(&cb1));
  }
  EXPECT_EQ(events(EventKind::SetStatusFlag).size(), c.flags);
  char line[160];
  // The log names call-backs by address in hex without a prefix, so the expected line can only be
  // built at run time.
  std::snprintf(line, sizeof line, "CMM=CMM1 %s %lx replaced by %lx", c.kind,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&cb1)),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&cb2)));
  EXPECT_TRUE(logged(line)) << log_text();
  EXPECT_EQ(vexlink_holds_call_back(&cb1), 0);
  EXPECT_EQ(vexlink_holds_call_back(&cb2), 1);
  // The replacing request is held and still unanswered.
  EXPECT_TRUE(stores(&cb2).empty());
}

// Only a read position and a manual hit are also completed by a StorePoint without data. A scan
// ends with its three flags; go manual and a head rotation reach the host through the listener
// alone.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReplaceTest,
    ::testing::Values(ReplaceCase{"ReadPosition",
                                  [](CKLVinterface* cb) {
                                    // Makes the read a manual mode one, whatever the move queued
                                    // before it left in dcc.
                                    state().dcc = 0;
                                    driver_read_position(cb, nullptr);
                                  },
                                  "read position", true, 0},
                      ReplaceCase{"GoManual", [](CKLVinterface* cb) { driver_go_manual(cb); },
                                  "go manual", false, 0},
                      ReplaceCase{"ManualHit",
                                  [](CKLVinterface* cb) {
                                    driver_manual_hit(cb, nullptr, nullptr, nullptr);
                                  },
                                  "manual hit", true, 0},
                      ReplaceCase{"ManualScan",
                                  [](CKLVinterface* cb) {
                                    driver_begin_manual_scan(cb, nullptr, nullptr, nullptr);
                                  },
                                  "manual scan", false, 3},
                      ReplaceCase{"HeadTurn",
                                  [](CKLVinterface* cb) {
                                    // Static, so the pointer stays valid while the driver holds
                                    // the request, and all three calls pass the same tip.
                                    static CKLVtip_data tip;
                                    driver_move_ph9(cb, &tip);
                                  },
                                  "head rotation", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The request queues nothing: the host gets the three flags and a completion without data within
// the call. Without a call-back there is nobody to tell, and no event is recorded.
TEST_F(ManualTest, DccScanIsAnsweredAtOnce) {
  driver_begin_dcc_scan(&cb1, nullptr);
  EXPECT_EQ(events(EventKind::SetStatusFlag).size(), 3u);
  EXPECT_TRUE(completed_without_data(&cb1));
  rec().clear();
  driver_begin_dcc_scan(nullptr, nullptr);
  EXPECT_TRUE(rec().events().empty());
  EXPECT_TRUE(items().empty());
}

TEST_F(ManualTest, StopSequenceOverGpib) {
  // Gives the stop one of each to drop: a queued move in the call-back list, a sent hit and a
  // current request.
  move(&cb1);
  state().request.SentHitCount = 1;
  state().CurrentCallBack = &cb2;
  // Removes what the move itself sent, so that the writes counted below come from the stop.
  ctl.clear_writes();
  driver_stop_probe();
  EXPECT_EQ(items(), W("D98\r\n") + Wait("3.000000") + manual_gpib() + W("D22\r\n") +
                         Wait("3.000000") + W("D71\r\n") + Wait("0.200000") + N("D99\r\n") +
                         Wait("0.200000") + N("D90\r\n") + Wait("0.200000") + manual_gpib() +
                         W("D16\r\n") + Wait("0.200000") + W("D17\r\n") + I("WaitEndStop:"));
  // "G96" bypasses the queue. The sequence changes to manual mode twice, so it goes out twice
  // before any queued item is worked.
  EXPECT_EQ(ctl.writes_to("ZEISS0"), (Strings{"G96\r\n", "G96\r\n"}));
  DriverState& s = state();
  EXPECT_TRUE(s.CallBackList.empty());
  EXPECT_EQ(s.LastMoveCallBack, nullptr);
  EXPECT_EQ(s.CurrentCallBack, nullptr);
  EXPECT_EQ(s.request.SentHitCount, 0);
  EXPECT_EQ(s.OperationState, kOpIdle);
  // Stays 1 while "WaitEndStop:" is still queued, and is what turns a further stop into a mere log
  // line.
  EXPECT_EQ(s.motion.bStopping, 1);
  EXPECT_EQ(s.dcc, 0);
  // The dropped requests are not completed.
  EXPECT_TRUE(events(EventKind::StorePoint).empty());

  // A second stop before "WaitEndStop:" is reached only logs.
  const Strings queued = items();
  clear_log();
  // The logged strlist_count of 22 is the length of the first stop's sequence, which this call
  // leaves untouched.
  driver_stop_probe();
  EXPECT_EQ(items(), queued);
  EXPECT_EQ(
      count_logged(
          "CMM=CMM1 driver_stop_probe call_back=0,call_back_count=0,strlist_count=22 tip=NONE"),
      1);
  EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(ManualTest, StopSequenceVariants) {
  const std::string jog = std::to_string(state().JogBoxUnit);
  // Recovery variant with the jog-box keyboard and a jog speed.
  cfg().MC550Recovery = 1;
  cfg().KeyBoardJogBox = 1;
  cfg().JOGSpeed = 50;
  // Without a DCC move the stop would only drop the requests and queue nothing.
  state().dcc = 1;
  driver_stop_probe();
  // Compared with the plain GPIB sequence, "D98" and its pause are gone, a jog speed command
  // replaces "D17" in both changes to manual mode, and a write to the jog-box unit takes the place
  // of the closing "D16" and "D17".
  EXPECT_EQ(items(), W("G53X206Y206Z206\r\n") + Nr("D02 \r\n") + W("D22\r\n") + Wait("3.000000") +
                         W("D71\r\n") + Wait("0.200000") + N("D99\r\n") + Wait("0.200000") +
                         N("D90\r\n") + Wait("0.200000") + W("G53X206Y206Z206\r\n") +
                         Nr("D02 \r\n") + Strings{"WriteGPIB:" + jog + "," + kEsc + "S2\r\n"} +
                         I("WaitEndStop:"));

  // Older commands: no "G96", no first change to manual mode.
  state().StringList.clear();
  // Undoes the first stop; with the flag still set the second call would only log.
  state().motion.bStopping = 0;
  // Clears the recovery, keyboard and jog speed settings, so that this variant starts from the
  // defaults.
  settings_reset_defaults();
  cfg().UseOldMotionCmd = 1;
  cfg().ControllerMode = 4;
  state().dcc = 1;
  ctl.clear_writes();
  driver_stop_probe();
  EXPECT_EQ(items(), W("D98\r\n") + Wait("3.000000") + N("D99\r\n") + Wait("0.200000") +
                         N("D90\r\n") + Wait("0.200000") + Nr("D02 \r\n") + W("D16\r\n") +
                         Wait("0.200000") + I("WaitEndStop:"));
  EXPECT_TRUE(ctl.writes().empty());
}

TEST_F(ManualTest, StopSequenceOverRs232) {
  cfg().RS232CMM = 1;
  // The unit appears as the 0 in "WriteGPIB_ETX:0" and "WaitResponse:0". The queue items keep
  // their GPIB names over the serial link, and no port is opened here.
  state().ControllerUnit = 0;
  state().bWaitResponseAfterWrite = 0;
  state().dcc = 1;
  driver_stop_probe();
  const Strings manual = {"WriteGPIB_ETX:0,D02\r\nD33,20,0\r\nD001\r\nD002\r\nD001\r\nD002\r\n",
                          "WaitResponse:0"};
  // There is no leading "D98", and "D099" and "D090" share one write where GPIB sends two with a
  // pause after each.
  EXPECT_EQ(items(), manual + W("D22\r\n") + Wait("3.000000") + W("D71\r\n") + Wait("0.200000") +
                         W("D099\r\nD090\r\nD16S1\r\n") + Wait("0.200000") + W("D16\r\n") + manual +
                         W("D16\r\n") + Wait("0.200000") + W("D17\r\n") + I("WaitEndStop:"));
}

TEST_F(ManualTest, StopInManualModeOnlyDropsTheRequests) {
  state().StringList = {"WaitEnd:"};
  state().CallBackList = {&cb1};
  state().OperationState = kOpManualScan;
  driver_stop_probe();
  EXPECT_TRUE(items().empty());
  EXPECT_TRUE(state().CallBackList.empty());
  EXPECT_EQ(state().OperationState, kOpIdle);
  // No stop sequence was queued, so no "WaitEndStop:" would ever clear the flag; left at 1 it
  // would block the next real stop.
  EXPECT_EQ(state().motion.bStopping, 0);
}

TEST_F(ManualTest, StopDuringTheStartUpOrHomingStopsTheController) {
  // The start-up programme and the homing run move without a DCC move.
  for (bool startup : {true, false}) {
    SCOPED_TRACE(startup ? "start-up" : "homing");
    state().StringList = {"AskHome:"};
    // The first pass leaves this at 1, which would make the second stop only log.
    state().motion.bStopping = 0;
    state().dcc = 0;
    // Each pass sets just one of the two conditions, so each has to be enough by itself while dcc
    // is 0.
    state().OperationState = startup ? kOpStartup : kOpIdle;
    state().bHomingActive = startup ? 0 : 1;
    driver_stop_probe();
    Strings got = items();
    ASSERT_FALSE(got.empty());
    // The old "AskHome:" is gone: the stop empties the queue before adding its own items.
    EXPECT_EQ(got.front(), W("D98\r\n").front());
    EXPECT_EQ(got.back(), "WaitEndStop:");
    EXPECT_EQ(state().OperationState, kOpIdle);
    EXPECT_EQ(state().bHomingActive, 0);
    EXPECT_EQ(state().motion.bStopping, 1);
  }
}

TEST_F(ManualTest, StopPausesRunFromTheStopNotFromADroppedWait) {
  // A pause of a dropped sequence was running.
  state().request.WaitUntil = vex::clock::now_ms() + 60000;
  state().request.MoveStartUntil = vex::clock::now_ms() + 60000;
  state().dcc = 1;
  ctl.answer("D16\r\n", kStandstill);
  // Lets the queue run within the call, so that "D98" is sent and the pause begins before the
  // checks.
  state().bReplyPending = 0;
  driver_stop_probe();
  // "D98" went out and the first pause started now.
  EXPECT_EQ(ctl.writes_to("ZEISS0").at(0), "D98\r\n");
  // A running pause stays at the front of the queue until its time is over.
  EXPECT_EQ(state().StringList.front(), "Wait:3.000000");
  EXPECT_EQ(state().request.WaitUntil, vex::clock::now_ms() + 3000);
  EXPECT_EQ(state().request.MoveStartUntil, 0);
}

TEST_F(ManualTest, CircularMoveDisabledSendsNothing) {
  double end[3] = {10, 0, 0}, centre[3] = {5, 0, 0};
  driver_circular_move(&cb1, end, centre, 1, nullptr, 20);
  EXPECT_TRUE(items().empty());
  // A refused move still ends its request, so the host is not left waiting for it.
  EXPECT_TRUE(completed_without_data(&cb1));
  EXPECT_TRUE(logged("CMM=CMM1 driver_move_circular: THIS COMMAND IS DISABLED IN REISTRY"));
  EXPECT_TRUE(logged("CMM=CMM1 driver_move_circular call_back=" + [this] {
    char t[32];
    std::snprintf(t, sizeof t, "%lx", reinterpret_cast<unsigned long>(&cb1));
    return std::string(t);
  }() + ",call_back_count=0,strlist_count=0 tip=NONE"));
}

TEST_F(ManualTest, CircularMoveFollowsAMove) {
  cfg().EnableCircularMoves = 1;
  move(&cb1);
  Strings before = items();
  // The circular move takes this item off again, so that both moves run as one chain with a single
  // "WaitEnd:" at the end.
  before.pop_back();  // the move's WaitEnd:
  double end[3] = {10, 0, 0}, centre[3] = {5, 0, -2.5};
  driver_circular_move(&cb2, end, centre, 0, nullptr, 20);
  // The centre goes out first under "G74#", then the end point under "G74". Each coordinate takes
  // ten characters with four decimals, so -2.5 becomes three blanks and "-2.5000".
  EXPECT_EQ(items(), before + Wr("G74#X    5.0000Y    0.0000Z   -2.5000\r\n") +
                         Wr("G74X   10.0000Y    0.0000Z    0.0000\r\n") + I("WaitEnd:"));
  EXPECT_TRUE(logged("CMM=CMM1 Removing WaitEnd in abs move."));
  EXPECT_TRUE(logged(
      "CMM=CMM1 circular movept=10.000000,0.000000,0.000000 cntrpt=5.000000,0.000000,-2.500000 "
      "large_arc=FALSE speed=20.000000"));
  EXPECT_EQ(state().CallBackList, (CallBackListT{&cb1, &cb2}));
  EXPECT_EQ(state().LastMoveCallBack, &cb2);
  EXPECT_EQ(state().OperationState, kOpMotion);
  // The host already sees the end point once the move is queued, before the machine gets there.
  EXPECT_EQ(host->machine.machinePosition, Point3D(10, 0, 0));

  // With another item last there is no "WaitEnd:" to take off; the queue is left as it is and the
  // log names the item found.
  state().StringList = {"Wait:1.000000"};
  driver_circular_move(nullptr, end, centre, 1, nullptr, 20);
  EXPECT_TRUE(logged("CMM=CMM1 Did not remove WaitEnd. Last Item in StringList is Wait:1.000000."));
  EXPECT_EQ(items().front(), "Wait:1.000000");
}

TEST_F(ManualTest, CircularMoveWithUnusableNumbersIsRefused) {
  // Enabled, so that the refusal can only come from the numbers and not from the setting.
  cfg().EnableCircularMoves = 1;
  // One NaN is enough. It compares false with every number, so a simple range comparison may not
  // notice it.
  double end[3] = {10, std::numeric_limits<double>::quiet_NaN(), 0}, centre[3] = {5, 0, 0};
  driver_circular_move(&cb1, end, centre, 0, nullptr, 20);
  EXPECT_TRUE(items().empty());
  EXPECT_TRUE(completed_without_data(&cb1));
  // Unlike a move disabled by the setting, this refusal is also checked to reach the operator,
  // once.
  EXPECT_EQ(events(EventKind::OperatorMessage).size(), 1u);
}

}  // namespace
}  // namespace motiontest
