/*
 * Measures signed distances to simple solids and finds where a moving ball first touches their
 * union. The factories store solids in a normal form, with unit directions and sorted corners,
 * which Solid::distance relies on. Workpiece::distance takes the smallest of these, and both
 * normal and first_contact work from that one number alone, so a new kind of solid needs only a
 * correct distance to take part in both.
 */
#include "sim/workpiece.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vex::sim {

Solid Solid::sphere(Vec3 centre, double radius) {
  Solid s;
  s.kind = Kind::Sphere;
  s.a = centre;
  s.radius = radius;
  return s;
}

Solid Solid::plane(Vec3 point, Vec3 outward_normal) {
  Solid s;
  s.kind = Kind::Plane;
  s.a = point;
  // The unit length makes the dot product in distance() a true distance; a normal of (0, 0, 2)
  // would otherwise double it.
  s.b = outward_normal.normalized();
  return s;
}

Solid Solid::box(Vec3 min_corner, Vec3 max_corner) {
  Solid s;
  s.kind = Kind::Box;
  for (int i = 0; i < 3; ++i) {
    s.a[i] = std::min(min_corner[i], max_corner[i]);
    s.b[i] = std::max(min_corner[i], max_corner[i]);
  }
  return s;
}

Solid Solid::cylinder(Vec3 base_centre, Vec3 axis, double radius, double length) {
  Solid s;
  s.kind = Kind::Cylinder;
  s.a = base_centre;
  s.b = axis.normalized();
  s.radius = radius;
  s.length = length;
  return s;
}

double Solid::distance(const Vec3& p) const {
  switch (kind) {
    case Kind::Sphere:
      return (p - a).length() - radius;
    case Kind::Plane:
      return (p - a).dot(b);
    case Kind::Box: {
      Vec3 c = (a + b) * 0.5, h = (b - a) * 0.5, q;
      // q is the distance past each pair of faces, negative between them. For a box from 0 to 10
      // on each axis, (13, 5, 14) gives q = (3, -5, 4) and distance 5; (5, 5, 9) gives (-5, -5,
      // -1) and distance -1.
      for (int i = 0; i < 3; ++i) q[i] = std::fabs(p[i] - c[i]) - h[i];
      Vec3 outside{std::max(q.x, 0.0), std::max(q.y, 0.0), std::max(q.z, 0.0)};
      return outside.length() + std::min(std::max({q.x, q.y, q.z}), 0.0);
    }
    case Kind::Cylinder: {
      Vec3 d = p - a;
      double along = d.dot(b);
      // Splitting into along and radial makes this a flat box problem. With radius 5 and length
      // 10, radial 8 and along 14 give dr = 3, dh = 4 and distance 5.
      double radial = (d - b * along).length();
      double dr = radial - radius;
      double dh = std::fabs(along - length * 0.5) - length * 0.5;
      double ox = std::max(dr, 0.0), oy = std::max(dh, 0.0);
      return std::min(std::max(dr, dh), 0.0) + std::sqrt(ox * ox + oy * oy);
    }
  }
  return std::numeric_limits<double>::max();
}

std::string Solid::describe() const {
  char buf[200];
  switch (kind) {
    case Kind::Sphere:
      std::snprintf(buf, sizeof buf, "sphere centre (%g, %g, %g) radius %g", a.x, a.y, a.z, radius);
      break;
    case Kind::Plane:
      std::snprintf(buf, sizeof buf, "plane through (%g, %g, %g) normal (%g, %g, %g)", a.x, a.y,
                    a.z, b.x, b.y, b.z);
      break;
    case Kind::Box:
      std::snprintf(buf, sizeof buf, "box (%g, %g, %g) to (%g, %g, %g)", a.x, a.y, a.z, b.x, b.y,
                    b.z);
      break;
    case Kind::Cylinder:
      std::snprintf(buf, sizeof buf,
                    "cylinder base (%g, %g, %g) axis (%g, %g, %g) radius %g length %g", a.x, a.y,
                    a.z, b.x, b.y, b.z, radius, length);
      break;
  }
  return buf;
}

double Workpiece::distance(const Vec3& p) const {
  double d = std::numeric_limits<double>::max();
  for (const Solid& s : solids_) d = std::min(d, s.distance(p));
  return d;
}

Vec3 Workpiece::normal(const Vec3& p) const {
  const double h = 1e-6;
  Vec3 g{distance(p + Vec3{h, 0, 0}) - distance(p - Vec3{h, 0, 0}),
         distance(p + Vec3{0, h, 0}) - distance(p - Vec3{0, h, 0}),
         distance(p + Vec3{0, 0, h}) - distance(p - Vec3{0, 0, h})};
  // The differences are not divided by 2h, since normalising removes the scale. An empty part
  // gives a zero difference and so (0, 0, 1).
  return g.normalized();
}

std::optional<double> Workpiece::first_contact(
    const Vec3& from, const Vec3& to, double r,
    const std::function<Vec3(const Vec3&)>& to_part) const {
  if (solids_.empty()) return std::nullopt;
  const double len = (to - from).length();
  if (len <= 0) return std::nullopt;
  auto gap = [&](double s) {
    Vec3 p = from + (to - from) * s;
    return distance(to_part ? to_part(p) : p) - r;
  };
  const double eps = 1e-10;  // mm
  double s = 0;
  double g = gap(0);
  if (g <= 1e-7) {
    // Starting in contact: a move into the material touches at once, a move
    // away leaves the surface first.
    double probe_step = std::min(1e-4 / len, 1.0);
    // A shrinking gap means moving inward. Sliding along a plane keeps the gap equal, so it goes
    // on to the loop below and ends without contact.
    if (gap(probe_step) < g) return 0.0;
    while (g <= 1e-6 && s < 1) {
      // Steps out by the depth, but by at least 1e-4 mm so that a gap near zero still makes
      // progress.
      s = std::min(1.0, s + std::max(1e-4, std::fabs(g)) / len);
      g = gap(s);
    }
    if (g <= 1e-6) return std::nullopt;
  }
  // Sphere tracing: a signed distance never overstates the free space, so a
  // step of the current gap cannot jump over the surface. The factor leaves
  // room for a slightly non-rigid geometry error mapping.
  for (int i = 0; i < 100000 && s <= 1; ++i) {
    if (g < eps) return s;
    double prev = s;
    // The gap is in mm and s is a fraction: a gap of 10 on a 100 mm path adds 0.098.
    s += 0.98 * g / len;
    if (s > 1) break;
    g = gap(s);
    if (g < 0) {
      // Overshot through the mapping: bisect back to the surface.
      double lo = prev, hi = s;
      // lo stays on the clear side and hi on the touching side, so the returned hi is never short
      // of the surface.
      for (int k = 0; k < 60; ++k) {
        double mid = 0.5 * (lo + hi);
        (gap(mid) > 0 ? lo : hi) = mid;
      }
      return hi;
    }
  }
  // The loop can stop by stepping past 1 without having looked at the end point itself.
  if (gap(1.0) < eps) return 1.0;
  return std::nullopt;
}

Workpiece Workpiece::default_part() {
  Workpiece w;
  w.add(Solid::sphere({100, 100, -250}, 12.5));
  w.add(Solid::plane({0, 0, -300}, {0, 0, 1}));
  return w;
}

}  // namespace vex::sim
