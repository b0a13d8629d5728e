// Common set-up of the communication library tests: virtual clock, an empty
// event loop, no open connections, and a settings store of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/registry.h"
#include "platform/host/event_loop.h"

class CommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vexcomm-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("VEXLINK_CONFIG_DIR", dir_.c_str(), 1);
    RegReset();
    vex::clock::use_virtual(true);
    vex::loop::reset();
    CommResetAll();
  }
  void TearDown() override {
    CommResetAll();
    vex::loop::reset();
    vex::clock::use_virtual(false);
    for (int n = 1; n < 10; ++n) ::unsetenv(("VEXLINK_COM" + std::to_string(n)).c_str());
    for (const char* v : {"VEXLINK_GPIB", "VEXLINK_LIBGPIB", "VEXLINK_PROLOGIX", "VEXLINK_TRACE"})
      ::unsetenv(v);
    ::unsetenv("VEXLINK_CONFIG_DIR");
    RegReset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};
