// The PH9 head's line: bytes from the head (pieces separated by 0x1e, a
// timer tick after each) while the driver turns it or polls its position.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/heads/ph9.h"
#include "driver/settings/settings.h"
#include "fuzz/driver_harness.h"
#include "platform/comm/sim_devices.h"
#include "platform/host/runtime.h"

// Plays a PH9 head on a simulated COM2 against a freshly reset driver, with a GPIB peer as
// controller. The first byte picks manual mode and whether a move is requested, the next two the
// target angles. The remaining input is then sent as the head's replies.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexfuzz::Input in(data, size);
  vexfuzz::reset_driver();
  vexfuzz::GpibPeer controller;
  vexfuzz::bring_up_gpib(controller);
  vexfuzz::SerialPeer head;
  vex::comm::register_sim_serial("fuzz-ph9", &head);
  ::setenv("VEXLINK_COM2", "sim:fuzz-ph9", 1);
  uint8_t what = in.byte();
  cfg().PH9ManualMode = what & 1;
  cfg().PH9 = "COM2 4800  N,8,1";
  vex::host::default_host()->window.on_comm = [](unsigned portId, long flags) {
    return HandleCommNotification(portId, flags);
  };
  open_ph9_port();
  CKLVtip_data tip;
  // A signed byte in steps of 7.5: 0x02 gives 15, 0xff gives -7.5.
  tip.angleA = static_cast<int8_t>(in.byte()) * 7.5;
  tip.angleB = static_cast<int8_t>(in.byte()) * 7.5;
  CKLVinterface turn(11);
  if (what & 2) driver_move_ph9(&turn, &tip);
  for (int pieces = 0; !in.empty() && pieces < 64; ++pieces) {
    head.send(in.piece('\x1e'));
    vexfuzz::deliver();
    vexfuzz::tick();
  }
  for (int i = 0; i < 4; ++i) vexfuzz::tick();
  vexfuzz::reset_driver();
  // head is a local, so its registry entry must go before it is destroyed.
  vex::comm::register_sim_serial("fuzz-ph9", nullptr);
  return 0;
}
