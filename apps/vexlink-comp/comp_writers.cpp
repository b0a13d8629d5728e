/*
 * Makes compensation data from a parametric machine error and turns such data into file bytes. The
 * *_from functions sample the error over a Travel into a table, grid or model; compens, sync,
 * vorda, comp_dat and vortab_text then write these out in the order the format lays down. Binary
 * formats are runs of raw doubles without separators, so a value's place is its only label. Units
 * and signs differ between formats: the COMPENS and vorda tables hold the negated error, the grid
 * and vortab the error itself.
 */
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

// Translation error of axis a along its own travel at v (mm): delta's part
// that depends on that coordinate alone, plus the constant offset.
double own(const Parametric& e, int a, double v) {
  return 1e-6 * e.scalePpm[a] * v + e.offsetMm[a];
}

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

}  // namespace

errtab::Table compens_from(const Parametric& e, bool longForm, int arm, const Travel& tr) {
  errtab::Table t = table_frame(longForm, tr);
  const double* q = e.squarenessUrad;
  t.axis[0].config = arm;
  t.axis[1].config = 2;  // KIND 2
  // Correction p += sum must give p - delta; the translation tables hold
  // -delta's own terms, the squareness values its cross terms.
  const double unit = longForm ? 1.0 : 1000.0;  // mm or um
  // Axis a fills only its own translation column. An own error of 0.005 mm is stored as -0.005 in
  // the long form and as -5 in the short.
  for (int a = 0; a < 3; ++a)
    for (int r = 0; r < t.rows; ++r) t.axis[a].col[a][r] = -unit * own(e, a, row_position(t, a, r));
  // The two forms keep a cross term under different axes and signs: an xy squareness of 20 goes to
  // Z as 20 in the long form, to X as -20 in the short.
  if (longForm) {
    t.axis[0].squareness = q[2];   // y error per z travel, through rC
    t.axis[1].squareness = -q[1];  // x per z, through rC
    t.axis[2].squareness = q[0];   // x per y, through rD
  } else {
    t.axis[0].squareness = -q[0];
    t.axis[1].squareness = q[2];
    t.axis[2].squareness = q[1];
  }
  return t;
}

errtab::Table vorda_from(const Parametric& e, const Travel& tr) {
  // The arm given here has no effect, since it only sets a config that is cleared below.
  errtab::Table t = compens_from(e, false, 1, tr);
  for (auto& ax : t.axis) {
    ax.origin = ax.lz1 = ax.rz1 = ax.config = 0;
  }
  return t;
}

grid::CompGrid grid_from(const Parametric& e, int machineType, int points, const Travel& tr) {
  grid::CompGrid g;
  // The type and the extended-header flag share one value: type 8 gives 136.
  g.flagsValue = machineType | 0x80;
  g.machineType = machineType;
  g.extendedHeader = 0x80;
  g.pointCount = points;
  g.rotaryCount = 0;
  // points has to be above 3. With 50 points the X travel of 1000 mm gives a spacing of 21.277,
  // and the samples run from -521.277 to 521.277.
  for (int a = 0; a < 3; ++a) {
    // One sample beyond each end: above N - 2 the grid holds sample N - 2.
    g.spacing[a] = (tr.hi[a] - tr.lo[a]) / (points - 3);
    g.origin[a] = tr.lo[a] - g.spacing[a];
  }
  const double* q = e.squarenessUrad;
  for (int i = 0; i < points; ++i) {
    const double x = g.origin[0] + i * g.spacing[0], y = g.origin[1] + i * g.spacing[1];
    const double z = g.origin[2] + i * g.spacing[2];
    g.functions[0][i] = own(e, 0, x);  // machine types 8 and 16
    // Squareness enters as a constant rotation in radians, hence the factor 1e-6.
    g.functions[4][i] = -1e-6 * q[1];
    g.functions[5][i] = 1e-6 * q[0];
    g.functions[6][i] = own(e, 1, y);
    g.functions[10][i] = 1e-6 * q[2];
    g.functions[12][i] = own(e, 2, z);
  }
  return g;
}

vortab::Model vortab_from(const Parametric& e, const Travel& tr, int samples) {
  vortab::Model m;
  for (int a = 0; a < 3; ++a) {
    vortab::AxisFunctions& ax = m.axis[a];
    ax.first = tr.lo[a];
    // Needs at least two samples; 21 over 1000 mm lie 50 mm apart.
    ax.spacing = (tr.hi[a] - tr.lo[a]) / (samples - 1);
    // The writer reads six columns for each row, so those without an error are filled with zeros.
    for (auto& s : ax.samples) s.assign(samples, 0.0);
    for (int i = 0; i < samples; ++i)
      ax.samples[a][i] = 1000.0 * own(e, a, ax.first + i * ax.spacing);
  }
  for (int k = 0; k < 3; ++k) m.squareness[k] = e.squarenessUrad[k];
  return m;
}

}  // namespace compwrite
