// The controller profile: everything the two kinds of controller do
// differently, chosen by the setting RS232CMM (read here and nowhere else
// outside the settings).
//
// A profile is data: the link it speaks over, how its replies arrive, its
// error-number tables (each number mapped to an outcome, its log line and
// the host's string), the sequences where its commands differ, and its
// programmes (programme.h). The subsystems above ask the profile instead of
// the setting; a new kind of controller is one more profile (its data and
// programmes files, listed in profile.cpp) and a settings value.
#pragma once

#include <span>

#include "driver/link/link.h"
#include "driver/profile/programme.h"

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

struct ControllerProfile {
  const char* name;        // for the log lines
  int settingValue;        // the RS232CMM value that chooses it
  LinkKind line;           // the link it speaks over
  bool repliesAsLines;     // replies arrive as lines the driver keeps (no queries)
  PollCycle pollCycle;     // how the controller is polled
  ErrorTable queryErrors;  // the numbers the error query ("D14") answers
  ErrorTable replyErrors;  // the numbers of error lines the controller sends
  // Its programmes of start-up, homing and the change to manual mode.
  const Programmes* programmes;
  Sequence beforeHomingSpeeds;  // ahead of the homing speed and acceleration registers
  Sequence stopBegins;          // a stop's first commands (not with MC550Recovery)
  Sequence stopLeavesDcc;       // how a stop takes the controller out of DCC mode
  const char* jogBoxAfterStop;  // the jog box's command at a stop's end (null: none)
  // Whether a move during a head's tool change (DSE, RDS) waits for its end.
  bool moveAwaitsEndInToolChange;
};

// The profile the settings name (the default for a value no profile has,
// logged once when the value is seen).
const ControllerProfile& profile();
// Whether the controller's replies arrive as lines (RS-232) rather than as
// answers to queries; the profile's, asked on hot paths.
inline bool replies_as_lines() {
  return profile().repliesAsLines;
}

// Installs the link the profile speaks over (start-up, and tests). A
// settings value no profile has falls back to the default profile and its
// link with a log line, never half-configured.
void select_link();

// The known profiles, the default first.
std::span<const ControllerProfile* const> profiles();
