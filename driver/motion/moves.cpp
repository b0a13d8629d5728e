// Point-to-point moves: mode, acceleration, speed and the positioning command,
// with the waits that let the sequencer complete the request.
#include <cmath>

#include "driver/compensation/convert.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/motion/motion_internal.h"
#include "driver/motion/motion_state.h"
#include "driver/profile/profile.h"
#include "driver/queue/prologue.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"

namespace motion {

namespace {

// What the controller's speed command carries for v: whole units per second
// ("G53"), hundredths per second (the older single "F001") or units per minute.
double speed_register_value(double v) {
  // Has to use the same scaling as queue_speed, because move_speed decides with it whether a speed
  // survives truncation. A v of 2.5 gives 2 in modes 3 and 4, 250 with UseOldMotionCmd and 150
  // otherwise.
  const Settings& c = cfg();
  if (c.ControllerMode == 3 || c.ControllerMode == 4) return std::trunc(v);
  return std::trunc(c.UseOldMotionCmd ? v * 100 : v * 60);
}

double move_speed(double speed) {
  const Settings& c = cfg();
  CKLVinterface* iface = motion_scope().CachedInterface;
  double v = speed * 0.01 * c.MaxSpeed;
  if (iface && (iface->motionOptions & kAbsoluteSpeeds)) {
    v = speed;
    if (v > c.MaxSpeed) v = c.MaxSpeed;
    if (!(v > 0)) v = 0.2 * c.MaxSpeed;
  }
  // A speed the controller would run at 0 or at its slowest step (zero,
  // negative or a tiny fraction) creeps until every wait times out: it gets
  // the speed that stands for "none given", as an absolute 0 does.
  if (!(speed_register_value(v) >= 1)) {
    double fallback = 0.2 * c.MaxSpeed;
    dlog("CMM=%s move speed=%lf gives the controller no speed, %lf used instead\n", machine_name(),
         speed, fallback);
    v = fallback;
  }
  return v;
}

// A zero on one axis leaves the setting as it was. Otherwise the mean is cut to a whole number, so
// 1000, 1000 and 500 give 833. It goes into the shared settings and so stays in force for later
// moves.
void take_host_acceleration(CKLVinterface* callBack) {
  if (!callBack) return;
  const double* a = callBack->maxAcceleration;
  if (a[0] == 0 || a[1] == 0 || a[2] == 0) return;
  dlog("maxaccel = (%.1f %.1f %.1f).\n", a[0], a[1], a[2]);
  double mean = (a[0] + a[1] + a[2]) * (1.0 / 3.0);
  Settings& c = cfg();
  if (mean > 1 && !c.LockAcceleration) c.Acceleration = whole(mean);
}

// The single F014 register takes ten times the setting unless the acceleration is locked: 400 is
// sent as 4000. The three per-axis registers take the setting unscaled.
void queue_acceleration() {
  const Settings& c = cfg();
  if (c.UseOldMotionCmd == 0 || c.SpeedAndAccPerAxis) {
    long long a = reg_count(c.Acceleration);
    W_setting(reg("F014,00", a));
    W_setting(reg("F014,01", a));
    W_setting(reg("F014,02", a));
  } else {
    double a = c.LockAcceleration ? c.Acceleration : 10.0 * c.Acceleration;
    W_setting(reg("F014", reg_count(a)));
  }
}

void queue_speed(double v) {
  const Settings& c = cfg();
  if (c.ControllerMode == kModeParallelPoll || c.ControllerMode == kModeProbeDeflection) {
    W_setting(g53(v));
    return;
  }
  long long n = reg_count(c.UseOldMotionCmd ? v * 100 : v * 60);
  if (c.UseOldMotionCmd && !c.SpeedAndAccPerAxis) {
    W_setting(reg("F001", n));
  } else {
    W_setting(reg("F001,00", n));
    W_setting(reg("F001,01", n));
    W_setting(reg("F001,02", n));
  }
}

}  // namespace

bool queue_absolute_move(CKLVinterface* callBack, const Point3D& target, CKLVtip_data* tip,
                         double speed) {
  MotionScope& s = motion_scope();
  MotionState& m = s.motion;
  const Settings& c = cfg();
  dlog("CMM=%s absolute move vals=%lf,%lf,%lf speed=%lf\n", machine_name(), target.x, target.y,
       target.z, speed);
  if (refuse_unless_finite("driver_move_absolute", callBack, {target.x, target.y, target.z, speed}))
    return false;

  // Speed and conversion come before anything is queued, so that a target
  // the conversion cannot express is refused with the queue untouched.
  const double v = move_speed(speed);
  Point3D ticks = target;
  to_ticks(ticks, tip);
  if (refuse_unless_finite("driver_move_absolute", callBack, {ticks.x, ticks.y, ticks.z, v}))
    return false;
  s.CurrentPosition = target;

  // Back-to-back moves run without a stop in between.
  if (!s.StringList.empty() && s.StringList.back().kind == ItemKind::WaitEnd)
    s.StringList.pop_back();
  update_probe_enable();
  take_host_acceleration(callBack);

  if (!(s.dcc && v == m.CurrentSpeed && c.Acceleration == m.LastAcceleration)) {
    if (!s.dcc) W("D01\r\n");
    wait(0.1);
    if (c.Acceleration != 0 && c.ControllerMode != kModeProbeDeflection) {
      queue_acceleration();
      m.LastAcceleration = c.Acceleration;
    }
    s.dcc = 1;
    s.replies.fDCCHitSent = 0;
  }

  if (!m.bMeasureMove && (v != m.CurrentSpeed || c.ControllerMode == kModeParallelPoll)) {
    m.CurrentSpeed = v;
    queue_speed(v);
  }
  if (c.ControllerMode == kModeProbeDeflection && !s.request.bProbeChangeActive) {
    W("M21\r\n");
    W("M22\r\n");
  }
  W(xyz_command(m.bMeasureMove ? "G12" : "G02", ticks));
  if (!replies_as_lines() || m.bMeasureMove) item(ItemKind::WaitAck);
  item(s.request.bProbeChangeActive ? ItemKind::WaitTcMove : ItemKind::WaitMove);
  if (profile().moveAwaitsEndInToolChange ||
      !(tool_change_flags().bDSEToolChange || tool_change_flags().bRDSToolChangeQueuing))
    item(ItemKind::WaitEnd);

  if (CKLVmachine* machine = position_machine()) machine->machinePosition = target;
  m.LastTarget = target;
  s.CurrentPosition = target;

  s.OperationState = kOpMotion;
  s.CurrentCallBack = callBack;
  if (callBack) {
    s.CallBackList.push_back(callBack);
    s.LastMoveCallBack = callBack;
  }
  return true;
}

// Does not look at the link, so a caller has to do that first, as driver_move_absolute does.
bool move_absolute(CKLVinterface* callBack, const Point3D& target, CKLVtip_data* tip,
                   double speed) {
  entry_prologue("driver_move_absolute", callBack, tip);
  return queue_absolute_move(callBack, target, tip, speed);
}

}  // namespace motion

extern "C" {

void driver_move_absolute(CKLVinterface* cb, double* xyz, CKLVtip_data* tip, double speed) {
  if (link_down()) {
    entry_prologue("driver_move_absolute", cb, tip);
    refuse_while_link_down("driver_move_absolute", cb);
    return;
  }
  if (!xyz) {
    entry_prologue("driver_move_absolute", cb, tip);
    motion::refuse_unless_finite("driver_move_absolute", cb, {NAN});
    return;
  }
  motion::move_absolute(cb, Point3D(xyz), tip, speed);
}

void driver_move_relative(CKLVinterface* cb, double* offset, CKLVtip_data* tip, double speed) {
  entry_prologue("driver_move_relative", cb, tip);
  if (refuse_while_link_down("driver_move_relative", cb)) return;
  if (!offset) {
    motion::refuse_unless_finite("driver_move_relative", cb, {NAN});
    return;
  }
  dlog("CMM=%s relative move vals=%lf,%lf,%lf\n", machine_name(), offset[0], offset[1], offset[2]);
  if (motion::refuse_unless_finite("driver_move_relative", cb,
                                   {offset[0], offset[1], offset[2], speed}))
    return;
  CKLVmachine* machine = position_machine();
  Point3D from = machine ? machine->machinePosition : motion_scope().CurrentPosition;
  double target[3];
  (from + Point3D(offset)).to(target);
  driver_move_absolute(cb, target, tip, speed);
}

}  // extern "C"
