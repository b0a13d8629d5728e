// The motorised head and the tool-changer rack over loopback TCP against the
// simulator: AlignTool for a table of directions on the PH9 head with a 50 mm
// stylus, a point probed with the stylus turned, what GetChangeToolAction and
// the tool properties say, and a rack change through the driver followed by a
// measurement with the new probe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "sim/scenario.h"
#include "tests/ippd/ippd_fixture.h"

namespace {

using ippdtest::ServerFixture;

vex::sim::Scenario scenario_of(const char* text) {
  std::string why;
  auto s = vex::sim::parse_scenario(text, &why);
  EXPECT_TRUE(s.has_value()) << why;
  return s.value_or(vex::sim::Scenario{});
}

// The number inside NAME(...) of a data line; NaN when there is none.
double value(const std::string& wire, const std::string& name) {
  size_t at = wire.find(" # ");
  at = at == std::string::npos ? at : wire.find(name + "(", at);
  if (at == std::string::npos) return NAN;
  return std::strtod(wire.c_str() + at + name.size() + 1, nullptr);
}

class HeadSession : public ServerFixture {
 protected:
  void SetUp() override {
    withHead = true;
    scenario = scenario_of("[machine]\nstylus_length = 50\n");
    toolTable +=
        "tool S50 2 0 0 offset=0,0,-50 id=STY-50\n"
        "tool S50B 2 90 0 offset=0,50,0\n";
    ServerFixture::SetUp();
  }
};

TEST_F(HeadSession, AlignToolAnglesForATableOfDirections) {
  start_homed();
  ASSERT_TRUE(machine->has_head());
  transact("00003 ChangeTool(\"S50\")");
  struct Case {
    const char* command;
    const char* reply;  // the data, or the error
    double a, b;        // where the head stands afterwards
  } cases[] = {
      {"AlignTool(0, 0, 1, 0)", "# 0.000000, 0.000000, 1.000000", 0, 0},
      // The stylus along -X probes the +X side: the vector points away from
      // the surface.
      {"AlignTool(1, 0, 0, 0.5)", "# 1.000000, 0.000000, 0.000000", 90, 90},
      {"AlignTool(-2, 0, 0, 0)", "# -1.000000, 0.000000, 0.000000", 90, -90},
      // B -180 and 180 point the same way: the nearer turn.
      {"AlignTool(0, 1, 0, 0)", "# 0.000000, 1.000000, 0.000000", 90, -180},
      {"AlignTool(0, -1, 0, 0)", "# 0.000000, -1.000000, 0.000000", 90, 0},
      // Between grid points: A 52.5 is 2.24 degrees off the wanted 54.74.
      {"AlignTool(1, 1, 1, 3)", "# 0.560986, 0.560986, 0.608761", 52.5, 135},
      {"AlignTool(0, 0, 1, 0.1)", "# 0.000000, 0.000000, 1.000000", 0, 135},
      {"AlignTool(1, 1, 1, 2)", "! Error(3, 1502, \"AlignTool\", \"Tool not found\")", 0, 135},
      {"AlignTool(0, 0, 0, 0)", "! Error(2, 1010, \"AlignTool\", \"Vector has no norm\")", 0, 135},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string wire = transact(std::string("00004 ") + c.command);
    EXPECT_EQ(wire, std::string("00004 &\r\n00004 ") + c.reply + "\r\n00004 %\r\n");
    transact("00005 ClearAllErrors()");
    std::string at = transact("00006 Get(Tool.A(), Tool.B())");
    EXPECT_EQ(value(at, "Tool.A"), c.a) << at;
    EXPECT_EQ(value(at, "Tool.B"), c.b) << at;
    EXPECT_NEAR(sim->ph9().a(), c.a, 1e-9);
    EXPECT_NEAR(sim->ph9().b(), c.b, 1e-9);
  }
}

// The finest grid a tool table allows (3601 x 3601 angle pairs) answers as
// the ordinary one does.
class FinestHeadSession : public HeadSession {
 protected:
  void SetUp() override {
    toolTable = "head 0 360 -180 180 0.1\n";
    HeadSession::SetUp();
  }
};

TEST_F(FinestHeadSession, AlignToolTurnsTheHead) {
  start_homed();
  EXPECT_EQ(transact("00003 AlignTool(1, 0, 0, 0)"),
            "00003 &\r\n00003 # 1.000000, 0.000000, 0.000000\r\n00003 %\r\n");
  std::string at = transact("00004 Get(Tool.A(), Tool.B())");
  EXPECT_EQ(value(at, "Tool.A"), 90) << at;
  EXPECT_EQ(value(at, "Tool.B"), 90) << at;
  EXPECT_NEAR(sim->ph9().a(), 90, 1e-9);
  EXPECT_NEAR(sim->ph9().b(), 90, 1e-9);
}

// With the head turned the tip lies elsewhere: the server hands the driver
// the turned offset and the +X side is probed with the stylus along -X.
TEST_F(HeadSession, PointProbedWithTheStylusTurned) {
  start_homed();
  transact("00003 ChangeTool(\"S50\")");
  transact("00004 GoTo(X(140), Y(100), Z(-200))");
  transact("00005 AlignTool(1, 0, 0, 0)");
  transact("00006 GoTo(X(122.5), Y(100), Z(-250))");
  std::string wire = transact("00007 PtMeas(X(112.5), Y(100), Z(-250), IJK(1, 0, 0))");
  ASSERT_EQ(wire.find(" ! "), std::string::npos) << wire;
  // The ball's centre is at 113.5; the point on the part at 112.5.
  double x = value(wire, "X");
  EXPECT_TRUE(std::fabs(x - 112.5) < 0.001 || std::fabs(x - 113.5) < 0.001) << wire;
  EXPECT_NEAR(value(wire, "Y"), 100, 0.001);
  EXPECT_NEAR(value(wire, "Z"), -250, 0.001);
}

// Tools that differ only in their angles: the change turns the head and the
// tip is where the new tool's offset says.
TEST_F(HeadSession, ChangeToolThatOnlyTurnsTheHead) {
  start_homed();
  transact("00003 ChangeTool(\"S50\")");
  transact("00004 GoTo(X(100), Y(100), Z(-150))");
  EXPECT_EQ(transact("00005 ChangeTool(\"S50B\")"), "00005 &\r\n00005 %\r\n");
  EXPECT_NEAR(sim->ph9().a(), 90, 1e-9);
  EXPECT_NEAR(sim->ph9().b(), 0, 1e-9);
  transact("00006 GoTo(X(100), Y(100), Z(-150))");
  EXPECT_NEAR(sim->machine().true_tip().x, 100, 0.01);
  EXPECT_NEAR(sim->machine().true_tip().y, 100, 0.01);
  EXPECT_NEAR(sim->machine().true_tip().z, -150, 0.01);
}

TEST_F(HeadSession, ChangeToolActionsAndToolProperties) {
  start_homed();
  transact("00003 ChangeTool(\"S50\")");
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {
      {"GetChangeToolAction(\"S50B\")",
       "# ChangeToolAction(Rotate, X(0.0000), Y(50.0000), Z(50.0000))"},
      {"GetChangeToolAction(\"T1\")",
       "# ChangeToolAction(Switch, X(0.0000), Y(0.0000), Z(50.0000))"},
      {"GetChangeToolAction(\"S50\")",
       "# ChangeToolAction(Switch, X(0.0000), Y(0.0000), Z(0.0000))"},
      {"GetChangeToolAction(\"Nope\")",
       "! Error(3, 1502, \"GetChangeToolAction\", \"Tool not found\")"},
      {"GetProp(Tool.Name(), Tool.Id(), Tool.AvrRadius(), Tool.Alignment())",
       "# Tool.Name(\"S50\"), Tool.Id(\"STY-50\"), Tool.AvrRadius(1.0000), "
       "Tool.Alignment(0.000000, 0.000000, 1.000000)"},
      {"GoTo(Tool.A(91))", "! Error(2, 2505, \"GoTo\", \"Specified angle out of range\")"},
      {"GoTo(Tool.A(0), Tool.B(187.5))",
       "! Error(2, 2505, \"GoTo\", \"Specified angle out of range\")"},
      {"GoTo(Tool.A(90), Tool.B(0))", ""},
      // The stylus along +Y (its shaft away from the surface along -Y), seen
      // from a part system turned 90 degrees about z.
      {"SetCsyTransformation(PartCsy, 0, 0, 0, 0, 90, 0)", ""},
      {"SetCoordSystem(PartCsy)", ""},
      {"GetProp(Tool.Alignment())", "# Tool.Alignment(-1.000000, 0.000000, 0.000000)"},
      {"GetChangeToolAction(\"S50B\")",
       "# ChangeToolAction(Switch, X(0.0000), Y(0.0000), Z(0.0000))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string reply = *c.reply ? std::string("00004 ") + c.reply + "\r\n" : "";
    EXPECT_EQ(transact(std::string("00004 ") + c.command), "00004 &\r\n" + reply + "00004 %\r\n");
    transact("00005 ClearAllErrors()");
  }
}

class RackSession : public ServerFixture {
 protected:
  void SetUp() override {
    // Slot 2 holds a probe whose tip is 30 mm lower than the one on the quill.
    scenario = scenario_of("[rack]\nslot = 1 300 200 -203\nslot = 2 350 200 -203 0 0 -30\n");
    toolTable =
        "changer ZEISSTC1 +Z +X 50\n"
        "slot 1 300 200 -200\n"
        "slot 2 350 200 -200\n"
        "mount 300 0 -100\n"
        "tool P1 2 0 0 1\n"
        "tool P2 2 0 0 2 offset=0,0,-30\n";
    ServerFixture::SetUp();
  }
  double pole_z() {
    transact("00010 GoTo(X(100), Y(100), Z(-227.5))");
    std::string wire = transact("00011 PtMeas(X(100), Y(100), Z(-237.5), IJK(0, 0, 1))");
    EXPECT_EQ(wire.find(" ! "), std::string::npos) << wire;
    transact("00012 GoTo(X(100), Y(100), Z(-200))");
    return value(wire, "Z");
  }
};

TEST_F(RackSession, ChangeThroughTheDriverThenMeasureWithTheNewProbe) {
  start_homed();
  ASSERT_TRUE(machine->has_tool_changer());
  transact("00003 SetTool(\"P1\")");
  transact("00004 OnPtMeasReport(X(), Y(), Z())");
  const double withP1 = pole_z();
  EXPECT_EQ(transact("00005 GetChangeToolAction(\"P2\")"),
            "00005 &\r\n00005 # ChangeToolAction(MoveAuto, X(300.0000), Y(0.0000), "
            "Z(-100.0000))\r\n00005 %\r\n");
  EXPECT_EQ(transact("00006 ChangeTool(\"P2\")"), "00006 &\r\n00006 %\r\n");
  EXPECT_NEAR(sim->machine().carried_probe().z, -30, 1e-9);
  EXPECT_TRUE(sim->machine().probe_attached());
  EXPECT_NE(log_text().find("tool_changer_type=ZEISSTC1"), std::string::npos);
  EXPECT_EQ(transact("00007 GetProp(Tool.Name())"),
            "00007 &\r\n00007 # Tool.Name(\"P2\")\r\n00007 %\r\n");
  // The same point of the sphere with the longer probe.
  EXPECT_NEAR(pole_z(), withP1, 0.001);
}

}  // namespace
