// The server's tool model: the tools it knows,
// their tips, head angles and tool-changer slots, and their GoToPar and
// PtMeasPar parameters with Min/Max/Act/Def.
//
// Tool table file, one entry per line, '#' starts a comment:
//   tool NAME DIAMETER [A B [SLOT]]   a tool: tip diameter (mm), head angles
//                                     (degrees), rack slot (1-based; 0 none)
//   slot N X Y Z                      rack slot N's position (mm)
//   mount X Y Z                       safe point before and after a change
// Names hold letters, digits, '_', '-' and '.', at most 64 characters.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ippd {

struct Param {
  double act = 0, min = 0, max = 0, def = 0;
};

struct ToolParams {
  Param goToSpeed, goToAccel;  // mm/s, mm/s^2
  Param ptSpeed, ptAccel, approach, search, retract;
};

// Parameters of every tool, for a machine whose top speed is maxSpeed mm/s.
ToolParams default_params(double maxSpeed);

struct Tool {
  std::string name;
  double diameter = 0;
  double a = 0, b = 0;
  int slot = 0;
  ToolParams params;
  bool can_measure() const { return name != "NoTool"; }
};

constexpr const char* kBaseTool = "BaseTool";
constexpr const char* kRefTool = "RefTool";
constexpr const char* kNoTool = "NoTool";
constexpr const char* kUnDefTool = "UnDefTool";

struct ToolTable {
  // The predefined tools first (BaseTool, RefTool, NoTool, UnDefTool), then
  // the file's, in file order.
  std::vector<Tool> tools;
  std::map<int, std::array<double, 3>> slots;
  std::optional<std::array<double, 3>> mount;

  Tool* find(const std::string& name);
};

// The predefined tools alone, every one with params.
ToolTable predefined_tools(const ToolParams& params);
// The simulator's table: the predefined tools and the demo's 2 mm ball "T1".
ToolTable sim_tools(const ToolParams& params);

// Adds the entries of a tool table file's text to table. On failure returns
// false and sets why ("line N: ...").
bool parse_tool_table(const std::string& text, ToolTable& table, std::string* why);
bool load_tool_table(const std::string& path, ToolTable& table, std::string* why);

}  // namespace ippd
