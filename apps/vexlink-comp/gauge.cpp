/*
 * Simulates probing a sphere and recovers its centre from the contacts. touch_sphere() moves the
 * tip inwards along the normals from direction() and returns machine positions, not tip centres,
 * so a caller adds the stylus before handing the points to fit_centre().
 */
#include "apps/vexlink-comp/gauge.h"

#include <cmath>
#include <utility>

#include "sim/workpiece.h"

namespace gauge {

Vec3 direction(int k, double turn) {
  const double el = k == 4 ? M_PI / 2 : M_PI / 6, az = turn + k * M_PI / 2;
  return {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
}

std::vector<Vec3> touch_sphere(const vex::sim::KinematicError& machine, const Vec3& stylus,
                               const Vec3& c, double turn) {
  vex::sim::Workpiece part;
  part.add(vex::sim::Solid::sphere(c, kSphereRadius));
  // Where the tip centre really is for machine position s: the stylus added, the machine's error
  // taken off.
  auto to_part = [&](const Vec3& s) { return s + stylus - machine.error(s, stylus); };
  std::vector<Vec3> readings;
  for (int k = 0; k < kPointsPerSphere; ++k) {
    const Vec3 n = direction(k, turn);
    // The tip touches at 12.5 + 1.5 = 14 mm from c, so the nominal path runs from 19 mm to 9 mm.
    const Vec3 from = c + n * (kSphereRadius + kTipRadius + 5) - stylus;
    const Vec3 to = c + n * (kSphereRadius + kTipRadius - 5) - stylus;
    const auto f = part.first_contact(from, to, kTipRadius, to_part);
    readings.push_back(f ? from + (to - from) * *f : Vec3{NAN, NAN, NAN});
  }
  return readings;
}

// Least-squares sphere through the points: |p|^2 = 2 c.p + d.
Vec3 fit_centre(const std::vector<Vec3>& p) {
  double A[4][4] = {}, b[4] = {};
  for (const Vec3& q : p) {
    const double row[4] = {2 * q.x, 2 * q.y, 2 * q.z, 1}, rhs = q.dot(q);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) A[i][j] += row[i] * row[j];
      b[i] += row[i] * rhs;
    }
  }
  for (int i = 0; i < 4; ++i) {  // Gauss-Jordan; the normal matrix is well-posed
    for (int r = i + 1; r < 4; ++r)
      if (std::fabs(A[r][i]) > std::fabs(A[i][i])) {
        std::swap(A[r], A[i]);
        std::swap(b[r], b[i]);
      }
    // Clears the column above the diagonal as well as below, so that each unknown is one division
    // at the end; the fourth, d, is not needed.
    for (int r = 0; r < 4; ++r) {
      if (r == i) continue;
      const double f = A[r][i] / A[i][i];
      for (int j = 0; j < 4; ++j) A[r][j] -= f * A[i][j];
      b[r] -= f * b[i];
    }
  }
  return {b[0] / A[0][0], b[1] / A[1][1], b[2] / A[2][2]};
}

}  // namespace gauge
