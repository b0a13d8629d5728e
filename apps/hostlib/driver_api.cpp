/*
 * Loads the driver's shared library at run time and fills a table of function pointers through
 * which the host calls it. load_driver gets the program's directory from exe_dir, tries the paths
 * from driver_candidates in order and keeps the first one dlopen accepts, then looks the symbols
 * up by name in two groups. A name missing from the first group fails the load; one missing from
 * the second leaves a null pointer that callers have to test. narrow stands apart and turns wide
 * text into UTF-8.
 */
#include "apps/hostlib/driver_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/host/recorder.h"

namespace vexhost {
namespace {

// Adds an absent name to missing instead of stopping, so one pass over the table lists all of
// them, as in "driver_close, driver_wait_end".
template <typename F>
bool resolve(void* handle, const char* name, F& out, std::string& missing) {
  // F is deduced from the table's field, so the header decides the signature; dlsym matches the
  // name alone and cannot detect a differing one.
  out = reinterpret_cast<F>(dlsym(handle, name));
  if (!out) missing += missing.empty() ? name : std::string(", ") + name;
  return out != nullptr;
}

}  // namespace

std::string exe_dir(const char* argv0) {
  char buf[PATH_MAX];
  // readlink does not terminate the text, so the string is built from the count n.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv0);
  auto slash = self.rfind('/');
  // "/opt/x/bin/tool" gives "/opt/x/bin", and a bare "tool" gives ".".
  return slash == std::string::npos ? "." : self.substr(0, slash);
}

std::string narrow(const wchar_t* w) {
  std::string out;
  // A null pointer gives an empty string, as does an empty text.
  for (; w && *w; ++w) vex::host::append_utf8(out, static_cast<unsigned long>(*w));
  return out;
}

// Where the driver is looked for, in order: beside the build tree's programs
// (<bin>/../lib), the installed library directory as seen from the program,
// then the library search path by soname and by plain name.
std::vector<std::string> driver_candidates(const std::string& dir) {
  const std::string so = "libvexlink.so";
  const std::string versioned = so + "." VEXLINK_SOVERSION;
  // dlopen opens a name containing a slash as a path and searches the library path for one
  // without, so the last two entries must stay bare names.
  return {dir + "/../lib/" + so, dir + "/" VEXLINK_BIN_TO_LIB "/" + versioned, versioned, so};
}

bool load_driver(const char* argv0, DriverApi& api, std::string* why) {
  void* h = nullptr;
  std::string errors;
  for (const std::string& candidate : driver_candidates(exe_dir(argv0))) {
    // RTLD_NOW makes an unresolvable reference fail here, where the next candidate can still be
    // tried, and not at some later call.
    h = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h) {
      api.path = candidate;
      break;
    }
    // dlerror describes the latest failure and clears it when read, so it is read once per failed
    // attempt, before the next dlopen.
    errors += (errors.empty() ? "" : "; ") + std::string(dlerror());
  }
  if (!h) {
    if (why) *why = "cannot load the driver: " + errors;
    return false;
  }
  api.handle = h;
  std::string missing;
  resolve(h, "driver_initialize", api.initialize, missing);
  resolve(h, "driver_close", api.close, missing);
  resolve(h, "driver_get_version", api.get_version, missing);
  resolve(h, "driver_add_entries", api.add_entries, missing);
  resolve(h, "driver_cmm_setup_dialog", api.setup_dialog, missing);
  resolve(h, "driver_Initialize_Vortab32", api.initialize_vortab32, missing);
  resolve(h, "GetAxisPointMapping", api.get_axis_point_mapping, missing);
  resolve(h, "HandleCommNotification", api.handle_comm_notification, missing);
  resolve(h, "ValidateString", api.validate_string, missing);
  resolve(h, "driver_move_absolute", api.move_absolute, missing);
  resolve(h, "driver_move_relative", api.move_relative, missing);
  resolve(h, "driver_measure_point", api.measure_point, missing);
  resolve(h, "driver_go_manual", api.go_manual, missing);
  resolve(h, "driver_in_manual", api.in_manual, missing);
  resolve(h, "driver_manual_hit", api.manual_hit, missing);
  resolve(h, "driver_begin_manual_scan", api.begin_manual_scan, missing);
  resolve(h, "driver_end_manual_scan", api.end_manual_scan, missing);
  resolve(h, "driver_begin_dcc_scan", api.begin_dcc_scan, missing);
  resolve(h, "driver_circular_move", api.circular_move, missing);
  resolve(h, "driver_stop_probe", api.stop_probe, missing);
  resolve(h, "driver_move_rotab", api.move_rotab, missing);
  resolve(h, "driver_read_position", api.read_position, missing);
  resolve(h, "driver_move_ph9", api.move_ph9, missing);
  resolve(h, "driver_read_ph9", api.read_ph9, missing);
  resolve(h, "driver_change_tool", api.change_tool, missing);
  resolve(h, "driver_execute_custom_command", api.execute_custom_command, missing);
  resolve(h, "driver_send_readouts", api.send_readouts, missing);
  resolve(h, "driver_calibrate_probe", api.calibrate_probe, missing);
  resolve(h, "driver_wait_end", api.wait_end, missing);
  if (!missing.empty()) {
    if (why) *why = "driver entry points missing: " + missing;
    return false;
  }
  // Collected only because resolve needs somewhere to put the names; absent ones do not affect the
  // result.
  std::string optional;
  resolve(h, "vexlink_convert", api.convert, optional);
  resolve(h, "vexlink_to_ticks", api.to_ticks, optional);
  resolve(h, "vexlink_pending_work", api.pending_work, optional);
  resolve(h, "vexlink_link_up", api.link_up, optional);
  resolve(h, "vexlink_replies_received", api.replies_received, optional);
  resolve(h, "vexlink_holds_call_back", api.holds_call_back, optional);
  resolve(h, "vexlink_set_request_end_listener", api.set_request_end_listener, optional);
  return true;
}

}  // namespace vexhost
