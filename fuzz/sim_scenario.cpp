// The simulator's scenario files, parsed and applied to a fresh controller.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/controller.h"
#include "sim/machine.h"
#include "sim/ph9.h"
#include "sim/scenario.h"

// Parses the input as a scenario and, only if that succeeds, applies it to a newly built machine,
// controller and PH9 head.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  auto sc = vex::sim::parse_scenario(text, &why);
  if (!sc) return 0;
  // Built anew per input, so no scenario's effects reach the next.
  vex::sim::Machine machine;
  vex::sim::Controller controller(machine);
  vex::sim::Ph9Head ph9;
  vex::sim::apply_scenario(*sc, controller, &ph9, 0, &why);
  return 0;
}
