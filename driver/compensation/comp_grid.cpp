/*
 * Parses a compensation grid from text or raw doubles and applies it to points. parse_comp_grid
 * tells the encoding from the first value, settles the sample counts, then reads the arrays
 * through one Reader that stops at the first bad value. correct interpolates the error functions
 * at the point's coordinates and combines them in the formula for the machine type. It relies on
 * the parser's checks for non-zero spacing and at least two samples, so it needs a grid that
 * parsed successfully.
 */
#include "driver/compensation/comp_grid.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace grid {

static_assert(std::endian::native == std::endian::little, "raw files hold little-endian doubles");

namespace {

// The values after the first one, in either encoding.
class Values {
 public:
  Values(std::string_view rest, bool text) : rest_(rest), text_(text) {}

  bool next(double& v) {
    if (!text_) {
      if (rest_.size() < 8) return false;
      std::memcpy(&v, rest_.data(), 8);
      rest_.remove_prefix(8);
    } else if (!next_text(v)) {
      return false;
    }
    ++count_;
    return true;
  }
  std::size_t count() const { return count_; }
  // Text left that is not a number (empty at the end of the values).
  bool stopped_on_text() const { return text_ && !rest_.empty(); }

 private:
  static bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  // As "%lf" reads a value; a number must end at white space or the end.
  bool next_text(double& v) {
    while (!rest_.empty() && space(rest_.front())) rest_.remove_prefix(1);
    // from_chars takes no leading plus sign, so it is stepped over in a copy; rest_ moves past the
    // number only on success, which leaves rejected text for stopped_on_text() to see.
    std::string_view s = rest_;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || (end != s.data() + s.size() && !space(*end))) return false;
    rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
    return true;
  }

  std::string_view rest_;
  bool text_;
  std::size_t count_ = 0;
};

// The first line as a text file's reader sees it: up to the newline, at most
// 79 characters, ending at a NUL.
std::string_view first_line(std::string_view bytes, std::size_t* consumed) {
  // Only the first number of this line is used: from "5 1 2" the flags are 5, and the values
  // resume after the newline. A longer line is cut at 79 characters and the values resume there.
  std::size_t n = 0;
  while (n < bytes.size() && n < 79 && bytes[n] != '\n') ++n;
  *consumed = n < bytes.size() && bytes[n] == '\n' ? n + 1 : n;
  std::string_view line = bytes.substr(0, n);
  return line.substr(0, line.find('\0'));
}

bool parse_float(std::string_view line, float& v) {
  while (!line.empty() && (line.front() == ' ' || (line.front() >= '\t' && line.front() <= '\r')))
    line.remove_prefix(1);
  if (!line.empty() && line.front() == '+') line.remove_prefix(1);
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
  return ec == std::errc();
}

// After the first failure take() returns 0 without reading and take_array() stops, so a caller can
// read a whole run of fields and test failed once; the first reason is the one kept.
struct Reader {
  Values& values;
  ParseResult& result;
  bool failed = false;

  // Reads one value; a missing or non-finite one fails the whole file.
  double take(const char* what) {
    double v = 0.0;
    if (failed) return v;
    if (!values.next(v)) {
      fail(what, values.stopped_on_text() ? "is not a number" : "is missing");
    } else if (!std::isfinite(v)) {
      fail(what, "is not a finite number");
    }
    return v;
  }
  void take_array(double* out, int count, const char* what) {
    for (int i = 0; i < count && !failed; ++i) out[i] = take(what);
  }
  void fail(const char* what, const char* how) {
    char text[160];
    std::snprintf(text, sizeof text, "value %zu (%s) %s", values.count() + 2, what, how);
    result.why = text;
    failed = true;
  }
};

bool refuse(ParseResult& r, const std::string& why) {
  r.why = why;
  r.ok = false;
  return false;
}

bool read_flags(std::string_view bytes, CompGrid& g, ParseResult& r, std::string_view* rest) {
  std::size_t consumed = 0;
  float first = 0.0f;
  std::string_view line = first_line(bytes, &consumed);
  r.text = !bytes.empty() && parse_float(line, first);
  if (r.text) {
    *rest = bytes.substr(consumed);
  } else {
    double v;
    if (bytes.size() < 8) return refuse(r, "no first value");
    std::memcpy(&v, bytes.data(), 8);
    first = static_cast<float>(v);
    *rest = bytes.substr(8);
  }
  if (!std::isfinite(first) || std::fabs(first) >= 2147483648.0f)
    return refuse(r, "the first value (the flags) is not a usable number");
  g.flagsValue = first;
  // The flags are split by bits: 135 is 0x87, which gives machine type 3, the extended header
  // (0x80) and rotary data (bit 2). The mask 0x7b keeps those two flag bits out of the type.
  const int F = static_cast<int>(first);
  g.machineType = F & 0x7b;
  g.extendedHeader = F & 0x80;
  g.rotaryData = (F >> 2) & 1;
  return true;
}

// Must pass before read_body, because the counts decide how many values are written into the
// grid's arrays. Two samples are the least that interpolate() can work between.
bool counts_usable(const CompGrid& g, ParseResult& r) {
  char text[160];
  if (!(g.pointCount >= 2 && g.pointCount < kMaxPoints + 1)) {
    std::snprintf(text, sizeof text, "N = %g samples per function (2 to %d)", g.pointCount,
                  kMaxPoints);
    return refuse(r, text);
  }
  if (!(g.rotaryCount >= 0 && g.rotaryCount <= kMaxRotary)) {
    std::snprintf(text, sizeof text, "M = %g rotary samples (0 to %d)", g.rotaryCount, kMaxRotary);
    return refuse(r, text);
  }
  return true;
}

// The order of the reads is the order in the file. The last value stands before the reserved ones
// with the extended header, but at the very end without it.
void read_body(CompGrid& g, Reader& in) {
  const bool ext = g.extendedHeader != 0;
  const int n = g.points();
  in.take_array(g.origin, 3, "origin");
  if (ext) g.rotaryOrigin = in.take("rotary origin");
  in.take_array(g.spacing, 3, "spacing");
  if (ext) {
    g.rotarySpacing = in.take("rotary spacing");
    g.lastValue = in.take("last value");
  }
  in.take_array(g.reserved, 3, "reserved");
  for (auto& f : g.functions) in.take_array(f, n, "error function");
  if (g.machineType == 3)
    for (auto& f : g.extraX) in.take_array(f, n, "machine type 3 function along X");
  for (auto& f : g.rotary) in.take_array(f, g.rotaryPoints(), "rotary function");
  if (!ext) g.lastValue = in.take("last value");
}

}  // namespace

// Counting up instead of casting rounds a fractional count up, so 2.5 gives 3, and kMaxRotary
// bounds the result.
int CompGrid::rotaryPoints() const {
  int m = 0;
  while (m < kMaxRotary && m < rotaryCount) ++m;
  return m;
}

// Functions 0 to 17 come in sixes along X, Y and Z. From 18 on the axis depends on the machine
// type; -1 means there is none, and correct() then uses 0 for the function.
int CompGrid::axis_of(int k) const {
  if (k < 6) return 0;
  if (k < 12) return 1;
  if (k < 18) return 2;
  if (machineType == 1) return 1;
  if (machineType == 2 || machineType == 3) return 2;
  return -1;
}

ParseResult parse_comp_grid(std::string_view bytes, CompGrid& g) {
  ParseResult r;
  // These counts hold unless the extended header replaces them. The grid is filled as parsing goes
  // on, so after a refusal it can hold partial data.
  g.pointCount = 50;
  g.rotaryCount = 0;
  std::string_view rest;
  if (!read_flags(bytes, g, r, &rest)) return r;
  Values values(rest, r.text);
  Reader in{values, r};
  if (g.extendedHeader) {
    g.pointCount = in.take("N");
    g.rotaryCount = in.take("M");
  }
  if (in.failed || !counts_usable(g, r)) return r;
  read_body(g, in);
  r.values = values.count() + 1;
  if (in.failed) return r;
  for (int a = 0; a < 3; ++a) {
    // interpolate() divides by the spacing; a negative one is accepted.
    if (g.spacing[a] == 0.0) {
      refuse(r, std::string("spacing along ") + "XYZ"[a] + " is 0");
      return r;
    }
  }
  // Without rotary samples the rotary flag from the first value is dropped.
  if (g.rotaryCount == 0) g.rotaryData = 0;
  g.loaded = 1;
  r.ok = true;
  return r;
}

// Linear between neighbouring samples: with origin 0, spacing 10 and v 25, u is 2.5 and the result
// lies halfway between f[2] and f[3]. The limits on u keep i between 0 and n - 2, so f[i + 1]
// stays within the samples; the negated test also catches a NaN.
double interpolate(const CompGrid& g, const double* f, int axis, double v) {
  const int n = g.points();
  double u = (v - g.origin[axis]) / g.spacing[axis];
  if (!(u >= 0))
    u = 0.00001;
  else if (u >= n - 1)
    u = n - 2;
  const int i = static_cast<int>(u);
  const double r = f[i] + (f[i + 1] - f[i]) * (u - i);
  return std::fabs(r) < 1e-15 ? 0.0 : r;
}

namespace {

struct Deltas {
  double x, y, z;
};

// Here the functions from 18 on are scaled by X, where type3() and other() scale them by Y; a[22]
// and a[21] add a part linear in X to a[9] and a[10].
Deltas type1(const double* a, double X, double Z, double ox, double oy, double oz) {
  return {a[0] - a[7] - a[13] - a[18] * X - (Z + oz) * a[4] + oy * a[5] -
              (Z + oz) * (a[9] + X * a[22]) + oy * a[11] - oz * a[17] + oy * a[15],
          a[6] + X * a[19] - a[14] - a[1] - (ox + X) * a[11] + (Z + oz) * (a[10] + X * a[21]) -
              ox * a[15] + oz * a[16] - ox * a[5] + (Z + oz) * a[3],
          a[12] - a[2] - a[8] - X * a[20] - oy * a[16] + ox * a[17] - oy * a[3] + ox * a[4] -
              oy * (a[10] + X * a[21]) + (ox + X) * (a[9] + X * a[22])};
}

// The same sums as other(), with a[0] to a[5] each replaced by a[k] + Y * b[k]; when all of b is 0
// the two agree, so a change to the shared terms concerns both.
Deltas type3(const double* a, const double* b, double Y, double Z, double ox, double oy,
             double oz) {
  return {a[0] + Y * b[0] - a[7] - a[13] - a[18] * Y - (Z + oz) * (a[4] + Y * b[4]) +
              (Y + oy) * (a[5] + Y * b[5]) - oz * a[9] + oy * a[11] - oz * (Y * a[22] + a[17]) +
              (Y + oy) * a[15],
          a[6] - a[14] - Y * a[19] - a[1] - Y * b[1] - ox * a[11] + oz * a[10] - ox * a[15] +
              oz * (Y * a[21] + a[16]) - ox * (a[5] + Y * b[5]) + (Z + oz) * (a[3] + Y * b[3]),
          a[12] + Y * a[20] - a[2] - Y * b[2] - a[8] + ox * (Y * a[22] + a[17]) -
              (Y + oy) * (Y * a[21] + a[16]) - oy * a[10] + ox * a[9] -
              (Y + oy) * (a[3] + Y * b[3]) + ox * (a[4] + Y * b[4])};
}

// Leaves out functions 18 and up, for which axis_of() gives no axis with types 8 and 16.
Deltas type8(const double* a, double Y, double Z, double ox, double oy, double oz) {
  return {a[0] - a[7] - a[13] - (Z + oz) * a[4] + (Y + oy) * a[5] - (Z + oz) * a[9] + oy * a[11] -
              oz * a[17] + oy * a[15],
          a[6] - a[14] - a[1] - ox * a[11] + (Z + oz) * a[10] - ox * a[15] + oz * a[16] -
              ox * a[5] + (Z + oz) * a[3],
          a[12] - a[2] - a[8] - oy * a[16] + ox * a[17] - (Y + oy) * a[3] + ox * a[4] - oy * a[10] +
              ox * a[9]};
}

// Serves type 2 and the types without a case of their own. If a[4] = 0.00001 is the only non-zero
// function, then Z = -200, oz = -100 and ox = 0 give x = 300 * 0.00001 = 0.003 and leave y and z
// at 0.
Deltas other(const double* a, double Y, double Z, double ox, double oy, double oz) {
  return {a[0] - a[7] - a[13] - a[18] * Y - (Z + oz) * a[4] + (Y + oy) * a[5] - oz * a[9] +
              oy * a[11] - oz * (Y * a[22] + a[17]) + (Y + oy) * a[15],
          a[6] - a[14] - Y * a[19] - a[1] - ox * a[11] + oz * a[10] - ox * a[15] +
              oz * (Y * a[21] + a[16]) - ox * a[5] + (Z + oz) * a[3],
          a[12] + Y * a[20] - a[2] - a[8] + ox * (Y * a[22] + a[17]) -
              (Y + oy) * (Y * a[21] + a[16]) - oy * a[10] + ox * a[9] - (Y + oy) * a[3] +
              ox * a[4]};
}

}  // namespace

void correct(const CompGrid& g, int direction, const double point[4], const double offset[3],
             double result[4]) {
  // The inputs are copied before result is written, so result may be the same array as point.
  const double P[3] = {point[0], point[1], point[2]};
  const double angle = point[3];
  double a[kFunctions], b[kExtraX] = {};
  for (int k = 0; k < kFunctions; ++k) {
    const int axis = g.axis_of(k);
    a[k] = axis < 0 ? 0.0 : interpolate(g, g.functions[k], axis, P[axis]);
  }
  if (g.machineType == 3)
    for (int k = 0; k < kExtraX; ++k) b[k] = interpolate(g, g.extraX[k], 0, P[0]);
  const double ox = offset[0], oy = offset[1], oz = offset[2];
  Deltas d;
  switch (g.machineType) {
    case 1:
      d = type1(a, P[0], P[2], ox, oy, oz);
      break;
    case 3:
      d = type3(a, b, P[1], P[2], ox, oy, oz);
      break;
    case 8:
    case 16:
      d = type8(a, P[1], P[2], ox, oy, oz);
      break;
    default:
      d = other(a, P[1], P[2], ox, oy, oz);
      break;
  }
  // If a[0] = 0.002 is the only non-zero function value, X = 100 becomes 99.998 for direction 0
  // and 100.002 for any other.
  const double sign = direction == 0 ? -1.0 : 1.0;
  result[0] = P[0] + sign * d.x;
  result[1] = P[1] + sign * d.y;
  result[2] = P[2] + sign * d.z;
  result[3] = angle;
}

}  // namespace grid
