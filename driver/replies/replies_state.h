// Reply-owned members of the driver state.
#pragma once

#include <cstdint>

#include "driver/host_api/point3d.h"

struct RepliesState {
  Point3D PositionHistory[6];  // newest at 0
  int ErrorCode = 0;
  int bExpectKeyReport = 0;
  int bPolledLongStatus = 0;
  int ReadoutCounter = 0;
  int PollCounter = 0;
  int PStatusCount = 0;

  // Hit and error processing.
  Point3D HitVector;
  Point3D HitPoint;
  int bStatusVectorValid = 0;
  int fDCCHitSent = 0;

  // Jog-box keys.
  int bManualScanMode = 0;
  int bResetOnStartup = 0;
  int ProbeChangeStep = 0;
};
