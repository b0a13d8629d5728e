// Link-owned members of the driver state.
#pragma once

#include <string>

#include "driver/diagnostics/record_part.h"

struct CommConnection;

// The controller's ports and units and what the line last delivered, shared
// with the subsystems above (the driver record holds them flat).
struct LinkPorts {
  int ControllerUnit = 0;
  int JogBoxUnit = 0;
  int BoardUnit = 0;
  CommConnection* CmmConnection = nullptr;
  CommConnection* Ph9Connection = nullptr;
  int bReplyPending = 0;  // a reply is awaited: the queue holds
  int bForceSerialPoll = 0;
  unsigned char LastSerialPoll = 0;  // the status byte of the last serial poll
  // RS-232: the short and long status as the lines last gave them.
  std::string ShortStatus, LongStatus;
};

struct LinkState {
  int TimeoutCount = 0;       // consecutive GPIB write time-outs, 0..5
  int bFailedSinceAbort = 0;  // a GPIB write failure aborted; no write went out since
  long SendStartClock = 0;    // clock before/after the last GPIB write
  long SendEndClock = 0;
  int bSysMWatch = 0;               // start-up watch for the controller's restart notice
  int bRestartDone = 0;             // the restart programme runs at most once
  long long ReplyPendingSince = 0;  // clock when the serial link began to await a reply
  // The controller link is down (lost during work, or never opened): new
  // work is refused and the poll cycle tries to reopen it.
  int bLinkDown = 0;
  std::string LinkDownText;    // why, for the operator and the log
  int ReopenAttempts = 0;      // attempts made since it went down
  long long NextReopenAt = 0;  // clock of the next attempt
};

// The driver record holds both and binds them here (frame).
extern RecordPart<LinkState> link_state_part;
inline LinkState& link_state() {
  return link_state_part.get();
}
extern RecordPart<LinkPorts> link_ports_part;
inline LinkPorts& link_ports() {
  return link_ports_part.get();
}
