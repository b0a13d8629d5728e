// Home() through the server while the drives are off at the start and come
// back before the homing question: the start-up waits for them and Home()
// completes, rather than waiting for the server's start-up time-out.
#include <gtest/gtest.h>

#include <string>

#include "sim/scenario.h"
#include "tests/ippd/ippd_fixture.h"

namespace {

using ippdtest::ServerFixture;

class DrivesOffAtTheStart : public ServerFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    std::string why;
    auto s = vex::sim::parse_scenario("[faults]\ndrives off at 100\ndrives on at 3000\n", &why);
    ASSERT_TRUE(s) << why;
    scenario = *s;
    rs232 = GetParam();
    ServerFixture::SetUp();
  }
};

TEST_P(DrivesOffAtTheStart, HomeCompletesOnceTheDrivesAreBack) {
  transact("00001 StartSession()");
  mark = client->received.size();
  client->send("00002 Home()");
  ASSERT_TRUE(wait_line("00002 %", 60000)) << client->received.substr(mark);
  EXPECT_EQ(client->received.substr(mark), "00002 &\r\n00002 %\r\n");
  EXPECT_TRUE(sim->machine().homed());
  EXPECT_EQ(transact("00003 IsHomed()"), "00003 &\r\n00003 # IsHomed(1)\r\n00003 %\r\n");
}

INSTANTIATE_TEST_SUITE_P(Links, DrivesOffAtTheStart, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Rs232" : "Gpib"; });

}  // namespace
