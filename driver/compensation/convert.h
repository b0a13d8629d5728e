// Coordinates between the host frame and controller units.
#pragma once

#include "driver/host_api/point3d.h"

class CKLVtip_data;

// Converts the position part of a controller reply into a host-frame point.
void convert(const char* reply, Point3D& out, CKLVtip_data* tip);
// Converts a host-frame point in place into controller units. Returns 1.
int to_ticks(Point3D& point, CKLVtip_data* tip);
// Host length units per inch (25.4 for a millimetre host, 1 for inches) from
// the cached interface; 25.4 when there is none.
double units_factor();
// Recomputes the axis map from AxisX/AxisY/AxisZ and logs it with the scales.
void InitializeScaleAxis();
