// Probing against the workpiece: hits on the surface, missed parts,
// unexpected contacts, limits, manual hits and the geometry error.
#include <fstream>

#include "tests/sim/sim_fixture.h"

namespace vex::sim::simtest {
namespace {

using ::testing::HasSubstr;

// Drives the simulated probe against solids and checks where contact is reported, and which status
// characters, poll bits and error numbers go with it. A typical test positions with dcc_at(),
// sends a G12, waits for a poll bit and compares the D12 line with a surface point moved outward
// by the tip radius. A hit passes through two stages: contact, when it is pending and D12 still
// says "FXXX", and latching, when its coordinates can be read. Reading them clears the hit bit, so
// polls that look for the bit must come before the question.
const Vec3 kCentre{100, 100, -250};
// The sphere's top is at z = -250 + 12.5 = -237.5. With the default tip radius of 1 mm the tip
// centre stops at -236.5, the height many checks below expect.
constexpr double kRadius = 12.5;

std::string move_cmd(const char* g, Vec3 p) {
  char buf[96];
  // Numbers are at least ten wide, so -20 becomes "  -20.0000". An overlong prefix would be cut
  // off at the buffer's end, and the line end with it.
  std::snprintf(buf, sizeof buf, "%sX%10.4lfY%10.4lfZ%10.4lf\r\n", g, p.x, p.y, p.z);
  return buf;
}

class Probing : public SimTest {
 protected:
  // D01 comes first because G02 is refused outside DCC mode. A failed wait leaves just this
  // helper; the calling test carries on.
  void dcc_at(Vec3 p) {
    write("D01\r\n");
    write(move_cmd("G02", p));
    ASSERT_TRUE(wait_standstill());
  }
  // Runs a G12 and returns the hit line once the hit is latched.
  std::string probe(Vec3 target) {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The last
    // query asks again for a line the wait has already read: the coordinates stay available
    // although the hit bit is cleared.
    write(move_cmd("G12", target));
    EXPECT_TRUE(run_until([&] { return (gpib().serial_poll("ZEISS0") & 0x04) != 0; }));
    EXPECT_TRUE(run_until([&] { return query("D12\r\n") != "FXXX"; }, 1000, 1));
    return query("D12\r\n");
  }
  static Vec3 xyz(const std::string& line) {
    std::vector<double> v = numbers(line);
    // A line with too few numbers, such as "FXXX", becomes the origin, so the caller's distance
    // check fails instead of indexing past the end.
    return v.size() >= 3 ? Vec3{v[0], v[1], v[2]} : Vec3{};
  }
};

TEST_F(Probing, SphereHitFromAboveLiesOnTheSurfaceAllowingForTheTip) {
  start();
  dcc_at({100, 100, -230});
  write("G12X  100.0000Y  100.0000Z -237.5000\r\n");
  // Not latched at the moment of contact.
  ASSERT_TRUE(run_until([&] { return machine().hit_pending(); }, 20000, 1));
  EXPECT_EQ(query("D12\r\n"), "FXXX");
  std::string s = status();
  EXPECT_EQ(s[0], 'P');  // moving -z deflects the stylus +z
  EXPECT_EQ(s[2], '@');
  ASSERT_TRUE(run_until([&] { return query("D12\r\n") != "FXXX"; }, 1000, 1));
  std::string hit = query("D12\r\n");
  EXPECT_GE(hit.size(), 55u);
  Vec3 p = xyz(hit);
  // What is reported is the tip centre and not the contact point: 12.5 + 1 = 13.5 mm from the
  // sphere's centre.
  EXPECT_NEAR((p - kCentre).length(), kRadius + machine().config().tip_radius, 1e-4);
  EXPECT_NEAR(p.x, 100, 1e-6);
  EXPECT_NEAR(p.y, 100, 1e-6);
  // Reading the hit clears the hit bit.
  EXPECT_EQ(gpib().serial_poll("ZEISS0") & 0x04, 0);
  EXPECT_EQ(status()[0], '@');
}

TEST_F(Probing, ObliqueApproachesHitTheSphereSurface) {
  // The characters are '@' plus one bit: 1 and 2 for +x and -x, 4 and 8 for +y and -y, 0x10 and
  // 0x20 for +z and -z. In the last case z wins by just 0.001, which gives 'P'.
  struct Case {
    Vec3 normal;
    char direction;
  } cases[] = {
      // The probe travels along -normal; the character names the deflection,
      // the normal's largest component with its sign.
      {{2, 1, 1}, 'A'},        {{-1, 0.3, 0.2}, 'B'}, {{0.1, -3, 1}, 'H'},
      {{0.2, 1.5, -0.4}, 'D'}, {{0.3, 0.2, -2}, '`'}, {{0.577, 0.577, 0.578}, 'P'},
  };
  for (const Case& c : cases) {
    Scenario sc;
    sc.machine.tip_radius = 1.5;
    // The default part is removed so that no other solid lies in the way of the approach.
    sc.part.clear();
    sc.part.add(Solid::sphere(kCentre, kRadius));
    start(sc);
    Vec3 n = c.normal.normalized();
    write("M13\r\n");  // the way to the start may cross the sphere
    dcc_at(kCentre + n * 30);
    // Contact checking must be back on before the G12 that is meant to touch.
    write("M14\r\n");
    write(move_cmd("G12", kCentre + n * kRadius));
    ASSERT_TRUE(run_until([&] { return machine().hit_pending(); }, 20000, 1));
    EXPECT_EQ(status()[0], c.direction);
    ASSERT_TRUE(run_until([&] { return query("D12\r\n") != "FXXX"; }, 1000, 1));
    Vec3 p = xyz(query("D12\r\n"));
    EXPECT_NEAR((p - kCentre).length(), kRadius + 1.5, 1e-4);
    // Stricter than the radius check: a tip that had slid sideways would still be 14 mm from the
    // centre but miss this point.
    EXPECT_NEAR((p - (kCentre + n * (kRadius + 1.5))).length(), 0, 1e-4);
  }
}

TEST_F(Probing, WristMachinesGiveTheHitWithD01AndTheSecondStatus) {
  Scenario sc;
  sc.machine.wrist = Wrist::Dse;
  start(sc);
  dcc_at({100, 100, -230});
  write("G12X  100.0000Y  100.0000Z -237.5000\r\n");
  ASSERT_TRUE(run_until([&] { return (gpib().serial_poll("ZEISS0") & 0x04) != 0; }));
  // On this machine '@' in the first character of the second status marks a latched hit; it takes
  // the place of repeated D12 questions.
  ASSERT_TRUE(run_until([&] { return query("D16S2\r\n")[0] == '@'; }, 1000, 1));
  std::string hit = query("D0,1\r\n");
  EXPECT_GE(hit.size(), 55u);
  EXPECT_EQ(numbers(hit).size(), 6u);
  EXPECT_NEAR(xyz(hit).z, -236.5, 1e-4);
  // Read: the hit bit and the latch mark are gone, so the next hit can come.
  EXPECT_EQ(gpib().serial_poll("ZEISS0") & 0x04, 0);
  EXPECT_NE(query("D16S2\r\n")[0], '@');
}

TEST_F(Probing, PlaneBoxAndCylinderAreTouchedAtTheirSurfaces) {
  // Each expected point is the surface moved 1 mm outward along its normal. The box side at x =
  // 200 is met at 199, the cylinder wall at -100 + 10 = -90 is met at -89, and its top at -300 +
  // 50 = -250 is met at -249.
  Scenario sc;
  sc.machine.tip_radius = 1.0;
  sc.part.clear();
  sc.part.add(Solid::plane({0, 0, -300}, {0, 0, 1}));
  sc.part.add(Solid::box({200, 0, -300}, {260, 40, -280}));
  sc.part.add(Solid::cylinder({-100, 0, -300}, {0, 0, 1}, 10, 50));
  struct Case {
    Vec3 from, to, expect;
  } cases[] = {
      {{0, 0, -280}, {0, 0, -300}, {0, 0, -299}},
      {{230, 20, -270}, {230, 20, -280}, {230, 20, -279}},
      {{180, 20, -290}, {200, 20, -290}, {199, 20, -290}},
      {{-70, 0, -270}, {-90, 0, -270}, {-89, 0, -270}},
      {{-100, 0, -230}, {-100, 0, -250}, {-100, 0, -249}},
  };
  for (const Case& c : cases) {
    start(sc);
    dcc_at(c.from);
    Vec3 p = xyz(probe(c.to));
    EXPECT_NEAR((p - c.expect).length(), 0, 1e-4) << c.expect.x << "," << c.expect.z;
  }
}

TEST_F(Probing, RetractAfterTheHitFollowsTheRetractRegister) {
  start();
  dcc_at({100, 100, -230});
  write("D25\r\nF312=+0000030000\r\n");  // 3 mm
  probe({100, 100, -237.5});
  ASSERT_TRUE(wait_standstill());
  // The retract runs back along the approach, here upward: -236.5 + 3 = -233.5. The position is
  // read after standstill, because the hit is latched while the retract may still be running.
  EXPECT_NEAR(machine().position().z, -236.5 + 3.0, 1e-9);
}

TEST_F(Probing, NoContactWithinTheCheckDistanceIsAMissedPart) {
  start();
  dcc_at({0, 0, -20});
  write("D25\r\nF116=+0000050000\r\n");  // 5 mm past the target
  write("G12X    0.0000Y    0.0000Z  -40.0000\r\n");
  ASSERT_TRUE(run_until([&] { return (gpib().serial_poll("ZEISS0") & 0x02) != 0; }));
  EXPECT_EQ(query("D14\r\n"), "23");
  // The search goes on past the target by the check distance and stops there: -40 - 5 = -45.
  EXPECT_NEAR(machine().position().z, -45.0, 1e-9);
  EXPECT_EQ(gpib().serial_poll("ZEISS0") & 0x04, 0);
}

TEST_F(Probing, APositioningMoveThatTouchesThePartIsAnUnexpectedHit) {
  start();
  dcc_at({100, 100, -230});
  write("G02X  100.0000Y  100.0000Z -260.0000\r\n");
  ASSERT_TRUE(run_until([&] { return (gpib().serial_poll("ZEISS0") & 0x02) != 0; }));
  EXPECT_EQ(status()[8], '1');
  EXPECT_EQ(query("D14\r\n"), "32");
  // The move stops at contact, far short of its target of -260.
  EXPECT_NEAR(machine().position().z, -236.5, 1e-6);
  // With motion errors ignored the same move passes.
  start();
  dcc_at({100, 100, -230});
  write("M13\r\n");
  write("G02X  100.0000Y  100.0000Z -260.0000\r\n");
  ASSERT_TRUE(wait_standstill());
  EXPECT_EQ(error_number(), 0);
}

TEST_F(Probing, ProbingIntoTheTravelEndGivesTheLimitError) {
  start();
  dcc_at({0, 0, 90});
  // The target 99 is within travel, so the command is accepted and the search runs into the end at
  // 100. A target that is itself outside is refused at once with error 28 instead.
  write("G12X    0.0000Y    0.0000Z   99.0000\r\n");  // check distance runs past 100
  ASSERT_TRUE(run_until([&] { return (gpib().serial_poll("ZEISS0") & 0x02) != 0; }));
  EXPECT_EQ(query("D14\r\n"), "15");
  EXPECT_NEAR(machine().position().z, 100.0, 1e-9);
}

TEST_F(Probing, FaultsTurnAProbeIntoAnErrorOrAMiss) {
  // The numbers count G12 commands: the first fails at once, the second finds nothing although the
  // sphere is there, and the third probes normally.
  start_text("[faults]\nerror 51 on G12 #1\nmiss on G12 #2\n");
  dcc_at({100, 100, -230});
  write("G12X  100.0000Y  100.0000Z -237.5000\r\n");
  EXPECT_EQ(error_number(), 51);
  write("D90\r\n");
  write("G12X  100.0000Y  100.0000Z -237.5000\r\n");
  ASSERT_TRUE(run_until([&] { return (gpib().serial_poll("ZEISS0") & 0x02) != 0; }));
  EXPECT_EQ(error_number(), 23);
  write("D90\r\n");
  // A missed probe ends beyond its target, so the third one needs to be brought back above the
  // sphere.
  dcc_at({100, 100, -230});
  Vec3 p = xyz(probe({100, 100, -237.5}));
  EXPECT_NEAR(p.z, -236.5, 1e-6);
}

TEST_F(Probing, OperatorJogsTakesAManualHitAndPressesKeys) {
  // No D01 is sent, because jogging is refused in DCC mode. The first jog goes above the sphere,
  // the second runs down into it and makes the hit.
  start_text(
      "[operator]\n"
      "at 100 jog 100 100 -200\n"
      "at 6000 jog 100 100 -260 20\n"
      "at 12000 key 7D\n");
  ASSERT_TRUE(run_until([&] { return (gpib().serial_poll("ZEISS0") & 0x04) != 0; }));
  EXPECT_TRUE(machine().last_hit()->manual);
  EXPECT_EQ(status()[0], 'P');
  ASSERT_TRUE(run_until([&] { return query("D12\r\n") != "FXXX"; }, 1000, 1));
  EXPECT_NEAR(xyz(query("D12\r\n")).z, -236.5, 1e-6);
  ASSERT_TRUE(run_until([&] { return (gpib().serial_poll("ZEISS0") & 0x08) != 0; }));
  // The key is fetched from the jog box's own address, but its 0x08 bit shows in the controller's
  // poll byte and goes out once the key is read.
  EXPECT_EQ(gpib().on_read("ZEISS1").value_or(""), "#7D\r\n");
  EXPECT_EQ(gpib().serial_poll("ZEISS0") & 0x08, 0);
}

TEST_F(Probing, OperatorCannotJogInDccMode) {
  start();
  write("D01\r\n");
  // A nonzero return means that the jog was refused; the status then confirms that nothing moves.
  EXPECT_NE(machine().operator_jog({0, 0, 0}), 0);
  EXPECT_EQ(status()[1], '_');
}

TEST_F(Probing, ParametricGeometryErrorShiftsReportedPositionsByAKnownAmount) {
  Scenario sc;
  sc.error_model = GeometryError::Model::Parametric;
  // At x = 100 a scale error of 200 ppm amounts to 0.02 mm, well above the 1e-3 limit used below.
  sc.scale_ppm = {200, -150, 100};
  sc.squareness_urad = {80, 0, -60};
  start(sc);
  dcc_at({100, 100, -230});
  Vec3 reported = xyz(probe({100, 100, -237.5}));
  const GeometryError& ge = machine().geometry_error();
  // The correction is evaluated at the reported position, the one a driver knows, and not at the
  // true one.
  Vec3 corrected = reported - ge.delta(reported);
  // The corrected point is where the tip really touched the sphere; the raw
  // reading is not.
  EXPECT_NEAR((corrected - kCentre).length(), kRadius + 1.0, 1e-4);
  // Without this check a model that shifted nothing would pass the test too.
  EXPECT_GT(std::fabs((reported - kCentre).length() - (kRadius + 1.0)), 1e-3);
}

TEST_F(Probing, GridGeometryErrorFromACompDatFile) {
  // Machine type 8, 50 samples, function 0 (x error along x) 0.002 mm everywhere.
  std::string path = ::testing::TempDir() + "/vexsim_comp.dat";
  {
    // The inner block closes the stream, and so writes out its buffer, before the scenario that
    // names the file is started.
    std::ofstream f(path);
    f << "8\n-1000 -1000 -1000\n50 50 50\n0 0 0\n";
    for (int fn = 0; fn < 23; ++fn) {
      for (int i = 0; i < 50; ++i) f << (fn == 0 ? 0.002 : 0.0) << ' ';
      f << '\n';
    }
  }
  std::string why;
  auto sc = parse_scenario("[geometry_error]\nmodel = grid\ngrid_file = " + path + "\n", &why);
  ASSERT_TRUE(sc) << why;
  sc->part.clear();
  sc->part.add(Solid::plane({50, 0, 0}, {-1, 0, 0}));
  start(*sc);
  // A grid file that could not be loaded must show up here and not as a wrong coordinate later.
  ASSERT_TRUE(sim_->error().empty()) << sim_->error();
  dcc_at({30, 0, -20});
  Vec3 p = xyz(probe({50, 0, -20}));
  // The plane faces -x, so the tip centre stops at 50 - 1 = 49, and the constant x error adds
  // 0.002.
  EXPECT_NEAR(p.x, 49.0 + 0.002, 1e-6);
}

}  // namespace
}  // namespace vex::sim::simtest
