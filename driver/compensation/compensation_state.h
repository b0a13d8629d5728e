// Compensation-owned members of the driver state.
#pragma once

#include "driver/diagnostics/record_part.h"
#include "driver/host_api/point3d.h"

class CKLVinterface;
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

// The driver record holds this state and binds it here (frame), so that
// compensation needs nothing above it.
extern RecordPart<CompensationState> compensation_state_part;
inline CompensationState& compensation_state() {
  return compensation_state_part.get();
}

// What a conversion reads and writes of the rest of the record.
struct ConversionContext {
  Point3D& reportedHeadAngles;         // the wrist angles a reply carries go here
  const Point3D& commandedHeadAngles;  // kept when the wrist cannot read itself
  CKLVinterface* iface;                // units factor; null before the host binds
  bool expectHitData;                  // a hit line, which carries no wrist angles
};
ConversionContext conversion_context();
// The record's source of the context (frame, when the record is built).
void bind_conversion_context(ConversionContext (*source)());
