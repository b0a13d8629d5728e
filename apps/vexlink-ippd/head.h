// A motorised two-axis head as the server turns it: where the stylus points
// for angles A and B, where the tip centre lies when the head turns, and the
// angles of the head's grid that point the stylus along a wanted direction.
//
// At A 0 the stylus hangs along -Z; A tilts it, B turns it about Z: the
// stylus points along (-sin A sin B, sin A cos B, -cos A).
#pragma once

#include <cstddef>
#include <optional>

#include "apps/vexlink-ippd/csy.h"
#include "apps/vexlink-ippd/tools.h"

namespace ippd {

// The unit vector from the head to the tip.
Vec3 stylus_direction(double a, double b);
// The tool's tip centre from the head once the head stands at a, b: the
// table's offset (given at the tool's own angles) turned with the head.
Vec3 tip_offset_at(const Tool& tool, double a, double b);

struct HeadAngles {
  double a = 0, b = 0;
  Vec3 alignment{};  // the stylus axis away from the surface: -stylus_direction
  double errorDegrees = 0;
};

// The grid angles whose alignment is nearest to away (need not be a unit
// vector, must not be zero); among equally near ones (within 1e-7 degrees)
// the one closest to (fromA, fromB), the first in grid order on equal moves.
// None when away has no length. The work grows with the A rows, not with the
// grid's points: evaluations, when given, counts the directions tried.
std::optional<HeadAngles> align_head(const HeadSpec& head, const Vec3& away, double fromA,
                                     double fromB, size_t* evaluations = nullptr);
// Whether angle (degrees) lies on the head's grid within its limits.
bool on_grid(double angle, double min, double max, double step);

}  // namespace ippd
