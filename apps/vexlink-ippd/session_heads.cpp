// The session's head and tool-change questions: AlignTool on a motorised
// head (or the fixed probe's one direction), what a ChangeTool would do, the
// tip the driver converts with, and the requalification this server cannot
// run.
#include <cmath>

#include "apps/vexlink-ippd/head.h"
#include "apps/vexlink-ippd/session.h"

namespace ippd {
namespace {

constexpr int kVectorDecimals = 6;

std::string vector_data(const Vec3& v) {
  return format_number(v[0], kVectorDecimals) + ", " + format_number(v[1], kVectorDecimals) + ", " +
         format_number(v[2], kVectorDecimals);
}

Vec3 minus(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

}  // namespace

Vec3 Session::offset_now(const Tool& t) const {
  // Without a head nothing turns: the table's offset is the tip's.
  return machine_.has_head() ? tip_offset_at(t, headA_, headB_) : t.offset;
}

void Session::use_tip(const Tool& t) {
  machine_.set_tip(t.name, t.diameter, headA_, headB_);
  machine_.set_tip_offset(offset_now(t));
}

Vec3 Session::alignment_of(const Tool& t) const {
  const bool active = &t == &tool();
  Vec3 s = active ? stylus_direction(headA_, headB_) : stylus_direction(t.a, t.b);
  return {-s[0], -s[1], -s[2]};
}

int Session::check_head_angles(const std::optional<double>& a,
                               const std::optional<double>& b) const {
  const HeadSpec& h = tools_.head;
  if (a && !on_grid(*a, h.aMin, h.aMax, h.step)) return 2505;
  if (b && !on_grid(*b, h.bMin, h.bMax, h.step)) return 2505;
  return 0;
}

Vec3 Session::change_point() const {
  if (tools_.mount) return *tools_.mount;
  // Where the machine stands: the readout is the tip centre's.
  Vec3 tip = machine_.readout().value_or(Vec3{});
  return minus(tip, offset_now(tool()));
}

void Session::m_align_tool(Tx& t) {
  const std::vector<Arg>& a = t.cmd.args;
  for (const Arg& x : a)
    if (x.kind != Arg::Kind::Number) return end(t, 509);
  // A secondary direction means nothing to a ball on a straight stylus.
  if (a.size() == 8) return end(t, 506);
  if (a.size() != 4 || a[3].number < 0) return end(t, 509);
  const Tool& tl = tool();
  if (tl.name == kUnDefTool) return end(t, 1503);
  const Vec3 want = csy_.vector_to_machine({a[0].number, a[1].number, a[2].number});
  // Without a head the probe has the one direction it stands in.
  HeadSpec grid = tools_.head;
  if (!machine_.has_head()) grid = HeadSpec{headA_, headA_, headB_, headB_, 1};
  auto found = align_head(grid, want, headA_, headB_);
  if (!found) return end(t, 1010);
  const double alpha = a[3].number;
  if (alpha > 0 && found->errorDegrees > alpha) return end(t, 1502);
  const std::string data = vector_data(csy_.vector_to_client(found->alignment));
  if (found->a == headA_ && found->b == headB_) {
    send(data_line(t.cmd.tag, data));
    return end(t);
  }
  if (!machine_.started()) return end(t, 508);
  userEnabled_ = false;
  known_.reset();
  const double na = found->a, nb = found->b;
  uint64_t id = t.id;
  machine_.head(na, nb, [this, id, na, nb, data](const Outcome& o) {
    if (o.ok()) headA_ = na, headB_ = nb;
    use_tip(tool());
    if (o.ok()) report_virtual_move();
    if (!is_running(id)) return;
    if (o.ok()) send(data_line(running_->cmd.tag, data));
    end(*running_, o.error);
  });
}

void Session::m_get_change_tool_action(Tx& t) {
  int error = 0;
  Tool* next = tool_named(t, error);
  if (!next) return end(t, error);
  const Tool& current = tool();
  std::string action;
  Vec3 v;
  if (machine_.has_tool_changer() && next->slot != current.slot) {
    // The change runs from the mount point and back to it: where the tip in
    // use is with the machine there.
    action = "MoveAuto";
    const Vec3 m = change_point(), o = offset_now(current);
    v = csy_.point_to_client({m[0] + o[0], m[1] + o[1], m[2] + o[2]});
  } else {
    // From the tip in use to the new one, as two Get(X(), Y(), Z()) tell.
    bool turn = machine_.has_head() && (next->a != headA_ || next->b != headB_);
    action = turn ? "Rotate" : "Switch";
    // The new tool's offset is the table's: the change turns the head to its
    // angles.
    v = csy_.vector_to_client(minus(next->offset, offset_now(current)));
  }
  send(data_line(t.cmd.tag, "ChangeToolAction(" + action + ", X(" + format_number(v[0], 4) +
                                "), Y(" + format_number(v[1], 4) + "), Z(" +
                                format_number(v[2], 4) + "))"));
  end(t);
}

void Session::m_re_qualify(Tx& t) {
  if (!t.cmd.args.empty()) return end(t, 509);
  const Tool& tl = tool();
  if (tl.name == kUnDefTool) return end(t, 1503);
  if (!tl.can_measure()) return end(t, 2002);
  // Qualifying needs a reference sphere whose place and size the server
  // knows; the tool table holds tips, not artefacts.
  end(t, 511);
}

}  // namespace ippd
