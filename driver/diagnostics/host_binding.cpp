// The host binding's part of the driver record, bound by the record (frame) when it is built.
#include "driver/diagnostics/host_binding.h"

constinit RecordPart<HostBinding> host_binding_part;
