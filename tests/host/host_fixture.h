// Common fixture of the host runtime tests: virtual clock, a fresh runtime,
// and a private directory for the settings store and the log files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/host_api/clock.h"
#include "driver/host_api/registry.h"
#include "platform/host/runtime.h"

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vex::clock::use_virtual(true);
    char tmpl[] = "/tmp/vexhost-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    stateDir = dir + "/state";
    configDir = dir + "/config";
    std::filesystem::create_directories(configDir);
    ::setenv("XDG_STATE_HOME", stateDir.c_str(), 1);
    ::setenv("VEXLINK_CONFIG_DIR", configDir.c_str(), 1);
    RegReset();
    vex::host::reset_runtime();
  }

  void TearDown() override {
    vex::host::reset_runtime();
    vex::host::remove_default_host();
    std::filesystem::remove_all(dir);
    RegReset();
  }

  // Where the terminal puts a log name without a directory.
  std::string logDir() const { return stateDir + "/vexlink"; }

  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // The file without its first (time) line.
  static std::string body(const std::string& path) {
    std::string all = readFile(path);
    auto nl = all.find('\n');
    return nl == std::string::npos ? std::string() : all.substr(nl + 1);
  }

  std::string dir, stateDir, configDir;
};
