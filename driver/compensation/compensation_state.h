// Compensation-owned members of the driver state.
#pragma once

class Volcomp;

struct CompensationState {
  Volcomp* ActiveVolcomp = nullptr;  // owned; method 0 when none was configured

  // Controller axis (0..2) that carries host X, Y, Z. Set by InitializeScaleAxis;
  // the identity until then, so that an early conversion never folds two axes
  // onto one.
  unsigned char AxisIndex[3] = {0, 1, 2};
  // InitializeScaleAxis refused AxisX/AxisY/AxisZ: the default map 0, 2, 4
  // (identity, nothing negated) is in effect until the settings are fixed.
  int bAxisRefused = 0;
  // The setup dialog's test found the compensation file unusable.
  int bCompFileBad = 0;
};
