// A known machine geometry error. The controller commands and reports scale
// positions s; the probe tip really is at t = s - delta(s). A driver that
// corrects readings with the same model recovers t exactly.
//
// Three forms: a small parametric model (scale errors and squareness), the
// per-axis error grid of a comp.dat file, and the kinematic model of smooth
// error functions whose rotations act through the stylus (kinematic_error.h).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "sim/kinematic_error.h"
#include "sim/vec3.h"

namespace vex::sim {

class GeometryError {
 public:
  enum class Model { None, Parametric, Grid, Kinematic };

  Model model() const { return model_; }
  bool active() const { return model_ != Model::None; }

  // Scale errors in parts per million per axis; squareness in micro-radians
  // (xy: x error per y travel, xz: x per z, yz: y per z); a constant offset in mm.
  void set_parametric(Vec3 scale_ppm, Vec3 squareness_urad, Vec3 offset_mm);
  // Reads a comp.dat grid (text or raw doubles). Returns false with a reason.
  bool load_grid(const std::string& path, std::string* why);
  // Probe offset handed to the grid formulas (mm, machine frame).
  void set_grid_offset(Vec3 o) { grid_offset_ = o; }
  void set_kinematic(const KinematicError& k) {
    model_ = Model::Kinematic;
    kinematic_ = k;
  }
  const KinematicError& kinematic() const { return kinematic_; }
  void clear() { model_ = Model::None; }

  // stylus: tip centre relative to the machine position (mm); only the
  // kinematic model's rotations see it.
  Vec3 delta(const Vec3& s, const Vec3& stylus = {}) const;
  Vec3 true_of(const Vec3& s, const Vec3& stylus = {}) const {
    return active() ? s - delta(s, stylus) : s;
  }
  std::string describe() const;

 private:
  double interp(const std::vector<double>& f, int axis, double v) const;
  Vec3 grid_delta(const Vec3& p) const;

  Model model_ = Model::None;
  Vec3 scale_ppm_, squareness_urad_, offset_mm_;
  // Grid data.
  int machine_type_ = 0;
  int n_ = 50;
  Vec3 origin_, spacing_;
  std::array<std::vector<double>, 23> functions_;
  std::array<std::vector<double>, 6> extra_x_;
  Vec3 grid_offset_;
  std::string grid_file_;
  KinematicError kinematic_;
};

}  // namespace vex::sim
