// The simulator's command interpreter: one command a line, the clock moved on
// between them, the machine's motion run.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/controller.h"
#include "sim/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  vex::sim::Machine machine;
  vex::sim::Controller controller(machine);
  int64_t now = 0;
  for (int lines = 0; !rest.empty() && lines < 200; ++lines) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    controller.execute(line);
    now += 50;
    controller.update(now);
    controller.short_status();
    controller.key_line();
    controller.serial_poll();
  }
  return 0;
}
