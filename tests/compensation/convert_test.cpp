/*
 * Checks convert and to_ticks, the two directions between a controller's position reply and a host
 * point, and the axis map and scales that InitializeScaleAxis takes from the settings. Tests write
 * to cfg(), call InitializeScaleAxis after changing the axis map, then compare points, reported
 * wrist angles or log text. Tables of cases cover single conversions, wrist angles and refused
 * settings; separate tests cover round trips, the hand-over to a compensation method and exact log
 * lines. The conversions also depend on shared driver state, such as the units factor, the hit
 * flag, the commanded angles and the active method, so a test sets these before it converts.
 */
#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include "tests/compensation/comp_fixture.h"

namespace {

// One millimetre in inches, 1 / 25.4.
constexpr double kInch = 0.03937007874015748;

struct ConvCase {
  const char* name;
  // Runs on the default settings, so a case changes only the fields it is about.
  void (*configure)(Settings&);
  // Host units are millimetres times this factor over 25.4: 25.4 means the host works in
  // millimetres, 1.0 in inches.
  double unitsFactor;
  const char* reply;  // convert(reply) must give host
  Point3D host;
  // Left empty where the reply has no counterpart in the other direction, such as a short or null
  // reply; to_ticks is then not called.
  std::optional<Point3D> ticksFrom;  // to_ticks(*ticksFrom) must give ticks
  Point3D ticks;
  bool latchedHit = false;  // hit data pending: a wrist installation reads three numbers only
};

// clang-format off
void none(Settings&) {}
// An axis setting is twice the controller axis, plus 1 if negated. Setting 1 is therefore axis 0
// negated, and the defaults 0, 2, 4 are axes 0, 1, 2 unchanged.
void negate_x(Settings& s) { s.AxisX = 1; }
void exchange_xy(Settings& s) { s.AxisX = 2, s.AxisY = 0; }
// A cyclic map: X on axis 1, Y on axis 2, Z on axis 0 negated.
void cycle(Settings& s) { s.AxisX = 2, s.AxisY = 4, s.AxisZ = 1; }
// Ticks per millimetre: 1000 ticks are 1 mm, and a host point of 1 inch becomes 1 x 25.4 x 1000 =
// 25400 ticks.
void scale_1000(Settings& s) { s.Scale = {1000, 1000, 1000}; }
// Scales belong to controller axes: X and Z exchanged, scales stay put.
void scale_per_axis(Settings& s) { s.Scale = {10, 100, 1000}, s.AxisX = 4, s.AxisZ = 0; }
// The last three of seven values are added to the first three, so 1 and 0.5 give 1.5, and the
// fourth value, 45, does not enter the position. With only three values nothing is added.
void mode_4(Settings& s) { s.ControllerMode = 4; }
void rds(Settings& s) { s.RDSHead = 1; }

// In ScalePerControllerAxis host (3, 2, 1) puts Z on axis 0, Y on axis 1 and X on axis 2, giving 1
// x 10, 2 x 100 and 3 x 1000 ticks. Scaling by host axis would give other numbers. Replies that
// end early or stop at text leave the remaining coordinates at 0.
const ConvCase kCases[] = {
  // name                        settings        u     reply                   host             to_ticks from        ticks
  {"Defaults",                   none,           25.4, "10.5,-3,7",            {10.5, -3, 7},   Point3D(10.5, -3, 7), {10.5, -3, 7}},
  {"AxisXNegated",               negate_x,       25.4, "1,2,3",                {-1, 2, 3},      Point3D(1, 2, 3),     {-1, 2, 3}},
  {"XYExchanged",                exchange_xy,    25.4, "1,2,3",                {2, 1, 3},       Point3D(2, 1, 3),     {1, 2, 3}},
  {"CyclicMap",                  cycle,          25.4, "1,2,3",                {2, 3, -1},      Point3D(2, 3, -1),    {1, 2, 3}},
  {"Scale1000Millimetres",       scale_1000,     25.4, "1000,0,0",             {1, 0, 0},       Point3D(1, 0, 0),     {1000, 0, 0}},
  {"Scale1000Inches",            scale_1000,     1.0,  "1000,0,0",             {kInch, 0, 0},   Point3D(1, 0, 0),     {25400, 0, 0}},
  {"InchesInToTicks",            none,           1.0,  "25.4,0,0",             {1, 0, 0},       Point3D(1, 0, 0),     {25.4, 0, 0}},
  {"ScalePerControllerAxis",     scale_per_axis, 25.4, "10,100,1000",          {1, 1, 1},       Point3D(3, 2, 1),     {10, 200, 3000}},
  {"Mode4SevenValues",           mode_4,         25.4, "1,2,3,45,0.5,0.5,0.5", {1.5, 2.5, 3.5}, std::nullopt,         {}},
  {"Mode4ShortReply",            mode_4,         25.4, "1,2,3",                {1, 2, 3},       std::nullopt,         {}},
  {"ShortReplyMissingValuesZero", none,          25.4, "5",                    {5, 0, 0},       std::nullopt,         {}},
  {"TextStopsTheParse",          none,           25.4, "1,x,3",                {1, 0, 0},       std::nullopt,         {}},
  {"NullReply",                  none,           25.4, nullptr,                {0, 0, 0},       std::nullopt,         {}},
  {"LatchedHitReadsThreeNumbers", rds,           25.4, "1,2,3,-64.8,32.4,0",   {1, 2, 3},       std::nullopt,         {}, true},
};
// clang-format on

// Named in test listings by the case name, not by its bytes.
void PrintTo(const ConvCase& c, std::ostream* os) {
  *os << c.name;
}

class ConvertCases : public CompTest, public ::testing::WithParamInterface<ConvCase> {};

TEST_P(ConvertCases, BothDirections) {
  const ConvCase& c = GetParam();
  c.configure(cfg());
  InitializeScaleAxis();
  iface.unitsFactor = c.unitsFactor;
  // With the flag set, the wrist fields of the reply must be ignored, which the preset angles (7,
  // 8, 0) below reveal if convert overwrites them.
  state().request.bExpectHitData = c.latchedHit ? 1 : 0;
  state().reportedHeadAngles = {7, 8, 0};

  // Starts at 99 so that a coordinate convert fails to write shows up, above all for the null
  // reply, which must give zeros.
  Point3D out(99, 99, 99);
  convert(c.reply, out, nullptr);
  EXPECT_TRUE(Near(out, c.host, 1e-12));
  if (c.latchedHit) {
    EXPECT_EQ(state().reportedHeadAngles, Point3D(7, 8, 0));
  }

  if (c.ticksFrom) {
    // to_ticks overwrites its argument, so it works on a copy of the table's point.
    Point3D p = *c.ticksFrom;
    EXPECT_EQ(to_ticks(p, nullptr), 1);
    EXPECT_TRUE(Near(p, c.ticks, 1e-9));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Wrist angles: the controller sends W4, W5 after the position; host A comes
// from W5 and B from W4.
struct WristCase {
  const char* name;
  bool dse;
  Point3D commanded;
  const char* reply;
  Point3D reported;
  // True if convert must log that it received A0 B0 and used the commanded angles in place of the
  // reply's.
  bool invalidAngleLine;
};

// Each angle is a reply value times -1.38888. For A, 32.4 gives -44.999712, which RDSHead rounds
// to -45.0 and DSEHead keeps as it is. With DSEHead, two zero angles count as invalid only if a
// nonzero angle was commanded; a reply without angles reads as zeros and takes the same path.
const WristCase kWrist[] = {
    {"RdsRoundsToOneDecimal", false, {0, 0, 0}, "0,0,0,-64.8,32.4,0", {-45.0, 90.0, 0}, false},
    {"DseKeepsFullPrecision",
     true,
     {0, 0, 0},
     "0,0,0,-64.8,32.4,0",
     {32.4 * -1.38888, -64.8 * -1.38888, 0},
     false},
    {"DseA0B0TakesCommanded", true, {90, 0, 0}, "0,0,0,0,0,0", {90, 0, 0}, true},
    {"DseA0B0TakesCommandedB", true, {0, -45, 0}, "0,0,0,0,0,0", {0, -45, 0}, true},
    {"DseShortReplyTakesCommanded", true, {90, 0, 0}, "1,2,3", {90, 0, 0}, true},
    {"DseA0B0WithNothingCommanded", true, {0, 0, 0}, "0,0,0,0,0,0", {0, 0, 0}, false},
    {"DseRealAngleKept",
     true,
     {90, 30, 0},
     "0,0,0,-21.6,-64.8,0",
     {-64.8 * -1.38888, -21.6 * -1.38888, 0},
     false},
};

// Named in test listings by the case name, not by its bytes.
void PrintTo(const WristCase& c, std::ostream* os) {
  *os << c.name;
}

class WristAngles : public CompTest, public ::testing::WithParamInterface<WristCase> {};

TEST_P(WristAngles, ReportedAngles) {
  const WristCase& c = GetParam();
  // Just one of the two head settings is on, since they differ in rounding and in how A0 B0 is
  // treated.
  cfg().DSEHead = c.dse ? 1 : 0;
  cfg().RDSHead = c.dse ? 0 : 1;
  state().commandedHeadAngles = c.commanded;
  Point3D out;
  convert(c.reply, out, nullptr);
  EXPECT_DOUBLE_EQ(state().reportedHeadAngles.x, c.reported.x);
  EXPECT_DOUBLE_EQ(state().reportedHeadAngles.y, c.reported.y);
  const std::string line = cmm() + "convert(): INVALID ANGLE!! ANGLE RECEIVED AS A0B0.\n";
  // Checks both ways: the line must appear in the invalid cases and must be absent from the
  // others.
  EXPECT_EQ(log().find(line) != std::string::npos, c.invalidAngleLine) << log();
}

INSTANTIATE_TEST_SUITE_P(Table, WristAngles, ::testing::ValuesIn(kWrist),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompTest, RdsPositionIsTheFirstThreeValues) {
  cfg().RDSHead = 1;
  Point3D out;
  convert("1,2,3,-64.8,32.4,0", out, nullptr);
  EXPECT_EQ(out, Point3D(1, 2, 3));
}

// Every valid axis map, a grid of scales and units: to_ticks then convert of
// the ticks as the controller would print them gives the host point back.
TEST_F(CompTest, ToTicksThenConvertReturnsThePoint) {
  // Includes a negative and a fractional scale, which must cancel out over the round trip like any
  // other.
  const Point3D scales[] = {{1, 1, 1}, {1000, 1000, 1000}, {0.5, 20000, 3}, {-4, 1, 250}};
  const double units[] = {25.4, 1.0, 2.54};
  const Point3D points[] = {{12.5, -7.25, 300.125}, {0, 0, 0}, {-1000, 0.001, 42}};
  CKLVtip_data tip;
  tip.offset = {1.5, -2, 30};
  cfg().tipOffset = {0.25, 0, -1};
  state().comp.ActiveVolcomp = new NoVolcomp;  // TearDown destroys it
  // Setup comes first because the conversions skip a method that is not active.
  state().comp.ActiveVolcomp->Setup("", 0);
  int maps = 0;
  for (unsigned char ax = 0; ax < 6; ++ax) {
    for (unsigned char ay = 0; ay < 6; ++ay) {
      for (unsigned char az = 0; az < 6; ++az) {
        // Halving a setting gives its controller axis; two host axes on the same one is not a
        // valid map.
        if (ax / 2 == ay / 2 || ax / 2 == az / 2 || ay / 2 == az / 2) continue;
        ++maps;
        cfg().AxisX = ax;
        cfg().AxisY = ay;
        cfg().AxisZ = az;
        InitializeScaleAxis();
        for (const Point3D& scale : scales) {
          cfg().Scale = scale;
          for (double u : units) {
            iface.unitsFactor = u;
            for (const Point3D& host : points) {
              Point3D ticks = host;
              to_ticks(ticks, &tip);
              char reply[200];
              // 17 significant digits are enough to read back the same double, so the text adds no
              // error of its own.
              std::snprintf(reply, sizeof reply, "%.17g,%.17g,%.17g", ticks.x, ticks.y, ticks.z);
              Point3D back;
              convert(reply, back, &tip);
              ASSERT_TRUE(Near(back, host, 1e-9))
                  << "axes " << int(ax) << "," << int(ay) << "," << int(az) << " scale " << scale.x
                  << "," << scale.y << "," << scale.z << " u " << u;
            }
          }
        }
      }
    }
  }
  // 3! orders of the axes times 2^3 choices of sign. The count shows that the loops really reached
  // every valid map.
  EXPECT_EQ(maps, 48);
}

// A method that records what the conversions hand it and shifts X by 1 mm.
class ProbeVolcomp : public Volcomp {
 public:
  int Setup(const std::string&, int) override { return active = 1; }
  void CompensateFromCMM(Point3D offset, Point3D* in, Point3D* out) override {
    fromOffset = offset;
    fromIn = *in;
    // Records whether the caller passed one point as both input and output. That is why the input
    // is saved before the output is written.
    sameFrom = in == out;
    *out = *in + Point3D(1, 0, 0);
  }
  void CompensateToCMM(Point3D offset, Point3D* in, Point3D* out) override {
    toOffset = offset;
    toIn = *in;
    sameTo = in == out;
    *out = *in + Point3D(1, 0, 0);
  }
  Point3D fromOffset, fromIn, toOffset, toIn;
  bool sameFrom = false, sameTo = false;
};

TEST_F(CompTest, MethodWorksInMachineMillimetresWithTheProbeOffset) {
  cfg().AxisX = 3;  // host X on controller axis 1, negated
  cfg().AxisY = 0;
  cfg().Scale = {1000, 1000, 1000};
  cfg().tipOffset = {0.5, 0, 0};
  InitializeScaleAxis();
  iface.unitsFactor = 1.0;  // inches
  CKLVtip_data tip;
  tip.offset = {1, 2, 3};          // inches
  auto* probe = new ProbeVolcomp;  // TearDown destroys it
  probe->Setup("", 0);
  state().comp.ActiveVolcomp = probe;
  ProbeVolcomp& method = *probe;

  // offset: (1, 2, 3) x -25.4 + (0.5, 0, 0) = (-24.9, -50.8, -76.2) in host axes;
  // negate host X, then controller axis 0 takes host Y and axis 1 host X.
  const Point3D machineOffset(-50.8, 24.9, -76.2);

  Point3D out;
  // 2000, 4000, 6000 ticks at 1000 per millimetre are (2, 4, 6) mm on the controller axes. The
  // method must see these, before the axis map and the inches are applied.
  convert("2000,4000,6000", out, &tip);
  EXPECT_TRUE(method.sameFrom);
  EXPECT_TRUE(Near(method.fromIn, Point3D(2, 4, 6), 1e-12));
  EXPECT_TRUE(Near(method.fromOffset, machineOffset, 1e-12));
  // (3, 4, 6) mm on the machine: host X = -4, Y = 3, Z = 6 mm, in inches.
  EXPECT_TRUE(Near(out, Point3D(-4 * kInch, 3 * kInch, 6 * kInch), 1e-12));

  // (1, 2, 3) inches are (25.4, 50.8, 76.2) mm. Axis 0 takes host Y and axis 1 host X negated, so
  // the method receives (50.8, -25.4, 76.2). Its 1 mm shift makes axis 0 51.8 mm, or 51800 ticks.
  Point3D target(1, 2, 3);
  to_ticks(target, &tip);
  EXPECT_TRUE(method.sameTo);
  EXPECT_TRUE(Near(method.toIn, Point3D(50.8, -25.4, 76.2), 1e-12));
  EXPECT_TRUE(Near(method.toOffset, machineOffset, 1e-12));
  EXPECT_TRUE(Near(target, Point3D(51800, -25400, 76200), 1e-9));

  // Without the shift host Y is 2 mm where it was 3 mm.
  method.active = 0;  // an inactive method is skipped
  convert("2000,4000,6000", out, &tip);
  EXPECT_TRUE(Near(out, Point3D(-4 * kInch, 2 * kInch, 6 * kInch), 1e-12));
}

TEST_F(CompTest, ConversionLogLines) {
  // The scale applies without another call to InitializeScaleAxis: 10500 ticks must be logged as
  // 10.5 mm.
  cfg().Scale = {1000, 1000, 1000};
  Point3D out;
  convert("10500,-3000,7000", out, nullptr);
  Point3D p(1, -2.5, 3);
  to_ticks(p, nullptr);
  // Comparing the whole log also fixes the number and order of the lines. to_ticks writes its
  // second line even with no method set, with the point unchanged.
  EXPECT_EQ(log(), cmm() + "convert (before comp): 10.500000 -3.000000 7.000000 \n" + cmm() +
                       "to_ticks (before comp): 1.000000 -2.500000 3.000000 \n" + cmm() +
                       "comp 1.000000 -2.500000 3.000000 >>\n");
}

TEST_F(CompTest, InitializeScaleAxisLogLines) {
  cfg().AxisX = 3;
  cfg().AxisY = 0;
  cfg().Scale = {1000, 2000.5, 1};
  InitializeScaleAxis();
  // The first three numbers are the controller axes of host X, Y and Z, the next three the
  // settings themselves: setting 3 is axis 1 negated. The call made in SetUp is not in this log,
  // as it ran before the log was opened.
  EXPECT_EQ(log(),
            "InitializeScaleAxis\n   axis 1, 0, 2 and 3, 0, 4\n"
            "    1000.000000, 2000.500000, 1.000000\n");
  int map[6];
  GetAxisPointMapping(map);
  EXPECT_EQ(std::vector<int>(map, map + 6), (std::vector<int>{1, 0, 2, 3, 0, 4}));
}

// Settings the conversions cannot use are refused; the defaults stand in.
struct RefusedCase {
  const char* name;
  unsigned char ax, ay, az;
  Point3D scale;
  // Axes and scale are judged separately: refusing one must leave the other in use.
  bool axesRefused, scaleRefused;
};

// Settings 0 and 1 differ only in sign, so both mean controller axis 0 and clash. A single zero or
// NaN component refuses the whole scale.
const RefusedCase kRefused[] = {
    {"TwoHostAxesOnOneControllerAxis", 0, 1, 4, {1, 1, 1}, true, false},
    {"AxisBeyondFive", 6, 2, 4, {1, 1, 1}, true, false},
    {"AxisByte255", 0, 2, 255, {1, 1, 1}, true, false},
    {"ZeroScale", 0, 2, 4, {1000, 0, 1000}, false, true},
    {"NotANumberScale", 0, 2, 4, {NAN, 1, 1}, false, true},
    {"Both", 1, 1, 4, {0, 0, 0}, true, true},
};

// Named in test listings by the case name, not by its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedSettings : public CompTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSettings, DefaultsAreUsed) {
  const RefusedCase& c = GetParam();
  cfg().AxisX = c.ax;
  cfg().AxisY = c.ay;
  cfg().AxisZ = c.az;
  cfg().Scale = c.scale;
  InitializeScaleAxis();

  char axisLine[300];
  std::snprintf(axisLine, sizeof axisLine,
                "%sInitializeScaleAxis: axis settings %d, %d, %d refused (each must be 0 to 5, "
                "on three different controller axes), using 0, 2, 4\n",
                cmm().c_str(), c.ax, c.ay, c.az);
  const std::string text = log();
  EXPECT_EQ(text.find(axisLine) != std::string::npos, c.axesRefused) << text;
  // The colon and the word after it occur only in the refusal; the normal report has a line break
  // right after the function name.
  EXPECT_EQ(text.find("InitializeScaleAxis: scale ") != std::string::npos, c.scaleRefused) << text;
  if (c.axesRefused) {
    EXPECT_NE(text.find("   axis 0, 1, 2 and 0, 2, 4\n"), std::string::npos);
  }
  if (c.scaleRefused) {
    EXPECT_NE(text.find("    1.000000, 1.000000, 1.000000\n"), std::string::npos);
  }

  int map[6];
  GetAxisPointMapping(map);
  // The map handed out must agree with the logged one: axes 0, 1, 2 followed by settings 0, 2, 4.
  if (c.axesRefused) {
    EXPECT_EQ(std::vector<int>(map, map + 6), (std::vector<int>{0, 1, 2, 0, 2, 4}));
  }

  // Every case here ends with the identity map and unit scale in effect.
  Point3D out;
  convert("1,2,3", out, nullptr);
  EXPECT_EQ(out, Point3D(1, 2, 3));
  Point3D p(1, 2, 3);
  to_ticks(p, nullptr);
  // A NaN scale still in effect would carry through the multiplication into the ticks.
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedSettings, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusal must not stick. Settings 1 and 1 clash on controller axis 0; once Y is 2, the X
// setting of 1 counts again and negates X, so 1 comes back as -1.
TEST_F(CompTest, RefusalEndsWhenTheSettingsAreFixed) {
  cfg().AxisX = 1;
  cfg().AxisY = 1;
  InitializeScaleAxis();
  cfg().AxisY = 2;
  InitializeScaleAxis();
  Point3D out;
  convert("1,2,3", out, nullptr);
  EXPECT_EQ(out, Point3D(-1, 2, 3));
}

}  // namespace
