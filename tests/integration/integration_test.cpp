// The driver running the in-process simulator on the virtual clock, over
// GPIB and over RS-232: start-up with the homing question, homing, a move, a
// measurement on the sphere of the default part, a missed part, and a stop
// in the middle of a measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/driver_extras.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/registry.h"
#include "driver/settings/settings.h"
#include "platform/host/event_loop.h"
#include "sim/inprocess.h"
#include "tests/integration/sim_link.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;

// The default part: a sphere of radius 12.5 around this centre.
const Point3D kSphere(100, 100, -250);
constexpr double kSphereRadius = 12.5;
constexpr double kTipDiameter = 2.0;  // the simulated tip's radius is 1 mm

enum class Link { Gpib, Rs232 };

void PrintTo(Link link, std::ostream* os) {
  *os << (link == Link::Gpib ? "Gpib" : "Rs232");
}

class Integration : public vextest::DriverFixture, public ::testing::WithParamInterface<Link> {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    sim = std::make_unique<vex::sim::InProcess>();
    vextest::connect_to_sim(GetParam() == Link::Rs232, host->window);
    RegPutString("USER_ZEISS", "Version", "2.23", false);
    tip.name = "T1";
    tip.diameter = kTipDiameter;
    host->interface.activeTip = &tip;
  }
  void TearDown() override {
    // The driver's log beside the test, to see what went wrong.
    if (HasFailure()) {
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      for (char& c : name)
        if (c == '/') c = '_';
      std::ofstream(std::filesystem::temp_directory_path() / ("vexlink-" + name + ".log"))
          << log_text();
    }
    driver_close();
    sim.reset();
    ::unsetenv("VEXLINK_COM2");
    DriverFixture::TearDown();
  }

  // Runs the host's loop (timer ticks, serial notifications, the simulator)
  // until done holds; virtual time.
  bool run_until(const std::function<bool()>& done, int64_t limit_ms = 120000) {
    return vex::loop::run_until(done, limit_ms);
  }
  int completions(const void* cb) {
    int n = 0;
    for (auto& e : events(EventKind::StorePoint)) n += e.target == cb;
    return n;
  }
  std::optional<vex::host::Event> completion(const void* cb) {
    std::optional<vex::host::Event> last;
    for (auto& e : events(EventKind::StorePoint))
      if (e.target == cb) last = e;
    return last;
  }

  // Start-up, the homing question answered yes, homing.
  void start_and_home() {
    ASSERT_EQ(driver_initialize(), 0);
    ASSERT_TRUE(run_until([] {
      return vex::host::recorder().count(EventKind::StartupComplete) > 0;
    })) << "start-up did not complete";
    auto boxes = events(EventKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].id, 4691);
    ASSERT_TRUE(run_until([&] { return sim->machine().homed() && !sim->machine().moving(); }));
    EXPECT_EQ(state().bHomed, 1);
    EXPECT_EQ(state().OperationState, kOpIdle);
  }

  void move_to(const Point3D& p, CKLVinterface* cb) {
    double xyz[3];
    p.to(xyz);
    driver_move_absolute(cb, xyz, &tip, 50);
  }
  void measure(const Point3D& p, const Point3D& n, CKLVinterface* cb) {
    double xyz[3], ijk[3];
    p.to(xyz);
    n.to(ijk);
    driver_measure_point(cb, xyz, ijk, &tip, 50, 2, 3, 1, 6);
  }

  std::unique_ptr<vex::sim::InProcess> sim;
  CKLVtip_data tip;
  CKLVinterface moveCb{0}, measureCb{6};
};

// A host frees its call-backs once the driver lets go of them: the driver
// keeps each while its request runs and none once it is over, so that a
// long run piles none up.
TEST_P(Integration, TheDriverLetsGoOfEachCallBackOnceItsRequestIsOver) {
  start_and_home();
  const Point3D above(kSphere.x, kSphere.y, -200);
  const Point3D normal(0, 0, 1);
  std::vector<std::unique_ptr<CKLVinterface>> done;
  for (int i = 0; i < 3; ++i) {
    auto move = std::make_unique<CKLVinterface>(0);
    auto point = std::make_unique<CKLVinterface>(6);
    move_to(above, move.get());
    measure(kSphere + normal * kSphereRadius, normal, point.get());
    EXPECT_EQ(vexlink_holds_call_back(move.get()), 1);
    EXPECT_EQ(vexlink_holds_call_back(point.get()), 1);
    ASSERT_TRUE(run_until([&] { return completions(point.get()) > 0; })) << "no hit";
    ASSERT_TRUE(run_until([&] { return vexlink_pending_work() == 0 && !sim->machine().moving(); }));
    EXPECT_EQ(completions(move.get()), 1);
    EXPECT_EQ(vexlink_holds_call_back(move.get()), 0);
    for (const auto& earlier : done) EXPECT_EQ(vexlink_holds_call_back(earlier.get()), 0) << i;
    done.push_back(std::move(move));
    done.push_back(std::move(point));
  }
  EXPECT_EQ(vexlink_holds_call_back(nullptr), 0);
}

TEST_P(Integration, HomeMoveAndMeasureASphere) {
  start_and_home();

  const Point3D above(kSphere.x, kSphere.y, -200);
  move_to(above, &moveCb);
  ASSERT_TRUE(run_until([&] { return completions(&moveCb) > 0; })) << "the move did not end";
  EXPECT_EQ(completions(&moveCb), 1);
  const vex::sim::Vec3 at = sim->machine().position();
  EXPECT_NEAR(at.x, above.x, 1e-3);
  EXPECT_NEAR(at.y, above.y, 1e-3);
  EXPECT_NEAR(at.z, above.z, 1e-3);

  // A point on the sphere, 30 degrees from its top, in the plane y = centre.
  const Point3D normal(std::sin(M_PI / 6), 0, std::cos(M_PI / 6));
  const Point3D nominal = kSphere + normal * kSphereRadius;
  measure(nominal, normal, &measureCb);
  ASSERT_TRUE(run_until([&] { return completions(&measureCb) > 0; })) << "no hit";
  auto hit = completion(&measureCb);
  ASSERT_TRUE(hit && hit->xyz) << "the measurement ended without a hit";
  const Point3D centre((*hit->xyz)[0], (*hit->xyz)[1], (*hit->xyz)[2]);
  // The tip centre stands one tip radius off the surface; less the radius
  // along the normal, the hit is on the surface.
  const double r = kTipDiameter / 2;
  EXPECT_NEAR((centre - kSphere).length(), kSphereRadius + r, 0.01);
  EXPECT_NEAR((centre - normal * r - nominal).length(), 0, 0.01);
  ASSERT_TRUE(run_until([&] { return state().StringList.empty() && !sim->machine().moving(); }));
  EXPECT_EQ(state().request.SentHitCount, 0);
  EXPECT_TRUE(state().CallBackList.empty());
  EXPECT_EQ(completions(&measureCb), 1);
}

TEST_P(Integration, MissedPartAbortsAndReturnsToManualMode) {
  start_and_home();
  // Nothing to touch above the table.
  measure(Point3D(-200, -200, -150), Point3D(0, 0, 1), &measureCb);
  const std::string missed = HostLoadString(5477);
  ASSERT_FALSE(missed.empty());
  ASSERT_TRUE(run_until([&] {
    for (auto& e : events(EventKind::OperatorMessage))
      if (e.text == missed) return true;
    return false;
  })) << "no missed-part message";
  ASSERT_TRUE(run_until([&] { return state().StringList.empty() && !sim->machine().dcc(); }));
  EXPECT_EQ(state().dcc, 0);
  EXPECT_EQ(completions(&measureCb), 0);  // aborted requests are not completed
  EXPECT_TRUE(state().CallBackList.empty());

  // The driver carries on: the next move runs.
  move_to(Point3D(0, 0, -100), &moveCb);
  EXPECT_TRUE(run_until([&] { return completions(&moveCb) > 0; }));
}

TEST_P(Integration, StopInTheMiddleOfAMeasurement) {
  start_and_home();
  measure(kSphere + Point3D(0, 0, kSphereRadius), Point3D(0, 0, 1), &measureCb);
  ASSERT_TRUE(run_until([&] {
    return state().request.SentHitCount > 0 && sim->machine().moving();
  })) << "the probing move did not start";
  driver_stop_probe();
  EXPECT_TRUE(state().CallBackList.empty());
  EXPECT_EQ(state().motion.bStopping, 1);
  ASSERT_TRUE(run_until([&] { return state().motion.bStopping == 0; })) << "stop did not end";
  ASSERT_TRUE(run_until([&] { return !sim->machine().moving(); }));
  EXPECT_FALSE(sim->machine().dcc());
  EXPECT_EQ(state().dcc, 0);
  EXPECT_EQ(state().request.SentHitCount, 0);
  // A late hit of the stopped probing completes nothing.
  vex::loop::run_for(2000);
  EXPECT_EQ(completions(&measureCb), 0);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, Integration, ::testing::Values(Link::Gpib, Link::Rs232),
                         [](const auto& info) {
                           return std::string(info.param == Link::Gpib ? "Gpib" : "Rs232");
                         });

}  // namespace
