// The change to manual mode and the jog speed.
#include <gtest/gtest.h>

#include "driver/frame/driver_state.h"
#include "driver/motion/motion.h"
#include "driver/settings/settings.h"
#include "tests/support/scripted_controller.h"

namespace {

using vextest::DriverFixture;
using Strings = std::vector<std::string>;

Strings items(const StringListT& list) {
  return Strings(list.begin(), list.end());
}

class GoManualTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    bring_up_gpib();
    // Keeps the queued items in the list, where the test can read them.
    state().StringList = {"WaitAck:"};
  }
  // Puts the unit number in place of the first "%u" and leaves text without one unchanged. The
  // number is read at the call, so the controller must already be up.
  std::string u(std::string text) const {
    auto at = text.find("%u");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(state().ControllerUnit));
    return text;
  }
};

// The call must neither write nor queue anything here. It sets the ready flag again and leaves the
// waiting item alone.
TEST_F(GoManualTest, AlreadyInManualModeOnlyReArmsTheHit) {
  state().request.bReadyForHit = 0;
  go_manual();
  EXPECT_EQ(state().request.bReadyForHit, 1);
  EXPECT_EQ(items(state().StringList), Strings{"WaitAck:"});
  EXPECT_TRUE(ctl.writes().empty());
}

// G96 is written directly, past the held queue, while D17 and D02 line up behind "WaitAck:", each
// followed by its own wait.
TEST_F(GoManualTest, GpibLeavesDccAtOnceAndQueuesTheModeChange) {
  state().dcc = 1;
  state().replies.fDCCHitSent = 1;
  go_manual();
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{"G96\r\n"});
  EXPECT_EQ(items(state().StringList),
            (Strings{"WaitAck:", u("WriteGPIB_NO:%u,D17 \r\n"), u("WaitResponse:%u"),
                     u("WriteGPIB_NO:%u,D02 \r\n"), u("WaitResponse:%u")}));
  EXPECT_EQ(state().dcc, 0);
  EXPECT_EQ(state().replies.fDCCHitSent, 0);
  EXPECT_TRUE(logged("CMM=CMM1. go_manual()."));
}

// With these two settings on, both G96 and D17 drop out, and the queued D02 is all that remains.
TEST_F(GoManualTest, Mc550LeavesThePositionOutputAlone) {
  cfg().MC550Recovery = 1;
  cfg().UseOldMotionCmd = 1;
  state().dcc = 1;
  go_manual();
  EXPECT_TRUE(ctl.writes().empty());
  EXPECT_EQ(items(state().StringList),
            (Strings{"WaitAck:", u("WriteGPIB_NO:%u,D02 \r\n"), u("WaitResponse:%u")}));
}

TEST_F(GoManualTest, ModeFourSendsOnlyTheModeChange) {
  cfg().ControllerMode = 4;
  state().dcc = 1;
  go_manual();
  EXPECT_EQ(items(state().StringList),
            (Strings{"WaitAck:", u("WriteGPIB_NO:%u,D02 \r\n"), u("WaitResponse:%u")}));
}

// The base class versions are called by name because this class's own SetUp() would bring GPIB up
// again. The held item has to be put back afterwards. Half of 413 is 206.5, which is sent as 206,
// so the fraction is cut off and not rounded.
TEST_F(GoManualTest, Rs232SendsTheSerialSequenceAndTheJogSpeed) {
  DriverFixture::TearDown();
  DriverFixture::SetUp();
  bring_up_rs232();
  state().StringList = {"WaitAck:"};
  cfg().JOGSpeed = 50;
  state().dcc = 1;
  go_manual();
  EXPECT_EQ(ctl.serial_bytes(), "G96\r\n\x01");
  EXPECT_EQ(
      items(state().StringList),
      (Strings{"WaitAck:", "WriteGPIB_ETX:0,D02\r\nD33,20,0\r\nD001\r\nD002\r\nD001\r\nD002\r\n",
               "WaitResponse:0", u("WriteGPIB:%u,G53X206Y206Z206\r\n")}));
}

// 150 is limited to 100 per cent, which gives the full 413 instead of 619. The log still shows the
// setting as it was entered.
TEST_F(GoManualTest, JogSpeedAboveAHundredPerCentIsTheMaximum) {
  cfg().JOGSpeed = 150;
  state().dcc = 1;
  set_jog_speed(0);
  EXPECT_EQ(items(state().StringList),
            (Strings{"WaitAck:", u("WriteGPIB:%u,G53X413Y413Z413\r\n"), u("WaitResponse:%u")}));
  EXPECT_DOUBLE_EQ(state().motion.CurrentSpeed, 413.0);
  EXPECT_TRUE(logged("CMM=CMM1. go_manual(). JOGSpeed=150.000000, dcc=1, DccWasForced=0"));
}

// Ten per cent of 413 is 41.3, sent as 41. The argument 1 leaves out the "WaitResponse:" that the
// unforced call queues.
TEST_F(GoManualTest, ForcedJogSpeedHasNoResponseWait) {
  cfg().JOGSpeed = 10;
  state().dcc = 1;
  set_jog_speed(1);
  EXPECT_EQ(items(state().StringList), (Strings{"WaitAck:", u("WriteGPIB:%u,G53X41Y41Z41\r\n")}));
}

// The register takes the speed times 100, padded to ten digits: 413 becomes 0000041300. In this
// form the wait is queued even though the call is forced.
TEST_F(GoManualTest, OldMotionCommandsWriteTheSpeedRegister) {
  cfg().JOGSpeed = 100;
  cfg().UseOldMotionCmd = 1;
  state().dcc = 1;
  set_jog_speed(1);
  EXPECT_EQ(
      items(state().StringList),
      (Strings{"WaitAck:", u("WriteGPIB:%u,D25\r\nF001=+0000041300\r\n"), u("WaitResponse:%u")}));
}

// Each half breaks one condition alone: first a zero setting with dcc on, then a valid setting
// with dcc off.
TEST_F(GoManualTest, NoJogSpeedWithoutASettingOrInManualMode) {
  cfg().JOGSpeed = 0;
  state().dcc = 1;
  set_jog_speed(0);
  cfg().JOGSpeed = 50;
  state().dcc = 0;
  set_jog_speed(0);
  EXPECT_EQ(items(state().StringList), Strings{"WaitAck:"});
}

}  // namespace
