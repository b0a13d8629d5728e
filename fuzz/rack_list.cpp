// The rack table of custom command 1: the input read as doubles (8 bytes
// each), handed to the driver and parsed into the table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/frame/driver_exports.h"
#include "driver/toolchange/toolchange.h"
#include "fuzz/driver_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    vexfuzz::reset_driver();
    ready = true;
  }
  std::vector<double> values(size / sizeof(double));
  if (!values.empty()) std::memcpy(values.data(), data, values.size() * sizeof(double));
  int* ints = nullptr;
  double* doubles = nullptr;
  int intCount = 0, doubleCount = 0;
  driver_execute_custom_command(1, nullptr, 0, values.empty() ? nullptr : values.data(),
                                static_cast<int>(values.size()), &ints, intCount, &doubles,
                                doubleCount);
  load_tool_config();
  return 0;
}
