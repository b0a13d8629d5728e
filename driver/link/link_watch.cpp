// A lost controller link: the link taken down, the driver told (its hooks
// end the work under way) and the bounded attempts to reopen it.
#include <string>

#include "driver/diagnostics/host_binding.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/link/link.h"
#include "driver/link/link_internal.h"
#include "driver/link/link_state.h"

namespace {

// Carries a lost link from detection to recovery, driven by the timer tick. A failure found by the
// tick or by a transport call goes through link_lost, which lets the driver end its work and then
// marks the link down. From then on each tick ends early and, once the retry time has come, makes
// one attempt, until link_up clears the state or the attempts run out.
void try_reopen() {
  LinkState& l = link_state();
  ++l.ReopenAttempts;
  l.NextReopenAt = vex::clock::now_ms() + kReopenIntervalMs;
  dlog("CMM=%s Reopening the controller link (%s), attempt %d of %d\n", machine_name(),
       link().name(), l.ReopenAttempts, kMaxReopenAttempts);
  if (link().reopen()) {
    link_up();
    dlog("CMM=%s Controller link reopened; the driver accepts work again.\n", machine_name());
    HostStatusMessage(host_binding().HostMachine, "The controller link is back.", 0, -1);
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
  return link_state().bLinkDown != 0;
}

const std::string& link_down_text() {
  return link_state().LinkDownText;
}

// A second call while down changes nothing, so the first reason and the attempt count stand.
// Passing kMaxReopenAttempts leaves the tick no attempts to make.
void take_link_down(const std::string& why, int reopenAttempts) {
  LinkState& l = link_state();
  if (l.bLinkDown) return;
  // Set before the down hook runs, so a controller write made from the hook is refused without
  // I/O.
  l.bLinkDown = 1;
  l.LinkDownText = why;
  l.ReopenAttempts = reopenAttempts;
  l.NextReopenAt = vex::clock::now_ms() + kReopenIntervalMs;
  dlog("CMM=%s Controller link down: %s\n", machine_name(), why.c_str());
  if (link_impl::hooks().down) link_impl::hooks().down();
}

void link_lost(const std::string& why) {
  if (link_down()) return;
  // The work under way ends first: its recorder dump shows what the line said last.
  if (link_impl::hooks().lost) link_impl::hooks().lost(why);
  take_link_down(why, 0);
}

// Clearing TimeoutCount keeps time-outs from before the loss from counting against the reopened
// link.
void link_up() {
  LinkState& l = link_state();
  l.bLinkDown = 0;
  l.LinkDownText.clear();
  l.ReopenAttempts = 0;
  l.TimeoutCount = 0;
}

bool link_watch_tick() {
  if (!link_down()) {
    std::string why = link().failure();
    if (why.empty()) return false;
    link_lost(why);
    return true;
  }
  if (link_impl::hooks().leftovers) link_impl::hooks().leftovers();
  const LinkState& l = link_state();
  if (l.ReopenAttempts >= kMaxReopenAttempts) return true;
  // Down at 5000 ms, the first attempt waits for 6000; a tick at 6010 makes it and sets the next
  // for 7010.
  if (vex::clock::now_ms() < l.NextReopenAt) return true;
  try_reopen();
  return true;
}
