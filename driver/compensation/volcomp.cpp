/*
 * Picks, builds and tears down the compensation method that the conversions run positions through.
 * A method number selects a class and a file name; the new object gets its settings first, then
 * Setup, and survives only if Setup leaves it active. The caller receives the pointer, while
 * closing and the Vortab32 entry point work on the one held in the shared compensation state.
 * Failures reach the operator as host messages or the log.
 */
#include "driver/compensation/volcomp.h"

#include <cstdint>
#include <new>
#include <string>

#include "driver/compensation/compensation_state.h"
#include "driver/compensation/error_table.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"

namespace {

constexpr int kMsgCompensationUnavailable = hoststr::kCompensationUnavailable;
constexpr int kMsgOutOfMemory = hoststr::kMethodNotCreated;

// The class and the file name handed to Setup, by method number.
struct MethodChoice {
  bool known = false;
  std::string file;
};

// Methods 13 and 14 ignore the configured name and use a fixed one. The numbers here must match
// those in create(): one known only here would end in the out-of-memory message.
MethodChoice choose(int method, const std::string& fileName) {
  switch (method) {
    case 0:
      return {true, {}};
    case 11:
    case 12:
    case 16:
      return {true, fileName};
    case 13:
      return {true, "compens.dat"};
    case 14:
      return {true, "comp.dat"};
    default:
      return {};
  }
}

}  // namespace

// file may be null; otherwise it is overwritten even for an unknown method, which leaves it empty.
bool compensation_method_file(int method, const std::string& fileName, std::string* file) {
  MethodChoice choice = choose(method, fileName);
  if (file) *file = choice.file;
  return choice.known;
}

namespace {

Volcomp* create(int method) {
  switch (method) {
    case 0:
      return new (std::nothrow) NoVolcomp;
    case 11:
      return new (std::nothrow) VordaStandardVolcomp;
    case 12:
      return new (std::nothrow) NewVordaVolcomp;
    case 13:
      return new (std::nothrow) OrvikVolcomp;
    case 14:
      return new (std::nothrow) KestraVolcomp;
    case 16:
      return new (std::nothrow) PelkoVolcomp;
  }
  return nullptr;
}

}  // namespace

int NoVolcomp::Setup(const std::string&, int) {
  // Without this, InitializeVolcomp would delete the object as not set up.
  active = 1;
  return 1;
}

// in and out may be the same point, as convert() passes them.
void NoVolcomp::CompensateFromCMM(Point3D, Point3D* in, Point3D* out) {
  *out = *in;
}

void NoVolcomp::CompensateToCMM(Point3D, Point3D* in, Point3D* out) {
  *out = *in;
}

Volcomp* InitializeVolcomp(int method, CKLVmachine* machine, CKLVinterface* iface, int usingOld,
                           int rotaryTablePresent, int rotaryFlag2, int vortabMode,
                           Point3D volOffset, const std::string& fileName, int arm2) {
  MethodChoice choice = choose(method, fileName);
  if (!choice.known) {
    tell_compensation_unavailable(
        iface, "VolCompMethod " + std::to_string(method) +
                   " is not a method of this driver; its methods are 0 (none), 11, 12, 13, 14 "
                   "and 16.");
    return nullptr;
  }
  Volcomp* v = create(method);
  if (!v) {
    HostMessageBoxId(iface, kMsgOutOfMemory, 0, 0, 0);
  } else {
    v->vortabMode = vortabMode;
    v->volOffset = volOffset;
    v->usingOld = usingOld;
    v->rotaryTablePresent = rotaryTablePresent;
    v->rotaryFlag2 = rotaryFlag2;
    v->interface = iface;
    v->machine = machine;
    // Cleared so that only Setup can switch the method on.
    v->active = 0;
    if (method != 16 && machine) CKLVmachine::GetDriverSection(machine, choice.file.c_str());
    // The return value is not used; IsActive() alone decides whether the object is kept.
    v->Setup(choice.file, arm2);
    if (!v->IsActive()) {
      dlog(
          "CMM=%s InitializeVolcomp: compensation method %d was not set up, positions pass "
          "uncompensated\n",
          machine_name(), method);
      delete v;
      v = nullptr;
    }
  }
  dlog("\tInitializeVolcomp, nMethod=%d ptrVolcomp=%lx\n", method, log_address(v));
  return v;
}

void tell_compensation_unavailable(CKLVinterface* iface, const std::string& reason) {
  HostMessageBoxText(iface, HostLoadString(kMsgCompensationUnavailable) + "\n" + reason, 0, 0, 0);
}

// A specific reason wins over the code: r is looked at only when why is empty.
std::string compensation_read_failure(const std::string& file, int r, const std::string& why) {
  if (file.empty()) return "No compensation file is named.";
  if (!why.empty()) return file + ": " + why;
  switch (r) {
    case errtab::kCannotOpen:
      return file + " cannot be opened.";
    case errtab::kNegativeIsStart:
      return file + ": a record's negative end equals its start.";
    default:
      return file + " cannot be read.";
  }
}

void CloseVolcomp(Volcomp* method) {
  dlog("CloseVolcomp: pVolComp = %lx\n", log_address(method));
  // Cleared before the delete so that no later conversion follows a dangling pointer; a different
  // active method stays in place.
  if (compensation_state().ActiveVolcomp == method) compensation_state().ActiveVolcomp = nullptr;
  delete method;
}

// Returns -1 when no method is held, otherwise whatever the method answers.
extern "C" int driver_Initialize_Vortab32(const wchar_t* file, int arm) {
  if (Volcomp* v = compensation_state().ActiveVolcomp) return v->InitializeVortab32(file, arm);
  return -1;
}
