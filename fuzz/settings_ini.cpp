// The settings store's INI files: the input is the machine store, read back
// through the store's interface, then written to (which re-reads it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "driver/host_api/registry.h"
#include "fuzz/driver_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexfuzz::init_process();
  const std::string dir = std::getenv("VEXLINK_CONFIG_DIR");
  {
    std::ofstream f(dir + "/machine.ini", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  RegReset();
  for (const char* name : {"CMM", "RS232CMM", "Version", "DebugFile", ""}) {
    RegGetString("ZEISS", name, "default");
    RegGetString("", name, "default");
    RegHasValue("ZEISS", name);
  }
  RegHasKey("ZEISS");
  RegPutString("ZEISS", "CMM", "COM2 9600  N,8,1", false);
  if (RegGetString("ZEISS", "CMM", "") != "COM2 9600  N,8,1") abort();
  RegReset();
  return 0;
}
