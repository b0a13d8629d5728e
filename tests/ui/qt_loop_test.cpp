// The host's event loop served by Qt's on the real clock: timers and a
// watched descriptor run inside a nested Qt loop (as under a modal dialog),
// and never inside one of the loop's own procedures.
#include "platform/ui/qt_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>

#include "driver/host_api/clock.h"
#include "platform/host/event_loop.h"

namespace {

class QtLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vex::clock::use_virtual(false);
    vex::loop::reset();
    ASSERT_EQ(::pipe(fds), 0);
  }
  void TearDown() override {
    vex::loop::reset();
    ::close(fds[0]);
    ::close(fds[1]);
    vex::clock::use_virtual(true);
  }
  // A nested Qt loop until done holds, at most two seconds.
  void nested_until(const std::function<bool()>& done) {
    QEventLoop nested;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, [&] {
      if (done()) nested.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, [&] { nested.quit(); });
    check.start(1);
    limit.start(2000);
    nested.exec();
  }
  int fds[2] = {-1, -1};
};

TEST_F(QtLoopTest, TimersAndWatchesRunInANestedQtLoop) {
  vex::ui::QtLoop qtLoop;
  int ticks = 0;
  std::string read;
  vex::loop::start_timer(5, [&] { ++ticks; });
  vex::loop::watch_fd(fds[0], [&] {
    char c[8];
    ssize_t n = ::read(fds[0], c, sizeof c);
    if (n > 0) read.append(c, static_cast<size_t>(n));
  });
  ASSERT_EQ(::write(fds[1], "ab", 2), 2);
  nested_until([&] { return ticks >= 3 && read == "ab"; });
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(read, "ab");
}

TEST_F(QtLoopTest, ANestedQtLoopInsideAProcedureRunsNoOtherProcedure) {
  vex::ui::QtLoop qtLoop;
  int inner = 0, outer = 0;
  vex::loop::start_timer(5, [&] { ++inner; });
  vex::loop::post([&] {
    ++outer;
    int before = inner;
    QEventLoop nested;  // a message box opened by a procedure
    QTimer::singleShot(50, &nested, &QEventLoop::quit);
    nested.exec();
    EXPECT_EQ(inner, before);
  });
  nested_until([&] { return outer == 1 && inner >= 2; });
  EXPECT_EQ(outer, 1);
  EXPECT_GE(inner, 2);  // ticking again once the procedure returned
}

}  // namespace
