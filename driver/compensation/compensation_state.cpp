// The compensation's part of the driver record and its view of the rest,
// bound by the record (frame) when it is built.
#include "driver/compensation/compensation_state.h"

constinit RecordPart<CompensationState> compensation_state_part;

namespace {
using ConversionSource = ConversionContext (*)();
constinit ConversionSource g_conversion_source = nullptr;
}  // namespace

void bind_conversion_context(ConversionContext (*source)()) {
  g_conversion_source = source;
}

ConversionContext conversion_context() {
  return g_conversion_source();
}
