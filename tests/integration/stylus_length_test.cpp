// A length along a space diagonal, measured through the whole driver on the
// virtual clock with a 50 mm stylus pointing along +X and along -Y: the
// simulator's moving bridge carries the realistic error model, whose
// rotations move the tip by the stylus's length. Two spheres at the ends of
// the diagonal are probed at five points each and their centres fitted.
// Uncompensated, the length is off by micrometres and differs between the
// two styli; with a method whose file holds every term of the model, it
// agrees with the nominal within that file's interpolation bound.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>

#include "apps/vexlink-comp/comp_writers.h"
#include "apps/vexlink-comp/gauge.h"
#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/registry.h"
#include "platform/host/event_loop.h"
#include "sim/inprocess.h"
#include "tests/compensation/comp_tables.h"
#include "tests/integration/sim_link.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;
using vex::sim::Vec3;

const Vec3 kEnds[2] = {{-300, -250, -250}, {300, 250, -50}};

struct Case {
  const char* name;
  int method;  // 0: uncompensated
  const char* file;
  Vec3 stylus;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class StylusLength : public vextest::SimDriverTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    SimDriverTest::SetUp();
    sim = std::make_unique<vex::sim::InProcess>();
    vex::sim::Machine& m = sim->machine();
    m.geometry_error().set_kinematic(model);
    m.config().tip_offset = GetParam().stylus;
    m.config().tip_radius = gauge::kTipRadius;
    m.part().clear();
    for (const Vec3& c : kEnds) m.part().add(vex::sim::Solid::sphere(c, gauge::kSphereRadius));
    vextest::connect_to_sim(false, host->window);
    RegPutString("USER_ZEISS", "Version", "2.23", false);
    RegPutString("ZEISS", "VolCompMethod", std::to_string(GetParam().method).c_str(), false);
    if (GetParam().file) {
      for (const auto& f : comptest::made_files())
        if (f.method == GetParam().method && f.file == std::string(GetParam().file))
          bytes = f.make(model);
      comptest::write_file(dir + "/" + GetParam().file, bytes);
      RegPutString("ZEISS", "CompensFileName", GetParam().file, false);
    }
    here = std::make_unique<comptest::InDirectory>(dir);
    const Vec3& v = GetParam().stylus;
    tip.name = "T1";
    tip.diameter = 2 * gauge::kTipRadius;
    tip.offset = Point3D(v.x, v.y, v.z);  // tip centre relative to the machine position
    host->interface.activeTip = &tip;
  }
  bool completed(const void* cb) {
    for (auto& e : events(EventKind::StorePoint))
      if (e.target == cb) return true;
    return false;
  }
  std::optional<Point3D> completion(const void* cb) {
    std::optional<Point3D> last;
    for (auto& e : events(EventKind::StorePoint))
      if (e.target == cb && e.xyz) last = Point3D((*e.xyz)[0], (*e.xyz)[1], (*e.xyz)[2]);
    return last;
  }
  void move_tip(const Vec3& to) {
    const Vec3 m = to - GetParam().stylus;
    double xyz[3] = {m.x, m.y, m.z};
    CKLVinterface& cb = callback(0);
    driver_move_absolute(&cb, xyz, &tip, 50);
    EXPECT_TRUE(run_until([&] { return completed(&cb); }));
  }
  // A request's call-back; its active tip is the one the hit is converted
  // with, as the host's are.
  CKLVinterface& callback(int kind) {
    CKLVinterface& cb = callbacks.emplace_back(kind);
    cb.activeTip = &tip;
    return cb;
  }
  // The tip centre at the touch of the sphere at c along its normal n.
  Vec3 touch(const Vec3& c, const Vec3& n) {
    const Vec3 clear = c + n * (gauge::kSphereRadius + 10);
    move_tip(clear + Vec3{0, 0, 30});
    move_tip(clear);
    const Vec3 target = c + n * (gauge::kSphereRadius + gauge::kTipRadius) - GetParam().stylus;
    double xyz[3] = {target.x, target.y, target.z}, ijk[3] = {n.x, n.y, n.z};
    CKLVinterface& cb = callback(6);
    driver_measure_point(&cb, xyz, ijk, &tip, 50, 2, 3, 1, 6);
    EXPECT_TRUE(run_until([&] { return completed(&cb); }));
    run_until([&] { return state().StringList.empty() && !sim->machine().moving(); });
    const auto hit = completion(&cb);
    move_tip(clear + Vec3{0, 0, 30});
    if (!hit) return {NAN, NAN, NAN};
    return Vec3{hit->x, hit->y, hit->z} + GetParam().stylus;
  }
  // The diagonal's length error (um) as the driver measures it.
  double measured_error() {
    EXPECT_EQ(driver_initialize(), 0);
    EXPECT_TRUE(run_until([&] { return sim->machine().homed() && !sim->machine().moving(); }));
    EXPECT_TRUE(run_until([&] { return state().StringList.empty(); }));
    Vec3 centre[2];
    for (int s = 0; s < 2; ++s) {
      std::vector<Vec3> tips;
      for (int k = 0; k < gauge::kPointsPerSphere; ++k)
        tips.push_back(touch(kEnds[s], gauge::direction(k, 0)));
      centre[s] = gauge::fit_centre(tips);
    }
    return ((centre[1] - centre[0]).length() - (kEnds[1] - kEnds[0]).length()) * 1000;
  }
  // The same length corrected by the file's view of the model, from the
  // simulator's own touches: the interpolation bound of this measurement.
  double bound() {
    compwrite::FileView view;
    if (GetParam().method == 12) {
      vortab::Model m;
      EXPECT_TRUE(vortab::parse(bytes, 1, m).ok);
      view = compwrite::view_of(model, m);
    } else {
      auto t = std::make_unique<errtab::Table>();
      EXPECT_EQ(errtab::parse_compens(bytes, *t).code, errtab::kReadOk);
      view = compwrite::view_of(model, *t, true);
    }
    EXPECT_EQ(view.lost, "");
    const Vec3& v = GetParam().stylus;
    Vec3 centre[2];
    for (int s = 0; s < 2; ++s) {
      std::vector<Vec3> tips;
      for (const Vec3& r : gauge::touch_sphere(model, v, kEnds[s], 0))
        tips.push_back(r - view.model.error(r, v) + v);
      centre[s] = gauge::fit_centre(tips);
    }
    return std::fabs((centre[1] - centre[0]).length() - (kEnds[1] - kEnds[0]).length()) * 1000;
  }

  const vex::sim::KinematicError model = comptest::bridge_model();
  std::string bytes;
};

TEST_P(StylusLength, TheDiagonalMeasuresItsNominalLengthWithinTheBound) {
  const double error = measured_error();
  if (GetParam().method == 0) {
    EXPECT_GT(std::fabs(error), 2.0) << "um";
    return;
  }
  const double b = bound();
  EXPECT_LE(std::fabs(error), b + 0.1) << "um; the bound is " << b << " um";
}

// A 50 mm stylus turned to A90 sees another error than a vertical one:
// the rotations act through it. The linear model has no rotations, and the
// stylus makes no difference there.
TEST(StylusLengthModel, TheStylusChangesTheErrorThroughTheRotations) {
  const Vec3 s{-200, 150, -120}, vertical{0, 0, -50}, a90{0, 50, 0};
  const vex::sim::KinematicError bridge = comptest::bridge_model();
  EXPECT_GT((bridge.error(s, vertical) - bridge.error(s, a90)).length(), 0.2e-3) << "mm";
  const auto linear = vex::sim::KinematicError::linear({200, 160, 180}, {90, -60, 45}, {});
  EXPECT_EQ(linear.error(s, vertical), linear.error(s, a90));
}

INSTANTIATE_TEST_SUITE_P(
    Styli, StylusLength,
    ::testing::Values(Case{"UncompensatedAlongX", 0, nullptr, {50, 0, 0}},
                      Case{"UncompensatedAlongMinusY", 0, nullptr, {0, -50, 0}},
                      Case{"Method16AlongX", 16, "compens.dat", {50, 0, 0}},
                      Case{"Method16AlongMinusY", 16, "compens.dat", {0, -50, 0}},
                      Case{"Method12AlongX", 12, "vortab.txt", {50, 0, 0}},
                      Case{"Method12AlongMinusY", 12, "vortab.txt", {0, -50, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
