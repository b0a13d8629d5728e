/*
 * Turns the text of a correction table into a Model for one arm, evaluates that model at a point
 * and corrects points with it. parse() clears the model and feeds the text line by line to a
 * Parser, whose state decides how the next line is read. correct() calls error(), which
 * interpolates the axis functions through at() and adds squareness and rotation terms. The
 * evaluation does not check the model: it needs two samples and a positive spacing per axis, which
 * a ParseResult with ok set guarantees.
 */
#include "platform/vortab/vortab_model.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vortab {

namespace {

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The blank-separated words of a line, without its comment.
std::vector<std::string_view> words(std::string_view line) {
  line = line.substr(0, line.find('#'));
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && space(line[i])) ++i;
    std::size_t j = i;
    while (j < line.size() && !space(line[j])) ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// from_chars takes no leading '+', so it is removed first. The whole word must be consumed
// ("1.5mm" fails), and "inf" and "nan", which from_chars accepts, are refused.
bool number(std::string_view w, double& v) {
  if (!w.empty() && w.front() == '+') w.remove_prefix(1);
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  return ec == std::errc() && end == w.data() + w.size() && std::isfinite(v);
}

int axis_index(std::string_view w) {
  if (w == "X" || w == "x") return 0;
  if (w == "Y" || w == "y") return 1;
  if (w == "Z" || w == "z") return 2;
  return -1;
}

// State kept between lines. While remaining is above 0 the parser is inside an axis table; if
// current is then -1, the table belongs to the other arm and its rows are checked as numbers and
// counted, but not stored.
struct Parser {
  Model& m;
  ParseResult& r;
  int arm;
  int fileArm = 1;   // arm the lines belong to
  int current = -1;  // axis whose rows follow
  int remaining = 0;
  bool seen[3] = {false, false, false};
  bool seenArm = false;

  bool fail(int line, const std::string& why) {
    r.line = line;
    r.why = why;
    return false;
  }

  bool header(const std::vector<std::string_view>& w, int line) {
    if (w.size() != 2 || w[1] != "1") return fail(line, "first line must be \"vortab 1\"");
    return true;
  }

  bool axis_line(const std::vector<std::string_view>& w, int line) {
    if (remaining > 0) return fail(line, "axis rows missing before this line");
    double first, spacing, count;
    int a = w.size() == 5 ? axis_index(w[1]) : -1;
    if (a < 0 || !number(w[2], first) || !number(w[3], spacing) || !number(w[4], count))
      return fail(line, "expected: axis X|Y|Z FIRST SPACING COUNT");
    // at() divides by the spacing and reads two neighbouring samples; the upper bound also keeps
    // the cast to int in range.
    if (!(spacing > 0) || count < 2 || count > 100000 || count != std::floor(count))
      return fail(line, "spacing must be positive and COUNT a whole number from 2");
    if (fileArm != arm) {
      current = -1;
      remaining = static_cast<int>(count);
      return true;
    }
    if (seen[a]) return fail(line, "axis given twice");
    seen[a] = true;
    current = a;
    remaining = static_cast<int>(count);
    AxisFunctions& ax = m.axis[a];
    ax.first = first;
    ax.spacing = spacing;
    for (auto& s : ax.samples) s.clear();
    return true;
  }

  bool row(const std::vector<std::string_view>& w, int line) {
    double v[7];
    if (w.size() != 7)
      return fail(line, "a row holds 7 numbers: position, 3 translations, 3 rotations");
    for (int k = 0; k < 7; ++k)
      if (!number(w[k], v[k])) return fail(line, "not a finite number: " + std::string(w[k]));
    --remaining;
    if (current < 0) return true;
    AxisFunctions& ax = m.axis[current];
    // count() is the number of rows stored so far, so with FIRST -10 and SPACING 5 the third row
    // must be at 0. The tolerance is 1e-6 mm, growing with positions beyond 1 mm.
    const double expected = ax.first + ax.count() * ax.spacing;
    if (std::fabs(v[0] - expected) > 1e-6 * std::max(1.0, std::fabs(expected)))
      return fail(line, "row position does not follow FIRST + i x SPACING");
    for (int k = 0; k < 6; ++k) ax.samples[k].push_back(v[k + 1]);
    return true;
  }

  bool line(std::string_view text, int n) {
    auto w = words(text);
    if (w.empty()) return true;
    if (n == firstLine) return w[0] == "vortab" ? header(w, n) : fail(n, "not a vortab file");
    if (w[0] == "axis") return axis_line(w, n);
    if (remaining > 0) return row(w, n);
    if (w[0] == "arm") {
      double a;
      if (w.size() != 2 || !number(w[1], a) || (a != 1 && a != 2))
        return fail(n, "expected: arm 1|2");
      fileArm = static_cast<int>(a);
      seenArm = seenArm || fileArm == arm;
      return true;
    }
    if (w[0] == "squareness") {
      double q[3];
      if (w.size() != 4 || !number(w[1], q[0]) || !number(w[2], q[1]) || !number(w[3], q[2]))
        return fail(n, "expected: squareness XY XZ YZ");
      if (fileArm == arm)
        for (int k = 0; k < 3; ++k) m.squareness[k] = q[k];
      return true;
    }
    return fail(n, "unknown line: " + std::string(w[0]));
  }

  int firstLine = 0;
};

}  // namespace

ParseResult parse(std::string_view text, int arm, Model& out) {
  ParseResult r;
  out = Model{};
  Parser p{out, r, arm};
  int n = 0;
  bool started = false;
  while (!text.empty()) {
    std::size_t e = text.find('\n');
    std::string_view l = text.substr(0, e);
    // Without the npos test, e + 1 would wrap to 0 and the last line would be read for ever.
    text = e == std::string_view::npos ? std::string_view() : text.substr(e + 1);
    ++n;
    if (!started && words(l).empty()) continue;
    if (!started) {
      started = true;
      p.firstLine = n;
    }
    if (!p.line(l, n)) return r;
  }
  if (!started) {
    r.why = "empty file";
    return r;
  }
  if (p.remaining > 0) {
    r.line = n;
    r.why = "the file ends inside an axis table";
    return r;
  }
  // Lines ahead of any arm line belong to arm 1, so a file for arm 1 needs no such line.
  if (arm == 2 && !p.seenArm) {
    r.why = "no data for arm 2";
    return r;
  }
  for (int a = 0; a < 3; ++a) {
    if (!p.seen[a]) {
      r.why = std::string("no table for axis ") + "XYZ"[a];
      return r;
    }
  }
  r.ok = true;
  return r;
}

namespace {

// Linear between samples; the end values hold outside the table.
void at(const AxisFunctions& ax, double v, double out[6]) {
  const int n = ax.count();
  double u = (v - ax.first) / ax.spacing;
  if (!(u > 0)) u = 0;
  if (u > n - 1) u = n - 1;
  int i = static_cast<int>(u);
  // At the last sample u is n - 1, and i + 1 would run past the end. With 5 samples from 0 at
  // spacing 10, 25 gives i = 2, f = 0.5, and 40 gives i = 3, f = 1.
  if (i > n - 2) i = n - 2;
  const double f = u - i;
  for (int k = 0; k < 6; ++k)
    out[k] = ax.samples[k][i] + (ax.samples[k][i + 1] - ax.samples[k][i]) * f;
}

// Adds to out, in um. A rotation of 10 urad about Z with a lever of 100 mm along Y changes X by -1
// um.
void add_rotation(const double e[6], const double lever[3], double out[3]) {
  // r x lever, urad x mm = 1e-3 um
  out[0] += (e[4] * lever[2] - e[5] * lever[1]) * 1e-3;
  out[1] += (e[5] * lever[0] - e[3] * lever[2]) * 1e-3;
  out[2] += (e[3] * lever[1] - e[4] * lever[0]) * 1e-3;
}

}  // namespace

void error(const Model& m, const double p[3], const double t[3], bool withRotations,
           double out[3]) {
  double ex[6], ey[6], ez[6];
  at(m.axis[0], p[0], ex);
  at(m.axis[1], p[1], ey);
  at(m.axis[2], p[2], ez);
  double um[3];
  for (int k = 0; k < 3; ++k) um[k] = ex[k] + ey[k] + ez[k];
  um[0] += (m.squareness[0] * p[1] + m.squareness[1] * p[2]) * 1e-3;
  um[1] += m.squareness[2] * p[2] * 1e-3;
  if (withRotations) {
    // The driver's probe offset points from the tip centre to the machine
    // position: the stylus is -t. Y carries X, Z and the probe; X carries Z
    // and the probe; Z the probe.
    const double s[3] = {-t[0], -t[1], -t[2]};
    // No lever contains its own axis's travel. With t = (0, 0, 100) and Z at 300, the Z lever is
    // 200 for Y and X, but -100 for Z.
    const double fromY[3] = {p[0] + s[0], s[1], p[2] + s[2]};
    const double fromX[3] = {s[0], s[1], p[2] + s[2]};
    add_rotation(ey, fromY, um);
    add_rotation(ex, fromX, um);
    add_rotation(ez, s, um);
  }
  for (int k = 0; k < 3; ++k) out[k] = um[k] * 1e-3;
}

void correct(const Model& m, int direction, const double t[3], double p[3], bool withRotations) {
  double e[3];
  if (direction == 0) {
    error(m, p, t, withRotations, e);
    for (int k = 0; k < 3; ++k) p[k] -= e[k];
    return;
  }
  const double target[3] = {p[0], p[1], p[2]};
  // Solves s = target + error(s), starting at the target. For an error of 1e-5 of the position, a
  // target of 1000 moves by 0.01, then 1e-7, then about 1e-12, so few rounds are needed; after
  // eight the last value is taken as it is.
  double s[3] = {p[0], p[1], p[2]};
  for (int it = 0; it < 8; ++it) {
    error(m, s, t, withRotations, e);
    double change = 0;
    for (int k = 0; k < 3; ++k) {
      const double next = target[k] + e[k];
      change = std::max(change, std::fabs(next - s[k]));
      s[k] = next;
    }
    if (change < 1e-12) break;
  }
  for (int k = 0; k < 3; ++k) p[k] = s[k];
}

}  // namespace vortab
