// Link-owned members of the driver state.
#pragma once

struct LinkState {
  int TimeoutCount = 0;     // consecutive GPIB write time-outs, 0..5
  long SendStartClock = 0;  // clock before/after the last GPIB write
  long SendEndClock = 0;
  int bSysMWatch = 0;               // start-up watch for the controller's restart notice
  int bRestartDone = 0;             // the restart programme runs at most once
  long long ReplyPendingSince = 0;  // clock when the serial link began to await a reply
};
