// The host objects: the runtime's own substitutes for the host program's
// classes. The call-back operations record what the driver reports.
#include "driver/host_api/host_objects.h"

#include "platform/host/recorder.h"

using vex::host::Event;
using vex::host::EventKind;
using vex::host::recorder;

CKLVtip_data::CKLVtip_data(CKLVinterface* ownerInterface) : owner(ownerInterface) {}
CKLVtip_data::~CKLVtip_data() = default;
// The index is ignored: a tip has one name, just as GetOffset has one offset for whatever
// arguments it gets.
std::string CKLVtip_data::GetName(int) const {
  return name;
}
double CKLVtip_data::GetDiameter() const {
  return diameter;
}
double CKLVtip_data::GetAngleA() const {
  return angleA;
}
double CKLVtip_data::GetAngleB() const {
  return angleB;
}
Point3D CKLVtip_data::GetOffset(int, int) const {
  return offset;
}
void CKLVtip_data::SetAngleA(double a) {
  angleA = a;
}
void CKLVtip_data::SetAngleB(double b) {
  angleB = b;
}

CKLVinterface::CKLVinterface(int kind) : commandKind(kind) {}
CKLVinterface::~CKLVinterface() = default;

// Nothing in the interface changes; the call leaves only an event behind.
void CKLVinterface::SetStatusFlag(int which, int value) {
  Event e;
  e.kind = EventKind::SetStatusFlag;
  e.target = this;
  e.id = which;
  e.ints = {value};
  recorder().record(std::move(e));
}

void CKLVinterface::StorePoint(const double* xyz, const double* ijk, double rotaryAngle,
                               const double* ab, int i1, int i2, int i3, int i4, int i5, int i6,
                               int i7, int i8, int i9) {
  Event e;
  e.kind = EventKind::StorePoint;
  e.target = this;
  // The event's id carries the command kind, so a recorded point can be matched to the sort of
  // command that asked for it.
  e.id = commandKind;
  // Each array may be null, which leaves its field unset. The numbers are copied, so the caller
  // may reuse its arrays as soon as the call returns.
  if (xyz) e.xyz = std::array<double, 3>{xyz[0], xyz[1], xyz[2]};
  if (ijk) e.ijk = std::array<double, 3>{ijk[0], ijk[1], ijk[2]};
  if (ab) e.ab = std::array<double, 2>{ab[0], ab[1]};
  e.rotaryAngle = rotaryAngle;
  e.ints = {i1, i2, i3, i4, i5, i6, i7, i8, i9};
  recorder().record(std::move(e));
}

int CKLVinterface::GetCommandKind() {
  return commandKind;
}

CKLVmachine::CKLVmachine() = default;
CKLVmachine::~CKLVmachine() = default;

CKLVtool_changer* CKLVmachine::GetToolChanger(CKLVmachine* machine) {
  return machine ? machine->toolChanger : nullptr;
}

// Joins prefix and name without a separator: prefix "M1" and name "Probe" give "M1Probe". A null
// machine gives the bare name and a null name the bare prefix; the test on name is needed because
// a null pointer must not be appended to a std::string.
std::string CKLVmachine::GetDriverSection(CKLVmachine* machine, const char* name) {
  std::string section = machine ? machine->sectionPrefix : std::string();
  if (name) section += name;
  return section;
}

void CKLVmachine::StartupComplete(CKLVmachine* machine) {
  Event e;
  e.kind = EventKind::StartupComplete;
  e.target = machine;
  recorder().record(std::move(e));
}
