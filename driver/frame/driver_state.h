// The driver's one process-wide state record.
//
// Touched only on the host's event-loop thread, so nothing here is locked.
// Members shared by several subsystems are listed flat; members one subsystem
// owns live in that subsystem's own part of the record (driver/<sub>/*_state.h).
#pragma once

#include <deque>
#include <string>

#include "driver/compensation/compensation_state.h"
#include "driver/diagnostics/host_binding.h"
#include "driver/diagnostics/log.h"
#include "driver/frame/request_state.h"
#include "driver/heads/heads_state.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/point3d.h"
#include "driver/link/link_state.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/queue_state.h"
#include "driver/replies/replies_state.h"
#include "driver/toolchange/toolchange_state.h"

struct CommConnection;

// OperationState values.
enum OperationStateValue {
  kOpIdle = 0,
  kOpStartup = 1,
  kOpMotion = 3,
  kOpReadPosition = 6,
  kOpGoManual = 7,
  kOpManualHit = 8,
  kOpHeadMove = 14,
  kOpManualScan = 17,
};

// The host binding, the link's ports and the command lists are bases, so that their subsystems
// reach them without the record and everyone else by their names.
struct DriverState : HostBinding, LinkPorts, QueueLists {
  // Requests.
  CKLVinterface* CurrentCallBack = nullptr;
  CKLVinterface* LastMoveCallBack = nullptr;
  CKLVinterface* ToolChangeCallBack = nullptr;
  int OperationState = kOpIdle;

  // Sequencing.
  int bWaitResponseAfterWrite = 1;

  // Controller and head.
  int dcc = 0;
  int bHomingActive = 0;
  int bHomed = 0;
  int bAskHomeActive = 0;
  double last_commanded_rotab = 0.0;
  double last_rotab = 0.0;
  Point3D CurrentPosition;
  Point3D commandedHeadAngles;
  Point3D reportedHeadAngles;
  int bPh9ReplyPending = 0;

  // Timer and the last key and hit lines.
  unsigned TimerId = 0;
  std::string KeyLine, HitLine;

  // The bookkeeping of the requests being worked, reset as a whole.
  RequestState request;

  // Members owned by one subsystem.
  LinkState link;
  RepliesState replies;
  MotionState motion;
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

// Drops every request without completing it (StringList, the call-back list,
// the current, last-move and tool-change call-backs) and resets the request
// bookkeeping as a whole. What the two callers keep on purpose:
// - AbortQueue leaves OperationState as it is (the state of a head rotation
//   is what the host sees) and resets the speeds last sent (CurrentSpeed,
//   LastTouchSpeed), so the next move and measurement send theirs again;
// - driver_stop_probe returns OperationState to idle and keeps the speeds
//   the controller still has;
// - both keep ErrorList, whose reports are still to be made.
void drop_requests();

// Fatal-error reset: tells the operator, then drop_requests.
void AbortQueue(const std::string& text);
void AbortQueueId(int stringId);
void AbortQueueText(const char* text);
