// The simulator's machine bent by a known geometry error, measured through
// the whole driver on the virtual clock: without compensation a hit on the
// sphere is off by tens of micrometres; with a file made from the same error
// and its method the hit lies on the nominal sphere, and a move reaches the
// target the host asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>

#include "apps/vexlink-comp/comp_writers.h"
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

const Point3D kSphere(100, 100, -250);
constexpr double kRadius = 12.5, kTip = 1.0;

compwrite::Parametric bend() {
  compwrite::Parametric e;
  const double k[3] = {200, 160, 180}, q[3] = {90, -60, 45}, o[3] = {0.02, -0.015, 0.01};
  for (int a = 0; a < 3; ++a) {
    e.scalePpm[a] = k[a];
    e.squarenessUrad[a] = q[a];
    e.offsetMm[a] = o[a];
  }
  return e;
}

struct Case {
  const char* name;
  int method;
  const char* file;  // made from the error in the working directory
  std::function<std::string()> bytes;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Compensated : public vextest::SimDriverTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    SimDriverTest::SetUp();
    sim = std::make_unique<vex::sim::InProcess>();
    const compwrite::Parametric e = bend();
    sim->machine().geometry_error().set_parametric(
        {e.scalePpm[0], e.scalePpm[1], e.scalePpm[2]},
        {e.squarenessUrad[0], e.squarenessUrad[1], e.squarenessUrad[2]},
        {e.offsetMm[0], e.offsetMm[1], e.offsetMm[2]});
    vextest::connect_to_sim(false, host->window);
    RegPutString("USER_ZEISS", "Version", "2.23", false);
    const Case& c = GetParam();
    RegPutString("ZEISS", "VolCompMethod", std::to_string(c.method).c_str(), false);
    if (c.file) {
      comptest::write_file(dir + "/" + c.file, c.bytes());
      RegPutString("ZEISS", "CompensFileName", c.file, false);
    }
    here = std::make_unique<comptest::InDirectory>(dir);
    tip.name = "T1";
    tip.diameter = 2 * kTip;
    host->interface.activeTip = &tip;
  }
  std::optional<vex::host::Event> completion(const void* cb) {
    std::optional<vex::host::Event> last;
    for (auto& e : events(EventKind::StorePoint))
      if (e.target == cb) last = e;
    return last;
  }
  void start() {
    ASSERT_EQ(driver_initialize(), 0);
    ASSERT_TRUE(run_until([&] { return sim->machine().homed() && !sim->machine().moving(); }));
    ASSERT_TRUE(run_until([&] { return state().StringList.empty(); }));
  }
  // The hit's ball centre, probing the sphere along normal n.
  Point3D probe(const Point3D& n) {
    const Point3D nominal = kSphere + n * kRadius;
    double xyz[3], ijk[3];
    // Up, over and down to a clearance point out along the normal.
    for (const Point3D& via : {Point3D(kSphere.x, kSphere.y, -200),
                               kSphere + n * 25 + Point3D(0, 0, 50 - 25 * n.z), kSphere + n * 25}) {
      via.to(xyz);
      CKLVinterface& move = callback(0);
      driver_move_absolute(&move, xyz, &tip, 50);
      EXPECT_TRUE(run_until([&] { return completion(&move).has_value(); }));
    }
    nominal.to(xyz);
    n.to(ijk);
    CKLVinterface& cb = callback(6);
    driver_measure_point(&cb, xyz, ijk, &tip, 50, 2, 3, 1, 6);
    EXPECT_TRUE(run_until([&] { return completion(&cb).has_value(); }));
    auto hit = completion(&cb);
    run_until([&] { return state().StringList.empty() && !sim->machine().moving(); });
    if (!hit || !hit->xyz) return Point3D();
    return Point3D((*hit->xyz)[0], (*hit->xyz)[1], (*hit->xyz)[2]);
  }

  // The driver keeps the last move's call-back: they live as long as the test.
  CKLVinterface& callback(int kind) { return callbacks.emplace_back(kind); }
};

TEST_P(Compensated, HitsLieOnTheNominalSphere) {
  start();
  ASSERT_NE(state().comp.ActiveVolcomp, nullptr);  // method 0 is an active no-correction
  double worst = 0;
  for (const Point3D& n :
       {Point3D(0, 0, 1), Point3D(1, 0, 0), Point3D(0, -1, 0), Point3D(-0.5, 0.5, 0.70710678)}) {
    const Point3D centre = probe(n);
    worst = std::max(worst, std::fabs((centre - kSphere).length() - (kRadius + kTip)));
    worst = std::max(worst, (centre - (kSphere + n * (kRadius + kTip))).length());
  }
  // Uncompensated: tens of micrometres; compensated: the simulator's own
  // resolution of the touch (about 0.05 um).
  if (GetParam().method == 0)
    EXPECT_GT(worst, 0.02);
  else
    EXPECT_LT(worst, 1e-4);
}

TEST_P(Compensated, AMoveReachesTheHostsTarget) {
  start();
  const Point3D target(150, -80, -120);
  double xyz[3];
  target.to(xyz);
  CKLVinterface& cb = callback(0);
  driver_move_absolute(&cb, xyz, &tip, 50);
  ASSERT_TRUE(run_until([&] { return completion(&cb).has_value(); }));
  ASSERT_TRUE(run_until([&] { return !sim->machine().moving(); }));
  const vex::sim::Vec3 s = sim->machine().position();
  const vex::sim::Vec3 truth = sim->machine().geometry_error().true_of(s);
  const double off = (Point3D(truth.x, truth.y, truth.z) - target).length();
  if (GetParam().method == 0)
    EXPECT_GT(off, 0.02);
  else
    EXPECT_LT(off, 1e-5);
}

const compwrite::Travel kTravel;

INSTANTIATE_TEST_SUITE_P(
    Methods, Compensated,
    ::testing::Values(
        Case{"Uncompensated", 0, nullptr, nullptr},
        Case{"Method14", 14, "comp.dat",
             [] {
               auto g =
                   std::make_unique<grid::CompGrid>(compwrite::grid_from(bend(), 8, 50, kTravel));
               return compwrite::comp_dat(*g, false);
             }},
        Case{"Method13", 13, "compens.dat",
             [] { return compwrite::compens(compwrite::compens_from(bend(), true, 1, kTravel)); }},
        Case{"Method16", 16, "compens.dat",
             [] { return compwrite::compens(compwrite::compens_from(bend(), true, 1, kTravel)); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
