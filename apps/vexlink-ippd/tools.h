// The server's tool model: the tools it knows,
// their tips, head angles and tool-changer slots, and their GoToPar and
// PtMeasPar parameters with Min/Max/Act/Def.
//
// Tool table file, one entry per line, '#' starts a comment:
//   tool NAME DIAMETER [A B [SLOT]] [offset=X,Y,Z] [id=ID]
//                                     a tool: tip diameter (mm), head angles
//                                     (degrees), rack slot (1-based; 0 none),
//                                     the tip centre from the head (mm) at
//                                     those angles, the tool's identifier
//   slot N X Y Z                      rack slot N's position (mm)
//   mount X Y Z                       safe point before and after a change
//   changer TYPE VERTICAL DIRECTION [DOCKING]
//                                     a rack: the driver's changer type, its
//                                     vertical and the direction along it
//                                     (+X .. -Z), docking speed (mm/s)
//   head AMIN AMAX BMIN BMAX STEP     the motorised head's angles (degrees)
// Names and identifiers hold letters, digits, '_', '-' and '.', at most 64
// characters.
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
  std::string name, id;
  double diameter = 0;
  double a = 0, b = 0;
  int slot = 0;
  std::array<double, 3> offset{};  // the tip centre from the head at a, b (mm)
  ToolParams params;
  bool can_measure() const { return name != "NoTool"; }
};

constexpr const char* kBaseTool = "BaseTool";
constexpr const char* kRefTool = "RefTool";
constexpr const char* kNoTool = "NoTool";
constexpr const char* kUnDefTool = "UnDefTool";

struct RackSpec {
  std::string type;
  int vertical = 0, direction = 0;  // the driver's direction codes
  double docking = 0;               // mm/s; 0: the driver's own
};

// The angles a motorised head can turn to: a grid of step degrees from the
// minimum, within the limits.
struct HeadSpec {
  double aMin = 0, aMax = 105, bMin = -180, bMax = 180, step = 7.5;
};

struct ToolTable {
  // The predefined tools first (BaseTool, RefTool, NoTool, UnDefTool), then
  // the file's, in file order.
  std::vector<Tool> tools;
  std::map<int, std::array<double, 3>> slots;
  std::optional<std::array<double, 3>> mount;
  std::vector<RackSpec> racks;
  HeadSpec head;

  Tool* find(const std::string& name);
};

// The predefined tools alone, every one with params.
ToolTable predefined_tools(const ToolParams& params);
// The simulator's table: the predefined tools and the demo's 2 mm ball "T1".
ToolTable sim_tools(const ToolParams& params);

// A tool's own property that is no parameter block (Name, Id, AvrRadius,
// Alignment), as GetProp answers it: 0 and the value between the brackets,
// 506 for what the table holds nothing about, 510 for no such property.
// alignment is the tool's shaft away from the surface, in the client's
// system.
int tool_property(const Tool& tool, const std::string& name, const std::array<double, 3>& alignment,
                  std::string& value);

// Adds the entries of a tool table file's text to table. On failure returns
// false and sets why ("line N: ...").
bool parse_tool_table(const std::string& text, ToolTable& table, std::string* why);
bool load_tool_table(const std::string& path, ToolTable& table, std::string* why);

}  // namespace ippd
