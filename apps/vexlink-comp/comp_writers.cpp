#include "apps/vexlink-comp/comp_writers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace compwrite {

namespace {

// Eight bytes in the machine's own byte order.
void put(std::string& out, double v) {
  char b[8];
  std::memcpy(b, &v, 8);
  out.append(b, 8);
}

// Column by column: the rows of column 0 come first, then those of column 1, and so on.
void put_columns(std::string& out, const errtab::AxisTable& ax, int rows) {
  for (int k = 0; k < 6; ++k)
    for (int r = 0; r < rows; ++r) put(out, ax.col[k][r]);
}

void text_value(std::string& out, double v, char sep) {
  char b[40];
  // 17 significant digits bring back the same double when read.
  std::snprintf(b, sizeof b, "%.17g%c", v, sep);
  out += b;
}

}  // namespace

std::string compens(const errtab::Table& t) {
  std::string out;
  for (const auto& ax : t.axis) {
    // lower is written negated, so a table starting at -500 mm has 500 in its header.
    const double header[8] = {ax.origin, ax.lz1,   ax.rz1,        ax.config,
                              -ax.lower, ax.start, ax.squareness, ax.step};
    for (double v : header) put(out, v);
    put_columns(out, ax, t.rows);
  }
  return out;
}

std::string sync(const errtab::Table& t) {
  std::string out;
  for (int k = 0; k < errtab::kLongRows; ++k) put(out, t.sync[k]);
  // Zeros fill up to 1506 values, so that syncS2X and syncX2C land at indexes 1506 and 1507 and
  // the file holds 1508 doubles, 12064 bytes.
  for (int k = errtab::kLongRows; k < 1506; ++k) put(out, 0.0);
  put(out, t.syncS2X);
  put(out, t.syncX2C);
  return out;
}

std::string vorda(const errtab::Table& t) {
  std::string out;
  for (const auto& ax : t.axis) {
    // One value shorter than the COMPENS header: it has no config, and zeros stand where origin,
    // lz1 and rz1 would be.
    const double header[7] = {0, 0, 0, -ax.lower, ax.start, ax.squareness, ax.step};
    for (double v : header) put(out, v);
    put_columns(out, ax, errtab::kShortRows);
  }
  return out;
}

std::string comp_dat(const grid::CompGrid& g, bool text) {
  std::string out;
  // Both forms go through here, so text and raw files hold the same values in the same order.
  auto value = [&](double v) {
    if (text)
      text_value(out, v, '\n');
    else
      put(out, v);
  };
  const bool ext = g.extendedHeader != 0;
  value(g.flagsValue);
  if (ext) {
    value(g.pointCount);
    value(g.rotaryCount);
  }
  for (double v : g.origin) value(v);
  if (ext) value(g.rotaryOrigin);
  for (double v : g.spacing) value(v);
  if (ext) {
    value(g.rotarySpacing);
    // With the extended header lastValue sits here; without it, the same field is the very last
    // value of the file.
    value(g.lastValue);
  }
  for (double v : g.reserved) value(v);
  // A grid may claim more samples than it holds (a file to be refused): the
  // samples beyond the arrays are written as 0.
  auto samples = [&](const double* f) {
    for (int i = 0; i < g.points(); ++i) value(i < grid::kMaxPoints ? f[i] : 0.0);
  };
  for (const auto& f : g.functions) samples(f);
  if (g.machineType == 3)
    for (const auto& f : g.extraX) samples(f);
  for (const auto& f : g.rotary)
    for (int i = 0; i < g.rotaryPoints(); ++i) value(f[i]);
  if (!ext) value(g.lastValue);
  return out;
}

std::string vortab_text(const vortab::Model& m) {
  std::string out =
      "vortab 1\n"
      "# axis NAME FIRST SPACING COUNT, then COUNT rows:\n"
      "# position (mm), translations X Y Z (um), rotations about X Y Z (urad)\n";
  char line[300];
  for (int a = 0; a < 3; ++a) {
    const vortab::AxisFunctions& ax = m.axis[a];
    std::snprintf(line, sizeof line, "axis %c %.17g %.17g %d\n", "XYZ"[a], ax.first, ax.spacing,
                  ax.count());
    out += line;
    for (int i = 0; i < ax.count(); ++i) {
      // Positions are worked out from first and spacing, so they agree with the axis line above
      // them.
      std::snprintf(line, sizeof line, "%.17g", ax.first + i * ax.spacing);
      out += line;
      for (int k = 0; k < 6; ++k) {
        std::snprintf(line, sizeof line, " %.17g", ax.samples[k][i]);
        out += line;
      }
      out += "\n";
    }
  }
  std::snprintf(line, sizeof line, "squareness %.17g %.17g %.17g  # XY XZ YZ (urad)\n",
                m.squareness[0], m.squareness[1], m.squareness[2]);
  return out + line;
}

double Parametric::delta(int axis, const double s[3]) const {
  const double* k = scalePpm;
  const double* q = squarenessUrad;
  switch (axis) {
    case 0:
      // With kx = 10 ppm, qxy = 20 urad and s = (500, 100, 0), this gives 1e-6 * (5000 + 2000) =
      // 0.007 mm plus the offset.
      return 1e-6 * (k[0] * s[0] + q[0] * s[1] + q[1] * s[2]) + offsetMm[0];
    case 1:
      return 1e-6 * (k[1] * s[1] + q[2] * s[2]) + offsetMm[1];
    default:
      return 1e-6 * k[2] * s[2] + offsetMm[2];
  }
}

namespace {

using vex::sim::Chain;
using vex::sim::KinematicError;
using vex::sim::Vec3;

errtab::Table table_frame(bool longForm, const Travel& tr) {
  errtab::Table t;
  t.longForm = longForm;
  t.rows = longForm ? errtab::kLongRows : errtab::kShortRows;
  for (int a = 0; a < 3; ++a) {
    errtab::AxisTable& ax = t.axis[a];
    // Rounded up to whole millimetres, so the rows span at least the travel: 800 mm over 250
    // intervals gives 3.2, hence a step of 4.
    ax.step = std::ceil((tr.hi[a] - tr.lo[a]) / (t.rows - 1));
    ax.lower = tr.lo[a];
    // The long form starts at the low end, the short form at the high end, from which its Z table
    // counts down.
    ax.start = longForm ? tr.lo[a] : tr.lo[a] + (t.rows - 1) * ax.step;
    // Short X with the default travel has start 500 and -lower 500, so lower moves from -500 to
    // -520. Rows are filled after this and follow the moved value.
    if (-ax.lower == ax.start) ax.lower -= ax.step;  // a negative equal to start is refused
  }
  return t;
}

// Row r of axis a lies at this position (the short Z table runs downwards).
double row_position(const errtab::Table& t, int a, int r) {
  const errtab::AxisTable& ax = t.axis[a];
  if (t.longForm) return ax.start + r * ax.step;
  // With start 100 and step 10, row 0 lies at 100 mm and row 50 at -400.
  if (a == 2) return ax.start - r * ax.step;
  return ax.lower + r * ax.step;
}

Vec3 translation(const KinematicError& m, int a, double v) {
  return {m.f[a][0](v), m.f[a][1](v), m.f[a][2](v)};
}
Vec3 rotation(const KinematicError& m, int a, double v) {
  return {m.f[a][3](v), m.f[a][4](v), m.f[a][5](v)};
}

// Error (um) that depends on axis a's position alone, with a squareness the
// header does not hold (shear: its product with a position is linear, so the
// table's interpolation keeps it exact). header[k] says squareness k is held.
Vec3 own_error(const KinematicError& m, int a, double v, const bool header[3]) {
  Vec3 e = translation(m, a, v);
  const double* q = m.squareness;
  if (a == 1 && !header[0]) e.x += q[0] * v * 1e-3;
  if (a == 2 && !header[1]) e.x += q[1] * v * 1e-3;
  if (a == 2 && !header[2]) e.y += q[2] * v * 1e-3;
  return e;
}

// The tables correct (p += sum), so they hold minus the error. Rotations in
// urad; sign[k] turns the model's rotation into the column's convention.
// lever: the reference of ARM 5's lever arms, whose products with the
// rotations of X and Y at that point are errors of those axes alone.
void fill_tables(errtab::Table& t, const KinematicError& m, const bool header[3],
                 const double sign[3][3], const Vec3& lever) {
  const double unit = t.longForm ? 1e-3 : 1.0;  // um to the table's unit
  for (int a = 0; a < 3; ++a)
    for (int r = 0; r < t.rows; ++r) {
      const double v = row_position(t, a, r);
      Vec3 e = own_error(m, a, v, header);
      const Vec3 rot = rotation(m, a, v);
      if (a == 0) e += rot.cross(Vec3{0, 0, lever.z}) * 1e-3;
      if (a == 1) e += rot.cross(Vec3{lever.x, 0, lever.z}) * 1e-3;
      for (int k = 0; k < 3; ++k) {
        // 0.0 + : no negative zeros in a listing
        t.axis[a].col[k][r] = 0.0 - unit * e[k];
        t.axis[a].col[3 + k][r] = 0.0 + sign[a][k] * rot[k];
      }
    }
}

}  // namespace

errtab::Table compens_from(const KinematicError& m, bool longForm, int arm, const Travel& tr) {
  errtab::Table t = table_frame(longForm, tr);
  t.axis[0].config = arm;
  t.axis[1].config = 2;  // KIND 2 for the short form
  const bool none[3] = {false, false, false};
  static const double kMinus[3][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
  // The short arithmetic turns rotations about Y round, and Z's about Z.
  static const double kShort[3][3] = {{-1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}};
  if (!longForm) {
    fill_tables(t, m, none, kShort, {});
  } else if (arm == 5) {
    // Squareness as a plain ratio in dsp: x += -q[Z] y + q[Y] z; yz stays in
    // the Z table (ARM 5's q[X] multiplies y).
    const bool header[3] = {true, true, false};
    fill_tables(t, m, header, kMinus, {t.axis[0].start, 0, t.axis[2].start});
    t.axis[2].squareness = 1e-6 * m.squareness[0];
    t.axis[1].squareness = -1e-6 * m.squareness[1];
  } else {
    // ARM 1 and 3 would turn the probe with a header squareness; the shear
    // goes into the tables instead.
    fill_tables(t, m, none, kMinus, {});
  }
  return t;
}

errtab::Table vorda_from(const KinematicError& m, const Travel& tr) {
  errtab::Table t = compens_from(m, false, 1, tr);
  for (auto& ax : t.axis) ax.origin = ax.lz1 = ax.rz1 = ax.config = 0;
  return t;
}

grid::CompGrid grid_from(const KinematicError& m, int machineType, int points, const Travel& tr) {
  grid::CompGrid g;
  g.flagsValue = machineType | 0x80;
  g.machineType = machineType;
  g.extendedHeader = 0x80;
  g.pointCount = points;
  g.rotaryCount = 0;
  for (int a = 0; a < 3; ++a) {
    // One sample beyond each end: above N - 2 the grid holds sample N - 2.
    g.spacing[a] = (tr.hi[a] - tr.lo[a]) / (points - 3);
    g.origin[a] = tr.lo[a] - g.spacing[a];
  }
  const bool none[3] = {false, false, false};
  // Position, then the straightnesses and rotations as the type 1 formulas
  // subtract them (mm and rad); translations and squareness read the same
  // in types 8 and 16, their rotations do not and stay out.
  const bool rotations = machineType == 1;
  for (int i = 0; i < points; ++i)
    for (int a = 0; a < 3; ++a) {
      const double v = g.origin[a] + i * g.spacing[a];
      const Vec3 e = own_error(m, a, v, none) * 1e-3;
      const Vec3 r = Vec3{} - rotation(m, a, v) * (rotations ? 1e-6 : 0.0);
      double* f[6];
      for (int k = 0; k < 6; ++k) f[k] = g.functions[6 * a + k];
      // Along X: a0 x, a1 -y, a2 -z, a3..a5 rotations about X, Y, Z.
      // Along Y: a6 y, a7 -x, a8 -z, a9 about Y, a10 about X, a11 about Z.
      // Along Z: a12 z, a13 -x, a14 -y, a15 about Z, a16 about X, a17 about Y.
      const int first = a == 0 ? 1 : 0, second = a == 2 ? 1 : 2;
      f[0][i] = e[a];
      f[1][i] = 0.0 - e[first];
      f[2][i] = 0.0 - e[second];
      if (a == 0) {
        f[3][i] = r.x, f[4][i] = r.y, f[5][i] = r.z;
      } else if (a == 1) {
        f[3][i] = r.y, f[4][i] = r.x, f[5][i] = r.z;
      } else {
        f[3][i] = r.z, f[4][i] = r.x, f[5][i] = r.y;
      }
    }
  return g;
}

vortab::Model vortab_from(const KinematicError& m, const Travel& tr, int samples) {
  vortab::Model out;
  for (int a = 0; a < 3; ++a) {
    vortab::AxisFunctions& ax = out.axis[a];
    ax.first = tr.lo[a];
    ax.spacing = (tr.hi[a] - tr.lo[a]) / (samples - 1);
    for (int k = 0; k < 6; ++k) {
      ax.samples[k].resize(samples);
      for (int i = 0; i < samples; ++i) ax.samples[k][i] = m.f[a][k](ax.first + i * ax.spacing);
    }
  }
  for (int k = 0; k < 3; ++k) out.squareness[k] = m.squareness[k];
  return out;
}

namespace {

FileView sampled(const KinematicError& m, const double first[3], const double step[3],
                 const int count[3], Chain chain, double tipSign, std::string lost) {
  FileView v{m.sampled(first, step, count), std::move(lost)};
  v.model.chain = chain;
  v.model.tip_sign = tipSign;
  return v;
}

// The rows of the length test say what is lost in these words; README.md
// has the long form.
const char* kReversed = "stylus lever reversed (probe offset taken as the lever)";
const char* kXYZ = "chain X carries Y (the bridge's rotations times x lost)";

}  // namespace

FileView view_of(const KinematicError& m, const errtab::Table& t, bool fourAxis) {
  double first[3], step[3];
  int count[3];
  for (int a = 0; a < 3; ++a) {
    const errtab::AxisTable& ax = t.axis[a];
    step[a] = ax.step;
    count[a] = t.rows;
    first[a] = t.longForm ? ax.start : a == 2 ? ax.start - (t.rows - 1) * ax.step : ax.lower;
  }
  const int arm = t.longForm ? t.arm() : 1;
  if (arm == 5 && fourAxis) return sampled(m, first, step, count, Chain::YXZ, 1, "");
  if (arm == 3) return sampled(m, first, step, count, Chain::YXZ, -1, kReversed);
  return sampled(m, first, step, count, Chain::XYZ, -1, std::string(kXYZ) + "; " + kReversed);
}

FileView view_of(const KinematicError& m, const grid::CompGrid& g) {
  const int n[3] = {g.points(), g.points(), g.points()};
  return sampled(m, g.origin, g.spacing, n, Chain::YXZ, -1, kReversed);
}

FileView view_of(const KinematicError& m, const vortab::Model& v) {
  double first[3], step[3];
  int count[3];
  for (int a = 0; a < 3; ++a) {
    first[a] = v.axis[a].first;
    step[a] = v.axis[a].spacing;
    count[a] = v.axis[a].count();
  }
  return sampled(m, first, step, count, Chain::YXZ, 1, "");
}

KinematicError Parametric::kinematic() const {
  return KinematicError::linear({scalePpm[0], scalePpm[1], scalePpm[2]},
                                {squarenessUrad[0], squarenessUrad[1], squarenessUrad[2]},
                                {offsetMm[0], offsetMm[1], offsetMm[2]});
}

errtab::Table compens_from(const Parametric& e, bool longForm, int arm, const Travel& tr) {
  return compens_from(e.kinematic(), longForm, arm, tr);
}
errtab::Table vorda_from(const Parametric& e, const Travel& tr) {
  return vorda_from(e.kinematic(), tr);
}
grid::CompGrid grid_from(const Parametric& e, int machineType, int points, const Travel& tr) {
  return grid_from(e.kinematic(), machineType, points, tr);
}
vortab::Model vortab_from(const Parametric& e, const Travel& tr, int samples) {
  return vortab_from(e.kinematic(), tr, samples);
}

}  // namespace compwrite
