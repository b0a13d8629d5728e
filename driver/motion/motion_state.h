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

  // Probing registers last sent (host length units; the force in mN).
  double LastCheckDistance = 0.0;
  double LastPrehit = 0.0;
  int LastProbingForce = -1;
  long long LastRetractSent = 0;  // controller retract value, 0.1 um
  // The programme after the controller's restart runs once while loaded.
  int bRestartProgrammeDone = 0;
};
