// A lost controller link: the abort that reports it, the refusal of new work
// while it is down and the bounded attempts to reopen it.
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/frame/driver_state.h"
#include "driver/frame/request_end.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/link/link.h"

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

void try_reopen() {
  DriverState& s = state();
  LinkState& l = s.link;
  ++l.ReopenAttempts;
  l.NextReopenAt = vex::clock::now_ms() + kReopenIntervalMs;
  dlog("CMM=%s Reopening the controller link (%s), attempt %d of %d\n", machine_name(),
       link().name(), l.ReopenAttempts, kMaxReopenAttempts);
  if (link().reopen()) {
    link_up();
    dlog("CMM=%s Controller link reopened; the driver accepts work again.\n", machine_name());
    HostStatusMessage(s.HostMachine, "The controller link is back.", 0, -1);
    return;
  }
  if (l.ReopenAttempts >= kMaxReopenAttempts)
    dlog(
        "CMM=%s Controller link not reopened after %d attempts; a new initialisation tries "
        "again.\n",
        machine_name(), l.ReopenAttempts);
}

}  // namespace

bool link_down() {
  return state().link.bLinkDown != 0;
}

const std::string& link_down_text() {
  return state().link.LinkDownText;
}

void take_link_down(const std::string& why, int reopenAttempts) {
  LinkState& l = state().link;
  if (l.bLinkDown) return;
  l.bLinkDown = 1;
  l.LinkDownText = why;
  l.ReopenAttempts = reopenAttempts;
  l.NextReopenAt = vex::clock::now_ms() + kReopenIntervalMs;
  dlog("CMM=%s Controller link down: %s\n", machine_name(), why.c_str());
  forget_work_in_progress();
}

void link_lost(const std::string& why) {
  if (link_down()) return;
  // The abort first: its recorder dump shows what the line said last.
  AbortQueue("The connection to the controller was lost (" + why +
                 "). The requests under way were ended; the driver reconnects when the "
                 "controller is back.",
             VEXLINK_END_LINK_LOST);
  take_link_down(why, 0);
}

void link_up() {
  LinkState& l = state().link;
  l.bLinkDown = 0;
  l.LinkDownText.clear();
  l.ReopenAttempts = 0;
  l.TimeoutCount = 0;
}

bool refuse_while_link_down(const char* what, CKLVinterface* cb) {
  if (!link_down()) return false;
  DriverState& s = state();
  dlog("CMM=%s %s refused: the controller link is down (%s)\n", machine_name(), what,
       link_down_text().c_str());
  EndReason why{VEXLINK_END_LINK_DOWN, 0,
                "The controller is not connected (" + link_down_text() +
                    "); the request was not carried out.",
                s.request.ErrorKind};
  HostOperatorMessage(s.HostMachine, why.text, why.errorKind, -1);
  if (cb) end_request(cb, why, Ending::Dropped);
  return true;
}

bool link_watch_tick() {
  if (!link_down()) {
    std::string why = link().failure();
    if (why.empty()) return false;
    link_lost(why);
    return true;
  }
  drop_leftovers();
  const LinkState& l = state().link;
  if (l.ReopenAttempts >= kMaxReopenAttempts) return true;
  if (vex::clock::now_ms() < l.NextReopenAt) return true;
  try_reopen();
  return true;
}
