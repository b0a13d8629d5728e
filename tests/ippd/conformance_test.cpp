// Exchanges independent I++ DME clients depend on, over loopback TCP against
// the simulator: a daemon completes at once and reports while the machine
// moves, EndSession ends a session in any state, the predefined tools, an
// item named twice, Home() that homes again, a number beyond a double, the
// quality of a measured point, the children EnumProp lists, the extended
// error status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/host_api/clock.h"
#include "tests/ippd/ippd_fixture.h"

namespace {

using ippdtest::ServerFixture;

// How many report lines of tag arrived after from.
size_t reports(const std::string& wire, const std::string& tag, size_t from) {
  size_t n = 0;
  for (size_t at = wire.find(tag + " # ", from); at != std::string::npos;
       at = wire.find(tag + " # ", at + 1))
    ++n;
  return n;
}

class OverRs232 : public ServerFixture {
 protected:
  OverRs232() { rs232 = true; }
};

TEST_F(OverRs232, ADaemonCompletesAtOnceAndReportsDuringAMoveAtItsRate) {
  start_homed();
  // A client that sends each command only after the last one's "%".
  EXPECT_EQ(transact("E0002 OnMoveReportE(Time(1), X(), Y(), Z())"), "E0002 &\r\nE0002 %\r\n");
  settle(100);
  size_t before = client->received.size();
  int64_t start = vex::clock::now_ms();
  transact("00003 GoTo(X(-300), Y(-300), Z(-100))");
  int64_t took = vex::clock::now_ms() - start;
  ASSERT_GT(took, 3000) << "too short a move to count reports in";
  // While it moved: one report a second, each at a position of its own.
  std::string during = client->received.substr(before, client->received.find("00003 %", before));
  std::vector<std::string> seen;
  for (size_t at = during.find("E0002 # "); at != std::string::npos;
       at = during.find("E0002 # ", at + 1)) {
    std::string line = during.substr(at, during.find("\r\n", at) - at);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), line), 0) << line;
    seen.push_back(line);
  }
  EXPECT_GE(seen.size(), static_cast<size_t>(took / 1000) - 1) << during;
  EXPECT_LE(seen.size(), static_cast<size_t>(took / 1000) + 1) << during;
  EXPECT_EQ(transact("00004 StopDaemon(E0002)"), "00004 &\r\n00004 %\r\n");
  size_t after = client->received.size();
  settle(5000);
  EXPECT_EQ(client->received.find("E0002", after), std::string::npos);
}

TEST_F(ServerFixture, ADaemonReportsEveryPeriodWhileTheMachineStands) {
  start_homed();
  EXPECT_EQ(transact("E0002 OnMoveReportE(Time(0.5), X())"), "E0002 &\r\nE0002 %\r\n");
  size_t from = client->received.size();
  settle(5000);
  size_t n = reports(client->received, "E0002", from);
  EXPECT_GE(n, 8u);
  EXPECT_LE(n, 11u);
  EXPECT_EQ(transact("00003 StopAllDaemons()"), "00003 &\r\n00003 %\r\n");
}

TEST_F(ServerFixture, EndSessionEndsASessionInTheErrorState) {
  transact("00001 StartSession()");
  EXPECT_EQ(transact("00002 FindTool(\"Nope\")"),
            "00002 &\r\n00002 ! Error(3, 1502, \"FindTool\", \"Tool not found\")\r\n00002 %\r\n");
  EXPECT_EQ(transact("00003 EndSession()"), "00003 &\r\n00003 %\r\n");
  EXPECT_EQ(transact("00004 StartSession()"), "00004 &\r\n00004 %\r\n");
  EXPECT_EQ(transact("E0005 GetErrStatusE()"), "E0005 &\r\nE0005 # ErrStatus(0)\r\nE0005 %\r\n");
  // After AbortE too.
  transact("E0006 AbortE()");
  EXPECT_EQ(transact("00007 EndSession()"), "00007 &\r\n00007 %\r\n");
}

TEST_F(ServerFixture, ThePredefinedToolsCanBeFoundAndBaseToolNotMounted) {
  transact("00001 StartSession()");
  for (const char* name : {"BaseTool", "RefTool", "NoTool"}) {
    std::string n(name);
    EXPECT_EQ(transact("00002 FindTool(\"" + n + "\")"), "00002 &\r\n00002 %\r\n") << n;
    EXPECT_EQ(transact("00003 GetProp(FoundTool.Name())"),
              "00003 &\r\n00003 # FoundTool.Name(\"" + n + "\")\r\n00003 %\r\n");
  }
  EXPECT_EQ(transact("00004 FindTool(\"BaseTool\")"), "00004 &\r\n00004 %\r\n");
  EXPECT_EQ(transact("00005 GetProp(FoundTool.GoToPar.Speed.Def())"),
            "00005 &\r\n00005 # FoundTool.GoToPar.Speed.Def(100.0000)\r\n00005 %\r\n");
  EXPECT_EQ(transact("00006 ChangeTool(\"BaseTool\")"),
            "00006 &\r\n00006 ! Error(3, 1502, \"ChangeTool\", \"Tool not found\")\r\n00006 %\r\n");
}

// What a command line refused with 0509 gets.
// The answer to a command refused with error code (severity 3) and its text.
std::string refused(const std::string& line, const char* code, const char* text) {
  std::string tag = line.substr(0, 5), method = line.substr(6, line.find('(') - 6);
  return tag + " &\r\n" + tag + " ! Error(3, " + code + ", \"" + method + "\", \"" + text +
         "\")\r\n" + tag + " %\r\n";
}

std::string bad_argument(const std::string& line) {
  return refused(line, "0509", "Bad argument");
}

TEST_F(ServerFixture, AnItemNamedTwiceIsABadArgument) {
  start_homed();
  const char* lines[] = {
      "00003 Get(R(), R())",
      "00003 Get(X(), Y(), X())",
      "00003 OnPtMeasReport(X(), IJK(), X())",
      "00003 GoTo(X(1), X(2))",
      "E0003 OnMoveReportE(X(), X())",
      "E0003 OnMoveReportE(Time(1), Time(2), X())",
  };
  for (const char* line : lines) {
    EXPECT_EQ(transact(line), bad_argument(line));
    transact("00004 ClearAllErrors()");
  }
}

TEST_F(ServerFixture, HomeAgainTakesTheMachineBackToItsHomePosition) {
  start_homed();
  const auto home = sim->machine().position();
  std::string homeGet = transact("00003 Get(X(), Y(), Z())");
  transact("00004 GoTo(X(10), Y(20), Z(-30))");
  EXPECT_EQ(transact("00005 Home()"), "00005 &\r\n00005 %\r\n");
  const auto at = sim->machine().position();
  EXPECT_NEAR(at.x, home.x, 1e-3);
  EXPECT_NEAR(at.y, home.y, 1e-3);
  EXPECT_NEAR(at.z, home.z, 1e-3);
  std::string again = transact("00006 Get(X(), Y(), Z())");
  auto data = [](const std::string& wire) {
    size_t at = wire.find(" # ");
    return wire.substr(at, wire.find("\r\n", at) - at);
  };
  EXPECT_EQ(data(again), data(homeGet));
}

// The home position is where the machine stands, not where the tip was: a
// longer stylus mounted since does not send the ram above it.
class LongerStylus : public ServerFixture {
 protected:
  LongerStylus() { toolTable = "tool S50 2 0 0 offset=0,0,-50\n"; }
};

TEST_F(LongerStylus, HomeAgainWithAnotherToolReturnsTheMachineNotTheTip) {
  start_homed();
  const auto home = sim->machine().position();
  transact("00003 ChangeTool(\"S50\")");
  transact("00004 GoTo(X(10), Y(20), Z(-130))");
  EXPECT_EQ(transact("00005 Home()"), "00005 &\r\n00005 %\r\n");
  const auto at = sim->machine().position();
  EXPECT_NEAR(at.x, home.x, 1e-3);
  EXPECT_NEAR(at.y, home.y, 1e-3);
  EXPECT_NEAR(at.z, home.z, 1e-3);
  std::string wire = transact("00006 Get(X(), Y(), Z())");
  // The tip of the stylus in use, 50 mm below the home position.
  size_t z = wire.find("Z(");
  ASSERT_NE(z, std::string::npos) << wire;
  EXPECT_NEAR(std::strtod(wire.c_str() + z + 2, nullptr), home.z - 50, 1e-3) << wire;
}

// The travel (here Z -400 to 0) bounds the machine, which stands 50 mm
// above this stylus's tip.
TEST_F(LongerStylus, TravelIsCheckedForTheMachineNotTheTip) {
  start_homed();
  transact("00003 ChangeTool(\"S50\")");
  const std::string outside = " 1008, ";
  struct Case {
    const char* command;
    bool refused;
  } cases[] = {
      {"GoTo(X(0), Y(0), Z(-60))", false},
      {"GoTo(X(0), Y(0), Z(-10))", true},
      {"PtMeas(X(0), Y(0), Z(-10), IJK(0, 0, 1))", true},
      // Below the travel's floor for the tip, not for the machine (the
      // simulator's table stops it on the way).
      {"GoTo(X(0), Y(0), Z(-420))", false},
      {"GoTo(X(0), Y(0), Z(-460))", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    transact("00004 GoTo(X(0), Y(0), Z(-60))");
    std::string wire = transact(std::string("00005 ") + c.command);
    EXPECT_EQ(wire.find(outside) != std::string::npos, c.refused) << wire;
    // The machine never leaves its travel.
    EXPECT_LE(sim->machine().position().z, 1e-3);
    transact("00006 ClearAllErrors()");
  }
}

}  // namespace

namespace {

class LaterForms : public ServerFixture {
 protected:
  LaterForms() { sessionConfig.laterForms = true; }
};

TEST_F(LaterForms, MachineClassAndToolsInTheLaterVersionsForms) {
  transact("00001 StartSession()");
  EXPECT_EQ(transact("00002 GetMachineClass()"),
            "00002 &\r\n00002 # \"CartCMM_TouchTrigger_Fixed_Cartesian_None_None_None\"\r\n"
            "00002 %\r\n");
  EXPECT_EQ(transact("00003 EnumTools()"),
            "00003 &\r\n00003 # RefTool\r\n00003 # NoTool\r\n00003 # T1\r\n00003 %\r\n");
}

}  // namespace

namespace {

// A touch-trigger probe latches a point or none: every point it gives is a
// good one.
TEST_F(ServerFixture, AMeasuredPointIsReportedGood) {
  start_homed();
  EXPECT_EQ(transact("00003 OnPtMeasReport(X(), Y(), Z(), Q())"), "00003 &\r\n00003 %\r\n");
  transact("00004 GoTo(X(100), Y(77.5), Z(-250))");
  EXPECT_EQ(transact("00005 PtMeas(X(100), Y(87.5), Z(-250), IJK(0, -1, 0))"),
            "00005 &\r\n00005 # X(100.0000), Y(86.5000), Z(-250.0000), Q(0)\r\n00005 %\r\n");
  transact("00006 GoTo(Z(-220))");
  transact("00007 GoTo(X(100), Y(100), Z(-220))");
  transact("00008 EnableUser()");
  mark = client->received.size();
  sim->machine().operator_jog({100, 100, -245});
  settle(10000);
  EXPECT_EQ(client->received.substr(mark),
            "E0000 # PtMeas(X(100.0000), Y(100.0000), Z(-236.5000), Q(0))\r\n");
}

// Q(), ER() and IJK() belong to a report of measured values only.
TEST_F(ServerFixture, MeasurementItemsOutsideAMeasurementReportAreRefused) {
  start_homed();
  const struct {
    const char* line;
    const char* code;
    const char* text;
  } cases[] = {
      {"00003 Get(X(), Q())", "0509", "Bad argument"},
      {"E0003 OnMoveReportE(Time(1), X(), Q())", "0509", "Bad argument"},
      {"00003 Get(ER())", "0509", "Bad argument"},
      {"E0003 OnMoveReportE(Time(1), ER())", "0509", "Bad argument"},
      {"00003 Get(X(), IJK())", "0508", "Bad context"},
      {"E0003 OnMoveReportE(Time(1), IJK())", "0508", "Bad context"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transact(c.line), refused(c.line, c.code, c.text));
    transact("00004 ClearAllErrors()");
  }
}

std::string enum_lines(const std::string& tag, const std::vector<std::string>& children) {
  std::string out = tag + " &\r\n";
  for (const std::string& c : children) out += tag + " # " + c + "\r\n";
  return out + tag + " %\r\n";
}

// Each tool parameter is a value (its Act) and an object with Act, Def, Max
// and Min of its own; EnumProp gives both, EnumAllProp the values of the
// whole tree.
TEST_F(ServerFixture, EnumPropListsChildObjectsAsProperties) {
  transact("00001 StartSession()");
  const struct {
    const char* line;
    std::vector<std::string> children;
  } cases[] = {
      {"00002 EnumProp(Tool.GoToPar())",
       {"\"Speed\", \"Number\"", "\"Accel\", \"Number\"", "\"Speed\", \"Property\"",
        "\"Accel\", \"Property\""}},
      {"00002 EnumProp(FoundTool.GoToPar())",
       {"\"Speed\", \"Number\"", "\"Accel\", \"Number\"", "\"Speed\", \"Property\"",
        "\"Accel\", \"Property\""}},
      {"00002 EnumProp(Tool())",
       {"\"Name\", \"String\"", "\"AvrRadius\", \"Number\"", "\"Alignment\", \"Number\"",
        "\"GoToPar\", \"Property\"", "\"PtMeasPar\", \"Property\""}},
      {"00002 EnumProp(Tool.GoToPar.Speed())",
       {"\"Act\", \"Number\"", "\"Def\", \"Number\"", "\"Max\", \"Number\"",
        "\"Min\", \"Number\""}},
      {"00002 EnumAllProp(Tool.GoToPar())",
       {"\"Speed\", \"Number\"", "\"Speed.Act\", \"Number\"", "\"Speed.Def\", \"Number\"",
        "\"Speed.Max\", \"Number\"", "\"Speed.Min\", \"Number\"", "\"Accel\", \"Number\"",
        "\"Accel.Act\", \"Number\"", "\"Accel.Def\", \"Number\"", "\"Accel.Max\", \"Number\"",
        "\"Accel.Min\", \"Number\""}},
  };
  transact("00003 FindTool(\"RefTool\")");
  for (const auto& c : cases)
    EXPECT_EQ(transact(c.line), enum_lines("00002", c.children)) << c.line;
}

// A client that keeps sending in the error state must not push the errors
// that matter out of the extended status.
TEST_F(ServerFixture, RefusalsInTheErrorStateLeaveTheRealErrorsListed) {
  start_homed();
  transact("00003 FindTool(\"Nope\")");
  for (int i = 0; i < 20; ++i) transact("00004 Get(X())");
  EXPECT_EQ(transact("00005 GetXtdErrStatus(1)"),
            "00005 &\r\n00005 ! Error(3, 0509, \"GetXtdErrStatus\", \"Bad argument\")\r\n"
            "00005 %\r\n");
  EXPECT_EQ(transact("00006 GetXtdErrStatus()"),
            "00006 &\r\n"
            "00006 # IsHomed(1)\r\n"
            "00006 # IsUserEnabled(0)\r\n"
            "00006 ! Error(3, 1502, \"FindTool\", \"Tool not found\")\r\n"
            "00006 ! Error(2, 0514, \"Get\", \"Use ClearAllErrors to continue\")\r\n"
            "00006 ! Error(3, 0509, \"GetXtdErrStatus\", \"Bad argument\")\r\n"
            "00006 %\r\n");
}

}  // namespace
