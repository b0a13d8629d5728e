// Point measurement: the approach, the probing registers that changed, the
// probing move; and the two controller settings kept in step with the host
// outside a measurement (retract distance, probe enable).
#include <cmath>
#include <cstdio>
#include <optional>

#include "driver/compensation/convert.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/motion/motion_internal.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/command_queue.h"
#include "driver/queue/prologue.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"

namespace {

using namespace motion;

// Host length to tenths of a micrometre, within the controller's field.
long long distance_value(double length) {
  // With a units_factor() of 1, a length of 2.5 gives 635000, while 5 would give 1270000 and is
  // cut to kMaxDistance, 1000000.
  return reg_count(length * 254000.0 / units_factor(), kMaxDistance);
}

// In ControllerMode 3 the register write is collected with an empty write.
void queue_probing_register(const char* name, double length) {
  std::string text = reg(name, distance_value(length));
  if (cfg().ControllerMode == kModeParallelPoll) {
    // The write goes out without a wait of its own, because answer() supplies it; the other modes
    // follow bWaitResponseAfterWrite.
    W(text);
    answer();
  } else {
    W_setting(text);
  }
}

double touch_speed(double touch) {
  const Settings& c = cfg();
  CKLVinterface* iface = motion_scope().CachedInterface;
  // Absolute speeds are capped at MaxSpeed, and zero or less falls back to 3 percent of it: with
  // MaxSpeed 200, 250 becomes 200 and 0 becomes 6.
  if (iface && (iface->motionOptions & kAbsoluteSpeeds)) {
    double t = touch;
    if (t > c.MaxSpeed) t = c.MaxSpeed;
    if (!(t > 0)) t = 0.03 * c.MaxSpeed;
    return t;
  }
  // Here the value is a percentage: 2 with MaxSpeed 200 gives 4. No cap or fallback applies on
  // this path.
  return touch * 0.01 * c.MaxSpeed;
}

void queue_probing_force(CKLVinterface* cb) {
  MotionState& m = motion_scope().motion;
  if (!cfg().AnalogHead || !cb) return;
  // Cut to a whole number, so 0.0805 is sent as 80.
  int f = whole(cb->probingForce * 1000);
  dlog("CMM=%s driver_measure_point:callback has force = %f = %d\n", machine_name(),
       cb->probingForce, f);
  // An unchanged force is not sent again, and zero or less leaves the controller's setting as it
  // is. The stored value starts at -1, so the first positive force is always written.
  if (f == m.LastProbingForce || f <= 0) return;
  m.LastProbingForce = f;
  dlog("CMM=%s driver_measure_point: Updating probing force to %d\n", machine_name(), f);
  char text[80];
  std::snprintf(text, sizeof text, "D01\r\nM61X%dY%dZ%d\r\nD02\r\n", f, f, f);
  W_setting(text);
}

void queue_touch_speed(double t) {
  MotionState& m = motion_scope().motion;
  const Settings& c = cfg();
  // An equal speed is skipped except in these two configurations. In parallel-poll mode the touch
  // speed travels as G53, which set_jog_speed() can write too, so an unchanged t does not show
  // that the controller still holds it.
  if (t == m.LastTouchSpeed && c.ControllerMode != kModeParallelPoll && !c.EightBitController)
    return;
  m.LastTouchSpeed = t;
  // A speed of 5 becomes 300 for F004, and 20 would become 1200 and is cut to 800. Parallel-poll
  // mode takes the speed without the factor of 60 but with the same cap.
  long long n = reg_count(c.ControllerMode == kModeParallelPoll ? t : t * 60, kMaxTouchSpeed);
  if (c.ControllerMode == kModeParallelPoll) {
    W(g53(static_cast<double>(n)));
    answer();
  } else {
    W_setting(reg("F004", n));
  }
}

}  // namespace

extern "C" void driver_measure_point(CKLVinterface* cb, double* xyz, double* ijk, CKLVtip_data* tip,
                                     double speed, double touchSpeed, double prehit, double retract,
                                     double check) {
  MotionScope& s = motion_scope();
  MotionState& m = s.motion;
  const Settings& c = cfg();
  entry_prologue("driver_measure_point", cb, tip);
  if (refuse_while_link_down("driver_measure_point", cb)) return;
  // Null pointers are refused through the finite-number path, before either array is read.
  if (!xyz || !ijk) {
    refuse_unless_finite("driver_measure_point", cb, {NAN});
    return;
  }
  const Point3D point(xyz), normal(ijk);
  dlog(
      "CMM=%s meas vals=%lf,%lf,%lf,%lf,%lf,%lf speed=%lf touchspeed=%lf prehit=%lf retract=%lf "
      "check=%lf\n",
      machine_name(), point.x, point.y, point.z, normal.x, normal.y, normal.z, speed, touchSpeed,
      prehit, retract, check);

  const double diameter = tip ? tip->GetDiameter() : 0.0;
  const double r = diameter / 2;
  // Both points are offset by the tip radius as well, while the probing move below aims at the
  // point itself. With prehit 2 and diameter 4 the approach ends 4 normal lengths away. The normal
  // is used as given, without scaling it to length 1.
  const Point3D approach = point + normal * (prehit + r);
  const Point3D retractPoint = point + normal * (retract + r);
  dlog("CMM=%s retract_point=%lf,%lf,%lf. retract=%lf, tip.diam=%lf.\n", machine_name(),
       retractPoint.x, retractPoint.y, retractPoint.z, retract, diameter);
  // The derived points are tested along with the inputs, since finite numbers can overflow when
  // combined. The test stands before the first probing setting is queued.
  if (refuse_unless_finite("driver_measure_point", cb,
                           {point.x, point.y, point.z, normal.x, normal.y, normal.z, speed,
                            touchSpeed, prehit, retract, check, diameter, approach.x, approach.y,
                            approach.z, retractPoint.x, retractPoint.y, retractPoint.z}))
    return;

  queue_probing_force(cb);
  // A check of 0 means "not given" and is replaced by four times the pre-hit: 2 gives 8.
  const double checkDistance = check != 0 ? check : 4 * prehit;
  const double t = touch_speed(touchSpeed);

  // The move gets no call-back because the request is not finished with the approach; a refusal
  // therefore has to be answered here.
  if (!move_absolute(nullptr, approach, tip, speed)) {
    complete_no_data(cb);
    return;
  }
  // The approach ends at standstill instead of the move's WaitEnd:.
  std::optional<QueueItem> approachEnd;
  // The queue can already be empty, as an idle one may run an item while it is being added. Then
  // approachEnd stays empty and there is nothing to restore later.
  if (!s.StringList.empty()) {
    approachEnd = std::move(s.StringList.back());
    s.StringList.pop_back();
  }
  wait(0.1);
  item(ItemKind::WaitStopped);

  // Registers are rewritten only when the host value differs from the one last sent. Whatever else
  // writes them must keep these fields in step, or a needed write is skipped.
  if (checkDistance != m.LastCheckDistance) {
    m.LastCheckDistance = checkDistance;
    queue_probing_register("F116", checkDistance);
  }
  // The radius is part of the compared value, so a tip change alone rewrites F005: with prehit 2,
  // going from diameter 4 to 6 changes it from 4 to 5.
  if (prehit + r != m.LastPrehit) {
    m.LastPrehit = prehit + r;
    queue_probing_register("F005", prehit + r);
  }
  // Either these two registers hold the retract distance, or NeedsDCCRetract has an explicit move
  // queued after the probing move.
  if (!c.NeedsDCCRetract && retract != m.LastRetract) {
    m.LastRetract = retract;
    W_setting(reg("F312", distance_value(retract)));
    W_setting(reg("F306", distance_value(retract)));
  }
  queue_touch_speed(t);

  // Marks the probing move alone. It is cleared before the result is looked at, so a refused move
  // does not leave the flag set for the next one.
  m.bMeasureMove = 1;
  bool probing = move_absolute(nullptr, point, tip, speed);
  m.bMeasureMove = 0;
  if (!probing) {
    // No probing move means no hit: answer now, and give the approach its
    // final wait back so that the moves queued before it are still completed.
    if (approachEnd) AddString(std::move(*approachEnd), 0);
    complete_no_data(cb);
    return;
  }
  if (c.NeedsDCCRetract) move_absolute(nullptr, retractPoint, tip, speed);

  s.OperationState = kOpMotion;
  s.CurrentCallBack = cb;
  if (cb) s.CallBackList.push_back(cb);
  s.LastMoveCallBack = nullptr;
}

void update_retract() {
  MotionScope& s = motion_scope();
  MotionState& m = s.motion;
  const Settings& c = cfg();
  if (c.ControllerMode == kModeProbeDeflection) return;
  CKLVinterface* iface = s.CachedInterface;
  CKLVhead_record* head = iface ? iface->headRecord : nullptr;
  if (!head) return;
  // A distance of 1.5 gives 15000. With the old command the value stops at 45974, and a negative
  // distance gives 1.
  long long v = reg_count(head->retractDistance * 10000,
                          c.UseOldRetractCommand ? kMaxOldRetract : kMaxRegister);
  // The comparison uses the converted value, so two distances that are both cut to the limit cause
  // one write. Zero, which NaN also gives, is not sent.
  if (v == m.LastRetractSent || v == 0) return;
  // D01 and D02 must enclose the register write. That write waits for its response in every case,
  // the other two only with bWaitResponseAfterWrite.
  W_setting("D01 \r\n");
  m.LastRetractSent = v;
  W(reg(c.UseOldRetractCommand ? "F063" : "F300", v), 1);
  W_setting("D02 \r\n");
  dlog("CMM=%s Setting retract to %lf (%lld).\n", machine_name(), v * 0.0001, v);
}

void update_probe_enable() {
  MotionScope& s = motion_scope();
  MotionState& m = s.motion;
  const Settings& c = cfg();
  if (c.UseOldMotionCmd != 0 || (c.RDSHead && !c.DSEHead)) return;
  CKLVinterface* iface = s.CachedInterface;
  int probeFlag = iface && iface->headRecord ? iface->headRecord->probeFlag : 0;
  int ignoreErrors = 0;
  if (iface) {
    int arm = iface->GetActiveArm();
    // An arm number outside the array is not used as an index; ignoreErrors then stays 0.
    if (arm >= 0 && arm < CKLVinterface::kMaxArms)
      ignoreErrors = iface->armData[arm].ignoreMotionErrors;
  }
  // probeFlag disables the probe only in DCC mode; ignored motion errors or a DSE tool change
  // disable it in manual mode too.
  bool enable =
      (probeFlag == 0 || s.dcc != 1) && ignoreErrors == 0 && !tool_change_flags().bDSEToolChange;
  if (enable) {
    // The state starts at -1, which matches neither 1 (enabled) nor 2 (disabled), so the first
    // call writes M14 or M13; later calls write only on a change.
    if (m.ProbeEnableState == 1) return;
    dlog("CMM=%s IGNOREMOTIONERRORS is cleared, enabling probe\n", machine_name());
    m.ProbeEnableState = 1;
    W_setting("M14\r\n");
  } else {
    if (m.ProbeEnableState == 2) return;
    dlog("CMM=%s IGNOREMOTIONERRORS is set, disabling probe\n", machine_name());
    m.ProbeEnableState = 2;
    W_setting("M13\r\n");
  }
}
