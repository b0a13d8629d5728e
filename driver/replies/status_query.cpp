// Status queries, position readout and the report of finished hits.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/compensation/convert.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/request_kinds.h"
#include "driver/link/link.h"
#include "driver/profile/profile.h"
#include "driver/queue/command_queue.h"
#include "driver/queue/prologue.h"
#include "driver/queue/request_end.h"
#include "driver/replies/replies.h"
#include "driver/replies/replies_internal.h"
#include "driver/replies/replies_state.h"
#include "driver/replies/reply_lines.h"
#include "driver/replies/single_requests.h"
#include "driver/settings/settings.h"

namespace replies {

// Fetches positions and status from the controller and passes positions and finished hits to the
// host. position_update polls, converts the reply and gives the position to a waiting read and
// scan, or else refreshes the readouts. driver_read_position answers at once or, in manual mode,
// parks its callback for that poll to answer. controller_notify turns the stored hit line into a
// point for a queued measurement, a held manual request or the host itself. They share the state
// behind reply_scope(), so the current position, head angles and held callbacks must be set before
// these functions use them.
void send(const char* command) {
  ControllerSend(reply_scope().ControllerUnit, command, WriteMode::ShortStatus, Reply::Awaited);
}

CKLVtip_data* active_tip() {
  CKLVinterface* iface = reply_scope().CachedInterface;
  return iface ? iface->GetActiveTip() : nullptr;
}

// serialForm changes only the log line, by its closing full stop; the host receives the same
// values either way.
void update_readouts(bool serialForm) {
  ReplyScope& s = reply_scope();
  const Point3D& p = s.CurrentPosition;
  const Point3D& a = s.reportedHeadAngles;
  if (serialForm)
    dlog("CMM=%s update_readouts(). %lf,%lf,%lf. A=%lf, B=%lf.\n", machine_name(), p.x, p.y, p.z,
         a.x, a.y);
  else
    dlog("CMM=%s update_readouts(). %lf,%lf,%lf. A=%lf, B=%lf\n", machine_name(), p.x, p.y, p.z,
         a.x, a.y);
  double xyz[3], ab[2] = {a.x, a.y};
  p.to(xyz);
  HostUpdateReadouts(xyz, s.HostMachine, s.last_rotab, ab, 1, 1, -1, -999.0, -999.0, -999.0, 0,
                     -999.0);
}

namespace {

// A position for a read or a scan; logged with the request still current.
bool store_position(CKLVinterface* cb, const Point3D& position) {
  // False tells position_update that nobody took the position, which then goes to the readouts.
  if (!cb) return false;
  ReplyScope& s = reply_scope();
  double xyz[3], ab[2] = {s.reportedHeadAngles.x, s.reportedHeadAngles.y};
  position.to(xyz);
  cb->StorePoint(xyz, nullptr, 0.0, ab, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  dlog("CMM=%s Store point read position %lx\n", machine_name(), log_address(s.CurrentCallBack));
  return true;
}

}  // namespace

void position_update() {
  ReplyScope& s = reply_scope();
  const Settings& c = cfg();
  RepliesState& r = s.replies;
  // The counter runs from 0 to 9, so an idle driver asks the controller on one call in ten. A held
  // read or scan, or either of the two operation states tested below, lifts that limit and polls
  // on every call.
  r.PollCounter = (r.PollCounter + 1) % 10;
  bool waited = s.Single.Read || s.Single.ManualScan;
  if (r.PollCounter != 0 && s.OperationState != kOpReadPosition &&
      s.OperationState != kOpManualScan && !waited)
    return;
  if (c.DSEHead)
    send("D0,0\r\n");
  else if (c.ControllerMode == kModeProbeDeflection)
    send("D17\r\n");
  char reply[200];
  LinkResult read = ControllerRead(s.ControllerUnit, reply, 199);
  // A failed read is no position: the last one stays, and a position
  // request ends without data rather than with a made-up reading.
  if (!read.ok()) {
    // Only the read is ended on failure. A held manual scan is left in place and keeps the polling
    // going on later calls.
    if (CKLVinterface* cb = take_single(SingleKind::Read)) {
      int cause =
          read.status == LinkStatus::Timeout ? VEXLINK_END_TIMED_OUT : VEXLINK_END_LINK_LOST;
      end_request(cb, {cause}, Ending::NoData);
    }
    return;
  }
  Point3D position;
  convert(reply, position, active_tip());
  // Under DCC the machine's own position is left alone; only CurrentPosition below follows the
  // poll.
  if (!s.dcc) {
    if (CKLVmachine* m = position_machine()) m->machinePosition = position;
  }
  s.CurrentPosition = position;
  // A read and a scan may both be waiting: each gets the position.
  bool stored = store_position(take_single(SingleKind::Read), position);
  // store_position must stay on the left of the ||. Written the other way round, a served read
  // would short-circuit the call and the scan would miss this position.
  stored = store_position(s.Single.ManualScan, position) || stored;
  if (!stored) update_readouts(false);
  replies::hooks().ph9_position_poll();
}

}  // namespace replies

// The size of the buffer is not passed, so the caller must provide enough room; callers here use
// 200 bytes. A failed query leaves an empty string rather than old contents.
void get_status(char* buffer) {
  if (!link().long_status(buffer).ok()) buffer[0] = 0;
}

void get_status2(char* buffer) {
  if (!link().second_status(buffer).ok()) buffer[0] = 0;
}

std::string status_text() {
  char buffer[200];
  get_status(buffer);
  return buffer;
}

std::string status2_text() {
  char buffer[200];
  get_status2(buffer);
  return buffer;
}

// True means the request has been refused and cb, if given, already ended, so the caller must
// return without using cb again. The operator is told even when there is no callback.
bool refuse_while_link_down(const char* what, CKLVinterface* cb) {
  if (!link_down()) return false;
  ReplyScope& s = reply_scope();
  dlog("CMM=%s %s refused: the controller link is down (%s)\n", machine_name(), what,
       link_down_text().c_str());
  EndReason why{VEXLINK_END_LINK_DOWN, 0,
                "The controller is not connected (" + link_down_text() +
                    "); the request was not carried out.",
                s.request.ErrorKind};
  HostOperatorMessage(s.HostMachine, why.text, why.errorKind, -1);
  if (cb) end_request(cb, why, Ending::Dropped);
  return true;
}

extern "C" void driver_read_position(CKLVinterface* cb, CKLVtip_data* tip) {
  entry_prologue("driver_read_position", cb, tip);
  if (refuse_while_link_down("driver_read_position", cb)) return;
  ReplyScope& s = reply_scope();
  Point3D position;
  CKLVmachine* machine = position_machine();
  if (replies_as_lines()) {
    // Line replies need no query here: under DCC the machine's position answers, otherwise the
    // last polled one.
    position = s.dcc && machine ? machine->machinePosition : s.CurrentPosition;
  } else {
    char buffer[200];
    get_status(buffer);
    // The status query itself can discover a lost link, so the check is repeated before the reply
    // is judged.
    if (refuse_while_link_down("driver_read_position", cb)) return;  // lost on this query
    if (replies::status_in_manual(buffer)) {
      // In manual mode the next tick reads the position and answers.
      if (cb) {
        // position_update later takes this callback. The operation state makes it poll on the next
        // call instead of waiting for its tenth.
        hold_single(SingleKind::Read, cb);
        s.OperationState = kOpReadPosition;
      }
      return;
    }
    if (machine) position = machine->machinePosition;
  }
  if (!cb) return;
  double xyz[3];
  position.to(xyz);
  // No head angles are passed here, unlike in store_position, which sends the reported ones.
  cb->StorePoint(xyz, nullptr, kNoRotaryAngle, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

extern "C" int driver_in_manual() {
  entry_prologue("driver_in_manual", nullptr, nullptr);
  int manual;
  if (replies_as_lines()) {
    manual = reply_scope().dcc == 0;
  } else {
    char buffer[200];
    get_status(buffer);
    manual = replies::status_in_manual(buffer);
  }
  dlog("CMM=%s in_manual= %s\n", machine_name(), manual ? "TRUE" : "FALSE");
  return manual;
}

namespace {

// The vector of a manual hit: from the approach samples over RS-232 always,
// over GPIB when the status gave no direction and the setting asks for it.
void manual_hit_vector() {
  ReplyScope& s = reply_scope();
  RepliesState& r = s.replies;
  const Settings& c = cfg();
  if (replies_as_lines() || (c.UsePositionForVector && !r.bStatusVectorValid)) {
    // The offset is limited to 0..5 before it indexes the history: -2 becomes 0 and 7 becomes 5.
    int index = c.vectorOffset < 0 ? 0 : c.vectorOffset > 5 ? 5 : c.vectorOffset;
    // The vector points from the hit back to the earlier sample. With a sample at (0,0,10) and a
    // hit at (0,0,8) the difference is (0,0,2), giving (0,0,1). When the condition fails,
    // HitVector keeps its earlier value.
    r.HitVector = (r.PositionHistory[index] - r.HitPoint).normalised();
  }
}

}  // namespace

int controller_notify_reply(int unit) {
  entry_prologue("Controller notify", nullptr, nullptr);
  char reply[200];
  ControllerReadOrEmpty(unit, reply, 199);
  // Fetched after the read, so that the logged counters belong to it.
  const LinkCounters& c = link().last();
  dlog("CMM=%s Ibrd:str=%s ibsta=%4x, ibcnt=%4x, iberr=%4x\n", machine_name(), reply, c.ibsta,
       c.ibcnt, c.iberr);
  return 0;
}

int controller_notify(int device) {
  // A device other than 0 only has its reply read and logged; hits are reported for 0 alone.
  if (device != 0) return controller_notify_reply(device);
  entry_prologue("Controller notify", nullptr, nullptr);
  ReplyScope& s = reply_scope();
  RepliesState& r = s.replies;
  const Settings& c = cfg();
  double ab[2] = {s.reportedHeadAngles.x, s.reportedHeadAngles.y};
  double xyz[3], ijk[3];
  if (!s.CallBackList.empty()) {
    // Entries ahead of the first measurement are finished without data. For move, move, measure,
    // both moves end empty, the measurement gets the hit, and the break leaves later entries
    // queued.
    while (!s.CallBackList.empty()) {
      CKLVinterface* cb = s.CallBackList.front();
      s.CallBackList.pop_front();
      if (!cb) continue;
      if (cb->GetCommandKind() != kKindMeasure) {
        store_no_data(cb);
        dlog("CMM=%s store point move %lx\n", machine_name(), log_address(cb));
        continue;
      }
      dlog("CMM=%s store point dcc hit %lx\n", machine_name(), log_address(cb));
      convert(s.HitLine.c_str(), r.HitPoint, cb->GetActiveTip());
      r.HitPoint.to(xyz);
      // The count never goes below zero: a negative one would hold every
      // later probing move.
      if (s.request.SentHitCount > 0) --s.request.SentHitCount;
      cb->StorePoint(xyz, nullptr, s.last_rotab, ab, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      break;
    }
    // Over RS-232 the hit line was the reply the queue waited for.
    if (replies_as_lines()) SendNext(1);
  } else if (s.Single.ManualHit) {
    CKLVinterface* cb = take_single(SingleKind::ManualHit);
    convert(s.HitLine.c_str(), r.HitPoint, cb->GetActiveTip());
    // Must follow the conversion, because the vector is computed from the new HitPoint.
    manual_hit_vector();
    dlog("CMM=%s store_point manual hit %lx\n", machine_name(), log_address(cb));
    r.HitPoint.to(xyz);
    r.HitVector.to(ijk);
    cb->StorePoint(xyz, ijk, s.last_rotab, ab, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  } else {
    convert(s.HitLine.c_str(), r.HitPoint, replies::active_tip());
    manual_hit_vector();
    dlog("CMM=%s send manual hit %f, %f, %f, %f, %f, %f\n", machine_name(), r.HitPoint.x,
         r.HitPoint.y, r.HitPoint.z, r.HitVector.x, r.HitVector.y, r.HitVector.z);
    // With an RDS head the commanded angles go out with an unrequested hit; the branches above use
    // the reported ones.
    const Point3D& angles = c.RDSHead ? s.commandedHeadAngles : s.reportedHeadAngles;
    double hitAb[2] = {angles.x, angles.y};
    r.HitPoint.to(xyz);
    r.HitVector.to(ijk);
    HostAddManualHit(s.HostMachine, xyz, ijk, hitAb, s.last_rotab, 1, -1, 0, 0);
  }
  if (c.BeepPause > 0) HostDelay(c.BeepPause);
  return 0;
}
