// driver_initialize over both links (settings upgrade, the vector offset
// limit, the board error), the version text and driver_close.
#include <cstdlib>
#include <cwchar>
#include <utility>
#include <vector>

#include "driver/compensation/volcomp.h"
#include "driver/host_api/driver_extras.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/terminal.h"
#include "tests/motion/motion_fixture.h"
#include "tests/support/heard_ends.h"

namespace motiontest {
namespace {

// Starts and closes the driver against a simulated controller and checks what each start leaves
// behind: events recorded by the host, strings received by the controller, and driver state.
// Registry values have to be stored before driver_initialize, because the start is what turns them
// into cfg(). The link is also chosen first, by use_gpib or, in the RS-232 test, by bring_up_rs232
// and two stored settings. TearDown closes the driver after each test, so a test may end with it
// running.
class LifecycleTest : public vextest::DriverFixture {
 protected:
  void use_gpib() {
    ::setenv("VEXLINK_GPIB", "sim", 1);
    vex::comm::set_sim_gpib(&ctl);
  }
  // Keeps the migration events that mention "TCLength", so a test can compare an exact list
  // without naming every other setting the upgrade touches.
  std::vector<std::string> migrations() {
    std::vector<std::string> out;
    for (auto& e : events(EventKind::MigrateSetting))
      if (e.text.find("TCLength") != std::string::npos) out.push_back(e.text);
    return out;
  }
  bool status_shown(int id) {
    for (auto& e : events(EventKind::StatusMessage))
      if (e.id == id) return true;
    return false;
  }
  // The driver is closed before the base fixture is torn down, while the host and controller it
  // talks to still exist. A test that has already closed it loses nothing, since a repeated close
  // stops no second timer.
  void TearDown() override {
    driver_close();
    DriverFixture::TearDown();
  }
};

TEST_F(LifecycleTest, FirstStartOverGpibUpgradesTheSettings) {
  use_gpib();
  RegPutString("ZEISS", "vectorOffset", "9", false);
  RegPutString("ZEISS", "EnableCircularMoves", "TRUE", false);
  EXPECT_EQ(driver_initialize(), 0);

  EXPECT_EQ(migrations(), (std::vector<std::string>{
                              "ZEISS/TCLengthBackOutOfSlot       -> ZEISS/TCLengthBackOutOfSlot",
                              "ZEISS/TCLengthInFrontOfSlot       -> ZEISS/TCLengthInFrontOfSlot"}));
  EXPECT_EQ(cfg().Version, 2.23);
  // The stored 9 lies above the limit and is cut to 5.
  EXPECT_EQ(cfg().vectorOffset, 5);
  EXPECT_EQ(host->interface.driverReady, 1);
  EXPECT_EQ(host->machine.circularMovesEnabled, 1);

  // The timer, after the host's start timer was stopped.
  auto kills = events(EventKind::KillWindowTimer);
  ASSERT_EQ(kills.size(), 1u);
  EXPECT_EQ(kills[0].id, 500003);
  auto timers = events(EventKind::SetThreadTimer);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].ints, std::vector<int>{50});
  EXPECT_EQ(state().TimerId, static_cast<unsigned>(timers[0].id));
  EXPECT_TRUE(status_shown(5523));
  EXPECT_NE(state().comp.ActiveVolcomp, nullptr);

  EXPECT_TRUE(logged("CMM=CMM1 Interface version info: vexlink Mar 12 2007 release 2.23"));
  // Programme A went out up to its first pause.
  EXPECT_EQ(ctl.serial_polls() >= 1, true);
  // Three writes leave at once; the pause item then stays at the head of StringList while it runs,
  // which holds back the rest of the programme.
  EXPECT_EQ(ctl.writes_to("ZEISS0"),
            (Strings{"D01\r\n", "M02\r\nM21\r\nM01\r\n", "D25\r\nF004=+0000000400\r\n"}));
  EXPECT_EQ(state().StringList.front(), "Wait:0.100000");
  EXPECT_EQ(state().OperationState, kOpStartup);

  // The upgraded version was saved.
  settings_reset_defaults();
  LoadSettings(0, settings_table(), "ZEISS");
  EXPECT_EQ(cfg().Version, 2.23);
}

// A bare log name is completed and written back to the per-user row, so the
// next start reads the completed name.
TEST_F(LifecycleTest, CompletedLogNameIsStoredWhereItIsRead) {
  use_gpib();
  // A writable array is needed because mkdtemp replaces the six X characters in place.
  char dir[] = "/tmp/vexlink-statedir-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ::setenv("XDG_STATE_HOME", dir, 1);
  RegPutString("USER_ZEISS", "DebugLog", "TRUE", false);
  RegPutString("USER_ZEISS", "DebugFile", "trace", false);
  HostDebugTerminal->CloseLog();  // the fixture's capture log would be kept open instead
  driver_initialize();
  EXPECT_EQ(RegGetString("USER_ZEISS", "DebugFile", ""), "trace.txt");
  // The name was read from the per-user row; a copy under "ZEISS" would mean the completed name
  // had gone to the wrong row.
  EXPECT_EQ(RegHasValue("ZEISS", "DebugFile"), 0);
  // The log is closed before its directory is removed, so no open file is left behind in it.
  HostDebugTerminal->CloseLog();
  ::unsetenv("XDG_STATE_HOME");
  std::string cmd = std::string("rm -rf '") + dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(LifecycleTest, CurrentSettingsAreNeitherMigratedNorSaved) {
  use_gpib();
  RegPutString("USER_ZEISS", "Version", "2.23", false);
  driver_initialize();
  EXPECT_TRUE(migrations().empty());
  // MaxSpeed serves as the probe for a save: the test never stores it, so its presence would show
  // that the start had written the settings out.
  EXPECT_EQ(RegHasValue("ZEISS", "MaxSpeed"), 0);
  EXPECT_EQ(cfg().Version, 2.23);
}

TEST_F(LifecycleTest, BoardErrorShows4687AndStartsNoTimer) {
  use_gpib();
  ctl.controller = "ZEISS9";  // "ZEISS0" is not found
  // The start returns 0 here just as it does on success, so the failure has to be read from the
  // message box and from the timer and volcomp that stay unset.
  EXPECT_EQ(driver_initialize(), 0);
  auto boxes = events(EventKind::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].id, 4687);
  EXPECT_TRUE(events(EventKind::SetThreadTimer).empty());
  EXPECT_EQ(state().TimerId, 0u);
  EXPECT_EQ(state().comp.ActiveVolcomp, nullptr);
  EXPECT_FALSE(status_shown(5523));
  EXPECT_TRUE(state().StringList.empty());
}

TEST_F(LifecycleTest, StartOverRs232RunsTheSerialProgramme) {
  bring_up_rs232(3);
  RegPutString("ZEISS", "RS232CMM", "1", false);
  RegPutString("ZEISS", "CMM", "COM3 9600  N,8,1", false);
  // Bytes sent while the link was brought up are dropped, so serial_bytes() begins with the start
  // programme.
  ctl.clear_writes();
  driver_initialize();
  ASSERT_NE(state().CmmConnection, nullptr);
  EXPECT_EQ(state().bWaitResponseAfterWrite, 0);
  // The seven characters are one control byte, four of "D107" and the line end. The literal is
  // split because a hex escape takes every hex digit after it, and D, 1, 0 and 7 all are hex
  // digits.
  EXPECT_EQ(ctl.serial_bytes().substr(0, 7), std::string("\x03") + "D107\r\n");
  EXPECT_EQ(state().StringList.front(), "Wait:0.500000");
  EXPECT_EQ(events(EventKind::SetThreadTimer).size(), 1u);
}

TEST_F(LifecycleTest, VersionText) {
  EXPECT_STREQ(driver_get_version(), L"vexlink Mar 12 2007 release 2.23");
}

// An initialisation right after a stop drops the stop's queued sequence; a
// later stop must still stop the machine.
TEST_F(LifecycleTest, AStopCutOffByAnInitialisationDoesNotBlockTheNextStop) {
  use_gpib();
  ASSERT_EQ(driver_initialize(), 0);
  state().dcc = 1;
  driver_stop_probe();
  ASSERT_EQ(state().motion.bStopping, 1);
  ASSERT_EQ(driver_initialize(), 0);
  EXPECT_EQ(state().motion.bStopping, 0);
  state().StringList.clear();
  state().dcc = 1;
  driver_stop_probe();
  ASSERT_FALSE(items().empty());
  EXPECT_EQ(items().back(), "WaitEndStop:");
}

// A request still held when the host initialises the driver again is ended
// for the host once, not forgotten; a first start ends nothing.
TEST_F(LifecycleTest, ASecondStartEndsTheRequestsStillHeld) {
  use_gpib();
  vextest::HeardEnds heard;
  ASSERT_EQ(driver_initialize(), 0);
  EXPECT_TRUE(heard.ends().empty());
  CKLVinterface move, read;
  state().CallBackList.push_back(&move);
  state().LastMoveCallBack = &move;
  state().Single.Read = &read;
  ASSERT_EQ(driver_initialize(), 0);
  EXPECT_EQ(heard.ends(),
            (vextest::Ends{{&move, VEXLINK_END_RESTARTED}, {&read, VEXLINK_END_RESTARTED}}));
  EXPECT_TRUE(state().CallBackList.empty());
  EXPECT_EQ(state().Single.Read, nullptr);
}

TEST_F(LifecycleTest, CloseStopsTheTimerOnce) {
  use_gpib();
  driver_initialize();
  const unsigned timer = state().TimerId;
  driver_close();
  // The second close finds TimerId already 0 and must not kill a timer again.
  driver_close();
  auto kills = events(EventKind::KillThreadTimer);
  ASSERT_EQ(kills.size(), 1u);
  EXPECT_EQ(static_cast<unsigned>(kills[0].id), timer);
  EXPECT_EQ(state().TimerId, 0u);
  EXPECT_EQ(state().comp.ActiveVolcomp, nullptr);

  // A new start is ended by its own close.
  driver_initialize();
  EXPECT_NE(state().TimerId, 0u);
  driver_close();
  EXPECT_EQ(events(EventKind::KillThreadTimer).size(), 2u);
  EXPECT_EQ(state().TimerId, 0u);
}

// A period of 0 or below is no period: as an unsigned count it was weeks,
// and every request timed out.
TEST_F(LifecycleTest, TimerPeriodOfZeroOrBelowGivesTheDefaultWithALogLine) {
  use_gpib();
  struct Case {
    const char* stored;
    int period;
    bool logs;
  } cases[] = {{"-1", 50, true}, {"0", 50, true}, {"-2147483648", 50, true}, {"120", 120, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    RegPutString("ZEISS", "TimerUpdateInterval", c.stored, false);
    // Each pass starts a driver that is still running from the previous one; clearing the recorder
    // makes the single timer event belong to this pass.
    vex::host::recorder().clear();
    driver_initialize();
    auto timers = events(EventKind::SetThreadTimer);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].ints, std::vector<int>{c.period});
    // The stored text is part of the message, so a line logged for an earlier case cannot satisfy
    // a later one. For "120" the line must be absent.
    EXPECT_EQ(logged(std::string("CMM=CMM1 TimerUpdateInterval=") + c.stored +
                     " is no timer period, 50 ms used"),
              c.logs);
  }
}

TEST_F(LifecycleTest, ASecondStartReplacesTheTimer) {
  use_gpib();
  driver_initialize();
  const unsigned first = state().TimerId;
  // No driver_close comes between the starts, so the second start itself has to kill the first
  // timer; otherwise two timers would run and the id of the first would be lost.
  driver_initialize();
  auto kills = events(EventKind::KillThreadTimer);
  ASSERT_EQ(kills.size(), 1u);
  EXPECT_EQ(static_cast<unsigned>(kills[0].id), first);
}

}  // namespace
}  // namespace motiontest
