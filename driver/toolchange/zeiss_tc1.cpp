// The ZEISSTC1 rack: approach in front of the slot, in at docking speed,
// the clamp switched with M-codes, out again.
#include "driver/frame/driver_state.h"
#include "driver/settings/settings.h"
#include "driver/toolchange/toolchange_internal.h"

namespace tc {

namespace {

// C is the running target: each step changes part of it and go queues a move to the result, so
// reordering steps changes the later positions. The clearances are settings in millimetres, scaled
// by fr.f to host units.
struct Tc1 {
  const Request& r;
  const Frame& fr;
  Point3D C;
  double clear() const { return cfg().TCVerticalClearance * fr.f; }
  double depth() const { return cfg().TCDepthClearance * fr.f; }
  double stroke() const { return cfg().TCVerticalStroke * fr.f; }
  void go(double speed) { move_to(r, C, speed); }
  void dock() { go(fr.docking); }
  void write(const char* text) { write_answered(text); }
};

void drop_off(Tc1& t) {
  const Point3D drop = point(t.r.dropOff), mount = point(t.r.mount);
  const int iD = t.fr.iD;
  t.C = drop;
  t.C[iD] = mount[iD];
  t.C += t.fr.V * t.clear();
  t.go(t.r.speed);
  t.C[iD] = drop[iD];
  // Stands one depth clearance before the slot. With D = (0, 1, 0), a drop Y of 500 and a
  // clearance of 40, Y is 460 here, 500 when docked and 460 again after the put-down.
  t.C -= t.fr.D * t.depth();
  t.go(t.r.speed);
  pause();
  t.C[iD] = drop[iD];
  t.dock();
  t.write("M13\r\n");
  pause();
  t.C -= t.fr.V * t.stroke();
  t.dock();
  t.write("M11\r\n");
  pause();
  t.C += t.fr.V * t.stroke();
  t.dock();
  mark("put");
  t.write("M12\r\n");
  pause();
  t.C -= t.fr.D * t.depth();
  t.dock();
  pause();
}

// After a drop-off the machine already stands in front of the rack and goes straight to the front
// of the next slot. Otherwise it comes from the mount point, so it lines up with the slot at the
// mount point's depth before it moves in.
void approach_pick(Tc1& t) {
  const Point3D pick = point(t.r.pickUp), mount = point(t.r.mount);
  const int iD = t.fr.iD;
  if (t.r.dropOff) {
    t.C = pick - t.fr.D * t.depth() + t.fr.V * t.clear();
    t.go(t.r.speed);
  } else {
    pause();
    t.C = pick;
    t.C[iD] = mount[iD];
    t.C += t.fr.V * t.clear();
    t.go(t.r.speed);
    t.C[iD] = pick[iD];
    t.C -= t.fr.D * t.depth();
    t.go(t.r.speed);
  }
  pause();
  t.C[iD] = pick[iD];
  t.dock();
}

// The move's closing "WaitEnd:" gives way to the wait for the open clamp.
void wait_for_clamp() {
  // Must directly follow a move, since it looks only at the tail: a list that ends in another
  // kind, or is empty, loses nothing and just gains the WaitTcStatus.
  StringListT& list = state().StringList;
  if (!list.empty() && list.back().kind == ItemKind::WaitEnd) list.pop_back();
  append(ItemKind::WaitTcStatus);
}

void pick_up(Tc1& t) {
  approach_pick(t);
  t.write("M14\r\n");
  t.write("M11\r\n");
  t.write("M13\r\n");
  t.C -= t.fr.V * t.stroke();
  t.dock();
  wait_for_clamp();
  t.write("M10\r\n");
  pause();
  t.C += t.fr.V * t.stroke();
  t.dock();
  mark("taken");
  t.write("M14\r\n");
  t.write("M09\r\n");
  pause();
  t.write("M12\r\n");
  append(ItemKind::WaitEnd);
  t.C -= t.fr.D * t.depth();
  t.dock();
  t.write("M14\r\n");
}

}  // namespace

void zeiss_tc1(const Request& r, const Frame& fr) {
  DriverState& s = state();
  s.request.PreWaitendDelayNow = cfg().ToolChangePreWait;
  s.ToolChangeCallBack = r.callBack;
  s.request.WaitEndIntervalNow = 0.2;
  s.request.bProbeChangeActive = 1;
  Tc1 t{r, fr, point(r.mount)};
  t.go(r.speed);
  if (r.dropOff) drop_off(t);
  if (r.pickUp) pick_up(t);
  if (r.dropOff || r.pickUp) {
    // Backs out to the mount point's depth while still in line with the last slot; the travel
    // along the rack follows in the next move.
    t.C[fr.iD] = point(r.mount)[fr.iD];
    t.go(r.speed);
  }
  t.C = point(r.mount);
  t.go(r.speed);
  append(ItemKind::ToolChangeDone);
}

}  // namespace tc
