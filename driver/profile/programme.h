// The command programmes where the kinds of controller differ: start-up,
// homing, the end of the initialisation without homing and the way into
// manual mode.
//
// A profile writes its programmes as code against ProgrammeSink; the motion
// subsystem carries them out (the queue's tail, the jog box, its own state).
// So a profile names commands and the order they go in, never the driver's
// state, and a new kind of controller needs no change above the profile.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "driver/link/link.h"
#include "driver/queue/queue_item.h"

// One step of a command sequence given as data: a controller write at the
// queue's tail (answered with the short status, or without a trail byte), an
// empty write that collects the answer to what went before, or a pause.
struct SequenceStep {
  enum Kind : unsigned char { Write, WriteNoTrail, Answer, Pause } kind;
  const char* text;  // the command of a write
  double seconds;    // the length of a pause
};
using Sequence = std::span<const SequenceStep>;

class ProgrammeSink {
 public:
  // A write at the queue's tail; wait adds the response wait behind it.
  virtual void write(int unit, const std::string& text, WriteMode mode, int wait) = 0;
  virtual void pause(double seconds) = 0;
  virtual void item(ItemKind kind) = 0;
  virtual int controller_unit() const = 0;
  // A command to the jog box, behind the escape that addresses it.
  virtual void jog_box(const char* command) = 0;
  // The jog speed of manual mode (unforced).
  virtual void jog_speed() = 0;
  // The jog box is told the controller is ready, and its answer awaited
  // (when there is a jog box).
  virtual void jog_box_ready() = 0;
  // A host status message (a host string id) for the operator.
  virtual void tell(int stringId) = 0;
  // The operator is told the machine homes, and the run is marked as homing.
  virtual void homing_started() = 0;
  // The machine counts as homed from here.
  virtual void homed() = 0;

  // Start-up only. The position request and a write ahead of the queue (no
  // reply awaited); the long status, read now (empty when none came).
  virtual void request_position_now() = 0;
  virtual void send_now(int unit, std::string_view text, WriteMode mode) = 0;
  virtual void long_status(char* buffer) = 0;
  // Whether the controller is to be reset before its start-up programme.
  virtual bool reset_on_startup() const = 0;
  // The profile's restart programme runs when the controller's restart
  // notice arrives.
  virtual void watch_for_restart() = 0;

  // Shorthands: to the controller's unit (W, N, E) or to a given one.
  void W(const std::string& text, int wait = 0) {
    write(controller_unit(), text, WriteMode::ShortStatus, wait);
  }
  void N(const std::string& text, int wait = 0) {
    write(controller_unit(), text, WriteMode::NoTrail, wait);
  }
  void E(const std::string& text, int wait = 0) {
    write(controller_unit(), text, WriteMode::Position, wait);
  }
  void Wu(int unit, const std::string& text, int wait = 0) {
    write(unit, text, WriteMode::ShortStatus, wait);
  }
  void Eu(int unit, const std::string& text, int wait = 0) {
    write(unit, text, WriteMode::Position, wait);
  }
  // An empty write whose reply collects the answer to what was written before.
  void answer() { W("", 1); }
  // A command written without a trail byte, then its answer collected.
  void Na(const std::string& text) {
    N(text);
    answer();
  }
  void sequence(Sequence steps);

 protected:
  ~ProgrammeSink() = default;
};

struct Programmes {
  // From the reset to "AskHome:", or to the restart watch.
  void (*startUp)(ProgrammeSink&);
  // What follows the controller's restart notice (null: it has none).
  void (*afterRestart)(ProgrammeSink&);
  // Homing in the controller modes without one of their own (not 3 or 4).
  void (*homing)(ProgrammeSink&);
  // The end of the initialisation when the operator declines homing (modes
  // other than 4).
  void (*withoutHoming)(ProgrammeSink&);
  // The queued part of the change from DCC to manual mode (modes other than 4).
  void (*leaveDcc)(ProgrammeSink&);
};

// The move off the home switches, "<prefix>G04X..Y..Z..\r\n", from the
// MoveFromHome settings.
std::string move_from_home(const char* prefix);
