// The I++ DME server's line parser and the session behind it, fed lines a
// client might send: no crash, no hang, every line answered with lines of
// the response form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "apps/vexlink-ippd/protocol.h"
#include "apps/vexlink-ippd/session.h"
#include "fuzz/ready_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vexfuzz::ReadyMachine machine;
  ippd::Session session(machine, ippd::sim_tools(ippd::default_params(0)), {});
  session.connect(vexfuzz::check_response);
  session.on_line("00001 StartSession()");
  std::string_view all(reinterpret_cast<const char*>(data), size);
  // One line per '\n' of the input, as the framing hands them over.
  while (!all.empty()) {
    size_t nl = all.find('\n');
    std::string_view line = all.substr(0, nl);
    if (line.size() <= ippd::kMaxLineLength) session.on_line(line);
    if (nl == std::string_view::npos) break;
    all.remove_prefix(nl + 1);
  }
  return 0;
}
