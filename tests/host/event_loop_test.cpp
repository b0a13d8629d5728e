/*
 * Exercises the event loop's timers, posted procedures and descriptor watches, and the host timer
 * and delay services built on it. The fixture selects the virtual clock, so run_for() and
 * run_until() move time to the next deadline instead of sleeping, and elapsed times can be
 * compared exactly. The fixture also resets the runtime around each test, so a timer left running
 * does not reach the next one.
 */
#include "platform/host/event_loop.h"

#include <unistd.h>

#include <vector>

#include "driver/host_api/host_services.h"
#include "host_fixture.h"
#include "platform/host/recorder.h"

namespace {

using vex::host::EventKind;
using vex::host::recorder;
namespace loop = vex::loop;
namespace clk = vex::clock;

class EventLoopTest : public HostTest {};

TEST_F(EventLoopTest, ThreadTimerFiresOncePerPeriodUntilStopped) {
  int ticks = 0;
  int64_t start = clk::now_ms();
  unsigned id = loop::start_timer(50, [&] { ++ticks; });
  EXPECT_GT(id, 0u);
  loop::run_for(500);
  // Deadlines fall at 50, 100, ... 500 ms, and the one at the very end of the run still fires,
  // which makes ten ticks and not nine.
  EXPECT_EQ(ticks, 10);
  EXPECT_EQ(clk::now_ms() - start, 500);
  loop::stop_timer(id);
  loop::run_for(500);
  EXPECT_EQ(ticks, 10);
  EXPECT_EQ(loop::active_timer_count(), 0);
}

TEST_F(EventLoopTest, RunUntilJumpsToTheNextDeadline) {
  bool fired = false;
  int64_t start = clk::now_ms();
  unsigned id = loop::start_timer(1000, [&] { fired = true; });
  // The condition is met at 1000 ms and the call returns there, without using up the 5000 ms
  // allowed.
  EXPECT_TRUE(loop::run_until([&] { return fired; }, 5000));
  EXPECT_EQ(clk::now_ms() - start, 1000);
  loop::stop_timer(id);
}

TEST_F(EventLoopTest, RunUntilGivesUpAtItsTimeout) {
  int64_t start = clk::now_ms();
  EXPECT_FALSE(loop::run_until([] { return false; }, 750));
  EXPECT_EQ(clk::now_ms() - start, 750);
}

TEST_F(EventLoopTest, WindowTimersAreKeyedByWindowAndId) {
  // Both windows use id 7, so only the window tells their timers apart. In 200 ms the 100 ms timer
  // of a fires twice and the 50 ms replacement on b four times, while the replaced procedure never
  // runs.
  HostWindow a, b;
  int ta = 0, tb = 0, tb2 = 0;
  loop::set_window_timer(&a, 7, 100, [&] { ++ta; });
  loop::set_window_timer(&b, 7, 100, [&] { ++tb; });
  // Setting the same (window, id) again replaces the timer.
  loop::set_window_timer(&b, 7, 50, [&] { ++tb2; });
  EXPECT_EQ(loop::active_timer_count(), 2);
  loop::run_for(200);
  EXPECT_EQ(ta, 2);
  EXPECT_EQ(tb, 0);
  EXPECT_EQ(tb2, 4);

  HostKillWindowTimer(&a, 7);
  EXPECT_FALSE(loop::window_timer_active(&a, 7));
  EXPECT_TRUE(loop::window_timer_active(&b, 7));
  // A thread-timer id never stops a window timer.
  loop::stop_timer(7);
  EXPECT_TRUE(loop::window_timer_active(&b, 7));
  auto kill = recorder().last(EventKind::KillWindowTimer);
  ASSERT_TRUE(kill);
  EXPECT_EQ(kill->target, &a);
  EXPECT_EQ(kill->id, 7);
}

TEST_F(EventLoopTest, TimerStoppedByAnEarlierProcedureOfTheSameTurnDoesNotRun) {
  int second = 0;
  unsigned secondId = 0;
  // The lambda captures secondId by reference because the second timer does not exist yet. Both
  // timers fall due at 100 ms, so the loop must check that a timer is still active just before
  // running it.
  loop::start_timer(100, [&] { loop::stop_timer(secondId); });
  secondId = loop::start_timer(100, [&] { ++second; });
  loop::run_for(300);
  EXPECT_EQ(second, 0);
}

int g_hostTicks = 0;
void host_tick() {
  ++g_hostTicks;
}

TEST_F(EventLoopTest, HostThreadTimerServicesRunOnTheLoopAndAreRecorded) {
  // The procedure is a plain function without captures, so it counts in a global, which is reset
  // here because it outlives a single test.
  g_hostTicks = 0;
  unsigned id = HostSetThreadTimer(50, &host_tick);
  loop::run_for(200);
  EXPECT_EQ(g_hostTicks, 4);
  HostKillThreadTimer(id);
  loop::run_for(200);
  EXPECT_EQ(g_hostTicks, 4);
  auto set = recorder().last(EventKind::SetThreadTimer);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->id, static_cast<int>(id));
  EXPECT_EQ(set->ints, std::vector<int>{50});
  EXPECT_EQ(recorder().count(EventKind::KillThreadTimer), 1);
}

TEST_F(EventLoopTest, PostedProceduresRunBeforeTimersAndWatchesSeeReadableDescriptors) {
  std::vector<std::string> order;
  loop::start_timer(10, [&] { order.push_back("timer"); });
  loop::post([&] { order.push_back("posted"); });
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int watch = loop::watch_fd(fds[0], [&] {
    char c;
    // The byte has to be read, since a descriptor with unread data stays readable and the watch
    // would be called again.
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    order.push_back(std::string("fd:") + c);
  });
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  loop::run_until([&] { return order.size() >= 3; }, 100);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], "posted");
  EXPECT_EQ(order[1], "fd:x");
  EXPECT_EQ(order[2], "timer");
  loop::unwatch_fd(watch);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(EventLoopTest, HostDelaySleepsOnTheClockAndIsRecorded) {
  int64_t start = clk::now_ms();
  HostDelay(4000);
  // The virtual clock moves on by the full delay, so this test does not take four real seconds.
  EXPECT_EQ(clk::now_ms() - start, 4000);
  auto d = recorder().last(EventKind::Delay);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ints, std::vector<int>{4000});
}

TEST_F(EventLoopTest, ResetRuntimeDropsTimers) {
  loop::start_timer(10, [] {});
  HostWindow w;
  loop::set_window_timer(&w, 1, 10, [] {});
  // The reset has to clear thread timers and window timers alike; one of each is running here.
  vex::host::reset_runtime();
  EXPECT_EQ(loop::active_timer_count(), 0);
}

}  // namespace
