// Replies over GPIB: the serial poll, hits with their direction, errors by
// number, the recovery, the probe-system fault and the hit latch.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/frame/driver_state.h"
#include "driver/host_api/host_services.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;
using vextest::DriverFixture;
using Strings = std::vector<std::string>;

// Six signed numbers separated by commas. The first three are the point, so this line is stored as
// 10, 20, 30.
const std::string kHit = "+0010.0000,+0020.0000,+0030.0000,+0000.0000,+0000.0000,+0000.0000\r\n";

Strings items(const StringListT& list) {
  return Strings(list.begin(), list.end());
}

// Runs the driver against a scripted controller. A test sets status or error, then either calls
// tick, which polls first, or hands a poll byte straight to process_status_byte. In that byte 0x04
// reports a hit and 0x02 an error. The driver asks D16 for the status, D12 for the hit and D14 for
// the error number, and the tests compare the commands written, the log lines and the host events.
class GpibTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    bring_up_gpib();
    // The reply is built when the request comes, so a test can change status between two calls
    // without scripting the answer again. The same holds for error below.
    ctl.answer("D16\r\n", [this](const std::string&) { return std::optional(status); });
    ctl.answer("D12\r\n", kHit);
    ctl.answer("D14\r\n", [this](const std::string&) { return std::optional(error); });
    ctl.set_idle_reply("ZEISS0", "0.0,0.0,0.0\r\n");
    // Drops the log lines of the bring-up, so the tests find just their own.
    clear_log();
  }
  std::string u(const std::string& keyword) const {
    return keyword + std::to_string(state().ControllerUnit);
  }
  // The first character gives the approach direction. The third decides whether the hit counts: @
  // is good, P is a probe fault, and another character such as X makes the hit invalid.
  std::string status = "A_@????????@???????\r\n";
  std::string error = "0\r\n";
};

TEST_F(GpibTest, ServiceRequestWithTheHitBitReadsTheHitForTheFirstMeasurement) {
  CKLVinterface move(0), measure(6), next(6);
  // A hit answers the list up to and including the first measurement. The move before it is
  // reported without a point, the measurement gets the coordinates, and next stays for the
  // following hit.
  state().CallBackList = {&move, &measure, &next};
  // With dcc set, a hit is accepted only when a probing move was sent, which this count records.
  state().request.SentHitCount = 1;
  state().dcc = 1;
  ctl.srq_line = true;
  ctl.push_poll_byte(0x04);
  tick();
  // The status comes first, because it decides whether the hit is valid and from which direction
  // it came.
  EXPECT_EQ(ctl.writes_to("ZEISS0"), (Strings{"D16\r\n", "D12\r\n"}));
  EXPECT_TRUE(logged("CMM=CMM1 ibrsp() spr==4"));
  auto points = events(EventKind::StorePoint);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].target, &move);
  EXPECT_FALSE(points[0].xyz);
  EXPECT_EQ(points[1].target, &measure);
  EXPECT_EQ(*points[1].xyz, (std::array<double, 3>{10, 20, 30}));
  EXPECT_EQ(state().CallBackList, CallBackListT{&next});
  EXPECT_EQ(state().request.SentHitCount, 0);
  EXPECT_EQ(state().replies.HitVector, Point3D(1, 0, 0));
  // An accepted hit disarms the driver until something sets the flag again, as the forced poll
  // does in a later test.
  EXPECT_EQ(state().request.bReadyForHit, 0);
}

TEST_F(GpibTest, PollLogsTheStatusWordsAndTheByte) {
  ctl.srq_line = true;
  // This byte has neither the hit bit nor the error bit, so the test sees the logging of the poll
  // by itself.
  ctl.push_poll_byte(0x08);
  tick();
  EXPECT_TRUE(logged("CMM=CMM1 ibrsp() spr==8"));
  EXPECT_EQ(state().LastSerialPoll, 0x08);
  auto lines = log_lines();
  auto starts = [&](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(starts("CMM=CMM1 IBSTA:"), 1);
  EXPECT_EQ(starts("CMM=CMM1 After GpibSerialPoll: ibsta="), 1);
}

TEST_F(GpibTest, IdleTickLogsThePositionRequestOnlyWithNothingPending) {
  cfg().DebugPosReport = 1;
  tick();
  EXPECT_EQ(count_logged("CMM=CMM1 PositionUpdate Requested"), 1);
  CKLVinterface measure(6);
  state().CallBackList = {&measure};
  // With a measurement pending the tick asks for no position, so the count stays at 1.
  tick();
  EXPECT_EQ(count_logged("CMM=CMM1 PositionUpdate Requested"), 1);
}

TEST_F(GpibTest, ForcedPollWithoutTheHitBitReArmsTheHit) {
  // Forces a poll although no service request is raised. The flag works once: the second tick
  // below does not poll again.
  state().bForceSerialPoll = 1;
  state().request.bReadyForHit = 0;
  tick();
  EXPECT_EQ(state().bForceSerialPoll, 0);
  EXPECT_EQ(state().request.bReadyForHit, 1);
  EXPECT_EQ(ctl.serial_polls(), 1);
  tick();
  EXPECT_EQ(ctl.serial_polls(), 1);
}

TEST_F(GpibTest, ProbeFaultEndsTheTick) {
  status = "?_P????????@???????\r\n";
  state().bForceSerialPoll = 1;
  state().StringList = {"RequestSerialPoll:"};
  tick();
  // The queued item is still there, so the tick stopped at the fault before it worked on the
  // queue.
  EXPECT_EQ(items(state().StringList), Strings{"RequestSerialPoll:"});
}

struct DirectionCase {
  char first;
  Point3D vector;
};

class DirectionTest : public GpibTest, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(DirectionTest, FirstStatusCharacterGivesTheApproach) {
  status = std::string(1, GetParam().first) + "_@????????@???????\r\n";
  // For a hit byte the result is 3 for an accepted hit, 2 when the status makes it invalid, 0 when
  // it is ignored, -1 after an abort and -2 for a probe fault.
  EXPECT_EQ(process_status_byte(0x04), 3);
  EXPECT_EQ(state().replies.HitVector, GetParam().vector);
  EXPECT_EQ(state().replies.bStatusVectorValid, 1);
  // Manual mode: the controller's position output is switched on again.
  EXPECT_EQ(ctl.writes_to("ZEISS0"), (Strings{"D16\r\n", "D12\r\n", "D17\r\n"}));
  // The raw line is kept complete, with its CR and LF.
  EXPECT_EQ(state().HitLine, kHit);
}

// The letters are 0x40 plus one bit for each direction: A is 0x41 for +x, B 0x42 for -x, D 0x44
// for +y, H 0x48 for -y, P 0x50 for +z and the backquote 0x60 for -z.
INSTANTIATE_TEST_SUITE_P(
    Letters, DirectionTest,
    ::testing::Values(DirectionCase{'A', {1, 0, 0}}, DirectionCase{'B', {-1, 0, 0}},
                      DirectionCase{'D', {0, 1, 0}}, DirectionCase{'H', {0, -1, 0}},
                      DirectionCase{'P', {0, 0, 1}}, DirectionCase{'`', {0, 0, -1}}));

TEST_F(GpibTest, InvalidDirectionWithoutPendingRequestsIsNoHit) {
  // C is 0x43, which has the bits of both +x and -x, so it gives no usable direction.
  status = "C_@????????@???????\r\n";
  EXPECT_EQ(process_status_byte(0x04), 2);
  EXPECT_TRUE(logged("CMM=CMM1 GOTHIT Set to FALSE! No valid vector!"));
  EXPECT_EQ(state().replies.bStatusVectorValid, 0);
  // The hit data is read all the same.
  EXPECT_EQ(ctl.writes_to("ZEISS0").at(1), "D12\r\n");
}

TEST_F(GpibTest, InvalidDirectionWithAPendingRequestKeepsAZeroVector) {
  CKLVinterface measure(6);
  // A waiting request makes the difference to the test before: the hit is accepted, with the zero
  // vector in place of a direction.
  state().CallBackList = {&measure};
  status = "C_@????????@???????\r\n";
  EXPECT_EQ(process_status_byte(0x04), 3);
  EXPECT_EQ(state().replies.HitVector, Point3D());
}

TEST_F(GpibTest, InvalidDirectionWithUsePositionForVectorIsAHit) {
  // With this setting the hit counts although the status gave no valid vector.
  cfg().UsePositionForVector = 1;
  status = "C_@????????@???????\r\n";
  EXPECT_EQ(process_status_byte(0x04), 3);
  EXPECT_EQ(state().replies.bStatusVectorValid, 0);
}

TEST_F(GpibTest, HitWithoutAtInTheStatusIsNotValid) {
  // The direction A is good here, so the X in third place alone turns the hit down.
  status = "A_X????????@???????\r\n";
  EXPECT_EQ(process_status_byte(0x04), 2);
  EXPECT_TRUE(logged("CMM=CMM1 GOTHIT Set to FALSE! strtmp[2] != '@'."));
}

TEST_F(GpibTest, HitIsRefusedWhileNotReadyOrWithoutAProbingMove) {
  state().request.bReadyForHit = 0;
  EXPECT_EQ(process_status_byte(0x04), 0);
  state().request.bReadyForHit = 1;
  // Ready now, but under dcc with no hit sent, so the hit is ignored for the second reason.
  state().dcc = 1;
  EXPECT_EQ(process_status_byte(0x04), 0);
  EXPECT_TRUE(logged("CMM=CMM1 bReadyForHit=1.  SentHitCount=0. Ignoring Hit!!!"));
  // Both refusals come after the status request and before D12, so no hit data is fetched.
  EXPECT_EQ(ctl.writes_to("ZEISS0"), (Strings{"D16\r\n", "D16\r\n"}));
}

TEST_F(GpibTest, HitNotLatchedTwiceThenTheHit) {
  // FXXX means that the hit is not latched yet. The two single answers are used up first, then the
  // standing answer from SetUp delivers the hit.
  ctl.answer_once("D12\r\n", "FXXX\r\n");
  ctl.answer_once("D12\r\n", "FXXX\r\n");
  EXPECT_EQ(process_status_byte(0x04), 3);
  EXPECT_EQ(ctl.writes_to("ZEISS0"),
            (Strings{"D16\r\n", "D12\r\n", "D12\r\n", "D12\r\n", "D17\r\n"}));
  auto delays = events(EventKind::Delay);
  // One delay before each repeated request: three D12 requests, two delays.
  ASSERT_EQ(delays.size(), 2u);
  EXPECT_EQ(delays[0].ints.at(0), 20);
}

TEST_F(GpibTest, HitNeverLatchedIsGivenUpAfterTheBound) {
  // A standing answer, so the hit never comes and the retry bound has to end the loop.
  ctl.answer("D12\r\n", "FXXX\r\n");
  state().StringList = {"WaitEnd:"};
  EXPECT_EQ(process_status_byte(0x04), -1);
  int asked = 0;
  for (const auto& w : ctl.writes_to("ZEISS0")) asked += w == "D12\r\n";
  // The bound counts the requests themselves, the first one included.
  EXPECT_EQ(asked, kMaxHitNotReadyTries);
  auto message = rec().last(EventKind::OperatorMessage);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->text, "The controller did not deliver the probe hit");
  EXPECT_TRUE(logged("CMM=CMM1 Hit not latched after 250 tries. Queue aborted."));
  // Giving up aborts the queue, so the item set above is gone.
  EXPECT_TRUE(state().StringList.empty());
}

TEST_F(GpibTest, DseHeadWaitsForTheLatchInTheSecondStatus) {
  // This head is asked with D16S2 until the reply starts with @, and the hit is then read with
  // D0,1 instead of D12. The first reply, X, makes it wait once and is logged with its hex code
  // 58.
  cfg().DSEHead = 1;
  ctl.answer_once("D16S2\r\n", "X\r\n");
  ctl.answer("D16S2\r\n", "@\r\n");
  ctl.answer("D0,1\r\n", kHit);
  EXPECT_EQ(process_status_byte(0x04), 3);
  EXPECT_EQ(state().replies.fDCCHitSent, 1);
  EXPECT_TRUE(logged("CMM=CMM1 strtmp[0]: X(58). Waiting for '@'."));
  EXPECT_TRUE(logged("CMM=CMM1 fDCCHitSent=0."));
}

TEST_F(GpibTest, WrongHitLineAbortsWith5665) {
  // Neither a hit line nor the not-latched reply, so the hit is aborted with a message.
  ctl.answer("D12\r\n", "E12\r\n");
  EXPECT_EQ(process_status_byte(0x04), -1);
  EXPECT_TRUE(logged("CMM=CMM1 Wrong line gotten from the hit."));
  EXPECT_EQ(rec().last(EventKind::OperatorMessage)->text, HostLoadString(5665));
}

struct ErrorCase {
  const char* reply;
  int result;
  int messageId;  // 0: none; -1: the unknown-error format
  int kind;       // error kind passed with the message
  const char* log;
};

class ErrorTest : public GpibTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTest, NumberDecidesTheReport) {
  const ErrorCase& c = GetParam();
  // The reply is set before the call, because the error bit makes the driver fetch it with D14.
  error = std::string(c.reply) + "\r\n";
  EXPECT_EQ(process_status_byte(0x02), c.result);
  auto messages = events(EventKind::OperatorMessage);
  if (c.messageId == 0) {
    EXPECT_TRUE(messages.empty());
  } else {
    ASSERT_EQ(messages.size(), 1u);
    // The text for an unknown error contains the reply as received, line end included, so 125 is
    // expected with its CR and LF.
    std::string text = c.messageId > 0 ? HostLoadString(c.messageId) : "Controller error: " + error;
    EXPECT_EQ(messages[0].text, text);
    // The event's id carries the error kind and not the number of the message.
    EXPECT_EQ(messages[0].id, c.kind);
  }
  if (*c.log) {
    EXPECT_TRUE(logged(c.log)) << c.log;
  }
  // Cuts off just the final LF; the CR is still part of the logged text.
  EXPECT_TRUE(logged("CMM=CMM1 get_error:str=" + error.substr(0, error.size() - 1)));
}

// Zero and text that is no number give no message, yet the result is -1 as for the others. 10023
// is treated like 23. The lowest 32-bit integer has no positive counterpart, so it checks that the
// sign is handled without trouble.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ErrorTest,
    ::testing::Values(ErrorCase{"0", -1, 0, 0, ""}, ErrorCase{"xyz", -1, 0, 0, ""},
                      ErrorCase{"1", -1, 5471, 0, "CMM=CMM1 Move out of Limit!"},
                      ErrorCase{"4", -1, 5464, 0, ""},
                      ErrorCase{"23", -1, 5477, 2, "CMM=CMM1 Missed the part!"},
                      ErrorCase{"10023", -1, 5477, 2, "CMM=CMM1 Missed the part!"},
                      ErrorCase{"28", -1, 5471, 0, "CMM=CMM1 Move out of Limit!"},
                      ErrorCase{"32", -1, 5838, 1, "CMM=CMM1 Unexpected hit!"},
                      ErrorCase{"33", -1, 5838, 1, "CMM=CMM1 Unexpected hit!"},
                      ErrorCase{"141", -1, 5838, 1, "CMM=CMM1 Unexpected hit!"},
                      ErrorCase{"125", -1, -1, 0, "CMM=CMM1 Unknown source of error"},
                      ErrorCase{"46", -1, -1, 0, "CMM=CMM1 Unknown source of error"},
                      ErrorCase{"-51", -1, -1, 0, "CMM=CMM1 Unknown source of error"},
                      ErrorCase{"-2147483648", -1, -1, 0, "CMM=CMM1 Unknown source of error"},
                      ErrorCase{"77", -1, 0, 0,
                                "CMM=CMM1 Should Process Err 77 once we get translation."}));

TEST_F(GpibTest, MoveOutOfLimitDuringStartUpIsNotReported) {
  error = "1\r\n";
  // During start-up the error is still logged, but the operator gets no message.
  state().OperationState = kOpStartup;
  process_status_byte(0x02);
  EXPECT_TRUE(events(EventKind::OperatorMessage).empty());
  EXPECT_TRUE(logged("CMM=CMM1 Move out of Limit!"));
}

TEST_F(GpibTest, DrivesOffQueueTheirWait) {
  // The table above checks the message for error 4; this test adds the wait that is queued with
  // it.
  error = "4\r\n";
  process_status_byte(0x02);
  // Queued after the abort, so it survives it (and, on the emptied list, is
  // examined at once).
  EXPECT_TRUE(logged("CMM=CMM1 AddString(ToTail):WaitDrivesEngaged:"));
  EXPECT_EQ(events(EventKind::OperatorMessage).at(0).text, HostLoadString(5464));
}

TEST_F(GpibTest, Error51IsToleratedUpToMaxHitAttempts) {
  cfg().MaxHitAttempts = 3;
  error = "51\r\n";
  // With a limit of 3 the first two errors return 0 and let the driver wait for another hit. The
  // third reaches the limit, aborts and sends the one message.
  EXPECT_EQ(process_status_byte(0x02), 0);
  EXPECT_EQ(process_status_byte(0x02), 0);
  EXPECT_TRUE(logged("CMM=CMM1 Error 51 on hit attempt 1 ignored - waiting for rehit"));
  EXPECT_TRUE(logged("CMM=CMM1 Error 51 on hit attempt 2 ignored - waiting for rehit"));
  EXPECT_TRUE(events(EventKind::OperatorMessage).empty());
  EXPECT_EQ(process_status_byte(0x02), -1);
  EXPECT_TRUE(logged("CMM=CMM1 Error 51 on hit attempt 3"));
  EXPECT_TRUE(logged("CMM=CMM1 Reached MaxHitAttempts (3) without a valid hit"));
  ASSERT_EQ(events(EventKind::OperatorMessage).size(), 1u);
  EXPECT_EQ(events(EventKind::OperatorMessage)[0].text,
            "Reached MaxHitAttempts (3) without a valid hit");
  // The count starts again after the abort, so the next error 51 would be attempt 1.
  EXPECT_EQ(state().request.HitAttemptCount, 0);
}

TEST_F(GpibTest, ManualScanIgnoresError77) {
  // In manual scan mode error 77 takes its own branch, with a different log line from the one in
  // the table.
  state().replies.bManualScanMode = 1;
  error = "77\r\n";
  process_status_byte(0x02);
  EXPECT_TRUE(logged("CMM=CMM1 Ignoring Err 77. In Manual Scan Mode."));
}

TEST_F(GpibTest, ModeThreeAsksForTheErrorBeforeHandlingIt) {
  cfg().ControllerMode = 3;
  error = "28\r\n";
  process_status_byte(0x02);
  // The line contains the number, so the reply to the error request had been read by then.
  EXPECT_TRUE(logged("CMM=CMM1 IgnoreErrOnHit Err=28"));
}

struct RecoveryCase {
  int mode, oldMotion, mc550;
  bool g96;
  std::vector<std::string> items;  // "%u" stands for the controller unit
};

class RecoveryTest : public GpibTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryTest, CommandsForEachMode) {
  const RecoveryCase& c = GetParam();
  cfg().ControllerMode = c.mode;
  cfg().UseOldMotionCmd = c.oldMotion;
  cfg().MC550Recovery = c.mc550;
  // Starts under dcc so that the last check shows the recovery dropping back to manual.
  state().dcc = 1;
  error = "28\r\n";
  EXPECT_EQ(process_status_byte(0x02), -1);
  Strings expected;
  // Taken by value because the placeholder is replaced in it; an item has at most one %u.
  for (std::string item : c.items) {
    auto at = item.find("%u");
    if (at != std::string::npos) item.replace(at, 2, std::to_string(state().ControllerUnit));
    expected.push_back(item);
  }
  // Compares the whole queue in order. No tick runs in this test, so nothing has been taken from
  // it yet.
  EXPECT_EQ(items(state().StringList), expected);
  auto written = ctl.writes_to("ZEISS0");
  // G96 is written directly and not queued, so it is looked for among the commands sent.
  EXPECT_EQ(std::count(written.begin(), written.end(), "G96\r\n"), c.g96 ? 1 : 0);
  EXPECT_EQ(state().dcc, 0);
}

// Mode 1 is the base sequence. Mode 2 adds G60 and a wait for its response after D99, and mode 4
// leaves out D17. The old motion commands drop G96, D99 and D90; with MC550Recovery as well, D99
// and D90 return and D17 goes.
INSTANTIATE_TEST_SUITE_P(
    Modes, RecoveryTest,
    ::testing::Values(
        RecoveryCase{1,
                     0,
                     0,
                     true,
                     {"Wait:0.200000", "WriteGPIB:%u,D99\r\n", "WriteGPIB:%u,D90\r\n",
                      "Wait:0.200000", "WriteGPIB_NO:%u,D17 \r\n", "WaitResponse:%u",
                      "WriteGPIB_NO:%u,D02 \r\n", "WaitResponse:%u"}},
        RecoveryCase{
            2,
            0,
            0,
            true,
            {"Wait:0.200000", "WriteGPIB:%u,D99\r\n", "WriteGPIB:%u,G60\r\n", "WaitResponse:%u",
             "WriteGPIB:%u,D90\r\n", "Wait:0.200000", "WriteGPIB_NO:%u,D17 \r\n", "WaitResponse:%u",
             "WriteGPIB_NO:%u,D02 \r\n", "WaitResponse:%u"}},
        RecoveryCase{1,
                     1,
                     0,
                     false,
                     {"Wait:0.200000", "WriteGPIB_NO:%u,D17 \r\n", "WaitResponse:%u",
                      "WriteGPIB_NO:%u,D02 \r\n", "WaitResponse:%u"}},
        RecoveryCase{1,
                     1,
                     1,
                     false,
                     {"Wait:0.200000", "WriteGPIB:%u,D99\r\n", "WriteGPIB:%u,D90\r\n",
                      "Wait:0.200000", "WriteGPIB_NO:%u,D02 \r\n", "WaitResponse:%u"}},
        RecoveryCase{4,
                     0,
                     0,
                     true,
                     {"Wait:0.200000", "WriteGPIB:%u,D99\r\n", "WriteGPIB:%u,D90\r\n",
                      "Wait:0.200000", "WriteGPIB_NO:%u,D02 \r\n", "WaitResponse:%u"}}));

TEST_F(GpibTest, ProbeFaultIsReportedAtItsFourthOccurrenceInARow) {
  status = "?_P????????@???????\r\n";
  // The first three faults in a row return -2 without telling the operator.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(process_status_byte(0x04), -2);
  EXPECT_TRUE(events(EventKind::OperatorMessage).empty());
  EXPECT_EQ(process_status_byte(0x04), -2);
  ASSERT_EQ(events(EventKind::OperatorMessage).size(), 1u);
  EXPECT_EQ(events(EventKind::OperatorMessage)[0].text, HostLoadString(5664));
  // The report also queues a wait for the drives and then a new poll, in that order.
  EXPECT_EQ(items(state().StringList), (Strings{"WaitDrivesEngaged:", "RequestSerialPoll:"}));
  EXPECT_EQ(process_status_byte(0x04), -2);
  // The count is not reset by the report, so a fifth fault in a row is reported too.
  EXPECT_EQ(events(EventKind::OperatorMessage).size(), 2u);
}

TEST_F(GpibTest, ProbeFaultCountRestartsAfterAGoodStatus) {
  status = "?_P????????@???????\r\n";
  // No hit or error bit is needed: the status is read and checked for the fault with a byte of 0
  // too.
  for (int i = 0; i < 3; ++i) process_status_byte(0x00);
  status = "?_@????????@???????\r\n";
  // One good status clears the count. Six faults occur in this test, but no more than three in a
  // row, so none is reported.
  EXPECT_EQ(process_status_byte(0x00), 2);
  status = "?_P????????@???????\r\n";
  for (int i = 0; i < 3; ++i) process_status_byte(0x00);
  EXPECT_TRUE(events(EventKind::OperatorMessage).empty());
}

TEST_F(GpibTest, ProbeFaultDuringStartUpOnlyShowsTheStatus) {
  state().OperationState = kOpStartup;
  status = "?_P????????@???????\r\n";
  // Five faults would be enough for a report outside start-up; here the text goes out as a status
  // message instead.
  for (int i = 0; i < 5; ++i) process_status_byte(0x00);
  EXPECT_TRUE(events(EventKind::OperatorMessage).empty());
  EXPECT_EQ(rec().last(EventKind::StatusMessage)->id, 5664);
}

}  // namespace
