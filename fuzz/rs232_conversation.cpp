// The RS-232 conversation: a stream of controller lines into
// HandleCommNotification, with the driver in a state chosen by the first
// bytes (a measurement or a position read waiting, DCC, what the
// conversation expects next). Pieces are separated by 0x1e; a timer tick
// follows each.
#include <cstddef>
#include <cstdint>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "fuzz/driver_harness.h"
#include "platform/host/runtime.h"

namespace {

void set_up(vexfuzz::Input& in, CKLVinterface& measure, CKLVinterface& read) {
  DriverState& s = state();
  CKLVtip_data* tip = &vex::host::default_host()->tip;
  uint8_t what = in.byte();
  s.dcc = what & 1;
  s.bHomed = 1;
  if (what & 2) {
    double xyz[3] = {10, 20, -30}, ijk[3] = {0, 0, 1};
    driver_measure_point(&measure, xyz, ijk, tip, 50, 2, 3, 1, 6);
  }
  if (what & 4) driver_read_position(&read, tip);
  uint8_t expect = in.byte();
  s.request.bExpectErrorCode = expect & 1;
  s.request.bExpectErrorText = (expect >> 1) & 1;
  s.request.bExpectHitStatus = (expect >> 2) & 1;
  s.request.bExpectHitData = (expect >> 3) & 1;
  s.replies.bExpectKeyReport = (expect >> 4) & 1;
  s.replies.bPolledLongStatus = (expect >> 5) & 1;
  s.request.SentHitCount = (expect >> 6) & 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexfuzz::Input in(data, size);
  vexfuzz::reset_driver();
  vexfuzz::SerialPeer peer;
  vexfuzz::bring_up_rs232(peer);
  CKLVinterface measure(6), read(0);
  set_up(in, measure, read);
  for (int pieces = 0; !in.empty() && pieces < 64; ++pieces) {
    peer.send(in.piece('\x1e'));
    vexfuzz::deliver();
    vexfuzz::tick();
  }
  for (int i = 0; i < 4; ++i) vexfuzz::tick();
  vexfuzz::reset_driver();
  return 0;
}
