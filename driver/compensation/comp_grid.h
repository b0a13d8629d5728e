// The comp.dat grid of compensation method 14: per-axis error functions at
// equal spacing, in a text or a raw-double encoding, and the machine-type
// formulas that combine them with the probe offset.
//
// parse_comp_grid is pure: bytes in, a complete grid or a reason out. A file
// with too few values, values that are not finite, sample counts the arrays
// cannot hold (N above 200 or below 2, M above 180) or a zero spacing is
// refused; a complete file is read value by value in the file's order.
#pragma once

#include <string>
#include <string_view>

namespace grid {

constexpr int kMaxPoints = 200;
constexpr int kMaxRotary = 180;
constexpr int kFunctions = 23;
constexpr int kExtraX = 6;
constexpr int kRotaryFunctions = 6;

struct CompGrid {
  double flagsValue = 0.0;  // held with single precision
  int machineType = 0;      // integer part of flagsValue AND 0x7b
  int extendedHeader = 0;   // ... AND 0x80
  int rotaryData = 0;       // bit 2, cleared when rotaryCount is 0
  double pointCount = 50;   // N
  double rotaryCount = 0;   // M
  double origin[3] = {};
  double rotaryOrigin = 0.0;
  double spacing[3] = {};
  double rotarySpacing = 0.0;
  double lastValue = 0.0;
  double reserved[3] = {};
  double functions[kFunctions][kMaxPoints] = {};
  double extraX[kExtraX][kMaxPoints] = {};  // machine type 3 only
  double rotary[kRotaryFunctions][kMaxRotary] = {};
  std::string fileName;
  int loaded = 0;

  int points() const { return static_cast<int>(pointCount); }
  // Values of each rotary function in the file (those with index below M).
  int rotaryPoints() const;
  // Axis (0..2) function k (0..22) is interpolated along; -1: it counts as 0.
  int axis_of(int k) const;
};

struct ParseResult {
  bool ok = false;
  bool text = false;       // the encoding found
  std::size_t values = 0;  // values read
  std::string why;
};

ParseResult parse_comp_grid(std::string_view bytes, CompGrid& out);

// direction 0: machine reading to corrected point; 1: target to machine.
// point = (x, y, z, rotary angle); offset = probe offset minus VolOffset?.
// result = corrected (x, y, z) and the angle unchanged. point and result may
// be the same array.
void correct(const CompGrid& g, int direction, const double point[4], const double offset[3],
             double result[4]);

// Function k interpolated at position v along its axis, as correct() does.
double interpolate(const CompGrid& g, const double* samples, int axis, double v);

}  // namespace grid
