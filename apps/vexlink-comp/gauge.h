// A bar of probed spheres on the simulated machine, as a length test
// measures it: where the tip first touches each sphere, and the centres
// fitted to the touched points.
#pragma once

#include <vector>

#include "sim/kinematic_error.h"
#include "sim/vec3.h"

namespace gauge {

using vex::sim::Vec3;

constexpr double kSphereRadius = 12.5, kTipRadius = 1.5;  // mm
constexpr int kPointsPerSphere = 5;

// Outward normal of point k (0..4) on a sphere: four at 30 degrees above the
// equator, turned by `turn` radians about Z, and the pole.
Vec3 direction(int k, double turn);

// The machine positions at which the tip (stylus: tip centre relative to
// the machine position) first touches the sphere at c along each direction,
// approaching along the normal. NaN for a point that is not reached.
std::vector<Vec3> touch_sphere(const vex::sim::KinematicError& machine, const Vec3& stylus,
                               const Vec3& c, double turn);

// Least-squares sphere through the points (at least four): its centre.
Vec3 fit_centre(const std::vector<Vec3>& p);

}  // namespace gauge
