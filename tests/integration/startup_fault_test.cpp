// The start-up against the in-process simulator on the virtual clock while
// the drives go off and come back, or the homing run fails, over GPIB and
// over RS-232. Whatever the fault, the start-up must not stall: the homing
// question comes once the controller is ready, the machine is homed, the host
// gets StartupComplete, and the driver takes the next request.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/registry.h"
#include "platform/host/event_loop.h"
#include "sim/inprocess.h"
#include "tests/integration/sim_link.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;

enum class Link { Gpib, Rs232 };

// Times in ms of virtual time from driver_initialize. Without a fault the
// GPIB start-up examines "AskHome:" at 0.4 s, asks at 4.4 s and has homed by
// 7.2 s; the RS-232 one examines it at 1.85 s, asks and starts homing at
// 5.9 s and has homed by 7.8 s.
struct StartupCase {
  const char* name;
  Link link;
  const char* rules;  // [faults] rules
  // The operator message on the way (host string); 0: no operator message.
  int message;
  // How often the homing question comes: once more after an abort, and only
  // once the drives are back.
  int questions;
  // The homing question waits for the drives with host string 5678 shown and
  // does not come before this time; 0: no such wait.
  int64_t holdsUntil;
};

void PrintTo(const StartupCase& c, std::ostream* os) {
  *os << c.name;
}

const StartupCase kCases[] = {
    {"DrivesOffBeforeTheQuestionGpib", Link::Gpib, "drives off at 100\ndrives on at 3000", 0, 1,
     3000},
    {"DrivesOffDuringThePauseGpib", Link::Gpib, "drives off at 2000\ndrives on at 5000", 5464, 2,
     0},
    {"DrivesOffDuringHomingGpib", Link::Gpib, "drives off at 5000\ndrives on at 8000", 5464, 2, 0},
    {"DrivesOffBeforeTheQuestionRs232", Link::Rs232, "drives off at 100\ndrives on at 3000", 0, 1,
     3000},
    {"DrivesOffDuringThePauseRs232", Link::Rs232, "drives off at 3000\ndrives on at 15000", 5464, 2,
     0},
    {"DrivesOffDuringHomingRs232", Link::Rs232, "drives off at 6500\ndrives on at 15000", 5464, 2,
     0},
    {"HomingCommandMissesRs232", Link::Rs232, "error 23 on /REF.KMG #1", 5477, 2, 0},
    {"MissedPartDuringHomingRs232", Link::Rs232, "error 23 at 6500", 5477, 2, 0},
};

class StartupFaults : public vextest::SimOverLinkTest,
                      public ::testing::WithParamInterface<StartupCase> {
 protected:
  void SetUp() override {
    SimOverLinkTest::SetUp();
    start_sim(GetParam().link == Link::Rs232, 2.0);
  }

  bool shown(EventKind kind, int id) {
    for (auto& e : events(kind))
      if (e.id == id) return true;
    return false;
  }
  bool operator_message_shown(int id) {
    const std::string text = HostLoadString(id);
    for (auto& e : events(EventKind::OperatorMessage))
      if (e.text == text) return true;
    return false;
  }

  CKLVinterface moveCb{0};
};

TEST_P(StartupFaults, TheStartUpResumesAndHomesTheMachine) {
  const StartupCase& c = GetParam();
  ASSERT_TRUE(vextest::inject_faults(*sim, c.rules));
  const int64_t t0 = vex::clock::now_ms();
  ASSERT_EQ(driver_initialize(), 0);

  bool askedEarly = false;
  auto started = [&] {
    if (vex::clock::now_ms() - t0 < c.holdsUntil && !events(EventKind::MessageBox).empty())
      askedEarly = true;
    const DriverState& s = state();
    return rec().count(EventKind::StartupComplete) > 0 && sim->machine().homed() &&
           !sim->machine().moving() && s.StringList.empty() && s.ErrorList.empty();
  };
  ASSERT_TRUE(vex::loop::run_until(started, 60000))
      << "start-up stalled: StartupComplete " << rec().count(EventKind::StartupComplete)
      << ", homed " << sim->machine().homed() << ", " << state().StringList.size()
      << " items queued, OperationState " << state().OperationState;
  EXPECT_EQ(rec().count(EventKind::StartupComplete), 1);
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(state().bHomed, 1);
  EXPECT_EQ(state().bHomingActive, 0);
  auto questions = events(EventKind::MessageBox);
  EXPECT_EQ(questions.size(), static_cast<size_t>(c.questions));
  for (auto& q : questions) EXPECT_EQ(q.id, 4691);
  if (c.message) {
    EXPECT_TRUE(operator_message_shown(c.message)) << "no operator message " << c.message;
  } else {
    EXPECT_TRUE(events(EventKind::OperatorMessage).empty())
        << events(EventKind::OperatorMessage).front().text;
  }
  if (c.holdsUntil) {
    EXPECT_TRUE(shown(EventKind::StatusMessage, 5678));
    EXPECT_FALSE(askedEarly) << "the homing question came while the drives were off";
  }

  // The driver takes requests again.
  double xyz[3] = {100, 100, -150};
  driver_move_absolute(&moveCb, xyz, &tip, 50);
  ASSERT_TRUE(vex::loop::run_until(
      [&] { return rec().count(EventKind::StorePoint) > 0 && !sim->machine().moving(); }, 60000))
      << "the move after the start-up did not end";
  EXPECT_EQ(events(EventKind::StorePoint).front().target, &moveCb);
}

INSTANTIATE_TEST_SUITE_P(Table, StartupFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
