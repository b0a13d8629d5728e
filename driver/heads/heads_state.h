// Head-owned members of the driver state.
#pragma once

#include <cstdint>
#include <string>

#include "driver/diagnostics/record_part.h"

struct HeadsState {
  // The PH9 rotation exchange.
  int ph9Step = 0;
  int ph9XoffActive = 0;
  std::string ph9Command[2];  // A, B
  int ph9Rotating = 0;        // a PH9 rotation of ours is between its opening and its end
  int ph9Repeats = 0;         // failed tests in a row at the current step
  // An error letter ended the request (operator told, call-back dropped);
  // the exchange still runs to its closing command to put the head back.
  // Also set while a rotation whose request was dropped is given up.
  int ph9Aborted = 0;
  // Last traffic on the PH9 line (a write or a received byte), for the
  // reply time-outs.
  int64_t ph9LastTraffic = 0;
  // Why the PH9 line is not there although the settings name one (empty:
  // none configured, or it is open).
  std::string ph9LineProblem;
  int bPh9LineLostLogged = 0;

  // A wrist rotation waited for by WaitDSEMoveDone: / WaitRDSMoveDone:, since
  // when (0: no wait running).
  int64_t wristWaitSince = 0;
};

// The driver record holds it and binds it here (frame).
extern RecordPart<HeadsState> heads_state_part;
inline HeadsState& heads_state() {
  return heads_state_part.get();
}
