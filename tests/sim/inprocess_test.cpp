// The in-process front end plugged into the communication library, on the
// shared clock and event loop.
#include <limits>
#include <vector>

#include "driver/host_api/comm.h"
#include "driver/host_api/host_window.h"
#include "platform/host/event_loop.h"
#include "tests/sim/sim_fixture.h"

namespace vex::sim::simtest {
namespace {

class InProcessFrontEnd : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    vex::loop::reset();
    ::setenv("VEXLINK_GPIB", "sim", 1);
    ::setenv("VEXLINK_COM7", "sim:cmm", 1);
    ::setenv("VEXLINK_COM8", "sim:ph9", 1);
    CommResetAll();
  }
  void TearDown() override {
    CommResetAll();
    SimTest::TearDown();
    vex::loop::reset();
    ::unsetenv("VEXLINK_GPIB");
    ::unsetenv("VEXLINK_COM7");
    ::unsetenv("VEXLINK_COM8");
  }
  void plug(const Scenario& sc = Scenario{}) { sim_ = std::make_unique<InProcess>(sc, true); }
};

TEST_F(InProcessFrontEnd, GpibWriteThenReadIsAnsweredAtOnce) {
  plug();
  int unit = GpibFindDevice("ZEISS0");
  ASSERT_GE(unit, 0) << GpibLastError();
  ASSERT_GE(GpibFindDevice("ZEISS1"), 0);
  ASSERT_GE(GpibFindDevice("GPIB0"), 0);
  std::string cmd = "D16\r\n";
  GpibWrite(unit, cmd.data(), static_cast<long>(cmd.size()));
  EXPECT_EQ(GpibGetStatus() & 0x8000, 0);
  char buf[200] = {0};
  GpibRead(unit, buf, 199);
  EXPECT_EQ(GpibGetCount(), 42);
  EXPECT_EQ(std::string(buf, 2), "@_");
  unsigned char spr = 0xff;
  GpibSerialPoll(unit, &spr);
  EXPECT_EQ(spr, 0);
}

TEST_F(InProcessFrontEnd, MotionAndServiceRequestProgressOnTheLoopClock) {
  plug();
  int unit = GpibFindDevice("ZEISS0");
  int board = GpibFindDevice("GPIB0");
  for (std::string c : {"D01\r\n", "G02X    0.0000Y    0.0000Z  -20.0000\r\n",
                        "G12X    0.0000Y    0.0000Z  -40.0000\r\n"})
    GpibWrite(unit, c.data(), static_cast<long>(c.size()));
  // Nothing there to touch: the missed part raises a service request.
  EXPECT_TRUE(vex::loop::run_until([&] { return (GpibWait(board, 0) & 0x1000) != 0; }, 60000));
  unsigned char spr = 0;
  GpibSerialPoll(unit, &spr);
  EXPECT_EQ(spr, 0x42);
}

TEST_F(InProcessFrontEnd, SerialPeersAnswerThroughTheCommunicationLibrary) {
  plug(*parse_scenario("[faults]\nrestart at 500\n", nullptr));
  CommConnection* cmm = CommCreateConnection(nullptr, 7, 1, 0, 0x1000, nullptr, 0, 0);
  ASSERT_NE(cmm, nullptr) << CommLastError();
  CommOpenConnection(nullptr, cmm, nullptr);
  CommWriteBytes(cmm, "D16S1\r\n\x01", 8);
  ASSERT_EQ(CommWaitData(cmm, 1000), 1);
  char buf[256] = {0};
  vex::loop::run_for(20);
  int n = CommReadBlock(cmm, buf, sizeof buf - 1);
  EXPECT_EQ(std::string(buf, n).size(), 42u + 7u);
  // The restart notice arrives unasked, moved along by the loop's timer.
  vex::loop::run_for(600);
  ASSERT_EQ(CommWaitData(cmm, 100), 1);
  n = CommReadBlock(cmm, buf, sizeof buf - 1);
  EXPECT_EQ(std::string(buf, n), "SYS/M\r\n");

  CommConnection* ph9 = CommCreateConnection(nullptr, 8, 1, 0, 0x1000, nullptr, 0, 0);
  ASSERT_NE(ph9, nullptr) << CommLastError();
  CommOpenConnection(nullptr, ph9, nullptr);
  CommWriteBytes(ph9, "S\r", 2);
  ASSERT_EQ(CommWaitData(ph9, 1000), 1);
  n = CommReadBlock(ph9, buf, sizeof buf - 1);
  EXPECT_EQ(std::string(buf, n), "A0.0B0.0\r");
  CommCloseConnection(cmm);
  CommCloseConnection(ph9);
}

// No ticking: an idle simulator keeps no timer; a write that starts work
// sets one for the moment the work ends, and the line's unsolicited status
// is announced then, not at the next tick.
TEST_F(InProcessFrontEnd, AnIdleSimulatorKeepsNoTimerAndWakesAtItsNextEvent) {
  plug();
  EXPECT_EQ(vex::loop::active_timer_count(), 0);
  HostWindow window;
  std::vector<int64_t> notified;
  window.on_comm = [&](unsigned, long) {
    notified.push_back(vex::clock::now_ms());
    return 1L;
  };
  CommConnection* cmm = CommCreateConnection(&window, 7, 1, 0, 0x1000, nullptr, 0, 0);
  ASSERT_NE(cmm, nullptr) << CommLastError();
  CommOpenConnection(&window, cmm, nullptr);
  // Nothing there to touch: the probing move ends in a missed part.
  CommWriteText(cmm, "D01\r\nG12X    0.0000Y    0.0000Z  -40.0000\r\n");
  const int64_t end = sim_->machine().next_event_ms();
  ASSERT_NE(end, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(vex::loop::active_timer_count(), 1);
  ASSERT_TRUE(vex::loop::run_until([&] { return !notified.empty(); }, 60000));
  EXPECT_EQ(notified.front(), end);
  char buf[64] = {0};
  int n = CommReadBlock(cmm, buf, sizeof buf - 1);
  // The short status with the error code.
  EXPECT_THAT(std::string(buf, n), ::testing::EndsWith("66\r\n"));
  vex::loop::run_for(1000);
  EXPECT_EQ(vex::loop::active_timer_count(), 0);
  CommCloseConnection(cmm);
}

TEST_F(InProcessFrontEnd, UnplugsOnDestruction) {
  plug(*parse_scenario("[faults]\nrestart at 500\n", nullptr));
  EXPECT_GT(vex::loop::active_timer_count(), 0);  // the restart's moment
  sim_.reset();
  EXPECT_EQ(vex::loop::active_timer_count(), 0);
  CommResetAll();
  EXPECT_LT(GpibFindDevice("ZEISS0"), 0);
}

}  // namespace
}  // namespace vex::sim::simtest
