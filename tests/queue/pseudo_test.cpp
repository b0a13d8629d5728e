// The pseudo-commands: what holds each one, and what releases it.
#include <gtest/gtest.h>

#include <cmath>

#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/command_queue.h"
#include "driver/replies/single_requests.h"
#include "driver/settings/settings.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;
using vextest::DriverFixture;
using Strings = std::vector<std::string>;

// Runs SendNext() on hand-written lists and checks what holds each pseudo-command, what releases
// it and which call-backs are completed. A test fills StringList, sets the status reply or state
// fields, calls SendNext() and moves the clock with advance() where time matters. A held item is
// still in the list afterwards, sometimes behind a new "Wait:" item, so the next call meets it
// again. The result 1 means that sending stops for now, not that the item is still there, which is
// why the list is checked separately. Completions are read from the recorded StorePoint events,
// whose order counts.
Strings items(const StringListT& list) {
  return Strings(list.begin(), list.end());
}

// Long status lines: character 1 '_' at standstill, 2 'P' drives off, 8 'a'
// tool changer ready, 11 '@' homed.
const std::string kStandstill = "?_@????????@???????\r\n";
// Differs from kStandstill in character 1 only, so a test that switches between them changes
// nothing but the motion.
const std::string kMoving = "?X@????????@???????\r\n";

class PseudoTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    bring_up_gpib();
    // The lambda reads the member at each request, so assigning status between two calls is enough
    // to change what the machine reports next.
    ctl.answer("D16\r\n", [this](const std::string&) { return std::optional(status); });
    ctl.set_idle_reply("ZEISS0", "0.0,0.0,0.0\r\n");
  }
  // Keeps the order of recording, so a comparison checks the order of completion as well as the
  // set of call-backs.
  std::vector<const void*> stored() {
    std::vector<const void*> out;
    for (auto& e : events(EventKind::StorePoint)) out.push_back(e.target);
    return out;
  }
  std::string status = kStandstill;
};

// The first visit only sets the deadline and leaves the item at the head. At 400 ms it still
// holds; at 600 ms the 500 ms have passed, so the same call drops it and goes on to the next item.
TEST_F(PseudoTest, WaitOfHalfASecondIsConsumed600MsLater) {
  state().StringList = {"Wait:0.500000", "RequestSerialPoll:"};
  int64_t start = vex::clock::now_ms();
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(state().request.WaitUntil, start + 500);
  EXPECT_EQ(items(state().StringList), (Strings{"Wait:0.500000", "RequestSerialPoll:"}));
  advance(400);
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(state().StringList.size(), 2u);
  advance(200);
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_TRUE(state().StringList.empty());
  // Back to zero, which marks that no wait is running, so that a later wait sets a deadline of its
  // own.
  EXPECT_EQ(state().request.WaitUntil, 0);
  EXPECT_EQ(state().bForceSerialPoll, 1);
}

TEST_F(PseudoTest, WaitEndWithPreDelayPutsTheDelayInFront) {
  cfg().PreWaitendDelay = 0.3;
  // The driver works with this copy of the setting; completing a tool change in mode 3 loads it
  // from cfg() again.
  state().request.PreWaitendDelayNow = 0.3;
  state().StringList = {"WaitEnd:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().StringList), (Strings{"Wait:0.300000", "WaitEnd:"}));
  EXPECT_TRUE(
      logged("CMM=CMM1 Processing WaitEnd: with FirstWaitEnd=TRUE, PreWaitEndDelay=0.300000"));
  EXPECT_TRUE(logged("CMM=CMM1 Adding  Wait:0.300000  before WaitEnd:"));
  // Cleared on the first visit, so the delay is put in front once and not again when the same
  // WaitEnd: comes back to the head.
  EXPECT_EQ(state().request.FirstWaitEnd, 0);
  // Character 1 is blanked, so a '_' left from an earlier status no longer reads as standstill.
  EXPECT_EQ(state().LongStatus.substr(0, 2), "  ");
}

TEST_F(PseudoTest, WaitEndWithAMeasurementPendingAndNoHitOutstandingIsDropped) {
  CKLVinterface measure(6);
  // Marks the first visit as done, so the pre-delay step does not take part.
  state().request.FirstWaitEnd = 0;
  state().CallBackList = {&measure};
  state().StringList = {"WaitEnd:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_TRUE(state().StringList.empty());
  EXPECT_TRUE(logged("CMM=CMM1 Processing WaitEnd while waiting for DCC HIT. SentHitCount=0"));
  EXPECT_TRUE(stored().empty());

  // With one hit sent and not yet answered, the same item stays queued. Only the count differs
  // from the first half of the test.
  state().request.SentHitCount = 1;
  state().StringList = {"WaitEnd:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().StringList), Strings{"WaitEnd:"});
}

TEST_F(PseudoTest, WaitEndCompletesMovesInOrderAndTheLastMoveLastThenGoesManual) {
  CKLVinterface a, last, b, manual;
  state().request.FirstWaitEnd = 0;
  state().request.WaitEndIntervalNow = 0.25;
  // The held-back call-back stands in the middle on purpose: a may be answered during motion,
  // while b, queued behind it, has to wait for standstill even though it is an ordinary move.
  state().CallBackList = {&a, &last, &b};
  state().LastMoveCallBack = &last;
  state().OperationState = kOpGoManual;
  hold_single(SingleKind::GoManual, &manual);
  state().dcc = 1;
  // While moving, WaitEnd: keeps itself queued and puts a pause of WaitEndIntervalNow in front,
  // here 0.25 s, before the status is looked at again.
  status = kMoving;
  state().StringList = {"WaitEnd:"};
  EXPECT_EQ(SendNext(0), 1);
  // The moves before the held-back one are answered while the machine moves.
  EXPECT_EQ(stored(), std::vector<const void*>{&a});
  EXPECT_EQ(items(state().StringList), (Strings{"Wait:0.250000", "WaitEnd:"}));

  status = kStandstill;
  // Replaces the list to get rid of the pause, so the next call reaches WaitEnd: without moving
  // the clock.
  state().StringList = {"WaitEnd:"};
  ctl.clear_writes();
  EXPECT_EQ(SendNext(0), 0);
  // At standstill b comes first, then the held-back move, and the go-manual request at the very
  // end, when no move is left open.
  EXPECT_EQ(stored(), (std::vector<const void*>{&a, &b, &last, &manual}));
  for (auto& e : events(EventKind::StorePoint)) {
    EXPECT_FALSE(e.xyz.has_value());
    EXPECT_DOUBLE_EQ(e.rotaryAngle, -9876.54);
  }
  EXPECT_TRUE(state().CallBackList.empty());
  EXPECT_EQ(state().LastMoveCallBack, nullptr);
  EXPECT_EQ(state().CurrentCallBack, nullptr);
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(state().request.FirstWaitEnd, 1);
  EXPECT_EQ(state().dcc, 0);
  // Handed back to the jog box.
  EXPECT_EQ(ctl.writes_to("ZEISS0"), (Strings{"D16\r\n", "G96\r\n", "D17 \r\n", "D02 \r\n"}));
  EXPECT_TRUE(logged("CMM=CMM1 Resetting FirstWaitEnd=TRUE"));
}

// The status stays at standstill throughout, so only the timeout can end the wait. It then logs
// the same line as a real start of motion, so the log does not tell the two apart.
TEST_F(PseudoTest, WaitMoveTimesOutWhenTheMachineNeverMoves) {
  cfg().WaitMoveTimeout = 0.5;
  state().StringList = {"WaitMove:"};
  int64_t start = vex::clock::now_ms();
  int calls = 0;
  // The limit of 50 calls at 50 ms each ends the loop after 2.5 s if the item is never dropped.
  while (!state().StringList.empty() && calls < 50) {
    SendNext(0);
    advance(50);
    ++calls;
  }
  EXPECT_TRUE(state().StringList.empty());
  EXPECT_TRUE(logged("CMM=CMM1 CMM is Moving"));
  EXPECT_GE(vex::clock::now_ms() - start, 500);
  // The deadline is noticed only on a visit. A queued 0.25 s pause and one 50 ms step can delay
  // that, which gives 500 + 250 + 50 = 800 ms.
  EXPECT_LE(vex::clock::now_ms() - start, 800);
  EXPECT_EQ(state().request.MoveStartUntil, 0);
}

TEST_F(PseudoTest, WaitMoveEndsWhenTheMachineMoves) {
  state().StringList = {"WaitMove:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().StringList), Strings{"WaitMove:"});
  // The first visit leaves the item alone in the list; from the second on, a pause of 0.25 s goes
  // in front of it.
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().StringList), (Strings{"Wait:0.250000", "WaitMove:"}));
  status = kMoving;
  state().StringList = {"WaitMove:"};
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_TRUE(logged("CMM=CMM1 CMM is Moving"));
}

TEST_F(PseudoTest, WaitTCMoveAllowsFourTimesTheTimeout) {
  cfg().WaitMoveTimeout = 0.5;
  state().StringList = {"WaitTCMove:"};
  int64_t start = vex::clock::now_ms();
  SendNext(0);
  // 0.5 s is 500 ms, and four times that is 2000 ms.
  EXPECT_EQ(state().request.MoveStartUntil, start + 2000);
}

TEST_F(PseudoTest, AHugeOrMeaninglessWaitMoveTimeoutIsCutNotConverted) {
  // Beyond what a long long holds: cut to a wait without end, not wrapped.
  for (double timeout : {1e300, -1e300, std::nan("")}) {
    SCOPED_TRACE(timeout);
    cfg().WaitMoveTimeout = timeout;
    // Zero makes each round a first visit; otherwise the deadline of the previous value would
    // still be running.
    state().request.MoveStartUntil = 0;
    state().StringList = {"WaitTCMove:"};
    int64_t start = vex::clock::now_ms();
    SendNext(0);
    int64_t until = state().request.MoveStartUntil - start;
    // Not-a-number gives a deadline equal to the start, so no waiting time at all. The two huge
    // values only have to keep their sign.
    if (std::isnan(timeout))
      EXPECT_EQ(until, 0);
    else
      EXPECT_EQ(until > 0, timeout > 0) << until;
  }
}

TEST_F(PseudoTest, WaitEndRotabNearAFullTurnCountsAsArrived) {
  CKLVinterface rotab(13), move(0);
  cfg().MinRotabMove = 0.5;
  // The plain difference to last_rotab is 359.8 degrees, but across the full turn only 0.2 is
  // left, which is below MinRotabMove.
  state().last_commanded_rotab = 359.8;
  state().last_rotab = 0.0;
  state().CurrentPosition = Point3D(1, 2, 3);
  state().CallBackList = {&move, &rotab};
  state().StringList = {"WaitEndRotab:"};
  EXPECT_EQ(SendNext(0), 1);
  // A value other than zero marks the first visit as done. The rotation is judged on the next call
  // at the earliest, even if the table already seems to be in place.
  EXPECT_NE(state().request.WaitUntil, 0);
  // Over GPIB the status is asked directly: nothing queued for it.
  EXPECT_EQ(items(state().StringList), Strings{"WaitEndRotab:"});
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_TRUE(logged("CMM=CMM1 CMM has Stopped"));
  EXPECT_EQ(state().request.WaitUntil, 0);
  auto points = events(EventKind::StorePoint);
  // The move queued before the rotation is completed first and without data; the rotation's own
  // call-back then gets the current position and the angle.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].target, &move);
  EXPECT_FALSE(points[0].xyz.has_value());
  EXPECT_EQ(points[1].target, &rotab);
  ASSERT_TRUE(points[1].xyz.has_value());
  EXPECT_EQ((*points[1].xyz)[2], 3.0);
  // The stopped table stands at the commanded angle, and reports it.
  EXPECT_DOUBLE_EQ(points[1].rotaryAngle, 359.8);
  EXPECT_DOUBLE_EQ(state().last_rotab, 359.8);
}

TEST_F(PseudoTest, WaitEndRotabWaitsWhileTheTableTurns) {
  cfg().MinRotabMove = 0.5;
  ctl.answer("D16\r\n", "?A@????????@????????????????????????????\r\n");  // moving
  // last_rotab is still 0, so 90 degrees are missing, far more than the 0.5 allowed, and the
  // status shows no standstill. Neither way of ending the wait applies.
  state().last_commanded_rotab = 90.0;
  state().request.WaitUntil = 1;  // first visit done
  state().StringList = {"WaitEndRotab:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().StringList), Strings{"WaitEndRotab:"});
  EXPECT_TRUE(
      logged("CMM=CMM1 Rotab not complete. last_commanded_rotab=90.000000, "
             "last_rotab=0.000000, diff=90.000000"));
}

// A rotation away from 0 ends once the table stops, completes its call-back
// once only (a later WaitEnd: must not complete it again), and the next
// rotation starts from the angle reached.
TEST_F(PseudoTest, WaitEndRotabEndsAtStandstillAwayFromZeroAndCompletesOnce) {
  CKLVinterface rotab(13);
  cfg().MinRotabMove = 0.5;
  state().last_commanded_rotab = 90.0;
  state().request.WaitUntil = 1;  // first visit done
  state().CallBackList = {&rotab};
  // Also entered as the held-back move. If the end of the rotation did not clear this pointer, the
  // WaitEnd: behind it would complete the same object a second time.
  state().LastMoveCallBack = &rotab;
  state().StringList = {"WaitEndRotab:", "WaitEnd:"};
  SendNext(0);
  EXPECT_TRUE(logged("CMM=CMM1 CMM has Stopped"));
  EXPECT_DOUBLE_EQ(state().last_rotab, 90.0);
  EXPECT_EQ(state().LastMoveCallBack, nullptr);
  EXPECT_EQ(events(EventKind::StorePoint).size(), 1u);
}

// The condition is met and the item is gone, yet the result is 1 and the next item is left for a
// later call.
TEST_F(PseudoTest, WaitPpollZeroWithAZeroPollIsConsumedButStops) {
  ctl.parallel_poll_byte = 0;
  state().StringList = {"waitppoll:0", "RequestSerialPoll:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().StringList), Strings{"RequestSerialPoll:"});
  EXPECT_TRUE(logged("In flag==0. ppoll==0"));
}

TEST_F(PseudoTest, WaitPpollHoldsOnTheOtherPollValue) {
  // 0x40 is the 64 in the log. A poll other than zero holds "waitppoll:0", which goes back to the
  // head, and satisfies "waitppoll:1".
  ctl.parallel_poll_byte = 0x40;
  state().StringList = {"waitppoll:0"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().StringList), Strings{"waitppoll:0"});
  EXPECT_TRUE(logged("AddHead(waitppoll:0."));
  EXPECT_TRUE(logged("ipol=64. reading waitppoll:1."));
  state().StringList = {"waitppoll:1"};
  SendNext(0);
  EXPECT_TRUE(state().StringList.empty());
}

struct SpeCase {
  // The digits behind the colon are hexadecimal, so "51" is the mask 0x51.
  const char* item;
  unsigned char poll;
  bool holds;
};

class SpeTest : public PseudoTest, public ::testing::WithParamInterface<SpeCase> {};

// WaitSPE holds until every bit of the mask is set in the last poll, and WaitNotSPE holds as long
// as they all are. While an item holds, it sets bForceSerialPoll, so that a fresh poll can release
// it.
TEST_P(SpeTest, MaskAgainstTheLastSerialPoll) {
  const SpeCase& c = GetParam();
  state().LastSerialPoll = c.poll;
  state().StringList = {c.item};
  SendNext(0);
  EXPECT_EQ(state().StringList.size(), c.holds ? 1u : 0u);
  EXPECT_EQ(state().bForceSerialPoll, c.holds ? 1 : 0);
}

// 0x71 & 0x51 is 0x51, so extra bits do no harm. 0x50 & 0x51 is 0x50, one bit short, so WaitSPE
// holds. 0x41 & 0x51 is 0x41, and one missing bit is enough to release WaitNotSPE.
INSTANTIATE_TEST_SUITE_P(Masks, SpeTest,
                         ::testing::Values(SpeCase{"WaitSPE:51", 0x51, false},
                                           SpeCase{"WaitSPE:51", 0x71, false},
                                           SpeCase{"WaitSPE:51", 0x50, true},
                                           SpeCase{"WaitNotSPE:51", 0x51, true},
                                           SpeCase{"WaitNotSPE:51", 0x41, false}));

// Both numbers are logged in hexadecimal without a prefix, so spr==50 stands for 0x50.
TEST_F(PseudoTest, WaitSpeLogsMaskAndPoll) {
  state().LastSerialPoll = 0x50;
  state().StringList = {"WaitSPE:51"};
  SendNext(0);
  EXPECT_TRUE(logged("CMM=CMM1 ibrsp() in WaitSPE:51 spr==50"));
}

TEST_F(PseudoTest, ToolChangeDoneSettlesHalfASecondInModeThree) {
  CKLVinterface change;
  cfg().ControllerMode = 3;
  cfg().PreWaitendDelay = 0.7;
  state().ToolChangeCallBack = &change;
  state().request.bProbeChangeActive = 1;
  state().StringList = {"ToolChangeDone:"};
  int64_t start = vex::clock::now_ms();
  EXPECT_EQ(SendNext(0), 1);
  // The first visit at standstill only starts the settle time; the call-back is not completed yet.
  EXPECT_EQ(state().request.ToolSettleUntil, start + 500);
  // Moving again restarts the settle time.
  status = kMoving;
  SendNext(0);
  EXPECT_EQ(state().request.ToolSettleUntil, 0);
  status = kStandstill;
  // Starts a new settle time from the present moment. After 499 ms it still holds, and the one
  // further millisecond completes it, so the deadline itself already counts as reached.
  SendNext(0);
  advance(499);
  SendNext(0);
  EXPECT_TRUE(stored().empty());
  advance(1);
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_EQ(stored(), std::vector<const void*>{&change});
  EXPECT_EQ(state().ToolChangeCallBack, nullptr);
  EXPECT_EQ(state().request.bProbeChangeActive, 0);
  EXPECT_EQ(state().request.ToolSettleUntil, 0);
  // Completing the change loads the working delay from the setting, ready for the next WaitEnd:.
  EXPECT_DOUBLE_EQ(state().request.PreWaitendDelayNow, 0.7);
}

// There is no settle time here: the first visit completes the change. A WaitEnd: is then added at
// the tail, behind the WaitAck: already queued, and the call stops.
TEST_F(PseudoTest, ToolChangeDoneInOtherModesCompletesAndWaitsForTheEnd) {
  CKLVinterface change;
  state().ToolChangeCallBack = &change;
  state().request.bProbeChangeActive = 1;
  state().toolchange.bDSEToolChange = 1;
  state().StringList = {"ToolChangeDone:", "WaitAck:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(stored(), std::vector<const void*>{&change});
  EXPECT_EQ(state().request.bProbeChangeActive, 0);
  EXPECT_EQ(state().toolchange.bDSEToolChange, 0);  // later measurements enable the probe
  EXPECT_EQ(items(state().StringList), (Strings{"WaitAck:", "WaitEnd:"}));
}

TEST_F(PseudoTest, WaitDrivesEngagedShows5678WhileTheStatusShowsP) {
  status = "?_P????????@???????\r\n";
  state().StringList = {"WaitDrivesEngaged:"};
  // Two visits give two messages, because the text is shown again each time the item is found
  // still waiting.
  SendNext(0);
  SendNext(0);
  EXPECT_EQ(items(state().StringList), Strings{"WaitDrivesEngaged:"});
  auto messages = events(EventKind::StatusMessage);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].id, 5678);
  EXPECT_EQ(messages[1].id, 5678);
  status = kStandstill;
  EXPECT_EQ(SendNext(0), 0);
  auto last = rec().last(EventKind::StatusMessage);
  ASSERT_TRUE(last);
  // Ending the wait sends id 0 with a blank text, which replaces the drives message.
  EXPECT_EQ(last->id, 0);
  EXPECT_EQ(last->text, " ");
}

TEST_F(PseudoTest, WaitTcStatusWaitsForTheChanger) {
  status = "?_@?????x??@???????\r\n";
  state().StringList = {"WaitTCStatus:"};
  EXPECT_EQ(SendNext(0), 1);
  // The pause is spelled "0.2" here, not with six decimals as in the other waits. The lists are
  // compared as text, so the spelling counts.
  EXPECT_EQ(items(state().StringList), (Strings{"Wait:0.2", "WaitTCStatus:"}));
  status = "?_@?????a??@???????\r\n";
  state().StringList = {"WaitTCStatus:"};
  EXPECT_EQ(SendNext(0), 0);
}

TEST_F(PseudoTest, WaitEndHomeNeedsStandstillAndHomed) {
  state().bHomingActive = 1;
  state().bHomed = 0;
  // Standstill in character 1 but 'X' in character 11: the machine has stopped without being
  // homed, so the wait goes on and bHomed stays 0.
  status = "?_@????????X???????\r\n";
  state().StringList = {"WaitEndHome:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(state().bHomed, 0);
  status = kStandstill;
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_EQ(state().bHomingActive, 0);
  EXPECT_EQ(state().bHomed, 1);
}

TEST_F(PseudoTest, WaitAckNeedsAReplyAndCompletesTheOldestMove) {
  CKLVinterface move;
  state().CallBackList = {&move};
  state().StringList = {"WaitAck:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().StringList), Strings{"WaitAck:"});
  // The argument tells SendNext() that a reply has come. With 0 the item stays queued; with 1 it
  // is dropped and the front entry of CallBackList is completed.
  EXPECT_EQ(SendNext(1), 0);
  EXPECT_EQ(stored(), std::vector<const void*>{&move});
  EXPECT_TRUE(state().CallBackList.empty());
}

// Zero is a valid unit number and must not be treated like a missing one: exactly one read has to
// go to GPIB0. The pending measurement must survive a reply that is no hit.
TEST_F(PseudoTest, WaitResponseReadsItsUnitEvenWhenItIsUnitZero) {
  CKLVinterface measure(6);
  state().CallBackList = {&measure};
  ctl.push_reply("GPIB0", "board\r\n");  // the sim back end's unit 0
  state().StringList = {"WaitResponse:0"};
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_EQ(ctl.reads("GPIB0"), 1);
  // Not taken for a hit report.
  EXPECT_EQ(state().CallBackList.size(), 1u);
  EXPECT_TRUE(stored().empty());
}

// Without a number after the colon the item is dropped without a read, so no reply can be mistaken
// for a hit.
TEST_F(PseudoTest, WaitResponseWithoutAUnitReadsNothingOverGpib) {
  CKLVinterface measure(6);
  state().CallBackList = {&measure};
  state().StringList = {"WaitResponse:"};
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_EQ(ctl.reads("ZEISS0") + ctl.reads("GPIB0"), 0);
  EXPECT_EQ(state().CallBackList.size(), 1u);
  EXPECT_TRUE(events(EventKind::AddManualHit).empty());
}

TEST_F(PseudoTest, MissedPartErrorAbortsWithItsMessage) {
  CKLVinterface move;
  state().CallBackList = {&move};
  state().StringList = {"WaitEnd:"};
  // The error takes precedence over the WaitEnd: at the head. Both lists are emptied, and the
  // pending move is discarded without being completed.
  state().ErrorList = {"MissedPartError"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_TRUE(logged("PROBE_MISSED ERROR."));
  auto messages = events(EventKind::OperatorMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, 2);  // the error kind
  EXPECT_TRUE(state().StringList.empty());
  EXPECT_TRUE(state().CallBackList.empty());
  EXPECT_TRUE(stored().empty());
}

TEST_F(PseudoTest, WaitEndStopClearsTheStopMark) {
  state().motion.bStopping = 1;
  state().StringList = {"WaitEndStop:"};
  SendNext(0);
  EXPECT_EQ(state().motion.bStopping, 0);
}

TEST_F(PseudoTest, CmmInitCompleteInModeThreeGoesManual) {
  cfg().ControllerMode = 3;
  state().StringList = {"CMMInitComplete:"};
  SendNext(0);
  EXPECT_EQ(state().bHomed, 1);
  EXPECT_EQ(state().dcc, 0);
  // Only the first write is checked; what follows it is left open.
  EXPECT_EQ(ctl.writes_to("ZEISS0").at(0), "G96\r\n");
}

// With UseCmmForPH9 only the first status form is read: its character 17
// ('@') or its standstill ends the wait.
struct RdsCase {
  const char* status;
  bool done;
};

class RdsTest : public PseudoTest, public ::testing::WithParamInterface<RdsCase> {};

// One status decides both checks: when the wait ends, the held head turn is completed once, and
// otherwise not at all. The loop at the end makes sure that the second status form was never
// requested.
TEST_P(RdsTest, UseCmmForPh9ReadsOnlyTheFirstStatus) {
  cfg().UseCmmForPH9 = 1;
  status = GetParam().status;
  CKLVinterface head(11);
  hold_single(SingleKind::HeadTurn, &head);
  state().OperationState = kOpHeadMove;
  state().StringList = {"WaitRDSMoveDone:"};
  SendNext(0);
  EXPECT_EQ(state().StringList.empty(), GetParam().done);
  EXPECT_EQ(stored().size(), GetParam().done ? 1u : 0u);
  for (const auto& w : ctl.writes_to("ZEISS0")) EXPECT_NE(w, "D16S2\r\n");
}

// Character 17 alone ends the wait while character 1 still shows motion, and standstill alone ends
// it as well. Only the last line, with neither, keeps it queued.
INSTANTIATE_TEST_SUITE_P(Statuses, RdsTest,
                         ::testing::Values(RdsCase{"?X@??????????????@??\r\n", true},
                                           RdsCase{"?_@??????????????X??\r\n", true},
                                           RdsCase{"?X@??????????????X??\r\n", false}));

TEST_F(PseudoTest, WaitRdsMoveDoneReadsTheSecondStatusOtherwise) {
  // Character 1 of this reply decides: 'X' holds the wait and '_' ends it.
  ctl.answer("D16S2\r\n", "?X?\r\n");
  state().StringList = {"WaitRDSMoveDone:"};
  EXPECT_EQ(SendNext(0), 1);
  ctl.answer("D16S2\r\n", "?_?\r\n");
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_TRUE(logged("CMM=CMM1 RDS head rotation complete"));
}

TEST_F(PseudoTest, WaitDseMoveDoneChecksTheReportedAngles) {
  CKLVinterface head(11);
  cfg().MaxDSERotationErr = 0.5;
  ctl.answer("D16S2\r\n", "?_?\r\n");
  hold_single(SingleKind::HeadTurn, &head);
  // Standstill alone is not enough. The first angle is reported as 80 instead of 90, so 10 degrees
  // are missing and the wait holds; later the errors are 0.2 and 0.1, within the 0.5 allowed.
  state().commandedHeadAngles = Point3D(90, 45, 0);
  state().reportedHeadAngles = Point3D(80, 45, 0);
  state().StringList = {"WaitDSEMoveDone:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().StringList), Strings{"WaitDSEMoveDone:"});
  state().reportedHeadAngles = Point3D(90.2, 45.1, 0);
  // The angles are read again after the rotation: keep them as they are.
  ctl.forget("D17\r\n");
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_EQ(stored(), std::vector<const void*>{&head});
  EXPECT_TRUE(logged("CMM=CMM1 DSE head rotation complete"));
}

// The angles read after a wrist rotation answer a "D17" written just before
// the read, also when more items wait behind the wait (the homing programme).
class HeadAnglesTest : public PseudoTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HeadAnglesTest, TheRequestGoesOutBeforeTheRead) {
  cfg().DSEHead = 1;
  ctl.answer("D16S2\r\n", "?_?\r\n");
  // Stays at -1 if D17 is never written, which the check after SendNext() catches.
  int readsBeforeRequest = -1;
  ctl.answer("D17\r\n", [&](const std::string&) {
    // Notes how many reads had happened when the request went out. A higher count afterwards shows
    // that a read followed the request.
    readsBeforeRequest = ctl.reads("ZEISS0");
    return std::optional<std::string>("0.0,0.0,0.0\r\n");
  });
  state().StringList = {GetParam(), "Wait:5.000000", "RequestSerialPoll:"};
  EXPECT_EQ(SendNext(0), 1);
  ASSERT_GE(readsBeforeRequest, 0);
  EXPECT_GT(ctl.reads("ZEISS0"), readsBeforeRequest);
  EXPECT_EQ(items(state().StringList), (Strings{"Wait:5.000000", "RequestSerialPoll:"}));
}

INSTANTIATE_TEST_SUITE_P(Waits, HeadAnglesTest,
                         ::testing::Values("WaitDSEMoveDone:", "WaitRDSMoveDone:"));

// The drives are checked before anything is asked: the operator sees the drives message, no
// question appears, and the item stays queued for the next call.
TEST_F(PseudoTest, AskHomeHoldsWhileTheDrivesAreOff) {
  status = "?_P????????@???????\r\n";
  state().StringList = {"AskHome:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().StringList), Strings{"AskHome:"});
  EXPECT_EQ(rec().last(EventKind::StatusMessage)->id, 5678);
  EXPECT_EQ(state().bAskHomeActive, 0);
  EXPECT_TRUE(events(EventKind::MessageBox).empty());
}

// Character 11 of the standstill status is '@', so the machine counts as homed. No box appears; a
// delay of 4000 is recorded instead.
TEST_F(PseudoTest, AskHomeAlreadyHomedSkipsTheQuestion) {
  state().StringList = {"AskHome:"};
  SendNext(0);
  EXPECT_TRUE(events(EventKind::MessageBox).empty());
  auto delays = events(EventKind::Delay);
  ASSERT_EQ(delays.size(), 1u);
  EXPECT_EQ(delays[0].ints.at(0), 4000);
  EXPECT_EQ(state().bAskHomeActive, 0);
}

TEST_F(PseudoTest, AskHomeAsksAndStopsAfterQueueingTheHoming) {
  // The drives are on, but character 11 is 'X', so this time the homing question is put, exactly
  // once.
  status = "?_@????????X???????\r\n";
  state().StringList = {"AskHome:"};
  EXPECT_EQ(SendNext(0), 1);
  auto boxes = events(EventKind::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].id, 4691);
  EXPECT_EQ(state().bAskHomeActive, 0);
}

class Rs232PseudoTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    bring_up_rs232();
    // Drops what the bring-up sent, so that serial_bytes() shows only the bytes a test causes
    // itself.
    ctl.clear_writes();
  }
};

// Over RS-232 the rotary-table wait asks for the status itself; the requests
// go out in front of it and the wait ends on the long status they bring.
TEST_F(Rs232PseudoTest, WaitEndRotabAsksForTheStatusAndEndsOnIt) {
  std::string status = "?_@????????@????????????????????????????";
  ctl.answer("\x01", "00000\r\n");
  ctl.answer("D16S1 \r\n", status + "\r\n");
  state().StringList = {"WaitEndRotab:"};
  EXPECT_EQ(SendNext(0), 1);
  // Both requests stand in front of the wait, so a new status has arrived by the time the wait is
  // looked at again. The WaitResponse: carries no unit here.
  EXPECT_EQ(items(state().StringList),
            (Strings{"WriteGPIB_NO:0,D16S1 \r\n", "WaitResponse:", "WaitEndRotab:"}));
  EXPECT_EQ(ctl.serial_bytes(), "\x01");
  // Hands over the answer to the first byte and clears the pending reply; until then the sequencer
  // would not send the D16S1 request.
  deliver();
  EXPECT_EQ(state().bReplyPending, 0);
  SendNext(0);
  deliver();
  EXPECT_EQ(state().LongStatus, status);
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_TRUE(state().StringList.empty());
  // The literal is split after \x01 because a hex escape takes in all hex digits that follow and
  // would swallow the "D16".
  EXPECT_EQ(ctl.serial_bytes(),
            "\x01"
            "D16S1 \r\n");
  EXPECT_TRUE(logged("CMM=CMM1 CMM has Stopped"));
}

// A command the controller leaves unanswered (no trail byte asks for a
// status) holds the queue and the poll for a bounded time only.
TEST_F(Rs232PseudoTest, UnansweredCommandHoldsTheQueueForABoundedTimeOnly) {
  state().StringList = {"WriteGPIB_NO:0,M08  \r\n", "WriteGPIB_NO:0,D1 \r\n"};
  SendNext(0);
  EXPECT_EQ(ctl.serial_bytes(), "M08  \r\n");
  EXPECT_EQ(state().bReplyPending, 1);
  tick(20);  // 1 s: still waiting, nothing polled
  EXPECT_EQ(ctl.serial_bytes(), "M08  \r\n");
  // With 50 ms a tick this makes 2.5 s in all, past the limit of about 2 s, so the second command
  // has gone out.
  tick(30);
  EXPECT_EQ(state().bReplyPending, 1);  // the next item was sent and waits in its turn
  // Searched in two pieces, so the last digits of the logged time are left open.
  EXPECT_NE(log_text().find("CMM=CMM1 No reply within 20"), std::string::npos);
  EXPECT_NE(log_text().find(" ms, sending goes on.\n"), std::string::npos);
  EXPECT_EQ(ctl.serial_bytes(), "M08  \r\nD1 \r\n");
}

// Over RS-232 there is no second status form: the DSE wait ends at
// standstill in the stored long status, without reading anything itself.
TEST_F(Rs232PseudoTest, WaitDseMoveDoneEndsAtStandstill) {
  CKLVinterface head(11);
  hold_single(SingleKind::HeadTurn, &head);
  state().OperationState = kOpHeadMove;
  state().LongStatus = "?X@????????@????????????????????????????";
  state().StringList = {"WaitDSEMoveDone:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().StringList), Strings{"WaitDSEMoveDone:"});
  // Changing this one character in the stored status is all it takes to release the wait; no
  // request is sent and no reply is read.
  state().LongStatus[1] = '_';
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_EQ(events(EventKind::StorePoint).size(), 1u);
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_TRUE(ctl.writes().empty());
}

}  // namespace
