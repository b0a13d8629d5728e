// Position and hit conversion in every mode and wrist setting: the first
// bytes choose the controller mode, the wrist, the axis codes, the scales and
// the units; the rest is the reply line.
#include "driver/compensation/convert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/frame/driver_state.h"
#include "driver/settings/settings.h"
#include "fuzz/driver_harness.h"
#include "platform/host/runtime.h"

namespace {

double scale_from(uint8_t b) {
  static const double kScales[] = {1.0, -1.0, 0.0, 0.5, 1e-300, 1e300, 25.4, 2.0};
  return kScales[b & 7];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    vexfuzz::reset_driver();
    ready = true;
  }
  vexfuzz::Input in(data, size);
  Settings& c = cfg();
  uint8_t mode = in.byte();
  c.ControllerMode = 1 + (mode & 3);
  c.DSEHead = (mode >> 2) & 1;
  c.RDSHead = (mode >> 3) & 1;
  state().request.bExpectHitData = (mode >> 4) & 1;
  c.AxisX = in.byte() % 8;
  c.AxisY = in.byte() % 8;
  c.AxisZ = in.byte() % 8;
  uint8_t scales = in.byte();
  c.Scale = Point3D(scale_from(scales), scale_from(scales >> 3), scale_from(scales >> 5));
  InitializeScaleAxis();
  DriverState& s = state();
  vex::host::DefaultHost* host = vex::host::default_host();
  host->interface.unitsFactor = (mode & 0x20) ? 1.0 : 25.4;
  s.CachedInterface = (mode & 0x40) ? &host->interface : nullptr;
  std::string reply(in.rest());
  Point3D out;
  convert(reply.c_str(), out, (mode & 0x80) ? &host->tip : nullptr);
  Point3D back = out;
  to_ticks(back, (mode & 0x80) ? &host->tip : nullptr);
  return 0;
}
