// The rack table: the configuration text the host sends with custom command
// 1, and its parser.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/host_api/host_objects.h"
#include "driver/motion/motion_state.h"
#include "driver/toolchange/toolchange.h"
#include "driver/toolchange/toolchange_state.h"

namespace {

std::string g_text;  // kept across driver_close, parsed again at start-up
ToolConfig g_table;

// A field: leading blanks skipped, false when it does not start with a number.
bool read_number(const std::string& s, size_t at, double& out) {
  const char* begin = s.c_str() + at;
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  if (end == begin) return false;
  out = v;
  return true;
}

// Truncation towards zero that cannot overflow.
int truncated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

// The rest of the text after its next ",": with none, the same field again.
struct Cursor {
  const std::string& text;
  size_t at = 0;
  bool advance() {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) return false;
    at = comma + 1;
    return true;
  }
  const char* rest() const { return text.c_str() + at; }
};

void read_slots(Cursor& c, RackRecord& r, int rack, int announced) {
  for (int slot = 1; slot <= announced; ++slot) {
    bool more = c.advance();
    if (slot > kMaxSlots) {
      // Left out, but read over so the next rack's fields stay in place.
      if (!more) break;
      continue;
    }
    read_number(c.text, c.at, r.slotMoveValues[slot]);
    dlog("CMM=%s Str=%s, toolConfig[%d].slotMoveValues[%d]:%lf\n", machine_name(), c.rest(), rack,
         slot, r.slotMoveValues[slot]);
  }
  if (announced > kMaxSlots)
    dlog("CMM=%s rack %d announces %d slots; the table holds %d, the rest are left out\n",
         machine_name(), rack, announced, kMaxSlots);
}

void read_rack(Cursor& c, int i, double& shared) {
  RackRecord& r = g_table.racks[i];
  r.configured = 1;
  g_table.loaded = 1;
  c.advance();
  read_number(c.text, c.at, r.moveinZ);
  dlog("CMM=%s Str=%s, toolConfig[%d].moveinZ:%lf\n", machine_name(), c.rest(), i, r.moveinZ);
  c.advance();
  read_number(c.text, c.at, shared);
  r.moveWhenEmpty = truncated(shared);
  dlog("CMM=%s Str=%s, toolConfig[%d].moveWhenEmpty:%d\n", machine_name(), c.rest(), i,
       r.moveWhenEmpty);
  c.advance();
  read_number(c.text, c.at, shared);
  int announced = truncated(shared);
  r.numberOfSlots = announced > kMaxSlots ? kMaxSlots : announced;
  dlog("CMM=%s Str=%s, toolConfig[%d].numberOfSlots:%d\n", machine_name(), c.rest(), i, announced);
  read_slots(c, r, i, announced);
}

}  // namespace

const ToolConfig& tool_config() {
  return g_table;
}

const std::string& tool_config_text() {
  return g_text;
}

void load_tool_config() {
  g_table = ToolConfig{};
  std::string copy = g_text;
  Cursor c{copy};
  double shared = 0.0;
  read_number(copy, 0, shared);
  int racks = truncated(shared);
  dlog("CMM=%s numberOfToolChangers:%d\n", machine_name(), racks);
  if (racks > kMaxRacks)
    dlog("CMM=%s %d racks announced; the table holds %d, the rest are left out\n", machine_name(),
         racks, kMaxRacks);
  for (int i = 1; i <= racks && i <= kMaxRacks; ++i) read_rack(c, i, shared);
}

void set_tool_config_text(const double* values, int count) {
  g_text.clear();
  for (int i = 0; values && i < count; ++i) {
    char field[400];  // room for any double in %lf
    std::snprintf(field, sizeof field, "%lf", values[i]);
    if (i) g_text += ",";
    g_text += field;
  }
}
