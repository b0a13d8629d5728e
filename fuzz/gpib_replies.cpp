// GPIB replies and status bytes: each piece (separated by 0x1e) is one
// serial-poll byte followed by the reply to the next read; the driver works a
// position read and a measurement meanwhile. A read with nothing left times
// out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/settings/settings.h"
#include "fuzz/driver_harness.h"
#include "platform/host/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexfuzz::Input in(data, size);
  vexfuzz::reset_driver();
  vexfuzz::GpibPeer peer;
  uint8_t what = in.byte();
  cfg().ControllerMode = 1 + (what & 3);
  cfg().DSEHead = (what >> 2) & 1;
  cfg().ignorePrismoErrors = (what >> 3) & 1;
  vexfuzz::bring_up_gpib(peer);
  DriverState& s = state();
  s.dcc = (what >> 4) & 1;
  s.bHomed = 1;
  for (int pieces = 0; !in.empty() && pieces < 64; ++pieces) {
    std::string_view piece = in.piece('\x1e');
    peer.polls.push_back(piece.empty() ? 0 : static_cast<uint8_t>(piece[0]));
    peer.replies.emplace_back(piece.empty() ? piece : piece.substr(1));
  }
  CKLVtip_data* tip = &vex::host::default_host()->tip;
  CKLVinterface measure(6), read(0);
  if (what & 0x20) {
    double xyz[3] = {10, 20, -30}, ijk[3] = {0, 0, 1};
    driver_measure_point(&measure, xyz, ijk, tip, 50, 2, 3, 1, 6);
  }
  if (what & 0x40) driver_read_position(&read, tip);
  for (size_t i = 0; i < peer.replies.size() + 8 && i < 80; ++i) vexfuzz::tick();
  vexfuzz::reset_driver();
  return 0;
}
