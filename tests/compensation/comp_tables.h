// Small compensation tables and files for the tests: blank tables of each
// form, a non-trivial error map, file writing and a working-directory guard.
#pragma once

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "apps/vexlink-comp/comp_writers.h"
#include "driver/compensation/comp_grid.h"
#include "driver/compensation/error_table.h"

namespace comptest {

// A table with every value 0: long form from -500 in 4 mm steps, short form
// from -400 (lower end) in 20 mm steps, Z from start 600 downwards (a stored
// negative equal to start would be refused).
inline std::unique_ptr<errtab::Table> blank(bool longForm, int arm = 1, int kind = 2) {
  auto t = std::make_unique<errtab::Table>();
  t->longForm = longForm;
  t->rows = longForm ? errtab::kLongRows : errtab::kShortRows;
  for (int a = 0; a < 3; ++a) {
    errtab::AxisTable& ax = t->axis[a];
    ax.step = longForm ? 4 : 20;
    ax.lower = longForm ? -500 : -400;
    ax.start = longForm ? -500 : 600;
    if (longForm) ax.lower = -600;  // not used; differs from start
  }
  t->axis[0].config = arm;
  t->axis[1].config = kind;
  return t;
}

// Smooth errors of tens of micrometres and micro-radians on every column,
// with squareness: what a real machine's map looks like.
inline void fill_map(errtab::Table& t) {
  const double unit = t.longForm ? 0.001 : 1.0;  // 1 um in the table's unit
  for (int a = 0; a < 3; ++a) {
    errtab::AxisTable& ax = t.axis[a];
    for (int r = 0; r < t.rows; ++r) {
      const double w = 2 * M_PI * r / (t.rows - 1);
      for (int k = 0; k < 3; ++k) ax.col[k][r] = unit * (20 + 5 * a) * std::sin(w + k + a);
      for (int k = 3; k < 6; ++k) ax.col[k][r] = (15 + 3 * k) * std::cos(w + k - a);
    }
    ax.squareness = 12.0 * (a + 1) - 20;
  }
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// Runs the test inside dir: the methods open their files relative to the
// working directory.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) old_ = buf;
    if (chdir(dir.c_str()) != 0) old_.clear();
  }
  ~InDirectory() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) std::abort();
  }

 private:
  std::string old_;
};

}  // namespace comptest
