#include "apps/vexlink-ippd/head.h"

#include <cmath>

namespace ippd {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
// Grid points nearer than this to the limit still count (rounding of the
// step's multiples).
constexpr double kGridSlack = 1e-9;
// Directions that differ by less than this (degrees) are equally near.
constexpr double kSameDirection = 1e-7;
// More grid points than this along one axis is no head.
constexpr double kMaxGridPoints = 100000;

// The turn of the head from its zero: Rz(b) Rx(a), as rows.
Mat3 head_turn(double a, double b) {
  const double ca = std::cos(a * kDegree), sa = std::sin(a * kDegree);
  const double cb = std::cos(b * kDegree), sb = std::sin(b * kDegree);
  return Mat3{{{cb, -sb * ca, sb * sa}, {sb, cb * ca, -cb * sa}, {0, sa, ca}}};
}

Vec3 turn(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Vec3 unturn(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[1][0] * v[1] + m[2][0] * v[2],
          m[0][1] * v[0] + m[1][1] * v[1] + m[2][1] * v[2],
          m[0][2] * v[0] + m[1][2] * v[1] + m[2][2] * v[2]};
}

double angle_between(const Vec3& u, const Vec3& v) {
  double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  return std::acos(std::fmax(-1.0, std::fmin(1.0, dot))) / kDegree;
}

size_t grid_points(double min, double max, double step) {
  double n = std::floor((max - min) / step + kGridSlack);
  return n < 0 || n > kMaxGridPoints ? 0 : static_cast<size_t>(n) + 1;
}

}  // namespace

Vec3 stylus_direction(double a, double b) {
  const double sa = std::sin(a * kDegree), ca = std::cos(a * kDegree);
  const double sb = std::sin(b * kDegree), cb = std::cos(b * kDegree);
  return {-sa * sb, sa * cb, -ca};
}

Vec3 tip_offset_at(const Tool& tool, double a, double b) {
  const Vec3 atZero = unturn(head_turn(tool.a, tool.b), tool.offset);
  return turn(head_turn(a, b), atZero);
}

bool on_grid(double angle, double min, double max, double step) {
  if (!(angle >= min - kGridSlack && angle <= max + kGridSlack)) return false;
  double k = (angle - min) / step;
  return std::fabs(k - std::round(k)) < 1e-6;
}

std::optional<HeadAngles> align_head(const HeadSpec& head, const Vec3& away, double fromA,
                                     double fromB) {
  double len = std::sqrt(away[0] * away[0] + away[1] * away[1] + away[2] * away[2]);
  if (!(len > 1e-12) || !std::isfinite(len)) return std::nullopt;
  const Vec3 want{away[0] / len, away[1] / len, away[2] / len};
  std::optional<HeadAngles> best;
  double bestMove = 0;
  const size_t na = grid_points(head.aMin, head.aMax, head.step);
  const size_t nb = grid_points(head.bMin, head.bMax, head.step);
  for (size_t i = 0; i < na; ++i) {
    for (size_t j = 0; j < nb; ++j) {
      HeadAngles h;
      h.a = head.aMin + head.step * double(i);
      h.b = head.bMin + head.step * double(j);
      Vec3 s = stylus_direction(h.a, h.b);
      h.alignment = {-s[0], -s[1], -s[2]};
      h.errorDegrees = angle_between(h.alignment, want);
      double move = std::fabs(h.a - fromA) + std::fabs(h.b - fromB);
      bool nearer = !best || h.errorDegrees < best->errorDegrees - kSameDirection;
      bool asNear = best && std::fabs(h.errorDegrees - best->errorDegrees) <= kSameDirection;
      if (nearer || (asNear && move < bestMove)) {
        best = h;
        bestMove = move;
      }
    }
  }
  return best;
}

}  // namespace ippd
