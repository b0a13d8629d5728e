// The command lists: AddString, QueueWrite, QueueWait, the list served first,
// unknown items and the nesting of SendNext through AddString.
#include <gtest/gtest.h>

#include "driver/frame/driver_state.h"
#include "driver/queue/command_queue.h"
#include "driver/settings/settings.h"
#include "tests/support/scripted_controller.h"

namespace {

using vextest::DriverFixture;
using Strings = std::vector<std::string>;

Strings items(const StringListT& list) {
  return Strings(list.begin(), list.end());
}

class QueueTest : public DriverFixture {
 protected:
  int unit() const { return state().ControllerUnit; }
  // Builds the start of an item for the current unit. The caller adds the comma and the command
  // text.
  std::string u(const std::string& prefix) const { return prefix + std::to_string(unit()); }
};

// AddString starts sending by itself when nothing is waiting, so no SendNext call is needed here.
// The last argument picks the end of the list: 0 for the tail, 1 for the head.
TEST_F(QueueTest, AddStringOnAnEmptyListSendsAtOnce) {
  bring_up_gpib();
  AddString(u("WriteGPIB_NO:") + ",D1  \r\n", 0);
  EXPECT_TRUE(state().StringList.empty());
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{"D1  \r\n"});
  EXPECT_TRUE(logged("CMM=CMM1 AddString(ToTail):" + u("WriteGPIB_NO:") + ",D1  \r"));
}

TEST_F(QueueTest, AddStringOnAnEmptyListRunsAnyItem) {
  bring_up_gpib();
  AddString("RequestSerialPoll:", 1);
  EXPECT_TRUE(state().StringList.empty());
  EXPECT_EQ(state().bForceSerialPoll, 1);
  EXPECT_TRUE(logged("CMM=CMM1 AddString(ToHead):RequestSerialPoll:"));
}

// "WaitAck:" has no reply yet, so the new item must stay behind it and its effect must not show.
TEST_F(QueueTest, AddStringBehindAWaitingItemOnlyQueues) {
  bring_up_gpib();
  state().StringList = {"WaitAck:"};
  AddString("RequestSerialPoll:", 0);
  EXPECT_EQ(items(state().StringList), (Strings{"WaitAck:", "RequestSerialPoll:"}));
  EXPECT_EQ(state().bForceSerialPoll, 0);
}

// Both parts go to the head, yet the write has to end up before its wait. In the other order the
// queue would wait for a reply to a command it had not sent.
TEST_F(QueueTest, QueueWriteAtTheHeadLeavesTheWriteInFrontOfItsWait) {
  bring_up_gpib();
  state().StringList = {"WaitAck:"};
  state().bReplyPending = 1;  // keeps the write from going out
  QueueWrite(7, "G01\r\n", 1, WriteMode::ShortStatus, 1);
  EXPECT_EQ(items(state().StringList),
            (Strings{"WriteGPIB:7,G01\r\n", "WaitResponse:7", "WaitAck:"}));
  EXPECT_TRUE(ctl.writes().empty());
}

// The mode picks the item's prefix: Position gives "WriteGPIB_ETX:", NoTrail gives "WriteGPIB_NO:"
// and Keys gives plain "WriteGPIB:". The third argument adds the matching wait, and QueueWait
// writes its seconds with six decimals.
TEST_F(QueueTest, QueueWriteFormsByMode) {
  bring_up_gpib();
  state().StringList = {"WaitAck:"};
  QueueWrite(3, "A\r\n", 0, WriteMode::Position, 0);
  QueueWrite(3, "B\r\n", 0, WriteMode::NoTrail, 0);
  QueueWrite(3, "C\r\n", 1, WriteMode::Keys, 0);
  QueueWait(0.5);
  EXPECT_EQ(items(state().StringList),
            (Strings{"WaitAck:", "WriteGPIB_ETX:3,A\r\n", "WriteGPIB_NO:3,B\r\n",
                     "WriteGPIB:3,C\r\n", "WaitResponse:3", "Wait:0.500000"}));
}

// One empty string is expected, not an empty list: the transfer has to take place even though it
// carries no bytes.
TEST_F(QueueTest, EmptyWriteOverGpibIsAnEmptyTransfer) {
  bring_up_gpib();
  QueueWrite(unit(), "", 0, WriteMode::ShortStatus, 0);
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{""});
}

// The write is gone from the list once the byte is out, and its wait stays until the reply is
// delivered.
TEST_F(QueueTest, EmptyWriteOverRs232SendsOnlyTheTrailByte) {
  bring_up_rs232();
  QueueWrite(0, "", 1, WriteMode::ShortStatus, 0);
  EXPECT_EQ(ctl.serial_bytes(), std::string("\x01"));
  // The reply flag holds the queue on its wait.
  EXPECT_EQ(state().bReplyPending, 1);
  EXPECT_EQ(items(state().StringList), Strings{"WaitResponse:0"});
}

TEST_F(QueueTest, EmptyListsReturnZeroAndLogNothing) {
  bring_up_gpib();
  clear_log();
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_EQ(log_text(), "");
}

// A pending reply is checked before the lists. Even SendNext(1) returns 0 here, so 0 does not mean
// that the lists are empty.
TEST_F(QueueTest, PendingReplyLeavesTheListsAlone) {
  bring_up_gpib();
  state().StringList = {"RequestSerialPoll:"};
  state().bReplyPending = 1;
  EXPECT_EQ(SendNext(1), 0);
  EXPECT_EQ(items(state().StringList), Strings{"RequestSerialPoll:"});
  EXPECT_EQ(state().bForceSerialPoll, 0);
}

// The item is removed so that it cannot block the queue, but the call returns 1 and leaves the
// next item for a later call. The log line is written before the removal, which is why it counts 2
// strings.
TEST_F(QueueTest, UnknownItemIsDroppedAndStopsTheCall) {
  bring_up_gpib();
  state().StringList = {"Bogus:1", "RequestSerialPoll:"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().StringList), Strings{"RequestSerialPoll:"});
  EXPECT_TRUE(ctl.writes().empty());
  EXPECT_TRUE(
      logged("CMM=CMM1 SendNext:Bogus:1 , got_response=0,  String cnt: 2; Error cnt: 0; "
             "call_back_list: 0;"));
  EXPECT_TRUE(logged("CMM=CMM1 SendNext: unknown item dropped: Bogus:1"));
}

// While the error list waits, the main list must not send, even though its write is ready. When
// SendNext(1) satisfies the wait, the same call goes on to the main list and D1 goes out.
TEST_F(QueueTest, ErrorListIsServedFirstAndGetsItsItemsBack) {
  bring_up_gpib();
  state().ErrorList = {"WaitAck:"};
  state().StringList = {u("WriteGPIB_NO:") + ",D1\r\n"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(items(state().ErrorList), Strings{"WaitAck:"});
  EXPECT_EQ(items(state().StringList), Strings{u("WriteGPIB_NO:") + ",D1\r\n"});
  EXPECT_TRUE(ctl.writes().empty());
  // Once the error list is done, the main list goes on.
  EXPECT_EQ(SendNext(1), 0);
  EXPECT_TRUE(state().ErrorList.empty());
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{"D1\r\n"});
}

TEST_F(QueueTest, WritesSetTheSerialPollRequest) {
  bring_up_gpib();
  AddString(u("WriteGPIB_ETX:") + ",X\r\n", 0);
  EXPECT_EQ(state().bForceSerialPoll, 1);
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{"X\r\n"});
}

// The G12 write raises SentHitCount to 1. While it stands there, a further G12 or a G02 stays in
// the list and the call returns 1, but a G01 is still sent.
TEST_F(QueueTest, ProbingWriteCountsAndIsHeldWhileAHitIsOutstanding) {
  bring_up_gpib();
  std::string probe = u("WriteGPIB:") + ",G12X    1.0000Y    2.0000Z    3.0000\r\n";
  AddString(probe, 0);
  EXPECT_EQ(state().request.SentHitCount, 1);
  EXPECT_TRUE(logged("CMM=CMM1 Incremented SentHitCount=1"));
  ctl.clear_writes();
  // A second probing move, and a circular one, wait for the first hit.
  AddString(probe, 0);
  EXPECT_EQ(items(state().StringList), Strings{probe});
  state().StringList = {u("WriteGPIB:") + ",G02X1\r\n"};
  EXPECT_EQ(SendNext(0), 1);
  EXPECT_EQ(state().StringList.size(), 1u);
  EXPECT_TRUE(ctl.writes().empty());
  // Other writes pass.
  state().StringList = {u("WriteGPIB:") + ",G01X1\r\n"};
  SendNext(0);
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{"G01X1\r\n"});
}

// A handler that queues writes runs a nested SendNext through AddString: the
// items already behind it and the new ones go out once each, in list order.
TEST_F(QueueTest, NestedSendNextKeepsBothListsConsistent) {
  bring_up_gpib();
  ctl.answer("D16\r\n", "?_@\r\n");
  // Gives the waits queued along the way something to read, so the whole chain can run within one
  // call.
  ctl.set_idle_reply("ZEISS0", "OK\r\n");
  state().dcc = 1;
  // Lets this visit end the wait straight away, without the extra handling that a first "WaitEnd:"
  // gets.
  state().request.FirstWaitEnd = 0;
  state().ErrorList = {};
  state().StringList = {"WaitEnd:", u("WriteGPIB_NO:") + ",X\r\n"};
  EXPECT_EQ(SendNext(0), 0);
  EXPECT_TRUE(state().StringList.empty());
  EXPECT_TRUE(state().ErrorList.empty());
  // G96 is written directly by the change to manual mode. Queueing D17 then starts the nested
  // call, which finds X already at the head and sends it first. D17 and D02 follow, and no command
  // appears twice.
  EXPECT_EQ(ctl.writes_to("ZEISS0"),
            (Strings{"D16\r\n", "G96\r\n", "X\r\n", "D17 \r\n", "D02 \r\n"}));
  EXPECT_EQ(state().dcc, 0);
}

}  // namespace
