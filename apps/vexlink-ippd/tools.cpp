#include "apps/vexlink-ippd/tools.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "driver/host_api/bounded_file.h"

namespace ippd {
namespace {

constexpr size_t kMaxNameLength = 64;
constexpr int kMaxSlot = 999;

// Checked before any conversion to int.
bool whole_in(double v, int lo, int hi) {
  return v >= lo && v <= hi && v == std::floor(v);
}

bool legal_name(const std::string& n) {
  if (n.empty() || n.size() > kMaxNameLength) return false;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return false;
  return true;
}

bool number(const std::string& t, double& out) {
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
  if (!(maxSpeed > 1)) maxSpeed = 413.0;
  ToolParams p;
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

Tool* ToolTable::find(const std::string& name) {
  for (Tool& t : tools)
    if (t.name == name) return &t;
  return nullptr;
}

ToolTable predefined_tools(const ToolParams& params) {
  ToolTable t;
  for (const char* n : {kBaseTool, kRefTool, kNoTool, kUnDefTool})
    t.tools.push_back(make(n, 0, params));
  return t;
}

ToolTable sim_tools(const ToolParams& params) {
  ToolTable t = predefined_tools(params);
  t.tools.push_back(make("T1", 2.0, params));
  return t;
}

bool parse_tool_table(const std::string& text, ToolTable& table, std::string* why) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  auto fail = [&](const std::string& what) {
    if (why) *why = "line " + std::to_string(n) + ": " + what;
    return false;
  };
  const ToolParams params = table.tools.empty() ? default_params(0) : table.tools[0].params;
  while (std::getline(in, line)) {
    ++n;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    std::vector<double> v;
    for (size_t i = 2; i < w.size(); ++i) {
      double x;
      if (!number(w[i], x)) return fail("'" + w[i] + "' is not a number");
      v.push_back(x);
    }
    double first = 0;
    if (w[0] == "tool") {
      if (w.size() < 3 || w.size() > 6 || w.size() == 4)
        return fail("tool NAME DIAMETER [A B [SLOT]]");
      if (!legal_name(w[1])) return fail("'" + w[1] + "' is not a tool name");
      if (w[1] == kBaseTool || w[1] == kUnDefTool || w[1] == kNoTool)
        return fail(w[1] + " is predefined");
      if (!(v[0] >= 0)) return fail("the diameter must not be negative");
      if (v.size() > 3 && !whole_in(v[3], 0, kMaxSlot))
        return fail("the slot is a whole number from 1 to " + std::to_string(kMaxSlot));
      int slot = v.size() > 3 ? static_cast<int>(v[3]) : 0;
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
    } else if (w[0] == "slot") {
      if (w.size() != 5 || !number(w[1], first) || !whole_in(first, 1, kMaxSlot))
        return fail("slot N X Y Z (N a whole number from 1 to " + std::to_string(kMaxSlot) + ")");
      table.slots[static_cast<int>(first)] = {v[0], v[1], v[2]};
    } else if (w[0] == "mount") {
      if (w.size() != 4) return fail("mount X Y Z");
      double x;
      if (!number(w[1], x)) return fail("'" + w[1] + "' is not a number");
      table.mount = std::array<double, 3>{x, v[0], v[1]};
    } else {
      return fail("unknown entry '" + w[0] + "' (tool, slot, mount)");
    }
  }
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
