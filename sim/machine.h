// The simulated machine: three axes with travel limits, motion over time on
// the shared clock, probing against the workpiece, a rotary table, a wrist
// (DSE or RDS), a tool-changer clamp and the operator's jog box.
//
// The machine knows nothing of the wire. Positions are scale positions in
// millimetres (what the controller commands and reports); the probe tip is
// really at the geometry error's true_of(position) + tip offset. Everything
// that happens over time is computed from the time passed to update(), so
// the virtual clock drives it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/geometry_error.h"
#include "sim/vec3.h"
#include "sim/workpiece.h"

namespace vex::sim {

enum class Wrist { None, Dse, Rds };

struct MachineConfig {
  Vec3 travel_min{-500, -400, -400};
  Vec3 travel_max{500, 400, 100};
  Vec3 start{50, -40, -20};  // position at power-on
  Vec3 home{0, 0, 0};        // reference point reached by homing
  bool homed = false;
  Vec3 scale{1, 1, 1};         // controller units per millimetre
  double max_speed = 500;      // mm/s, per axis
  double speed = 100;          // mm/s, per axis, until the driver writes one
  double touch_speed = 5;      // mm/s, until the driver writes one
  double jog_speed = 50;       // mm/s, operator jogging
  double accel = 1000;         // mm/s^2: each move takes speed/accel longer (ramps)
  int64_t settle_ms = 100;     // standstill reported this long after the last move ends
  int64_t min_move_ms = 50;    // shortest move
  int64_t latch_ms = 20;       // contact to latched hit
  int64_t homing_ms = 1500;    // reference search after reaching the reference point
  double tip_radius = 1.0;     // mm
  Vec3 tip_offset;             // mm, tip centre relative to the machine position
  double check_distance = 10;  // mm, until the driver writes F116
  double prehit = 2;           // mm, until F005
  double retract = 0;          // mm, until F312
  Wrist wrist = Wrist::None;
  double wrist_speed = 60;     // degrees per second
  double rotary_speed = 30;    // degrees per second
  double rotary_scale = 3600;  // controller units per degree ("G05R")
  int64_t dock_ms = 1500;      // a docking (put-down or pick-up) takes this long
  bool strict_dcc = true;      // motion commands are refused in manual mode
  bool drives_on = true;
};

struct LatchedHit {
  Vec3 pos;                   // scale position of the machine at contact, mm
  Vec3 direction;             // unit travel direction of the probing move
  char direction_char = '@';  // long status character 0: the deflection, against the travel
  bool manual = false;
  int64_t contact_ms = 0;
  int64_t latched_ms = 0;
  double rotary_deg = 0;
  double wrist_a = 0, wrist_b = 0;  // wrist units
};

// What happened, for the controller's status reporting.
struct MachineEvent {
  enum class Kind { Hit, HitLatched, Error, Key, WristDone, DockDone, Restart, Homed } kind;
  int code = 0;  // error number; hit: 1 when manual
  std::string text;
};

class Machine {
 public:
  explicit Machine(MachineConfig cfg = {}, Workpiece part = Workpiece::default_part());

  const MachineConfig& config() const { return cfg_; }
  MachineConfig& config() { return cfg_; }
  Workpiece& part() { return part_; }
  GeometryError& geometry_error() { return geo_; }

  // Advances everything up to time now (ms of the shared clock).
  void update(int64_t now);
  // When update() next has something to do (a motion ends, a hit latches, a
  // scheduled action or fault fires, the wrist arrives); INT64_MAX: nothing.
  int64_t next_event_ms() const;
  int64_t now() const { return now_; }

  // ---- state ----
  Vec3 position() const { return pos_; }  // scale position, mm
  Vec3 true_tip() const;                  // true tip centre, mm
  bool moving() const;                    // axes, table or wrist
  bool axes_moving() const { return !plan_.empty() || !jobs_.empty() || now_ < settle_until_; }
  bool dcc() const { return dcc_; }
  bool homed() const { return homed_; }
  bool homing() const { return homing_; }
  bool drives_on() const { return cfg_.drives_on; }
  bool probe_enabled() const { return probe_enabled_; }
  bool clamp_open() const { return clamp_open_; }
  bool probe_attached() const { return probe_attached_; }
  bool docking() const { return dock_active_; }
  double rotary_deg() const;
  double wrist_a() const;  // wrist units
  double wrist_b() const;
  bool wrist_moving() const { return now_ < wrist_t1_; }
  bool rotary_moving() const { return now_ < rot_t1_; }
  bool unexpected_hit_pending() const { return unexpected_pending_; }

  // Errors: the number stays readable until cleared; pending until reported.
  int error_number() const { return error_; }
  bool error_pending() const { return error_pending_; }
  void mark_error_reported() { error_pending_ = false; }
  void clear_error();
  void raise_error(int number, bool stop_motion = true);

  // Hits.
  bool hit_pending() const { return hit_pending_; }
  const std::optional<LatchedHit>& last_hit() const { return hit_; }
  bool hit_latched() const { return hit_ && now_ >= hit_->latched_ms; }
  void mark_hit_read() { hit_pending_ = false; }

  // Keys pressed on the jog box and not yet read.
  bool key_pending() const { return !keys_.empty(); }
  std::optional<std::string> take_key();

  // Tool-changer docking result, reported through the status byte.
  bool dock_done_bits() const { return dock_bits_; }
  void clear_dock_bits() { dock_bits_ = false; }
  std::string dock_status() const;

  // ---- commands (from the controller's interpreter) ----
  // Each returns 0 when accepted, else the error number it raised.
  void set_dcc(bool on);
  int move_to(Vec3 target, bool detect_contact = true);
  int move_by(Vec3 delta, bool detect_contact = true);
  int probe_to(Vec3 target);
  int circle_to(Vec3 centre, Vec3 end);
  int home();
  int rotate_table(double delta_deg);
  int rotate_wrist(double a_units, double b_units);
  int home_wrist();
  int dock(bool put_down, int slot, int length_code, Vec3 point);
  void stop();
  void reset();
  void set_probe_enabled(bool on) { probe_enabled_ = on; }
  void open_clamp();
  void close_clamp(bool attach);

  // Speeds and probing parameters written through registers.
  void set_axis_speed(int axis, double mm_s);
  void set_all_speeds(double mm_s);
  void set_touch_speed(double mm_s);
  void set_accel(int axis, double mm_s2);
  void set_check_distance(double mm) { check_ = mm; }
  void set_prehit(double mm) { prehit_ = mm; }
  void set_retract(double mm) { retract_ = mm; }
  double axis_speed(int axis) const { return speed_[axis]; }
  double touch_speed() const { return touch_speed_; }
  double check_distance() const { return check_; }

  // ---- operator and faults ----
  int operator_jog(Vec3 target, double speed_mm_s = 0);
  void operator_key(const std::string& code);
  void set_drives(bool on);
  // Runs fn when the clock reaches at_ms (faults and scripted operator).
  void at(int64_t at_ms, std::function<void()> fn);
  // The next probing move touches nothing (a fault).
  void miss_next_probe() { miss_next_ = true; }

  std::vector<MachineEvent> take_events();
  // Log lines of what the machine did (never empty text).
  void set_logger(std::function<void(const std::string&)> log) { log_ = std::move(log); }
  void log(const std::string& line) const;

 private:
  enum class End { None, Hit, ManualHit, Missed, Unexpected, Limit, HomeDone, DockHalf, DockDone };
  struct Segment {
    Vec3 from, to;
    int64_t t0 = 0, t1 = 0;
  };
  struct Job {
    enum class Kind { Move, Probe, Circle, Home, Jog, Dock, Retract } kind = Kind::Move;
    Vec3 target, centre;
    bool detect = true;
    double speed = 0;
    bool put_down = false;
    int slot = 0, length_code = 0;
  };

  void start_job(const Job& j, int64_t t0);
  // Plans a straight path at speed v; with detection, stops at the first contact.
  // Returns the end action the path finishes with.
  End plan_path(const std::vector<Vec3>& points, double v, bool detect, bool probe, int64_t t0);
  double speed_along(const Vec3& d) const;
  int64_t duration_ms(double length, double v) const;
  bool inside(const Vec3& p) const;
  std::optional<double> limit_fraction(const Vec3& from, const Vec3& to) const;
  void finish_plan(int64_t t);
  void emit(MachineEvent::Kind k, int code = 0, std::string text = {});
  std::function<Vec3(const Vec3&)> to_part() const;

  MachineConfig cfg_;
  Workpiece part_;
  GeometryError geo_;
  std::function<void(const std::string&)> log_;

  int64_t now_ = 0;
  bool started_ = false;
  Vec3 pos_;
  bool dcc_ = false, homed_ = false, homing_ = false;
  bool probe_enabled_ = true, clamp_open_ = false, probe_attached_ = true;
  Vec3 speed_;
  double touch_speed_ = 5, check_ = 10, prehit_ = 2, retract_ = 0;
  Vec3 accel_;

  std::deque<Job> jobs_;
  std::vector<Segment> plan_;
  End plan_end_ = End::None;
  Job current_;
  Vec3 probe_dir_;
  int64_t settle_until_ = 0;
  bool miss_next_ = false;

  double rot_from_ = 0, rot_to_ = 0;
  int64_t rot_t0_ = 0, rot_t1_ = 0;
  double wa_from_ = 0, wb_from_ = 0, wa_to_ = 0, wb_to_ = 0;
  int64_t wrist_t0_ = 0, wrist_t1_ = 0;
  bool wrist_report_ = false;

  bool dock_active_ = false, dock_bits_ = false;
  std::string dock_text_ = "T,IDL,0,0";

  int error_ = 0;
  bool error_pending_ = false, unexpected_pending_ = false;
  std::optional<LatchedHit> hit_;
  bool hit_pending_ = false;
  std::deque<std::string> keys_;
  std::multimap<int64_t, std::function<void()>> timed_;
  std::vector<MachineEvent> events_;
};

}  // namespace vex::sim
