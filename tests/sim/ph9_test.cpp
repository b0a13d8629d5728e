// The PH9 head's line protocol, played as the driver plays it.
#include "tests/sim/sim_fixture.h"

namespace vex::sim::simtest {
namespace {

class Ph9 : public SimTest {
 protected:
  Ph9Head& head() { return sim_->ph9(); }
  std::string say(const std::string& cmd) {
    head().on_bytes(cmd);
    return head().take_all();
  }
  // Waits for the head's next line.
  std::string next(int64_t limit_ms = 10000) {
    std::string got;
    run_until(
        [&] {
          got += head().take_all();
          return !got.empty();
        },
        limit_ms, 10);
    return got;
  }
};

TEST_F(Ph9, RotationExchangeFromOpeningToClosingCommand) {
  start();
  EXPECT_EQ(say("N\r"), "A0.0B0.0\r");
  EXPECT_EQ(say("A90.0\r"), "V\r");
  EXPECT_EQ(say("B-7.5\r"), "V\r");
  EXPECT_EQ(say("U\r"), "");  // answers when it has arrived
  EXPECT_TRUE(head().turning());
  EXPECT_EQ(next(), "A90.0B-7.5\r");
  EXPECT_EQ(say("S\r"), "A90.0B-7.5\r");
  EXPECT_EQ(say("M\r"), "A90.0B-7.5\r");
}

TEST_F(Ph9, StatusWhileTurningShowsTheAnglesOnTheWay) {
  start();
  say("A90.0\r");
  say("B180.0\r");
  say("U\r");
  advance(500);
  std::string s = say("S\r");
  ASSERT_EQ(s.front(), 'A');
  double a = std::strtod(s.c_str() + 1, nullptr);
  EXPECT_GT(a, 0);
  EXPECT_LT(a, 90);
}

TEST_F(Ph9, BadAnglesAndCommandsGetErrorLetters) {
  start();
  EXPECT_EQ(say("A200.0\r"), "O\r");
  EXPECT_EQ(say("A10.0\r"), "O\r");  // not on the 7.5 degree grid
  EXPECT_EQ(say("B-190.0\r"), "O\r");
  EXPECT_EQ(say("Axyz\r"), "D\r");
  EXPECT_EQ(say("Q\r"), "D\r");
  EXPECT_EQ(say("\r"), "");  // a lone carriage return is nothing
  // Normal answers never carry an error letter or "E".
  say("A97.5\r");
  say("B-180.0\r");
  say("U\r");
  std::string s = next();
  EXPECT_EQ(s.find_first_of("DFOJE"), std::string::npos) << s;
}

TEST_F(Ph9, XoffWhileTurningThenXon) {
  Scenario sc;
  sc.ph9.xoff_while_turning = true;
  start(sc);
  say("A45.0\r");
  say("B90.0\r");
  EXPECT_EQ(say("U\r"), "\x13");
  EXPECT_EQ(next(), "\x11");
  EXPECT_EQ(say("S\r"), "A45.0B90.0\r");
}

TEST_F(Ph9, InjectedFaultLetter) {
  start_text("[faults]\nph9 error F at 100\n");
  advance(200);
  EXPECT_EQ(say("S\r"), "F\r");
  EXPECT_EQ(say("S\r"), "A0.0B0.0\r");
}

}  // namespace
}  // namespace vex::sim::simtest
