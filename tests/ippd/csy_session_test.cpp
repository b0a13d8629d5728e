// Coordinate systems over loopback TCP against the simulator: the demo sphere
// measured in machine and in part coordinates, the system kept for the next
// session, targets checked against the travel after the transformation, and
// the systems this machine does not have.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/vexlink-ippd/csy.h"
#include "tests/ippd/ippd_fixture.h"

namespace {

using ippd::Vec3;
using ippdtest::ServerFixture;

std::string coordinate(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

std::string xyz_args(const Vec3& p) {
  return "X(" + coordinate(p[0]) + "), Y(" + coordinate(p[1]) + "), Z(" + coordinate(p[2]) + ")";
}

// The numbers inside NAME(...) of a data line.
std::vector<double> numbers(const std::string& wire, const std::string& name) {
  std::vector<double> out;
  size_t at = wire.find(" # ");
  if (at == std::string::npos) return out;
  at = wire.find(name + "(", at);
  if (at == std::string::npos) return out;
  const char* p = wire.c_str() + at + name.size() + 1;
  for (;;) {
    char* end = nullptr;
    out.push_back(std::strtod(p, &end));
    if (end == p) return {};
    p = end;
    while (*p == ',' || *p == ' ') ++p;
    if (*p == ')') return out;
  }
}

Vec3 vec(const std::vector<double>& v) {
  return v.size() == 3 ? Vec3{v[0], v[1], v[2]} : Vec3{NAN, NAN, NAN};
}

class CsySession : public ServerFixture {
 protected:
  struct Hit {
    Vec3 xyz, ijk;
  };

  // Probes the 25 mm sphere at (100, 100, -250) along each direction (machine
  // axes), every target and vector given to the server through to_client.
  template <class ToClient, class VectorToClient>
  std::vector<Hit> probe_sphere(ToClient point, VectorToClient vector) {
    const Vec3 centre{100, 100, -250};
    const double s = std::sqrt(0.5);
    const Vec3 directions[] = {{0, 0, 1}, {0.5, 0.5, s}, {1, 0, 0},
                               {0, 1, 0}, {-1, 0, 0},    {0, -1, 0}};
    std::vector<Hit> hits;
    for (const Vec3& n : directions) {
      Vec3 surface, clear;
      for (int i = 0; i < 3; ++i) {
        surface[i] = centre[i] + 12.5 * n[i];
        clear[i] = centre[i] + 22.5 * n[i];
      }
      const Vec3 ijk = vector(n);
      transact(next() + "GoTo(" + xyz_args(point(clear)) + ")");
      std::string wire =
          transact(next() + "PtMeas(" + xyz_args(point(surface)) + ", IJK(" + coordinate(ijk[0]) +
                   ", " + coordinate(ijk[1]) + ", " + coordinate(ijk[2]) + "))");
      EXPECT_EQ(wire.find(" ! "), std::string::npos) << wire;
      hits.push_back(
          {Vec3{numbers(wire, "X").at(0), numbers(wire, "Y").at(0), numbers(wire, "Z").at(0)},
           vec(numbers(wire, "IJK"))});
      transact(next() + "GoTo(" + xyz_args(point(clear)) + ")");
    }
    return hits;
  }
  std::string next() {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%05d ", ++tag_);
    return tag;
  }
  int tag_ = 10;
};

// A translation and a turn about each axis: the same points measured in
// part coordinates and brought back are the points measured in machine
// coordinates.
TEST_F(CsySession, SphereInPartCoordinatesMatchesTheMachinesWithinAMicron) {
  start_homed();
  transact("00003 ChangeTool(\"T1\")");
  transact("00004 OnPtMeasReport(X(), Y(), Z(), IJK())");
  auto same = [](const Vec3& v) { return v; };
  std::vector<Hit> machine = probe_sphere(same, same);

  const ippd::CsyTransform tr{{60, 80, -200}, 25, 40, -70};
  const ippd::Frame part(tr);
  EXPECT_EQ(transact("00005 SetCsyTransformation(PartCsy, 60, 80, -200, 25, 40, -70)"),
            "00005 &\r\n00005 %\r\n");
  EXPECT_EQ(transact("00006 GetCsyTransformation(PartCsy)"),
            "00006 &\r\n00006 # GetCsyTransformation(60.0000, 80.0000, -200.0000, 25.0000, "
            "40.0000, 290.0000)\r\n00006 %\r\n");
  EXPECT_EQ(transact("00007 GetCoordSystem()"),
            "00007 &\r\n00007 # CoordSystem(MachineCsy)\r\n00007 %\r\n");
  transact("00008 SetCoordSystem(PartCsy)");
  EXPECT_EQ(transact("00009 GetCoordSystem()"),
            "00009 &\r\n00009 # CoordSystem(PartCsy)\r\n00009 %\r\n");
  std::vector<Hit> inPart = probe_sphere([&](const Vec3& p) { return part.point_in(p); },
                                         [&](const Vec3& v) { return part.vector_in(v); });

  ASSERT_EQ(inPart.size(), machine.size());
  for (size_t i = 0; i < machine.size(); ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    Vec3 back = part.point_out(inPart[i].xyz), ijk = part.vector_out(inPart[i].ijk);
    // The reports are in part coordinates, not the machine's.
    EXPECT_GT(std::fabs(inPart[i].xyz[0] - machine[i].xyz[0]), 1.0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(back[k], machine[i].xyz[k], 0.001);
      EXPECT_NEAR(ijk[k], machine[i].ijk[k], 1e-5);
    }
  }
  // Where it stands, in part coordinates.
  std::string wire = transact("00090 Get(X(), Y(), Z())");
  Vec3 at = vec({numbers(wire, "X").at(0), numbers(wire, "Y").at(0), numbers(wire, "Z").at(0)});
  Vec3 m = part.point_out(at);
  EXPECT_NEAR(m[1], 77.5, 0.001);  // the last clearance point, 22.5 mm along -Y
}

TEST_F(CsySession, PartSystemIsKeptForTheNextSession) {
  start_homed();
  transact("00003 SetCsyTransformation(PartCsy, 1, 2, 3, 0, 90, 0)");
  transact("00004 SetCoordSystem(PartCsy)");
  transact("00005 EndSession()");
  client->close();
  ASSERT_TRUE(vex::loop::run_until([this] { return !server->connected(); }, 1000));
  connect();
  transact("00001 StartSession()");
  EXPECT_EQ(transact("00002 GetCoordSystem()"),
            "00002 &\r\n00002 # CoordSystem(PartCsy)\r\n00002 %\r\n");
  EXPECT_EQ(transact("00003 GetCsyTransformation(PartCsy)"),
            "00003 &\r\n00003 # GetCsyTransformation(1.0000, 2.0000, 3.0000, 0.0000, 90.0000, "
            "0.0000)\r\n00003 %\r\n");
}

// The travel bounds the machine's axes, wherever the client's system lies.
TEST_F(CsySession, TransformedTargetsAreCheckedAgainstTheTravel) {
  start_homed();
  // Turned 180 degrees about x: the part's +z is the machine's -z.
  transact("00003 SetCsyTransformation(PartCsy, 0, 0, 0, 180, 0, 0)");
  transact("00004 SetCoordSystem(PartCsy)");
  EXPECT_EQ(transact("00005 GoTo(X(0), Y(0), Z(-10))"),
            "00005 &\r\n00005 ! Error(3, 1008, \"GoTo\", \"Target position out of machine "
            "volume\")\r\n00005 %\r\n");
  transact("00006 ClearAllErrors()");
  EXPECT_EQ(transact("00007 GoTo(X(100), Y(-100), Z(200))"), "00007 &\r\n00007 %\r\n");
  std::string wire = transact("00008 Get(X(), Y(), Z())");
  EXPECT_NE(wire.find("# X(100.0000), Y(-100.0000), Z(200.0000)"), std::string::npos) << wire;
  EXPECT_NEAR(sim->machine().true_tip().z, -200, 0.01);
}

TEST_F(CsySession, SystemsAndTransformationsRefused) {
  start_homed();
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"00003 SetCsyTransformation(PartCsy, 0, 0, 0, 181, 0, 0)",
       "! Error(3, 1007, \"SetCsyTransformation\", \"Theta out of range\")"},
      {"00003 SetCsyTransformation(MachineCsy, 0, 0, 0, 0, 0, 0)",
       "! Error(3, 0509, \"SetCsyTransformation\", \"Bad argument\")"},
      {"00003 SetCsyTransformation(PartCsy, 0, 0, 0, 0, 0)",
       "! Error(3, 0509, \"SetCsyTransformation\", \"Bad argument\")"},
      {"00003 SetCsyTransformation(SensorCsy, 0, 0, 0, 0, 0, 0)",
       "! Error(3, 0506, \"SetCsyTransformation\", \"Argument not supported\")"},
      {"00003 SetCoordSystem(RotaryTableVarCsy)",
       "! Error(3, 0506, \"SetCoordSystem\", \"Argument not supported\")"},
      {"00003 SetCoordSystem(\"PartCsy\")",
       "! Error(3, 0509, \"SetCoordSystem\", \"Bad argument\")"},
      {"00003 SetCoordSystem(WorldCsy)", "! Error(3, 0509, \"SetCoordSystem\", \"Bad argument\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transact(c.line), std::string("00003 &\r\n00003 ") + c.answer + "\r\n00003 %\r\n");
    transact("00004 ClearAllErrors()");
  }
  // Nothing was changed by the refused ones.
  EXPECT_EQ(transact("00005 GetCsyTransformation(PartCsy)"),
            "00005 &\r\n00005 # GetCsyTransformation(0.0000, 0.0000, 0.0000, 0.0000, 0.0000, "
            "0.0000)\r\n00005 %\r\n");
}

// A change of system or of tool is a move for the client: a running move
// report gives one report of where the tip stands now, in the new system.
TEST_F(CsySession, MoveReportAfterSetCoordSystem) {
  start_homed();
  transact("00003 GoTo(X(10), Y(20), Z(-30))");
  transact("00004 SetCsyTransformation(PartCsy, 10, 20, -30, 0, 0, 0)");
  // A period far beyond the test: a standing machine reports each period.
  client->send("E0001 OnMoveReportE(Time(1000), Dis(0.5), X(), Y(), Z())");
  settle(3000);
  mark = client->received.size();
  transact("00005 SetCoordSystem(PartCsy)");
  settle(500);
  std::string after = client->received.substr(mark);
  EXPECT_NE(after.find("E0001 # X(0.0000), Y(0.0000), Z(0.0000)\r\n"), std::string::npos) << after;
  settle(3000);
  size_t first = after.find("E0001 #");
  after = client->received.substr(mark);
  EXPECT_EQ(after.find("E0001 #", first + 1), std::string::npos) << "only one report: " << after;
  mark = client->received.size();
  transact("00006 ChangeTool(\"RefTool\")");
  settle(3000);
  after = client->received.substr(mark);
  first = after.find("E0001 # X(0.0000), Y(0.0000), Z(0.0000)\r\n");
  EXPECT_NE(first, std::string::npos) << after;
  EXPECT_EQ(after.find("E0001 #", first + 1), std::string::npos) << "only one report: " << after;
}

// The table's system turns with it about the vertical through its centre.
class CsyOnARotaryTable : public CsySession {
 protected:
  CsyOnARotaryTable() {
    machineConfig.rotaryTable = true;
    sessionConfig.tableCentre = Vec3{100, 100, -300};
  }
};

TEST_F(CsyOnARotaryTable, PositionsTurnWithTheTable) {
  start_homed();
  transact("00003 GoTo(X(150), Y(100), Z(-250))");
  transact("00004 GoTo(R(90))");
  transact("00005 SetCoordSystem(RotaryTableVarCsy)");
  EXPECT_EQ(transact("00006 Get(X(), Y(), Z(), R())"),
            "00006 &\r\n00006 # X(0.0000), Y(-50.0000), Z(50.0000), R(90.0000)\r\n00006 %\r\n");
  // A target in the table's system: 50 mm along its y axis, now the
  // machine's -x.
  EXPECT_EQ(transact("00007 GoTo(X(0), Y(50), Z(100))"), "00007 &\r\n00007 %\r\n");
  EXPECT_NEAR(sim->machine().true_tip().x, 50, 0.01);
  EXPECT_NEAR(sim->machine().true_tip().y, 100, 0.01);
  EXPECT_NEAR(sim->machine().true_tip().z, -200, 0.01);
}

}  // namespace
