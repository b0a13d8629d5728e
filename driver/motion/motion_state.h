// Motion-owned members of the driver state.
#pragma once

#include <string>

#include "driver/diagnostics/record_part.h"
#include "driver/host_api/point3d.h"
#include "driver/link/link_state.h"
#include "driver/replies/replies_state.h"

struct MotionState {
  double CurrentSpeed = 0.0;  // speed last sent; 0 forces the next move to send it
  int LastAcceleration = 0;
  Point3D LastTarget;
  int bMeasureMove = 0;
  double LastTouchSpeed = 0.0;  // probing speed last sent
  double LastRetract = 0.0;
  int bStopping = 0;
  int ProbeEnableState = -1;

  // Probing registers last sent (host length units; the force in mN).
  double LastCheckDistance = 0.0;
  double LastPrehit = 0.0;
  int LastProbingForce = -1;
  long long LastRetractSent = 0;  // controller retract value, 0.1 um
  // The programme after the controller's restart runs once while loaded.
  int bRestartProgrammeDone = 0;
};

// The tool change under way as the moves see it; the tool changer's part of
// the record holds it (ToolChangeState).
struct ToolChangeFlags {
  int bDSEToolChange = 0;
  int bRDSToolChangeQueuing = 0;
  // Why the change stopped short (told to the operator); its completion then
  // ends the request as refused.
  std::string refusal;
};

// The part of the driver record motion works on: its own and what lies below
// it. The record derives from it (frame) and binds both here.
struct MotionScope : ReplyScope {
  LinkState link;
  MotionState motion;
};

extern RecordPart<MotionScope> motion_scope_part;
inline MotionScope& motion_scope() {
  return motion_scope_part.get();
}
extern RecordPart<ToolChangeFlags> tool_change_flags_part;
inline ToolChangeFlags& tool_change_flags() {
  return tool_change_flags_part.get();
}
