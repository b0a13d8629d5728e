// What one poll brings: the status byte of a service request, worked here,
// and the RS-232 controller's cycle of status requests.
#include "driver/link/link.h"
#include "driver/replies/replies.h"
#include "driver/replies/replies_internal.h"
#include "driver/replies/reply_lines.h"

namespace replies {

namespace {

// The drives are off during the start-up: the poll counts for the next pass
// of the sequencer (a "WaitAck:" waits for one), and an error it announced is
// polled for until the status lets it be read; the controller raises no
// second service request for it.
void poll_cut_short(unsigned char statusByte) {
  ReplyScope& s = reply_scope();
  s.replies.bPollCutShort = 1;
  if (statusByte & 0x02) s.bForceSerialPoll = 1;
}

// While the start-up waits for the drives over RS-232, nothing else asks for
// the status its waits read.
bool start_up_waits_for_drives(const ReplyScope& s) {
  return s.OperationState == kOpStartup && status_probe_fault(s.LongStatus);
}

}  // namespace

int work_status_byte(unsigned char statusByte) {
  ReplyScope& s = reply_scope();
  if (!s.request.bReadyForHit && !(statusByte & 0x04)) s.request.bReadyForHit = 1;
  int result = process_status_byte(statusByte);
  if (result == -2) {
    if (s.OperationState == kOpStartup) poll_cut_short(statusByte);
    return -2;
  }
  if (result == 3) controller_notify(0);
  return 1;
}

int take_cut_poll() {
  RepliesState& r = reply_scope().replies;
  int cut = r.bPollCutShort;
  r.bPollCutShort = 0;
  return cut;
}

void request_cycle() {
  ReplyScope& s = reply_scope();
  RepliesState& r = s.replies;
  if (link().give_up_silent_reply()) return;  // the queue goes first
  if ((s.bHomingActive || start_up_waits_for_drives(s)) && !s.bReplyPending) {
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
