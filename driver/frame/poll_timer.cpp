/*
 * Starts the periodic poll_tick timer, falling back to a default period when the setting is not
 * positive.
 */
#include "driver/frame/poll_timer.h"

#include "driver/diagnostics/log.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/host_services.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"

void start_poll_timer() {
  DriverState& s = state();
  int period = cfg().TimerUpdateInterval;
  if (period <= 0) {
    dlog("CMM=%s TimerUpdateInterval=%d is no timer period, %d ms used\n", machine_name(), period,
         kDefaultTimerUpdateInterval);
    period = kDefaultTimerUpdateInterval;
  }
  // The old timer must be killed before TimerId is overwritten, or its identifier would be lost.
  if (s.TimerId) HostKillThreadTimer(s.TimerId);
  s.TimerId = HostSetThreadTimer(static_cast<unsigned>(period), poll_tick);
}
