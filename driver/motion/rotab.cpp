// Rotary table: a relative "G05R" rotation from the last reported angle.
#include <cmath>
#include <cstdio>

#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/link/link.h"
#include "driver/motion/motion_internal.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/prologue.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"

using namespace motion;

namespace {

// A direction that is neither of these makes driver_move_rotab take the shorter way.
enum { kDirNeg = 0, kDirPos = 1 };

// Into 0 .. 360 as adding or subtracting whole turns would bring it (a
// positive multiple of 360 stays 360), without looping on huge values.
double within_turn(double angle) {
  // fmod keeps the sign of the angle, so -90 gives -90 and then 270. For 720 the remainder is 0
  // and the result 360, while 0 stays 0.
  double r = std::fmod(angle, 360.0);
  if (r < 0)
    r += 360.0;
  else if (r == 0 && angle > 0)
    r = 360.0;
  return r;
}

double rotary_speed(double speed) {
  MotionScope& s = motion_scope();
  const Settings& c = cfg();
  s.motion.CurrentSpeed = speed;
  double v = speed;
  CKLVinterface* iface = s.CachedInterface;
  if (!(iface && (iface->motionOptions & kAbsoluteSpeeds))) {
    double percent = speed;
    if (percent > 100) percent = 100;
    if (percent <= 0) percent = 5;
    s.motion.CurrentSpeed = percent;
    v = percent * c.RotabspeedMax * 0.01;
  }
  if (v > c.RotabspeedMax) v = c.RotabspeedMax;
  if (v < c.RotabspeedMin) v = c.RotabspeedMin;
  return v;
}

}  // namespace

extern "C" void driver_move_rotab(CKLVinterface* cb, double angle, int direction, CKLVtip_data* tip,
                                  double speed) {
  MotionScope& s = motion_scope();
  const Settings& c = cfg();
  entry_prologue("driver_move_rotab", cb, tip);
  if (refuse_while_link_down("driver_move_rotab", cb)) return;
  dlog("CMM=%s move rotab angle=%lf direction=%d speed=%lf\n", machine_name(), angle, direction,
       speed);
  if (refuse_unless_finite("driver_move_rotab", cb, {angle, speed, s.last_rotab})) return;

  double v = rotary_speed(speed);
  dlog("CMM=%s Setting Rotab speed to %lf\n", machine_name(), v);

  const double a = within_turn(angle);
  const double d = a - within_turn(s.last_rotab);
  if (std::fabs(d) < c.MinRotabMove || std::fabs(d) > 360 - c.MinRotabMove) {
    dlog("CMM=%s New angle <%lf away from current angle, skipping rotation\n", machine_name(),
         c.MinRotabMove);
    store_no_data(cb);
    return;
  }
  s.last_commanded_rotab = a;

  double r = d;
  if (direction == kDirNeg) {
    dlog("CMM=%s Using MoveRotary direction flag = CMM_DIR_NEG\n", machine_name());
    while (r < 0) r += 360;
  } else if (direction == kDirPos) {
    dlog("CMM=%s Using MoveRotary direction flag = CMM_DIR_POS\n", machine_name());
    while (r > 0) r -= 360;
  } else {
    dlog("CMM=%s Using MoveRotary direction flag = CMM_DIR_SHORTEST\n", machine_name());
    while (r > 180) r -= 360;
    while (r < -180) r += 360;
  }

  char text[400];  // room for any finite double
  std::snprintf(text, sizeof text, "G05R%lf\r\n", r * c.RotabScale);
  W(text, 1);
  item(ItemKind::WaitMove);
  item(ItemKind::WaitEndRotab);

  s.OperationState = kOpMotion;
  if (cb) {
    s.CallBackList.push_back(cb);
    s.LastMoveCallBack = cb;
  }
}
