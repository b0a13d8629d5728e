// The ZEISSTC2 rack: slots along the rack with a front distance each from the
// rack table, an optional lift above the rack, and the docking move G34.
#include <cstdio>
#include <optional>
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/host_services.h"
#include "driver/settings/settings.h"
#include "driver/toolchange/toolchange.h"
#include "driver/toolchange/toolchange_internal.h"

namespace tc {

namespace {

// What the rack table says for this change, in millimetres.
struct RackValues {
  // The front distances have a value even without a rack record. An absent lift means no lift
  // moves at all; emptyLift is set only together with lift and serves the travel between put-down
  // and take, when no tool is held.
  double frontDrop = 0.0, frontPick = 0.0;
  std::optional<double> lift, emptyLift;
};

// The chain's length names the rack record; a loop in the chain is cut.
int chain_length(const CKLVtool_changer* changer) {
  // A null changer counts 0 and a single rack 1; a looped chain stops at 65.
  int n = 0;
  for (const CKLVtool_changer* t = changer; t && n <= 64; t = t->nextToolChanger) ++n;
  return n;
}

double front_of(const RackRecord* rack, int slot, const char* which) {
  const double fallback = cfg().TCLengthInFrontOfSlot;
  if (!rack) return fallback;
  if (slot < 1 || slot > kMaxSlots) {
    dlog("CMM=%s %s slot %d is not in the rack table (1 to %d); default front distance\n",
         machine_name(), which, slot, kMaxSlots);
    return fallback;
  }
  // The table is indexed by the 1-based slot, and a zero entry stands for "not set", which gives
  // the default distance.
  double v = rack->slotMoveValues[slot];
  return v != 0.0 ? v : fallback;
}

// The host's slot indexes count from 0, the table's from 1: dropOffSlotIndex 2 reads
// slotMoveValues[3]. Without a loaded table, a changer or a configured record, rack stays null, so
// both front distances fall back to the setting and no lift is made.
RackValues rack_values(const Request& r) {
  const ToolConfig& table = tool_config();
  int n = 0, dropSlot = 0, pickSlot = 0;
  const RackRecord* rack = nullptr;
  if (table.loaded && r.changer) {
    n = chain_length(r.changer);
    dropSlot = r.callBack->dropOffSlotIndex + 1;
    pickSlot = r.callBack->pickUpSlotIndex + 1;
    if (n > kMaxRacks) {
      dlog("CMM=%s tool-changer chain of %d racks; the table holds %d: rack defaults used\n",
           machine_name(), n, kMaxRacks);
    } else {
      const RackRecord& rec = table.racks[n];
      auto slot_value = [&rec](int s) {
        return s >= 1 && s <= kMaxSlots ? rec.slotMoveValues[s] : 0.0;
      };
      dlog(
          "CMM=%s toolchangerNum=%d, dropoffSlotNum=%d,   pickupSlotNum=%d,   toolchangerZ=%lf, "
          "dropoffSlotMove=%lf,   pickupSlotMove=%lf\n",
          machine_name(), n, dropSlot, pickSlot, rec.moveinZ, slot_value(dropSlot),
          slot_value(pickSlot));
      if (rec.configured) rack = &rec;
    }
  }
  RackValues v;
  v.frontDrop = front_of(rack, dropSlot, "drop-off");
  v.frontPick = front_of(rack, pickSlot, "pick-up");
  if (rack && rack->moveinZ != 0.0) v.lift = rack->moveinZ;
  if (v.lift && rack->moveWhenEmpty) v.emptyLift = v.lift;
  return v;
}

// G is the running target in host units. Since go takes its point separately, a lifted waypoint
// can be queued without disturbing G.
struct Tc2 {
  const Request& r;
  const Frame& fr;
  const RackValues& rv;
  Point3D G;
  double mm(double v) const { return v * fr.f; }
  void go(const Point3D& p, double speed) { move_to(r, p, speed); }
  void write(const char* text) { write_plain(text); }
  void writes(std::initializer_list<const char*> texts) {
    for (const char* t : texts) write(t);
  }
  // A slot position moved by the length clearance and raised by the
  // vertical clearance.
  Point3D entry(const double* slot) const {
    // Changes only the two dominant components and leaves the depth alone. With iL 0, iV 2, fr.f 1
    // and clearances of 2 and 5, slot (100, 500, -300) becomes (102, 500, -295).
    Point3D q = point(slot);
    q[fr.iL] += mm(cfg().TCLengthClearance);
    q[fr.iV] += mm(cfg().TCVerticalClearance);
    return q;
  }
};

void g34(Tc2& t) {
  // One double takes at most 317 characters: a sign, 309 digits, the point and 6 decimals. Three
  // need 951, plus the letters.
  char text[1400];  // three doubles in %lf
  std::snprintf(text, sizeof text, "G34X%lfY%lfZ%lf\r\n", t.G.x, t.G.y, t.G.z);
  t.write(text);
  // The move went out as plain text and not through move_to, so its waits have to be queued here.
  queue(ItemKind::WaitMove);
  queue(ItemKind::WaitEnd);
}

// Returns false when the change ends after it (no pick-up, no mount move).
bool drop_off(Tc2& t) {
  const Settings& c = cfg();
  const Point3D Q = t.entry(t.r.dropOff);
  t.writes({"G00Y0\r\n", "M21XY\r\n", "G00Y0\r\n", "M13\r\n", "M65Z1000\r\n"});
  // With Q = (102, 500, -295), D = (0, 1, 0), V = (0, 0, 1), fr.f 1, a front distance of 60, a
  // back-out of 20 and a stroke of 10, Y runs 440, 480, 500; then Z rises to -285 and Y returns to
  // 480.
  t.G = Q - t.fr.D * t.mm(t.rv.frontDrop);
  if (t.rv.lift) t.go(t.G + t.fr.V * t.mm(*t.rv.lift), t.r.speed);
  t.go(t.G, t.r.speed);
  t.G = Q - t.fr.D * t.mm(c.TCLengthBackOutOfSlot);
  if (c.TCLengthBackOutOfSlot != c.TCLengthInFrontOfSlot) t.go(t.G, t.fr.docking);
  pause();
  t.G[t.fr.iD] = Q[t.fr.iD];
  g34(t);
  t.writes({"M13\r\n", "G00Y0\r\n", "M65Z0\r\n", "M21XYZ\r\n", "G00X0.5000\r\n", "M11\r\n"});
  t.G += t.fr.V * t.mm(c.TCVerticalStroke);
  t.go(t.G, t.fr.docking);
  mark("put");
  t.G -= t.fr.D * t.mm(c.TCLengthBackOutOfSlot);
  t.go(t.G, t.r.speed);
  t.writes({"M14\r\n", "G01\r\n", "M04Y\r\n", "M21Z\r\n"});
  // Rises before the sideways travel; pick_up begins at the same lift over its own slot and comes
  // down there.
  if (t.rv.emptyLift) {
    t.G += t.fr.V * t.mm(*t.rv.emptyLift);
    t.go(t.G, t.r.speed);
  }
  if (t.r.pickUp) return true;
  if (c.TCIgnoreMountPointMove) {
    // The caller returns at once on false, so the closing item has to be queued here.
    append(ItemKind::ToolChangeDone);
    return false;
  }
  pause();
  t.G[t.fr.iD] = point(t.r.mount)[t.fr.iD];
  t.go(t.G, t.r.speed);
  return true;
}

void pick_up(Tc2& t) {
  const Settings& c = cfg();
  const Point3D R = t.entry(t.r.pickUp);
  const Point3D V = t.fr.V, D = t.fr.D;
  // Comes in one stroke above the slot position R, so the depth move passes over the tool's place
  // before G = R lowers onto it.
  t.G = R - D * t.mm(c.TCLengthBackOutOfSlot) + V * t.mm(c.TCVerticalStroke);
  if (t.rv.emptyLift) t.go(t.G + V * t.mm(*t.rv.emptyLift), t.r.speed);
  t.go(t.G, t.r.speed);
  t.writes({"G00Y0\r\n", "G00X0.2000\r\n", "M04\r\n", "M13\r\n", "M21XYZ\r\n", "G00X0.0100\r\n",
            "G05X0Y0Z0.0005\r\n"});
  t.G[t.fr.iD] = R[t.fr.iD];
  t.go(t.G, t.fr.docking);
  t.writes({"M11\r\n", "M13\r\n"});
  t.G = R;
  t.go(t.G, t.fr.docking);
  t.writes({"G00Y0\r\n", "G00X0.1000\r\n", "M12\r\n", "G00X0.0500\r\n", "G00Y0\r\n",
            "G00X0.0500\r\n", "M21\r\n"});
  t.G += V * t.mm(0.3);
  t.go(t.G, t.fr.docking);
  mark("taken");
  // G is rebuilt from R, so the 0.3 mm raise has to be repeated here to keep the way out level.
  t.G = R - D * t.mm(c.TCLengthBackOutOfSlot) + V * t.mm(0.3);
  t.go(t.G, t.fr.docking);
  t.writes({"G00Y0\r\n", "M10\r\n", "G00x0.1000\r\n", "M12\r\n", "M14\r\n", "M03\r\n", "G00Y0\r\n",
            "M75\r\n", "G00Y0\r\n"});
  t.G = R - D * t.mm(t.rv.frontPick);
  t.go(t.G, t.r.speed);
  // The rise comes last, once the tool stands at the full front distance from the slot.
  if (t.rv.lift) {
    t.G += V * t.mm(*t.rv.lift);
    t.go(t.G, t.r.speed);
  }
}

// Runs before anything is queued, so the logged list sizes are those the change found.
void log_opening(const Request& r) {
  const Settings& c = cfg();
  CKLVinterface* cb = r.callBack;
  DriverState& s = state();
  dlog(
      "CMM=%s driver_change_tool call_back=%lx,call_back_count=%d,strlist_count=%d tip=%s, "
      "tool_changer_type=%s\n",
      machine_name(), log_address(cb), static_cast<int>(s.CallBackList.size()),
      static_cast<int>(s.StringList.size()), r.tip ? r.tip->GetName(0).c_str() : "NONE",
      r.changer->GetTypeName().c_str());
  dlog(
      "CMM=%s driver_change_tool TCLengthClearance=%lf, TCVerticalClearance=%lf, "
      "TCLengthInFrontOfSlot=%lf, LengthBackOutOfSlot=%lf.\n",
      machine_name(), c.TCLengthClearance, c.TCVerticalClearance, c.TCLengthInFrontOfSlot,
      c.TCLengthBackOutOfSlot);
}

}  // namespace

void zeiss_tc2(const Request& r) {
  log_opening(r);
  const RackValues rv = rack_values(r);
  const Frame fr = rack_frame(r.changer);
  log_points(r);
  dlog("CMM=%s Speed=%lf,  DockingSpeed=%lf\n", machine_name(), r.speed, fr.docking);
  log_vectors(fr, "  ");
  DriverState& s = state();
  s.request.PreWaitendDelayNow = 0.1;
  s.ToolChangeCallBack = r.callBack;
  s.request.WaitEndIntervalNow = 0.1;
  // Tc2 holds references to fr and rv, so both must stay alive as long as it does.
  Tc2 t{r, fr, rv, point(r.mount)};
  // Only for a change without a put-down; drop_off writes its own opening codes.
  if (!r.dropOff) t.writes({"M13\r\n", "M02\r\n", "M21XY\r\n", "M22Z\r\n", "M13\r\n", "M65Z\r\n"});
  // Governs the mount moves at both ends here; drop_off checks the same setting for its way back.
  const bool mountMoves = !cfg().TCIgnoreMountPointMove;
  if (mountMoves) t.go(point(r.mount), r.speed);
  s.request.bProbeChangeActive = 1;
  if (r.dropOff && !drop_off(t)) return;
  if (r.pickUp) pick_up(t);
  if (mountMoves) t.go(point(r.mount), r.speed);
  append(ItemKind::ToolChangeDone);
}

}  // namespace tc
