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
  Move,       // a move: completed without data
};

class Overlap;

// One request of a pair: its call-back and what it is to receive.
struct Req {
  CKLVinterface* cb;
  Want want;
};

struct OverlapCase {
  const char* name;
  bool manualFirst;  // the machine in manual mode above the pole first
  std::function<Req(Overlap&)> earlier, later;
  // 0: the request is carried out; else the cause it is ended with, for the
  // host's listener, because the other took its place.
  int earlierEnd = 0, laterEnd = 0;
};

void PrintTo(const OverlapCase& c, std::ostream* os) {
  *os << c.name;
}

class Overlap : public vextest::DriverFixture, public ::testing::WithParamInterface<OverlapCase> {
 public:
  struct Heard {
    const void* callBack;
    int cause, completed;
  };

  void SetUp() override {
    DriverFixture::SetUp();
    sim = std::make_unique<vex::sim::InProcess>();
    vextest::connect_to_sim(false, host->window);
    RegPutString("USER_ZEISS", "Version", "2.23", false);
    vextest::connect_ph9_to_sim(host->window);
    tip.name = "T1";
    tip.diameter = 2.0;
    host->interface.activeTip = &tip;
    vexlink_set_request_end_listener(&Overlap::hear, this);
    // A head rotation's completion says the head stands at its angles.
    rec().set_listener([this](const vex::host::Event& e) {
      for (int i = 0; i < 2; ++i)
        if (e.kind == EventKind::StorePoint && e.target == &headCb[i])
          headAtRest[i].push_back(!sim->ph9().turning() &&
                                  std::fabs(sim->ph9().a() - kTurns[i][0]) < 1e-6 &&
                                  std::fabs(sim->ph9().b() - kTurns[i][1]) < 1e-6);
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
    move_to(&approachCb, kAbovePole);
    ASSERT_TRUE(run_until([&] { return quiet() && state().dcc == 0 && !sim->machine().dcc(); }));
  }
  void move_to(CKLVinterface* cb, const Point3D& p) {
    double xyz[3];
    p.to(xyz);
    driver_move_absolute(cb, xyz, &tip, 50);
  }

  // The requests; n picks the first or the second call-back of a kind.
  Req read_position(int n = 0) {
    driver_read_position(&positionCb[n], &tip);
    return {&positionCb[n], Want::Position};
  }
  Req manual_hit(int n = 0) {
    driver_manual_hit(&hitCb[n], nullptr, nullptr, &tip);
    return {&hitCb[n], Want::ManualHit};
  }
  Req go_manual(int n = 0) {
    driver_go_manual(&manualCb[n]);
    return {&manualCb[n], Want::GoManual};
  }
  Req turn_head(int n = 0) {
    tip.angleA = kTurns[n][0];
    tip.angleB = kTurns[n][1];
    driver_move_ph9(&headCb[n], &tip);
    return {&headCb[n], Want::HeadTurn};
  }
  Req move_down(int = 0) {
    move_to(&moveCb, Point3D(100, 100, -200));
    return {&moveCb, Want::Move};
  }
  // A move first, so that go manual waits for it.
  Req go_manual_after_a_move(int n = 0) {
    move_down();
    return go_manual(n);
  }
  // The operator touches the pole with the jog box.
  void operator_hit() {
    ASSERT_TRUE(run_until([&] { return !sim->machine().dcc() && state().dcc == 0; }));
    ASSERT_EQ(sim->machine().operator_jog({kBelowPole.x, kBelowPole.y, kBelowPole.z}), 0);
  }

  std::vector<const Heard*> heard_of(const void* cb) {
    std::vector<const Heard*> out;
    for (const Heard& h : heard)
      if (h.callBack == cb) out.push_back(&h);
    return out;
  }
  std::vector<vex::host::Event> stores_of(const void* cb) {
    std::vector<vex::host::Event> out;
    for (auto& e : events(EventKind::StorePoint))
      if (e.target == cb) out.push_back(e);
    return out;
  }
  bool ended(const void* cb) { return !heard_of(cb).empty() || !stores_of(cb).empty(); }

  // The request was ended once for the listener with the cause, and
  // completed without data only when the listener was told so.
  ::testing::AssertionResult ended_with(const Req& r, int cause) {
    auto told = heard_of(r.cb);
    auto stores = stores_of(r.cb);
    if (told.size() != 1)
      return ::testing::AssertionFailure() << "ended " << told.size() << " times";
    if (told[0]->cause != cause) return ::testing::AssertionFailure() << "cause " << told[0]->cause;
    if (stores.size() != (told[0]->completed ? 1u : 0u))
      return ::testing::AssertionFailure() << stores.size() << " completions after its end";
    if (!stores.empty() && (stores[0].xyz || stores[0].rotaryAngle != -9876.54))
      return ::testing::AssertionFailure() << "ended with data";
    return ::testing::AssertionSuccess();
  }

  // The request was carried out once, with what is its own.
  ::testing::AssertionResult carried_out(const Req& r) {
    auto told = heard_of(r.cb);
    if (!told.empty()) return ::testing::AssertionFailure() << "ended, cause " << told[0]->cause;
    auto stores = stores_of(r.cb);
    if (stores.empty()) return ::testing::AssertionFailure() << "lost: never completed";
    if (stores.size() > 1)
      return ::testing::AssertionFailure() << "completed " << stores.size() << " times";
    const vex::host::Event& e = stores[0];
    bool noData = !e.xyz && !e.ijk && !e.ab && e.rotaryAngle == -9876.54;
    switch (r.want) {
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
      case Want::HeadTurn: {
        if (!noData) return ::testing::AssertionFailure() << "completed with data";
        const auto& atRest = headAtRest[r.cb == &headCb[0] ? 0 : 1];
        if (atRest.size() != 1 || !atRest[0])
          return ::testing::AssertionFailure() << "completed before the head had turned";
        break;
      }
      case Want::Move:
        if (!noData) return ::testing::AssertionFailure() << "completed with data";
        break;
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult ended_as_it_should(const Req& r, int cause) {
    return cause ? ended_with(r, cause) : carried_out(r);
  }

  static constexpr double kTurns[2][2] = {{90, 45}, {45, -90}};
  std::unique_ptr<vex::sim::InProcess> sim;
  CKLVtip_data tip;
  CKLVinterface approachCb{kKindMove}, moveCb{kKindMove};
  CKLVinterface positionCb[2] = {CKLVinterface{kKindPosition}, CKLVinterface{kKindPosition}};
  CKLVinterface hitCb[2] = {CKLVinterface{kKindManualHit}, CKLVinterface{kKindManualHit}};
  CKLVinterface manualCb[2] = {CKLVinterface{kKindManual}, CKLVinterface{kKindManual}};
  CKLVinterface headCb[2] = {CKLVinterface{kKindHeadTurn}, CKLVinterface{kKindHeadTurn}};
  std::vector<Heard> heard;
  std::vector<bool> headAtRest[2];
};

// The n-th request of a kind (the second on a call-back of its own).
template <Req (Overlap::*make)(int), int n = 0>
Req nth(Overlap& t) {
  return (t.*make)(n);
}

constexpr int kReplaced = VEXLINK_END_REPLACED;

const OverlapCase kCases[] = {
    {"ReadPositionThenManualHit", true, nth<&Overlap::read_position>, nth<&Overlap::manual_hit>},
    {"ReadPositionThenHeadTurn", true, nth<&Overlap::read_position>, nth<&Overlap::turn_head>},
    {"ReadPositionThenGoManual", true, nth<&Overlap::read_position>, nth<&Overlap::go_manual>},
    {"GoManualThenManualHit", false, nth<&Overlap::go_manual_after_a_move>,
     nth<&Overlap::manual_hit>},
    {"GoManualThenHeadTurn", false, nth<&Overlap::go_manual_after_a_move>,
     nth<&Overlap::turn_head>},
    {"GoManualThenReadPosition", false, nth<&Overlap::go_manual_after_a_move>,
     nth<&Overlap::read_position>},
    {"ManualHitThenReadPosition", true, nth<&Overlap::manual_hit>, nth<&Overlap::read_position>},
    {"ManualHitThenGoManual", true, nth<&Overlap::manual_hit>, nth<&Overlap::go_manual>},
    {"ManualHitThenHeadTurn", true, nth<&Overlap::manual_hit>, nth<&Overlap::turn_head>},
    {"HeadTurnThenManualHit", true, nth<&Overlap::turn_head>, nth<&Overlap::manual_hit>},
    {"HeadTurnThenGoManual", true, nth<&Overlap::turn_head>, nth<&Overlap::go_manual>},
    {"HeadTurnThenReadPosition", true, nth<&Overlap::turn_head>, nth<&Overlap::read_position>},
    {"HeadTurnThenMove", true, nth<&Overlap::turn_head>, nth<&Overlap::move_down>},
    // One of each kind at a time: the later takes the earlier's place.
    {"ReadPositionTwice", true, nth<&Overlap::read_position>, nth<&Overlap::read_position, 1>,
     kReplaced},
    {"ManualHitTwice", true, nth<&Overlap::manual_hit>, nth<&Overlap::manual_hit, 1>, kReplaced},
    {"GoManualTwice", false, nth<&Overlap::go_manual_after_a_move>, nth<&Overlap::go_manual, 1>,
     kReplaced},
    {"HeadTurnTwice", true, nth<&Overlap::turn_head>, nth<&Overlap::turn_head, 1>, kReplaced},
};

TEST_P(Overlap, EachRequestEndsOnceWithWhatIsItsOwn) {
  const OverlapCase& c = GetParam();
  start_and_home();
  if (HasFatalFailure()) return;
  if (c.manualFirst) manual_above_pole();
  if (HasFatalFailure()) return;
  rec().clear();
  heard.clear();
  const Req first = c.earlier(*this);
  const Req second = c.later(*this);
  // A manual hit is answered by the operator's touch once everything else
  // has had its chance.
  auto waits_for_hit = [&](const Req& r) { return r.want == Want::ManualHit && !ended(r.cb); };
  run_until(
      [&] {
        for (const Req& r : {first, second})
          if (!ended(r.cb) && !waits_for_hit(r)) return false;
        return quiet();
      },
      90000);
  if (waits_for_hit(first) || waits_for_hit(second)) {
    operator_hit();
    run_until([&] { return ended(first.cb) && ended(second.cb) && quiet(); }, 60000);
  }
  vex::loop::run_for(3000);  // late replies change nothing
  EXPECT_TRUE(ended_as_it_should(first, c.earlierEnd)) << "earlier request";
  EXPECT_TRUE(ended_as_it_should(second, c.laterEnd)) << "later request";
  for (const Req& r : {first, second}) EXPECT_EQ(vexlink_holds_call_back(r.cb), 0) << "still held";
}

std::string case_name(const ::testing::TestParamInfo<OverlapCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, Overlap, ::testing::ValuesIn(kCases), case_name);

}  // namespace
