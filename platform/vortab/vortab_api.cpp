// The library's entry points. One source builds both calling forms:
// libvortab32.so (InitCorrection(file, arm)) and, with VORTAB_NEWER_FORM,
// libvortab32_2.so (InitCorrection(reserved, file, arm)).
#include <cstdio>
#include <string>

#include "driver/host_api/bounded_file.h"
#include "platform/vortab/vortab_model.h"

namespace {

struct Library {
  vortab::Model model;
  bool initialised = false;
  int mode = 0;  // 0 off, 1 full, 2 without rotations
  double offset[3] = {};
  std::string lastError;
};

Library& lib() {
  static Library l;
  return l;
}

int init(const char* file, int arm) {
  Library& l = lib();
  l.initialised = false;
  if (!file) {
    l.lastError = "no file name";
    return -1;
  }
  if (arm != 1 && arm != 2) {
    l.lastError = "arm must be 1 or 2";
    return -3;
  }
  // Never waited on (a FIFO), never read whole when far too large.
  std::string text;
  vex::files::Outcome read = vex::files::read_bounded(file, {64u << 20}, &text);
  if (!read.ok()) {
    l.lastError = read.why;
    return -1;
  }
  vortab::ParseResult r = vortab::parse(text, arm, l.model);
  if (!r.ok) {
    l.lastError = std::string(file) + ":" + std::to_string(r.line) + ": " + r.why;
    return -2;
  }
  l.lastError.clear();
  l.initialised = true;
  l.mode = 1;
  return 0;
}

}  // namespace

extern "C" {

#ifdef VORTAB_NEWER_FORM
__attribute__((visibility("default"))) int InitCorrection(int, const char* file, int arm) {
  return init(file, arm);
}
#else
__attribute__((visibility("default"))) int InitCorrection(const char* file, int arm) {
  return init(file, arm);
}
#endif

// mode 0 off, 1 translations, rotations and squareness, 2 without the
// rotations; values: the data frame's offset (mm), subtracted from the point
// before the table look-up.
__attribute__((visibility("default"))) int SetCorrectionMode(int mode, double* values) {
  Library& l = lib();
  if (!l.initialised) {
    l.lastError = "InitCorrection has not succeeded";
    return -2;
  }
  if (mode < 0 || mode > 2) {
    l.lastError = "mode must be 0, 1 or 2";
    return -1;
  }
  l.mode = mode;
  for (int k = 0; k < 3; ++k) l.offset[k] = values ? values[k] : 0.0;
  return 0;
}

// direction 0: machine reading to true position; 1: true target to machine.
__attribute__((visibility("default"))) void CORRECTPT(int direction, const double* tip,
                                                      double* point) {
  Library& l = lib();
  if (!l.initialised || l.mode == 0 || !point) return;
  const double zero[3] = {0, 0, 0};
  double p[3];
  for (int k = 0; k < 3; ++k) p[k] = point[k] - l.offset[k];
  vortab::correct(l.model, direction, tip ? tip : zero, p, l.mode == 1);
  for (int k = 0; k < 3; ++k) point[k] = p[k] + l.offset[k];
}

// Why the last call failed (empty when it did not).
__attribute__((visibility("default"))) const char* VortabLastError() {
  return lib().lastError.c_str();
}

}  // extern "C"
