// Shared set-up for the conversion tests: default settings, a fresh driver
// state bound to a local interface, virtual time and a log file to read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/compensation/convert.h"
#include "driver/compensation/volcomp.h"
#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/terminal.h"
#include "driver/settings/settings.h"
#include "platform/host/runtime.h"

// Settings and driver state are global, so they are reset both before and after a test to keep one
// test's changes from reaching the next.
class CompTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vex::clock::use_virtual(true);
    // The host is installed only if there is none yet; later tests in the same process keep it and
    // just reset its runtime.
    if (!vex::host::default_host()) vex::host::install_default_host();
    vex::host::reset_runtime();
    settings_reset_defaults();
    reset_state();
    // The driver state keeps the address of a fixture member, so a test changes the units by
    // writing to iface directly.
    state().CachedInterface = &iface;
    state().comp.ActiveVolcomp = nullptr;
    InitializeScaleAxis();
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlink-comp-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern must be writable and holds the real
    // directory name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    logPath = dir + "/comp.log";
    ASSERT_NE(HostDebugTerminal, nullptr);
    HostDebugTerminal->OpenLog(logPath);
    HostDebugTerminal->SetFlushEachLine(true);
    // Taken last, so that log() leaves out whatever opening the log wrote.
    logStart = log_size();
  }

  void TearDown() override {
    // Destroys a method that a test allocated and left here, so the test must not delete it too.
    // This has to come before reset_state().
    CloseVolcomp(state().comp.ActiveVolcomp);
    vex::host::reset_runtime();
    std::filesystem::remove_all(dir);
    reset_state();
    settings_reset_defaults();
  }

  // Everything logged since SetUp (or since the last forget_log()).
  std::string log() {
    HostDebugTerminal->FlushLog();
    std::ifstream in(logPath, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    // A log no longer than the mark gives an empty string, where substr could throw.
    return text.size() > logStart ? text.substr(logStart) : std::string();
  }
  void forget_log() { logStart += log().size(); }

  static std::string cmm() { return std::string("CMM=") + machine_name() + " "; }

  static std::string fmt(const char* format, double a, double b, double c) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
  }

  CKLVinterface iface;
  std::string dir, logPath;

 private:
  size_t log_size() {
    HostDebugTerminal->FlushLog();
    // With an error code, a file that cannot be measured counts as size 0 and does not throw.
    std::error_code ec;
    auto n = std::filesystem::file_size(logPath, ec);
    return ec ? 0 : static_cast<size_t>(n);
  }
  size_t logStart = 0;
};

// Component-wise comparison with a tolerance and a readable failure.
inline ::testing::AssertionResult Near(const Point3D& got, const Point3D& want, double tol) {
  for (int k = 0; k < 3; ++k) {
    // The negated test makes a NaN component fail, since a comparison with NaN is false.
    if (!(std::fabs(got[k] - want[k]) <= tol)) {
      return ::testing::AssertionFailure()
             << "got (" << got.x << ", " << got.y << ", " << got.z << "), want (" << want.x << ", "
             << want.y << ", " << want.z << ")";
    }
  }
  return ::testing::AssertionSuccess();
}
