// The ways the driver ends a request without data, against the in-process
// simulator on the virtual clock: for each, the host's request-end listener
// hears once which call-back it was, the cause, the host string id of the
// reason and the error kind, and the call-back then gets its StorePoint
// without data exactly when the listener was told it would.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/request_kinds.h"
#include "driver/link/link.h"
#include "platform/host/event_loop.h"
#include "sim/inprocess.h"
#include "sim/scenario.h"
#include "tests/integration/sim_link.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;

// One call of the listener, copied out of the driver's struct so that it can be checked after the
// listener has returned. callBack serves as an address to compare and is never followed here; it
// is null when the driver ended something with no request waiting.
struct Heard {
  const void* callBack;
  int cause, reasonId, errorKind, completed;
  std::string text;
};

// Declared ahead because the two types need each other: the fixture takes EndCase as its
// parameter, and EndCase::provoke takes the fixture. A reference parameter is content with the
// incomplete type.
class RequestEnds;

// One row of the table: how to bring the end about, then what the listener must hear. provoke runs
// once the machine is homed and idle.
struct EndCase {
  const char* name;
  bool head;  // the PH9 head on the simulator's line
  // Makes the request and the fault; returns the request's call-back.
  std::function<CKLVinterface*(RequestEnds&)> provoke;
  bool noRequest;  // an abort with nothing waiting: no call-back
  // With reasonId 0 the text is not compared with a host string; a text that is not empty must
  // still have been shown as an operator message.
  int cause, reasonId, errorKind;
  bool completed;
};

// Found by gtest through the argument's namespace; without it a failing case would be printed as
// raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class RequestEnds : public vextest::DriverFixture, public ::testing::WithParamInterface<EndCase> {
 public:
  // The link and registry settings have to be in place before start_and_home calls
  // driver_initialize, so they are made here and the driver is not started yet.
  void SetUp() override {
    DriverFixture::SetUp();
    sim = std::make_unique<vex::sim::InProcess>();
    vextest::connect_to_sim(false, host->window);
    RegPutString("USER_ZEISS", "Version", "2.23", false);
    if (GetParam().head) vextest::connect_ph9_to_sim(host->window);
    tip.name = "T1";
    tip.diameter = 2.0;
    host->interface.activeTip = &tip;
    vexlink_set_request_end_listener(&RequestEnds::hear, this);
  }
  // The order matters: the listener goes first, so that an end reported during driver_close cannot
  // reach this fixture, and the simulator goes only after the driver that talks to it has closed.
  void TearDown() override {
    vexlink_set_request_end_listener(nullptr, nullptr);
    driver_close();
    sim.reset();
    ::unsetenv("VEXLINK_COM8");
    DriverFixture::TearDown();
  }

  // Static because the driver takes a plain function; the fixture comes back through self. The
  // check on completions_of also guards against a second ending: if a move that already had its
  // StorePoint were reported, its list would not be empty and the test would fail here.
  static void hear(const vexlink_request_end* e, void* self) {
    auto* t = static_cast<RequestEnds*>(self);
    // Told before the StorePoint of a completed request, never after.
    EXPECT_TRUE(t->completions_of(e->call_back).empty());
    t->heard.push_back(
        {e->call_back, e->cause, e->reason_id, e->error_kind, e->completed, e->text});
  }

  // An ASSERT leaves only this function, so the caller has to look at HasFatalFailure itself.
  void start_and_home() {
    ASSERT_EQ(driver_initialize(), 0);
    ASSERT_TRUE(vex::loop::run_until(
        [] { return vex::host::recorder().count(EventKind::StartupComplete) > 0; }, 120000));
    // StartupComplete alone is not enough: both driver lists must be empty and the machine homed
    // and still, or a fault injected next could strike a leftover of the start-up instead of the
    // request under test.
    ASSERT_TRUE(vex::loop::run_until(
        [&] {
          const DriverState& s = state();
          return sim->machine().homed() && !sim->machine().moving() && s.StringList.empty() &&
                 s.CallBackList.empty();
        },
        120000));
    // Ends heard during the start-up do not count for the case.
    heard.clear();
  }
  void inject(const std::string& rules) { ASSERT_TRUE(vextest::inject_faults(*sim, rules)); }
  // The call-back is a member because its answer comes later, while the event loop runs; xyz is a
  // local of this call. Each helper reuses its one call-back, so a second request of the same kind
  // would mix its completions with the first.
  CKLVinterface* move(double x, double y, double z) {
    double xyz[3] = {x, y, z};
    driver_move_absolute(&moveCb, xyz, &tip, 50);
    return &moveCb;
  }
  CKLVinterface* measure_into_air() {
    double xyz[3] = {-300, -300, -150}, ijk[3] = {0, 0, 1};
    driver_measure_point(&measureCb, xyz, ijk, &tip, 50, 2, 3, 1, 6);
    return &measureCb;
  }
  CKLVinterface* measure_sphere_top() {
    double xyz[3] = {100, 100, -237.5}, ijk[3] = {0, 0, 1};
    driver_measure_point(&measureCb, xyz, ijk, &tip, 50, 2, 3, 1, 6);
    return &measureCb;
  }
  // Makes sure the move is really under way, so that a stop or a lost link meets it in mid-motion.
  void wait_moving() {
    ASSERT_TRUE(vex::loop::run_until([&] { return sim->machine().moving(); }, 20000));
  }
  std::vector<vex::host::Event> completions_of(const void* target) {
    std::vector<vex::host::Event> out;
    for (auto& e : events(EventKind::StorePoint))
      if (e.target == target) out.push_back(e);
    return out;
  }

  std::unique_ptr<vex::sim::InProcess> sim;
  CKLVtip_data tip;
  // A separate object for each kind of request, since the tests tell requests apart by the address
  // alone.
  CKLVinterface moveCb{kKindMove}, measureCb{kKindMeasure}, positionCb{kKindPosition};
  CKLVinterface headCb{kKindHeadTurn}, toolCb{kKindToolChange};
  std::vector<Heard> heard;
};

// Of these causes only VEXLINK_END_REFUSED expects a StorePoint without data; the aborted,
// timed-out, stopped and link cases expect none. The controller errors share one cause and differ
// in reason and kind: error 23 gives kMissedPart with kind 2, error 32 kUnexpectedHit with kind 1,
// error 46 neither.
const EndCase kCases[] = {
    {"ProbeMissedError", false,
     [](RequestEnds& t) {
       t.inject("error 23 on G12 #1");
       return t.measure_sphere_top();
     },
     false, VEXLINK_END_ABORTED, hoststr::kMissedPart, 2, false},
    {"UnexpectedHit", false,
     [](RequestEnds& t) {
       t.inject("error 32 on G12 #1");
       return t.measure_sphere_top();
     },
     false, VEXLINK_END_ABORTED, hoststr::kUnexpectedHit, 1, false},
    {"OutsideTravel", false,
     [](RequestEnds& t) {
       t.inject("error 28 on G12 #1");
       return t.measure_sphere_top();
     },
     false, VEXLINK_END_ABORTED, hoststr::kLimitReached, 0, false},
    {"DrivesNotEngaged", false,
     [](RequestEnds& t) {
       t.inject("error 4 on G12 #1");
       return t.measure_sphere_top();
     },
     false, VEXLINK_END_ABORTED, hoststr::kDrivesNotEngaged, 0, false},
    {"UnknownControllerError", false,
     [](RequestEnds& t) {
       t.inject("error 46 on G12 #1");
       return t.measure_sphere_top();
     },
     false, VEXLINK_END_ABORTED, 0, 0, false},
    {"MissedPart", false, [](RequestEnds& t) { return t.measure_into_air(); }, false,
     VEXLINK_END_ABORTED, hoststr::kMissedPart, 2, false},
    // The probing move never reaches the controller: the driver gives up
    // once the machine has stood still without a hit.
    {"ProbingStoppedWithoutAHit", false,
     [](RequestEnds& t) {
       t.inject("timeout on G12 #1");
       return t.measure_sphere_top();
     },
     false, VEXLINK_END_TIMED_OUT, hoststr::kMissedPart, 2, false},
    {"LinkLostMidMove", false,
     [](RequestEnds& t) {
       CKLVinterface* cb = t.move(-300, -300, -100);
       t.wait_moving();
       link_lost("test: the line went dead");
       return cb;
     },
     false, VEXLINK_END_LINK_LOST, 0, 0, false},
    {"RefusedWhileTheLinkIsDown", false,
     [](RequestEnds& t) {
       link_lost("test: the line went dead");
       t.heard.clear();  // the abort of the loss, with nothing waiting
       driver_read_position(&t.positionCb, &t.tip);
       return &t.positionCb;
     },
     false, VEXLINK_END_LINK_DOWN, 0, 0, false},
    {"TargetNotFinite", false, [](RequestEnds& t) { return t.move(0, NAN, -100); }, false,
     VEXLINK_END_REFUSED, 0, 0, true},
    {"NoToolChanger", false,
     [](RequestEnds& t) {
       double mount[3] = {0, 0, 0};
       driver_change_tool(&t.toolCb, nullptr, nullptr, mount, 0, 0, 0, &t.tip, 20);
       return &t.toolCb;
     },
     false, VEXLINK_END_REFUSED, 0, 0, true},
    {"HeadAngleOutOfRange", true,
     [](RequestEnds& t) {
       // Changed only now, after the start-up, which ran with the same tip as the active one.
       t.tip.angleA = 150;
       driver_move_ph9(&t.headCb, &t.tip);
       return &t.headCb;
     },
     false, VEXLINK_END_ABORTED, hoststr::kHeadError, 0, false},
    {"StoppedByTheHost", false,
     [](RequestEnds& t) {
       CKLVinterface* cb = t.move(-300, -300, -100);
       t.wait_moving();
       driver_stop_probe();
       return cb;
     },
     false, VEXLINK_END_STOPPED, 0, 0, false},
    {"MachineErrorWithNothingWaiting", false,
     [](RequestEnds& t) -> CKLVinterface* {
       // A rule bound to a time instead of a command, counted from the injection: 0 strikes at
       // once, with no request to blame, so the expected call-back is null.
       t.inject("error 15 at 0");
       return nullptr;
     },
     true, VEXLINK_END_ABORTED, 0, 0, false},
    // A request completed before the error is not ended again.
    {"MachineErrorAfterAMoveCompleted", false,
     [](RequestEnds& t) -> CKLVinterface* {
       CKLVinterface* cb = t.move(-300, -300, -100);
       // EXPECT because an ASSERT cannot return from a lambda that yields a value. The error must
       // come after the StorePoint, or it would abort the move itself.
       EXPECT_TRUE(vex::loop::run_until([&] { return !t.completions_of(cb).empty(); }, 60000));
       t.inject("error 15 at 0");
       return nullptr;
     },
     true, VEXLINK_END_ABORTED, 0, 0, false},
};

TEST_P(RequestEnds, TheListenerHearsWhichRequestAndWhy) {
  const EndCase& c = GetParam();
  start_and_home();
  if (HasFatalFailure()) return;
  const CKLVinterface* cb = c.provoke(*this);
  ASSERT_EQ(cb == nullptr, c.noRequest);
  const void* expected = cb;
  // Waits for the end of this request only; ends with other call-backs are counted in the failure
  // message but do not satisfy the wait.
  ASSERT_TRUE(vex::loop::run_until(
      [&] {
        for (const Heard& h : heard)
          if (h.callBack == expected) return true;
        return false;
      },
      60000))
      << "nothing heard; " << heard.size() << " other ends; " << completions_of(cb).size()
      << " completions";
  // Late replies of the fault change nothing.
  vex::loop::run_for(3000);

  std::vector<Heard> mine;
  for (const Heard& h : heard)
    if (h.callBack == expected) mine.push_back(h);
  // ASSERT, as mine[0] is read next. The extra 3000 ms of virtual time before it give a repeated
  // end the chance to show up.
  ASSERT_EQ(mine.size(), 1u) << "heard more than once";
  const Heard& h = mine[0];
  EXPECT_EQ(h.cause, c.cause);
  EXPECT_EQ(h.reasonId, c.reasonId) << h.text;
  EXPECT_EQ(h.errorKind, c.errorKind);
  EXPECT_EQ(h.completed, c.completed ? 1 : 0);
  // The text is the operator message that went with it, when there was one.
  auto messages = events(EventKind::OperatorMessage);
  if (!h.text.empty()) {
    bool shown = false;
    for (auto& m : messages) shown = shown || m.text == h.text;
    EXPECT_TRUE(shown) << h.text;
  }
  if (c.reasonId) {
    EXPECT_EQ(h.text, HostLoadString(c.reasonId));
  }
  // Without a request there is no call-back whose completions could be checked.
  if (c.noRequest) return;
  auto done = completions_of(cb);
  // Checks the listener's promise against what happened: completed 1 needs exactly one StorePoint,
  // 0 needs none even after the extra time. It also protects done[0] below.
  ASSERT_EQ(done.size(), c.completed ? 1u : 0u);
  if (c.completed) {
    EXPECT_FALSE(done[0].xyz);
    EXPECT_DOUBLE_EQ(done[0].rotaryAngle, -9876.54);
  }
}

// Becomes the last part of the test's name, as in
// Table/RequestEnds.TheListenerHearsWhichRequestAndWhy/MissedPart, so names in kCases must be
// unique and free of spaces and punctuation.
std::string case_name(const ::testing::TestParamInfo<EndCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, RequestEnds, ::testing::ValuesIn(kCases), case_name);

}  // namespace
