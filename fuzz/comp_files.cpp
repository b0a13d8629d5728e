// The compensation file readers on any bytes: comp.dat in both encodings,
// COMPENS.DAT, SyncValue.dat, the method-11 table and the vortab text grid;
// a table that is accepted is also corrected at a few points.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "driver/compensation/comp_grid.h"
#include "driver/compensation/error_table.h"
#include "platform/vortab/vortab_model.h"

namespace {

void correct_tables(const errtab::Table& t) {
  const double tip[3] = {1, -2, -100};
  for (double v : {-1e6, -250.0, 0.0, 3.5, 1e6}) {
    for (int fourAxis = 0; fourAxis < 2; ++fourAxis) {
      std::string why;
      if (!errtab::layout_known(t, fourAxis, &why)) continue;
      double p[4] = {v, -v, v / 2, v};
      errtab::correct_compens(t, fourAxis, tip, p, 1, nullptr);
      errtab::correct_compens(t, fourAxis, tip, p, 0, nullptr);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto g = std::make_unique<grid::CompGrid>();
  if (grid::parse_comp_grid(bytes, *g).ok) {
    const double p[4] = {12, -300, 45, 0}, o[3] = {0, 0, -50};
    double r[4];
    grid::correct(*g, 0, p, o, r);
    grid::correct(*g, 1, p, o, r);
  }
  auto t = std::make_unique<errtab::Table>();
  if (errtab::parse_compens(bytes, *t).code == errtab::kReadOk) {
    std::string why;
    errtab::parse_sync(bytes, *t, &why);
    correct_tables(*t);
  }
  if (errtab::parse_vorda(bytes, *t).code == errtab::kReadOk) {
    const double tip[3] = {0, 0, -80};
    double p[3] = {10, 20, -30};
    errtab::correct_vorda(*t, tip, p, 1);
  }
  vortab::Model m;
  if (vortab::parse(bytes, 1 + (size & 1), m).ok) {
    const double tip[3] = {0, 0, -80};
    double p[3] = {10, 20, -30};
    vortab::correct(m, 1, tip, p, true);
  }
  return 0;
}
