// The driver's one process-wide state record.
//
// Touched only on the host's event-loop thread, so nothing here is locked.
// Members shared by several subsystems are listed flat; members one subsystem
// owns live in that subsystem's own part of the record (driver/<sub>/*_state.h).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "driver/compensation/compensation_state.h"
#include "driver/diagnostics/host_binding.h"
#include "driver/diagnostics/log.h"
#include "driver/heads/heads_state.h"
#include "driver/host_api/driver_extras.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/point3d.h"
#include "driver/link/link_state.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/queue_state.h"
#include "driver/replies/replies_state.h"
#include "driver/toolchange/toolchange_state.h"

struct CommConnection;

// The record composes every subsystem's part; the shared ones are bases (through
// the replies' and motion's scopes), so that their subsystems reach them without the record
// and everyone else by their names.
struct DriverState : MotionScope {
  // Members owned by one subsystem.
  HeadsState heads;
  ToolChangeState toolchange;
  CompensationState comp;

  // Lifecycle.
  int bClosed = 0;
};

namespace state_detail {
extern DriverState* instance;  // set on first use
DriverState& first_use();
}  // namespace state_detail

// The one record. Built on first use (the attach code runs before other
// static objects); inline, since nearly every driver function asks for it.
inline DriverState& state() {
  DriverState* s = state_detail::instance;
  return s ? *s : state_detail::first_use();
}

// Back to the initial values, bound to the host's current machine again
// (tests; the library attach does the same once).
void reset_state();

// Binds the record to a host machine (HostMachine, and the log lines' name).
void bind_host_machine(CKLVmachine* machine);

// The requests the record holds, each once, in the order they are ended when
// dropped.
std::vector<CKLVinterface*> held_requests(const DriverState& s);
