// What the driver does when the controller link goes down or comes back:
// the link's hooks, and the refusal of new work while it is down.
#include "driver/frame/link_loss.h"

#include <string>

#include "driver/diagnostics/log.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/link/link.h"
#include "driver/queue/request_end.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"

namespace {

void forget_work_in_progress() {
  DriverState& s = state();
  // Nothing queued may go out on a link that comes back: the controller's
  // state is unknown then. The error list goes too; its reports would be
  // written to a line that is gone.
  s.ErrorList.clear();
  s.bReplyPending = 0;
  s.bAskHomeActive = 0;
  s.bHomingActive = 0;
  // A start-up cut off here never completes; the host is told by the abort.
  if (s.OperationState == kOpStartup) s.OperationState = kOpIdle;
  // The target of a move that was cut off is no position: until the
  // controller says otherwise, readouts come from what it reports.
  s.dcc = 0;
}

// A wait that was being worked when the link failed may have put itself back
// on its list after the abort; nothing queued before the loss may run later.
void drop_leftovers() {
  DriverState& s = state();
  size_t n = s.StringList.size() + s.ErrorList.size();
  if (n == 0 && s.CallBackList.empty() && !s.bReplyPending) return;
  dlog("CMM=%s %zu items of the aborted work dropped\n", machine_name(), n);
  drop_requests({VEXLINK_END_LINK_LOST});
  forget_work_in_progress();
}

void end_work_for_loss(const std::string& why) {
  AbortQueue("The connection to the controller was lost (" + why +
                 "). The requests under way were ended; the driver reconnects when the "
                 "controller is back.",
             VEXLINK_END_LINK_LOST);
}

void refuse_writes(bool timedOut) {
  AbortQueueId(hoststr::kCommandNotAccepted,
               timedOut ? VEXLINK_END_TIMED_OUT : VEXLINK_END_ABORTED);
}

// GPIB controllers count as homed but in the parallel-poll mode; the RS-232
// controller is homed by the start-up and sends no response waits.
void ports_opening(LinkKind kind) {
  DriverState& s = state();
  if (kind == LinkKind::Gpib) {
    if (cfg().ControllerMode != kModeParallelPoll) s.bHomed = 1;
    return;
  }
  s.bWaitResponseAfterWrite = 0;
  s.bHomed = 0;
}

void long_status_superseded() {
  state().replies.bPolledLongStatus = 0;
}

}  // namespace

void install_link_hooks() {
  LinkHooks h;
  h.opening = ports_opening;
  h.sent = long_status_superseded;
  h.refused = refuse_writes;
  h.lost = end_work_for_loss;
  h.down = forget_work_in_progress;
  h.leftovers = drop_leftovers;
  h.back = link_came_back;
  h.line_check = ValidateString;
  set_link_hooks(h);
}
