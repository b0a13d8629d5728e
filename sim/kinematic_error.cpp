/*
 * Turns per-axis error functions into the displacement of the probe tip at one machine position.
 * An error function is either a polynomial with sine waves, which can be read from text, or a
 * table of samples, and the table wins whenever it has entries. The combined error adds
 * translations and squareness to rotations multiplied by their levers, with the chain deciding
 * which axis position lengthens which lever. A whole model can also be resampled into tables or
 * built from plain scale, squareness and offset values.
 */
#include "sim/kinematic_error.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace vex::sim {

namespace {

constexpr double kTwoPi = 6.283185307179586;

Vec3 rotation(const ErrorFunction* f, double v) {
  return {f[3](v), f[4](v), f[5](v)};
}

Vec3 translation(const ErrorFunction* f, double v) {
  return {f[0](v), f[1](v), f[2](v)};
}

}  // namespace

double ErrorFunction::operator()(double v) const {
  if (!samples.empty()) {
    const int n = static_cast<int>(samples.size());
    if (n == 1) return samples[0];
    double u = (v - first) / spacing;
    // Written as a negation so that a NaN also lands on the first sample.
    if (!(u > 0)) u = 0;
    if (u > n - 1) u = n - 1;
    // Stopping at n - 2 keeps i + 1 in range at the far end. With first 0, spacing 10 and samples
    // 1, 3, 7, v = 15 gives u = 1.5 and 3 + 4 * 0.5 = 5; v = 25 is held at u = 2, so i = 1 and the
    // result is 7.
    int i = std::min(static_cast<int>(u), n - 2);
    return samples[i] + (samples[i + 1] - samples[i]) * (u - i);
  }
  const double w = v / 1000.0;
  double r = poly[0] + w * (poly[1] + w * (poly[2] + w * poly[3]));
  // Periods are in mm, so v goes in unscaled here, unlike the polynomial's w.
  for (const Wave& s : waves) r += s.amplitude * std::sin(kTwoPi * v / s.period + s.phase);
  return r;
}

bool ErrorFunction::zero() const {
  if (!samples.empty()) {
    for (double s : samples)
      if (s != 0) return false;
    return true;
  }
  for (double c : poly)
    if (c != 0) return false;
  for (const Wave& s : waves)
    if (s.amplitude != 0) return false;
  return true;
}

bool ErrorFunction::parse(const std::string& text, ErrorFunction& out, std::string* why) {
  // A failed parse leaves out reset or partly filled, not as it was.
  out = ErrorFunction{};
  std::vector<std::string> parts;
  std::string part;
  std::istringstream all(text);
  while (std::getline(all, part, ',')) parts.push_back(part);
  auto numbers = [](const std::string& s, std::vector<double>& v) {
    std::istringstream in(s);
    std::string w;
    while (in >> w) {
      char* end = nullptr;
      double d = std::strtod(w.c_str(), &end);
      if (end == w.c_str() || *end || !std::isfinite(d)) return false;
      v.push_back(d);
    }
    return true;
  };
  std::vector<double> c;
  if (parts.empty() || !numbers(parts[0], c) || c.empty() || c.size() > 4) {
    if (why) *why = "expected: c0 [c1 [c2 [c3]]] [, amplitude period phase]...";
    return false;
  }
  for (size_t i = 0; i < c.size(); ++i) out.poly[i] = c[i];
  for (size_t k = 1; k < parts.size(); ++k) {
    std::vector<double> w;
    if (!numbers(parts[k], w) || w.size() != 3 || !(w[1] > 0)) {
      if (why) *why = "a periodic term is: amplitude period(mm, > 0) phase(rad)";
      return false;
    }
    out.waves.push_back({w[0], w[1], w[2]});
  }
  return true;
}

Vec3 KinematicError::error(const Vec3& s, const Vec3& t) const {
  const Vec3 tip = t * tip_sign;
  Vec3 um = translation(f[0], s.x) + translation(f[1], s.y) + translation(f[2], s.z);
  // urad x mm = nm
  Vec3 nm{squareness[0] * s.y + squareness[1] * s.z, squareness[2] * s.z, 0};
  const Vec3 rx = rotation(f[0], s.x), ry = rotation(f[1], s.y), rz = rotation(f[2], s.z);
  const Vec3 carried{tip.x, tip.y, s.z + tip.z};  // by the axes below Z
  if (chain == Chain::YXZ) {
    // The Y lever includes the X position, the X lever does not. A Y yaw of 10 urad at x = 500
    // with no stylus gives 10 * 500 = 5000 nm, or 0.005 mm, in Y.
    nm += ry.cross(carried + Vec3{s.x, 0, 0}) + rx.cross(carried);
  } else {
    nm += rx.cross(carried + Vec3{0, s.y, 0}) + ry.cross(carried);
  }
  nm += rz.cross(tip);
  return um * 1e-3 + nm * 1e-6;
}

KinematicError KinematicError::sampled(const double first[3], const double spacing[3],
                                       const int count[3]) const {
  // The copy keeps squareness, chain and tip_sign; the functions alone are replaced.
  KinematicError out = *this;
  for (int a = 0; a < 3; ++a)
    for (int k = 0; k < 6; ++k) {
      ErrorFunction g;
      g.first = first[a];
      g.spacing = spacing[a];
      for (int i = 0; i < count[a]; ++i) g.samples.push_back(f[a][k](first[a] + i * spacing[a]));
      out.f[a][k] = std::move(g);
    }
  return out;
}

KinematicError KinematicError::linear(const Vec3& scale_ppm, const Vec3& squareness_urad,
                                      const Vec3& offset_mm) {
  KinematicError e;
  for (int a = 0; a < 3; ++a) {
    e.f[a][a].poly[0] = offset_mm[a] * 1000.0;  // um
    // 10 ppm at 500 mm gives 10 * 0.5 = 5 um.
    e.f[a][a].poly[1] = scale_ppm[a];           // um per metre
    e.squareness[a] = squareness_urad[a];
  }
  return e;
}

const char* KinematicError::key(int axis, int k) {
  static const char* kKeys[3][6] = {{"x_tx", "x_ty", "x_tz", "x_rx", "x_ry", "x_rz"},
                                    {"y_tx", "y_ty", "y_tz", "y_rx", "y_ry", "y_rz"},
                                    {"z_tx", "z_ty", "z_tz", "z_rx", "z_ry", "z_rz"}};
  return kKeys[axis][k];
}

}  // namespace vex::sim
