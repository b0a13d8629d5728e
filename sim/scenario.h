// Scenario files: the machine, the part, the geometry error, the PH9 head,
// the faults and the operator's actions, in a small sectioned text format
// (see sim/README.md). Parsing is pure: text in, a Scenario or a reason out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/ph9.h"
#include "sim/workpiece.h"

namespace vex::sim {

class Controller;

struct ScenarioAction {
  enum class Kind { Jog, Key, Drives, Error, Restart, Ph9Error } kind = Kind::Jog;
  int64_t at_ms = 0;  // after the simulator's start
  Vec3 target;
  double speed = 0;
  std::string text;  // key code
  int number = 0;    // error number
  bool on = false;   // drives
  char letter = 0;   // PH9 error letter
};

struct Scenario {
  MachineConfig machine;
  bool custom_part = false;
  Workpiece part = Workpiece::default_part();
  GeometryError::Model error_model = GeometryError::Model::None;
  Vec3 scale_ppm, squareness_urad, error_offset;
  std::string grid_file;
  Vec3 grid_offset;
  // The kinematic model's functions; its squareness is squareness_urad.
  KinematicError kinematic;
  KinematicError kinematic_error() const {
    KinematicError k = kinematic;
    for (int i = 0; i < 3; ++i) k.squareness[i] = squareness_urad[i];
    return k;
  }
  Ph9Config ph9;
  bool rs232_unsolicited = true;
  int zeiss0_pad = 1, zeiss1_pad = 2;
  FaultPlan faults;
  std::vector<ScenarioAction> actions;
};

// Parses a scenario; on failure returns nullopt and sets why ("line N: ...").
std::optional<Scenario> parse_scenario(const std::string& text, std::string* why);
std::optional<Scenario> load_scenario(const std::string& path, std::string* why);

// Sets up the machine's geometry error and schedules the timed actions.
// Returns false with a reason when the grid file cannot be read.
bool apply_scenario(const Scenario& sc, Controller& ctrl, Ph9Head* ph9, int64_t start_ms,
                    std::string* why);

}  // namespace vex::sim
