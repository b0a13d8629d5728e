// "AskHome:": the end of the controller's start-up programme. Asks whether to
// home and queues the homing programme or the programme without homing.
#include "driver/frame/driver_state.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/motion/homing.h"
#include "driver/motion/sequencer_internal.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"

namespace seq {

constexpr int kAskHomePauseMs = 4000;

Step ask_home(const Pass& p) {
  DriverState& s = state();
  std::string st = status_text();
  if (!cfg().ignorePrismoErrors && replies::status_probe_fault(st)) {
    HostStatusMessageId(s.HostMachine, hoststr::kSwitchOnDrives, 0, -1);
    p.put_back();
    return Step::Stop;
  }
  HostStatusMessage(s.HostMachine, " ", 0, -1);
  // Keeps poll_tick out of the sequencer while the operator is asked.
  s.bAskHomeActive = 1;
  HostDelay(kAskHomePauseMs);
  if (status_char(st, 11) != '@' &&
      HostMessageBoxId(s.CachedInterface, hoststr::kAskHome, 1, 0, 0) != kHostButtonDeclined) {
    queue_homing_programme();
    return Step::Stop;
  }
  queue_no_homing_programme();
  return Step::Continue;
}

}  // namespace seq
