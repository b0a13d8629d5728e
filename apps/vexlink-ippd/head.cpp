#include "apps/vexlink-ippd/head.h"

#include <algorithm>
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

// The grid angles nearest a wanted direction without trying every pair.
// Along B the error grows with the distance from the row's best B (the
// wanted azimuth a quarter turn on), so each A row splits into lobes of at
// most a turn, in each of which the error falls to the grid point nearest
// that centre and rises beyond it. Each of the two passes over the rows
// tries two points a lobe; the few rows as near as the nearest add a binary
// search for each end of their run of equally near points.
class GridSearch {
 public:
  GridSearch(const HeadSpec& head, const Vec3& want, double fromA, double fromB,
             size_t* evaluations)
      : head_(head), want_(want), fromA_(fromA), fromB_(fromB), count_(evaluations) {
    na_ = grid_points(head.aMin, head.aMax, head.step);
    nb_ = grid_points(head.bMin, head.bMax, head.step);
    azimuth_ = std::atan2(want[1], want[0]) / kDegree;
  }

  std::optional<HeadAngles> run() {
    if (!na_ || !nb_) return std::nullopt;
    // The nearest direction first, then among those as near the one that
    // moves least (the first in grid order on equal moves).
    double nearest = HUGE_VAL;
    for (size_t i = 0; i < na_; ++i)
      for_each_lobe(i, [&](const Lobe& l) { nearest = std::fmin(nearest, l.least); });
    const double limit = nearest + kSameDirection;
    for (size_t i = 0; i < na_; ++i)
      for_each_lobe(i, [&](const Lobe& l) {
        if (l.least <= limit) choose_in(i, l, limit);
      });
    return best_;
  }

 private:
  struct Lobe {
    size_t lo, hi, centre;  // grid indices; centre: where the error is least
    double least;
  };

  double a_at(size_t i) const { return head_.aMin + head_.step * double(i); }
  double b_at(size_t j) const { return head_.bMin + head_.step * double(j); }

  HeadAngles at(size_t i, size_t j) const {
    if (count_) ++*count_;
    HeadAngles h;
    h.a = a_at(i);
    h.b = b_at(j);
    Vec3 s = stylus_direction(h.a, h.b);
    h.alignment = {-s[0], -s[1], -s[2]};
    h.errorDegrees = angle_between(h.alignment, want_);
    return h;
  }
  double error_at(size_t i, size_t j) const { return at(i, j).errorDegrees; }

  // The first grid index at or past angle b (nb_ when none).
  size_t index_from(double b) const {
    double k = std::ceil((b - head_.bMin) / head_.step);
    if (k <= 0) return 0;
    return k >= double(nb_) ? nb_ : static_cast<size_t>(k);
  }

  template <class F>
  void for_each_lobe(size_t i, F&& f) const {
    // The row's best B: where the stylus leans towards the wanted azimuth;
    // tilted the other way (A below 0) half a turn round.
    const double centre = azimuth_ + (std::sin(a_at(i) * kDegree) >= 0 ? 90.0 : -90.0);
    for (size_t j = 0; j < nb_;) {
      const double turn = std::floor((b_at(j) - centre + 180.0) / 360.0);
      const double c = centre + 360.0 * turn;
      Lobe l;
      l.lo = j;
      const size_t end = index_from(c + 180.0);  // the next lobe's first, at most nb_
      l.hi = end > j + 1 ? end - 1 : j;
      size_t near = index_from(c);
      size_t below = near > l.lo ? near - 1 : l.lo;
      near = std::clamp(near, l.lo, l.hi);
      below = std::clamp(below, l.lo, l.hi);
      l.centre = below;
      l.least = error_at(i, below);
      if (near != below) {
        const double e = error_at(i, near);
        if (e < l.least) l.least = e, l.centre = near;
      }
      f(l);
      j = l.hi + 1;
    }
  }

  // The lobe's run of points within limit: the error falls towards its
  // centre and rises after it.
  void choose_in(size_t i, const Lobe& l, double limit) {
    size_t lo = l.lo, hi = l.centre;  // first within limit in [lo, centre]
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (error_at(i, mid) <= limit)
        hi = mid;
      else
        lo = mid + 1;
    }
    const size_t first = lo;
    lo = l.centre, hi = l.hi;  // last within limit in [centre, hi]
    while (lo < hi) {
      size_t mid = lo + (hi - lo + 1) / 2;
      if (error_at(i, mid) <= limit)
        lo = mid;
      else
        hi = mid - 1;
    }
    const size_t last = lo;
    // The nearest to fromB in the run: one of the two grid points around it.
    const size_t above = std::clamp(index_from(fromB_), first, last);
    const size_t below = std::clamp(above > 0 ? above - 1 : 0, first, last);
    offer(at(i, below), limit);
    if (above != below) offer(at(i, above), limit);
  }

  void offer(const HeadAngles& h, double limit) {
    if (h.errorDegrees > limit) return;
    const double move = std::fabs(h.a - fromA_) + std::fabs(h.b - fromB_);
    if (best_ && !(move < bestMove_)) return;
    best_ = h;
    bestMove_ = move;
  }

  const HeadSpec& head_;
  const Vec3 want_;
  const double fromA_, fromB_;
  size_t* count_;
  size_t na_ = 0, nb_ = 0;
  double azimuth_ = 0;
  std::optional<HeadAngles> best_;
  double bestMove_ = 0;
};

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
                                     double fromB, size_t* evaluations) {
  double len = std::sqrt(away[0] * away[0] + away[1] * away[1] + away[2] * away[2]);
  if (!(len > 1e-12) || !std::isfinite(len)) return std::nullopt;
  GridSearch g(head, {away[0] / len, away[1] / len, away[2] / len}, fromA, fromB, evaluations);
  return g.run();
}

}  // namespace ippd
