#include "driver/compensation/convert.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/compensation/compensation_state.h"
#include "driver/compensation/reply_numbers.h"
#include "driver/compensation/volcomp.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/driver_extras.h"
#include "driver/host_api/host_objects.h"
#include "driver/settings/settings.h"

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kWristUnitsToDegrees = -1.38888;
constexpr unsigned char kDefaultAxisCodes[3] = {0, 2, 4};

// Axis codes: 2 x controller axis index + negate bit.
bool axis_codes_usable(const unsigned char codes[3]) {
  bool used[3] = {false, false, false};
  for (int k = 0; k < 3; ++k) {
    if (codes[k] > 5) return false;
    int index = codes[k] >> 1;
    if (used[index]) return false;
    used[index] = true;
  }
  return true;
}

// The conversions divide by every component.
bool scale_usable(const Point3D& s) {
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(s[k]) || s[k] == 0.0) return false;
  }
  return true;
}

struct Mapping {
  int index[3];
  bool negate[3];
  Point3D scale;
};

// The map in effect: the index bytes of the last InitializeScaleAxis, the
// negate bits and scales of the settings as they are now, or the defaults
// where the settings cannot be used.
Mapping current_mapping() {
  const CompensationState& comp = compensation_state();
  const Settings& s = cfg();
  const unsigned char codes[3] = {s.AxisX, s.AxisY, s.AxisZ};
  Mapping m{};
  for (int k = 0; k < 3; ++k) {
    m.index[k] = comp.AxisIndex[k];
    m.negate[k] = comp.bAxisRefused ? false : (codes[k] & 1) != 0;
  }
  m.scale = scale_usable(s.Scale) ? s.Scale : Point3D(1.0, 1.0, 1.0);
  return m;
}

Point3D machine_to_host(const Point3D& v, const Mapping& m) {
  Point3D out;
  for (int k = 0; k < 3; ++k) out[k] = v[m.index[k]];
  for (int k = 0; k < 3; ++k) {
    if (m.negate[k]) out[k] = -out[k];
  }
  return out;
}

// The inverse of machine_to_host: host axis k goes to controller axis
// index[k]. Reading through the index table a second time would only be right
// for maps that are their own inverse; the two cyclic maps would send targets
// to the wrong axes.
Point3D host_to_machine(const Point3D& v, const Mapping& m) {
  Point3D c = v;
  for (int k = 0; k < 3; ++k) {
    if (m.negate[k]) c[k] = -c[k];
  }
  Point3D out;
  for (int k = 0; k < 3; ++k) out[m.index[k]] = c[k];
  return out;
}

// Tip offset in the machine frame, millimetres, for the compensation method.
Point3D probe_offset(CKLVtip_data* tip, double u, const Mapping& m) {
  Point3D t = tip ? tip->GetOffset(0, 0) : Point3D();
  Point3D p = t * (-kMmPerInch / u) + cfg().tipOffset;
  return host_to_machine(p, m);
}

Volcomp* active_method() {
  Volcomp* v = compensation_state().ActiveVolcomp;
  return v && v->IsActive() ? v : nullptr;
}

// The wrist reports in steps; its angles are shown to one decimal.
double round_one_decimal(double v) {
  char text[400];  // room for any double in %.1lf
  std::snprintf(text, sizeof text, "%.1lf", v);
  return std::strtod(text, nullptr);
}

void read_wrist_angles(const double values[6]) {
  ConversionContext st = conversion_context();
  Point3D& reported = st.reportedHeadAngles;
  // The controller gives B before A.
  reported.x = values[4] * kWristUnitsToDegrees;
  reported.y = values[3] * kWristUnitsToDegrees;
  if (!cfg().DSEHead) {
    reported.x = round_one_decimal(reported.x);
    reported.y = round_one_decimal(reported.y);
    return;
  }
  // The DSE wrist answers A0B0 while it cannot read itself; keep what was commanded.
  const Point3D& commanded = st.commandedHeadAngles;
  if ((reported.x == 0.0 && commanded.x != 0.0) || (reported.y == 0.0 && commanded.y != 0.0)) {
    reported.x = commanded.x;
    reported.y = commanded.y;
    dlog("CMM=%s convert(): INVALID ANGLE!! ANGLE RECEIVED AS A0B0.\n", machine_name());
  }
}

}  // namespace

double units_factor() {
  CKLVinterface* iface = conversion_context().iface;
  return iface ? iface->unitsFactor : kMmPerInch;
}

void convert(const char* reply, Point3D& out, CKLVtip_data* tip) {
  const Settings& s = cfg();
  const std::string_view text = reply ? std::string_view(reply) : std::string_view();
  double v[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // fields not in the reply stay 0.0

  if (s.ControllerMode == kModeProbeDeflection) {
    // X, Y, Z, an unused value, then the deflections dX, dY, dZ.
    parse_reply_numbers(text, v, 7);
    out = Point3D(v[0] + v[4], v[1] + v[5], v[2] + v[6]);
  } else if ((s.DSEHead || s.RDSHead) && !conversion_context().expectHitData) {
    parse_reply_numbers(text, v, 6);
    out = Point3D(v[0], v[1], v[2]);
    read_wrist_angles(v);
  } else {
    parse_reply_numbers(text, v, 3);
    out = Point3D(v[0], v[1], v[2]);
  }

  const Mapping m = current_mapping();
  const double u = units_factor();
  out = out.div(m.scale);
  const Point3D p = probe_offset(tip, u, m);
  dlog("CMM=%s convert (before comp): %lf %lf %lf \n", machine_name(), out.x, out.y, out.z);
  if (Volcomp* method = active_method()) method->CompensateFromCMM(p, &out, &out);
  out = machine_to_host(out, m);
  // u / 25.4 rather than u x 0.0393700787...: exactly 1 for a millimetre host.
  out = out * (u / kMmPerInch);
}

int to_ticks(Point3D& point, CKLVtip_data* tip) {
  const Mapping m = current_mapping();
  const double u = units_factor();
  point = point * (kMmPerInch / u);
  const Point3D p = probe_offset(tip, u, m);
  point = host_to_machine(point, m);
  dlog("CMM=%s to_ticks (before comp): %lf %lf %lf \n", machine_name(), point.x, point.y, point.z);
  if (Volcomp* method = active_method()) method->CompensateToCMM(p, &point, &point);
  dlog("CMM=%s comp %lf %lf %lf >>\n", machine_name(), point.x, point.y, point.z);
  point = point.mul(m.scale);
  return 1;
}

void InitializeScaleAxis() {
  CompensationState& comp = compensation_state();
  const Settings& s = cfg();
  unsigned char codes[3] = {s.AxisX, s.AxisY, s.AxisZ};

  comp.bAxisRefused = axis_codes_usable(codes) ? 0 : 1;
  if (comp.bAxisRefused) {
    dlog(
        "CMM=%s InitializeScaleAxis: axis settings %d, %d, %d refused (each must be 0 to 5, on "
        "three different controller axes), using 0, 2, 4\n",
        machine_name(), codes[0], codes[1], codes[2]);
    std::memcpy(codes, kDefaultAxisCodes, sizeof codes);
  }
  for (int k = 0; k < 3; ++k) comp.AxisIndex[k] = codes[k] >> 1;
  if (!scale_usable(s.Scale)) {
    dlog(
        "CMM=%s InitializeScaleAxis: scale %lf, %lf, %lf refused (every component must be a "
        "non-zero number), using 1.0\n",
        machine_name(), s.Scale.x, s.Scale.y, s.Scale.z);
  }

  const Point3D scale = current_mapping().scale;
  dlog("InitializeScaleAxis\n   axis %d, %d, %d and %d, %d, %d\n", comp.AxisIndex[0],
       comp.AxisIndex[1], comp.AxisIndex[2], codes[0], codes[1], codes[2]);
  dlog("    %lf, %lf, %lf\n", scale.x, scale.y, scale.z);
}

extern "C" void GetAxisPointMapping(int* out) {
  if (!out) return;
  const CompensationState& comp = compensation_state();
  const Settings& s = cfg();
  const unsigned char raw[3] = {s.AxisX, s.AxisY, s.AxisZ};
  for (int k = 0; k < 3; ++k) {
    out[k] = comp.AxisIndex[k];
    out[k + 3] = comp.bAxisRefused ? kDefaultAxisCodes[k] : raw[k];
  }
}

void vexlink_convert(const char* reply, double* xyz, CKLVtip_data* tip) {
  if (!xyz) return;
  Point3D p;
  convert(reply, p, tip);
  xyz[0] = p.x;
  xyz[1] = p.y;
  xyz[2] = p.z;
}

int vexlink_to_ticks(double* xyz, CKLVtip_data* tip) {
  if (!xyz) return 0;
  Point3D p(xyz[0], xyz[1], xyz[2]);
  int rc = to_ticks(p, tip);
  xyz[0] = p.x;
  xyz[1] = p.y;
  xyz[2] = p.z;
  return rc;
}
