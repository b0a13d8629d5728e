// The driver's entry points as linked into a test, fuzz target or benchmark
// that runs a host program's code without loading libvexlink.so.
#pragma once

#include "apps/hostlib/driver_api.h"
#include "driver/frame/driver_exports.h"

namespace vexhost {

inline DriverApi linked_driver() {
  DriverApi a;
  a.initialize = &driver_initialize;
  a.close = &driver_close;
  a.add_entries = &driver_add_entries;
  a.handle_comm_notification = &HandleCommNotification;
  a.move_absolute = &driver_move_absolute;
  a.measure_point = &driver_measure_point;
  a.go_manual = &driver_go_manual;
  a.in_manual = &driver_in_manual;
  a.stop_probe = &driver_stop_probe;
  a.move_rotab = &driver_move_rotab;
  a.read_position = &driver_read_position;
  a.move_ph9 = &driver_move_ph9;
  a.change_tool = &driver_change_tool;
  a.link_up = &vexlink_link_up;
  a.replies_received = &vexlink_replies_received;
  a.holds_call_back = &vexlink_holds_call_back;
  a.set_request_end_listener = &vexlink_set_request_end_listener;
  return a;
}

}  // namespace vexhost
