// Writing every compensation file format, and making each one from a known
// machine error (the simulator's parametric model), so that a run can be
// measured with and without compensation.
#pragma once

#include <string>

#include "driver/compensation/comp_grid.h"
#include "driver/compensation/error_table.h"
#include "platform/vortab/vortab_model.h"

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
};

// Travel the tables cover (mm), per axis.
struct Travel {
  double lo[3] = {-500, -400, -400};
  double hi[3] = {500, 400, 100};
};

// Each format describing the error exactly (all its functions are linear in
// position, so linear interpolation is exact), for a probe offset of zero.
errtab::Table compens_from(const Parametric& e, bool longForm, int arm, const Travel& tr);
errtab::Table vorda_from(const Parametric& e, const Travel& tr);
grid::CompGrid grid_from(const Parametric& e, int machineType, int points, const Travel& tr);
vortab::Model vortab_from(const Parametric& e, const Travel& tr, int samples);

}  // namespace compwrite
