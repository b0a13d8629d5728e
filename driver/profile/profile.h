// The controller profile: everything the two kinds of controller do
// differently, chosen by the setting RS232CMM (read here and nowhere else
// outside the settings).
//
// A profile is data: the link it speaks over, how its replies arrive, its
// error-number tables (each number mapped to an outcome, its log line and
// the host's string) and the points where its command sequences differ. The
// subsystems above ask the profile instead of the setting; a new kind of
// controller is one more profile file and a settings value.
#pragma once

#include <span>

#include "driver/link/link.h"

// What the driver does about a controller error number.
enum class ErrorOutcome {
  NotAnError,            // logged; nothing else, no recovery
  Recover,               // nothing reported; the recovery runs
  Report,                // the operator is told, the queue aborted
  ReportUnlessStartup,   // as Report, but not during the start-up programme
  ReportFromRequest,     // missed part or unexpected hit, as the request expects
  ReportAndStop,         // as Report, then the probing stops
  DrivesOff,             // as Report, then the drives are waited for
  ServosOff,             // start-up: wait for the drives; else a probe fault
  MissedPartAfterMoves,  // the moves before the measurement are answered first
  HitRetry,              // a failed hit attempt, retried up to MaxHitAttempts
  ManualScan,            // ignored in manual scan mode
  DccLost,               // unknown to the host; DCC mode is back after recovery
  NotInDcc,              // unknown to the host; DCC mode must be switched on again
  Unknown,               // the controller's own text goes to the operator
};

struct ControllerError {
  int number;
  ErrorOutcome outcome;
  const char* log;  // after "CMM=<machine> "; null: no line
  int stringId;     // host string told the operator; 0: none
  int errorKind;    // RequestState::ErrorKind to set; -1: left as it is
};

struct ErrorTable {
  std::span<const ControllerError> entries;
  ControllerError otherwise;  // for a number not listed
  // Error numbers taken modulo this after their sign is dropped (0: as read).
  long long fold = 0;
  const ControllerError& find(long long number) const;
};

// How the driver learns what the controller has to say: its service
// requests, answered by a serial poll (GPIB), or a cycle of status,
// position and long-status requests on every tick (RS-232).
enum class PollCycle { ServiceRequests, StatusRequests };

// Which start-up programme, stop and manual-mode sequences a controller runs.
enum class Dialect { Gpib, Serial };

// One step of a command sequence a profile gives as data: a controller
// write at the queue's tail (answered with the short status, or without a
// trail byte), or a pause.
struct SequenceStep {
  enum Kind : unsigned char { Write, WriteNoTrail, Pause } kind;
  const char* text;  // the command of a write
  double seconds;    // the length of a pause
};
using Sequence = std::span<const SequenceStep>;

struct ControllerProfile {
  const char* name;        // for the log lines
  int settingValue;        // the RS232CMM value that chooses it
  LinkKind line;           // the link it speaks over
  Dialect dialect;         // the command sequences it understands
  bool repliesAsLines;     // replies arrive as lines the driver keeps (no queries)
  PollCycle pollCycle;     // how the controller is polled
  ErrorTable queryErrors;  // the numbers the error query ("D14") answers
  ErrorTable replyErrors;  // the numbers of error lines the controller sends
  Sequence stopLeavesDcc;  // how a stop takes the controller out of DCC mode
};

// The profile the settings name (the default for a value no profile has,
// logged once when the value is seen).
const ControllerProfile& profile();
// Whether the controller's replies arrive as lines (RS-232) rather than as
// answers to queries; the profile's, asked on hot paths.
inline bool replies_as_lines() {
  return profile().repliesAsLines;
}

// Whether the command sequences are the RS-232 controller's.
inline bool serial_dialect() {
  return profile().dialect == Dialect::Serial;
}

// Installs the link the profile speaks over (start-up, and tests). A
// settings value no profile has falls back to the default profile and its
// link with a log line, never half-configured.
void select_link();

// The known profiles, the default first.
std::span<const ControllerProfile* const> profiles();
