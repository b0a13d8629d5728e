/*
 * Runs the driver against simulated peers on a virtual clock, so fuzz targets need neither
 * hardware nor real time. A target calls reset_driver, which also does the one-time process setup,
 * then one of the bring_up functions, and then tick to advance the clock, poll the driver and work
 * off its events. The driver side keeps a pointer to the peer until the next reset_driver, so the
 * peer must live that long.
 */
#include "fuzz/driver_harness.h"

#include <stdlib.h>

#include <filesystem>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/registry.h"
#include "driver/link/link.h"
#include "driver/profile/profile.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"
#include "platform/host/event_loop.h"
#include "platform/host/runtime.h"

namespace vexfuzz {

void SerialPeer::send(std::string_view bytes) {
  out_.append(bytes);
  if (listener_) listener_();
}

size_t SerialPeer::read(char* buffer, size_t max) {
  // Whatever exceeds max stays for the next read: of 10 bytes with max 4, 6 remain.
  size_t n = std::min(max, out_.size());
  out_.copy(buffer, n);
  out_.erase(0, n);
  return n;
}

bool GpibPeer::has_device(const std::string& name) {
  return name == "GPIB0" || name == "ZEISS0" || name == "ZEISS1";
}

std::optional<std::string> GpibPeer::on_read(const std::string&) {
  if (replies.empty()) return std::nullopt;
  std::string r = std::move(replies.front());
  replies.pop_front();
  return r;
}

uint8_t GpibPeer::serial_poll(const std::string&) {
  if (polls.empty()) return 0;
  uint8_t b = polls.front();
  polls.pop_front();
  return b;
}

void init_process() {
  static bool done = false;
  if (done) return;
  done = true;
  vex::clock::use_virtual(true);
  char tmpl[] = "/tmp/vexlink-fuzz-XXXXXX";
  // mkdtemp writes the final name into tmpl, so the array must be writable and dir is copied only
  // afterwards.
  if (!::mkdtemp(tmpl)) abort();
  std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/config");
  ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  ::setenv("VEXLINK_CONFIG_DIR", (dir + "/config").c_str(), 1);
  ::setenv("VEXLINK_COM1", "sim:fuzz-cmm", 1);
  ::setenv("VEXLINK_GPIB", "sim", 1);
}

void reset_driver() {
  init_process();
  CommResetAll();
  vex::comm::set_sim_gpib(nullptr);
  vex::comm::register_sim_serial("fuzz-cmm", nullptr);
  RegReset();
  vex::host::reset_runtime();
  vex::host::install_default_host();
  settings_reset_defaults();
  reset_state();
}

void bring_up_rs232(SerialPeer& peer) {
  vex::comm::register_sim_serial("fuzz-cmm", &peer);
  cfg().RS232CMM = 1;
  select_link();
  cfg().CMM = "COM1 9600  N,8,1";
  vex::host::default_host()->window.on_comm = [](unsigned portId, long flags) {
    return HandleCommNotification(portId, flags);
  };
  open_cmm_port();
}

void bring_up_gpib(GpibPeer& peer) {
  vex::comm::set_sim_gpib(&peer);
  cfg().RS232CMM = 0;
  select_link();
  open_gpib_devices();
}

void deliver() {
  // The limit of 1000 rounds ends the loop even when events keep scheduling new ones.
  for (int i = 0; i < 1000 && vex::loop::run_once(0); ++i) {
  }
}

void tick() {
  // An interval of zero or less would leave the virtual clock standing, so 50 ms is used then.
  vex::clock::advance_ms(cfg().TimerUpdateInterval > 0 ? cfg().TimerUpdateInterval : 50);
  poll_tick();
  deliver();
}

}  // namespace vexfuzz
