// Entry points that belong to the frame itself.
#include "driver/frame/prologue.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_services.h"
#include "driver/settings/settings.h"

extern "C" {

// Line-validation call-back of the communication library. The line itself is
// not examined; BufferedComm doubles as the pause before the answer.
int ValidateString(char*, int& length) {
  refresh_interface();
  HostDelay(cfg().BufferedComm);
  return length != 0 ? 1 : 0;
}

void driver_send_readouts(double*, double, double*) {
  refresh_interface();
}

void driver_calibrate_probe() {
  refresh_interface();
}

void driver_wait_end() {
  refresh_interface();
}

}  // extern "C"
