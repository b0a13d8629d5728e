// How much controller work the driver still holds, for a host that lets it
// finish before closing, and whether its controller link works.
#include "driver/frame/driver_state.h"
#include "driver/host_api/driver_extras.h"
#include "driver/link/flight_recorder.h"
#include "driver/link/link.h"

int vexlink_pending_work() {
  const DriverState& s = state();
  return static_cast<int>(s.StringList.size() + s.ErrorList.size()) + (s.bReplyPending ? 1 : 0);
}

int vexlink_link_up() {
  return link_down() ? 0 : 1;
}

int vexlink_holds_call_back(const void* cb) {
  const DriverState& s = state();
  if (!cb) return 0;
  // Not CurrentCallBack: it names the latest request, also once that is over.
  if (s.LastMoveCallBack == cb || s.ToolChangeCallBack == cb) return 1;
  for (const CKLVinterface* held : s.Single.all())
    if (held == cb) return 1;
  for (const CKLVinterface* held : s.CallBackList)
    if (held == cb) return 1;
  return 0;
}

long vexlink_replies_received() {
  return static_cast<long>(flight_recorder().received());
}
