// The I++ DME server's tool table, parsed, then put to use by a session:
// every tool listed, found, changed to and asked for its parameters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "apps/vexlink-ippd/session.h"
#include "apps/vexlink-ippd/tools.h"
#include "fuzz/ready_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ippd::ToolTable table = ippd::predefined_tools(ippd::default_params(0));
  std::string why;
  if (!ippd::parse_tool_table(text, table, &why)) {
    if (why.rfind("line ", 0) != 0) std::abort();  // says where
    return 0;
  }
  for (const ippd::Tool& t : table.tools)
    if (t.slot && !table.slots.count(t.slot)) std::abort();
  static vexfuzz::ReadyMachine machine;
  std::vector<std::string> names;
  for (const ippd::Tool& t : table.tools) names.push_back(t.name);
  ippd::Session session(machine, std::move(table), {});
  session.connect(vexfuzz::check_response);
  session.on_line("00001 StartSession()");
  session.on_line("00002 EnumTools()");
  for (const std::string& n : names) {
    session.on_line("00003 FindTool(\"" + n + "\")");
    session.on_line("00004 ChangeTool(\"" + n + "\")");
    session.on_line("00005 GetProp(Tool.Name(), Tool.PtMeasPar.Retract())");
    session.on_line("00006 ClearAllErrors()");
  }
  return 0;
}
