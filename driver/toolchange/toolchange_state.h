// Tool-change-owned members of the driver state.
#pragma once

#include <string>

struct ToolChangeState {
  int bDSEToolChange = 0;
  int bRDSToolChangeQueuing = 0;
  // The change being worked, for the operator when it is cut off: the
  // 1-based slots (0: none) and how far the sequencer got.
  int dropSlot = 0;
  int pickSlot = 0;
  int dropSent = 0;
  int pickSent = 0;
  // Why the change stopped short (told to the operator); its completion then
  // ends the request as refused.
  std::string refusal;
};
