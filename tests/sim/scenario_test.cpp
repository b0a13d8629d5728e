// Scenario files: the documented example parses, mistakes are reported with
// their line, and faults and actions take effect.
#include <fstream>
#include <sstream>

#include "tests/sim/sim_fixture.h"

namespace vex::sim::simtest {
namespace {

using ::testing::HasSubstr;

// Cuts the example out of sim/README.md, looked for below VEXLINK_SOURCE_DIR or else the current
// directory. A file that cannot be read leaves the text empty, and the result is then an empty
// string like that of a missing block.
std::string readme_example() {
  const char* src = std::getenv("VEXLINK_SOURCE_DIR");
  std::ifstream f(std::string(src ? src : ".") + "/sim/README.md");
  std::stringstream ss;
  ss << f.rdbuf();
  std::string text = ss.str();
  // The example is the fenced block after "Example scenario".
  size_t at = text.find("Example scenario");
  size_t open = text.find("```ini", at);
  // The 6 skips "```ini" itself, so this search finds the closing fence and not the opening one
  // again. When the opening fence is missing, npos + 6 wraps round to 5 and this search may still
  // hit something, which is why all three positions are checked before the cut.
  size_t close = text.find("```", open + 6);
  if (at == std::string::npos || open == std::string::npos || close == std::string::npos) return "";
  return text.substr(open + 6, close - open - 6);
}

TEST(Scenario, ReadmeExampleParses) {
  std::string example = readme_example();
  // An empty text is a valid scenario too, so a missing example has to stop the test here, before
  // the parser accepts it.
  ASSERT_FALSE(example.empty());
  std::string why;
  auto sc = parse_scenario(example, &why);
  ASSERT_TRUE(sc) << why;
  EXPECT_TRUE(sc->custom_part);
  EXPECT_FALSE(sc->faults.rules.empty());
  EXPECT_FALSE(sc->actions.empty());
}

TEST(Scenario, EmptyTextGivesTheDefaults) {
  std::string why;
  auto sc = parse_scenario("", &why);
  ASSERT_TRUE(sc);
  EXPECT_FALSE(sc->custom_part);
  // Fatal on a mismatch, since the next lines index into the solids.
  ASSERT_EQ(sc->part.solids().size(), 2u);
  EXPECT_EQ(sc->part.solids()[0].kind, Solid::Kind::Sphere);
  EXPECT_DOUBLE_EQ(sc->part.solids()[0].radius, 12.5);
}

TEST(Scenario, SettingsOfEverySection) {
  std::string why;
  auto sc = parse_scenario(
      "# comment\n[machine]\nhomed = true\nscale = 10 10 10\nwrist = rds ; a wrist\n"
      "[part]\nbox = 0 0 0 10 10 10\ncylinder = 0 0 0 0 0 1 5 20\n"
      "[geometry_error]\nmodel = parametric\nscale_ppm = 10 20 30\n"
      "[ph9]\nstep = 0\n[rs232]\nunsolicited = false\n[gpib]\nzeiss0_pad = 7\n"
      "[faults]\ntimeout on D16 #2\ntimeout reads from 100 to 200\ndrives off at 50\n"
      "[operator]\nat 10 key 7C\n",
      &why);
  ASSERT_TRUE(sc) << why;
  EXPECT_TRUE(sc->machine.homed);
  EXPECT_EQ(sc->machine.wrist, Wrist::Rds);
  // The box and the cylinder replace the two default solids; added to them they would make 4.
  EXPECT_EQ(sc->part.solids().size(), 2u);
  EXPECT_EQ(sc->error_model, GeometryError::Model::Parametric);
  EXPECT_EQ(sc->ph9.step, 0);
  EXPECT_FALSE(sc->rs232_unsolicited);
  EXPECT_EQ(sc->zeiss0_pad, 7);
  // Three fault lines give two rules: both timeouts act on bus traffic and become rules, while
  // "drives off at 50" happens at a time and joins the operator's key press among the actions.
  ASSERT_EQ(sc->faults.rules.size(), 2u);
  EXPECT_EQ(sc->faults.rules[0].keyword, "D16");
  EXPECT_EQ(sc->faults.rules[0].occurrence, 2);
  ASSERT_EQ(sc->actions.size(), 2u);
}

TEST(Scenario, MistakesNameTheirLine) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"[machine]\nspeed = fast\n", "line 2"},
      {"[machine]\nwarp = 9\n", "unknown machine setting"},
      {"[kitchen]\n", "unknown section"},
      {"[part]\nsphere = 1 2 3\n", "sphere"},
      {"[faults]\nerror on G12\n", "line 2"},
      {"[faults]\nexplode at 5\n", "unknown fault"},
      {"[operator]\nat soon jog 1 2 3\n", "line 2"},
      {"[geometry_error]\nmodel = grid\n", "grid_file"},
      {"speed = 3\n", "outside a known section"},
  };
  // The texts of a case are printed with a failed check, as the loop gives no other hint which
  // case it was.
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(parse_scenario(c.text, &why)) << c.text;
    EXPECT_THAT(why, HasSubstr(c.why)) << c.text;
  }
}

// The kinematic model: a rotation moves the tip by what its axis carries.
// The bridge's yaw acts over the carriage's X position, a pitch of X over
// the stylus's length; translations add; squareness shears.
TEST(Scenario, KinematicErrorActsThroughItsLevers) {
  std::string why;
  auto sc = parse_scenario(
      "[geometry_error]\nmodel = kinematic\nx_tx = 0 10\ny_rz = 5\nx_ry = 4\n"
      "squareness_urad = 0 0 3\n",
      &why);
  ASSERT_TRUE(sc) << why;
  ASSERT_EQ(sc->error_model, GeometryError::Model::Kinematic);
  // The four settings cover the forms used here: x_tx has a constant of 0 and a slope of 10 um per
  // metre, y_rz and x_ry are constant angles, and the third squareness number is the YZ one.
  const KinematicError k = sc->kinematic_error();
  // The first vector is the position, the second the stylus offset; their z values add up to the
  // 250 mm lever of the pitch. The result is in millimetres, hence the factor 1000.
  const Vec3 e = k.error({100, 0, -200}, {0, 0, -50}) * 1000;  // um
  // x: 10 um/m * 0.1 m, then X's pitch 4 urad over the 250 mm it carries
  // below it (z - 50); y: the bridge's yaw 5 urad over x = 100 mm, plus the
  // YZ squareness 3 urad over z = -200 mm.
  EXPECT_NEAR(e.x, 1.0 + 4e-3 * -250, 1e-9);
  // One urad over one millimetre is one nanometre, so the factors carry 1e-3 to reach um. By hand,
  // x is 1.0 - 1.0 = 0 um and y is 0.5 - 0.6 = -0.1 um.
  EXPECT_NEAR(e.y, 5e-3 * 100 + 3e-3 * -200, 1e-9);
  EXPECT_NEAR(e.z, 0, 1e-9);
}

// Blank-only lines are blank whatever the blank: a vertical tab or a form feed
// alone on a line once reached the rule parser as a line without words.
TEST(Scenario, LinesOfOtherBlanksAreEmpty) {
  // The lone "\r" is what an empty line of a file with CR LF line ends leaves before its "\n".
  for (const char* blank : {"\v", "\f", " \v\f\t", "\r"}) {
    for (const char* section : {"[faults]", "[operator]", "[machine]"}) {
      std::string text = std::string(section) + "\n" + blank + "\n";
      std::string why;
      auto sc = parse_scenario(text, &why);
      ASSERT_TRUE(sc) << section << " " << why;
      EXPECT_TRUE(sc->faults.rules.empty());
      EXPECT_TRUE(sc->actions.empty());
    }
  }
}

// Values the simulator cannot run with are refused on their line, not taken
// as 0, a saturated number or a truncated one.
TEST(Scenario, UnusableValuesAreRefusedWithTheirLine) {
  using namespace std::string_literals;
  // The text is a std::string here because some cases hold a NUL byte: with the s suffix the
  // literal keeps its full length, where a plain C string would end at the NUL and hide the rest
  // from the parser.
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {"[machine]\nhomed = true\nrotary_scale = 0\n", "line 3: a number above 0"},
      {"[machine]\nrotary_scale = -3600\n", "line 2: a number above 0"},
      {"[machine]\nmax_speed = nan\n", "line 2: a number expected"},
      {"[machine]\nmax_speed = inf\n", "line 2: a number expected"},
      {"[machine]\nmax_speed = 1e400\n", "line 2: a number expected"},
      {"[machine]\nmax_speed = 0\n", "line 2: a number of at least 0.01"},
      {"[machine]\nspeed = -100\n", "line 2: a number of at least 0.01"},
      {"[machine]\naccel = 0\n", "line 2: a number above 0"},
      {"[machine]\nscale = 1 0 1\n", "line 2: three non-zero numbers"},
      {"[machine]\ntip_radius = -1\n", "line 2: a number of at least 0"},
      {"[machine]\ntravel_max = 500 nan 100\n", "line 2: three numbers"},
      {"[ph9]\nspeed = 0\n", "line 2: a number of at least 0.01"},
      {"[faults]\nrestart at 99999999999999999999\n", "line 2: a time in milliseconds"},
      {"[faults]\nrestart at 2147483648\n", "line 2: a time in milliseconds"},
      {"[faults]\ndelay D16 4294967296\n", "line 2: a time in milliseconds"},
      {"[faults]\ndelay D16 99999999999999999999 #2\n", "line 2: a time in milliseconds"},
      {"[faults]\ntimeout reads from 0 to 9223372036854775808\n", "line 2: a time"},
      {"[faults]\nerror 4294967342 at 5\n", "line 2: an error number 1..9999"},
      {"[faults]\nerror 0 on G12\n", "line 2: an error number 1..9999"},
      {"[faults]\ndrop D14 #4294967297\n", "line 2: \"#n\" expected"},
      {"[operator]\nat 99999999999999999999 key 7D\n", "line 2: a time in milliseconds"},
      {"[operator]\nat 10 jog 1 2 3 0\n", "line 2: jog: a speed"},
      {"[gpib]\nzeiss0_pad = 4294967297\n", "line 2: a bus address"},
      {"[machine]\nspeed = 5\0\n"s, "line 2: a NUL byte"},
      {"[machine]\nsettle_ms = \0 7\n"s, "line 2: a NUL byte"},
      {"[faults]\n\0\n"s, "line 2: a NUL byte"},
      {"[geometry_error]\nx_tx = 1 2 3 4 5\n", "line 2: x_tx: expected"},
      {"[geometry_error]\ny_rz = 1, 0.5 0 1\n", "line 2: y_rz: a periodic term"},
      {"[geometry_error]\nz_ry = 1, 0.5 nan 1\n", "line 2: z_ry"},
      {"[geometry_error]\nx_tq = 1\n", "line 2: unknown geometry_error setting"},
  };
  // Several numbers are picked to look valid once cut to 32 bits: 4294967342 is 2^32 + 46 and
  // would become error 46, 4294967297 would become 1, and 4294967296 would become 0. 2147483648 is
  // one above the largest int, and 1e400 is beyond a double.
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(parse_scenario(c.text, &why)) << c.text;
    EXPECT_THAT(why, HasSubstr(c.why)) << c.text;
  }
}

// The counterpart of the refusals above: 2147483647 is 2^31 - 1, the largest int, and one more is
// refused there as a time. A limit moved by one in the parser fails one of the two tests.
TEST(Scenario, LimitsThemselvesAreAccepted) {
  std::string why;
  auto sc = parse_scenario(
      "[machine]\nmax_speed = 0.01\nrotary_scale = 1e-3\nsettle_ms = 2147483647\n"
      "[faults]\nerror 9999 at 2147483647\ndelay D16 2147483647 #2147483647\n",
      &why);
  ASSERT_TRUE(sc) << why;
  EXPECT_EQ(sc->machine.settle_ms, 2147483647);
  // The delay is the single rule, with its milliseconds in value and its "#n" in occurrence; the
  // timed error is an action and is checked below.
  ASSERT_EQ(sc->faults.rules.size(), 1u);
  EXPECT_EQ(sc->faults.rules[0].value, 2147483647);
  EXPECT_EQ(sc->faults.rules[0].occurrence, 2147483647);
  ASSERT_EQ(sc->actions.size(), 1u);
  EXPECT_EQ(sc->actions[0].number, 9999);
}

// The kind of file has to be checked before its content is read: /dev/zero delivers zero bytes
// without end, so reading it to the end would not return.
TEST(Scenario, AFileThatIsNoRegularFileIsRefused) {
  std::string why;
  EXPECT_FALSE(load_scenario("/tmp", &why));
  EXPECT_THAT(why, HasSubstr("/tmp is a directory, not a regular file"));
  EXPECT_FALSE(load_scenario("/nonexistent/scenario.ini", &why));
  EXPECT_THAT(why, HasSubstr("cannot open /nonexistent/scenario.ini"));
  EXPECT_FALSE(load_scenario("/dev/zero", &why));
  EXPECT_THAT(why, HasSubstr("/dev/zero is a character device, not a regular file"));
}

// The file's own bytes come back escaped, never raw, in the message.
TEST(Scenario, BadBytesAreQuotedEscaped) {
  std::string path = "/tmp/vexsim_scenario_bytes.ini";
  // The stream is a temporary that dies at the end of this statement, so the bytes are on file
  // before load_scenario opens it.
  std::ofstream(path, std::ios::binary) << "[machine]\n\x1b[01\xff=1\n";
  std::string why;
  EXPECT_FALSE(load_scenario(path, &why));
  std::remove(path.c_str());
  EXPECT_THAT(why, HasSubstr("\\x1B[01\\xFF"));
  // The escaped form above could stand beside a raw copy, so the absence of the ESC byte is
  // checked separately.
  EXPECT_EQ(why.find('\x1b'), std::string::npos) << why;
}

// Runs scenarios on a started simulator. Times in a scenario are milliseconds from its start, and
// each advance() adds to the time already passed.
class ScenarioEffects : public SimTest {};

TEST_F(ScenarioEffects, DrivesOffShowsPAndRefusesMotion) {
  start_text("[faults]\ndrives off at 100\ndrives on at 1000\n");
  // At 200 the drives are off, between the two actions; the later advance(1000) passes 1000, where
  // they come on again.
  advance(200);
  EXPECT_EQ(status()[2], 'P');
  write("D01\r\n");
  write("G02X   0.0000Y   0.0000Z   0.0000\r\n");
  EXPECT_EQ(error_number(), 4);
  advance(1000);
  EXPECT_EQ(status()[2], '@');
}

TEST_F(ScenarioEffects, TimedErrorAndRestart) {
  start_text("[faults]\nerror 46 at 100\nrestart at 500\n");
  advance(150);
  // Masked, so that other bits of the poll byte do not matter to this check.
  EXPECT_EQ(gpib().serial_poll("ZEISS0") & 0x02, 0x02);
  EXPECT_EQ(error_number(), 46);
  // Now past 500: the restart sends its greeting and also clears the error number that was 46
  // before.
  advance(400);
  EXPECT_EQ(read(), "SYS/M\r\n");
  EXPECT_EQ(error_number(), 0);
}

TEST_F(ScenarioEffects, GpibTimeOuts) {
  start_text("[faults]\ntimeout on D16 #2\ntimeout reads from 1000 to 2000\n");
  // Occurrences count the matching writes, so "#2" fails the second D16 and lets the first and
  // third through.
  EXPECT_TRUE(gpib().on_write("ZEISS0", "D16\r\n"));
  EXPECT_FALSE(gpib().on_write("ZEISS0", "D16\r\n"));
  EXPECT_TRUE(gpib().on_write("ZEISS0", "D16\r\n"));
  // 1500 lies inside the window from 1000 to 2000; the next advance leads to 2100, outside it.
  advance(1500);
  EXPECT_FALSE(gpib().on_read("ZEISS0"));
  advance(600);
  EXPECT_TRUE(gpib().on_read("ZEISS0"));
}

TEST_F(ScenarioEffects, DroppedAndDelayedGpibAnswers) {
  start_text("[faults]\ndrop D14 #1\ndelay D14 200 #2\n");
  write("D14\r\n");
  EXPECT_EQ(read(), "     50.0000,    -40.0000,    -20.0000\r\n");  // no answer: the position
  // The dropped D14 counted as the first, so this one meets the "#2" rule. A delayed answer is
  // still on its way, so the read times out instead of falling back to the position as it did
  // after the drop.
  write("D14\r\n");
  EXPECT_EQ(read(), "<timeout>");
  advance(250);
  EXPECT_EQ(read(), "0\r\n");
}

TEST_F(ScenarioEffects, GridNumbersBeyondAnIntAreRefusedBeforeConversion) {
  // Converting a double that an int cannot hold is undefined in C++, so the range must be checked
  // first. Just below 2^31 floats lie 128 apart; 2147483600 is 48 below it and rounds up to 2^31.
  // The later cases start with usable flags so that the sample counts are reached, once with the
  // first count bad and once with the second.
  const std::pair<const char*, const char*> cases[] = {
      {"1e300\n", "the flags"},
      // Below 2^31 as a double, 2^31 once the flags' float holds it.
      {"2147483600\n", "the flags"},
      {"128\n1e300 5\n", "sample counts out of range"},
      {"128\n50 -1e300\n", "sample counts out of range"},
  };
  std::string path = ::testing::TempDir() + "/vexsim_bad_grid.dat";
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text);
    {
      // The inner block closes the stream, and so flushes it, before start_text has the file read.
      std::ofstream f(path);
      f << text;
    }
    start_text("[geometry_error]\nmodel = grid\ngrid_file = " + path + "\n");
    EXPECT_THAT(sim_->error(), HasSubstr(why));
    EXPECT_FALSE(machine().geometry_error().active());
  }
}

TEST_F(ScenarioEffects, UnreadableGridFileLeavesTheMachineWithoutError) {
  start_text("[geometry_error]\nmodel = grid\ngrid_file = /nonexistent/comp.dat\n");
  // The failure is reported by the simulator's error text, while the machine itself remains usable
  // with its geometry error inactive.
  EXPECT_THAT(sim_->error(), HasSubstr("cannot open"));
  EXPECT_FALSE(machine().geometry_error().active());
}

}  // namespace
}  // namespace vex::sim::simtest
