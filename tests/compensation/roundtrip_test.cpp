// For every method on a non-trivial error map (translations, rotations and
// squareness of tens of micrometres): to_ticks of a host point, then convert
// of the controller's reading of that target, gives the host point back.
// Points stay inside the sampled ranges, where the models are continuous.
#include <cmath>
#include <functional>

#include "apps/vexlink-comp/comp_writers.h"
#include "driver/settings/settings.h"
#include "tests/compensation/comp_fixture.h"
#include "tests/compensation/comp_tables.h"

namespace {

// Fills the map first, because the squareness is then scaled in place. The quadratic terms lz1 and
// rz1 and the origin are set here so that they take part in the round trip too.
std::string long_table(int arm) {
  auto t = comptest::blank(true, arm);
  comptest::fill_map(*t);
  t->axis[2].lz1 = 2e-10;  // mm per mm^2: 25 nm at the corners
  t->axis[2].rz1 = 1e-4;   // urad per mm^2: 25 urad at the corners
  for (auto& ax : t->axis) {
    ax.origin = 100;
    // ARM 4 and 5 add squareness times a position to millimetres: a ratio.
    if (arm >= 4) ax.squareness *= 1e-6;
  }
  return compwrite::compens(*t);
}

std::string short_table(int arm, int kind) {
  auto t = comptest::blank(false, arm, kind);
  comptest::fill_map(*t);
  return compwrite::compens(*t);
}

std::string vorda_table() {
  auto t = comptest::blank(false);
  comptest::fill_map(*t);
  return compwrite::vorda(*t);
}

// Builds comp.dat with 50 samples per axis from -520 to 558, wider than the points the test
// visits. The type goes into machineType unmasked, which is enough for the types used here, as
// none of them has bit 0x80 or 0x04.
std::string grid_map(int type) {
  auto g = std::make_unique<grid::CompGrid>();
  g->flagsValue = type;
  g->machineType = type;
  g->pointCount = 50;
  for (int a = 0; a < 3; ++a) {
    g->origin[a] = -520;
    g->spacing[a] = 22;
  }
  for (int k = 0; k < grid::kFunctions; ++k) {
    // Translations (mm) and rotations (rad) of tens of micrometres over the travel.
    const bool rotation = k % 6 >= 3 || k >= 18;
    const double size = rotation ? 2e-5 : 0.02;
    // The phase k makes the columns differ from one another, so a mix-up of two of them changes
    // the correction.
    for (int i = 0; i < 50; ++i) g->functions[k][i] = size * std::sin(0.13 * i + k);
    // From 18 on the 2e-5 shrinks to 4e-8 per mm, which grows back to 2e-5 over 500 mm of Y.
    if (k >= 18)
      for (int i = 0; i < 50; ++i) g->functions[k][i] *= 0.002;  // per mm of Y
  }
  for (int k = 0; k < grid::kExtraX; ++k)
    for (int i = 0; i < 50; ++i) g->extraX[k][i] = 4e-8 * std::cos(0.1 * i + k);  // per mm
  return compwrite::comp_dat(*g, false);
}

std::string vortab_map() {
  compwrite::Parametric e;
  e.scalePpm[0] = 30;
  e.squarenessUrad[0] = 25;
  e.squarenessUrad[1] = -18;
  e.squarenessUrad[2] = 12;
  vortab::Model m =
      compwrite::vortab_from(e, compwrite::Travel{{-520, -520, -520}, {520, 520, 520}}, 21);
  // Adds a wave to all six sample series of each axis, so that the map is not just the scale and
  // squareness set above.
  for (auto& ax : m.axis)
    for (int k = 0; k < 6; ++k)
      for (int i = 0; i < ax.count(); ++i) ax.samples[k][i] += 20 * std::sin(0.4 * i + k);
  return compwrite::vortab_text(m);
}

// One method with its compensation file. bytes is a function, so the file's content is built when
// the test runs and not while the cases are listed.
struct Case {
  const char* name;
  int method;
  const char* file;
  std::function<std::string()> bytes;
  int usingOld = 0;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back({"Method11", 11, "vorda.dat", vorda_table});
  for (int arm = 1; arm <= 4; ++arm) {
    static const char* n13[] = {"", "Method13LongArm1", "Method13LongArm2", "Method13LongArm3",
                                "Method13LongArm4"};
    // arm is captured by value, since the loop variable is gone by the time bytes is called.
    out.push_back({n13[arm], 13, "compens.dat", [arm] { return long_table(arm); }});
  }
  for (int arm = 1; arm <= 5; ++arm) {
    static const char* n16[] = {"",
                                "Method16LongArm1",
                                "Method16LongArm2",
                                "Method16LongArm3",
                                "Method16LongArm4",
                                "Method16LongArm5"};
    out.push_back({n16[arm], 16, "compens.dat", [arm] { return long_table(arm); }});
  }
  for (int kind = 1; kind <= 4; ++kind) {
    static const char* ns[] = {"", "Method13ShortKind1", "Method13ShortKind2", "Method13ShortKind3",
                               "Method13ShortKind4"};
    out.push_back({ns[kind], 13, "compens.dat", [kind] { return short_table(1, kind); }});
  }
  out.push_back({"Method13ShortArm2", 13, "compens.dat", [] { return short_table(2, 0); }});
  for (int type : {0, 1, 2, 3, 8, 16}) {
    // Indexed by type: the empty entries fill the places of types 4 to 7, and type 16 lies beyond
    // the nine entries, so its name is chosen without reading the array.
    static const char* ng[] = {
        "Method14Type0", "Method14Type1", "Method14Type2", "Method14Type3", "", "", "", "",
        "Method14Type8"};
    out.push_back({type == 16 ? "Method14Type16" : ng[type], 14, "comp.dat",
                   [type] { return grid_map(type); }});
  }
  out.push_back({"Method12NewerForm", 12, "vortab.txt", vortab_map});
  out.push_back({"Method12OlderForm", 12, "vortab.txt", vortab_map, 1});
  return out;
}

class RoundTrip : public CompTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RoundTrip, ToTicksThenConvertGivesThePointBack) {
  const Case& c = GetParam();
  comptest::write_file(dir + "/" + c.file, c.bytes());
  comptest::InDirectory here(dir);
  cfg().Scale = Point3D(1000, 2000, 1000);
  cfg().AxisY = 3;  // host Y on controller axis 1, negated
  InitializeScaleAxis();
  Volcomp* v = InitializeVolcomp(c.method, state().HostMachine, &iface, c.usingOld, 0, 0, 1,
                                 Point3D(15, -10, 5), c.file, 0);
  ASSERT_NE(v, nullptr) << log();
  // to_ticks and convert take no method argument, so they can only reach this one through the
  // shared state.
  state().comp.ActiveVolcomp = v;
  CKLVtip_data tip(&iface);
  tip.offset = Point3D(20, -10, -150);
  double worst = 0, moved = 0;
  for (double x : {-350.0, -20.0, 310.0})
    for (double y : {-330.0, 40.0, 290.0})
      for (double z : {-300.0, 10.0, 340.0}) {
        const Point3D host(x, y, z);
        Point3D ticks = host;
        to_ticks(ticks, &tip);
        char reply[160];
        // Nine decimals keep the rounding of the text near 1e-9, far below the 1e-4 mm allowed.
        std::snprintf(reply, sizeof reply, "%.9f,%.9f,%.9f", ticks.x, ticks.y, ticks.z);
        Point3D back;
        convert(reply, back, &tip);
        worst = std::max(worst, (back - host).length());
        // Undoes only the scale and the sign of Y, so what remains is the shift made by the map:
        // an uncorrected y of 40 would be -80000 ticks. Without a lower bound on it, a map that
        // did nothing would pass the round trip.
        moved = std::max(
            moved, (Point3D(ticks.x / 1000, -ticks.y / 2000, ticks.z / 1000) - host).length());
      }
  EXPECT_LT(worst, 1e-4) << "mm";
  EXPECT_GT(moved, 0.005) << "the map must move the points";
}

INSTANTIATE_TEST_SUITE_P(Methods, RoundTrip, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
