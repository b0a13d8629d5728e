// vexlink-host's script reader: lines and ';'-separated -e texts, each
// command checked as the host would before running it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/hostlib/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const vexhost::Command& c : vexhost::split_commands(text)) vexhost::check_command(c);
  if (auto c = vexhost::parse_command(text, 1)) vexhost::check_command(*c);
  double d, p[3];
  int i;
  vexhost::parse_number(text, d);
  vexhost::parse_int(text, i);
  vexhost::parse_point(text, p);
  return 0;
}
