// The driver against the in-process simulator while the controller
// misbehaves: error numbers, drives switched off, a missed part, replies lost,
// late or garbled, GPIB time-outs and a restart of the controller, over GPIB
// and over RS-232. What the host relies on whatever the fault: every request
// ends within a bounded time (completed with data, completed without data, or
// dropped after an operator message), none is completed twice, a hit goes to
// the measurement it belongs to, and the driver takes the next move and
// measurement once the fault has passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/registry.h"
#include "driver/link/flight_recorder.h"
#include "platform/host/event_loop.h"
#include "sim/inprocess.h"
#include "sim/scenario.h"
#include "tests/integration/sim_link.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;

const Point3D kSphere(100, 100, -250);
constexpr double kSphereRadius = 12.5;
constexpr double kTipRadius = 1.0;

// Two points on the sphere, 30 degrees from its top on either side: 12.5 mm
// apart, so a hit handed to the wrong measurement shows.
const Point3D kEast(std::sin(M_PI / 6), 0, std::cos(M_PI / 6));
const Point3D kWest(-std::sin(M_PI / 6), 0, std::cos(M_PI / 6));

// How long, in virtual time, the requests may take to end, fault or not.
constexpr int64_t kEndWithinMs = 60000;

enum class Link { Gpib, Rs232 };
enum LinkMask : unsigned { kGpib = 1, kRs232 = 2, kBoth = 3 };

// What a measurement ends in.
enum class End {
  Data,     // completed with its hit
  Dropped,  // not completed; an operator message told of the failure
  Any,      // one of the three ends, whichever
};

struct FaultCase {
  const char* name;
  // [faults] rules of a scenario; times count from the first request.
  const char* rules;
  unsigned links;
  // The rules are taken away this long after the first request (0: never):
  // a transient fault on a command the driver sends all the time.
  int64_t lasts_ms;
  End first, second;  // the two measurements
  int message;        // host string of the operator message, 0: any or none
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

// Times below: the first move runs from the start; the first probing move
// from about 1.45 s to 2.1 s over GPIB and from about 2.3 s to 2.95 s over
// RS-232 (virtual time, default part and speeds).
const FaultCase kCases[] = {
    {"NoFault", "", kBoth, 0, End::Data, End::Data, 0},
    {"MissedPart", "miss on G12 #1", kBoth, 0, End::Dropped, End::Dropped, 5477},
    {"MissedSecondPart", "miss on G12 #2", kBoth, 0, End::Data, End::Dropped, 5477},
    {"Error23OnProbing", "error 23 on G12 #1", kBoth, 0, End::Dropped, End::Dropped, 5477},
    {"DrivesNotEngaged", "error 4 on G12 #1", kBoth, 0, End::Dropped, End::Dropped, 5464},
    {"OutsideTravel", "error 28 on G12 #1", kBoth, 0, End::Dropped, End::Dropped, 5471},
    {"UnexpectedContact", "error 32 on G12 #1", kBoth, 0, End::Dropped, End::Dropped, 5838},
    {"NoValidHit", "error 51 on G12 #1", kBoth, 0, End::Dropped, End::Dropped, 0},
    {"UnknownError", "error 46 on G12 #2", kBoth, 0, End::Data, End::Dropped, 0},
    {"UntranslatedError", "error 77 on G12 #1", kBoth, 0, End::Any, End::Any, 0},
    {"ErrorDuringMove", "error 15 at 800", kBoth, 0, End::Dropped, End::Dropped, 0},
    {"ErrorDuringProbing", "error 15 at 1800", kGpib, 0, End::Dropped, End::Dropped, 0},
    {"ErrorDuringProbing", "error 15 at 2600", kRs232, 0, End::Dropped, End::Dropped, 0},
    {"DrivesOffDuringMove", "drives off at 800\ndrives on at 4000", kBoth, 0, End::Dropped,
     End::Dropped, 0},
    {"DrivesOffDuringProbing", "drives off at 1800\ndrives on at 5000", kGpib, 0, End::Dropped,
     End::Dropped, 0},
    {"DrivesOffDuringProbing", "drives off at 2600\ndrives on at 6000", kRs232, 0, End::Dropped,
     End::Dropped, 0},
    {"HitReplyDropped", "drop D12 #1", kBoth, 0, End::Any, End::Any, 0},
    {"HitReplyLate", "delay D12 300 #1", kBoth, 0, End::Any, End::Any, 0},
    {"HitReplyGarbled", "garble D12 #1", kBoth, 0, End::Any, End::Any, 0},
    {"ErrorReplyDropped", "error 23 on G12 #1\ndrop D14 #1", kBoth, 0, End::Dropped, End::Dropped,
     0},
    {"ErrorReplyGarbled", "error 23 on G12 #1\ngarble D14 #1", kBoth, 0, End::Dropped, End::Dropped,
     0},
    {"ErrorTextDropped", "error 23 on G12 #1\ndrop ? #1", kRs232, 0, End::Dropped, End::Dropped, 0},
    {"StatusRepliesDropped", "drop D16", kGpib, 1500, End::Data, End::Data, 0},
    {"StatusRepliesLate", "delay D16 200", kGpib, 1500, End::Data, End::Data, 0},
    {"StatusRepliesGarbled", "garble D16", kGpib, 1500, End::Data, End::Data, 0},
    {"PolledStatusDropped", "drop D16S1", kRs232, 1500, End::Data, End::Data, 0},
    {"PolledStatusGarbled", "garble D16S1", kRs232, 1500, End::Data, End::Data, 0},
    {"ProbingWriteTimesOut", "timeout on G12 #1", kGpib, 0, End::Any, End::Any, 0},
    {"WritesTimeOutBriefly", "timeout writes from 500 to 700", kGpib, 0, End::Any, End::Any, 0},
    {"WritesTimeOutLong", "timeout writes from 500 to 3000", kGpib, 0, End::Any, End::Any, 0},
    {"ReadsTimeOut", "timeout reads from 500 to 3000", kGpib, 0, End::Any, End::Any, 0},
    {"RestartDuringMove", "restart at 800", kBoth, 0, End::Any, End::Any, 0},
    {"RestartDuringProbing", "restart at 1800", kGpib, 0, End::Any, End::Any, 0},
    {"RestartDuringProbing", "restart at 2600", kRs232, 0, End::Any, End::Any, 0},
};

using Param = std::tuple<FaultCase, Link>;

class Faults : public vextest::SimOverLinkTest, public ::testing::WithParamInterface<Param> {
 protected:
  const FaultCase& fault() const { return std::get<0>(GetParam()); }
  Link link() const { return std::get<1>(GetParam()); }

  void SetUp() override {
    SimOverLinkTest::SetUp();
    start_sim(link() == Link::Rs232, 2 * kTipRadius);
  }

  bool run_until(const std::function<bool()>& done, int64_t limit_ms) {
    return vex::loop::run_until(done, limit_ms);
  }

  void start_and_home() {
    ASSERT_EQ(driver_initialize(), 0);
    ASSERT_TRUE(run_until(
        [] { return vex::host::recorder().count(EventKind::StartupComplete) > 0; }, 120000));
    ASSERT_TRUE(run_until(
        [&] { return sim->machine().homed() && !sim->machine().moving() && idle(); }, 120000));
  }

  // The fault rules, their times counted from now.
  void inject(const std::string& rules) { ASSERT_TRUE(vextest::inject_faults(*sim, rules)); }
  void remove_faults() { sim->controller().set_faults({}); }

  void move_to(const Point3D& p, CKLVinterface* cb) {
    double xyz[3];
    p.to(xyz);
    driver_move_absolute(cb, xyz, &tip, 50);
  }
  void measure(const Point3D& normal, CKLVinterface* cb) {
    double xyz[3], ijk[3];
    (kSphere + normal * kSphereRadius).to(xyz);
    normal.to(ijk);
    driver_measure_point(cb, xyz, ijk, &tip, 50, 2, 3, 1, 6);
  }

  std::vector<vex::host::Event> completions_of(const void* cb) {
    std::vector<vex::host::Event> out;
    for (auto& e : events(EventKind::StorePoint))
      if (e.target == cb) out.push_back(e);
    return out;
  }
  int operator_messages() { return static_cast<int>(events(EventKind::OperatorMessage).size()); }

  // Whether the driver still holds the request.
  bool held(const CKLVinterface* cb) {
    const DriverState& s = state();
    for (auto* c : s.CallBackList)
      if (c == cb) return true;
    for (auto* c : s.Single.all())
      if (c == cb) return true;
    return s.CurrentCallBack == cb || s.LastMoveCallBack == cb || s.ToolChangeCallBack == cb;
  }
  bool idle() {
    const DriverState& s = state();
    // CurrentCallBack keeps naming the last request after it completed.
    return s.StringList.empty() && s.ErrorList.empty() && s.CallBackList.empty() &&
           !s.LastMoveCallBack;
  }
  // Completed, or let go after an operator message.
  bool ended(const CKLVinterface* cb, int messagesBefore) {
    if (!completions_of(cb).empty()) return true;
    return !held(cb) && operator_messages() > messagesBefore;
  }

  // A completed measurement carries its own point: the tip centre one tip
  // radius out along its normal.
  void expect_hit_of(const CKLVinterface* cb, const Point3D& normal, const char* what) {
    auto done = completions_of(cb);
    ASSERT_EQ(done.size(), 1u) << what;
    ASSERT_TRUE(done[0].xyz) << what << " completed without data";
    const Point3D centre((*done[0].xyz)[0], (*done[0].xyz)[1], (*done[0].xyz)[2]);
    const Point3D expected = kSphere + normal * (kSphereRadius + kTipRadius);
    EXPECT_NEAR((centre - expected).length(), 0, 0.01)
        << what << " got (" << centre.x << ", " << centre.y << ", " << centre.z << ")";
  }
  void expect_end(const CKLVinterface* cb, End end, const Point3D& normal, int messagesBefore,
                  const char* what) {
    auto done = completions_of(cb);
    ASSERT_LE(done.size(), 1u) << what << " completed more than once";
    if (!done.empty() && done[0].xyz) expect_hit_of(cb, normal, what);
    switch (end) {
      case End::Data:
        EXPECT_EQ(done.size(), 1u) << what << " not completed";
        if (!done.empty()) {
          EXPECT_TRUE(done[0].xyz) << what << " completed without data";
        }
        break;
      case End::Dropped:
        EXPECT_TRUE(done.empty()) << what << " completed, though the queue was aborted";
        EXPECT_GT(operator_messages(), messagesBefore) << what << ": no operator message";
        break;
      case End::Any:
        break;
    }
  }

  CKLVinterface moveCb{0}, firstCb{6}, betweenCb{0}, secondCb{6};
  CKLVinterface afterMoveCb{0}, afterCb{6};
};

TEST_P(Faults, EveryRequestEndsAndTheDriverCarriesOn) {
  start_and_home();
  if (HasFatalFailure()) return;
  const int messagesBefore = operator_messages();
  const int64_t t0 = vex::clock::now_ms();

  inject(fault().rules);
  move_to(kSphere + Point3D(0, 0, 50), &moveCb);
  measure(kEast, &firstCb);
  // Over the top: a straight path between the two points cuts the sphere.
  move_to(kSphere + Point3D(0, 0, 50), &betweenCb);
  measure(kWest, &secondCb);

  bool faultRemoved = fault().lasts_ms == 0;
  auto all_ended = [&] {
    if (!faultRemoved && vex::clock::now_ms() - t0 >= fault().lasts_ms) {
      remove_faults();
      faultRemoved = true;
    }
    return ended(&moveCb, messagesBefore) && ended(&firstCb, messagesBefore) &&
           ended(&betweenCb, messagesBefore) && ended(&secondCb, messagesBefore) && idle() &&
           !sim->machine().moving();
  };
  ASSERT_TRUE(run_until(all_ended, kEndWithinMs))
      << "requests still open after " << kEndWithinMs << " ms: move "
      << completions_of(&moveCb).size() << "/" << held(&moveCb) << ", first "
      << completions_of(&firstCb).size() << "/" << held(&firstCb) << ", second "
      << completions_of(&secondCb).size() << "/" << held(&secondCb) << "; "
      << state().StringList.size() << " items queued";
  remove_faults();
  // Late replies of the fault must not complete anything again.
  vex::loop::run_for(5000);

  for (const CKLVinterface* cb : {&moveCb, &betweenCb}) {
    auto moved = completions_of(cb);
    ASSERT_LE(moved.size(), 1u) << "a move completed more than once";
    if (!moved.empty()) {
      EXPECT_FALSE(moved[0].xyz) << "a move completes without data";
    }
  }
  expect_end(&firstCb, fault().first, kEast, messagesBefore, "the first measurement");
  expect_end(&secondCb, fault().second, kWest, messagesBefore, "the second measurement");
  if (fault().message) {
    const std::string text = HostLoadString(fault().message);
    bool shown = false;
    for (auto& e : events(EventKind::OperatorMessage)) shown = shown || e.text == text;
    EXPECT_TRUE(shown) << "no operator message " << fault().message << " (\"" << text << "\")";
  }

  // The fault has passed: the next move and measurement run.
  sim->machine().set_drives(true);
  const int messagesAfter = operator_messages();
  move_to(kSphere + Point3D(0, 0, 40), &afterMoveCb);
  measure(kEast, &afterCb);
  ASSERT_TRUE(run_until(
      [&] {
        return !completions_of(&afterCb).empty() ||
               (!held(&afterCb) && operator_messages() > messagesAfter);
      },
      kEndWithinMs))
      << "the measurement after the fault did not end";
  EXPECT_EQ(operator_messages(), messagesAfter) << "the measurement after the fault failed: "
                                                << events(EventKind::OperatorMessage).back().text;
  EXPECT_EQ(completions_of(&afterMoveCb).size(), 1u);
  expect_hit_of(&afterCb, kEast, "the measurement after the fault");
  // Nothing of the earlier requests came back meanwhile.
  EXPECT_LE(completions_of(&firstCb).size(), 1u);
  EXPECT_LE(completions_of(&secondCb).size(), 1u);
}

std::string case_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == Link::Gpib ? "Gpib" : "Rs232");
}

// Each case on the links it applies to.
std::vector<Param> applicable_cases() {
  std::vector<Param> out;
  for (const FaultCase& c : kCases) {
    if (c.links & kGpib) out.emplace_back(c, Link::Gpib);
    if (c.links & kRs232) out.emplace_back(c, Link::Rs232);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, ::testing::ValuesIn(applicable_cases()), case_name);

// An abort while the probing move of a measurement is out: nothing of the
// request may outlive it (a deadline, a hit asked for, an expectation of the
// conversation), the recorder shows what was on the line, the hit the
// controller still sends lands nowhere, and the next measurement is sound.
class AbortMidMeasurement : public Faults {
 protected:
  // The count of hit-line requests stays as the last hit left it; only
  // whether one is awaited matters then.
  void expect_no_request_left(const char* when, bool asksToo = true) {
    const DriverState& s = state();
    const RequestState& q = s.request;
    EXPECT_TRUE(s.CallBackList.empty()) << when;
    EXPECT_TRUE(s.StringList.empty()) << when;
    EXPECT_FALSE(s.LastMoveCallBack) << when;
    EXPECT_EQ(q.WaitUntil, 0) << when;
    EXPECT_EQ(q.MoveStartUntil, 0) << when;
    EXPECT_EQ(q.ToolSettleUntil, 0) << when;
    EXPECT_EQ(q.HitWaitSince, 0) << when;
    EXPECT_EQ(q.HitStandstillSince, 0) << when;
    EXPECT_EQ(q.SentHitCount, 0) << when;
    EXPECT_EQ(q.bReadyForHit, 1) << when;
    EXPECT_EQ(q.HitAttemptCount, 0) << when;
    EXPECT_EQ(q.bProbeChangeActive, 0) << when;
    EXPECT_EQ(q.ErrorKind, 0) << when;
    EXPECT_EQ(q.bExpectErrorCode, 0) << when;
    EXPECT_EQ(q.bExpectErrorText, 0) << when;
    EXPECT_EQ(q.bExpectHitStatus, 0) << when;
    EXPECT_EQ(q.bExpectHitData, 0) << when;
    if (asksToo) {
      EXPECT_EQ(q.HitDataAsks, 0) << when;
    }
  }
};

TEST_P(AbortMidMeasurement, LeavesNoRequestBehind) {
  start_and_home();
  if (HasFatalFailure()) return;
  move_to(kSphere + Point3D(0, 0, 50), &moveCb);
  measure(kEast, &firstCb);
  ASSERT_TRUE(run_until([] { return state().request.SentHitCount > 0; }, kEndWithinMs))
      << "the probing move never went out";
  clear_log();
  AbortQueue("Operator abort");
  expect_no_request_left("right after the abort");

  const std::vector<std::string> lines = log_lines();
  auto heading = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("exchanges on the controller line (queue aborted):") != std::string::npos;
  });
  ASSERT_NE(heading, lines.end()) << log_text();
  auto end = std::find(heading, lines.end(), "CMM=CMM1 End of the exchanges.");
  ASSERT_NE(end, lines.end());
  const auto entries = static_cast<size_t>(end - heading - 1);
  EXPECT_GT(entries, 0u);
  EXPECT_LE(entries, FlightRecorder::kCapacity);
  EXPECT_NE(heading->find("Last " + std::to_string(entries) + " exchanges"), std::string::npos);
  // The probing move is among the last exchanges, escaped as the trace shows it.
  bool probing = false;
  for (auto l = heading + 1; l != end; ++l)
    probing = probing || l->find("> G12") != std::string::npos;
  EXPECT_TRUE(probing) << log_text();

  ASSERT_TRUE(run_until([&] { return !sim->machine().moving(); }, kEndWithinMs));
  vex::loop::run_for(5000);
  EXPECT_TRUE(completions_of(&firstCb).empty()) << "the aborted measurement was completed";
  expect_no_request_left("after the controller's late replies", false);

  // Over the top: the probe stands on the sphere where the abort left it.
  move_to(kSphere + Point3D(0, 0, 50), &betweenCb);
  measure(kWest, &secondCb);
  ASSERT_TRUE(run_until([&] { return !completions_of(&secondCb).empty(); }, kEndWithinMs));
  expect_hit_of(&secondCb, kWest, "the measurement after the abort");
}

INSTANTIATE_TEST_SUITE_P(Links, AbortMidMeasurement,
                         ::testing::Values(Param(kCases[0], Link::Gpib),
                                           Param(kCases[0], Link::Rs232)),
                         case_name);

}  // namespace
