// The correction model of the vortab library: per-axis error functions on a
// regular grid (three translations, three rotations each) and three
// squareness values, for a machine whose Y carriage carries X, which
// carries Z, which carries the probe. The file format is in README.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vortab {

struct AxisFunctions {
  double first = 0.0;    // position of the first sample (mm)
  double spacing = 0.0;  // between samples (mm), > 0
  // samples[k][i]: k = 0..2 translations along X, Y, Z (um), 3..5 rotations
  // about X, Y, Z (urad).
  std::vector<double> samples[6];
  int count() const { return static_cast<int>(samples[0].size()); }
};

struct Model {
  AxisFunctions axis[3];
  double squareness[3] = {};  // xy, xz, yz (urad): X per Y, X per Z, Y per Z travel
};

struct ParseResult {
  bool ok = false;
  int line = 0;  // line of the first problem
  std::string why;
};

// Reads the data of one arm (1 or 2). Pure: text in, model or reason out.
ParseResult parse(std::string_view text, int arm, Model& out);

// Error vector (mm) of the probe at machine position p with probe offset t
// (mm), as the driver hands it over: the machine position relative to the
// tip centre, so that the stylus is -t. The reading is p, the probe really
// is at p - error(p, t).
// withRotations false leaves the rotations out (mode 2).
void error(const Model& m, const double p[3], const double t[3], bool withRotations, double out[3]);

// Machine reading to true position (direction 0) or true target to machine
// position (direction 1, solved by fixed-point iteration to 1e-12 mm).
void correct(const Model& m, int direction, const double t[3], double p[3], bool withRotations);

}  // namespace vortab
