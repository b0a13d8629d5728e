// The pure readers of the controller's reply lines, and the number reader of
// position replies, on any bytes.
#include "driver/replies/reply_lines.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/compensation/reply_numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  unsigned sink = 0;
  sink += static_cast<int>(replies::classify_line(line));
  sink += static_cast<int>(replies::short_status_event(line, size & 1));
  sink += replies::short_status_rotation_done(line);
  sink += replies::status_probe_fault(line) + replies::status_in_manual(line) +
          replies::status_probe_touched(line);
  sink += static_cast<int>(replies::classify_hit_reply(line));
  sink += static_cast<unsigned>(replies::reply_number(line));
  if (size > 0) sink += replies::hit_direction(line[0]).has_value();
  double v[7];
  sink += parse_reply_numbers(line, v, 7);
  // Keeps the calls from being optimised away.
  asm volatile("" : : "r"(sink));
  return 0;
}
