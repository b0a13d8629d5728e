// Shared set-up of the benchmarks: a fresh host runtime with its default
// host, default settings and a reset driver state, settings in a temporary
// folder, and the debug log off or on.
#pragma once

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/terminal.h"
#include "driver/settings/settings.h"
#include "platform/host/runtime.h"

namespace vexbench {

inline double process_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

inline double monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

inline std::string temp_dir(const char* tag) {
  std::string tmpl = std::string("/tmp/vexlink-bench-") + tag + "-XXXXXX";
  const char* d = ::mkdtemp(tmpl.data());
  return d ? std::string(d) : std::string("/tmp");
}

// The host side as a host program starts it; virtual or real clock.
inline vex::host::DefaultHost& fresh_host(bool virtual_clock, const std::string& dir) {
  vex::clock::use_virtual(virtual_clock);
  ::setenv("VEXLINK_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
  RegReset();
  vex::host::reset_runtime();
  vex::host::DefaultHost& host = vex::host::install_default_host();
  settings_reset_defaults();
  reset_state();
  return host;
}

// The driver's log as the settings give it by default when it is on: a file,
// flushed after each line.
inline void log_on(const std::string& dir, bool flush_each_line = true) {
  CTerminal& t = vex::host::terminal();
  t.OpenLog(dir + "/debug.txt");
  t.SetFlushEachLine(flush_each_line);
}

inline void log_off() {
  vex::host::terminal().CloseLog();
}

}  // namespace vexbench
