/*
 * Maps numeric string ids to fixed English texts held in a constant table. find_host_string()
 * reports an unknown id as null, while host_string() builds on it and substitutes a visible
 * placeholder, so its callers always get some text.
 */
#include "platform/host/string_table.h"

#include <cstdio>

namespace vex::host {
namespace {

// The text points at a string literal, so it stays valid for the whole run and nobody has to free
// it.
struct Entry {
  int id;
  const char* text;
};

// Sorted by id. 5469 is a format with one text argument (the controller's
// own error text); every other entry is plain text.
constexpr Entry kStrings[] = {
    {509, "The compensation method could not be created."},
    {1663, "Machine Interface Setup"},
    {2182, "High"},
    {2183, "Low"},
    {2184, "Medium"},
    {2252, "Volumetric compensation could not be initialised."},
    {3705, "Communication error: the controller did not accept a command."},
    {4687, "The GPIB interface or the controller could not be opened."},
    {4691, "The machine is not homed. Home the machine now?"},
    {5036, "Even"},
    {5037, "Mark"},
    {5038, "Odd"},
    {5039, "Space"},
    {5092, "Communication"},
    {5464, "The machine drives are not engaged."},
    {5469, "Controller error: %s"},
    {5471, "Limit switch reached or move out of limits."},
    {5473, "Probe head error."},
    {5477, "Missed the part: no probe hit."},
    {5505, "The compensation data file could not be read."},
    {5507, "Machine ready."},
    {5521, "Homing in progress..."},
    {5523, "Starting the controller, please wait..."},
    {5664, "Probe system fault."},
    {5665, "Wrong hit data received from the controller."},
    {5678, "Drives not engaged: switch on the drives."},
    {5838, "Unexpected probe hit."},
    {6062, "Volumetric compensation is switched off."},
    {6063, "X, Y and Z must be assigned to different machine axes."},
    {6066, "The compensation file is invalid."},
    {6068, "The compensation file cannot be opened."},
    {16518, "None"},
};

}  // namespace

const char* find_host_string(int id) {
  // A linear scan that returns the first match; it does not depend on the sort order, but a
  // duplicate id would hide the later entry.
  for (const auto& e : kStrings)
    if (e.id == id) return e.text;
  return nullptr;
}

std::string host_string(int id) {
  // The text comes back unformatted: for 5469 the %s is still in it, and filling it in is left to
  // the caller.
  if (const char* text = find_host_string(id)) return text;
  char buf[32];
  // An id of 7, which has no entry, gives "String 7". The longest int takes 11 characters, so 19
  // with prefix and terminator fit the buffer.
  std::snprintf(buf, sizeof buf, "String %d", id);
  return buf;
}

}  // namespace vex::host
