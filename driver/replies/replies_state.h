// Reply-owned members of the driver state.
#pragma once

#include <cstdint>
#include <string>

#include "driver/diagnostics/host_binding.h"
#include "driver/diagnostics/record_part.h"
#include "driver/host_api/point3d.h"
#include "driver/link/link_state.h"
#include "driver/queue/queue_state.h"
#include "driver/queue/request_state.h"

struct RepliesState {
  Point3D PositionHistory[6];  // newest at 0
  int ErrorCode = 0;
  int bExpectKeyReport = 0;
  int bPolledLongStatus = 0;
  int ReadoutCounter = 0;
  int PollCounter = 0;
  int PStatusCount = 0;

  // Hit and error processing.
  Point3D HitVector;
  Point3D HitPoint;
  int bStatusVectorValid = 0;
  int fDCCHitSent = 0;

  // Jog-box keys.
  int bManualScanMode = 0;
  int bResetOnStartup = 0;
  int ProbeChangeStep = 0;
};

// What the controller last reported of itself and its head, shared with the
// subsystems above (the driver record holds them flat).
struct ControllerReport {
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
};

// The part of the driver record the replies work on: theirs and what lies
// below them. The record derives from it (frame) and binds it here.
struct ReplyScope : HostBinding, LinkPorts, QueueLists, RequestSlots, ControllerReport {
  RepliesState replies;
};

extern RecordPart<ReplyScope> reply_scope_part;
inline ReplyScope& reply_scope() {
  return reply_scope_part.get();
}
