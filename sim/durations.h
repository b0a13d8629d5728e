// Durations of simulated motion, as whole clock milliseconds.
#pragma once

#include <cmath>
#include <cstdint>

namespace vex::sim {

// Ten thousand years: a motion that would take longer never ends in any run,
// and the value can still be added to the clock.
constexpr double kLongestMotionMs = 3.2e14;

// Rounds a computed duration down to whole milliseconds within
// [0, kLongestMotionMs]; a duration that is not a number counts as 0.
inline int64_t whole_ms(double ms) {
  if (!(ms > 0)) return 0;
  return static_cast<int64_t>(std::fmin(ms, kLongestMotionMs));
}

}  // namespace vex::sim
