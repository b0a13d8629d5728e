// Method 12: the external correction library, loaded by file name with the
// system's library search.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "driver/compensation/compensation_state.h"
#include "driver/compensation/volcomp.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"

namespace {

// The file name and the signature of InitCorrection both follow usingOld, so they must be changed
// together.
constexpr const char* kOldLibrary = "libvortab32.so";
constexpr const char* kNewLibrary = "libvortab32_2.so";

// The plain name first (an external library, or the development link),
// then the soname the packaged library is installed under. On failure the
// error is the plain name's.
void* open_library(const char* name, std::string& error) {
  // RTLD_NOW makes unresolved symbols fail here, where the operator can be told, instead of at the
  // first correction. RTLD_LOCAL keeps the library's symbols from serving later loads.
  void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (h) return h;
  // Must be fetched before the second dlopen, which would replace the pending error; dlerror may
  // also return null.
  const char* why = dlerror();
  error = why ? why : "unknown error";
  const std::string versioned = std::string(name) + "." VEXLINK_VORTAB_SOVERSION;
  return dlopen(versioned.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// format must take exactly one int; text beyond 79 characters is cut off.
std::string with_number(const char* format, int value) {
  char text[80];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

// The looked-up function pointers become invalid with this call, so no correction may run
// afterwards.
NewVordaVolcomp::~NewVordaVolcomp() {
  if (library) dlclose(library);
}

const char* NewVordaVolcomp::library_name() const {
  return usingOld ? kOldLibrary : kNewLibrary;
}

// Loads the library, looks up its three functions and initialises it. A library that loads but
// fails later stays open until the destructor, with active at 0.
int NewVordaVolcomp::Setup(const std::string& file, int arm2) {
  library = nullptr;
  initCorrection = nullptr;
  setCorrectionMode = nullptr;
  correctPt = nullptr;
  int result = -1;
  const char* name = library_name();
  std::string error;
  library = open_library(name, error);
  if (!library) {
    dlog("CMM=%s can't load new vorda comp dll (%s)\n", machine_name(), name);
    dlog("%s\n", error.c_str());
    std::string text =
        HostLoadString(hoststr::kCompensationUnavailable) + "\nAfxLoadLibrary failed for " + name;
    HostMessageBoxText(interface, text, 0, 0, 0);
    active = 0;
    return result;
  }
  // Prepared before the lookups so that each missing function adds its own line and the operator
  // sees them all in one box.
  std::string text = HostLoadString(hoststr::kCompensationUnavailable);
  dlog("CMM=%s loaded new vorda comp dll (%s), looking for subs in dll\n", machine_name(), name);
  // Kept untyped because its parameters depend on usingOld; initialise_library casts it at the
  // call.
  initCorrection = dlsym(library, "InitCorrection");
  setCorrectionMode = reinterpret_cast<SetMode>(dlsym(library, "SetCorrectionMode"));
  correctPt = reinterpret_cast<CorrectPt>(dlsym(library, "CORRECTPT"));
  if (!initCorrection) text += "\nGetProcAddress failed for InitCorrection";
  if (!setCorrectionMode) text += "\nGetProcAddress failed for SetCorrectionMode";
  if (!correctPt) text += "\nGetProcAddress failed for CORRECTPT";
  dlog("CMM=%s Subroutine addresses InitCorrection=%lx SetCorrectionMode=%lx CORRECTPT=%lx\n",
       machine_name(), log_address(initCorrection),
       log_address(reinterpret_cast<void*>(setCorrectionMode)),
       log_address(reinterpret_cast<void*>(correctPt)));
  if (initCorrection && setCorrectionMode && correctPt) {
    result = initialise_library(file, arm2);
  } else {
    HostMessageBoxText(interface, text, 0, 0, 0);
  }
  // Zero counts as success; the initial -1 remains when a function is missing.
  active = result >= 0 ? 1 : 0;
  return result;
}

// Runs InitCorrection and then, only if that succeeded, SetCorrectionMode. The result is that of
// the last call made, and a negative one is shown to the operator.
int NewVordaVolcomp::initialise_library(const std::string& file, int arm2) {
  const int arm = arm2 ? 2 : 1;
  std::string text = HostLoadString(hoststr::kCompensationUnavailable);
  dlog("CMM=%s Vorda VORTAB32 compensation file name=%s , Arm number=%d\n", machine_name(),
       file.c_str(), arm);
  // The library gets a null pointer, not an empty string, when no file is configured.
  const char* narrow = file.empty() ? nullptr : file.c_str();
  int r;
  // The cast must match the loaded library: the newer form has an extra leading argument, and a
  // wrong choice would shift the others.
  if (usingOld) {
    r = reinterpret_cast<InitOld>(initCorrection)(narrow, arm);
    dlog("CMM=%s Vorda InitCorrection (older format) results=%d\n", machine_name(), r);
  } else {
    r = reinterpret_cast<InitNew>(initCorrection)(0, narrow, arm);
    dlog("CMM=%s Vorda InitCorrection (newer format) results=%d\n", machine_name(), r);
  }
  // Collected even on success, then dropped. If the calls return 0 and -3, the box lists both
  // numbers and -3 is returned.
  text += with_number("\nInitCorrection return=%d", r);
  if (r >= 0) {
    double values[3] = {0.0, 0.0, 0.0};
    r = setCorrectionMode(vortabMode, values);
    text += with_number("\nSetCorrectionMode return=%d", r);
    dlog("CMM=%s Vorda SetCorrectionMode  VortabMode=%d  results=%d\n", machine_name(), vortabMode,
         r);
    if (r >= 0) return r;
  }
  HostMessageBoxText(interface, text, 0, 0, 0);
  return r;
}

void NewVordaVolcomp::CompensateFromCMM(Point3D probeOffset, Point3D* in, Point3D* out) {
  dlog("NewVordaVolcomp Entering CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
       in->x, in->y, in->z, out->x, out->y, out->z);
  double p[3], t[3];
  (*in - volOffset).to(p);
  probeOffset.to(t);
  // Corrects p in place and returns no status, so a failure inside the library cannot be noticed
  // here. Direction 0 is from the machine, 1 to it.
  correctPt(0, t, p);
  *out = Point3D(p);
  dlog("NewVordaVolcomp: exiting CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
       in->x, in->y, in->z, out->x, out->y, out->z);
}

void NewVordaVolcomp::CompensateToCMM(Point3D probeOffset, Point3D* in, Point3D* out) {
  dlog("NewVordaVolcomp Entering CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
       in->y, in->z, out->x, out->y, out->z);
  double p[3], t[3];
  in->to(p);
  probeOffset.to(t);
  // The offset is added only after this call, since the library works on positions without it.
  correctPt(1, t, p);
  *out = Point3D(p) + volOffset;
  dlog("NewVordaVolcomp Exiting CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
       in->y, in->z, out->x, out->y, out->z);
}
