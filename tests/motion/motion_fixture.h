// Shared by the motion tests: the driver fixture over GPIB with the
// sequencer held, so that a request's items stay in StringList exactly as it
// queued them, and helpers that spell the expected items.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/motion/motion.h"
#include "driver/queue/command_queue.h"
#include "driver/settings/settings.h"
#include "platform/host/recorder.h"
#include "tests/support/scripted_controller.h"

namespace motiontest {

using Strings = std::vector<std::string>;
using vex::host::EventKind;

inline Strings items() {
  const StringListT& l = state().StringList;
  return Strings(l.begin(), l.end());
}

// Appends the items of b to a.
inline Strings operator+(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const char kEsc[] = "\x1b";

class MotionTest : public vextest::DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    bring_up_gpib();
    ctl.clear_writes();
    hold();
  }

  // While a reply is pending the sequencer leaves both lists alone.
  void hold() { state().bReplyPending = 1; }

  // Items as the producers queue them, for ControllerUnit (or unit).
  std::string u() const { return std::to_string(state().ControllerUnit); }
  Strings W(const std::string& t) const { return {"WriteGPIB:" + u() + "," + t}; }
  Strings Wr(const std::string& t) const { return {"WriteGPIB:" + u() + "," + t, wr()}; }
  Strings N(const std::string& t) const { return {"WriteGPIB_NO:" + u() + "," + t}; }
  Strings Nr(const std::string& t) const { return {"WriteGPIB_NO:" + u() + "," + t, wr()}; }
  Strings Er(const std::string& t) const { return {"WriteGPIB_ETX:" + u() + "," + t, wr()}; }
  // A command followed by the collection of its answer.
  Strings Na(const std::string& t) const { return N(t) + Wr(""); }
  std::string wr() const { return "WaitResponse:" + u(); }
  static Strings Wait(const char* text) { return {std::string("Wait:") + text}; }
  static Strings I(const char* keyword) { return {keyword}; }

  // Completions recorded for a call-back object.
  std::vector<vex::host::Event> stores(const void* cb) {
    std::vector<vex::host::Event> out;
    for (auto& e : events(EventKind::StorePoint))
      if (e.target == cb) out.push_back(e);
    return out;
  }
  // Whether cb was completed exactly once with the no-data marker.
  ::testing::AssertionResult completed_without_data(const void* cb) {
    auto s = stores(cb);
    if (s.size() != 1) return ::testing::AssertionFailure() << s.size() << " completions";
    if (s[0].xyz || s[0].ijk || s[0].ab || s[0].rotaryAngle != -9876.54)
      return ::testing::AssertionFailure() << "completed with data";
    return ::testing::AssertionSuccess();
  }
};

}  // namespace motiontest
