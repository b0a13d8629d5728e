// Writing every compensation file format, and making each one from a known
// machine error (the simulator's parametric model), so that a run can be
// measured with and without compensation.
#pragma once

#include <string>

#include "driver/compensation/comp_grid.h"
#include "driver/compensation/error_table.h"
#include "platform/vortab/vortab_model.h"
#include "sim/kinematic_error.h"

namespace compwrite {

// COMPENS.DAT, long or short by t.longForm; the header from the fields
// (origin, lz1, rz1, config, -lower, start, squareness, step).
std::string compens(const errtab::Table& t);
std::string sync(const errtab::Table& t);   // SyncValue.dat
std::string vorda(const errtab::Table& t);  // the method-11 table
std::string comp_dat(const grid::CompGrid& g, bool text);
std::string vortab_text(const vortab::Model& m);

// The simulator's parametric error: the probe is at s - delta(s) with
// delta = 1e-6 (kx x + qxy y + qxz z, ky y + qyz z, kz z) + offset (mm).
struct Parametric {
  double scalePpm[3] = {};
  double squarenessUrad[3] = {};  // xy, xz, yz
  double offsetMm[3] = {};
  double delta(int axis, const double s[3]) const;
  vex::sim::KinematicError kinematic() const;  // the same error as a kinematic model
};

// Travel the tables cover (mm), per axis.
struct Travel {
  double lo[3] = {-500, -400, -400};
  double hi[3] = {500, 400, 100};
};

// Each format sampling the simulator's kinematic error at its own rows, in
// its own conventions, for the probe offset the driver hands over (minus the
// host's tip offset). What a format cannot hold is in format_view().
//
// COMPENS.DAT: ARM 1 (X carries Y), 3 (the moving bridge) and 5 (the moving
// bridge, four-axis form) in the long form; the short form and the method-11
// table ARM 1, KIND 2. Squareness goes into the header where the formulas
// apply it as a pure shear (ARM 5: XY and XZ), else into the tables.
errtab::Table compens_from(const vex::sim::KinematicError& m, bool longForm, int arm,
                           const Travel& tr);
errtab::Table vorda_from(const vex::sim::KinematicError& m, const Travel& tr);
// Machine type 1 (the moving bridge) holds rotations; types 8 and 16 get
// the translations and squareness only.
grid::CompGrid grid_from(const vex::sim::KinematicError& m, int machineType, int points,
                         const Travel& tr);
vortab::Model vortab_from(const vex::sim::KinematicError& m, const Travel& tr, int samples);

// What a file made by the writers above corrects: the model with its
// functions interpolated linearly between the file's samples, seen through
// the file's kinematic chain and its convention for the probe offset. lost
// says in words what that drops from the model (empty: nothing). For the
// layouts the writers make: comp.dat type 1, COMPENS.DAT ARM 1, 3, 5 and
// the short form, the method-11 table, the vortab grid.
struct FileView {
  vex::sim::KinematicError model;
  std::string lost;
};
FileView view_of(const vex::sim::KinematicError& m, const errtab::Table& t, bool fourAxis);
FileView view_of(const vex::sim::KinematicError& m, const grid::CompGrid& g);
FileView view_of(const vex::sim::KinematicError& m, const vortab::Model& v);

errtab::Table compens_from(const Parametric& e, bool longForm, int arm, const Travel& tr);
errtab::Table vorda_from(const Parametric& e, const Travel& tr);
grid::CompGrid grid_from(const Parametric& e, int machineType, int points, const Travel& tr);
vortab::Model vortab_from(const Parametric& e, const Travel& tr, int samples);

}  // namespace compwrite
