/*
 * Simulates the motion of a measuring machine on a clock that advances solely through update().
 * Motion commands become jobs; start_job() turns a job into timed segments whose outcome (hit,
 * miss, limit, plain arrival) is already settled when they are planned. update() plays these
 * segments back, handles due ends in time order, and finish_plan() turns the outcome into state,
 * errors and events that wait for take_events(). Table and wrist turn beside this queue on their
 * own start and end times. Since commands start from the time of the last update(), the clock
 * should be brought up to date before one is given.
 */
#include "sim/machine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "sim/durations.h"

namespace vex::sim {
namespace {

constexpr double kWristDegPerUnit = 1.38888;

std::string fmt(const char* f, double a, double b, double c) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

// The status character names the stylus deflection: the contact pushes the
// stylus back against the travel, so a probe moving -X reports +X ("A"), the
// same sense as a vector taken from earlier positions back to the hit.
char deflection_char(const Vec3& travel) {
  Vec3 d = travel * -1.0;
  int axis = 0;
  // The strict comparison lets the lower axis win a tie: travel (-1, -1, 0) gives "A", not "D".
  for (int i = 1; i < 3; ++i)
    if (std::fabs(d[i]) > std::fabs(d[axis])) axis = i;
  static const char plus[3] = {'A', 'D', 'P'};
  static const char minus[3] = {'B', 'H', '`'};
  return d[axis] >= 0 ? plus[axis] : minus[axis];
}

}  // namespace

Machine::Machine(MachineConfig cfg, Workpiece part) : cfg_(cfg), part_(std::move(part)) {
  pos_ = cfg_.start;
  homed_ = cfg_.homed;
  speed_ = {cfg_.speed, cfg_.speed, cfg_.speed};
  accel_ = {cfg_.accel, cfg_.accel, cfg_.accel};
  touch_speed_ = cfg_.touch_speed;
  check_ = cfg_.check_distance;
  prehit_ = cfg_.prehit;
  retract_ = cfg_.retract;
}

void Machine::log(const std::string& line) const {
  if (log_) log_(line);
}

void Machine::emit(MachineEvent::Kind k, int code, std::string text) {
  events_.push_back({k, code, std::move(text)});
}

std::vector<MachineEvent> Machine::take_events() {
  std::vector<MachineEvent> out;
  // The swap empties the queue, so an event is handed out once.
  out.swap(events_);
  return out;
}

std::function<Vec3(const Vec3&)> Machine::to_part() const {
  // The tip is worked out once and captured by value, so a path is tested with the stylus as it
  // stands now, even if the wrist turns later. The function also holds this and must not outlive
  // the machine.
  Vec3 tip = cfg_.tip_offset + stylus_vector();
  return [this, tip](const Vec3& p) { return geo_.true_of(p, tip) + tip; };
}

Vec3 Machine::true_tip() const {
  const Vec3 tip = cfg_.tip_offset + stylus_vector();
  return geo_.true_of(pos_, tip) + tip;
}

Vec3 Machine::stylus_vector() const {
  double l = cfg_.stylus_length;
  if (l == 0) return {};
  Vec3 deg;
  // A configured wrist takes precedence over the angles of a head.
  if (cfg_.wrist != Wrist::None) {
    // The driver turns the wrist by minus the angle, in wrist units.
    deg = {-wrist_a() * kWristDegPerUnit, -wrist_b() * kWristDegPerUnit, 0};
  } else if (head_angles_) {
    deg = head_angles_();
  }
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  double a = deg.x * kRad, b = deg.y * kRad;
  // At zero angles the stylus hangs straight down, (0, 0, -l). With a = 90 and b = 0 degrees it
  // lies along +Y, (0, l, 0).
  return {-l * std::sin(a) * std::sin(b), l * std::sin(a) * std::cos(b), -l * std::cos(a)};
}

bool Machine::moving() const {
  // dock_active_ is set as soon as a docking is accepted, so one that still waits in the queue
  // counts as moving.
  return axes_moving() || rotary_moving() || wrist_moving() || dock_active_;
}

double Machine::rotary_deg() const {
  double a = rot_to_;
  if (now_ < rot_t1_ && rot_t1_ > rot_t0_)
    a = rot_from_ + (rot_to_ - rot_from_) * double(now_ - rot_t0_) / double(rot_t1_ - rot_t0_);
  // rot_to_ may run past a full turn; folding happens on reading. 350 turned by 20 is stored as
  // 370 and reads 10, and -30 reads 330.
  a = std::fmod(a, 360.0);
  return a < 0 ? a + 360.0 : a;
}

double Machine::wrist_a() const {
  // Before the first turn both times are equal, and the target value is returned without a
  // division by zero.
  if (now_ >= wrist_t1_ || wrist_t1_ <= wrist_t0_) return wa_to_;
  return wa_from_ + (wa_to_ - wa_from_) * double(now_ - wrist_t0_) / double(wrist_t1_ - wrist_t0_);
}

double Machine::wrist_b() const {
  if (now_ >= wrist_t1_ || wrist_t1_ <= wrist_t0_) return wb_to_;
  return wb_from_ + (wb_to_ - wb_from_) * double(now_ - wrist_t0_) / double(wrist_t1_ - wrist_t0_);
}

void Machine::at(int64_t at_ms, std::function<void()> fn) {
  timed_.emplace(at_ms, std::move(fn));
}

int64_t Machine::next_event_ms() const {
  int64_t next = std::numeric_limits<int64_t>::max();
  // The end of the last segment is enough, because passing from one segment to the next triggers
  // nothing. The table is absent here since its arrival raises no event.
  if (!plan_.empty()) next = std::min(next, plan_.back().t1);
  if (!timed_.empty()) next = std::min(next, timed_.begin()->first);
  if (wrist_report_) next = std::min(next, wrist_t1_);
  return next;
}

void Machine::update(int64_t now) {
  if (!started_) {
    started_ = true;
    now_ = now;
  }
  if (now < now_) return;  // time never runs backwards here
  // Handles due events one at a time, earliest first, because each may schedule others that are
  // due too. The strict comparisons settle ties: the end of a plan comes before a timed call, and
  // that before the wrist report.
  while (true) {
    int64_t next = std::numeric_limits<int64_t>::max();
    int which = 0;
    if (!plan_.empty() && plan_.back().t1 < next) next = plan_.back().t1, which = 1;
    if (!timed_.empty() && timed_.begin()->first < next) next = timed_.begin()->first, which = 2;
    if (wrist_report_ && wrist_t1_ < next) next = wrist_t1_, which = 3;
    if (next > now) break;
    // The clock stands at the event's own time while it is handled, so a late update() gives the
    // same timeline. Two queued moves of 100 ms from time 0 end at 100 and 200 even if the next
    // call is update(250).
    now_ = std::max(now_, next);
    if (which == 1) {
      pos_ = plan_.back().to;
      plan_.clear();
      finish_plan(now_);
      // finish_plan() may have put a retract at the front of jobs_ or emptied the queue through an
      // error, so the queue is looked at after it.
      if (plan_.empty()) {
        if (!jobs_.empty()) {
          Job j = jobs_.front();
          jobs_.pop_front();
          start_job(j, now_);
        } else {
          settle_until_ = now_ + cfg_.settle_ms;
        }
      }
    } else if (which == 2) {
      // Taken out of the schedule before it runs, so the function may itself add timed work.
      auto fn = timed_.begin()->second;
      timed_.erase(timed_.begin());
      fn();
    } else {
      wrist_report_ = false;
      emit(MachineEvent::Kind::WristDone);
      {
        char buf[96];
        std::snprintf(buf, sizeof buf, "wrist at A%.4f B%.4f (wrist units)", wa_to_, wb_to_);
        log(buf);
      }
    }
  }
  now_ = now;
  // Finished segments set pos_ to their end until the running one is found. From 0 to 100 mm
  // between 1000 and 2000 ms, time 1250 gives f = 0.25 and 25 mm.
  for (const Segment& s : plan_) {
    if (now_ < s.t1) {
      double f = s.t1 > s.t0 ? double(now_ - s.t0) / double(s.t1 - s.t0) : 1.0;
      pos_ = s.from + (s.to - s.from) * std::clamp(f, 0.0, 1.0);
      break;
    }
    pos_ = s.to;
  }
}

bool Machine::inside(const Vec3& p) const {
  // The small slack keeps rounding from refusing a target that lies exactly on the limit.
  for (int i = 0; i < 3; ++i)
    if (p[i] < cfg_.travel_min[i] - 1e-9 || p[i] > cfg_.travel_max[i] + 1e-9) return false;
  return true;
}

std::optional<double> Machine::limit_fraction(const Vec3& from, const Vec3& to) const {
  // Fraction of the segment at which it leaves the travel range.
  double t_exit = 1.0;
  bool leaves = false;
  for (int i = 0; i < 3; ++i) {
    double d = to[i] - from[i];
    // The direction test lets a machine that stands outside the range move back towards it. With a
    // maximum of 500, going from 400 to 600 leaves at (500 - 400) / 200 = 0.5; the smallest
    // fraction over the axes counts.
    if (to[i] > cfg_.travel_max[i] && d > 0) {
      t_exit = std::min(t_exit, (cfg_.travel_max[i] - from[i]) / d);
      leaves = true;
    }
    if (to[i] < cfg_.travel_min[i] && d < 0) {
      t_exit = std::min(t_exit, (cfg_.travel_min[i] - from[i]) / d);
      leaves = true;
    }
  }
  if (!leaves) return std::nullopt;
  // A start already outside and heading further out gives a negative fraction, which becomes 0: no
  // travel.
  return std::max(0.0, t_exit);
}

double Machine::speed_along(const Vec3& d) const {
  // The axis that reaches its speed limit first sets the path speed.
  Vec3 u = d.normalized();
  double v = std::numeric_limits<double>::max();
  // With 100 mm/s on each axis, direction (0.6, 0.8, 0) allows 100 / 0.6 = 166.7 and 100 / 0.8 =
  // 125, so the path runs at 125. A zero direction has no limiting axis and falls back to
  // cfg_.speed.
  for (int i = 0; i < 3; ++i)
    if (std::fabs(u[i]) > 1e-12) v = std::min(v, std::max(speed_[i], 0.01) / std::fabs(u[i]));
  return v == std::numeric_limits<double>::max() ? cfg_.speed : v;
}

int64_t Machine::duration_ms(double length, double v) const {
  // Also catches a NaN speed; the division below needs a positive value.
  if (!(v > 0)) v = 1;
  return whole_ms(std::ceil(length / v * 1000.0));
}

Machine::End Machine::plan_path(const std::vector<Vec3>& pts, double v, bool detect, bool probe,
                                int64_t t0) {
  // pts[0] is the start; for a probing move the last segment runs at touch speed.
  plan_.clear();
  // The outcome if nothing stops the path early. It depends on current_, which start_job()
  // therefore sets before planning.
  End end = probe ? End::Missed : End::None;
  if (current_.kind == Job::Kind::Jog) end = End::None;
  if (current_.kind == Job::Kind::Home) end = End::HomeDone;
  int64_t t = t0;
  // Time to reach speed on the slowest axis, in ms and at most 500: 100 mm/s at 500 mm/s2 adds 200
  // ms. It is charged once, to the first segment.
  double ramp =
      std::min(500.0, 1000.0 * v / std::max(1.0, std::min({accel_.x, accel_.y, accel_.z})));
  bool first = true;
  for (size_t i = 1; i < pts.size(); ++i) {
    Vec3 a = pts[i - 1], b = pts[i];
    double seg_v = (probe && i + 1 == pts.size()) ? touch_speed_ : v;
    std::optional<double> f_limit = limit_fraction(a, b);
    std::optional<double> f_contact;
    // Probe state is read at planning time; switching the probe off later does not remove a
    // contact already planned.
    if (detect && probe_enabled_ && probe_attached_)
      f_contact = part_.first_contact(a, b, cfg_.tip_radius, to_part());
    bool stop_here = false;
    End here = End::None;
    double f = 1.0;
    // Contact wins over the travel limit when both fall at the same fraction.
    if (f_contact && (!f_limit || *f_contact <= *f_limit)) {
      f = *f_contact;
      here =
          probe ? End::Hit : (current_.kind == Job::Kind::Jog ? End::ManualHit : End::Unexpected);
      stop_here = true;
    } else if (f_limit) {
      f = *f_limit;
      here = End::Limit;
      stop_here = true;
    }
    Vec3 stop_at = a + (b - a) * f;
    double len = (stop_at - a).length();
    int64_t dt = duration_ms(len, seg_v);
    if (first) {
      dt += whole_ms(ramp);
      first = false;
    }
    plan_.push_back({a, stop_at, t, t + dt});
    t += dt;
    // The points after a stop are dropped, so the stop becomes the end of the plan and the place
    // where update() finishes it.
    if (stop_here) {
      end = here;
      break;
    }
  }
  // A move shorter than the shortest one still takes its time.
  if (!plan_.empty() && plan_.back().t1 - t0 < cfg_.min_move_ms)
    plan_.back().t1 = t0 + cfg_.min_move_ms;
  if (plan_.empty()) plan_.push_back({pos_, pos_, t0, t0 + cfg_.min_move_ms});
  plan_end_ = end;
  return end;
}

void Machine::start_job(const Job& j, int64_t t0) {
  current_ = j;
  // New motion cancels the settling time of the previous one.
  settle_until_ = 0;
  switch (j.kind) {
    case Job::Kind::Move:
    case Job::Kind::Retract: {
      plan_path({pos_, j.target}, speed_along(j.target - pos_), j.detect, false, t0);
      break;
    }
    case Job::Kind::Probe: {
      Vec3 dir = (j.target - pos_).normalized();
      probe_dir_ = dir;
      // The search runs on past the target by check_. From 0 to a target at 100 with prehit 5 and
      // check 10 the points are 0, 95 and 110, and the stretch from 95 runs at touch speed. A
      // start within the prehit distance does the whole path at touch speed.
      Vec3 end = j.target + dir * check_;
      std::vector<Vec3> pts{pos_};
      if ((j.target - pos_).length() > prehit_) pts.push_back(j.target - dir * prehit_);
      pts.push_back(end);
      // A requested miss applies to one probing move and is used up here.
      bool detect = !miss_next_;
      miss_next_ = false;
      plan_path(pts, speed_along(dir), detect, true, t0);
      break;
    }
    case Job::Kind::Circle: {
      // Arc from the current position around the centre to the end point, in
      // the plane the three points span; the shorter way round.
      Vec3 c = j.centre, s = pos_ - c, e = j.target - c;
      double rs = s.length(), re = e.length();
      // The cross product gives the plane and the sense of the arc, so the angle below comes out
      // between 0 and 180 degrees. If it vanishes, as when start, centre and end lie on one line,
      // no plane is defined and the path is a straight line to the target.
      Vec3 n = s.cross(e);
      std::vector<Vec3> pts{pos_};
      if (rs > 1e-9 && re > 1e-9 && n.length() > 1e-12) {
        n = n.normalized();
        Vec3 u = s / rs, w = n.cross(u);
        double ang = std::atan2(e.dot(w), e.dot(u));
        // Chords of about 2 degrees, but at least 8: an arc of 10 degrees gets 8, not 5.
        int steps = std::max(8, static_cast<int>(std::fabs(ang) / (M_PI / 90)));
        for (int k = 1; k <= steps; ++k) {
          // The radius blends from that of the start to that of the end, so the arc still finishes
          // on the target when the two differ.
          double t = double(k) / steps, r = rs + (re - rs) * t, a = ang * t;
          pts.push_back(c + (u * std::cos(a) + w * std::sin(a)) * r);
        }
      } else {
        pts.push_back(j.target);
      }
      plan_path(pts, speed_along(j.target - pos_), j.detect, false, t0);
      break;
    }
    case Job::Kind::Home: {
      homing_ = true;
      homed_ = false;
      plan_path({pos_, cfg_.home}, speed_along(cfg_.home - pos_), false, false, t0);
      // The homing time is a standing segment at the end, so homed_ turns true after it has
      // passed, not on arrival.
      plan_.push_back({cfg_.home, cfg_.home, plan_.back().t1, plan_.back().t1 + cfg_.homing_ms});
      plan_end_ = End::HomeDone;
      break;
    }
    case Job::Kind::Jog: {
      // Contact is looked for on each jog; in plan_path() it becomes a manual hit rather than an
      // unexpected contact.
      plan_path({pos_, j.target}, j.speed, true, false, t0);
      break;
    }
    case Job::Kind::Dock: {
      // Docking is one plan with three legs: to the slot, a stand of dock_ms, and back to where
      // the machine was. Position reports during it follow all three.
      Vec3 back = pos_;
      dock_active_ = true;
      plan_path({pos_, j.target}, speed_along(j.target - pos_), false, false, t0);
      int64_t t = plan_.back().t1;
      plan_.push_back({j.target, j.target, t, t + cfg_.dock_ms});
      t += cfg_.dock_ms;
      plan_.push_back({j.target, back, t,
                       t + duration_ms((back - j.target).length(), speed_along(back - j.target))});
      plan_end_ = End::DockDone;
      break;
    }
  }
}

void Machine::finish_plan(int64_t t) {
  End end = plan_end_;
  // Cleared before the outcome is acted on, so it cannot be applied to a later plan.
  plan_end_ = End::None;
  switch (end) {
    case End::None:
    case End::DockHalf:
      break;
    case End::Hit:
    case End::ManualHit: {
      LatchedHit h;
      h.pos = pos_;
      h.direction = probe_dir_;
      h.direction_char = deflection_char(h.direction);
      h.manual = end == End::ManualHit;
      h.contact_ms = t;
      // The hit is stored at once but reported as latched latch_ms later, through the timed queue.
      h.latched_ms = t + cfg_.latch_ms;
      h.rotary_deg = rotary_deg();
      h.wrist_a = wrist_a();
      h.wrist_b = wrist_b();
      hit_ = h;
      hit_pending_ = true;
      Vec3 tip = true_tip();
      log(fmt("hit at %.4f, %.4f, %.4f", pos_.x, pos_.y, pos_.z) + " (tip " +
          fmt("%.4f, %.4f, %.4f)", tip.x, tip.y, tip.z) + (h.manual ? " manual" : ""));
      emit(MachineEvent::Kind::Hit, h.manual ? 1 : 0);
      int64_t contact = h.contact_ms;
      at(h.latched_ms, [this, contact, manual = h.manual] {
        // The contact time identifies the hit. If a newer one has replaced it by then, the old
        // notice is dropped.
        if (hit_ && hit_->contact_ms == contact) emit(MachineEvent::Kind::HitLatched, manual);
      });
      // The retract goes to the front so that it runs before queued moves, and without detection
      // because the tip starts in contact with the part. If its target lies outside the travel
      // range, the machine stays where it is for the shortest move time. A manual hit gets no
      // retract.
      if (end == End::Hit && retract_ > 0) {
        Job r;
        r.kind = Job::Kind::Retract;
        r.target = pos_ - probe_dir_ * retract_;
        r.detect = false;
        if (!inside(r.target)) r.target = pos_;
        jobs_.push_front(r);
      }
      break;
    }
    case End::Missed:
      log(fmt("probing missed the part at %.4f, %.4f, %.4f", pos_.x, pos_.y, pos_.z));
      raise_error(23);
      break;
    case End::Unexpected:
      log(fmt("unexpected contact at %.4f, %.4f, %.4f", pos_.x, pos_.y, pos_.z));
      unexpected_pending_ = true;
      raise_error(32);
      break;
    case End::Limit:
      log(fmt("limit reached at %.4f, %.4f, %.4f", pos_.x, pos_.y, pos_.z));
      raise_error(15);
      break;
    case End::HomeDone:
      homing_ = false;
      homed_ = true;
      log("homed");
      emit(MachineEvent::Kind::Homed);
      break;
    case End::DockDone: {
      dock_active_ = false;
      // current_ is still the docking job, since update() starts the next job after this returns.
      // Putting down in slot 3 with length code 1 reports "T,ABL,3,1", picking up "T,HOL,3,1".
      probe_attached_ = !current_.put_down;
      char buf[64];
      std::snprintf(buf, sizeof buf, "T,%s,%d,%d", current_.put_down ? "ABL" : "HOL", current_.slot,
                    current_.length_code);
      dock_text_ = buf;
      dock_bits_ = true;
      log(std::string("docking done: ") + buf);
      emit(MachineEvent::Kind::DockDone);
      break;
    }
  }
}

std::string Machine::dock_status() const {
  if (dock_active_) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "T,RUN,%d,%d", current_.slot, current_.length_code);
    return buf;
  }
  return dock_text_;
}

// Forgets the error state alone; motion that was stopped does not resume.
void Machine::clear_error() {
  error_ = 0;
  error_pending_ = false;
  unexpected_pending_ = false;
}

void Machine::raise_error(int number, bool stop_motion) {
  // A later error replaces the number of an earlier one that has not been cleared.
  error_ = number;
  error_pending_ = true;
  log("error " + std::to_string(number));
  // Commands that are refused pass false here, so motion already under way carries on.
  if (stop_motion) stop();
  emit(MachineEvent::Kind::Error, number);
}

std::optional<std::string> Machine::take_key() {
  if (keys_.empty()) return std::nullopt;
  std::string k = keys_.front();
  keys_.pop_front();
  return k;
}

void Machine::set_dcc(bool on) {
  // Leaving DCC mode aborts running and queued motion, except while the current job is a docking,
  // which is allowed to finish.
  if (dcc_ && !on && (!plan_.empty() || !jobs_.empty()) && current_.kind != Job::Kind::Dock) stop();
  dcc_ = on;
}

// Drops the plan without finish_plan(), so no arrival, homing or docking event follows, and pos_
// stays where the last update() put it. An interrupted homing leaves homed_ false. Table, wrist
// and timed work are untouched.
void Machine::stop() {
  bool was = !plan_.empty() || !jobs_.empty();
  jobs_.clear();
  plan_.clear();
  plan_end_ = End::None;
  if (homing_) homing_ = false;
  if (dock_active_) dock_active_ = false;
  if (was) settle_until_ = now_ + cfg_.settle_ms;
}

void Machine::reset() {
  // Position, homing state, speeds and the attached probe survive a reset.
  stop();
  clear_error();
  dcc_ = false;
  hit_pending_ = false;
  probe_enabled_ = true;
}

namespace {
int check_motion(const Machine& m, bool need_dcc) {
  // Drives are tested first, so with drives off and DCC off the answer is 4, not 5.
  if (!m.drives_on()) return 4;
  if (need_dcc && m.config().strict_dcc && !m.dcc()) return 5;
  return 0;
}
}  // namespace

int Machine::move_to(Vec3 target, bool detect) {
  // Returns the error number it raises, or 0 once the job is accepted. Checks are made at the
  // request and not repeated when a queued job starts.
  if (int e = check_motion(*this, true)) return raise_error(e, false), e;
  if (!inside(target)) return raise_error(28, false), 28;
  Job j;
  j.kind = Job::Kind::Move;
  j.target = target;
  j.detect = detect;
  if (plan_.empty() && jobs_.empty())
    start_job(j, now_);
  else
    jobs_.push_back(j);
  return 0;
}

int Machine::move_by(Vec3 delta, bool detect) {
  // Steps add up from the end of what is already ordered: with a move to 10 running and one to 20
  // queued, a step of 5 goes to 25.
  Vec3 from = jobs_.empty() ? (plan_.empty() ? pos_ : plan_.back().to) : jobs_.back().target;
  return move_to(from + delta, detect);
}

int Machine::probe_to(Vec3 target) {
  if (int e = check_motion(*this, true)) return raise_error(e, false), e;
  if (!inside(target)) return raise_error(28, false), 28;
  Job j;
  j.kind = Job::Kind::Probe;
  j.target = target;
  // A hit nobody fetched must not pass for the result of this probing.
  hit_pending_ = false;
  if (plan_.empty() && jobs_.empty())
    start_job(j, now_);
  else
    jobs_.push_back(j);
  return 0;
}

int Machine::circle_to(Vec3 centre, Vec3 end) {
  if (int e = check_motion(*this, true)) return raise_error(e, false), e;
  // The end point alone is checked here. An arc that bulges out of the travel range is cut off by
  // plan_path() with a limit error.
  if (!inside(end)) return raise_error(28, false), 28;
  Job j;
  j.kind = Job::Kind::Circle;
  j.target = end;
  j.centre = centre;
  if (plan_.empty() && jobs_.empty())
    start_job(j, now_);
  else
    jobs_.push_back(j);
  return 0;
}

int Machine::home() {
  if (int e = check_motion(*this, false)) return raise_error(e, false), e;
  Job j;
  j.kind = Job::Kind::Home;
  j.target = cfg_.home;
  // Must come before the flags are set, because stop() clears homing_. Everything queued is
  // dropped.
  stop();
  homing_ = true;
  homed_ = false;
  start_job(j, now_);
  log("homing");
  return 0;
}

int Machine::rotate_table(double delta_deg) {
  // The table is driven from either mode: a request that follows a completed
  // move finds the machine handed back to the jog box.
  if (int e = check_motion(*this, false)) return raise_error(e, false), e;
  // A request during a turn starts from the angle reached and replaces the rest: halfway from 0 to
  // 90, a step of 10 ends at 55.
  double from = rot_to_;
  if (rotary_moving())
    from = rot_from_ + (rot_to_ - rot_from_) * double(now_ - rot_t0_) / double(rot_t1_ - rot_t0_);
  rot_from_ = from;
  rot_to_ = from + delta_deg;
  rot_t0_ = now_;
  rot_t1_ = now_ + std::max<int64_t>(cfg_.min_move_ms,
                                     duration_ms(std::fabs(delta_deg), cfg_.rotary_speed));
  return 0;
}

int Machine::rotate_wrist(double a, double b) {
  if (int e = check_motion(*this, true)) return raise_error(e, false), e;
  // The current angles are read before targets and times are overwritten, since they are
  // interpolated from those.
  wa_from_ = wrist_a();
  wb_from_ = wrist_b();
  wa_to_ = a;
  wb_to_ = b;
  // The axis with the longer way sets the time and both arrive together. A turn of 36 units is
  // about 50 degrees, so one second at 50 degrees per second.
  double deg = std::max(std::fabs(a - wa_from_), std::fabs(b - wb_from_)) * kWristDegPerUnit;
  wrist_t0_ = now_;
  wrist_t1_ = now_ + std::max<int64_t>(cfg_.min_move_ms, duration_ms(deg, cfg_.wrist_speed));
  wrist_report_ = true;
  return 0;
}

int Machine::home_wrist() {
  if (int e = check_motion(*this, false)) return raise_error(e, false), e;
  wa_from_ = wrist_a();
  wb_from_ = wrist_b();
  wa_to_ = wb_to_ = 0;
  wrist_t0_ = now_;
  // Takes a fixed time, whatever the angle, and needs no DCC mode.
  wrist_t1_ = now_ + cfg_.homing_ms;
  wrist_report_ = true;
  return 0;
}

int Machine::dock(bool put_down, int slot, int length_code, Vec3 point) {
  if (int e = check_motion(*this, true)) return raise_error(e, false), e;
  if (!inside(point)) return raise_error(28, false), 28;
  Job j;
  j.kind = Job::Kind::Dock;
  j.put_down = put_down;
  j.slot = slot;
  j.length_code = length_code;
  j.target = point;
  // The bits stay off until this docking is done.
  dock_bits_ = false;
  if (plan_.empty() && jobs_.empty()) {
    start_job(j, now_);
  } else {
    jobs_.push_back(j);
  }
  dock_active_ = true;
  return 0;
}

namespace {

RackSlot* slot_at(std::vector<RackSlot>& rack, const Vec3& pos, double tolerance) {
  for (RackSlot& s : rack)
    if ((s.point - pos).length() <= tolerance) return &s;
  return nullptr;
}

}  // namespace

// With a rack, what the clamp does depends on where the quill stands.
void Machine::open_clamp() {
  if (clamp_open_) return;
  clamp_open_ = true;
  if (cfg_.rack.empty() || !probe_attached_) return;
  RackSlot* slot = slot_at(cfg_.rack, pos_, cfg_.rack_tolerance);
  // Away from a slot the probe is lost without a machine error; the log line is the one trace.
  if (!slot) {
    probe_attached_ = false;
    log(fmt("rack: clamp opened away from the rack at %.4f, %.4f, %.4f", pos_.x, pos_.y, pos_.z) +
        ": the probe fell");
    return;
  }
  if (slot->occupied) {
    // The carried probe runs into the one in the slot and stays on the quill.
    clamp_open_ = false;
    log("rack: slot " + std::to_string(slot->number) + " is occupied");
    raise_error(kRackCollision);
    return;
  }
  slot->occupied = true;
  // The tip offset is stored with the probe and returns to the configuration when close_clamp()
  // picks that probe up again.
  slot->probe = cfg_.tip_offset;
  probe_attached_ = false;
  log("rack: probe put into slot " + std::to_string(slot->number));
}

void Machine::close_clamp(bool attach) {
  if (!clamp_open_) return;
  clamp_open_ = false;
  // Without a rack the caller decides whether a probe is attached; with one, attach is ignored and
  // the slot at the current position decides.
  if (cfg_.rack.empty()) {
    probe_attached_ = attach;
    return;
  }
  if (probe_attached_) return;
  RackSlot* slot = slot_at(cfg_.rack, pos_, cfg_.rack_tolerance);
  if (!slot || !slot->occupied) {
    log(fmt("rack: clamp closed on nothing at %.4f, %.4f, %.4f", pos_.x, pos_.y, pos_.z));
    return;
  }
  slot->occupied = false;
  cfg_.tip_offset = slot->probe;
  probe_attached_ = true;
  log("rack: probe taken from slot " + std::to_string(slot->number));
}

void Machine::set_axis_speed(int axis, double v) {
  // Takes effect with the next plan; segments already timed keep their speed.
  speed_[axis] = std::clamp(v, 0.01, cfg_.max_speed);
}
void Machine::set_all_speeds(double v) {
  for (int i = 0; i < 3; ++i) set_axis_speed(i, v);
}
void Machine::set_touch_speed(double v) {
  touch_speed_ = std::clamp(v, 0.01, cfg_.max_speed);
}
void Machine::set_accel(int axis, double a) {
  // The floor of 1 keeps the ramp time finite.
  accel_[axis] = std::max(a, 1.0);
}

int Machine::operator_jog(Vec3 target, double speed) {
  // Refusals return a number and a log line but do not set the machine's error state.
  if (dcc_) {
    log("operator jog refused: the controller is in DCC mode");
    return 5;
  }
  if (!cfg_.drives_on) {
    log("operator jog refused: drives are off");
    return 4;
  }
  Job j;
  j.kind = Job::Kind::Jog;
  j.target = target;
  j.speed = speed > 0 ? speed : cfg_.jog_speed;
  // finish_plan() takes the direction of a manual hit from here. The target is not checked against
  // the travel range; plan_path() ends the jog at the limit.
  probe_dir_ = (target - pos_).normalized();
  stop();
  start_job(j, now_);
  return 0;
}

void Machine::operator_key(const std::string& code) {
  // The key is both kept for take_key(), oldest first, and announced as an event.
  keys_.push_back(code);
  emit(MachineEvent::Kind::Key, 0, code);
  log("jog-box key #" + code);
}

void Machine::set_drives(bool on) {
  if (cfg_.drives_on == on) return;
  cfg_.drives_on = on;
  log(on ? "drives on" : "drives off");
  // Losing the drives is an error when a path is running or queued; at rest it is just logged.
  if (!on && (!plan_.empty() || !jobs_.empty())) raise_error(4);
}

}  // namespace vex::sim
