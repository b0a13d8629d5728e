// Methods 11, 13, 14 and 16: set-up from their files and the corrections.
#include <new>

#include "driver/compensation/comp_files.h"
#include "driver/compensation/compensation_state.h"
#include "driver/compensation/volcomp.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"

// The first line names the kind of failure, the reason follows only when there is one so that no
// blank line appears, and the compensation-off text always closes. With kCannotOpen and an empty
// why the result is two lines.
std::string compens_failure_text(int r, const std::string& why) {
  std::string text = HostLoadString(r == errtab::kCannotOpen ? hoststr::kCompFileNotOpened
                                                             : hoststr::kCompFileInvalid);
  if (!why.empty()) text += "\n" + why;
  return text + "\n" + HostLoadString(hoststr::kCompensationOff);
}

// Method 11.

std::string vorda_read_failure(const std::string& file, int r, const std::string& why) {
  // An empty name goes to the general text instead, since this sentence would then begin with no
  // file.
  if (r == errtab::kCannotOpen && !file.empty())
    return file + " cannot be opened, here or in " + compfiles::tutor_directory() + ".";
  return compensation_read_failure(file, r, why);
}

// Reads into a local table and moves it into the member only on kReadOk, so a failed read never
// leaves a half-filled table behind. The two corrections dereference table without a test and
// therefore depend on active being 1.
int VordaStandardVolcomp::Setup(const std::string& file, int) {
  dlog("CMM=%s VordaStandardVolcomp FileName=:%s:\n", machine_name(), file.c_str());
  std::unique_ptr<errtab::Table> t(new (std::nothrow) errtab::Table);
  std::string why;
  // A failed allocation is reported like a failed read, with why left empty.
  const int r = t ? VordaReadCompFile(file, *t, &why) : errtab::kReadFailed;
  dlog("CMM=%s Vorda VordaReadCompFile results=%d\n", machine_name(), r);
  if (!why.empty()) dlog("CMM=%s Vorda %s: %s\n", machine_name(), file.c_str(), why.c_str());
  if (r != errtab::kReadOk) {
    tell_compensation_unavailable(interface, vorda_read_failure(file, r, why));
  } else {
    table = std::move(t);
  }
  active = r == errtab::kReadOk ? 1 : 0;
  return r;
}

// The offset is taken off before the table is consulted and is not put back: with volOffset.x = 10
// a reading of 110 is corrected at 100. CompensateToCMM does the reverse, correcting first and
// adding the offset last.
void VordaStandardVolcomp::CompensateFromCMM(Point3D probeOffset, Point3D* in, Point3D* out) {
  dlog("VordaStandardVolcomp Entering CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
       in->x, in->y, in->z, out->x, out->y, out->z);
  const Point3D i = *in;
  double p[3] = {i.x - volOffset.x, i.y - volOffset.y, i.z - volOffset.z}, t[3];
  probeOffset.to(t);
  errtab::correct_vorda(*table, t, p, 1);
  *out = Point3D(p);
  // When in and out are the same point, both triples here show the compensated position; the
  // reading is only in the entry line.
  dlog("VordaStandardVolcomp: exiting CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
       in->x, in->y, in->z, out->x, out->y, out->z);
}

void VordaStandardVolcomp::CompensateToCMM(Point3D probeOffset, Point3D* in, Point3D* out) {
  dlog("VordaStandardVolcomp Entering CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
       in->x, in->y, in->z, out->x, out->y, out->z);
  double p[3], t[3];
  in->to(p);
  probeOffset.to(t);
  // Direction 0 is towards the machine and 1 away from it. The grid of method 14 and the library
  // of method 12 number the directions the other way round, so the constants cannot be copied
  // between methods.
  errtab::correct_vorda(*table, t, p, 0);
  *out = Point3D(p) + volOffset;
  dlog("VordaStandardVolcomp Exiting CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
       in->x, in->y, in->z, out->x, out->y, out->z);
}

// Methods 13 and 16.

int OrvikVolcomp::read_table(const std::string& file, bool fourAxis, const char* who) {
  std::unique_ptr<errtab::Table> t(new (std::nothrow) errtab::Table);
  std::string why;
  // This start value stands when a three-axis method has no file name: the reader is not called
  // and the operator gets the cannot-open text. A four-axis set-up hands even an empty name to the
  // reader.
  int r = errtab::kCannotOpen;
  if (!t) {
    r = errtab::kReadFailed;
  } else if (!file.empty() || fourAxis) {
    r = ReadCompensationFile(file, *t, &why);
    // A file can be read without error and still hold a layout this method cannot use; that
    // becomes kBadContent, with the reason from layout_known.
    if (r == errtab::kReadOk && !errtab::layout_known(*t, fourAxis, &why)) r = errtab::kBadContent;
  }
  dlog("CMM=%s %s ReadCompensationFile results=%d\n", machine_name(), who, r);
  if (r < 0) {
    std::string text = compens_failure_text(r, why);
    dlog("CMM=%s %s", machine_name(), text.c_str());
    HostMessageBoxText(interface, text, 0, 0, 0);
  } else {
    table = std::move(t);
  }
  // Stricter than the test above: the table is kept for any result that is not negative, but
  // corrections are enabled for kReadOk alone.
  active = r == errtab::kReadOk ? 1 : 0;
  return r;
}

int OrvikVolcomp::Setup(const std::string& file, int) {
  dlog("CMM=%s ORVIK_Volcomp FileName=:%s:\n", machine_name(), file.c_str());
  return read_table(file, false, "Orvik");
}

// The model corrects (x, y, z, s); this machine has one X drive, so s = x.
void OrvikVolcomp::CompensateFromCMM(Point3D probeOffset, Point3D* in, Point3D* out) {
  dlog("OrvikVolcomp Entering CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
       in->y, in->z, out->x, out->y, out->z);
  const Point3D v = *in - volOffset;
  // The fourth element takes part in the correction only; the result is built from the first
  // three.
  double p[4] = {v.x, v.y, v.z, v.x}, t[3];
  probeOffset.to(t);
  errtab::correct_compens(*table, false, t, p, 1, compfiles::logger());
  *out = Point3D(p);
  dlog("OrvikVolcomp: exiting CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
       in->y, in->z, out->x, out->y, out->z);
}

void OrvikVolcomp::CompensateToCMM(Point3D probeOffset, Point3D* in, Point3D* out) {
  dlog("OrvikVolcomp Entering CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
       in->y, in->z, out->x, out->y, out->z);
  double p[4] = {in->x, in->y, in->z, in->x}, t[3];
  probeOffset.to(t);
  errtab::correct_compens(*table, false, t, p, 0, compfiles::logger());
  *out = Point3D(p) + volOffset;
  dlog("OrvikVolcomp Exiting CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
       in->y, in->z, out->x, out->y, out->z);
}

int PelkoVolcomp::Setup(const std::string& file, int) {
  dlog("CMM=%s PelkoVolcomp FileName=:%s:\n", machine_name(), file.c_str());
  return read_table(file, true, "Pelko");
}

// Here out is an input too: its x carries the fourth axis value and must be set by the caller.
// With volOffset.x = 5, in->x = 105 and out->x = 107, the model gets 100 and 102. If both pointers
// name one point, the fourth value equals x.
void PelkoVolcomp::CompensateFromCMM(Point3D probeOffset, Point3D* in, Point3D* out) {
  dlog("PelkoVolcomp Entering CompensateFromCMM with in=(%lf %lf %lf %lf)\n", in->x, in->y, in->z,
       out->x);
  double v[4] = {in->x - volOffset.x, in->y - volOffset.y, in->z - volOffset.z,
                 out->x - volOffset.x};
  double t[3];
  probeOffset.to(t);
  errtab::correct_compens(*table, true, t, v, 1, compfiles::logger());
  *out = Point3D(v);
  dlog("PelkoVolcomp: exiting CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
       in->y, in->z, out->x, out->y, out->z);
}

void PelkoVolcomp::CompensateToCMM(Point3D probeOffset, Point3D* in, Point3D* out) {
  // The fourth value starts empty; ARM 1 with sync data fills it.
  double v[4] = {in->x, in->y, in->z, 0.0}, t[3];
  dlog("PelkoVolcomp Entering CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
       in->y, in->z, out->x, out->y, out->z);
  probeOffset.to(t);
  errtab::correct_compens(*table, true, t, v, 0, compfiles::logger());
  // The fourth target goes back through in->x, so the caller's input changes. With v[0] = 200,
  // v[3] = 201 and an offset of 5, out->x becomes 205 and in->x 206. For a shared point that write
  // would replace the x just stored, so it is left out and x stays 205.
  const bool separate = in != out;
  *out = Point3D(v) + volOffset;
  if (separate) in->x = v[3] + volOffset.x;
  dlog("PelkoVolcomp Exiting CompensateToCMM with out=(%lf %lf %lf %lf)\n", out->x, out->y, out->z,
       in->x);
}

// Method 14.

KestraVolcomp::KestraVolcomp() : grid(new (std::nothrow) grid::CompGrid) {}

// Reads straight into the grid made by the constructor. If that allocation failed, n is 0 and the
// failure is reported as a file that cannot be opened.
int KestraVolcomp::Setup(const std::string& file, int) {
  std::string why;
  int n = grid ? ReadCompGrid(file, *grid, &why) : 0;
  dlog("CMM=%s KESTRA_Volcomp Filename=[%s], nResult=%d\n", machine_name(), file.c_str(), n);
  if (n == 1) {
    // Only logged; the rotary settings do not alter the correction made here.
    if (rotaryTablePresent && !rotaryFlag2 && grid->rotaryData)
      dlog("CMM=%s Kestra volcomp - rotab present and compmap includes rotary comp data\n",
           machine_name());
  } else {
    if (!why.empty()) dlog("CMM=%s %s refused: %s\n", machine_name(), file.c_str(), why.c_str());
    HostStatusMessageId(machine, hoststr::kCompFileUnreadable, 0, -1);
    // A result of 0 is told as cannot open, any other failure as a failed read.
    tell_compensation_unavailable(
        interface,
        compensation_read_failure(file, n == 0 ? errtab::kCannotOpen : errtab::kReadFailed, why));
  }
  active = n > 0 ? 1 : 0;
  return n;
}

// The grid works on the point as it comes; VolOffset? shifts the probe offset.
void KestraVolcomp::correct(int direction, const Point3D& probeOffset, const Point3D& in,
                            Point3D* out) {
  // Because the offset moves the probe offset and not the point, neither direction adds it back
  // afterwards. A probe offset z of -100 with volOffset.z = 20 is looked up as -120.
  const Point3D q = probeOffset - volOffset;
  // The point is copied to v and the result collected in r before out is written, so in may refer
  // to the same point as out.
  double v[4] = {in.x, in.y, in.z, 0.0}, o[3], r[4];
  q.to(o);
  grid::correct(*grid, direction, v, o, r);
  *out = Point3D(r);
}

void KestraVolcomp::CompensateFromCMM(Point3D probeOffset, Point3D* in, Point3D* out) {
  dlog("KestraVolcomp Entering CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
       in->y, in->z, out->x, out->y, out->z);
  // For the grid, 0 is from the machine and 1 is to it.
  correct(0, probeOffset, *in, out);
  dlog("KestraVolcomp: exiting CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
       in->y, in->z, out->x, out->y, out->z);
}

void KestraVolcomp::CompensateToCMM(Point3D probeOffset, Point3D* in, Point3D* out) {
  dlog("KestraVolcomp Entering CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
       in->y, in->z, out->x, out->y, out->z);
  correct(1, probeOffset, *in, out);
  dlog("KestraVolcomp Exiting CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
       in->y, in->z, out->x, out->y, out->z);
}
