// Circular moves: centre and end point; the controller runs the arc at its
// current speed.
#include <cmath>

#include "driver/compensation/convert.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/motion/motion_internal.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/prologue.h"
#include "driver/queue/request_end.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"

using namespace motion;

// Every check comes before the first change to the queue: link, null pointers, the setting, then
// finite numbers in host units and again in controller units. Only then is the arc joined to the
// move in front of it and given a single WaitEnd: of its own.
extern "C" void driver_circular_move(CKLVinterface* cb, double* movePoint, double* centrePoint,
                                     int largeArc, CKLVtip_data* tip, double speed) {
  MotionScope& s = motion_scope();
  entry_prologue("driver_move_circular", cb, tip);
  if (refuse_while_link_down("driver_move_circular", cb)) return;
  // A null pointer takes the same path as a bad number: the NAN makes the refusal log, tell the
  // operator and end the request.
  if (!movePoint || !centrePoint) {
    refuse_unless_finite("driver_move_circular", cb, {NAN});
    return;
  }
  const Point3D end(movePoint), centre(centrePoint);
  dlog("CMM=%s circular movept=%lf,%lf,%lf cntrpt=%lf,%lf,%lf large_arc=%s speed=%lf\n",
       machine_name(), end.x, end.y, end.z, centre.x, centre.y, centre.z,
       largeArc ? "TRUE" : "FALSE", speed);
  if (!cfg().EnableCircularMoves) {
    dlog("CMM=%s driver_move_circular: THIS COMMAND IS DISABLED IN REISTRY\n", machine_name());
    end_request(cb, {VEXLINK_END_REFUSED}, Ending::NoData);
    return;
  }
  if (refuse_unless_finite("driver_move_circular", cb,
                           {end.x, end.y, end.z, centre.x, centre.y, centre.z, speed}))
    return;
  // Converted copies, since the host-unit end point is still needed for the recorded position
  // further down.
  Point3D endTicks = end, centreTicks = centre;
  to_ticks(centreTicks, tip);
  to_ticks(endTicks, tip);
  // Finite host numbers can still become infinite or NaN in the conversion, so the results are
  // tested too.
  if (refuse_unless_finite(
          "driver_move_circular", cb,
          {endTicks.x, endTicks.y, endTicks.z, centreTicks.x, centreTicks.y, centreTicks.z}))
    return;

  // Must run before update_probe_enable(), whose M13 or M14 could otherwise become the last item
  // and hide the WaitEnd:.
  if (!s.StringList.empty()) {
    if (s.StringList.back().kind == ItemKind::WaitEnd) {
      s.StringList.pop_back();
      dlog("CMM=%s Removing WaitEnd in abs move.\n", machine_name());
    } else {
      dlog("CMM=%s Did not remove WaitEnd. Last Item in StringList is %s.\n", machine_name(),
           s.StringList.back().text().c_str());
    }
  }
  update_probe_enable();
  // The centre goes first, as G74#, and the end point follows as G74; both wait for their
  // response.
  W(xyz_command("G74#", centreTicks), 1);
  W(xyz_command("G74", endTicks), 1);
  // Registered before "WaitEnd:" is queued: on an idle GPIB queue the
  // sequencer reaches it while it is being added.
  if (cb) {
    s.CallBackList.push_back(cb);
    s.LastMoveCallBack = cb;
  }
  s.OperationState = kOpMotion;
  if (CKLVmachine* machine = position_machine()) machine->machinePosition = end;
  s.CurrentPosition = end;
  item(ItemKind::WaitEnd);
}
