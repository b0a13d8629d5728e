// Whole I++ DME sessions over loopback TCP against the simulator: the wire
// bytes of a measuring session, the fast queue overtaking a move, AbortE, a
// missed part, and a client that leaves in the middle of a move.
#include <gtest/gtest.h>

#include <cmath>

#include "driver/link/link.h"
#include "tests/ippd/ippd_fixture.h"

namespace {

using ippdtest::ServerFixture;

// Each line is sent only after the previous one has been answered, so the replies join up into one
// fixed text. Tool T1 has a ball of radius 1, and the sphere's radius is 12.5. On top the centre
// touches at -250 + 12.5 + 1 = -236.5, and from +X at 100 + 12.5 + 1 = 113.5.
TEST_F(ServerFixture, WholeSessionByteForByte) {
  // The order of the moves matters. After the hit on the pole the probe goes out to X 125 at the
  // safe height and only then down to Z -250. There it stands 25 mm from the sphere's centre,
  // clear of the 13.5 mm at which the ball would touch.
  const char* programme[] = {
      "00001 StartSession()",
      "00002 Home()",
      "00003 IsHomed()",
      "00004 GetMachineClass()",
      "00005 ChangeTool(\"T1\")",
      "00006 GoTo(X(100), Y(100), Z(-227.5))",
      "00007 OnPtMeasReport(X(), Y(), Z(), IJK(), ER())",
      "00008 PtMeas(X(100), Y(100), Z(-237.5), IJK(0, 0, 1))",
      "00009 GoTo(X(125), Y(100), Z(-227.5))",
      "00010 GoTo(Z(-250))",
      "00011 PtMeas(X(112.5), Y(100), Z(-250), IJK(1, 0, 0))",
      "00012 GoTo(X(125), Y(100), Z(-200))",
      "00013 Get(X(), Y(), Z())",
      "00014 EnableUser()",
      "00015 DisableUser()",
      "00016 EndSession()",
  };
  std::string wire;
  for (const char* line : programme) wire += transact(line);
  // The ball centres at contact on the 25 mm sphere around (100, 100, -250):
  // ER() gives the radius the client corrects with.
  EXPECT_EQ(wire,
            "00001 &\r\n"
            "00001 %\r\n"
            "00002 &\r\n"
            "00002 %\r\n"
            "00003 &\r\n"
            "00003 # IsHomed(1)\r\n"
            "00003 %\r\n"
            "00004 &\r\n"
            "00004 # GetMachineClass(CartCMM)\r\n"
            "00004 %\r\n"
            "00005 &\r\n"
            "00005 %\r\n"
            "00006 &\r\n"
            "00006 %\r\n"
            "00007 &\r\n"
            "00007 %\r\n"
            "00008 &\r\n"
            "00008 # X(100.0000), Y(100.0000), Z(-236.5000), IJK(0.000000, 0.000000, 1.000000), "
            "ER(1.0000)\r\n"
            "00008 %\r\n"
            "00009 &\r\n"
            "00009 %\r\n"
            "00010 &\r\n"
            "00010 %\r\n"
            "00011 &\r\n"
            "00011 # X(113.5000), Y(100.0000), Z(-250.0000), IJK(1.000000, 0.000000, 0.000000), "
            "ER(1.0000)\r\n"
            "00011 %\r\n"
            "00012 &\r\n"
            "00012 %\r\n"
            "00013 &\r\n"
            "00013 # X(125.0000), Y(100.0000), Z(-200.0000)\r\n"
            "00013 %\r\n"
            "00014 &\r\n"
            "00014 %\r\n"
            "00015 &\r\n"
            "00015 %\r\n"
            "00016 &\r\n"
            "00016 %\r\n");
  EXPECT_TRUE(sim->machine().homed());
  // Idle in manual mode: the driver holds no call-back, none is kept.
  settle();
  EXPECT_EQ(machine->call_backs_held(), 0u);
}

// The reply to an E-tagged request has two halves here: the data comes at once, while its
// completion keeps the order in which the transactions arrived.
TEST_F(ServerFixture, FastQueueAnswersDuringALongMove) {
  start_homed();
  // Only what arrives from here on is compared, so the replies of the start-up and the homing stay
  // out of the expected text.
  mark = client->received.size();
  client->send("00003 GoTo(X(-300), Y(-300), Z(-100))");
  // The request must go out while the move is really under way. Sent earlier, it could be answered
  // before the start and would prove nothing about overtaking.
  ASSERT_TRUE(vex::loop::run_until([this] { return sim->machine().moving(); }, 10000));
  client->send("E0001 GetErrStatusE()");
  ASSERT_TRUE(wait_line("E0001 # ErrStatus(0)"));
  // Answered while the machine still moves; its "%" waits for the move's.
  EXPECT_TRUE(sim->machine().moving());
  EXPECT_FALSE(client->has_line("00003 %", mark));
  EXPECT_FALSE(client->has_line("E0001 %", mark));
  ASSERT_TRUE(wait_line("E0001 %"));
  // The order is the point: E0001 has its data before 00003 is complete, yet its "%" comes after
  // that of 00003.
  EXPECT_EQ(client->received.substr(mark),
            "00003 &\r\n"
            "E0001 &\r\n"
            "E0001 # ErrStatus(0)\r\n"
            "00003 %\r\n"
            "E0001 %\r\n");
}

// One GoTo is running and one is still waiting when AbortE arrives. Both must end with their own
// error and "%", in order, before AbortE completes; a client waiting for either tag would
// otherwise hang.
TEST_F(ServerFixture, AbortEStopsTheMoveAndEndsEveryPendingTransaction) {
  start_homed();
  mark = client->received.size();
  client->send("00003 GoTo(X(-300), Y(-300), Z(-100))");
  client->send("00004 GoTo(X(0), Y(0), Z(-100))");
  ASSERT_TRUE(vex::loop::run_until([this] { return sim->machine().moving(); }, 10000));
  client->send("E0002 AbortE()");
  // The "%" of AbortE is the last line expected, so once it is there the whole exchange can be
  // compared.
  ASSERT_TRUE(wait_line("E0002 %"));
  EXPECT_EQ(client->received.substr(mark),
            "00003 &\r\n"
            "00004 &\r\n"
            "E0002 &\r\n"
            "00003 ! Error(2, 0006, \"GoTo\", "
            "\"Transaction aborted (Use ClearAllErrors To Continue)\")\r\n"
            "00003 %\r\n"
            "00004 ! Error(2, 0006, \"GoTo\", "
            "\"Transaction aborted (Use ClearAllErrors To Continue)\")\r\n"
            "00004 %\r\n"
            "E0002 %\r\n");
  // The transactions may be over before the axes have come to rest, so standstill is awaited
  // separately.
  ASSERT_TRUE(vex::loop::run_until([this] { return !sim->machine().moving(); }, 20000));
  // The abort leaves an error standing. Even a plain Get is refused with 0514 until ClearAllErrors
  // has been answered.
  EXPECT_EQ(transact("00005 Get(X())"),
            "00005 &\r\n"
            "00005 ! Error(2, 0514, \"Get\", \"Use ClearAllErrors to continue\")\r\n"
            "00005 %\r\n");
  EXPECT_EQ(transact("00006 ClearAllErrors()"), "00006 &\r\n00006 %\r\n");
  // The machine carries on.
  EXPECT_EQ(transact("00007 GoTo(X(0), Y(0), Z(-100))"), "00007 &\r\n00007 %\r\n");
}

// The sphere is around (100, 100, -250), so nothing lies at (-200, -200, -150) and the probing
// move ends without a contact.
TEST_F(ServerFixture, MissedPartIsNoTouch) {
  start_homed();
  transact("00003 GoTo(X(-200), Y(-200), Z(-140))");
  EXPECT_EQ(transact("00004 PtMeas(X(-200), Y(-200), Z(-150), IJK(0, 0, 1))"),
            "00004 &\r\n"
            "00004 ! Error(2, 1003, \"PtMeas\", \"No touch\")\r\n"
            "00004 %\r\n");
  // The error status can still be asked for while the error stands. It reads 1 here, against 0 in
  // the undisturbed move above.
  EXPECT_EQ(transact("E0005 GetErrStatusE()"), "E0005 &\r\nE0005 # ErrStatus(1)\r\nE0005 %\r\n");
  transact("00006 ClearAllErrors()");
  EXPECT_EQ(transact("00007 GoTo(X(0), Y(0), Z(-100))"), "00007 &\r\n00007 %\r\n");
}

// A single axis out of range is enough for the refusal. The request is still acknowledged with "&"
// and closed with "%", with the error between them.
TEST_F(ServerFixture, TargetOutsideTheTravelIsRefusedBeforeTheDriver) {
  start_homed();
  EXPECT_EQ(transact("00003 GoTo(X(1000))"),
            "00003 &\r\n"
            "00003 ! Error(3, 1008, \"GoTo\", \"Target position out of machine volume\")\r\n"
            "00003 %\r\n");
  EXPECT_FALSE(sim->machine().moving());
}

// Nobody is left to receive an answer, so the checks look at the server, the machine and the
// driver in turn: the connection is dropped, the axes stop with DCC off, and the driver agrees
// that it is in manual mode.
TEST_F(ServerFixture, ClientLeavingDuringAMoveStopsTheMachineInManualMode) {
  start_homed();
  client->send("00003 GoTo(X(-300), Y(-300), Z(-100))");
  ASSERT_TRUE(vex::loop::run_until([this] { return sim->machine().moving(); }, 10000));
  client->close();
  ASSERT_TRUE(vex::loop::run_until([this] { return !server->connected(); }, 1000));
  // Both conditions must hold at the same moment. Standstill alone would also be met by a machine
  // that finished its move and stayed under DCC.
  ASSERT_TRUE(vex::loop::run_until(
      [this] { return !sim->machine().moving() && !sim->machine().dcc(); }, 20000));
  EXPECT_TRUE(driver_in_manual());
  // Guards the call of back() below, which is undefined on an empty container.
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("disconnected"), std::string::npos) << log.back();
  // The next client starts afresh.
  connect();
  EXPECT_EQ(transact("00001 StartSession()"), "00001 &\r\n00001 %\r\n");
  // Homing belongs to the machine and not to the session: the new client finds it homed without a
  // Home() of its own.
  EXPECT_EQ(transact("00002 IsHomed()"), "00002 &\r\n00002 # IsHomed(1)\r\n00002 %\r\n");
}

// The fixture's own client holds the one place. The second connection is accepted at TCP level and
// then closed, so the refusal shows as an end of file and not as a failed connect.
TEST_F(ServerFixture, SecondClientIsRefusedWithALogLine) {
  ippdtest::Client second(server->port());
  ASSERT_TRUE(second.connected());
  ASSERT_TRUE(vex::loop::run_until(
      [&] {
        // Reading inside the condition is what lets this client notice the close while the loop
        // keeps the server running.
        second.read();
        return second.eof;
      },
      1000));
  EXPECT_NE(log.back().find("refused connection"), std::string::npos) << log.back();
  // The first client is undisturbed by the refusal and can still open its session.
  EXPECT_EQ(transact("00001 StartSession()"), "00001 &\r\n00001 %\r\n");
}

}  // namespace

namespace {

// The probe comes from -Y. The sphere's surface is at 100 - 12.5 = 87.5, the ball centre touches
// at 86.5, and the retract leaves it at 85.5.
TEST_F(ServerFixture, AfterPtMeasThePositionIsWhereTheProbeBackedOffTo) {
  start_homed();
  transact("00003 GoTo(X(100), Y(77.5), Z(-250))");
  transact("00004 PtMeas(X(100), Y(87.5), Z(-250), IJK(0, -1, 0))");
  // Ball centre at the hit 86.5, backed off by the retract of 1 mm: at once,
  // before the driver's readouts have caught up.
  EXPECT_EQ(transact("00005 Get(X(), Y(), Z())"),
            "00005 &\r\n00005 # X(100.0000), Y(85.5000), Z(-250.0000)\r\n00005 %\r\n");
  // An axis not named stays where it is: straight up, clear of the sphere.
  transact("00006 GoTo(Z(-200))");
  // Taken from the simulated machine and not from a reply, so a server that merely reported the
  // right place would not pass.
  const auto at = sim->machine().position();
  EXPECT_NEAR(at.x, 100, 1e-6);
  EXPECT_NEAR(at.y, 85.5, 1e-6);
  EXPECT_NEAR(at.z, -200, 1e-6);
}

}  // namespace

namespace {

class WithRotaryTable : public ServerFixture {
 protected:
  // Set in the constructor because GoogleTest runs it before SetUp(), where the fixture brings up
  // the machine with this configuration.
  WithRotaryTable() { machineConfig.rotaryTable = true; }
};

// The table is checked on both sides: the angle the simulator reached, and the angle the server
// reports for it.
TEST_F(WithRotaryTable, GoToTurnsTheTable) {
  start_homed();
  EXPECT_EQ(transact("00003 GetMachineClass()"),
            "00003 &\r\n00003 # GetMachineClass(CartCMMWithRotaryTable)\r\n00003 %\r\n");
  EXPECT_EQ(transact("00004 GoTo(R(30))"), "00004 &\r\n00004 %\r\n");
  EXPECT_NEAR(sim->machine().rotary_deg(), 30, 1e-3);
  EXPECT_EQ(transact("00005 Get(R())"), "00005 &\r\n00005 # R(30.0000)\r\n00005 %\r\n");
}

}  // namespace

namespace {

// Cuts the time allowed for an answer to 500 ms, less than the long move in the test below needs.
class ShortTimeout : public ServerFixture {
 protected:
  ShortTimeout() { machineConfig.timeoutMs = 500; }
};

TEST_F(ShortTimeout, AMoveWithoutAnswerFailsAndStopsTheMachine) {
  start_homed();
  EXPECT_EQ(transact("00003 GoTo(X(-300), Y(-300), Z(-100))"),
            "00003 &\r\n"
            "00003 ! Error(3, 0511, \"GoTo\", \"Error processing method\")\r\n"
            "00003 %\r\n");
  // The error reply does not mean that the axes already stand still, so the position is read only
  // after they do.
  ASSERT_TRUE(vex::loop::run_until([this] { return !sim->machine().moving(); }, 20000));
  const auto at = sim->machine().position();
  // The distance left to the target. A move that had simply run to its end would give about 0;
  // more than 1 mm shows that it was cut off on the way.
  EXPECT_GT(std::hypot(at.x + 300, at.y + 300, at.z + 100), 1.0) << "not stopped short";
}

}  // namespace

namespace {

// The loss is reported through link_lost() during a move, so the running transaction must be ended
// by that and not by an answer from the controller.
TEST_F(ServerFixture, LostControllerIsACommunicationsFailure) {
  start_homed();
  client->send("00003 GoTo(X(-300), Y(-300), Z(-100))");
  ASSERT_TRUE(vex::loop::run_until([this] { return sim->machine().moving(); }, 10000));
  link_lost("test: the line went dead");
  ASSERT_TRUE(wait_line("00003 %"));
  EXPECT_TRUE(
      client->has_line("00003 ! Error(9, 0503, \"GoTo\", \"Controller communications failure\")"))
      << client->received;
  // Clears the standing error first. Without this the next GoTo could be refused for the uncleared
  // error, and the test would not show that the link itself is still down.
  transact("00004 ClearAllErrors()");
  // While it is down, work is refused at once with the same error.
  EXPECT_EQ(transact("00005 GoTo(X(0), Y(0), Z(-100))"),
            "00005 &\r\n"
            "00005 ! Error(9, 0503, \"GoTo\", \"Controller communications failure\")\r\n"
            "00005 %\r\n");
}

}  // namespace

namespace {

// OnMoveReportE stays active as a daemon under its tag E0001, and each report carries that tag
// until StopDaemon names it.
TEST_F(ServerFixture, MoveReportsFollowTheOperatorsJog) {
  start_homed();
  transact("00003 EnableUser()");
  mark = client->received.size();
  client->send("E0001 OnMoveReportE(Time(0.2), Dis(1), X(), Y(), Z())");
  // The operator jogs the machine in manual mode.
  sim->machine().operator_jog({-100, -100, -150});
  settle(10000);
  size_t reports = 0;
  // Counts the reports from the mark on; the search resumes one character after each find, so none
  // is counted twice.
  for (size_t at = client->received.find("E0001 # X(", mark); at != std::string::npos;
       at = client->received.find("E0001 # X(", at + 1))
    ++reports;
  // At least two, so that one report of the final position alone does not pass for following the
  // movement.
  EXPECT_GE(reports, 2u) << client->received.substr(mark);
  EXPECT_TRUE(client->has_line("E0001 # X(-100.0000), Y(-100.0000), Z(-150.0000)", mark))
      << client->received.substr(mark);
  EXPECT_EQ(transact("00004 StopDaemon(E0001)"), "00004 &\r\n00004 %\r\n");
  // Nothing for the daemon's tag after its stop.
  size_t after = client->received.size();
  sim->machine().operator_jog({0, 0, -100});
  settle(10000);
  // The second jog covers a long way with time to finish, so a daemon still alive would have
  // reported it.
  EXPECT_EQ(client->received.find("E0001", after), std::string::npos);
}

}  // namespace

namespace {

// Events come under the tag E0000, which belongs to no request of the client.
TEST_F(ServerFixture, ManualHitsAndKeysAreEventsWhileTheUserIsEnabled) {
  start_homed();
  transact("00003 GoTo(X(100), Y(100), Z(-220))");
  transact("00004 EnableUser()");
  mark = client->received.size();
  // The jog aims at Z -245, below the -236.5 where the ball meets the pole, so it runs into the
  // sphere on its way and gives a hit.
  sim->machine().operator_jog({100, 100, -245});
  settle(10000);
  sim->machine().operator_key("7D");  // the jog box's continue key
  settle(2000);
  // The tool centre at the hit on the sphere's pole.
  EXPECT_EQ(client->received.substr(mark),
            "E0000 # PtMeas(X(100.0000), Y(100.0000), Z(-236.5000))\r\n"
            "E0000 # KeyPress(\"Continue\")\r\n");
  // Not once the user is disabled.
  transact("00005 DisableUser()");
  size_t after = client->received.size();
  sim->machine().operator_key("7D");
  settle(2000);
  EXPECT_EQ(client->received.find("E0000", after), std::string::npos);
}

}  // namespace
