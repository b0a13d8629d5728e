// Tool-change-owned members of the driver state.
#pragma once

struct ToolChangeState {
  int bDSEToolChange = 0;
  int bRDSToolChangeQueuing = 0;
};
