// The driver's link to the in-process simulator, as the integration tests
// bring it up.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "driver/frame/driver_exports.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_window.h"
#include "driver/host_api/registry.h"
#include "platform/host/event_loop.h"
#include "sim/inprocess.h"
#include "sim/scenario.h"
#include "tests/compensation/comp_tables.h"
#include "tests/support/scripted_controller.h"

namespace vextest {

// The host window forwards the serial notifications to the driver.
inline void forward_comm(HostWindow& window) {
  window.on_comm = [](unsigned portId, long flags) {
    return HandleCommNotification(portId, flags);
  };
}

// GPIB through the sim back end, or RS-232 on COM2 mapped to the simulator's
// line with the host window forwarding its notifications to the driver.
inline void connect_to_sim(bool rs232, HostWindow& window) {
  if (!rs232) {
    ::setenv("VEXLINK_GPIB", "sim", 1);
    return;
  }
  ::setenv("VEXLINK_COM2", "sim:cmm", 1);
  RegPutString("ZEISS", "RS232CMM", "1", false);
  RegPutString("ZEISS", "CMM", "COM2 9600  N,8,1", false);
  forward_comm(window);
}

// The PH9 head on COM8, mapped to the simulator's head; the test unsets
// VEXLINK_COM8 again.
inline void connect_ph9_to_sim(HostWindow& window) {
  ::setenv("VEXLINK_COM8", "sim:ph9", 1);
  RegPutString("ZEISS", "PH9", "COM8 4800  N,8,1", false);
  forward_comm(window);
}

// The driver against the in-process simulator, run inside the test's
// folder (the compensation methods open their files there), with a tip and
// the call-backs of the test's requests, which live as long as the test.
class SimDriverTest : public DriverFixture {
 protected:
  void TearDown() override {
    driver_close();
    here.reset();
    sim.reset();
    DriverFixture::TearDown();
  }
  bool run_until(const std::function<bool()>& done) { return vex::loop::run_until(done, 120000); }

  std::deque<CKLVinterface> callbacks;
  std::unique_ptr<vex::sim::InProcess> sim;
  std::unique_ptr<comptest::InDirectory> here;
  CKLVtip_data tip;
};

// Puts the [faults] rules on the simulator, their times counted from now.
inline ::testing::AssertionResult inject_faults(vex::sim::InProcess& sim,
                                                const std::string& rules) {
  std::string why;
  auto sc = vex::sim::parse_scenario("[faults]\n" + rules + "\n", &why);
  if (!sc ||
      !vex::sim::apply_scenario(*sc, sim.controller(), &sim.ph9(), vex::clock::now_ms(), &why))
    return ::testing::AssertionFailure() << why;
  return ::testing::AssertionSuccess();
}

// The driver against the in-process simulator over either link, set up by
// start_sim before driver_initialize. A failed test keeps the driver's log
// and the simulator's in vexlink-<test name>.log in the temporary folder.
class SimOverLinkTest : public DriverFixture {
 protected:
  void start_sim(bool rs232, double tipDiameter) {
    sim = std::make_unique<vex::sim::InProcess>();
    connect_to_sim(rs232, host->window);
    RegPutString("USER_ZEISS", "Version", "2.23", false);
    tip.name = "T1";
    tip.diameter = tipDiameter;
    host->interface.activeTip = &tip;
  }
  void TearDown() override {
    if (HasFailure() && sim) keep_logs();
    driver_close();
    sim.reset();
    ::unsetenv("VEXLINK_COM2");
    DriverFixture::TearDown();
  }

  std::unique_ptr<vex::sim::InProcess> sim;
  CKLVtip_data tip;

 private:
  void keep_logs() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    std::ofstream log(std::filesystem::temp_directory_path() / ("vexlink-" + name + ".log"));
    log << log_text();
    for (const std::string& l : sim->controller().recent_log()) log << "sim: " << l << "\n";
  }
};

}  // namespace vextest
