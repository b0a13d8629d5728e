// A measuring program's session as such a client runs it, over loopback TCP
// against the simulator: reading the position after an error, an
// EndSession sent behind a failing command, SetTool and the tool's
// parameters, move reports asked by distance alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/host_api/clock.h"
#include "tests/ippd/ippd_fixture.h"

namespace {

using ippdtest::ServerFixture;

class ClientSession : public ServerFixture {
 protected:
  // "tag # X(..), Y(..), Z(..)" where the simulator's machine stands.
  std::string where(const std::string& tag) {
    const auto at = sim->machine().position();
    char line[160];
    std::snprintf(line, sizeof line, "%s # X(%.4f), Y(%.4f), Z(%.4f)", tag.c_str(), at.x, at.y,
                  at.z);
    return line;
  }
};

TEST_F(ClientSession, AfterAnErrorThatMovedNothingGetAndPartialMovesReadThePosition) {
  start_homed();
  transact("00003 GoTo(X(50), Y(60), Z(-100))");
  EXPECT_EQ(transact("00004 SetProp(Tool.PtMeasPar.Speed.Max(3))"),
            "00004 &\r\n00004 ! Error(3, 0510, \"SetProp\", \"Bad property\")\r\n00004 %\r\n");
  transact("00005 ClearAllErrors()");
  // Answered with a reading, not after the driver's time-out.
  const int64_t asked = vex::clock::now_ms();
  EXPECT_EQ(transact("00006 Get(X(), Y(), Z())"),
            "00006 &\r\n" + where("00006") + "\r\n00006 %\r\n");
  EXPECT_LT(vex::clock::now_ms() - asked, 10000);
  // The same for a move of one axis, after a line that did not parse.
  client->send("00007 Get(X()");
  transact("00008 ClearAllErrors()");
  EXPECT_EQ(transact("00009 GoTo(Z(-50))"), "00009 &\r\n00009 %\r\n");
  const auto at = sim->machine().position();
  EXPECT_NEAR(at.x, 50, 1e-3);
  EXPECT_NEAR(at.y, 60, 1e-3);
  EXPECT_NEAR(at.z, -50, 1e-3);
}

TEST_F(ClientSession, APositionReadInTheNextSessionAfterAnErrorIsAnswered) {
  start_homed();
  transact("00003 FindTool(\"Nope\")");
  transact("00004 EndSession()");
  transact("00005 StartSession()");
  EXPECT_EQ(transact("00006 Get(X(), Y(), Z())"),
            "00006 &\r\n" + where("00006") + "\r\n00006 %\r\n");
}

TEST_F(ClientSession, AnEndSessionQueuedBehindAFailingCommandStillEndsTheSession) {
  start_homed();
  // Sent in one go: the error aborts what its session still had queued, not
  // the EndSession nor the next session's commands.
  mark = client->received.size();
  client->send_raw(
      "00003 GoTo(X(0), Y(0), Z(-100))\r\n00004 FindTool(\"Nope\")\r\n"
      "00005 GoTo(X(10), Y(0), Z(-100))\r\n00006 EndSession()\r\n00007 StartSession()\r\n");
  ASSERT_TRUE(wait_line("00007 %"));
  EXPECT_EQ(client->received.substr(mark),
            "00003 &\r\n00004 &\r\n00005 &\r\n00006 &\r\n00007 &\r\n00003 %\r\n"
            "00004 ! Error(3, 1502, \"FindTool\", \"Tool not found\")\r\n00004 %\r\n"
            "00005 ! Error(2, 0006, \"GoTo\", \"Transaction aborted (Use ClearAllErrors To "
            "Continue)\")\r\n00005 %\r\n"
            "00006 %\r\n00007 %\r\n");
  EXPECT_EQ(transact("E0008 GetErrStatusE()"), "E0008 &\r\nE0008 # ErrStatus(0)\r\nE0008 %\r\n");
}

TEST_F(ClientSession, AbortEStillAbortsAQueuedEndSession) {
  start_homed();
  mark = client->received.size();
  client->send_raw("00003 GoTo(X(300), Y(300), Z(-100))\r\n00004 EndSession()\r\n");
  vex::loop::run_for(300);
  client->send("E0005 AbortE()");
  ASSERT_TRUE(wait_line("E0005 %"));
  EXPECT_EQ(client->received.substr(mark),
            "00003 &\r\n00004 &\r\nE0005 &\r\n"
            "00003 ! Error(2, 0006, \"GoTo\", \"Transaction aborted (Use ClearAllErrors To "
            "Continue)\")\r\n00003 %\r\n"
            "00004 ! Error(2, 0006, \"EndSession\", \"Transaction aborted (Use ClearAllErrors To "
            "Continue)\")\r\n00004 %\r\nE0005 %\r\n");
}

TEST_F(ClientSession, SetToolOfAnotherToolSetsItsParametersBackToTheirDefaults) {
  transact("00001 StartSession()");
  transact("00002 SetTool(\"T1\")");
  const std::string def = transact("00003 GetProp(Tool.PtMeasPar.Speed.Def())");
  const size_t open = def.find('(', def.find('#'));
  const std::string value = def.substr(open, def.find(')', open) - open + 1);
  transact("00004 SetProp(Tool.PtMeasPar.Speed(5))");
  // The tool it already has: nothing changes.
  transact("00005 SetTool(\"T1\")");
  EXPECT_EQ(transact("00006 GetProp(Tool.PtMeasPar.Speed())"),
            "00006 &\r\n00006 # Tool.PtMeasPar.Speed(5.0000)\r\n00006 %\r\n");
  transact("00007 SetTool(\"RefTool\")");
  transact("00008 SetTool(\"T1\")");
  EXPECT_EQ(transact("00009 GetProp(Tool.PtMeasPar.Speed())"),
            "00009 &\r\n00009 # Tool.PtMeasPar.Speed" + value + "\r\n00009 %\r\n");
}

TEST_F(ClientSession, ADaemonWithADistanceAloneReportsOnlyWhenTheMachineMoves) {
  start_homed();
  EXPECT_EQ(transact("E0003 OnMoveReportE(Dis(5), X(), Y(), Z())"), "E0003 &\r\nE0003 %\r\n");
  settle(500);
  // One report when it starts; none while the machine stands.
  size_t from = client->received.size();
  settle(5000);
  EXPECT_EQ(client->received.find("E0003 #", from), std::string::npos)
      << client->received.substr(from);
  // The operator moves it 50 mm: reports follow.
  transact("00004 EnableUser()");
  from = client->received.size();
  sim->machine().operator_jog({80, -30, -30});
  settle(10000);
  EXPECT_NE(client->received.find("E0003 #", from), std::string::npos);
  transact("00005 StopDaemon(E0003)");
}

TEST_F(ClientSession, HomeFromBesideThePartGoesUpBeforeItGoesAcross) {
  start_homed();
  const auto home = sim->machine().position();
  // Beside the demo sphere at its equator, on the side away from home, as
  // after a point there.
  transact("00003 GoTo(X(100), Y(130), Z(-200))");
  transact("00004 GoTo(Z(-250))");
  transact("00005 OnPtMeasReport(Y())");
  EXPECT_EQ(transact("00006 PtMeas(Y(112.5))"), "00006 &\r\n00006 # Y(113.5000)\r\n00006 %\r\n");
  EXPECT_EQ(transact("00007 Home()"), "00007 &\r\n00007 %\r\n");
  const auto at = sim->machine().position();
  EXPECT_NEAR(at.x, home.x, 1e-3);
  EXPECT_NEAR(at.y, home.y, 1e-3);
  EXPECT_NEAR(at.z, home.z, 1e-3);
}

}  // namespace
