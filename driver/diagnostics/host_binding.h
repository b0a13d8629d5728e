// The host machine and interface the driver reports to. The driver record
// holds them (frame) and binds them here, so that the lower subsystems can
// tell the operator without seeing the record.
#pragma once

#include "driver/diagnostics/record_part.h"

class CKLVinterface;
class CKLVmachine;

struct HostBinding {
  CKLVmachine* HostMachine = nullptr;
  CKLVinterface* CachedInterface = nullptr;
};

extern RecordPart<HostBinding> host_binding_part;
inline HostBinding& host_binding() {
  return host_binding_part.get();
}
