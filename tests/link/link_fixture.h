// Set-up of the transport tests: virtual clock, a fresh host runtime with its
// default machine, default settings, a fresh driver state, an isolated
// settings store, and the debug log in a file the test reads back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/terminal.h"
#include "driver/settings/settings.h"
#include "platform/host/event_loop.h"
#include "platform/host/recorder.h"
#include "platform/host/runtime.h"

// Fixtures that override SetUp() call this one first, since the virtual clock, the fresh state and
// dir_ have to exist before they map ports or change settings. The config variable is set before
// registry and settings are touched, so it already names the test's own directory by then.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vexlink-link-XXXXXX";
    // mkdtemp() replaces the X's in place, so the template has to be a writable array and is
    // copied to dir_ only afterwards.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("VEXLINK_CONFIG_DIR", dir_.c_str(), 1);
    RegReset();
    vex::clock::use_virtual(true);
    CommResetAll();
    vex::host::reset_runtime();
    vex::host::install_default_host();
    settings_reset_defaults();
    reset_state();
    log_ = dir_ + "/debug.txt";
    ASSERT_NE(vex::host::terminal().OpenLog(log_), 0);
    vex::host::terminal().SetFlushEachLine(true);
  }
  void TearDown() override {
    CommResetAll();
    reset_state();
    vex::host::reset_runtime();
    vex::host::remove_default_host();
    vex::clock::use_virtual(false);
    // Tests point these variables at their own devices; without the clean-up a mapping of COM1 to
    // COM9 would leak into the next test of the process.
    for (int n = 1; n < 10; ++n) ::unsetenv(("VEXLINK_COM" + std::to_string(n)).c_str());
    for (const char* v : {"VEXLINK_GPIB", "VEXLINK_LIBGPIB", "VEXLINK_CONFIG_DIR"}) ::unsetenv(v);
    RegReset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Everything logged so far.
  std::string log() {
    vex::host::terminal().FlushLog();
    std::ifstream in(log_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool logged(const std::string& text) { return log().find(text) != std::string::npos; }
  static int count(const std::string& hay, const std::string& needle) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
  }
  std::string cmm() const { return std::string("CMM=") + machine_name(); }

  std::string dir_, log_;
};
