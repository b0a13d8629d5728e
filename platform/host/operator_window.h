// The operator's window of a host program, without a toolkit: the measured
// points with their deviation from the script's nominal features, the host's
// events in words, the last probed point, the progress of the script and
// what closing the window does. A view (platform/ui) draws what this keeps.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/recorder.h"

namespace vex::host {

using Xyz = std::array<double, 3>;

// A feature as the script states it: "feature sphere X Y Z D",
// "feature plane X Y Z I J K", or a name alone (no nominal).
struct NominalFeature {
  enum class Shape { None, Sphere, Plane };
  Shape shape = Shape::None;
  std::string name;
  Xyz point{};            // the sphere's centre, a point of the plane
  Xyz normal{0, 0, 1};    // the plane's normal, of length 1
  double diameter = 0.0;  // the sphere's
};

// The arguments of a feature command; false with why set when they state a
// nominal badly (a sphere takes X Y Z D with D above 0, a plane X Y Z I J K
// with a normal other than zero). No arguments: no feature.
bool parse_feature(const std::vector<std::string>& args, NominalFeature& out, std::string* why);

// How far the surface a probe ball touched lies from the nominal surface,
// along its normal (positive: outside the material), in mm. centre is the
// ball's centre at the hit, tipRadius the ball's radius; a sphere is probed
// from outside. Empty without a nominal.
std::optional<double> deviation(const NominalFeature& f, const Xyz& centre, double tipRadius);

struct MeasuredPoint {
  int number = 0;          // 1, 2, ... in the order of the hits
  std::string command;     // the command as written
  Xyz xyz{};               // the ball centre
  std::optional<Xyz> ijk;  // the approach vector
  std::string tip;
  int64_t timeMs = 0;  // process clock
  std::string feature;
  std::optional<double> deviation;
};

struct EventRow {
  int64_t timeMs = 0;
  std::string kind;  // "Point", "Status", "Question", "Operator", "Error", "Note", ...
  std::string text;
};

// "12.345 s" for the process clock's milliseconds.
std::string clock_text(int64_t ms);

// Where the position display says the machine is, and what told it.
struct KnownPosition {
  Xyz xyz{};
  std::optional<std::array<double, 2>> ab;  // head angles, when that source had them
  std::string source;                       // "readout", "point 7", "position read", "move"
  int64_t atMs = 0;
};

class OperatorWindowModel {
 public:
  static constexpr size_t kMaxEvents = 2000;

  // How many commands the script has; 0 when that is not known (a pipe).
  void set_command_total(int total) { total_ = total; }
  // A command begins: its name, arguments and text as written.
  void command_started(const std::string& name, const std::vector<std::string>& args,
                       const std::string& text, int64_t nowMs);
  // The command has ended (an error line during it means it failed).
  void command_finished(int64_t nowMs);
  // Every command has run.
  void commands_done() { done_ = true; }

  // A host event (as the host reports it: a point is the ball centre).
  void on_event(const Event& e, int64_t nowMs);
  // The same event as the driver gave it (a point is the machine position):
  // readouts, hits and position reads move the position display.
  void on_machine_event(const Event& e, int64_t nowMs);
  // A line the host printed (JSON): its errors and notes become events.
  void on_line(const std::string& line, int64_t nowMs);

  const std::vector<MeasuredPoint>& points() const { return points_; }
  // The latest events (at most kMaxEvents), and how many there were in all.
  const std::deque<EventRow>& events() const { return events_; }
  size_t events_total() const { return eventsTotal_; }
  const std::vector<NominalFeature>& features() const { return features_; }
  // The probed point shown as "Last point", and its text ("-" before any).
  const std::optional<Xyz>& last_point() const { return lastPoint_; }
  std::string last_point_text() const;
  // The driver sends readouts only while the machine is idle. Between them
  // the display holds the last position the host learned: a hit's or a
  // position read's machine position, or the end point of a move that ended
  // without an error. Empty before any.
  static constexpr int64_t kLiveReadoutMs = 1000;
  const std::optional<KnownPosition>& position() const { return position_; }
  // "live readout" while a readout came within kLiveReadoutMs and nothing
  // newer; else "last known: point 7 at 12.345 s"; "" before any position.
  std::string position_note(int64_t nowMs) const;
  bool position_live(int64_t nowMs) const {
    return position_ && position_->source == "readout" && nowMs - position_->atMs <= kLiveReadoutMs;
  }
  // The driver's latest status message (blank when the driver cleared it).
  const std::string& status() const { return status_; }
  // "command 3 of 57" ("command 3" without a total); "" before the first.
  std::string progress_text() const;
  // The latest command as written.
  const std::string& current_command() const { return command_; }
  // The points as CSV, a header line first.
  std::string csv() const;

  // What closing the window does now: after the commands (or between them,
  // waiting for input) it ends the host; while a command runs the machine is
  // stopped first.
  enum class CloseAction { End, StopMachine };
  CloseAction close_action() const {
    return running_ && !done_ ? CloseAction::StopMachine : CloseAction::End;
  }
  bool done() const { return done_; }

 private:
  void add_event(int64_t nowMs, std::string kind, std::string text);
  void add_point(const Xyz& xyz, const std::optional<Xyz>& ijk, int64_t nowMs);
  void start_motion(const std::string& name, const std::vector<std::string>& args);
  void finish_motion(int64_t nowMs);
  int total_ = 0, started_ = 0;
  bool running_ = false, done_ = false;
  std::string command_;
  std::optional<Xyz> commandVector_;
  std::string tip_;
  double tipRadius_ = 0.0;
  int feature_ = -1;  // index into features_
  std::vector<NominalFeature> features_;
  std::vector<MeasuredPoint> points_;
  std::deque<EventRow> events_;
  size_t eventsTotal_ = 0;
  std::optional<Xyz> lastPoint_;
  std::string status_;
  // The position display, and what the running command will leave behind
  // if it ends without an error: a move's end point in machine coordinates
  // (absolute, or relative to the last known position), a tip's offset.
  std::optional<KnownPosition> position_;
  std::optional<Xyz> moveTarget_;
  bool moveRelative_ = false;
  std::optional<std::pair<std::string, std::optional<Xyz>>> tipChange_;
  std::vector<std::pair<std::string, Xyz>> tipOffsets_;  // per tip name, as the host keeps them
  Xyz activeOffset_{};
  bool failedDuringCommand_ = false;
};

}  // namespace vex::host
