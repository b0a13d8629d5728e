// The bookkeeping of the requests being worked: deadlines of the waits, the
// hits asked for and awaited, the expectations of the RS-232 conversation,
// the error being reported. An abort and a stop drop the requests, so they
// reset this record as a whole (reset_request); nothing of it may outlive the
// requests it belonged to.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "driver/host_api/driver_extras.h"

class CKLVinterface;

struct RequestState {
  // Deadlines of the sequencer's waits (0: no wait running).
  long long WaitUntil = 0;
  long long MoveStartUntil = 0;
  long long ToolSettleUntil = 0;
  // A measurement waiting for its hit: since when, and since when the
  // machine stands still (0: not yet seen).
  long long HitWaitSince = 0;
  long long HitStandstillSince = 0;

  // Hits: probing moves sent whose hit has not come, whether a hit is taken.
  int SentHitCount = 0;
  int bReadyForHit = 1;
  int HitAttemptCount = 0;
  int FirstWaitEnd = 1;
  // The end-of-move pauses in force (the settings' values between requests).
  double PreWaitendDelayNow = 0.0;
  double WaitEndIntervalNow = 0.0;
  int bProbeChangeActive = 0;
  int ErrorKind = 0;  // 0 none, 1 unexpected hit, 2 missed part

  // What the RS-232 conversation expects next.
  int bExpectErrorCode = 0;
  int bExpectErrorText = 0;
  int bExpectHitStatus = 0;
  int bExpectHitData = 0;
  int64_t HitDataAskedAt = 0;  // when "D12" last went out for the awaited hit
  int HitDataAsks = 0;
};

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

// The single requests pending, one of each kind at a time. Each is completed
// from its own slot, so that a request of another kind that comes before it
// is done neither loses it nor receives its answer (single_requests.h).
struct SingleRequests {
  CKLVinterface* Read = nullptr;        // a position read waiting for the next position
  CKLVinterface* GoManual = nullptr;    // a change to manual mode waiting for WaitEnd:
  CKLVinterface* ManualHit = nullptr;   // waiting for the operator's hit
  CKLVinterface* ManualScan = nullptr;  // receiving every position until its end
  CKLVinterface* HeadTurn = nullptr;    // a head rotation waiting for its end

  std::array<CKLVinterface*, 5> all() const {
    return {Read, GoManual, ManualHit, ManualScan, HeadTurn};
  }
};

// The requests being worked and their bookkeeping. The driver record holds
// them flat (frame), so that the subsystems above the queue keep their names.
struct RequestSlots {
  // The latest single request (or move): what the logs and the host see as
  // current. The completions take theirs from Single.
  CKLVinterface* CurrentCallBack = nullptr;
  SingleRequests Single;
  CKLVinterface* LastMoveCallBack = nullptr;
  CKLVinterface* ToolChangeCallBack = nullptr;
  int OperationState = kOpIdle;
  int bWaitResponseAfterWrite = 1;  // sequencing
  // The bookkeeping of the requests being worked, reset as a whole.
  RequestState request;
};

// Both are the driver record's work (frame), which composes what they reset;
// the queue calls them through the hooks the record sets when it is built.
// Drops every request without completing it (StringList, the call-back list,
// the current, last-move and tool-change call-backs) and resets the request
// bookkeeping as a whole. What the two callers keep on purpose:
// - AbortQueue leaves OperationState as it is (the state of a head rotation
//   is what the host sees) and resets the speeds last sent (CurrentSpeed,
//   LastTouchSpeed), so the next move and measurement send theirs again;
// - driver_stop_probe returns OperationState to idle and keeps the speeds
//   the controller still has;
// - both keep ErrorList, whose reports are still to be made.
// Each request dropped is ended with why (end_request); returns how many.
struct EndReason;
int drop_requests(const EndReason& why);

// Fatal-error reset: tells the operator, then drop_requests; an abort that
// finds no request tells the host's listener once with no call-back. cause
// is a VEXLINK_END_* (driver_extras.h); the Id form passes the string id on.
void AbortQueue(const std::string& text, int cause = VEXLINK_END_ABORTED);
void AbortQueueId(int stringId, int cause = VEXLINK_END_ABORTED);
void AbortQueueText(const char* text, int cause = VEXLINK_END_ABORTED);

struct RequestDropHooks {
  int (*drop)(const EndReason& why) = nullptr;    // drop_requests
  void (*abort)(const EndReason& why) = nullptr;  // the AbortQueue forms
};
void set_request_drop_hooks(const RequestDropHooks& hooks);
