// Replies over RS-232: the line classes, the expectation flags, the hit and
// error conversations, the readouts and the poll cycle.
#include <gtest/gtest.h>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/host_services.h"
#include "driver/replies/replies.h"
#include "driver/replies/single_requests.h"
#include "driver/settings/settings.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;
using vextest::DriverFixture;
using Strings = std::vector<std::string>;

// The length of a line helps decide how it is classified, so tests need exact sizes: pad("?_@",
// 40) is those three characters and 37 dashes. A string longer than n would be cut.
std::string pad(std::string s, size_t n) {
  s.resize(n, '-');
  return s;
}

// The tests feed single lines as the controller would send them, or call the error handling
// directly, and then check the expectation flags, the bytes sent back and the host events.
class Rs232Test : public DriverFixture {
 protected:
  // The base set-up must run before the link is brought up. Writes and log are emptied afterwards,
  // so comparisons of the complete list of writes see only what the test itself caused.
  void SetUp() override {
    DriverFixture::SetUp();
    bring_up_rs232();
    ctl.clear_writes();
    clear_log();
  }
  // The controller sends one line; the host delivers the notification.
  void line(const std::string& text) {
    // The line end is added here, so callers pass the text alone. Answers scripted with ctl.answer
    // are worked off within the same delivery, which lets one call run a whole conversation such
    // as 00079, D16S1, D12.
    ctl.send_serial(text + "\r\n");
    deliver();
  }
  RepliesState& r() { return state().replies; }
};

struct ShortCase {
  const char* line;
  int dcc;
  const char* sent;  // serial bytes, "" for none
  // These are the values the three expectation flags must have after the line. At most one of them
  // is set in each case, since a short status starts at most one conversation.
  int hitStatus, errorCode, keyReport;
};

class ShortStatusTest : public Rs232Test, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortStatusTest, CodeDecidesTheRequest) {
  const ShortCase& c = GetParam();
  state().dcc = c.dcc;
  // The count starts at 2 so that a reset can be seen: asking for the hit status sets it to 0, and
  // the other codes leave it at 2.
  state().request.HitAttemptCount = 2;
  line(c.line);
  EXPECT_EQ(ctl.serial_bytes(), c.sent);
  EXPECT_EQ(state().request.bExpectHitStatus, c.hitStatus);
  EXPECT_EQ(state().request.bExpectErrorCode, c.errorCode);
  EXPECT_EQ(r().bExpectKeyReport, c.keyReport);
  EXPECT_EQ(state().request.HitAttemptCount, c.hitStatus ? 0 : 2);
  EXPECT_TRUE(logged(std::string("CMM=CMM1. short status=") + c.line));
}

// Code 00067 depends on the mode: with dcc 0 it is treated as a hit and asks for D16S1, with dcc 1
// as an error and asks for D14. Codes 00073, 00075 and 00077 send only the byte 0x02 and expect a
// key report. 0007X has the right length but is no number, so nothing is sent.
INSTANTIATE_TEST_SUITE_P(Codes, ShortStatusTest,
                         ::testing::Values(ShortCase{"00079", 0, "D16S1\r\n\x01", 1, 0, 0},
                                           ShortCase{"00070", 1, "D16S1\r\n\x01", 1, 0, 0},
                                           ShortCase{"00069", 0, "D16S1\r\n\x01", 1, 0, 0},
                                           ShortCase{"00067", 0, "D16S1\r\n\x01", 1, 0, 0},
                                           ShortCase{"00067", 1, "D14\r\n\x01", 0, 1, 0},
                                           ShortCase{"00073", 0, "\x02", 0, 0, 1},
                                           ShortCase{"00075", 0, "\x02", 0, 0, 1},
                                           ShortCase{"00077", 0, "\x02", 0, 0, 1},
                                           ShortCase{"00066", 0, "D14\r\n\x01", 0, 1, 0},
                                           ShortCase{"00071", 1, "D14\r\n\x01", 0, 1, 0},
                                           ShortCase{"00012", 0, "", 0, 0, 0},
                                           ShortCase{"0007X", 0, "", 0, 0, 0}));

TEST_F(Rs232Test, HitAnnouncementLogs) {
  line("00079");
  EXPECT_TRUE(logged("CMM=CMM1. Recieved Hit. Waiting for Status"));
}

TEST_F(Rs232Test, ErrorConversationAsksForTheTextInFourDigits) {
  ctl.answer("D14\r\n\x01", "51\r\n");
  ctl.answer("?0051\r\n\x01", "No valid hit\r\n");
  line("00066");
  EXPECT_EQ(ctl.writes_to(vextest::kSerial), (Strings{"D14\r\n\x01", "?0051\r\n\x01"}));
  EXPECT_TRUE(logged("CMM=CMM1. Sending D14 to get ERROR Code"));
  EXPECT_TRUE(logged("CMM=CMM1. Got ERROR Code, get ERROR Text"));
  EXPECT_EQ(r().ErrorCode, 51);
  auto message = rec().last(EventKind::OperatorMessage);
  ASSERT_TRUE(message);
  // The padding is for the request only; the operator sees the plain number.
  EXPECT_EQ(message->text, "Unknown Err: 51, No valid hit");
  EXPECT_EQ(state().request.bExpectErrorCode, 0);
  EXPECT_EQ(state().request.bExpectErrorText, 0);
}

// A missed part with nothing pending reports nothing; the next line must
// still be read as what it is, not as another error text.
TEST_F(Rs232Test, ErrorTextIsOneLine) {
  state().request.bExpectErrorText = 1;
  // Code 23 is the missed part. With no call-back pending it produces no message, so the flag has
  // to be cleared regardless of whether anything was reported.
  r().ErrorCode = 23;
  line("missed");
  EXPECT_EQ(state().request.bExpectErrorText, 0);
  // If the text were still expected, this line would be consumed as an error text and
  // CurrentPosition would stay unchanged.
  line("10.5,-3.0,7.0,0.0,0.0,0.0");
  EXPECT_DOUBLE_EQ(state().CurrentPosition.x, 10.5);
}

// The length of five is checked ahead of the expectations, so a short status arriving in the
// middle of a conversation is not mistaken for the awaited text.
TEST_F(Rs232Test, FiveCharactersAreAShortStatusEvenWhileATextIsExpected) {
  state().request.bExpectErrorText = 1;
  r().bExpectKeyReport = 1;
  line("00012");
  // The flag survives, because the text itself is still to come.
  EXPECT_EQ(state().request.bExpectErrorText, 1);
  EXPECT_TRUE(events(EventKind::OperatorMessage).empty());
  EXPECT_EQ(state().ShortStatus, "00012");
}

TEST_F(Rs232Test, FortyCharactersAreALongStatus) {
  std::string status = pad("?_@", 40);
  line(status);
  EXPECT_EQ(state().LongStatus, status);
  EXPECT_TRUE(logged("CMM=CMM1. long status=" + status + "."));
}

TEST_F(Rs232Test, LongStatusWithAnOddNinthCharacterIsLoggedOnly) {
  std::string status = pad("@_@?????1", 30);
  line(status);
  EXPECT_TRUE(logged("CMM=CMM1. Possible UNEXPECTED HIT!!- Not Processed! " + status));
}

TEST_F(Rs232Test, TwentyTwoCharactersCountOnlyAfterThePollAskedForThem) {
  // The same 22 characters are sent twice. Only the flag set in between changes their meaning from
  // an unknown line to a long status, and only then is LongStatus replaced.
  std::string status = pad("?_@", 22);
  line(status);
  EXPECT_TRUE(logged("CMM=CMM1. UNKNOWN RESPONSE FROM CONTROLLER-" + status));
  EXPECT_EQ(state().LongStatus, "");
  r().bPolledLongStatus = 1;
  line(status);
  EXPECT_TRUE(logged("CMM=CMM1. None @ long status=" + status + "."));
  EXPECT_EQ(state().LongStatus, status);
}

TEST_F(Rs232Test, UnknownLineChangesNoFlag) {
  line("hello world");
  EXPECT_TRUE(logged("CMM=CMM1. UNKNOWN RESPONSE FROM CONTROLLER-hello world"));
  // Adding the five flags checks them in one go; the sum is 0 when none of them has been set.
  EXPECT_EQ(state().request.bExpectHitStatus + state().request.bExpectHitData +
                state().request.bExpectErrorCode + state().request.bExpectErrorText +
                r().bExpectKeyReport,
            0);
  EXPECT_TRUE(ctl.writes().empty());
}

TEST_F(Rs232Test, KeyLineWithoutARequestIsIgnored) {
  // The first key line arrives unasked: it is neither stored nor posted to the host.
  line("#70");
  EXPECT_EQ(state().KeyLine, "");
  EXPECT_TRUE(events(EventKind::PostCommand).empty());
  r().bExpectKeyReport = 1;
  line("#70");
  EXPECT_EQ(state().KeyLine, "#70");
  // The request is used up by one key line, so a further one would again count as unasked.
  EXPECT_EQ(r().bExpectKeyReport, 0);
  ASSERT_EQ(events(EventKind::PostCommand).size(), 1u);
  EXPECT_EQ(events(EventKind::PostCommand)[0].id, 4030);
}

TEST_F(Rs232Test, EmptyReadIsLoggedAndIgnored) {
  // Nothing was sent, so the read comes back empty. The return value is 1 all the same, as it is
  // for a notification meant for another port.
  EXPECT_EQ(HandleCommNotification(state().CmmConnection->portId, 1), 1);
  EXPECT_TRUE(logged("CMM=CMM1. HandleCommNotification-Empty String"));
}

TEST_F(Rs232Test, NotificationForAnotherPortIsIgnored) {
  ctl.send_serial("00079\r\n");
  EXPECT_EQ(HandleCommNotification(state().CmmConnection->portId + 100, 1), 1);
  // On its own port this line would set the flag, as the short status cases show, so a 0 proves
  // that the notification was not acted on.
  EXPECT_EQ(state().request.bExpectHitStatus, 0);
}

TEST_F(Rs232Test, OverlongLineIsCutAtTheBuffer) {
  // The line has 601 characters. LongStatus keeps 199 of them, and the last 102 do not fit the
  // first read, which therefore took 499.
  line("@" + std::string(600, 'x'));
  EXPECT_EQ(state().LongStatus.size(), 199u);
  // The rest comes as a line of its own.
  EXPECT_TRUE(logged("CMM=CMM1. UNKNOWN RESPONSE FROM CONTROLLER-" + std::string(102, 'x')));
}

TEST_F(Rs232Test, PositionLinesFillTheHistoryAndEveryFifthUpdatesTheReadouts) {
  // Four positions must not update the readouts; the fifth one does.
  for (int i = 1; i <= 4; ++i) line(std::to_string(i) + ".0,0.0,0.0,0.0,0.0,0.0");
  EXPECT_TRUE(events(EventKind::UpdateReadouts).empty());
  line("10.5,-3.0,7.0,0.0,0.0,0.0");
  EXPECT_EQ(state().CurrentPosition, Point3D(10.5, -3.0, 7.0));
  EXPECT_EQ(r().PositionHistory[0], Point3D(10.5, -3.0, 7.0));
  // The newest position is at index 0 and older ones move up, so after five lines the first one
  // has reached index 4.
  EXPECT_EQ(r().PositionHistory[4], Point3D(1.0, 0.0, 0.0));
  auto readouts = events(EventKind::UpdateReadouts);
  ASSERT_EQ(readouts.size(), 1u);
  EXPECT_EQ((*readouts[0].xyz)[0], 10.5);
  EXPECT_TRUE(
      logged("CMM=CMM1 update_readouts(). 10.500000,-3.000000,7.000000. A=0.000000, B=0.000000."));
}

TEST_F(Rs232Test, PositionDuringAHitConversationStaysOutOfTheHistory) {
  state().request.bExpectHitStatus = 1;
  line("10.5,-3.0,7.0,0.0,0.0,0.0");
  EXPECT_EQ(state().CurrentPosition, Point3D(10.5, -3.0, 7.0));
  // CurrentPosition follows every position line, but the history is left alone during the
  // conversation, because a hit's vector can be taken from it.
  EXPECT_EQ(r().PositionHistory[0], Point3D());
  // A short position line while hit data is awaited is not the hit.
  state().request.bExpectHitStatus = 0;
  state().request.bExpectHitData = 1;
  line("1.0,2.0,3.0,0.0,0.0,0.0");
  EXPECT_EQ(state().request.bExpectHitData, 1);
  EXPECT_EQ(r().PositionHistory[0], Point3D());
}

TEST_F(Rs232Test, StatusAfterAHitThatIsNoLongStatusStillAsksForTheHit) {
  state().request.bExpectHitStatus = 1;
  // The awaited status is unreadable here, yet the hit has happened and its coordinates still have
  // to be fetched, so D12 is sent regardless.
  line("something");
  EXPECT_EQ(ctl.serial_bytes(), "D12\r\n\x01");
  EXPECT_EQ(state().request.bExpectHitData, 1);
  EXPECT_TRUE(logged("CMM=CMM1. Recieved Hit Status. Waiting for Hit Info"));
}

// Six fields of ten characters and five commas make 65 characters. That is the form accepted as
// hit data, in contrast to a position line such as 1.0,2.0,3.0,0.0,0.0,0.0 with 23.
const std::string kHitLine = "+0010.0000,+0020.0000,+0030.0000,+0000.0000,+0000.0000,+0000.0000";

TEST_F(Rs232Test, HitConversationReachesTheFirstMeasurement) {
  // The number is the kind of the call-back: 0 is handled as a move and 6 as a measurement. The
  // list order matters, as the hit belongs to the first measurement in it.
  CKLVinterface move(0), measure(6), next(6);
  state().CallBackList = {&move, &measure, &next};
  state().request.SentHitCount = 1;
  state().dcc = 1;
  ctl.answer("D16S1\r\n\x01", pad("@_@", 40) + "\r\n");
  ctl.answer("D12\r\n\x01", kHitLine + "\r\n");
  line("00079");
  EXPECT_EQ(ctl.writes_to(vextest::kSerial), (Strings{"D16S1\r\n\x01", "D12\r\n\x01"}));
  EXPECT_TRUE(logged("CMM=CMM1. Recieved Hit Status. Get latch pnt . Waiting for Hit Info"));
  EXPECT_TRUE(logged("CMM=CMM1. Recieved Hit Data- " + kHitLine + "."));
  EXPECT_TRUE(logged("CMM=CMM1. controller_notify(0)-B."));
  auto points = events(EventKind::StorePoint);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].target, &move);
  // The move ahead of the measurement is answered without coordinates; only the measurement
  // receives the hit.
  EXPECT_FALSE(points[0].xyz);
  EXPECT_EQ(points[1].target, &measure);
  ASSERT_TRUE(points[1].xyz);
  EXPECT_EQ(*points[1].xyz, (std::array<double, 3>{10, 20, 30}));
  EXPECT_FALSE(points[1].ijk);
  // Processing stops at the measurement that took the hit, so the next one stays pending for a
  // later hit.
  EXPECT_EQ(state().CallBackList, CallBackListT{&next});
  EXPECT_EQ(state().request.SentHitCount, 0);
  EXPECT_EQ(state().HitLine, kHitLine);
}

TEST_F(Rs232Test, ManualHitVectorComesFromTheHistoryEvenWithADirection) {
  // This line ends up at index 4 behind the four that follow. The vector is (10,0,0) minus the hit
  // (0,0,0), scaled to length 1, so (1,0,0). Taking one of the newer entries would give three
  // equal components instead.
  line("10.0,0.0,0.0,0.0,0.0,0.0");
  for (int i = 0; i < 4; ++i) line("5.0,5.0,5.0,0.0,0.0,0.0");
  // The status starts with A instead of @, and the result shows that this does not replace the
  // vector from the history.
  ctl.answer("D16S1\r\n\x01", pad("A_@", 40) + "\r\n");
  ctl.answer("D12\r\n\x01",
             "+0000.0000,+0000.0000,+0000.0000,+0000.0000,+0000.0000,+0000.0000\r\n");
  line("00079");
  auto hits = events(EventKind::AddManualHit);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(*hits[0].xyz, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(*hits[0].ijk, (std::array<double, 3>{1, 0, 0}));
}

TEST_F(Rs232Test, ProbeFaultInTheLongStatusEndsTheHitConversation) {
  state().request.bExpectHitStatus = 1;
  // The P in the third position is the fault. The conversation ends at this point: no hit data is
  // awaited, and the fault is counted.
  line(pad("@_P", 40));
  EXPECT_EQ(state().request.bExpectHitStatus, 0);
  EXPECT_EQ(state().request.bExpectHitData, 0);
  EXPECT_EQ(r().PStatusCount, 1);
}

struct ErrorReplyCase {
  int code;
  // The sign selects the expected text: a positive id is looked up in the host's strings, while -1
  // stands for the text built from the code and the reply.
  int messageId;  // host string id; -1 the literal unknown-error text; 0 none
  int kind;       // error kind passed with the message
  const char* log;
  int stops;  // the probe is stopped after the report
};

class ErrorReplyTest : public Rs232Test, public ::testing::WithParamInterface<ErrorReplyCase> {};

TEST_P(ErrorReplyTest, CodeDecidesTheReport) {
  const ErrorReplyCase& c = GetParam();
  state().dcc = 1;
  process_error_reply(c.code, "Some text");
  auto messages = events(EventKind::OperatorMessage);
  ASSERT_EQ(messages.size(), 1u);
  std::string text = c.messageId > 0 ? HostLoadString(c.messageId)
                                     : "Unknown Err: " + std::to_string(c.code) + ", Some text";
  EXPECT_EQ(messages[0].text, text);
  // For an operator message the recorded id is the error kind, not the number of the string.
  EXPECT_EQ(messages[0].id, c.kind);
  if (*c.log) {
    EXPECT_TRUE(logged(c.log)) << c.log;
  }
  EXPECT_EQ(state().motion.bStopping, c.stops);
}

// Six codes share the unexpected-hit report with kind 1, and these and 28 stop the probe. Codes
// without a case of their own, here 15 and -7, give the literal text, for example "Unknown Err:
// 15, Some text", and do not stop it. Code 15 is reported differently when the error is fetched by
// process_status_byte, as tested below.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorReplyTest,
    ::testing::Values(ErrorReplyCase{-1, 5664, 0, "CMM=CMM1 Servos are off!", 0},
                      ErrorReplyCase{4, 5464, 0,
                                     "CMM=CMM1 AddString(ToTail):WaitDrivesEngaged:", 0},
                      ErrorReplyCase{28, 5471, 0, "CMM=CMM1 Missed the part!", 1},
                      ErrorReplyCase{32, 5838, 1, "CMM=CMM1 Unexpected hit!", 1},
                      ErrorReplyCase{33, 5838, 1, "CMM=CMM1 Unexpected hit!", 1},
                      ErrorReplyCase{125, 5838, 1, "CMM=CMM1 Unexpected hit!", 1},
                      ErrorReplyCase{141, 5838, 1, "CMM=CMM1 Unexpected hit!", 1},
                      ErrorReplyCase{167, 5838, 1, "CMM=CMM1 Unexpected hit!", 1},
                      ErrorReplyCase{181, 5838, 1, "CMM=CMM1 Unexpected hit!", 1},
                      ErrorReplyCase{15, -1, 0, "", 0}, ErrorReplyCase{-7, -1, 0, "", 0}));

TEST_F(Rs232Test, ServosOffDuringStartUpWaitsForTheDrives) {
  state().OperationState = kOpStartup;
  // Outside the start-up the same code gives an operator message. Here only a status message is
  // shown, and the wait for the drives goes to the head of the queue, before whatever else is
  // waiting.
  process_error_reply(-1, "");
  EXPECT_TRUE(events(EventKind::OperatorMessage).empty());
  auto shown = events(EventKind::StatusMessage);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].id, 5678);
  EXPECT_TRUE(logged("CMM=CMM1 Servos are off!"));
  EXPECT_TRUE(logged("CMM=CMM1 AddString(ToHead):WaitDrivesEngaged:"));
}

TEST_F(Rs232Test, MissedPartOfTheFirstPendingMeasurementIsReported) {
  CKLVinterface measure(6), next(6);
  // The measurement is first in the list, so the error belongs to it and is reported at once.
  // Compare the test below, where moves stand before it.
  state().CallBackList = {&measure, &next};
  state().dcc = 1;
  process_error_reply(23, "Missed");
  auto messages = events(EventKind::OperatorMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, HostLoadString(5477));
  EXPECT_EQ(messages[0].id, 2);
  EXPECT_TRUE(logged("PROBE_MISSED ERROR."));
  EXPECT_TRUE(events(EventKind::StorePoint).empty());
  // The whole list is dropped, including the second measurement, and nobody gets a point: the
  // abort ends everything that was pending.
  EXPECT_TRUE(state().CallBackList.empty());
  EXPECT_EQ(state().motion.bStopping, 1);
}

TEST_F(Rs232Test, MissedPartBehindMovesAnswersTheMovesAndDefersTheError) {
  CKLVinterface move1(0), move2(0), measure(6);
  // The miss means that the moves ahead of the measurement were completed, so they are answered
  // first, in list order and without coordinates.
  state().CallBackList = {&move1, &move2, &measure};
  process_error_reply(23, "Missed");
  auto points = events(EventKind::StorePoint);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].target, &move1);
  EXPECT_EQ(points[1].target, &move2);
  EXPECT_FALSE(points[1].xyz);
  EXPECT_DOUBLE_EQ(points[1].rotaryAngle, -9876.54);
  EXPECT_TRUE(logged("Processing Move store_point on PROBE_MISSED ERROR. cnt=1."));
  EXPECT_TRUE(logged("Processing Move store_point on PROBE_MISSED ERROR. cnt=2."));
  EXPECT_TRUE(logged("PROBE_MISSED ERROR added to ErrorList!"));
  EXPECT_EQ(state().ErrorList.front(), "MissedPartError");
  // The measurement stays in the list while its error waits in ErrorList. No operator message
  // appears yet.
  EXPECT_EQ(state().CallBackList, CallBackListT{&measure});
  EXPECT_TRUE(events(EventKind::OperatorMessage).empty());
}

TEST_F(Rs232Test, MissedPartWithNothingPendingDoesNothing) {
  process_error_reply(23, "Missed");
  EXPECT_TRUE(events(EventKind::OperatorMessage).empty());
  EXPECT_TRUE(state().ErrorList.empty());
}

struct StartupErrorCase {
  int code;
  int message;  // host string of the operator message
  // The entries expected in the queue, in order from head to tail.
  Strings queued;
};

class StartupErrorTest : public Rs232Test,
                         public ::testing::WithParamInterface<StartupErrorCase> {};

// During the start-up only its homing run can meet these errors; the abort
// drops the homing, so the homing question is queued again, behind the wait
// for the drives, which the kept status must not pass for engaged.
TEST_P(StartupErrorTest, AbortedHomingAsksAgain) {
  const StartupErrorCase& c = GetParam();
  state().OperationState = kOpStartup;
  state().bHomingActive = 1;
  // The third character is @ at first, so a change made by the error handling can be seen below.
  state().LongStatus = pad("@_@", 40);
  state().bReplyPending = 1;  // the queue holds: what is queued stays to be seen
  process_error_reply(c.code, "Text");
  auto messages = events(EventKind::OperatorMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, HostLoadString(c.message));
  Strings queued;
  for (const auto& item : state().StringList) queued.push_back(item.text());
  EXPECT_EQ(queued, c.queued);
  EXPECT_TRUE(logged("CMM=CMM1 AddString(ToTail):AskHome:"));
  EXPECT_EQ(state().bHomingActive, 0);
  // Index 2 is the third character. Code 4 puts a P there, so that WaitDrivesEngaged cannot be
  // satisfied by the old status. Code 23 queues no such wait and leaves the @.
  EXPECT_EQ(state().LongStatus[2], c.code == 4 ? 'P' : '@');
  // The abort drops the homing but not the start-up, which goes on once the question has been
  // asked again.
  EXPECT_EQ(state().OperationState, kOpStartup);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StartupErrorTest,
    ::testing::Values(StartupErrorCase{4, 5464, {"WaitDrivesEngaged:", "AskHome:"}},
                      StartupErrorCase{23, 5477, {"AskHome:"}}));

struct SerialErrorCase {
  const char* reply;
  // Goes into ErrorKind before the call; with the same reply it can decide whether a message
  // appears.
  int errorKind;
  int result;
  int messageId;  // 0: none
  const char* log;
};

class SerialGetErrorTest : public Rs232Test,
                           public ::testing::WithParamInterface<SerialErrorCase> {};

// A faulty status let through by ignorePrismoErrors asks the error itself.
TEST_P(SerialGetErrorTest, NumberAndKindDecideTheReport) {
  const SerialErrorCase& c = GetParam();
  cfg().ignorePrismoErrors = 1;
  state().request.ErrorKind = c.errorKind;
  state().LongStatus = pad("@_P", 40);
  ctl.answer("D14\r\n\x01", std::string(c.reply) + "\r\n");
  // The D14 is sent and its reply read within this call, so no delivery is needed. The result is 0
  // for an error that is dismissed and -1 for the others.
  EXPECT_EQ(process_status_byte(0x02), c.result);
  auto messages = events(EventKind::OperatorMessage);
  if (c.messageId) {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, HostLoadString(c.messageId));
  } else {
    EXPECT_TRUE(messages.empty());
  }
  if (*c.log) {
    EXPECT_TRUE(logged(c.log)) << c.log;
  }
  // The recovery ends every error that is not dismissed.
  EXPECT_EQ(logged("CMM=CMM1 AddString(ToTail):Wait:0.200000"), c.result == -1);
}

// Reply 32 comes twice: with kind 1 it is reported as an unexpected hit, with kind 0 no message is
// shown, yet the result is still -1 and the recovery runs. Only reply 0 is dismissed.
INSTANTIATE_TEST_SUITE_P(
    Replies, SerialGetErrorTest,
    ::testing::Values(SerialErrorCase{"0", 2, 0, 0, "CMM=CMM1 Not a real error!"},
                      SerialErrorCase{"15", 0, -1, 5471, "CMM=CMM1 limit switch reached"},
                      SerialErrorCase{"23", 2, -1, 5477, "CMM=CMM1 Missed the part!"},
                      SerialErrorCase{"32", 1, -1, 5838, "CMM=CMM1 Unexpected hit!"},
                      SerialErrorCase{"32", 0, -1, 0, ""}));

TEST_F(Rs232Test, RdsRotationEndsOnTheShortStatus) {
  CKLVinterface head(11);
  cfg().RDSHead = 1;
  state().OperationState = kOpHeadMove;
  hold_single(SingleKind::HeadTurn, &head);
  // With an RDS head and a head move under way, this short status marks the end of the rotation:
  // the call-back is answered once and released, and the state goes back to idle.
  line("00013");
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(state().CurrentCallBack, nullptr);
  ASSERT_EQ(events(EventKind::StorePoint).size(), 1u);
  EXPECT_TRUE(logged("CMM=CMM1. Rotate PH9 Complete"));
}

TEST_F(Rs232Test, PollCycleAlternatesStatusAndPositionWithAnEmptyQueue) {
  // Both requests need an answer, because the cycle does not go on while a reply is pending. With
  // both scripted, each of the six ticks writes one request, starting with the position.
  ctl.answer("\x01", "00000\r\n");
  ctl.answer("\x03", "1.0,2.0,3.0,0.0,0.0,0.0\r\n");
  tick(6);
  EXPECT_EQ(ctl.writes_to(vextest::kSerial),
            (Strings{"\x03", "\x01", "\x03", "\x01", "\x03", "\x01"}));
}

TEST_F(Rs232Test, PollCycleAsksForTheLongStatusWhileTheQueueWaits) {
  ctl.answer("\x01", "00000\r\n");
  ctl.answer("\x03", "1.0,2.0,3.0,0.0,0.0,0.0\r\n");
  // A line of 22 characters is accepted as a long status only after the poll has asked for one, so
  // LongStatus also proves that the D16S1 came from the cycle.
  std::string status = pad("?_@", 22);
  ctl.answer("D16S1\r\n\x01", status + "\r\n");
  // A waiting entry is enough to put the long status request between the position and the short
  // status, which then moves to the third tick.
  state().StringList = {"WaitAck:"};
  tick(3);
  EXPECT_EQ(ctl.writes_to(vextest::kSerial), (Strings{"\x03", "D16S1\r\n\x01", "\x01"}));
  EXPECT_EQ(state().LongStatus, status);
}

TEST_F(Rs232Test, PollCycleWaitsForThePendingReply) {
  // The first tick writes the position request; the second and third write nothing because its
  // reply is still outstanding.
  tick(3);  // nothing answers the first request
  EXPECT_EQ(ctl.writes_to(vextest::kSerial), Strings{"\x03"});
}

TEST_F(Rs232Test, HomingPollsTheStatus) {
  state().bHomingActive = 1;
  ctl.answer("D16\r\n\x01", pad("@_@", 40) + "\r\n");
  // During homing the cycle does not alternate: each tick asks for the status with D16, provided
  // that the previous request was answered.
  tick(2);
  EXPECT_EQ(ctl.writes_to(vextest::kSerial), (Strings{"D16\r\n\x01", "D16\r\n\x01"}));
}

}  // namespace
