// A small host program built only against an installed vexlink: its headers
// and its pkg-config file. It links the driver and the host runtime, starts
// the driver on the controller line named by VEXLINK_COM1 (a running
// vexlink-sim), reads the position after the start-up and prints it.
#include <cstdio>
#include <cstdlib>

#include "driver/frame/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/registry.h"
#include "platform/host/event_loop.h"
#include "platform/host/runtime.h"

namespace {

// The call-back of the position read.
class PositionRead : public CKLVinterface {
 public:
  void StorePoint(const double* xyz, const double*, double, const double*, int, int, int, int, int,
                  int, int, int, int) override {
    for (int i = 0; i < 3; ++i) position[i] = xyz[i];
    done = true;
  }
  double position[3] = {0, 0, 0};
  bool done = false;
};

}  // namespace

int main() {
  vex::host::DefaultHost& host = vex::host::install_default_host();
  host.window.on_comm = [](unsigned port, long flags) {
    return HandleCommNotification(port, flags);
  };
  std::printf("%ls\n", driver_get_version());

  driver_add_entries();
  RegPutString("ZEISS", "RS232CMM", "1", false);
  RegPutString("ZEISS", "CMM", "COM1 9600  N,8,1", false);
  driver_initialize();

  // Queued behind the start-up programme and the homing run.
  PositionRead read;
  driver_read_position(&read, &host.tip);
  if (!vex::loop::run_until([&] { return read.done; }, 60000)) {
    std::printf("no position within 60 s\n");
    driver_close();
    return 1;
  }
  std::printf("position %.3f %.3f %.3f\n", read.position[0], read.position[1], read.position[2]);
  driver_close();
  return 0;
}
