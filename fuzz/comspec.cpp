// The port specification of the CMM and PH9 settings ("COM2 9600  N,8,1").
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/settings/settings.h"
#include "fuzz/driver_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    vexfuzz::reset_driver();
    ready = true;
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  // Each direction gets its own copy of the text and zeroed results, so nothing written through
  // the arguments of one call reaches the next. The driver is reset only once per process.
  for (int direction = 0; direction < 2; ++direction) {
    std::string copy = text;
    int port = 0, baud = 0, parity = 0, byteSize = 0, stopBits = 0;
    ParseComSpec(copy, direction, port, baud, parity, byteSize, stopBits);
  }
  return 0;
}
