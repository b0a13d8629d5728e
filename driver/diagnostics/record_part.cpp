// What is left when a part of the driver record is read before it is bound.
#include "driver/diagnostics/record_part.h"

#include <cstdio>
#include <cstdlib>

#include "driver/diagnostics/host_binding.h"

void record_part_unbound(const char* part) {
  std::fprintf(stderr, "vexlink: %s read before the driver record was bound\n", part);
  std::abort();
}

constinit RecordPart<HostBinding> host_binding_part{"host_binding"};
