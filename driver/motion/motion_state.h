// Motion-owned members of the driver state.
#pragma once

#include "driver/host_api/point3d.h"

struct MotionState {
  double CurrentSpeed = 0.0;  // speed last sent; 0 forces the next move to send it
  int LastAcceleration = 0;
  Point3D LastTarget;
  int bMeasureMove = 0;
  double LastTouchSpeed = 0.0;  // probing speed last sent
  double LastRetract = 0.0;
  int bStopping = 0;
  int ProbeEnableState = -1;
};
