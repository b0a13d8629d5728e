// Rotary table: directions, skips, angles brought into one turn and the
// rotary speed limits.
#include <limits>

#include "tests/motion/motion_fixture.h"

namespace motiontest {
namespace {

// Checks how a rotary request becomes a signed G05R distance, a skip or a refusal, and how its
// speed is limited. Each case sets last_rotab as the current angle, calls driver_move_rotab, and
// then reads the queued items, the log and the completions recorded for the one shared call-back
// object. A skip and a refusal both complete the call-back without queuing anything, while a real
// move leaves it registered.
class RotabTest : public MotionTest {
 protected:
  CKLVinterface cb{13};
};

// Distances are in 1/3600 degree and positive towards larger angles. From 350 to 10 the short way
// is +20 degrees, 20 x 3600 = 72000; flag 1 takes the other way, -340 x 3600 = -1224000. Flag 7 is
// handled as shortest, and a half turn, where both ways are equal, goes positive.
TEST_F(RotabTest, DirectionsAndSkips) {
  struct Case {
    double current, target;
    int direction;
    const char* command;  // null: skipped
    const char* choice;
  } cases[] = {
      {350, 10, 2, "G05R72000.000000\r\n", "CMM_DIR_SHORTEST"},
      {350, 10, 1, "G05R-1224000.000000\r\n", "CMM_DIR_POS"},
      {350, 10, 0, "G05R72000.000000\r\n", "CMM_DIR_NEG"},
      {10, 350, 0, "G05R1224000.000000\r\n", "CMM_DIR_NEG"},
      {10, 350, 1, "G05R-72000.000000\r\n", "CMM_DIR_POS"},
      {0, -90, 7, "G05R-324000.000000\r\n", "CMM_DIR_SHORTEST"},  // -90 is 270
      {0, 180, 2, "G05R648000.000000\r\n", "CMM_DIR_SHORTEST"},
      {-30, 30, 2, "G05R216000.000000\r\n", "CMM_DIR_SHORTEST"},  // reported -30 is 330
      {0.2, 359.9, 2, nullptr, nullptr},                          // 359.7 from here: a full turn
      {45, 45.3, 2, nullptr, nullptr},
      {90, 450, 2, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " to " + std::to_string(c.target));
    state().StringList.clear();
    state().CallBackList.clear();
    // All cases use the same call-back object, so completions and log lines of the previous case
    // must go before they are counted again.
    rec().clear();
    clear_log();
    state().last_rotab = c.current;
    // -1 lies outside the commanded range, so a skip can be seen to leave the value untouched.
    state().last_commanded_rotab = -1;
    driver_move_rotab(&cb, c.target, c.direction, nullptr, 50);
    if (!c.command) {
      EXPECT_TRUE(items().empty());
      EXPECT_TRUE(completed_without_data(&cb));
      EXPECT_TRUE(
          logged("CMM=CMM1 New angle <0.500000 away from current angle, skipping rotation"));
      EXPECT_EQ(state().last_commanded_rotab, -1);
      continue;
    }
    EXPECT_EQ(items(), Wr(c.command) + I("WaitMove:") + I("WaitEndRotab:"));
    EXPECT_TRUE(logged(std::string("CMM=CMM1 Using MoveRotary direction flag = ") + c.choice));
    EXPECT_EQ(state().CallBackList, CallBackListT{&cb});
    EXPECT_EQ(state().LastMoveCallBack, &cb);
    EXPECT_EQ(state().OperationState, kOpMotion);
    EXPECT_TRUE(stores(&cb).empty());
    // The targets that lead to a move are all below 360, so bringing them into one turn only means
    // adding 360 to the negative one.
    double commanded = c.target < 0 ? c.target + 360 : c.target;
    EXPECT_EQ(state().last_commanded_rotab, commanded);
  }
}

TEST_F(RotabTest, CommandedAngleIsWithinOneTurn) {
  state().last_rotab = 0;
  driver_move_rotab(&cb, -90, 2, nullptr, 50);
  EXPECT_EQ(state().last_commanded_rotab, 270);
  state().last_rotab = 0;
  // At 1e20 neighbouring doubles are 16384 apart, so the added 100 is lost and taking away 360
  // would not change the number. A loop of subtractions would never end.
  driver_move_rotab(&cb, 1e20 + 100, 2, nullptr, 50);  // no endless turning of the number
  EXPECT_GE(state().last_commanded_rotab, 0);
  EXPECT_LE(state().last_commanded_rotab, 360);
}

TEST_F(RotabTest, SpeedLimits) {
  struct Case {
    unsigned options;
    double speed, min, max;
    const char* logged;
  } cases[] = {
      {0, 0, 1, 300, "15.000000"},  // 0 per cent counts as 5
      {0, -20, 1, 300, "15.000000"},
      {0, 1, 1, 300, "3.000000"},      // 1 per cent of 300
      {0, 1, 5, 300, "5.000000"},      // raised to the minimum
      {0, 250, 1, 300, "300.000000"},  // above 100 counts as 100
      {0x100000, 500, 1, 300, "300.000000"},
      {0x100000, 0.5, 2, 300, "2.000000"},
      {0x100000, 42, 1, 300, "42.000000"},
  };
  // Percentages are limited first: 0 counts as 5, and 5 per cent of 300 is 15. The result is then
  // held between minimum and maximum, so 1 per cent gives 3, or 5 when that is the minimum.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    clear_log();
    cfg().RotabspeedMin = c.min;
    cfg().RotabspeedMax = c.max;
    host->interface.motionOptions = c.options;
    // Starting from 0 keeps the request a quarter turn long, well clear of the skip below 0.5
    // degrees.
    state().last_rotab = 0;
    driver_move_rotab(&cb, 90, 2, nullptr, c.speed);
    EXPECT_TRUE(logged(std::string("CMM=CMM1 Setting Rotab speed to ") + c.logged));
  }
}

TEST_F(RotabTest, UnusableNumbersAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  driver_move_rotab(&cb, nan, 2, nullptr, 50);
  driver_move_rotab(&cb, 90, 2, nullptr, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(items().empty());
  // The bad angle and the bad speed each complete the call-back and show a message, hence two of
  // both.
  EXPECT_EQ(stores(&cb).size(), 2u);
  EXPECT_EQ(events(EventKind::OperatorMessage).size(), 2u);
}

}  // namespace
}  // namespace motiontest
