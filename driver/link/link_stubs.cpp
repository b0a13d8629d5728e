// Placeholder bodies until the link lands; delete as functions are implemented.
#include "driver/link/transport.h"
int ControllerWrite(int, const std::string&, int, int, int) { return 0; }
int ControllerRead(int, char* buffer, int) {
  buffer[0] = 0;
  return 0;
}
void WriteComm(CommConnection*, const std::string&) {}
void RequestShortStatus() {}
void RequestKeys() {}
void RequestPosition() {}
int open_gpib_devices() { return 0; }
void open_cmm_port() {}
void open_ph9_port() {}
