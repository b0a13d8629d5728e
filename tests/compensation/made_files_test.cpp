// Files that vexlink-comp makes from a machine's error, read and applied by
// the driver's methods: each kind, for squareness of either sign, corrects
// the simulator's parametric error at least a hundredfold; and for the
// kinematic model of a moving bridge with a long stylus, each leaves at
// every point exactly what the model seen through the file leaves (its
// interpolation between samples, its chain and its probe-offset convention).
#include <cmath>

#include "apps/vexlink-comp/comp_writers.h"
#include "sim/geometry_error.h"
#include "tests/compensation/comp_fixture.h"
#include "tests/compensation/comp_tables.h"

namespace {

using vex::sim::Vec3;

class MadeFiles : public CompTest, public ::testing::WithParamInterface<comptest::MadeFile> {
 protected:
  // Sets the file up as its method's data; false (with a failure) if refused.
  void use(const std::string& bytes) {
    const comptest::MadeFile& c = GetParam();
    comptest::write_file(dir + "/" + c.file, bytes);
    comptest::InDirectory here(dir);
    Volcomp* v =
        InitializeVolcomp(c.method, state().HostMachine, &iface, 0, 0, 0, 1, Point3D(), c.file, 0);
    ASSERT_NE(v, nullptr) << log();
    state().comp.ActiveVolcomp = v;
  }
  // The driver's reading of the machine position s, with the host's tip.
  Vec3 reading(const Vec3& s, CKLVtip_data* tip) {
    char reply[160];
    std::snprintf(reply, sizeof reply, "%.9f,%.9f,%.9f", s.x, s.y, s.z);
    Point3D out;
    convert(reply, out, tip);
    return {out.x, out.y, out.z};
  }
  template <class F>
  void each_point(F f) {
    for (double x : {-450.0, -130.0, 170.0, 440.0})
      for (double y : {-350.0, -20.0, 330.0})
        for (double z : {-380.0, -150.0, 60.0}) f(Vec3{x, y, z});
  }
};

TEST_P(MadeFiles, SquarenessOfEitherSignIsCorrectedAHundredfold) {
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    const Vec3 scale{200, 160, 180}, square = Vec3{90, -60, 45} * sign, offset{0.02, -0.015, 0.01};
    vex::sim::GeometryError machine;
    machine.set_parametric(scale, square, offset);
    CloseVolcomp(state().comp.ActiveVolcomp);
    state().comp.ActiveVolcomp = nullptr;
    use(GetParam().make(vex::sim::KinematicError::linear(scale, square, offset)));
    double before = 0, after = 0;
    each_point([&](const Vec3& s) {
      const Vec3 truth = machine.true_of(s);
      before = std::max(before, (s - truth).length());
      after = std::max(after, (reading(s, nullptr) - truth).length());
    });
    EXPECT_GT(before, 0.1) << "mm";
    EXPECT_LT(after, before / 100) << "mm";
  }
}

TEST_P(MadeFiles, TheBridgeWithALongStylusIsLeftWhatItsViewLeaves) {
  const vex::sim::KinematicError machine = comptest::bridge_model();
  const std::string bytes = GetParam().make(machine);
  use(bytes);
  compwrite::FileView view;
  if (GetParam().method == 14) {
    auto g = std::make_unique<grid::CompGrid>();
    ASSERT_TRUE(grid::parse_comp_grid(bytes, *g).ok);
    view = compwrite::view_of(machine, *g);
  } else if (GetParam().method == 12) {
    vortab::Model m;
    ASSERT_TRUE(vortab::parse(bytes, 1, m).ok);
    view = compwrite::view_of(machine, m);
  } else {
    auto t = std::make_unique<errtab::Table>();
    const auto r =
        GetParam().method == 11 ? errtab::parse_vorda(bytes, *t) : errtab::parse_compens(bytes, *t);
    ASSERT_EQ(r.code, errtab::kReadOk);
    view = compwrite::view_of(machine, *t, GetParam().method == 16);
  }
  const Vec3 stylus{30, -20, -60};
  CKLVtip_data tip(&iface);
  tip.offset = Point3D(stylus.x, stylus.y, stylus.z);  // tip centre relative to the machine
  double before = 0, worst = 0;
  each_point([&](const Vec3& s) {
    const Vec3 truth = s + stylus - machine.error(s, stylus);
    const Vec3 left = machine.error(s, stylus) - view.model.error(s, stylus);
    const Vec3 measured = reading(s, &tip) + stylus;
    before = std::max(before, (s + stylus - truth).length());
    worst = std::max(worst, ((measured - truth) - left).length());
  });
  EXPECT_GT(before, 0.01) << "mm";
  EXPECT_LT(worst, 1e-6) << "mm beyond what the view leaves";
}

INSTANTIATE_TEST_SUITE_P(Kinds, MadeFiles, ::testing::ValuesIn(comptest::made_files()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
