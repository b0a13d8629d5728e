// The coordinate transformations: the Euler matrix against turns about each
// axis, points and vectors there and back, the chain of
// systems and the transformations refused.
#include "apps/vexlink-ippd/csy.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ippd::Csy;
using ippd::CsyChain;
using ippd::CsyTransform;
using ippd::Frame;
using ippd::Vec3;

void expect_near(const Vec3& got, const Vec3& want, double tol = 1e-9) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// A system turned by +90 degrees about one machine axis: where machine
// points lie in it.
TEST(IppdCsy, TurnsAboutEachAxis) {
  struct Case {
    const char* what;
    double theta, psi, phi;
    Vec3 machine, own;
  };
  const Case cases[] = {
      // About z: the new x axis is the machine's y axis.
      {"z", 0, 90, 0, {0, 1, 0}, {1, 0, 0}},
      {"z", 0, 90, 0, {1, 0, 0}, {0, -1, 0}},
      {"z by the third angle", 0, 0, 90, {0, 1, 0}, {1, 0, 0}},
      // About x: the new y axis is the machine's z axis.
      {"x", 90, 0, 0, {0, 0, 1}, {0, 1, 0}},
      {"x", 90, 0, 0, {0, 1, 0}, {0, 0, -1}},
      // About y: Psi 90, Theta 90, Phi 270; the new x axis is machine -z.
      {"y", 90, 90, 270, {0, 0, -1}, {1, 0, 0}},
      {"y", 90, 90, 270, {1, 0, 0}, {0, 0, 1}},
      {"y", 90, 90, 270, {0, 1, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f(CsyTransform{{0, 0, 0}, c.theta, c.psi, c.phi});
    expect_near(f.point_in(c.machine), c.own);
    expect_near(f.vector_in(c.machine), c.own);
  }
}

// The matrix is R(Phi) R(Theta) R(Psi) of the elementary turns, element by
// element.
TEST(IppdCsy, MatrixIsTheProductOfTheThreeTurns) {
  const double t = 35, p = 20, f = -50, d = 3.14159265358979323846 / 180;
  auto rz = [](double a) {
    return ippd::Mat3{{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
  };
  ippd::Mat3 rx{
      {{1, 0, 0}, {0, std::cos(t * d), std::sin(t * d)}, {0, -std::sin(t * d), std::cos(t * d)}}};
  auto mul = [](const ippd::Mat3& a, const ippd::Mat3& b) {
    ippd::Mat3 m{};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
    return m;
  };
  ippd::Mat3 want = mul(rz(f * d), mul(rx, rz(p * d)));
  ippd::Mat3 got = ippd::euler_matrix(t, p, f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[r][c], want[r][c], 1e-12) << r << "," << c;
}

TEST(IppdCsy, PointsAndVectorsThereAndBack) {
  Frame f(CsyTransform{{12.5, -40, 250}, 33, 71, 298});
  const Vec3 points[] = {{0, 0, 0}, {100, 100, -250}, {-399.9, 0.001, 17}};
  for (const Vec3& p : points) {
    expect_near(f.point_out(f.point_in(p)), p);
    expect_near(f.vector_out(f.vector_in(p)), p);
  }
  // The origin is where the system's zero lies below it.
  expect_near(f.point_in({12.5, -40, 250}), {0, 0, 0});
  // A turn keeps lengths.
  Vec3 v = f.vector_in({3, 4, 12});
  EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 13, 1e-12);
}

TEST(IppdCsy, TransformationsRefusedOrNormalised) {
  struct Case {
    CsyTransform t;
    int error;
    double psi, phi;
  };
  const double inf = INFINITY, nan = NAN;
  const Case cases[] = {
      {{{0, 0, 0}, 180, -90, 720}, 0, 270, 0},  {{{0, 0, 0}, 0, 360, -360.5}, 0, 0, 359.5},
      {{{0, 0, 0}, 180.001, 0, 0}, 1007, 0, 0}, {{{0, 0, 0}, -0.5, 0, 0}, 1007, 0, 0},
      {{{inf, 0, 0}, 0, 0, 0}, 509, 0, 0},      {{{0, 0, 0}, 0, nan, 0}, 509, 0, 0},
      {{{0, 0, 0}, 0, 0, -inf}, 509, 0, 0},
  };
  for (const Case& c : cases) {
    CsyTransform t = c.t;
    EXPECT_EQ(ippd::check_transform(t), c.error) << c.t.theta << " " << c.t.psi;
    if (c.error) continue;
    EXPECT_DOUBLE_EQ(t.psi, c.psi);
    EXPECT_DOUBLE_EQ(t.phi, c.phi);
  }
  CsyChain chain;
  EXPECT_EQ(chain.set_transform(Csy::Part, {{0, 0, 0}, 200, 0, 0}), 1007);
  EXPECT_DOUBLE_EQ(chain.transform(Csy::Part).theta, 0);
}

// Each system is every transformation below it; the machine's system none.
TEST(IppdCsy, ChainAppliesEverySystemBelow) {
  CsyChain chain(Vec3{100, 100, -300});
  ASSERT_EQ(chain.set_transform(Csy::MultipleArm, {{10, 0, 0}, 0, 0, 0}), 0);
  ASSERT_EQ(chain.set_transform(Csy::Part, {{0, 5, 0}, 0, 90, 0}), 0);
  const Vec3 m{110, 106, -250};
  chain.select(Csy::MultipleArm);
  expect_near(chain.point_to_client(m), {100, 106, -250});
  chain.select(Csy::RotaryTableVar);
  expect_near(chain.point_to_client(m), {0, 6, 50});
  chain.set_table_angle(90);  // the table, and the system with it, turned
  expect_near(chain.point_to_client(m), {6, 0, 50});
  chain.select(Csy::Part);
  expect_near(chain.point_to_client(m), {-5, -6, 50});
  expect_near(chain.point_to_machine(chain.point_to_client(m)), m);
  expect_near(chain.vector_to_client({1, 0, 0}), {-1, 0, 0});
  expect_near(chain.vector_to_machine(chain.vector_to_client({0.6, 0, 0.8})), {0.6, 0, 0.8});
  chain.select(Csy::Machine);
  expect_near(chain.point_to_client(m), m);
  EXPECT_FALSE(CsyChain().has(Csy::RotaryTableVar));
  EXPECT_TRUE(chain.has(Csy::RotaryTableVar));
}

}  // namespace
