/*
 * Carries points and vectors between the machine's axes and the selected system. Frame does one
 * step: it subtracts the origin and rotates, or rotates back with the transposed matrix and adds
 * the origin. CsyChain applies these steps upwards to the current system, or downwards in reverse
 * order.
 */
#include "apps/vexlink-ippd/csy.h"

#include <cmath>

namespace ippd {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// Indexed by the value of Csy, so the order must follow the enum.
const char* const kNames[kCsyCount] = {"MachineCsy", "MoveableMachineCsy", "MultipleArmCsy",
                                       "RotaryTableVarCsy", "PartCsy"};

// Into [0, 360), with -0 and 360 itself at 0.
double wrap_degrees(double a) {
  // fmod keeps the sign: -90 stays -90 and becomes 270 below. A tiny negative angle plus 360 can
  // round to 360 itself, hence the last test.
  double w = std::fmod(a, 360.0);
  if (w < 0) w += 360.0;
  if (w >= 360.0 || w == 0) w = 0;
  return w;
}

Vec3 multiply(const Mat3& m, const Vec3& v) {
  Vec3 out{};
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
  return out;
}

// The transpose of a rotation matrix is its inverse, so this undoes multiply().
Vec3 multiply_transposed(const Mat3& m, const Vec3& v) {
  Vec3 out{};
  for (int c = 0; c < 3; ++c) out[c] = m[0][c] * v[0] + m[1][c] * v[1] + m[2][c] * v[2];
  return out;
}

}  // namespace

// With psi 90 and the others 0 the rows are (0, 1, 0), (-1, 0, 0), (0, 0, 1): the point (0, 5, 0)
// becomes (5, 0, 0).
Mat3 euler_matrix(double theta, double psi, double phi) {
  const double c1 = std::cos(theta * kDegree), s1 = std::sin(theta * kDegree);
  const double c2 = std::cos(psi * kDegree), s2 = std::sin(psi * kDegree);
  const double c3 = std::cos(phi * kDegree), s3 = std::sin(phi * kDegree);
  return Mat3{{{c2 * c3 - c1 * s2 * s3, s2 * c3 + c1 * c2 * s3, s1 * s3},
               {-c2 * s3 - c1 * s2 * c3, -s2 * s3 + c1 * c2 * c3, s1 * c3},
               {s1 * s2, -s1 * c2, c1}}};
}

int check_transform(CsyTransform& t) {
  // Tested first because NaN would pass both comparisons of the range check.
  for (double v : {t.origin[0], t.origin[1], t.origin[2], t.theta, t.psi, t.phi})
    if (!std::isfinite(v)) return 509;
  if (t.theta < 0 || t.theta > 180) return 1007;
  t.psi = wrap_degrees(t.psi);
  t.phi = wrap_degrees(t.phi);
  return 0;
}

Frame::Frame(const CsyTransform& t) : origin_(t.origin), m_(euler_matrix(t.theta, t.psi, t.phi)) {}

Vec3 Frame::point_in(const Vec3& below) const {
  return multiply(m_, {below[0] - origin_[0], below[1] - origin_[1], below[2] - origin_[2]});
}

Vec3 Frame::point_out(const Vec3& own) const {
  Vec3 v = multiply_transposed(m_, own);
  return {v[0] + origin_[0], v[1] + origin_[1], v[2] + origin_[2]};
}

Vec3 Frame::vector_in(const Vec3& below) const {
  return multiply(m_, below);
}

Vec3 Frame::vector_out(const Vec3& own) const {
  return multiply_transposed(m_, own);
}

const char* csy_name(Csy c) {
  return kNames[int(c)];
}

std::optional<Csy> csy_named(const std::string& name) {
  for (int i = 0; i < kCsyCount; ++i)
    if (name == kNames[i]) return Csy(i);
  return std::nullopt;
}

CsyChain::CsyChain(std::optional<Vec3> tableCentre) : tableCentre_(tableCentre) {}

int CsyChain::set_transform(Csy c, CsyTransform t) {
  // t is a copy, so the caller does not see the wrapped angles. On an error the stored
  // transformation stays as it was.
  if (int e = check_transform(t)) return e;
  transforms_[int(c)] = t;
  return 0;
}

Frame CsyChain::frame(Csy c) const {
  if (c != Csy::RotaryTableVar) return Frame(transforms_[int(c)]);
  // Without a table the step is the identity, so the chain passes through it unchanged.
  if (!tableCentre_) return Frame();
  // The table's system turns with it about the vertical through its centre.
  CsyTransform t;
  t.origin = *tableCentre_;
  // With the centre at (100, 0, 0) and the table at 90 degrees, the point (100, 50, 0) below
  // becomes (50, 0, 0) on the table.
  t.psi = tableAngle_;
  return Frame(t);
}

Vec3 CsyChain::up(Vec3 v, bool point) const {
  // Starts at 1 because index 0 is the machine's own system, which needs no step.
  for (int i = 1; i <= int(current_); ++i) {
    const Frame f = frame(Csy(i));
    v = point ? f.point_in(v) : f.vector_in(v);
  }
  return v;
}

Vec3 CsyChain::down(Vec3 v, bool point) const {
  // The last step applied by up() must be undone first, since rotations and shifts do not commute.
  for (int i = int(current_); i >= 1; --i) {
    const Frame f = frame(Csy(i));
    v = point ? f.point_out(v) : f.vector_out(v);
  }
  return v;
}

}  // namespace ippd
