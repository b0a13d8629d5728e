// DSE and RDS wrists: the controller rotation and the checks that end it.
#include <cmath>
#include <cstdio>
#include <string>

#include "driver/compensation/convert.h"
#include "driver/diagnostics/log.h"
#include "driver/heads/heads_state.h"
#include "driver/heads/ph9.h"
#include "driver/heads/ph9_internal.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/request_kinds.h"
#include "driver/link/link.h"
#include "driver/motion/motion_state.h"
#include "driver/profile/profile.h"
#include "driver/queue/command_queue.h"
#include "driver/queue/prologue.h"
#include "driver/replies/replies.h"
#include "driver/replies/reply_lines.h"
#include "driver/replies/single_requests.h"
#include "driver/settings/settings.h"

namespace {

// Degrees to wrist units in the rotation command.
constexpr double kDegreesToWristUnits = 0.7200046080294914;
// A rotation takes seconds; one that has not ended after this never will.
constexpr int64_t kMaxRotationMs = 60000;

using replies::status_char;
using replies::status_in_manual;

// Standstill in the second status form: "_" at 1, or (ignorePrismoErrors)
// anything but "@" at 15.
bool stopped_in_status2() {
  std::string t = status2_text();
  return (cfg().ignorePrismoErrors && status_char(t, 15) != '@') || status_in_manual(t);
}

CKLVtip_data* active_tip() {
  CKLVinterface* iface = motion_scope().CachedInterface;
  return iface ? iface->GetActiveTip() : nullptr;
}

// The position request for the read that follows at once. Queued behind other
// items (the homing programme) it would go out long after that read and its
// answer would be taken by another; with empty lists the queued write goes
// out at once.
void request_head_angles() {
  MotionScope& s = motion_scope();
  if (s.StringList.empty() && s.ErrorList.empty()) {
    QueueWrite(s.ControllerUnit, "D17\r\n", 0, WriteMode::ShortStatus, 0);
    return;
  }
  ControllerSend(s.ControllerUnit, "D17\r\n", WriteMode::ShortStatus, Reply::Awaited);
  s.bForceSerialPoll = 1;
}

// Reads the wrist's angles into reportedHeadAngles (through convert).
void read_head_angles() {
  MotionScope& s = motion_scope();
  HostDelay(500);
  request_head_angles();
  char reply[200];
  ControllerReadOrEmpty(s.ControllerUnit, reply, 199);
  Point3D position;
  convert(reply, position, active_tip());
}

// A rotation queued behind the one waited for took its request's place (the
// earlier request was ended as replaced): this wait has no request of its own.
bool later_rotation_queued() {
  for (const QueueItem& item : motion_scope().StringList)
    if (item.kind == ItemKind::WaitDseMoveDone || item.kind == ItemKind::WaitRdsMoveDone)
      return true;
  return false;
}

// Completes the rotation's request when it is a head rotation.
void complete(const char* which) {
  MotionScope& s = motion_scope();
  if (later_rotation_queued()) return;  // its own wait completes the later one
  heads_state().wristWaitSince = 0;
  CKLVinterface* cb = s.Single.HeadTurn;
  if (!cb || cb->GetCommandKind() != kKindHeadTurn) return;
  dlog("CMM=%s %s HEAD store_point: %lx. A=%10.4lf, B=%10.4lf\n", machine_name(), which,
       log_address(cb), s.reportedHeadAngles.x, s.reportedHeadAngles.y);
  take_single(SingleKind::HeadTurn);
  double xyz[3], ab[2] = {s.reportedHeadAngles.x, s.reportedHeadAngles.y};
  s.CurrentPosition.to(xyz);
  cb->StorePoint(xyz, nullptr, s.last_rotab, ab, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// diff2 is only worked out when diff1 passes; a difference equal to the
// limit fails.
bool angles_accepted(double& diff1, double& diff2) {
  const MotionScope& s = motion_scope();
  double limit = cfg().MaxDSERotationErr;
  diff1 = s.commandedHeadAngles.x - s.reportedHeadAngles.x;
  diff2 = 0.0;
  if (!s.Single.HeadTurn || later_rotation_queued() || limit == 0.0) return true;
  if (!(std::fabs(diff1) < limit)) return false;
  diff2 = s.commandedHeadAngles.y - s.reportedHeadAngles.y;
  return std::fabs(diff2) < limit;
}

}  // namespace

namespace wrist {

void start_rotation(CKLVinterface* callBack, CKLVtip_data* tip, int dccAtCall) {
  MotionScope& s = motion_scope();
  const Settings& c = cfg();
  hold_single(SingleKind::HeadTurn, callBack);
  AddString(ItemKind::WaitStopped, 0);
  QueueWrite(s.ControllerUnit, "D0,1\r\n", s.bWaitResponseAfterWrite, WriteMode::ShortStatus, 0);
  double sign = c.UseCmmForPH9 ? 1.0 : -1.0;
  double a = sign * kDegreesToWristUnits * tip->GetAngleA();
  double b = sign * kDegreesToWristUnits * tip->GetAngleB();
  char command[160];
  std::snprintf(command, sizeof command, "D0,2\r\nG96\r\nD001\r\nG02A%04.2lfB%04.2lf\r\nG00\r\n", a,
                b);
  QueueWrite(s.ControllerUnit, command, s.bWaitResponseAfterWrite, WriteMode::Position, 0);
  s.OperationState = kOpHeadMove;
  heads_state().wristWaitSince = vex::clock::now_ms();
  QueueWait(1.0);
  // Over RS-232 without UseCmmForPH9 the short status reports the end.
  if (!(c.UseCmmForPH9 == 0 && replies_as_lines()))
    AddString(c.DSEHead ? ItemKind::WaitDseMoveDone : ItemKind::WaitRdsMoveDone, 0);
  if (dccAtCall == 0) {
    AddString(ItemKind::GoManual, 0);
    QueueWrite(s.ControllerUnit, "D2\r\n", s.bWaitResponseAfterWrite, WriteMode::ShortStatus, 0);
  }
}

void tick() {
  MotionScope& s = motion_scope();
  if (!heads_state().wristWaitSince) return;
  if (s.OperationState != kOpHeadMove && !s.Single.HeadTurn) {
    heads_state().wristWaitSince = 0;
    return;
  }
  int64_t waited = vex::clock::now_ms() - heads_state().wristWaitSince;
  if (waited < kMaxRotationMs) return;
  dlog("CMM=%s Wrist rotation not ended after %lld ms. Queue aborted.\n", machine_name(),
       static_cast<long long>(waited));
  heads_state().wristWaitSince = 0;
  s.OperationState = kOpIdle;
  AbortQueueText(
      "Probe head: the wrist rotation did not end; the head may not be at the "
      "angles asked for",
      VEXLINK_END_TIMED_OUT);
}

}  // namespace wrist

// Over RS-232 there is no second status form and no reply to read here: the
// wait ends at standstill in the stored long status, and the angles come with
// the position lines of the poll cycle.
bool wrist_dse_done() {
  MotionScope& s = motion_scope();
  if (replies_as_lines()) {
    if (!status_in_manual(status_text())) return false;
  } else {
    if (!stopped_in_status2()) return false;
    read_head_angles();
  }
  double diff1, diff2;
  if (!angles_accepted(diff1, diff2)) {
    dlog(
        "CMM=%s DSE HEAD Rotation Not Complete: %lx. CommandedA=%10.4lf, CommandedB=%10.4lf, "
        "A=%10.4lf, B=%10.4lf. diff1=%lf, diff2=%lf\n",
        machine_name(), log_address(s.Single.HeadTurn), s.commandedHeadAngles.x,
        s.commandedHeadAngles.y, s.reportedHeadAngles.x, s.reportedHeadAngles.y, diff1, diff2);
    return false;
  }
  dlog("CMM=%s DSE head rotation complete\n", machine_name());
  complete("DSE");
  HostDelay(500);
  return true;
}

// With UseCmmForPH9 only the first status form is read, so standstill is
// taken from it as well.
bool wrist_rds_done() {
  const Settings& c = cfg();
  bool done;
  if (c.UseCmmForPH9) {
    std::string st = status_text();
    done = status_char(st, 17) == '@' || status_in_manual(st);
  } else {
    done = stopped_in_status2();
  }
  if (!done) return false;
  if (c.DSEHead) read_head_angles();
  dlog("CMM=%s RDS head rotation complete\n", machine_name());
  complete("RDS");
  return true;
}

bool wrist_short_status(const std::string& line) {
  MotionScope& s = motion_scope();
  const Settings& c = cfg();
  bool rotating = s.OperationState == kOpHeadMove || s.Single.HeadTurn;
  if (!rotating || !(c.RDSHead || c.DSEHead) || !replies::short_status_rotation_done(line))
    return false;
  if (s.OperationState == kOpHeadMove) s.OperationState = kOpIdle;
  heads_state().wristWaitSince = 0;
  if (CKLVinterface* cb = take_single(SingleKind::HeadTurn)) store_no_data(cb);
  dlog("CMM=%s. Rotate PH9 Complete\n", machine_name());
  return true;
}
