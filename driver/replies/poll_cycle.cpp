// What one poll brings: the status byte of a service request, worked here,
// and the RS-232 controller's cycle of status requests.
#include "driver/frame/driver_state.h"
#include "driver/link/link.h"
#include "driver/replies/replies.h"
#include "driver/replies/replies_internal.h"

namespace replies {

int work_status_byte(unsigned char statusByte) {
  DriverState& s = state();
  if (!s.request.bReadyForHit && !(statusByte & 0x04)) s.request.bReadyForHit = 1;
  int result = process_status_byte(statusByte);
  if (result == -2) return -2;
  if (result == 3) controller_notify(0);
  return 1;
}

void request_cycle() {
  DriverState& s = state();
  RepliesState& r = s.replies;
  if (link().give_up_silent_reply()) return;  // the queue goes first
  if (s.bHomingActive && !s.bReplyPending) {
    send("D16\r\n");
    return;
  }
  if (s.bAskHomeActive || s.OperationState == kOpStartup) return;
  if (watch_hit_data() || s.bReplyPending) return;
  int n = s.StringList.empty() && s.ErrorList.empty() ? 2 : 3;
  // Kept small; the phases of both cycles survive the reduction.
  r.PollCounter = (r.PollCounter + 1) % 6;
  switch (r.PollCounter % n) {
    case 0:
      RequestShortStatus();
      break;
    case 1:
      RequestPosition();
      break;
    default:
      send("D16S1\r\n");
      r.bPolledLongStatus = 1;
      break;
  }
}

}  // namespace replies

void link_came_back() {
  replies::position_update();
}
