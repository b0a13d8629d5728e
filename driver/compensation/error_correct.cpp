// The correction arithmetic of the error tables: the long form by ARM, its
// four-axis ARM 5, the short form, and the listing of a read table.
#include <cmath>

#include "driver/compensation/error_table.h"
#include "driver/host_api/point3d.h"

namespace errtab {

namespace {

constexpr int X = 0, Y = 1, Z = 2;
constexpr double kMicro = 0.000001;

using Errors = double[3][6];

double sum_of(const Errors& e, int k) {
  return e[X][k] + e[Y][k] + e[Z][k];
}
Point3D rot(const Errors& e, int a) {
  return {e[a][3], e[a][4], e[a][5]};
}

// ARM 1 with sync data: the second drive's offset at x; from machine it adds
// the yaw and the linear error of the gantry's skew to record X. The yaw is
// a quotient of lengths (radians) added to a column in micro-radians, so it
// is scaled by 1e6, as its log line shows it.
double sync_offset(const Table& t, const double p[4], int fromMachine, Errors& e, Logger log) {
  const AxisTable& ax = t.axis[X];
  const double x = p[0], s = p[3];
  if (!t.syncValid || ax.step == 0.0 || !(x >= ax.start) || x > ax.start + (t.rows - 1) * ax.step)
    return 0.0;
  double unused[6];
  int i = 0;
  double f = 0.0;
  interpolate(t, X, x, unused, &i, &f);
  if (log) log("step_n: %3d \n", i);
  const double lo = t.sync[i], hi = i + 1 < kLongRows ? t.sync[i + 1] : t.sync[i];
  if (log) log("min:  %13.5f max: %13.5f \n", lo, hi);
  const double offset = lo + (hi - lo) * f + t.sync[kLongRows - 1];
  if (fromMachine) {
    if (log) log(" x: %13.5f   s: %13.5f   SyncOffset: %13.5f\n", x, s, offset);
    const double d = (offset + s - x) / t.syncS2X;
    e[X][5] += d * 1000000.0;
    if (log) log("SYNC XYAW incrment : %13.2f micro-radian\n", d * 1000000.0);
    const double l = d * t.syncX2C;
    e[X][0] += l;
    if (log) log("SYNC XLIN incrment : %13.2f micron\n", l * 1000.0);
  }
  return offset;
}

struct Terms {
  Point3D dsp, rB, rC, rD, vB, vC, vD;
  double ziny = 0.0;
  bool subtractD = false;
};

// The variant table of the long form, ARM 1 to 4. Adjusts e as it says.
Terms long_terms(const Table& t, int arm, Errors& e, const double p[4], const Point3D& tip) {
  double q[3], O[3];
  for (int a = 0; a < 3; ++a) {
    q[a] = t.axis[a].squareness;
    O[a] = t.axis[a].origin;
  }
  const double x = p[0], y = p[1], z = p[2];
  Terms r;
  r.vB = tip;
  switch (arm) {
    case 1:
      e[X][4] += q[Y];
      e[X][5] += q[Z];
      r.dsp = {sum_of(e, 0), sum_of(e, 1), sum_of(e, 2)};
      r.rB = {sum_of(e, 3) + q[X], sum_of(e, 4), sum_of(e, 5)};
      r.rC = {e[X][3] + e[Y][3] + q[X], e[X][4] + e[Y][4], e[X][5] + e[Y][5]};
      r.rD = rot(e, X);
      r.vC = {0, 0, z - O[Z]};
      r.vD = {0, y - O[Y], 0};
      break;
    case 2: {
      e[X][4] += q[Y];
      e[X][5] += q[Z];
      const double lever = (y - O[Y]) * (z - O[Z]);
      const double a = q[X] + e[Z][3] + lever * t.axis[Z].rz1;
      r.ziny = lever * t.axis[Z].lz1;
      r.dsp = {sum_of(e, 0), sum_of(e, 1), sum_of(e, 2)};  // ZINY is added after its line
      r.rB = {e[X][3] + e[Y][3] + a, sum_of(e, 4), sum_of(e, 5)};
      r.rC = {e[X][3] + a, e[X][4] + e[Z][4], e[X][5] + e[Z][5]};
      r.rD = rot(e, X);
      r.vC = {0, y - O[Y], 0};
      r.vD = {0, 0, z - O[Z]};
      break;
    }
    case 3:
      e[Y][3] += q[X];
      e[Y][5] += q[Z];
      r.dsp = {sum_of(e, 0), sum_of(e, 1), sum_of(e, 2)};
      r.rB = {sum_of(e, 3), sum_of(e, 4) + q[Y], sum_of(e, 5)};
      r.rC = {e[X][3] + e[Y][3], e[X][4] + e[Y][4] + q[Y], e[X][5] + e[Y][5]};
      r.rD = rot(e, Y);
      r.vC = {0, 0, z - O[Z]};
      r.vD = {x - O[X], 0, 0};
      break;
    default:  // 4
      // ARM 4 and 5 multiply the squareness by a position in mm and add it to
      // translations in mm: their files hold it as a plain ratio (radians),
      // not in micro-radians like the other layouts.
      r.dsp = {sum_of(e, 0) - q[Z] * y + q[Y] * z, e[Y][1] + e[Z][1] - e[X][1] - q[X] * y,
               e[Y][2] + e[Z][2] - e[X][2]};
      r.rB = rot(e, Y) + rot(e, Z);
      r.rC = rot(e, Y);
      r.rD = rot(e, X);
      r.vC = {0, 0, z};
      r.vD = {tip.x, tip.y + y, tip.z + z};
      r.subtractD = true;
      break;
  }
  return r;
}

// Steps shared by every ARM: the lever products, their sum, the correction.
void apply_terms(const Terms& r, double p[4], int fromMachine, Logger log) {
  const Point3D B = r.rB.cross(r.vB) * kMicro;
  const Point3D C = r.rC.cross(r.vC) * kMicro;
  const Point3D D = r.rD.cross(r.vD) * kMicro;
  if (log) {
    log(" Bvec (mm): %13.4f %13.4f %13.4f \n", B.x, B.y, B.z);
    log(" Cvec (mm): %13.4f %13.4f %13.4f \n", C.x, C.y, C.z);
    log(" Dvec (mm): %13.4f %13.4f %13.4f \n", D.x, D.y, D.z);
  }
  const Point3D sum = r.subtractD ? r.dsp + B + C - D : r.dsp + B + C + D;
  if (log) log(" sum (mm): %13.4f %13.4f %13.4f \n", sum.x, sum.y, sum.z);
  const double sign = fromMachine ? 1.0 : -1.0;
  for (int a = 0; a < 3; ++a) p[a] += sign * sum[a];
}

void correct_long(const Table& t, const double tip[3], double p[4], int fromMachine, int arm,
                  Logger log) {
  Errors e;
  for (int a = 0; a < 3; ++a) interpolate(t, a, p[a], e[a]);
  const double offset = arm == 1 ? sync_offset(t, p, fromMachine, e, log) : 0.0;
  const Point3D tp(tip);
  Terms r = long_terms(t, arm, e, p, tp);
  if (log) log(" tip (mm): %10.4f %10.4f %10.4f\n", tp.x, tp.y, tp.z);
  if (arm == 2) {
    r.dsp.y += r.ziny;
    if (log) log("  ZINY crs : ( mm ) %10.4f \n", r.ziny);
  }
  if (log) log(" dsp (mm): %10.4f %10.4f %10.4f\n", r.dsp.x, r.dsp.y, r.dsp.z);
  apply_terms(r, p, fromMachine, log);
  if (arm != 1) return;
  if (!fromMachine) {
    if (t.syncValid) p[3] = p[0] - offset;
    if (log) log(" Reverse VolComp: %13.5f %13.5f %13.5f %13.5f \n", p[0], p[1], p[2], p[3]);
  } else if (log) {
    log(" Forward VolComp: %13.5f %13.5f %13.5f\n", p[0], p[1], p[2]);
  }
}

// ARM 5 holds the end rows outside the table instead of switching the axis off.
void arm5_axis(const Table& t, int a, double v, double out[6], Logger log) {
  const AxisTable& ax = t.axis[a];
  int i = 0;
  double f = 0.0;
  if (ax.step == 0.0) {
    for (int k = 0; k < 6; ++k) out[k] = 0.0;
  } else {
    const double lo = ax.start, hi = ax.start + (kLongRows - 1) * ax.step;
    const int row = v < lo ? 0 : v > hi ? kLongRows - 1 : -1;
    if (row < 0) {
      interpolate(t, a, v, out, &i, &f);
    } else {
      if (log) {
        if (row == 0)
          log("min: %10.3f > p[i]:%10.3f\n", lo, v);
        else
          log("p[i]:%10.3f > max:%10.3f\n", v, hi);
      }
      i = row;
      for (int k = 0; k < 6; ++k) out[k] = ax.col[k][row];
    }
  }
  if (log) {
    log(" Axis:%d Index Position:%d  weight:%8.4f\n", a, i + 1, f);
    log(" Geo. Error:%10.4f %10.4f %10.4f %10.2f %10.2f %10.2f\n", out[0], out[1], out[2], out[3],
        out[4], out[5]);
  }
}

void correct_arm5(const Table& t, const double tip[3], double p[4], int fromMachine, Logger log) {
  const double x = p[0], y = p[1], z = p[2];
  if (log) log(" Machine Coordinate:%12.4f %12.4f %12.4f\n", x, y, z);
  Errors e;
  for (int a = 0; a < 3; ++a) arm5_axis(t, a, p[a], e[a], log);
  const double qX = t.axis[X].squareness, qY = t.axis[Y].squareness, qZ = t.axis[Z].squareness;
  Terms r;
  r.dsp = {sum_of(e, 0) - qZ * y + qY * z, sum_of(e, 1) - qX * y, sum_of(e, 2)};
  r.rB = {sum_of(e, 3), sum_of(e, 4), sum_of(e, 5)};
  r.rC = rot(e, X) + rot(e, Y);
  r.rD = rot(e, Y);
  r.vB = Point3D(tip) * -1.0;
  r.vC = {0, 0, z - t.axis[Z].start};
  r.vD = {x - t.axis[X].start, 0, 0};
  if (log) {
    log(" VecB: %10.4f %10.4f %10.4f(reverse of tip)\n", r.vB.x, r.vB.y, r.vB.z);
    log(" VecC: %10.4f %10.4f %10.4f\n", r.vC.x, r.vC.y, r.vC.z);
    log(" VecD: %10.4f %10.4f %10.4f\n", r.vD.x, r.vD.y, r.vD.z);
    log(" dsp (mm): %10.4f %10.4f %10.4f\n", r.dsp.x, r.dsp.y, r.dsp.z);
  }
  apply_terms(r, p, fromMachine, log);
  if (log) {
    log(" mode: %d \n", fromMachine);
    log(" p(output): %12.4f %12.4f %12.4f \n", p[0], p[1], p[2]);
  }
}

// The short arithmetic: translations in micrometres, Z table downwards.
// layout_known() has refused layouts other than ARM 2 and ARM 1, KIND 1..4;
// should one arrive anyway, it is corrected as ARM 1, KIND 2.
void correct_short(const Table& t, int arm, int kind, const double tip[3], double* p,
                   int fromMachine) {
  Errors e;
  for (int a = 0; a < 3; ++a) interpolate(t, a, p[a], e[a]);
  const double qX = t.axis[X].squareness, qY = t.axis[Y].squareness, qZ = t.axis[Z].squareness;
  const double x = p[0], y = p[1], z = p[2], tx = tip[0], ty = tip[1], tz = tip[2];
  const bool yLayout = arm == 1 && (kind == 1 || kind == 4);
  e[X][4] += qZ;
  if (yLayout)
    e[Y][5] -= qX;
  else
    e[X][5] -= qX;
  const double R3 = e[X][3] + e[Y][3] + qY, R23 = R3 + e[Z][3];
  const double R24 = e[X][4] + e[Y][4] + e[Z][4], R25 = e[X][5] + e[Y][5] - e[Z][5];
  double dx, dy, dz;
  if (arm == 2) {
    dx = -e[X][4] * z - e[Z][5] * y - e[X][5] * y - R24 * tz - R25 * ty;
    dy = R25 * tx - (R23 * tz + e[X][3] * z);
    dz = R3 * y + R24 * tx + R23 * ty;
  } else if (yLayout) {
    dx = R25 * ty - (R24 * tz + (e[X][4] + e[Y][4]) * z);
    dy = -R3 * z - e[Y][5] * x - R23 * tz - R25 * tx;
    dz = R24 * tx + e[Y][4] * x + R23 * ty;
  } else {
    dx = -(e[X][4] + e[Y][4]) * z - e[X][5] * y - R24 * tz - R25 * ty;
    dy = R25 * tx - (R23 * tz + R3 * z);
    dz = e[X][3] * y + R24 * tx + R23 * ty;
  }
  const double k = fromMachine ? 1.0 / 1000000.0 : 1.0 / -1000000.0;
  p[0] += (sum_of(e, 0) * 1000.0 + dx) * k;
  p[1] += (sum_of(e, 1) * 1000.0 + dy) * k;
  p[2] += (sum_of(e, 2) * 1000.0 + dz) * k;
}

}  // namespace

void correct_compens(const Table& t, bool fourAxis, const double tip[3], double p[4],
                     int fromMachine, Logger log) {
  const int arm = t.arm();
  if (log) {
    if (fourAxis)
      log("  ARM: %d\n", arm);
    else
      log("  ARM: %d   RZ1 : %20.13f  LZ1 : %20.13f\n", arm, t.axis[Z].rz1, t.axis[Z].lz1);
  }
  if (!t.longForm)
    correct_short(t, arm, t.kind(), tip, p, fromMachine);
  else if (arm == 5 && fourAxis)
    correct_arm5(t, tip, p, fromMachine, log);
  else if (arm >= 1 && arm <= 4)
    correct_long(t, tip, p, fromMachine, arm, log);
  // layout_known() keeps other long-form layouts from being set up.
}

void correct_vorda(const Table& t, const double tip[3], double p[3], int fromMachine) {
  correct_short(t, 1, 2, tip, p, fromMachine);
}

void log_compens_record(const Table& t, int a, Logger log) {
  if (!log) return;
  const AxisTable& ax = t.axis[a];
  if (t.longForm)
    log(" Parameters: %16.10f %16.10f %13.5f \n", ax.stored[1], ax.stored[2], ax.stored[3]);
  log(" squareness: %10.6f (mu-rad) \n", ax.squareness);
  log(" step      : %10.1f (mm) \n", ax.step);
  log(" start     : %10.1f (mm) \n", ax.start);
  log(" negative  : %10.1f (mm) \n", ax.lower);
  if (t.longForm) log(" origin    : %10.1f (mm) \n", ax.stored[0]);
  for (int r = 0; r < t.rows; ++r) {
    log(" %8.4f %8.4f %8.4f %8.2f%8.2f %8.2f\n", ax.col[0][r], ax.col[1][r], ax.col[2][r],
        ax.col[3][r], ax.col[4][r], ax.col[5][r]);
    if (r >= 2 && ax.col[0][r] == ax.col[0][r - 1] && ax.col[0][r] == ax.col[0][r - 2]) break;
  }
  if (t.longForm) log(" ===================================================\n");
}

}  // namespace errtab
