/*
 * Builds the table of tools, changer racks, slot positions, mount point and head limits that the
 * session works from, and answers questions about a tool's properties. The table starts from the
 * predefined tools, and the text of a tool file is then laid over it line by line: each line is
 * cut into words, and its first word picks the parser that checks the rest and stores the result.
 * Parsers return false with a reason in why, which parse_tool_table puts behind a line number.
 * Slots are matched with their positions after the last line, so the lines may come in any order.
 */
#include "apps/vexlink-ippd/tools.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "apps/hostlib/tool_changers.h"
#include "apps/vexlink-ippd/protocol.h"
#include "driver/host_api/bounded_file.h"

namespace ippd {
namespace {

constexpr size_t kMaxNameLength = 64;
constexpr int kMaxSlot = 999;
// A head indexes in steps: a finer grid than a tenth of a degree over a full
// turn is no head's.
constexpr int kMaxHeadSteps = 3600;
constexpr double kMaxHeadDegrees = 360;

// Checked before any conversion to int.
bool whole_in(double v, int lo, int hi) {
  // NaN fails the comparisons, and the range is tested here so that the caller's cast to int
  // cannot overflow.
  return v >= lo && v <= hi && v == std::floor(v);
}

bool legal_name(const std::string& n) {
  // An empty name is refused, so a bare "id=" in a tool line is an error and does not clear the
  // id.
  if (n.empty() || n.size() > kMaxNameLength) return false;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return false;
  return true;
}

bool number(const std::string& t, double& out) {
  // from_chars skips no blanks and takes no leading "+"; it stops at the first character that does
  // not fit, so "2mm" is caught by the pointer test. It does read "inf" and "nan", hence isfinite.
  // out may have been written even when the result is false.
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

Tool make(const char* name, double diameter, const ToolParams& p) {
  Tool t;
  t.name = name;
  t.diameter = diameter;
  t.params = p;
  return t;
}

}  // namespace

ToolParams default_params(double maxSpeed) {
  // Written as a negation so that NaN falls back too. The fallback also keeps the upper limit
  // above the lower limit of 1 used below.
  if (!(maxSpeed > 1)) maxSpeed = 413.0;
  ToolParams p;
  // The starting speed must not exceed the machine's: with maxSpeed 50 it is 50, with 413 it is
  // 100.
  double goTo = std::min(100.0, maxSpeed);
  p.goToSpeed = {goTo, 1, maxSpeed, goTo};
  p.goToAccel = {200, 10, 2000, 200};
  // The controller takes touch speeds up to 800 units a minute.
  p.ptSpeed = {2, 0.1, 800.0 / 60.0, 2};
  p.ptAccel = {200, 10, 2000, 200};
  p.approach = {2, 0.1, 100, 2};
  p.search = {8, 0.1, 100, 8};
  p.retract = {1, 0, 100, 1};
  return p;
}

// Returns 0 with value filled, or an error with value untouched: 506 for a property known here but
// without data, 510 for an unknown name. The alignment comes from the caller because it depends on
// how the head stands.
int tool_property(const Tool& tool, const std::string& name, const std::array<double, 3>& alignment,
                  std::string& value) {
  if (name == "Name") {
    value = quote(tool.name);
  } else if (name == "Id") {
    if (tool.id.empty()) return 506;
    value = quote(tool.id);
  } else if (name == "AvrRadius") {
    value = format_number(tool.diameter / 2, 4);
  } else if (name == "Alignment") {
    value = format_number(alignment[0], 6) + ", " + format_number(alignment[1], 6) + ", " +
            format_number(alignment[2], 6);
  } else if (name == "CollisionVolume" || name == "AlignmentVolume") {
    // The tool table describes tips, not the bodies around them.
    return 506;
  } else {
    return 510;
  }
  return 0;
}

// The pointer goes into the tools vector, so adding a tool may invalidate it.
Tool* ToolTable::find(const std::string& name) {
  for (Tool& t : tools)
    if (t.name == name) return &t;
  return nullptr;
}

ToolTable predefined_tools(const ToolParams& params) {
  ToolTable t;
  // The order matters: the session's active_tool_ starts at index 0, and parse_tool_table takes
  // the parameters for new tools from the first entry.
  for (const char* n : {kBaseTool, kRefTool, kNoTool, kUnDefTool})
    t.tools.push_back(make(n, 0, params));
  return t;
}

ToolTable sim_tools(const ToolParams& params) {
  ToolTable t = predefined_tools(params);
  t.tools.push_back(make("T1", 2.0, params));
  return t;
}

namespace {

using Words = std::vector<std::string>;

// The numbers of w from first on; false at the first word that is none.
bool numbers_from(const Words& w, size_t first, std::vector<double>& v, std::string& bad) {
  for (size_t i = first; i < w.size(); ++i) {
    double x;
    if (!number(w[i], x)) {
      bad = "'" + w[i] + "' is not a number";
      return false;
    }
    v.push_back(x);
  }
  return true;
}

// Takes the KEY=VALUE words out of a tool line.
bool tool_options(Words& w, Tool& t, std::string& why) {
  // Options may stand anywhere in the line. Removing them leaves the positional words for
  // tool_entry to count; erase returns the next word, so the iterator advances only over words
  // that stay.
  for (auto it = w.begin(); it != w.end();) {
    if (it->rfind("id=", 0) == 0) {
      t.id = it->substr(3);
      if (!legal_name(t.id)) return why = "'" + t.id + "' is not an identifier", false;
    } else if (it->rfind("offset=", 0) == 0) {
      std::string v = it->substr(7);
      for (char& c : v) c = c == ',' ? ' ' : c;
      std::istringstream in(v);
      Words parts;
      for (std::string x; in >> x;) parts.push_back(x);
      std::vector<double> xyz;
      // The triple has to be one word without blanks. The general message replaces the one
      // numbers_from left in why.
      if (parts.size() != 3 || !numbers_from(parts, 0, xyz, why))
        return why = "offset=X,Y,Z", false;
      t.offset = {xyz[0], xyz[1], xyz[2]};
    } else {
      ++it;
      continue;
    }
    it = w.erase(it);
  }
  return true;
}

// With its options removed, "tool T2 3 90 45 4" has six words and gives v = {3, 90, 45, 4}:
// diameter, A, B, slot. Four words would be an A without its B and are refused.
bool tool_entry(Words w, ToolTable& table, const ToolParams& params, std::string& why) {
  Tool parsed;
  if (!tool_options(w, parsed, why)) return false;
  std::vector<double> v;
  if (w.size() < 3 || w.size() > 6 || w.size() == 4)
    return why = "tool NAME DIAMETER [A B [SLOT]] [offset=X,Y,Z] [id=ID]", false;
  if (!numbers_from(w, 2, v, why)) return false;
  if (!legal_name(w[1])) return why = "'" + w[1] + "' is not a tool name", false;
  if (w[1] == kBaseTool || w[1] == kUnDefTool || w[1] == kNoTool)
    return why = w[1] + " is predefined", false;
  if (!(v[0] >= 0)) return why = "the diameter must not be negative", false;
  if (v.size() > 3 && !whole_in(v[3], 0, kMaxSlot))
    return why = "the slot is a whole number from 1 to " + std::to_string(kMaxSlot), false;
  // Slot 0 means no slot, the same as leaving it out; the closing check in parse_tool_table passes
  // over it.
  int slot = v.size() > 3 ? static_cast<int>(v[3]) : 0;
  // A name already in the table is overwritten in place, keeping its position and parameters;
  // values the new line omits do not survive from the old entry.
  Tool* t = table.find(w[1]);
  if (!t) {
    table.tools.push_back(make("", 0, params));
    t = &table.tools.back();
    t->name = w[1];
  }
  t->diameter = v[0];
  t->a = v.size() > 1 ? v[1] : 0;
  t->b = v.size() > 2 ? v[2] : 0;
  t->slot = slot;
  t->offset = parsed.offset;
  t->id = parsed.id;
  return true;
}

bool rack_entry(const Words& w, ToolTable& table, std::string& why) {
  const char* form =
      "changer TYPE VERTICAL DIRECTION [DOCKING] (directions +X, -X, +Y, -Y, +Z, -Z)";
  if (w.size() < 4 || w.size() > 5 || !legal_name(w[1])) return why = form, false;
  RackSpec r;
  r.type = w[1];
  r.vertical = vexhost::workplane_direction(w[2]);
  r.direction = vexhost::workplane_direction(w[3]);
  // Halving a direction code gives its axis, so this refuses a vertical and a direction along the
  // same axis, such as +Z with -Z.
  if (r.vertical < 0 || r.direction < 0 || r.vertical / 2 == r.direction / 2)
    return why = form, false;
  if (w.size() == 5 && (!number(w[4], r.docking) || r.docking < 0))
    return why = "the docking speed is a number of mm/s", false;
  table.racks.push_back(r);
  return true;
}

bool head_entry(const Words& w, ToolTable& table, std::string& why) {
  std::vector<double> v;
  if (w.size() != 6) return why = "head AMIN AMAX BMIN BMAX STEP", false;
  if (!numbers_from(w, 1, v, why)) return false;
  HeadSpec h{v[0], v[1], v[2], v[3], v[4]};
  if (h.aMin > h.aMax || h.bMin > h.bMax || !(h.step > 0))
    return why = "the head's limits are MIN MAX and its step is above 0", false;
  // -180 to 180 in steps of 7.5 makes 48 steps and passes; in steps of 0.05 it makes 7200 and is
  // refused. Equal limits are allowed and hold that axis at one angle.
  if ((h.aMax - h.aMin) / h.step > kMaxHeadSteps || (h.bMax - h.bMin) / h.step > kMaxHeadSteps)
    return why = "the head's grid has more than " + std::to_string(kMaxHeadSteps) + " steps", false;
  // Beyond a turn each way no head reaches; AlignTool's work grows with the
  // turns along B.
  for (double limit : {h.aMin, h.aMax, h.bMin, h.bMax})
    if (std::fabs(limit) > kMaxHeadDegrees)
      return why = "the head's limits lie within -360 and 360 degrees", false;
  table.head = h;
  return true;
}

// The caller must have checked that exactly three words follow from first on, since v is indexed
// without a test. p is written only once all of them have parsed.
bool point_entry(const Words& w, size_t first, std::array<double, 3>& p, std::string& why) {
  std::vector<double> v;
  if (!numbers_from(w, first, v, why)) return false;
  p = {v[0], v[1], v[2]};
  return true;
}

// Needs at least one word. Repeated slot, mount and head lines replace the earlier value, while
// changer lines add up.
bool entry(const Words& w, ToolTable& table, const ToolParams& params, std::string& why) {
  if (w[0] == "tool") return tool_entry(w, table, params, why);
  if (w[0] == "changer") return rack_entry(w, table, why);
  if (w[0] == "head") return head_entry(w, table, why);
  double n = 0;
  if (w[0] == "slot") {
    if (w.size() != 5 || !number(w[1], n) || !whole_in(n, 1, kMaxSlot))
      return why = "slot N X Y Z (N a whole number from 1 to " + std::to_string(kMaxSlot) + ")",
             false;
    return point_entry(w, 2, table.slots[static_cast<int>(n)], why);
  }
  if (w[0] == "mount") {
    if (w.size() != 4) return why = "mount X Y Z", false;
    std::array<double, 3> p;
    if (!point_entry(w, 1, p, why)) return false;
    table.mount = p;
    return true;
  }
  return why = "unknown entry '" + w[0] + "' (tool, slot, mount, changer, head)", false;
}

}  // namespace

// On false the table keeps what the lines before the bad one put into it.
bool parse_tool_table(const std::string& text, ToolTable& table, std::string* why) {
  std::istringstream in(text);
  std::string line, what;
  int n = 0;
  auto fail = [&](const std::string& text) {
    if (why) *why = "line " + std::to_string(n) + ": " + text;
    return false;
  };
  // A copy, not a reference: tool lines grow the vector that the first entry lives in.
  const ToolParams params = table.tools.empty() ? default_params(0) : table.tools[0].params;
  while (std::getline(in, line)) {
    ++n;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    Words w;
    for (std::string s; words >> s;) w.push_back(s);
    if (!w.empty() && !entry(w, table, params, what)) return fail(what);
  }
  // Checked at the end because a tool line may come before the line that places its slot.
  for (const Tool& t : table.tools)
    if (t.slot && !table.slots.count(t.slot))
      return fail("tool " + t.name + ": slot " + std::to_string(t.slot) + " has no position");
  return true;
}

bool load_tool_table(const std::string& path, ToolTable& table, std::string* why) {
  // A table of a few hundred short lines; anything near the limits is not one.
  const vex::files::Limits limits{1 << 20, 1024};
  std::string text;
  vex::files::Outcome read = vex::files::read_bounded(path, limits, &text);
  if (!read.ok()) {
    if (why) *why = read.why;
    return false;
  }
  if (parse_tool_table(text, table, why)) return true;
  if (why) *why = vex::files::printable(*why);  // it may quote the file's bytes
  return false;
}

}  // namespace ippd
