// Racks for probes on a motorised wrist: the wrist is turned to the change
// angles first and back at the end. DSE racks dock with one controller
// command and status waits; RDS racks are docked by moves and M-codes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/compensation/convert.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/registry.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/command_queue.h"
#include "driver/queue/prologue.h"
#include "driver/settings/settings.h"
#include "driver/toolchange/toolchange_internal.h"
#include "driver/toolchange/toolchange_state.h"

namespace tc {

namespace {

void dse_write(const std::string& text) {
  queue(write_item(motion_scope().ControllerUnit, text, WriteMode::ShortStatus));
}

// The write and the wait for its response form a pair and must stay adjacent; both name the same
// ControllerUnit.
void dse_i16() {
  queue(write_item(motion_scope().ControllerUnit, "I16 \r\n", WriteMode::NoTrail));
  queue(QueueItem(ItemKind::WaitResponse, std::to_string(motion_scope().ControllerUnit)));
}

// The docking command for the slot position in controller units.
std::string sen(const char* what, int slot, int n, const double* at, CKLVtip_data* tip) {
  Point3D p = point(at);
  // Converts the local copy in place, so the caller's coordinates stay in host units.
  to_ticks(p, tip);
  // A %10.4lf field can run to 315 characters for the largest double, so three of them and the
  // short fields fit. Slot 3 with code -1 begins "/SEN(ABL, 3, -1, ", and a coordinate of 12.5 is
  // padded to ten characters.
  char text[1500];
  std::snprintf(text, sizeof text, "/SEN(%s, %d, %d, %10.4lf,%10.4lf,%10.4lf)\r\n", what, slot, n,
                p.x, p.y, p.z);
  return text;
}

// Builds the text that the sequencer waits for after a docking command. It must get the same word,
// slot and code as sen(): ABL, 3 and -1 give "T,ABL,3,-1".
QueueItem tc_string(const char* what, int slot, int n) {
  char text[96];
  std::snprintf(text, sizeof text, "T,%s,%d,%d", what, slot, n);
  return QueueItem(ItemKind::WaitForTcString, text);
}

void log_opening(const char* name, const Request& r) {
  MotionScope& s = motion_scope();
  dlog("CMM=%s %s call_back=%lx,call_back_count=%d,strlist_count=%d tip=%s\n", machine_name(), name,
       log_address(r.callBack), static_cast<int>(s.CallBackList.size()),
       static_cast<int>(s.StringList.size()), r.tip ? r.tip->GetName(0).c_str() : "NONE");
}

// C is a running target. Changes to it add up, and nothing is queued until go() is called, so
// several offsets can make one move.
struct Dse {
  const Request& r;
  Frame fr;
  Point3D C;
  int n = 0;  // the length direction's code in the docking command
  void go() { move_to(r, C, r.speed); }
};

// A slot index of -2 names no slot: the operator is told, the change stops
// where it is and "ToolChangeDone:" completes the request once, after what
// was already queued.
bool bad_slot(int slot) {
  // Callers pass the host's index plus one, so the index -2 arrives as -1.
  if (slot != -1) return false;
  dlog("CMM=%s DSE_change_tool! Bad Slot Number!!\n", machine_name());
  // The reference writes the text into the shared state as well as showing it to the operator;
  // begin() clears it at the next change.
  std::string& text = tool_change_state().refusal;
  text = "Tool change: the host named no slot (index -2); nothing was docked";
  HostOperatorMessage(motion_scope().HostMachine, text, 0, -1);
  append(ItemKind::ToolChangeDone);
  return true;
}

// Queues the put-down and returns false only for a bad slot, before anything of this half has been
// queued.
bool dse_drop(Dse& d) {
  const Settings& c = cfg();
  int slot = d.r.callBack->dropOffSlotIndex + 1;
  if (bad_slot(slot)) return false;
  const Point3D V = d.fr.V, L = d.fr.L, D = d.fr.D;
  // With V=(0,0,1), L=(1,0,0), D=(0,1,0), a drop-off at (100,200,300), a vertical setting of 10
  // and 50 in front, the first move goes to (82,250,310) and the second to (82,200,310).
  d.C = point(d.r.dropOff) - L * 18.0 + V * c.TCVerticalDropToRealDropoff +
        D * c.TCLengthInFrontOfSlot;
  d.go();
  d.C -= D * c.TCLengthInFrontOfSlot;
  d.go();
  dse_i16();
  queue(QueueItem(ItemKind::WaitNotSpe, "51"));
  // The command carries the slot's own point, not the offset target in C.
  dse_write(sen("ABL", slot, d.n, d.r.dropOff, d.r.tip));
  queue(QueueItem(ItemKind::WaitPpoll, "0"));
  queue(QueueItem(ItemKind::WaitSpe, "51"));
  dse_write("D34S1\r\n");
  queue(tc_string("ABL", slot, d.n));
  // When the sequencer reaches this mark, the probe counts as put down. Placed before the docking
  // write, it would make an interruption report a put-down that was never sent.
  mark("put");
  queue(QueueItem(ItemKind::WaitNotSpe, "51"));
  dse_i16();
  queue(QueueItem(ItemKind::WaitPpoll, "0"));
  // The two vertical terms cancel, so the single move below leaves at the same height. Continuing
  // the example above with a back-out of 30, it goes to (112,250,310).
  d.C -= V * c.TCVerticalDropToRealDropoff;
  d.C += L * c.TCLengthBackOutOfSlot;
  d.C += V * c.TCVerticalDropToRealDropoff;
  d.C += D * c.TCLengthInFrontOfSlot;
  d.go();
  append(ItemKind::WaitEnd);
  return true;
}

bool dse_pick(Dse& d) {
  const Settings& c = cfg();
  int slot = d.r.callBack->pickUpSlotIndex + 1;
  if (bad_slot(slot)) return false;
  const Point3D V = d.fr.V, L = d.fr.L, D = d.fr.D;
  d.C = point(d.r.pickUp);
  // The shift of 18 along the length applies here only with the calibration tool, while the drop
  // applies it in every case.
  if (c.TCUsingCalibrationTool) d.C -= L * 18.0;
  d.C +=
      V * c.TCVerticalDropToRealDropoff + D * c.TCLengthInFrontOfSlot + L * c.TCLengthBackOutOfSlot;
  d.go();
  append(ItemKind::WaitEnd);
  d.C -= D * c.TCLengthInFrontOfSlot;
  d.go();
  d.C -= V * c.TCVerticalDropToRealDropoff;
  d.C -= L * c.TCLengthBackOutOfSlot;
  append(ItemKind::WaitEnd);
  d.C += V * c.TCVerticalDropToRealDropoff;
  dse_i16();
  queue(QueueItem(ItemKind::WaitNotSpe, "51"));
  dse_write(sen("HOL", slot, d.n, d.r.pickUp, d.r.tip));
  queue(QueueItem(ItemKind::WaitSpe, "51"));
  dse_write("D34S1\r\n");
  queue(tc_string("HOL", slot, d.n));
  mark("taken");
  queue(QueueItem(ItemKind::WaitNotSpe, "51"));
  append(ItemKind::WaitEnd);
  d.C += D * c.TCLengthInFrontOfSlot;
  d.go();
  d.C = point(d.r.mount);
  d.go();
  return true;
}

// D turned towards the mount point along its dominant axis.
void face_mount(Dse& d) {
  // When both points are given, the pick-up decides the direction for both halves of the change.
  Point3D from = d.r.pickUp ? point(d.r.pickUp) : point(d.r.dropOff);
  Point3D W = (point(d.r.mount) - from).normalised();
  double& dd = d.fr.D[d.fr.iD];
  // Only the dominant component is negated. With D=(0,1,0), a slot at y=200 and the mount at y=50,
  // W.y is negative and D becomes (0,-1,0). A zero component of W leaves D as it is.
  if ((dd > 0 && W[d.fr.iD] < 0) || (dd < 0 && W[d.fr.iD] > 0)) dd = -dd;
}

}  // namespace

// Truncates L.x and negates it: 1 gives -1, -1 gives 1, and a length along Y gives 0. The clamp
// keeps the conversion to int in range, for NaN too, because fmin then returns its other argument.
int length_code(const Point3D& L) {
  return -static_cast<int>(std::trunc(std::fmax(std::fmin(L.x, 1e6), -1e6)));
}

// Queues the whole change and returns before it has run. The frame is copied into d so that
// face_mount can turn D before dse_drop and dse_pick use it.
void dse_change_tool(const Request& r) {
  refresh_interface();
  log_opening("DSE_change_tool", r);
  Dse d{r, rack_frame(r.changer), point(r.mount)};
  face_mount(d);
  d.n = length_code(d.fr.L);
  log_points(r);
  dlog("CMM=%s Speed=%lf,  DockingSpeed=%lf, toolc_normal=%d, toolc_length=%d\n", machine_name(),
       r.speed, d.fr.docking, r.changer->GetNormalDirection(), r.changer->GetLengthDirection());
  log_vectors(d.fr, " ");
  MotionScope& s = motion_scope();
  s.request.PreWaitendDelayNow = cfg().ToolChangePreWait;
  // The callback is kept in the motion scope because r belongs to driver_change_tool and is gone
  // by the time the queue runs.
  s.ToolChangeCallBack = r.callBack;
  s.request.bProbeChangeActive = 1;
  tool_change_state().bDSEToolChange = 1;
  // Copied before any turn is queued, since these are the angles that the last turn returns to.
  const Point3D saved = s.reportedHeadAngles;
  if (r.dropOff) d.go();
  turn_wrist(r.angleA, r.angleB);
  // On a bad slot "ToolChangeDone:" is already queued. Going on would queue it a second time and
  // complete the request twice.
  if (r.dropOff && !dse_drop(d)) return;
  if (r.pickUp && !dse_pick(d)) return;
  turn_wrist(saved.x, saved.y);
  append(ItemKind::ToolChangeDone);
}

namespace {

// A missing or unreadable registry value becomes 0, which docking_speed() turns into 5.
double rds_docking_speed() {
  CKLVmachine* m = motion_scope().HostMachine;
  std::string text =
      RegGetString(CKLVmachine::GetDriverSection(m, "Option"), "ToolChangerDockingSpeed", "0.0");
  return docking_speed(std::strtod(text.c_str(), nullptr));
}

// c90, c66 and c20 are the fixed distances 90, 66 and 20 scaled by the frame's unit factor. A
// factor of 1/25.4 makes the 90 about 3.543. As in Dse, changes to C take effect at the next go().
struct Rds {
  const Request& r;
  const Frame& fr;
  Point3D C;
  double c90, c66, c20;
  void go() { move_to(r, C, r.speed); }
  void go_mount() { move_to(r, point(r.mount), r.speed); }
  // The slot's entry point: at the mount point's depth, above and in front.
  Point3D entry(const double* slot) const {
    const Settings& c = cfg();
    // For a slot at (100,200,300), a mount at y=50, V along Z, L along X, D along Y, clearances of
    // 40 vertical and 10 in length and a factor of 1, the entry point is (20,50,340).
    Point3D q = point(slot);
    q[fr.iD] = point(r.mount)[fr.iD];
    q += fr.V * (c.TCVerticalClearance * fr.f);
    q += fr.L * (c.TCLengthClearance * fr.f - c90);
    return q;
  }
  // Two moves: first to the entry point, then along the depth axis to the slot's depth plus the
  // clearance. With axes parallel to the machine's, the second keeps the height and length
  // position of the first.
  void to_slot_line(const double* slot) {
    C = entry(slot);
    go();
    C[fr.iD] = point(slot)[fr.iD];
    C += fr.D * (cfg().TCDepthClearance * fr.f);
    go();
  }
};

// Along the length the steps are +90, +20 and -110, so the probe head leaves on the line it came
// in on. The descent of 66 is undone before the way back.
void rds_drop(Rds& t) {
  const Point3D V = t.fr.V, L = t.fr.L;
  t.to_slot_line(t.r.dropOff);
  t.C += L * t.c90;
  t.go();
  t.C -= V * t.c66;
  t.go();
  // Closes the descent before the M-codes, so that they are not sent while the head is still
  // moving down.
  append(ItemKind::WaitEnd);
  for (const char* m : {"M14\r\n", "M11\r\n", "M13\r\n"}) write_answered(m);
  pause();
  t.C += L * t.c20;
  t.go();
  mark("put");
  t.C += V * t.c66;
  t.go();
  t.C -= L * (t.c20 + t.c90);
  t.go();
  t.C = t.entry(t.r.dropOff);
  t.go();
  // With a pick-up to follow, the head stays at this slot's entry point; rds_pick goes on from
  // there and makes the return to the mount.
  if (t.r.pickUp) return;
  t.go_mount();
  pause();
  t.go_mount();
  t.go_mount();
}

// Runs the slide the other way round from the drop: in by 110, down 66, back 20, then up and out
// by 90. M10 is added to the codes at the bottom, and M09 follows once the rise is queued.
void rds_pick(Rds& t) {
  const Point3D V = t.fr.V, L = t.fr.L;
  t.to_slot_line(t.r.pickUp);
  t.C += L * (t.c20 + t.c90);
  t.go();
  t.C -= V * t.c66;
  t.go();
  t.C -= L * t.c20;
  t.go();
  append(ItemKind::WaitEnd);
  for (const char* m : {"M14\r\n", "M11\r\n", "M13\r\n", "M10\r\n"}) write_answered(m);
  t.C += V * t.c66;
  t.go();
  mark("taken");
  write_answered("M09\r\n");
  pause();
  t.C -= L * t.c90;
  t.go();
  t.C = t.entry(t.r.pickUp);
  t.go();
  t.go_mount();
}

}  // namespace

void rds_change_tool(const Request& r) {
  const Frame fr = rack_frame(r.changer);
  refresh_interface();
  log_opening("RDS_change_tool", r);
  const double docking = rds_docking_speed();
  log_points(r);
  dlog("CMM=%s Speed=%lf,  DockingSpeed=%lf\n", machine_name(), r.speed, docking);
  log_vectors(fr, "  ");
  MotionScope& s = motion_scope();
  s.request.PreWaitendDelayNow = cfg().ToolChangePreWait;
  s.ToolChangeCallBack = r.callBack;
  s.request.bProbeChangeActive = 1;
  // Set only while this function fills the queue and cleared at its end, so it does not show
  // whether the change is still running. An early return added in between would leave it set.
  tool_change_state().bRDSToolChangeQueuing = 1;
  const Point3D saved = s.reportedHeadAngles;
  Rds t{r, fr, point(r.mount), 90 * fr.f, 66 * fr.f, 20 * fr.f};
  t.go_mount();
  turn_wrist(r.angleA, r.angleB);
  if (r.dropOff) rds_drop(t);
  if (r.pickUp) rds_pick(t);
  // With neither slot given, the change is just the wrist turned to the change angles and back,
  // with a move to the mount after the first turn.
  if (!r.dropOff && !r.pickUp) t.go_mount();
  turn_wrist(saved.x, saved.y);
  append(ItemKind::ToolChangeDone);
  tool_change_state().bRDSToolChangeQueuing = 0;
}

}  // namespace tc
