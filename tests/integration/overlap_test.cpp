// Requests that overlap: a host asks for the next one before the driver has
// completed the one before (a host that gave up waiting, or one that does
// not wait). Against the in-process simulator on the virtual clock, each
// request of a pair must end exactly once and with what is its own: carried
// out with its own data, or ended for the host's request-end listener with a
// cause. None may be left waiting for ever, none may be completed with the
// other's data or before its own work is done.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/driver_extras.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/request_kinds.h"
#include "platform/host/event_loop.h"
#include "sim/inprocess.h"
#include "tests/integration/sim_link.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;

// The default part's sphere: its pole, and the tip centre on it (tip radius 1).
const Point3D kAbovePole(100, 100, -220);
const Point3D kBelowPole(100, 100, -245);
constexpr double kHitZ = -236.5;

// What a finished request is allowed to have received.
enum class Want {
  Position,   // a position read: a point, rotary angle 0.0
  ManualHit,  // the operator's hit on the pole, with a vector
  GoManual,   // go manual: no data after the queue, the position when nothing waits
  HeadTurn,   // completed without data once the head stands at its angles
};

class Overlap;

struct OverlapCase {
  const char* name;
  bool manualFirst;  // the machine in manual mode above the pole first
  std::function<void(Overlap&)> earlier, later;
  Want earlierWants, laterWants;
  // Either request may instead be ended for the listener (not carried out),
  // when the pair cannot both be done; never silently.
  bool earlierMayEnd, laterMayEnd;
};

void PrintTo(const OverlapCase& c, std::ostream* os) {
  *os << c.name;
}

class Overlap : public vextest::DriverFixture, public ::testing::WithParamInterface<OverlapCase> {
 public:
  void SetUp() override {
    DriverFixture::SetUp();
    sim = std::make_unique<vex::sim::InProcess>();
    vextest::connect_to_sim(false, host->window);
    RegPutString("USER_ZEISS", "Version", "2.23", false);
    ::setenv("VEXLINK_COM8", "sim:ph9", 1);
    RegPutString("ZEISS", "PH9", "COM8 4800  N,8,1", false);
    host->window.on_comm = [](unsigned portId, long flags) {
      return HandleCommNotification(portId, flags);
    };
    tip.name = "T1";
    tip.diameter = 2.0;
    host->interface.activeTip = &tip;
    vexlink_set_request_end_listener(&Overlap::hear, this);
    rec().set_listener([this](const vex::host::Event& e) {
      if (e.kind == EventKind::StorePoint && e.target == &headCb)
        headAtRestWhenCompleted.push_back(!sim->ph9().turning() &&
                                          std::fabs(sim->ph9().a() - kTurnA) < 1e-6 &&
                                          std::fabs(sim->ph9().b() - kTurnB) < 1e-6);
    });
  }
  void TearDown() override {
    rec().set_listener({});
    vexlink_set_request_end_listener(nullptr, nullptr);
    if (HasFailure()) {
      std::string log = log_text();
      std::cerr << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    }
    driver_close();
    sim.reset();
    ::unsetenv("VEXLINK_COM8");
    DriverFixture::TearDown();
  }

  static void hear(const vexlink_request_end* e, void* self) {
    static_cast<Overlap*>(self)->heard.push_back({e->call_back, e->cause, e->completed});
  }

  bool run_until(const std::function<bool()>& done, int64_t limit = 120000) {
    return vex::loop::run_until(done, limit);
  }
  bool quiet() {
    const DriverState& s = state();
    return !sim->machine().moving() && !sim->ph9().turning() && s.StringList.empty() &&
           s.CallBackList.empty() && !s.bPh9ReplyPending;
  }

  void start_and_home() {
    ASSERT_EQ(driver_initialize(), 0);
    ASSERT_TRUE(
        run_until([] { return vex::host::recorder().count(EventKind::StartupComplete) > 0; }));
    ASSERT_TRUE(run_until([&] { return sim->machine().homed() && quiet(); }));
  }
  // In manual mode, the probe above the sphere's pole, nothing pending.
  void manual_above_pole() {
    move(&approachCb, kAbovePole);
    ASSERT_TRUE(run_until([&] { return quiet() && state().dcc == 0 && !sim->machine().dcc(); }));
  }

  void move(CKLVinterface* cb, const Point3D& p) {
    double xyz[3];
    p.to(xyz);
    driver_move_absolute(cb, xyz, &tip, 50);
  }
  void read_position() { driver_read_position(&positionCb, &tip); }
  void manual_hit() { driver_manual_hit(&hitCb, nullptr, nullptr, &tip); }
  void go_manual() { driver_go_manual(&manualCb); }
  void turn_head() {
    tip.angleA = kTurnA;
    tip.angleB = kTurnB;
    driver_move_ph9(&headCb, &tip);
  }
  // A move first, so that go manual waits for it.
  void go_manual_after_a_move() {
    move(&moveCb, Point3D(100, 100, -200));
    go_manual();
  }
  // The operator touches the pole with the jog box.
  void operator_hit() {
    ASSERT_TRUE(run_until([&] { return !sim->machine().dcc() && state().dcc == 0; }));
    ASSERT_EQ(sim->machine().operator_jog({kBelowPole.x, kBelowPole.y, kBelowPole.z}), 0);
  }

  CKLVinterface* of(Want w) {
    switch (w) {
      case Want::Position:
        return &positionCb;
      case Want::ManualHit:
        return &hitCb;
      case Want::GoManual:
        return &manualCb;
      case Want::HeadTurn:
        return &headCb;
    }
    return nullptr;
  }
  bool ended(const CKLVinterface* cb) {
    auto s = stores_of(cb);
    for (const Heard& h : heard)
      if (h.callBack == cb) return true;
    return !s.empty();
  }
  std::vector<vex::host::Event> stores_of(const void* cb) {
    std::vector<vex::host::Event> out;
    for (auto& e : events(EventKind::StorePoint))
      if (e.target == cb) out.push_back(e);
    return out;
  }

  // The request ended once, with what is its own.
  ::testing::AssertionResult ended_as(Want w, bool mayEnd) {
    CKLVinterface* cb = of(w);
    auto stores = stores_of(cb);
    std::vector<const Heard*> told;
    for (const Heard& h : heard)
      if (h.callBack == cb) told.push_back(&h);
    if (told.size() > 1)
      return ::testing::AssertionFailure() << "ended " << told.size() << " times";
    if (!told.empty()) {
      if (!mayEnd) return ::testing::AssertionFailure() << "ended, cause " << told[0]->cause;
      size_t want = told[0]->completed ? 1 : 0;
      if (stores.size() != want)
        return ::testing::AssertionFailure() << stores.size() << " completions after its end";
      if (want && (stores[0].xyz || stores[0].rotaryAngle != -9876.54))
        return ::testing::AssertionFailure() << "ended with data";
      return ::testing::AssertionSuccess();
    }
    if (stores.empty()) return ::testing::AssertionFailure() << "lost: never completed";
    if (stores.size() > 1)
      return ::testing::AssertionFailure() << "completed " << stores.size() << " times";
    const vex::host::Event& e = stores[0];
    switch (w) {
      case Want::Position:
        if (!e.xyz || e.rotaryAngle != 0.0)
          return ::testing::AssertionFailure() << "not the position read's answer";
        break;
      case Want::ManualHit:
        if (!e.xyz || !e.ijk || std::fabs((*e.xyz)[2] - kHitZ) > 1e-3)
          return ::testing::AssertionFailure() << "not the manual hit";
        break;
      case Want::GoManual:
        // Without work pending it answers at once with the position.
        if (e.ijk || e.ab || e.rotaryAngle != -9876.54)
          return ::testing::AssertionFailure() << "completed with data";
        break;
      case Want::HeadTurn:
        if (e.xyz || e.rotaryAngle != -9876.54)
          return ::testing::AssertionFailure() << "completed with data";
        if (headAtRestWhenCompleted.size() != 1 || !headAtRestWhenCompleted[0])
          return ::testing::AssertionFailure() << "completed before the head had turned";
        break;
    }
    return ::testing::AssertionSuccess();
  }

  static constexpr double kTurnA = 90, kTurnB = 45;
  struct Heard {
    const void* callBack;
    int cause, completed;
  };
  std::unique_ptr<vex::sim::InProcess> sim;
  CKLVtip_data tip;
  CKLVinterface approachCb{kKindMove}, moveCb{kKindMove}, positionCb{kKindPosition},
      hitCb{kKindManualHit};
  CKLVinterface manualCb{kKindManual}, headCb{kKindHeadTurn};
  std::vector<Heard> heard;
  std::vector<bool> headAtRestWhenCompleted;
};

// A manual hit is answered by the operator's touch once everything else of
// the pair has had its chance.
bool wants_hit(const OverlapCase& c) {
  return c.earlierWants == Want::ManualHit || c.laterWants == Want::ManualHit;
}

const OverlapCase kCases[] = {
    {"ReadPositionThenManualHit", true, &Overlap::read_position, &Overlap::manual_hit,
     Want::Position, Want::ManualHit, false, false},
    {"ReadPositionThenHeadTurn", true, &Overlap::read_position, &Overlap::turn_head, Want::Position,
     Want::HeadTurn, false, false},
    {"ReadPositionThenGoManual", true, &Overlap::read_position, &Overlap::go_manual, Want::Position,
     Want::GoManual, false, false},
    {"GoManualThenManualHit", false, &Overlap::go_manual_after_a_move, &Overlap::manual_hit,
     Want::GoManual, Want::ManualHit, false, false},
    {"GoManualThenHeadTurn", false, &Overlap::go_manual_after_a_move, &Overlap::turn_head,
     Want::GoManual, Want::HeadTurn, false, false},
    {"GoManualThenReadPosition", false, &Overlap::go_manual_after_a_move, &Overlap::read_position,
     Want::GoManual, Want::Position, false, false},
    {"ManualHitThenReadPosition", true, &Overlap::manual_hit, &Overlap::read_position,
     Want::ManualHit, Want::Position, false, false},
    {"ManualHitThenGoManual", true, &Overlap::manual_hit, &Overlap::go_manual, Want::ManualHit,
     Want::GoManual, false, false},
    {"ManualHitThenHeadTurn", true, &Overlap::manual_hit, &Overlap::turn_head, Want::ManualHit,
     Want::HeadTurn, false, false},
    {"HeadTurnThenManualHit", true, &Overlap::turn_head, &Overlap::manual_hit, Want::HeadTurn,
     Want::ManualHit, false, false},
    {"HeadTurnThenGoManual", true, &Overlap::turn_head, &Overlap::go_manual, Want::HeadTurn,
     Want::GoManual, false, false},
    {"HeadTurnThenReadPosition", true, &Overlap::turn_head, &Overlap::read_position, Want::HeadTurn,
     Want::Position, false, false},
};

TEST_P(Overlap, EachRequestEndsOnceWithWhatIsItsOwn) {
  const OverlapCase& c = GetParam();
  start_and_home();
  if (HasFatalFailure()) return;
  if (c.manualFirst) manual_above_pole();
  if (HasFatalFailure()) return;
  rec().clear();
  heard.clear();
  c.earlier(*this);
  c.later(*this);
  CKLVinterface* first = of(c.earlierWants);
  CKLVinterface* second = of(c.laterWants);
  auto settled = [&] {
    for (CKLVinterface* cb : {first, second})
      if (of(Want::ManualHit) != cb && !ended(cb)) return false;
    return quiet();
  };
  run_until(settled, 90000);
  if (wants_hit(c)) {
    operator_hit();
    run_until([&] { return ended(&hitCb) && quiet(); }, 60000);
  }
  vex::loop::run_for(3000);  // late replies change nothing
  EXPECT_TRUE(ended_as(c.earlierWants, c.earlierMayEnd)) << "earlier request";
  EXPECT_TRUE(ended_as(c.laterWants, c.laterMayEnd)) << "later request";
  EXPECT_EQ(vexlink_holds_call_back(first), 0) << "earlier request still held";
  EXPECT_EQ(vexlink_holds_call_back(second), 0) << "later request still held";
}

std::string case_name(const ::testing::TestParamInfo<OverlapCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, Overlap, ::testing::ValuesIn(kCases), case_name);

}  // namespace
