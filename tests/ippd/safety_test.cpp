// The server as a machine that moves for whoever connects: an abort or a
// hang-up always overtakes what is queued and stops the machine at once, the
// position after a stop is where the machine stands, a homing run does not
// outlive its client, and only the allowed addresses get a connection, for
// a bounded time without a session.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "driver/host_api/clock.h"
#include "sim/scenario.h"
#include "tests/ippd/ippd_fixture.h"

namespace {

using ippdtest::ServerFixture;

constexpr int kQueued = 400;

std::string tag_of(int n) {
  char t[8];
  std::snprintf(t, sizeof t, "%05d", n);
  return t;
}

std::string aborted(const std::string& tag, const char* method) {
  return tag + " ! Error(2, 0006, \"" + method +
         "\", \"Transaction aborted (Use ClearAllErrors To Continue)\")";
}

double distance(const vex::sim::Vec3& a, const vex::sim::Vec3& b) {
  return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

class Safety : public ServerFixture {
 protected:
  // Where the machine is now (the simulator moves it when asked).
  vex::sim::Vec3 at() {
    sim->controller().update(vex::clock::now_ms());
    return sim->machine().position();
  }
  // 400 moves between two points, sent at once; returns once the first runs.
  void queue_moves() {
    start_homed();
    mark = client->received.size();
    std::string burst;
    for (int i = 0; i < kQueued; ++i)
      burst += tag_of(3 + i) + " GoTo(X(" + (i % 2 ? "150" : "50") + "), Y(100), Z(-200))\r\n";
    client->send_raw(burst);
    ASSERT_TRUE(vex::loop::run_until([this] { return sim->machine().moving(); }, 10000));
    settle(300);
    expect_moving();
  }
  void expect_moving() {
    auto before = at();
    vex::loop::run_for(20);
    ASSERT_GT(distance(before, at()), 0.0) << "not moving";
  }
  // Home() whose start-up is aborted while it homes, then at once
  // ClearAllErrors() and a new Home(), which completes.
  void abort_the_start_up_and_home_again() {
    transact("00001 StartSession()");
    client->send("00002 Home()");
    ASSERT_TRUE(vex::loop::run_until([this] { return sim->machine().moving(); }, 120000));
    client->read();
    mark = client->received.size();
    client->send_raw("E0001 AbortE()\r\n00003 ClearAllErrors()\r\n00004 Home()\r\n");
    ASSERT_TRUE(wait_line("00004 %"));
    EXPECT_EQ(client->received.substr(mark), "E0001 &\r\n" + aborted("00002", "Home") +
                                                 "\r\n00002 %\r\nE0001 %\r\n" +
                                                 "00003 &\r\n00003 %\r\n00004 &\r\n00004 %\r\n");
    EXPECT_TRUE(sim->machine().homed());
  }
  // The machine, moving now, stands still 100 ms later (virtual time) and
  // from then on.
  void expect_stopped_within_100ms() {
    vex::loop::run_for(100);
    auto then = at();
    vex::loop::run_for(20000);
    EXPECT_LT(distance(then, at()), 1e-9) << "still moving after 100 ms";
  }
};

TEST_F(Safety, AbortEOvertakesFourHundredQueuedMoves) {
  queue_moves();
  client->send("E0001 AbortE()");
  expect_stopped_within_100ms();
  ASSERT_TRUE(wait_line("E0001 %"));
  std::string wire = client->received.substr(mark);
  size_t last = 0;
  for (int i = 0; i < kQueued; ++i) {
    std::string tag = tag_of(3 + i);
    size_t at = wire.find(aborted(tag, "GoTo") + "\r\n" + tag + " %\r\n");
    ASSERT_NE(at, std::string::npos) << tag << " did not end with 0006";
    last = std::max(last, at);
  }
  EXPECT_GT(wire.find("E0001 %\r\n"), last) << "AbortE completed before the aborted ones";
  EXPECT_EQ(transact("00500 ClearAllErrors()"), "00500 &\r\n00500 %\r\n");
}

TEST_F(Safety, AHangUpWithFourHundredQueuedMovesStopsTheMachine) {
  queue_moves();
  client->close();
  expect_stopped_within_100ms();
  EXPECT_FALSE(server->connected());
  EXPECT_TRUE(driver_in_manual());
  // The queue went with the client: the next one starts afresh, and nothing
  // of the old queue moves the machine.
  connect();
  EXPECT_EQ(transact("00001 StartSession()"), "00001 &\r\n00001 %\r\n");
  EXPECT_EQ(transact("00002 IsHomed()"), "00002 &\r\n00002 # IsHomed(1)\r\n00002 %\r\n");
}

TEST_F(Safety, AfterAbortEThePositionIsWhereTheMachineStopped) {
  start_homed();
  client->send("00003 GoTo(X(0), Y(0), Z(-100))");
  client->send("00004 GoTo(X(300), Y(300), Z(-100))");
  ASSERT_TRUE(wait_line("00003 %"));
  vex::loop::run_for(500);
  client->send("E0001 AbortE()");
  ASSERT_TRUE(wait_line("E0001 %"));
  transact("00005 ClearAllErrors()");
  // Asked at once: the answer waits for the machine to stand.
  std::string got = transact("00006 Get(X(), Y(), Z())");
  const auto stopped = sim->machine().position();
  ASSERT_LT(stopped.x, 290) << "the move was not stopped";
  char want[128];
  std::snprintf(want, sizeof want, "00006 # X(%.4f), Y(%.4f), Z(%.4f)", stopped.x, stopped.y,
                stopped.z);
  EXPECT_EQ(got, "00006 &\r\n" + std::string(want) + "\r\n00006 %\r\n");
  // Z alone: X and Y stay where the machine stopped.
  EXPECT_EQ(transact("00007 GoTo(Z(-50))"), "00007 &\r\n00007 %\r\n");
  const auto at = sim->machine().position();
  EXPECT_NEAR(at.x, stopped.x, 1e-3);
  EXPECT_NEAR(at.y, stopped.y, 1e-3);
  EXPECT_NEAR(at.z, -50, 1e-3);
}

TEST_F(Safety, AHangUpDuringHomingStopsTheMachine) {
  transact("00001 StartSession()");
  client->send("00002 Home()");
  ASSERT_TRUE(vex::loop::run_until([this] { return sim->machine().moving(); }, 120000));
  settle(300);
  expect_moving();
  client->close();
  expect_stopped_within_100ms();
  EXPECT_FALSE(sim->machine().homed());
  EXPECT_FALSE(sim->machine().homing());
  EXPECT_FALSE(machine->started());
  // The next client homes it afresh and is told so when it is done.
  connect();
  transact("00001 StartSession()");
  EXPECT_EQ(transact("00002 Home()"), "00002 &\r\n00002 %\r\n");
  EXPECT_TRUE(sim->machine().homed());
  EXPECT_EQ(transact("00003 IsHomed()"), "00003 &\r\n00003 # IsHomed(1)\r\n00003 %\r\n");
}

// An abort during the start-up and a new Home() straight after it: the new
// start-up must not cut off the end of the stop that the abort began, or
// the driver would stop nothing from then on.
TEST_F(Safety, AfterAnAbortDuringTheStartUpAndANewHomeAbortEStillStopsTheMachine) {
  abort_the_start_up_and_home_again();
  client->send("00005 GoTo(X(300), Y(300), Z(-100))");
  ASSERT_TRUE(vex::loop::run_until([this] { return sim->machine().moving(); }, 10000));
  settle(300);
  expect_moving();
  client->send("E0002 AbortE()");
  expect_stopped_within_100ms();
  ASSERT_TRUE(wait_line("E0002 %"));
}

class SafetyOverRs232 : public Safety {
 protected:
  SafetyOverRs232() { rs232 = true; }
};

TEST_F(SafetyOverRs232, AfterAnAbortDuringTheStartUpAndANewHomeAHangUpStillStopsTheMachine) {
  abort_the_start_up_and_home_again();
  client->send("00005 GoTo(X(300), Y(300), Z(-100))");
  ASSERT_TRUE(vex::loop::run_until([this] { return sim->machine().moving(); }, 10000));
  settle(300);
  expect_moving();
  client->close();
  expect_stopped_within_100ms();
}

// The drives off: the start-up waits for the operator to switch them on (up
// to the start-up's time-out). An abort ends that wait at once.
class DrivesOff : public ServerFixture {
 protected:
  void SetUp() override {
    std::string why;
    auto s = vex::sim::parse_scenario("[faults]\ndrives off at 0\n", &why);
    ASSERT_TRUE(s) << why;
    scenario = *s;
    ServerFixture::SetUp();
  }
};

TEST_F(DrivesOff, AbortEEndsAStartUpThatWaitsForTheDrivesAtOnce) {
  transact("00001 StartSession()");
  client->send("00002 Home()");
  settle(30000);
  ASSERT_FALSE(client->has_line("00002 %")) << client->received;
  mark = client->received.size();
  const int64_t sent = vex::clock::now_ms();
  client->send("E0001 AbortE()");
  ASSERT_TRUE(wait_line("E0001 %"));
  EXPECT_LE(vex::clock::now_ms() - sent, 100);
  EXPECT_EQ(client->received.substr(mark),
            "E0001 &\r\n" + aborted("00002", "Home") + "\r\n00002 %\r\nE0001 %\r\n");
  EXPECT_FALSE(machine->started());
  EXPECT_EQ(transact("00003 ClearAllErrors()"), "00003 &\r\n00003 %\r\n");
  EXPECT_EQ(transact("00004 IsHomed()"), "00004 &\r\n00004 # IsHomed(0)\r\n00004 %\r\n");
}

TEST_F(Safety, AStartDuringTheStartUpCompletesWithIt) {
  int first = -1, second = -1;
  machine->start([&](const ippd::Outcome& o) { first = o.error; });
  ASSERT_TRUE(vex::loop::run_until([this] { return sim->machine().moving(); }, 120000));
  machine->start([&](const ippd::Outcome& o) { second = o.error; });
  EXPECT_EQ(second, -1) << "answered before the start-up ended";
  ASSERT_TRUE(vex::loop::run_until([&] { return first >= 0 && second >= 0; }, 600000));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(sim->machine().homed());
}

TEST_F(Safety, AFullQueueRefusesWithBufferFullAndStillServesTheFastQueue) {
  start_homed();
  mark = client->received.size();
  std::string burst;
  for (int i = 0; i < 1030; ++i) burst += tag_of(3 + i) + " GoTo(X(50), Y(100), Z(-200))\r\n";
  client->send_raw(burst);
  client->send("E0001 GetErrStatusE()");
  ASSERT_TRUE(wait_line("E0001 # ErrStatus(0)"));
  // One runs, 1024 wait; the rest are refused at once.
  EXPECT_TRUE(client->has_line(tag_of(1027) + " &", mark));
  for (int n : {1028, 1032})
    EXPECT_TRUE(client->has_line(tag_of(n) + " ! Error(0, 0000, \"GoTo\", \"Buffer full\")", mark))
        << tag_of(n);
  EXPECT_FALSE(client->has_line(tag_of(1028) + " &", mark));
  client->send("E0002 AbortE()");
  ASSERT_TRUE(wait_line("E0002 %"));
}

TEST_F(Safety, AConnectionThatFailsDuringAMoveStopsTheMachineAsAHangUpDoes) {
  start_homed();
  client->send("00003 GoTo(X(300), Y(300), Z(-100))");
  ASSERT_TRUE(vex::loop::run_until([this] { return sim->machine().moving(); }, 10000));
  settle(300);
  expect_moving();
  client->reset();
  expect_stopped_within_100ms();
  EXPECT_FALSE(server->connected());
  EXPECT_TRUE(driver_in_manual());
  EXPECT_NE(log.back().find(" disconnected (connection reset)"), std::string::npos) << log.back();
}

int int_option(int fd, int level, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  EXPECT_EQ(::getsockopt(fd, level, name, &v, &len), 0) << std::strerror(errno);
  return v;
}

// What keepalive gives an accepted connection: a vanished client is found
// dead within the time, whether the line is quiet or data is in flight.
void expect_keep_alive(int fd, int seconds) {
  ASSERT_GE(fd, 0);
  EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  const int idle = int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE);
  const int interval = int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL);
  const int count = int_option(fd, IPPROTO_TCP, TCP_KEEPCNT);
  EXPECT_GE(idle, 1);
  EXPECT_GE(interval, 1);
  EXPECT_GE(count, 1);
  EXPECT_LE(idle + interval * count, seconds);
  EXPECT_GE(idle + interval * count, seconds / 2);
  EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), seconds * 1000);
}

TEST_F(ServerFixture, TheAcceptedConnectionFindsAVanishedClientDeadWithinThirtySeconds) {
  expect_keep_alive(server->client_fd(), 30);
}

TEST(IppdKeepAlive, EveryAllowedTimeIsSpentInFull) {
  for (int s : {ippd::kMinKeepAliveS, 6, 10, 29, 30, 61, ippd::kMaxKeepAliveS}) {
    const ippd::KeepAlive k = ippd::keep_alive_for(s);
    EXPECT_EQ(k.idleS + k.intervalS * k.count, s) << s;
    EXPECT_GE(k.intervalS, 1) << s;
    EXPECT_GE(k.count, 3) << s;
    EXPECT_EQ(k.userTimeoutMs, s * 1000) << s;
  }
}

class KeepAliveOff : public ServerFixture {
 protected:
  KeepAliveOff() { serverConfig.keepAliveS = 0; }
};

TEST_F(KeepAliveOff, LeavesTheSystemsSettings) {
  EXPECT_EQ(int_option(server->client_fd(), SOL_SOCKET, SO_KEEPALIVE), 0);
  EXPECT_EQ(int_option(server->client_fd(), IPPROTO_TCP, TCP_USER_TIMEOUT), 0);
}

class KeepAliveTen : public ServerFixture {
 protected:
  KeepAliveTen() { serverConfig.keepAliveS = 10; }
};

TEST_F(KeepAliveTen, FindsItDeadWithinTenSeconds) {
  expect_keep_alive(server->client_fd(), 10);
}

class NotAllowed : public ServerFixture {
 protected:
  NotAllowed() {
    connectOnSetUp = false;
    std::string why;
    EXPECT_TRUE(ippd::parse_subnets("10.0.0.0/8,fd00::/8", serverConfig.allow, &why)) << why;
  }
};

TEST_F(NotAllowed, AConnectionFromElsewhereIsClosedAtOnceAndLoggedOnceASecond) {
  for (int i = 0; i < 20; ++i) {
    ippdtest::Client c(server->port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(vex::loop::run_until(
        [&] {
          c.read();
          return c.eof;
        },
        20))
        << "connection " << i << " was not closed at once";
    EXPECT_FALSE(server->connected());
  }
  ASSERT_EQ(log.size(), 2u);  // "listening on", then one refusal
  EXPECT_EQ(log[1].rfind("refused connection from 127.0.0.1:", 0), 0u) << log[1];
  EXPECT_NE(log[1].find(": not an allowed address (--allow)"), std::string::npos) << log[1];
  vex::loop::run_for(1500);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], "19 more connections refused, not logged");
}

class AllowedInMappedForm : public ServerFixture {
 protected:
  AllowedInMappedForm() {
    std::string why;
    EXPECT_TRUE(ippd::parse_subnets("::ffff:127.0.0.0/104", serverConfig.allow, &why)) << why;
  }
};

TEST_F(AllowedInMappedForm, AnIpv4ClientIsServed) {
  EXPECT_EQ(transact("00001 StartSession()"), "00001 &\r\n00001 %\r\n");
  EXPECT_EQ(log.back().rfind("client connected from 127.0.0.1:", 0), 0u) << log.back();
}

TEST_F(ServerFixture, AConnectionWithoutASessionIsClosedAfterTheIdleTimeOut) {
  vex::loop::run_for(29000);
  client->read();
  EXPECT_TRUE(server->connected());
  EXPECT_FALSE(client->eof);
  vex::loop::run_for(2000);
  client->read();
  EXPECT_FALSE(server->connected());
  EXPECT_TRUE(client->eof);
  EXPECT_NE(log.back().find("closed: no StartSession() within 30 s"), std::string::npos)
      << log.back();
  // In a session it stays.
  connect();
  transact("00001 StartSession()");
  settle(60000);
  EXPECT_TRUE(server->connected());
  EXPECT_FALSE(client->eof);
}

}  // namespace
