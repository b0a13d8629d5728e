// The driver as a host sees it: libvexlink.so loaded with dlopen and its
// entry points resolved with dlsym.
#pragma once

#include <string>

#include "driver/frame/driver_exports.h"
#include "driver/host_api/point3d.h"

namespace vexhost {

struct DriverApi {
  void* handle = nullptr;
  std::string path;

  decltype(&::driver_initialize) initialize = nullptr;
  decltype(&::driver_close) close = nullptr;
  decltype(&::driver_get_version) get_version = nullptr;
  decltype(&::driver_add_entries) add_entries = nullptr;
  decltype(&::driver_cmm_setup_dialog) setup_dialog = nullptr;
  decltype(&::driver_Initialize_Vortab32) initialize_vortab32 = nullptr;
  decltype(&::GetAxisPointMapping) get_axis_point_mapping = nullptr;
  decltype(&::HandleCommNotification) handle_comm_notification = nullptr;
  decltype(&::ValidateString) validate_string = nullptr;
  decltype(&::driver_move_absolute) move_absolute = nullptr;
  decltype(&::driver_move_relative) move_relative = nullptr;
  decltype(&::driver_measure_point) measure_point = nullptr;
  decltype(&::driver_go_manual) go_manual = nullptr;
  decltype(&::driver_in_manual) in_manual = nullptr;
  decltype(&::driver_manual_hit) manual_hit = nullptr;
  decltype(&::driver_begin_manual_scan) begin_manual_scan = nullptr;
  decltype(&::driver_end_manual_scan) end_manual_scan = nullptr;
  decltype(&::driver_begin_dcc_scan) begin_dcc_scan = nullptr;
  decltype(&::driver_circular_move) circular_move = nullptr;
  decltype(&::driver_stop_probe) stop_probe = nullptr;
  decltype(&::driver_move_rotab) move_rotab = nullptr;
  decltype(&::driver_read_position) read_position = nullptr;
  decltype(&::driver_move_ph9) move_ph9 = nullptr;
  decltype(&::driver_read_ph9) read_ph9 = nullptr;
  decltype(&::driver_change_tool) change_tool = nullptr;
  decltype(&::driver_execute_custom_command) execute_custom_command = nullptr;
  decltype(&::driver_send_readouts) send_readouts = nullptr;
  decltype(&::driver_calibrate_probe) calibrate_probe = nullptr;
  decltype(&::driver_wait_end) wait_end = nullptr;

  // The driver's coordinate conversions (driver_extras.h); not entry points
  // of the host interface, so null when the driver does not export them.
  decltype(&::vexlink_convert) convert = nullptr;
  decltype(&::vexlink_to_ticks) to_ticks = nullptr;
  // Controller work still queued (driver_extras.h); null when not exported.
  decltype(&::vexlink_pending_work) pending_work = nullptr;
  // Whether the controller link works; null when not exported.
  decltype(&::vexlink_link_up) link_up = nullptr;
  // Lines the controller has sent; null when not exported.
  decltype(&::vexlink_replies_received) replies_received = nullptr;
  // Whether the driver still keeps a call-back; null when not exported.
  decltype(&::vexlink_holds_call_back) holds_call_back = nullptr;
  // Who hears of the requests the driver ends without data; null when not
  // exported.
  decltype(&::vexlink_set_request_end_listener) set_request_end_listener = nullptr;
};

// Loads the driver: <dir of the executable>/../lib/libvexlink.so (build
// tree), the installed library directory beside the executable's, else the
// library search path. Every entry point must resolve. On failure returns
// false and sets why.
bool load_driver(const char* argv0, DriverApi& api, std::string* why);

// The directory of the running executable (/proc/self/exe, else argv[0]).
std::string exe_dir(const char* argv0);

// A text of the driver's (wide characters) as UTF-8.
std::string narrow(const wchar_t* w);

}  // namespace vexhost
