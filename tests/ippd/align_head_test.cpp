// The head's angles for a wanted direction without trying every grid pair:
// on ordinary grids the same angles as trying them all, for directions on
// and between grid points, vertical ones, ties and any starting angles; on
// the finest grid a tool table allows, a few directions a row of A.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "apps/vexlink-ippd/head.h"

namespace {

using ippd::HeadAngles;
using ippd::HeadSpec;
using ippd::Vec3;

// Every pair in grid order: the nearest direction, ties within 1e-7
// degrees to the smaller move, the first on equal moves.
std::optional<HeadAngles> every_pair(const HeadSpec& h, const Vec3& away, double fromA,
                                     double fromB) {
  const double len = std::sqrt(away[0] * away[0] + away[1] * away[1] + away[2] * away[2]);
  const Vec3 want{away[0] / len, away[1] / len, away[2] / len};
  std::optional<HeadAngles> best;
  double bestMove = 0;
  const int na = int(std::floor((h.aMax - h.aMin) / h.step + 1e-9)) + 1;
  const int nb = int(std::floor((h.bMax - h.bMin) / h.step + 1e-9)) + 1;
  for (int i = 0; i < na; ++i)
    for (int j = 0; j < nb; ++j) {
      HeadAngles c;
      c.a = h.aMin + h.step * i;
      c.b = h.bMin + h.step * j;
      const Vec3 s = ippd::stylus_direction(c.a, c.b);
      c.alignment = {-s[0], -s[1], -s[2]};
      const double dot =
          c.alignment[0] * want[0] + c.alignment[1] * want[1] + c.alignment[2] * want[2];
      c.errorDegrees = std::acos(std::fmax(-1.0, std::fmin(1.0, dot))) / (M_PI / 180.0);
      const double move = std::fabs(c.a - fromA) + std::fabs(c.b - fromB);
      const bool nearer = !best || c.errorDegrees < best->errorDegrees - 1e-7;
      const bool asNear = best && std::fabs(c.errorDegrees - best->errorDegrees) <= 1e-7;
      if (nearer || (asNear && move < bestMove)) best = c, bestMove = move;
    }
  return best;
}

std::vector<Vec3> directions(const HeadSpec& h) {
  std::vector<Vec3> out = {{0, 0, 1}, {0, 0, -1},  {1, 0, 0},    {-1, 0, 0},
                           {0, 1, 0}, {0, -1, 0},  {1, 1, 1},    {1, -1, 0},
                           {0, 1, 1}, {-3, 2, -1}, {1e-9, 0, 1}, {0, 1e-12, -1}};
  // Exactly on grid points, and half way between two.
  for (double a : {h.aMin, h.aMin + h.step, h.aMax, (h.aMin + h.aMax) / 2 + h.step / 2})
    for (double b : {h.bMin, h.bMin + h.step / 2, 0.0, h.bMax - h.step / 2, h.bMax}) {
      const Vec3 s = ippd::stylus_direction(a, b);
      out.push_back({-s[0], -s[1], -s[2]});
    }
  std::mt19937 random(24);
  std::normal_distribution<double> n;
  for (int k = 0; k < 30; ++k) out.push_back({n(random), n(random), n(random)});
  return out;
}

TEST(IppdAlignHead, OrdinaryGridsGiveTheAnglesOfTryingEveryPair) {
  const HeadSpec grids[] = {
      {0, 105, -180, 180, 7.5},     // the default: an indexing head
      {-115, 115, -180, 180, 2.5},  // tilting both ways
      {0, 90, 0, 360, 5},           // B once round from 0
      {0, 105, -360, 360, 15},      // B twice round
      {0, 30, -45, 45, 7.5},        // limits far from most directions
      {30, 30, 10, 10, 1},          // one position
  };
  for (const HeadSpec& h : grids)
    for (const Vec3& d : directions(h))
      for (auto [fromA, fromB] : {std::pair{0.0, 0.0}, {h.aMax, h.bMin}, {45.0, 97.5}}) {
        SCOPED_TRACE(testing::Message()
                     << "grid " << h.aMin << ".." << h.aMax << " " << h.bMin << ".." << h.bMax
                     << " step " << h.step << ", direction " << d[0] << " " << d[1] << " " << d[2]
                     << " from " << fromA << " " << fromB);
        auto want = every_pair(h, d, fromA, fromB);
        auto got = ippd::align_head(h, d, fromA, fromB);
        ASSERT_TRUE(want && got);
        EXPECT_EQ(got->a, want->a);
        EXPECT_EQ(got->b, want->b);
        EXPECT_EQ(got->errorDegrees, want->errorDegrees);
      }
}

TEST(IppdAlignHead, TheFinestGridAnswersAfterAFewDirectionsARow) {
  // 3601 x 3601 pairs, the finest grid a tool table allows: trying them all
  // took 13 million directions.
  const HeadSpec finest{0, 360, -180, 180, 0.1};
  const Vec3 tilted = ippd::stylus_direction(37.4, -122.1);
  struct Case {
    Vec3 away;
    double a, b;  // A 360 - a with B half a turn on points the same way
  } cases[] = {
      {{0, 0, 1}, 0, 45.3},  // straight down: B need not turn
      {{1, 0, 0}, 90, 90},
      {{0, 0, -1}, 180, 45.3},
      {{-tilted[0], -tilted[1], -tilted[2]}, 37.4, -122.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.away[0] << " " << c.away[1] << " " << c.away[2]);
    size_t evaluations = 0;
    auto got = ippd::align_head(finest, c.away, 0, 45.3, &evaluations);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->a, c.a, 1e-9);
    EXPECT_NEAR(got->b, c.b, 1e-9);
    EXPECT_LT(got->errorDegrees, 1e-6);
    EXPECT_LE(evaluations, 10u * 3601) << "more than a few directions a row of A";
  }
}

}  // namespace
