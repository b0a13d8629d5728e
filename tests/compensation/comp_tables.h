// Small compensation tables and files for the tests: blank tables of each
// form, a non-trivial error map, file writing and a working-directory guard.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "apps/vexlink-comp/comp_writers.h"
#include "driver/compensation/comp_grid.h"
#include "driver/compensation/error_table.h"
#include "sim/scenario.h"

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

// The moving bridge of demo/bridge-errors.ini: 21 smooth error functions of
// a real machine's size, squareness, rotations acting through the stylus.
inline vex::sim::KinematicError bridge_model() {
  const char* top = std::getenv("VEXLINK_SOURCE_DIR");
  std::string why;
  auto sc = vex::sim::load_scenario(std::string(top ? top : ".") + "/demo/bridge-errors.ini", &why);
  if (!sc || sc->error_model != vex::sim::GeometryError::Model::Kinematic) std::abort();
  return sc->kinematic_error();
}

// Every kind of file vexlink-comp makes from a model, with the method that
// reads it and the name it opens.
struct MadeFile {
  const char* name;
  int method;
  const char* file;
  std::function<std::string(const vex::sim::KinematicError&)> make;
};

inline void PrintTo(const MadeFile& c, std::ostream* os) {
  *os << c.name;
}

inline std::vector<MadeFile> made_files() {
  using K = vex::sim::KinematicError;
  static const compwrite::Travel tr;
  auto grid = [](const K& m, bool text) {
    auto g = std::make_unique<grid::CompGrid>(compwrite::grid_from(m, 1, 50, tr));
    return compwrite::comp_dat(*g, text);
  };
  auto table = [](const K& m, bool longForm, int arm) {
    auto t = std::make_unique<errtab::Table>(compwrite::compens_from(m, longForm, arm, tr));
    return compwrite::compens(*t);
  };
  return {
      {"GridRaw", 14, "comp.dat", [=](const K& m) { return grid(m, false); }},
      {"GridText", 14, "comp.dat", [=](const K& m) { return grid(m, true); }},
      {"CompensLongArm1", 13, "compens.dat", [=](const K& m) { return table(m, true, 1); }},
      {"CompensLongArm3", 13, "compens.dat", [=](const K& m) { return table(m, true, 3); }},
      {"CompensLongArm5", 16, "compens.dat", [=](const K& m) { return table(m, true, 5); }},
      {"CompensShort", 13, "compens.dat", [=](const K& m) { return table(m, false, 1); }},
      {"Vorda", 11, "vorda.dat",
       [](const K& m) {
         auto t = std::make_unique<errtab::Table>(compwrite::vorda_from(m, tr));
         return compwrite::vorda(*t);
       }},
      {"Vortab", 12, "vortab.txt",
       [](const K& m) { return compwrite::vortab_text(compwrite::vortab_from(m, tr, 21)); }},
  };
}

}  // namespace comptest
