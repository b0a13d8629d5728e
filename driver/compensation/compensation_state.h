// Compensation-owned members of the driver state.
#pragma once

class Volcomp;

struct CompensationState {
  Volcomp* ActiveVolcomp = nullptr;  // owned; method 0 when none was configured
};
