// The rigid-body error model of a Cartesian machine: per axis six smooth
// error functions of that axis's position (three translations, three
// rotations), three squareness errors, and the levers through which the
// rotations move the probe tip.
//
// The default chain is a moving bridge: the Y bridge carries the X carriage,
// which carries the Z ram, which carries the probe. A rotation of an axis
// moves everything it carries about the machine zero, so a Y yaw shifts the
// tip in Y by its X position and a Z roll by the stylus's length. The
// compensation formats know other chains too (X carrying Y); the same
// functions seen through such a chain are what a file of that kind corrects.
#pragma once

#include <string>
#include <vector>

#include "sim/vec3.h"

namespace vex::sim {

// f(v) = c0 + c1 w + c2 w^2 + c3 w^3 + sum of A sin(2 pi v / period + phase),
// with w = v / 1000 (metres). Units: um for translations, urad for
// rotations. With samples, f is instead the linear interpolation between
// them (the end samples hold outside), as a compensation table sees it.
struct ErrorFunction {
  struct Wave {
    double amplitude = 0, period = 1, phase = 0;
  };
  double poly[4] = {};
  std::vector<Wave> waves;
  double first = 0, spacing = 0;
  std::vector<double> samples;

  double operator()(double v) const;
  bool zero() const;
  // Reads "c0 [c1 [c2 [c3]]] [, A period phase]..."; false with a reason.
  static bool parse(const std::string& text, ErrorFunction& out, std::string* why);
};

enum class Chain {
  YXZ,  // moving bridge: Y carries X carries Z
  XYZ,  // X carries Y carries Z
};

struct KinematicError {
  // f[a][k]: axis a (0..2 = X, Y, Z); k 0..2 translation along X, Y, Z (um),
  // 3..5 rotation about X, Y, Z (urad).
  ErrorFunction f[3][6];
  // urad: xy (X error per Y travel), xz (X per Z), yz (Y per Z).
  double squareness[3] = {};
  Chain chain = Chain::YXZ;
  // How the stylus enters the rotations: +1 as it is; -1 reversed (what a
  // correction does that takes the driver's probe offset for the lever).
  double tip_sign = 1;

  // Error of the reading s (mm) with the stylus t (tip centre relative to
  // the machine position, mm): the tip really is at s + t - error(s, t).
  Vec3 error(const Vec3& s, const Vec3& t) const;
  // The same functions sampled at first + i * spacing (count samples per
  // axis) and interpolated linearly in between.
  KinematicError sampled(const double first[3], const double spacing[3], const int count[3]) const;
  // A linear model: scale errors (ppm), squareness (urad), offset (mm).
  static KinematicError linear(const Vec3& scale_ppm, const Vec3& squareness_urad,
                               const Vec3& offset_mm);

  static const char* key(int axis, int k);  // "x_tx" .. "z_rz"
};

}  // namespace vex::sim
