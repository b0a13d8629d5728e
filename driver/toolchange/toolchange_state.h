// Tool-change-owned members of the driver state.
#pragma once

#include "driver/diagnostics/record_part.h"
#include "driver/motion/motion_state.h"

struct ToolChangeState : ToolChangeFlags {
  // The change being worked, for the operator when it is cut off: the
  // 1-based slots (0: none) and how far the sequencer got.
  int dropSlot = 0;
  int pickSlot = 0;
  int dropSent = 0;
  int pickSent = 0;
};

// The driver record holds it and binds it here (frame).
extern RecordPart<ToolChangeState> tool_change_state_part;
inline ToolChangeState& tool_change_state() {
  return tool_change_state_part.get();
}
