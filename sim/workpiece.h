// The workpiece on the simulated machine: a union of simple solids, and the
// first contact of a probe tip (a ball of radius r) moving along a segment.
//
// Every solid is described by a signed distance (negative inside); the union
// takes the smallest one. Contact is where the distance from the tip centre to
// the material equals the tip radius.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/vec3.h"

namespace vex::sim {

struct Solid {
  enum class Kind { Sphere, Plane, Box, Cylinder };
  Kind kind = Kind::Sphere;
  Vec3 a;             // sphere centre, plane point, box min corner, cylinder base centre
  Vec3 b;             // plane outward normal, box max corner, cylinder axis (base to top)
  double radius = 0;  // sphere, cylinder
  double length = 0;  // cylinder, along b

  static Solid sphere(Vec3 centre, double radius);
  static Solid plane(Vec3 point, Vec3 outward_normal);
  static Solid box(Vec3 min_corner, Vec3 max_corner);
  static Solid cylinder(Vec3 base_centre, Vec3 axis, double radius, double length);

  double distance(const Vec3& p) const;
  std::string describe() const;
};

class Workpiece {
 public:
  void add(const Solid& s) { solids_.push_back(s); }
  void clear() { solids_.clear(); }
  bool empty() const { return solids_.empty(); }
  const std::vector<Solid>& solids() const { return solids_; }

  // Signed distance to the nearest material (a large value when empty).
  double distance(const Vec3& p) const;
  // Outward surface normal near p (numerical gradient).
  Vec3 normal(const Vec3& p) const;

  // First contact of a tip of radius r whose centre moves from `from` to `to`.
  // Returns the fraction of the segment (0..1) at contact, or nullopt when the
  // tip stays clear. A tip that starts in contact counts only when it moves
  // further into the material. `to_part` maps a point of the path into the
  // frame of the part (the machine's geometry error); identity when empty.
  std::optional<double> first_contact(const Vec3& from, const Vec3& to, double r,
                                      const std::function<Vec3(const Vec3&)>& to_part = {}) const;

  // The default part: a 25 mm sphere standing above a table plane.
  static Workpiece default_part();

 private:
  std::vector<Solid> solids_;
};

}  // namespace vex::sim
