// HostWindow: the host window handle the driver passes to timers and to the
// communication library. On Linux it is the event loop's target for
// communication notifications: the library calls on_comm, and the host
// forwards that to the driver's HandleCommNotification.
#pragma once

#include <functional>

struct HostWindow {
  std::function<long(unsigned port_id, long event_flags)> on_comm;
  // A command message sent to the window (the terminal window's owner
  // receives one when the operator closes the terminal).
  std::function<void(int command)> on_command;
};
