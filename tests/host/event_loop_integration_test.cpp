// The event loop served by a toolkit's loop: what the toolkit is told and
// when dispatch is refused, with a stand-in toolkit that only counts.
#include <vector>

#include "host_fixture.h"
#include "platform/host/event_loop.h"

namespace {

namespace loop = vex::loop;
namespace clk = vex::clock;

// A toolkit whose Wait dispatches whatever the loop allows, as a Qt timer
// would when it fires.
class FakeToolkit : public loop::Integration {
 public:
  void Changed() override { ++changes; }
  void Wait(int64_t max_wait_ms) override {
    waits.push_back(max_wait_ms);
    if (!clk::is_virtual()) return;
    if (loop::next_deadline() >= 0 && loop::next_deadline() <= clk::now_ms()) loop::dispatch();
  }
  int changes = 0;
  std::vector<int64_t> waits;
};

class LoopIntegrationTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    loop::set_integration(&toolkit);
    toolkit.changes = 0;
  }
  void TearDown() override {
    loop::set_integration(nullptr);
    HostTest::TearDown();
  }
  FakeToolkit toolkit;
};

TEST_F(LoopIntegrationTest, TimersWatchesAndPostsTellTheToolkit) {
  unsigned id = loop::start_timer(50, [] {});
  EXPECT_EQ(toolkit.changes, 1);
  EXPECT_EQ(loop::next_deadline(), clk::now_ms() + 50);
  loop::post([] {});
  EXPECT_TRUE(loop::has_posted());
  EXPECT_EQ(toolkit.changes, 2);
  loop::stop_timer(id);
  EXPECT_EQ(toolkit.changes, 3);
  EXPECT_EQ(loop::next_deadline(), -1);
}

TEST_F(LoopIntegrationTest, RunOnceOnTheVirtualClockJumpsToTheTimerThroughTheToolkit) {
  int ticks = 0;
  int64_t start = clk::now_ms();
  loop::start_timer(50, [&] { ++ticks; });
  loop::run_for(500);
  EXPECT_EQ(ticks, 10);
  EXPECT_EQ(clk::now_ms() - start, 500);
  EXPECT_FALSE(toolkit.waits.empty());
}

TEST_F(LoopIntegrationTest, NoProcedureRunsInsideAnotherAndTheToolkitHearsWhenItEnds) {
  int inner = 0;
  bool refused = false;
  int changesAfterInner = 0;
  loop::post([&] { ++inner; });
  loop::start_timer(10, [&] {
    // A message box's nested toolkit loop trying to dispatch.
    refused = !loop::can_dispatch() && !loop::dispatch();
    changesAfterInner = toolkit.changes;
  });
  EXPECT_TRUE(loop::dispatch());
  EXPECT_EQ(inner, 1);
  loop::run_until([&] { return refused; }, 100);
  EXPECT_TRUE(refused);
  EXPECT_GT(toolkit.changes, changesAfterInner);  // told once the timer returned
  EXPECT_TRUE(loop::can_dispatch());
}

TEST_F(LoopIntegrationTest, AHoldKeepsEveryProcedureOutUntilReleased) {
  int ticks = 0;
  loop::start_timer(10, [&] { ++ticks; });
  {
    loop::Hold hold;
    clk::advance_ms(100);
    EXPECT_FALSE(loop::dispatch());
    EXPECT_EQ(ticks, 0);
    toolkit.changes = 0;
  }
  EXPECT_EQ(toolkit.changes, 1);
  EXPECT_TRUE(loop::dispatch());
  EXPECT_EQ(ticks, 1);
}

}  // namespace

namespace {

TEST_F(LoopIntegrationTest, ABoundedWaitInsideAProcedureEndsOnTheVirtualClock) {
  bool waited = false;
  loop::post([&] {
    int64_t start = clk::now_ms();
    EXPECT_FALSE(loop::run_until([] { return false; }, 200));
    waited = clk::now_ms() - start >= 200;
  });
  EXPECT_TRUE(loop::dispatch());
  EXPECT_TRUE(waited);
}

}  // namespace
