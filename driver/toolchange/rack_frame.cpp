// The rack frame, the sequences' queued items and their bookkeeping.
#include <cstdio>
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/link/link.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/command_queue.h"
#include "driver/toolchange/toolchange.h"
#include "driver/toolchange/toolchange_internal.h"
#include "driver/toolchange/toolchange_state.h"

namespace tc {

namespace {

// Gets a direction by sending the unit Z vector through the host's workplane conversion for the
// given code.
Point3D workplane_axis(int code) {
  const double z[3] = {0.0, 0.0, 1.0};
  double out[3] = {0.0, 0.0, 0.0};
  HostFromWorkplane(z, out, code);
  return Point3D(out);
}

// Scales millimetre distances to the host's units: a unitsFactor of 25.4 gives 1, and 1 gives
// about 0.0394. Without an interface the factor is 1.
double units_factor() {
  CKLVinterface* iface = motion_scope().CachedInterface;
  return (iface ? iface->unitsFactor : 25.4) / 25.4;
}

}  // namespace

// Accepts speeds above 0 and up to 100 and replaces the rest by 5: 100 stays, while 0, 100.5 and
// NaN become 5.
double docking_speed(double fromHost) {
  return fromHost > 0.0 && fromHost <= 100.0 ? fromHost : 5.0;
}

// The changer must not be null. V and L come from its direction codes, and D is their cross
// product, so its sign says nothing about which side the mount is on; face_mount settles that for
// the DSE sequence.
Frame rack_frame(const CKLVtool_changer* changer) {
  Frame fr;
  fr.f = units_factor();
  fr.V = workplane_axis(changer->GetNormalDirection());
  fr.L = workplane_axis(changer->GetLengthDirection());
  fr.D = fr.V.cross(fr.L).normalised();
  // The indices of the dominant components let the sequences replace or compare a single
  // coordinate, as Rds::entry does with the depth.
  fr.iV = fr.V.largest_axis();
  fr.iL = fr.L.largest_axis();
  fr.iD = fr.D.largest_axis();
  fr.docking = docking_speed(changer->GetDockingSpeed());
  return fr;
}

std::string point_text(const double* p) {
  if (!p) return "<NULL>";
  char text[1300];  // three doubles in %lf
  std::snprintf(text, sizeof text, "{%lf, %lf, %lf}", p[0], p[1], p[2]);
  return text;
}

// A missing point becomes a default Point3D, so callers must test the pointer themselves where
// absence matters.
Point3D point(const double* p) {
  return p ? Point3D(p) : Point3D();
}

void log_points(const Request& r) {
  dlog("CMM=%s drop_off=%s,   pick_up=%s,   mount_pt=%s\n", machine_name(),
       point_text(r.dropOff).c_str(), point_text(r.pickUp).c_str(), point_text(r.mount).c_str());
}

void log_vectors(const Frame& fr, const char* beforeVertical) {
  dlog(
      "CMM=%s vec_depth={%lf, %lf, %lf},  vec_length={%lf, %lf, %lf},%svec_vertical={%lf, %lf, "
      "%lf}\n",
      machine_name(), fr.D.x, fr.D.y, fr.D.z, fr.L.x, fr.L.y, fr.L.z, beforeVertical, fr.V.x,
      fr.V.y, fr.V.z);
}

// Passes no callback, since the move is one step of the change and "ToolChangeDone:" completes the
// request as a whole.
void move_to(const Request& r, const Point3D& p, double speed) {
  double xyz[3];
  p.to(xyz);
  driver_move_absolute(nullptr, xyz, r.tip, speed);
}

void pause() {
  QueueWait(0.1);
}

void append(QueueItem item) {
  AppendItem(std::move(item));
}

void queue(QueueItem item) {
  AddString(std::move(item), 0);
}

// Whether an answer is awaited follows bWaitResponseAfterWrite as it stands when the write is
// queued; write_plain does not consult it.
void write_answered(const std::string& text) {
  MotionScope& s = motion_scope();
  QueueWrite(s.ControllerUnit, text, s.bWaitResponseAfterWrite, WriteMode::ShortStatus, 0);
}

void write_plain(const std::string& text) {
  AddString(write_item(motion_scope().ControllerUnit, text, WriteMode::ShortStatus), 0);
}

// Placed after the move that follows the docking write, ahead of that move's
// closing "WaitEnd:", so that the next move still runs on without a stop.
void mark(const char* what) {
  StringListT& list = motion_scope().StringList;
  QueueItem item(ItemKind::TcProgress, what);
  // A list ending in move, "WaitEnd:" becomes move, mark, "WaitEnd:". With any other ending, or an
  // empty list, the mark goes last.
  if (!list.empty() && list.back().kind == ItemKind::WaitEnd)
    list.insert(list.end() - 1, item);
  else
    list.push_back(item);
}

// The angles travel in a temporary tip that lives only for this call. The function behind
// turn_head() must have been installed with install_tool_change_steps before a change starts.
void turn_wrist(double a, double b) {
  CKLVtip_data temporary(motion_scope().CachedInterface);
  temporary.SetAngleA(a);
  temporary.SetAngleB(b);
  turn_head()(nullptr, &temporary);
}

// Slots count from 1 here, and 0 means that this half is not part of the change. Clearing the sent
// flags keeps marks of an earlier change out of an interruption message.
void begin(const Request& r, int dropSlot, int pickSlot) {
  ToolChangeState& t = tool_change_state();
  t.dropSlot = r.dropOff ? dropSlot : 0;
  t.pickSlot = r.pickUp ? pickSlot : 0;
  t.dropSent = t.pickSent = 0;
  t.refusal.clear();
}

}  // namespace tc

void tool_change_progress(const std::string& what) {
  ToolChangeState& t = tool_change_state();
  if (what == "put") t.dropSent = 1;
  if (what == "taken") t.pickSent = 1;
}

namespace {

// A slot of -1, from a host index of -2, is nonzero and so is still reported, but without a
// number.
std::string slot_name(int slot) {
  return slot > 0 ? "slot " + std::to_string(slot) : std::string("its slot");
}

}  // namespace

// Builds the message from the slots and the marks reached so far. With drop slot 2 marked and pick
// slot 3 not, it says that the probe was put down in slot 2 and that the probe of slot 3 was not
// taken.
void tool_change_interrupted() {
  MotionScope& s = motion_scope();
  ToolChangeState& t = tool_change_state();
  std::string text = "Tool change interrupted.";
  if (t.dropSlot)
    text += t.dropSent ? " The probe was put down in " + slot_name(t.dropSlot) + "."
                       : " The probe meant for " + slot_name(t.dropSlot) +
                             " was not put down: it is still on the quill.";
  if (t.pickSlot)
    text += t.pickSent
                ? " The probe of " + slot_name(t.pickSlot) + " was taken: it is on the quill."
                : " The probe of " + slot_name(t.pickSlot) + " was not taken.";
  if (!t.dropSlot && !t.pickSlot) text += " No probe was put down or taken.";
  text += " Check the rack before the next change.";
  dlog("CMM=%s %s\n", machine_name(), text.c_str());
  HostOperatorMessage(s.HostMachine, text, 0, -1);
  // Resets the whole state, including the flags of the DSE and RDS sequences, so nothing of the
  // cut-off change carries over. It comes last because the text is built from these fields.
  t = ToolChangeState{};
}
