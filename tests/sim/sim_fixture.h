// Drives the simulator's device classes directly, on the virtual clock.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/host_api/clock.h"
#include "sim/inprocess.h"
#include "sim/scenario.h"

namespace vex::sim::simtest {

// A test calls start() or start_text() before anything else here, since the accessors dereference
// sim_.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { vex::clock::use_virtual(true); }
  void TearDown() override {
    // The simulator goes first, so that it never lives on the real clock.
    sim_.reset();
    vex::clock::use_virtual(false);
  }

  // Builds the simulator (not plugged into the communication library).
  void start(const Scenario& sc = Scenario{}) { sim_ = std::make_unique<InProcess>(sc, false); }
  void start_text(const std::string& scenario) {
    std::string why;
    auto sc = parse_scenario(scenario, &why);
    ASSERT_TRUE(sc) << why;
    start(*sc);
  }

  GpibDevice& gpib() { return sim_->gpib(); }
  Machine& machine() { return sim_->machine(); }
  Controller& ctrl() { return sim_->controller(); }

  void write(const std::string& text) { ASSERT_TRUE(gpib().on_write("ZEISS0", text)); }
  std::string read() {
    // A failed read becomes a text no answer has, so tests can compare it like any other.
    auto r = gpib().on_read("ZEISS0");
    return r ? *r : std::string("<timeout>");
  }
  // A write and the read of its answer, without the line end.
  std::string query(const std::string& text) {
    write(text);
    std::string r = read();
    if (r.size() >= 2 && r.compare(r.size() - 2, 2, "\r\n") == 0) r.resize(r.size() - 2);
    return r;
  }
  std::string status() { return query("D16\r\n"); }
  int error_number() { return std::stoi(query("D14\r\n")); }
  void advance(int64_t ms) {
    // The clock moves first, so that tick() sees the new time and does what has fallen due.
    vex::clock::advance_ms(ms);
    sim_->tick();
  }
  // Advances in small steps until pred holds or limit_ms passed.
  bool run_until(const std::function<bool()>& pred, int64_t limit_ms = 60000, int64_t step = 5) {
    // pred is tested before each step and once more after the last, so a condition already true
    // costs no time.
    for (int64_t t = 0; t <= limit_ms; t += step) {
      if (pred()) return true;
      advance(step);
    }
    return pred();
  }
  bool wait_standstill(int64_t limit_ms = 60000) {
    // Each check is a D16 query and therefore counts for fault rules on D16.
    return run_until([&] { return status()[1] == '_'; }, limit_ms, 10);
  }

  static std::vector<double> numbers(const std::string& line) {
    std::vector<double> out;
    const char* p = line.c_str();
    while (*p) {
      char* end = nullptr;
      double v = std::strtod(p, &end);
      // strtod() that consumed nothing would loop forever here; the numbers before that point are
      // kept.
      if (end == p) break;
      out.push_back(v);
      p = end;
      while (*p == ',' || *p == ' ') ++p;
    }
    return out;
  }

  std::unique_ptr<InProcess> sim_;
};

}  // namespace vex::sim::simtest
