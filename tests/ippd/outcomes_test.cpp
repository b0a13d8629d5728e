// The server's protocol errors come from what the driver says about each
// request it ends without data, never from the words it shows the operator:
// over loopback TCP against the simulator, on the virtual clock.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "sim/scenario.h"
#include "tests/ippd/ippd_fixture.h"

namespace {

using ippdtest::ServerFixture;

class Outcomes : public ServerFixture {
 protected:
  void inject(const std::string& rules) { ASSERT_TRUE(vextest::inject_faults(*sim, rules)); }
};

struct FaultCase {
  const char* rule;
  const char* error;  // the PtMeas's error line
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.rule;
}

class PtMeasEnds : public Outcomes, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PtMeasEnds, EachDriverEndOfAPtMeasIsItsProtocolError) {
  start_homed();
  transact("00003 GoTo(X(100), Y(100), Z(-220))");
  inject(GetParam().rule);
  EXPECT_EQ(transact("00004 PtMeas(X(100), Y(100), Z(-237.5), IJK(0, 0, 1))"),
            "00004 &\r\n" + std::string(GetParam().error) + "\r\n00004 %\r\n");
}

const FaultCase kFaults[] = {
    {"error 23 on G12 #1", "00004 ! Error(2, 1003, \"PtMeas\", \"No touch\")"},
    {"error 32 on G12 #1", "00004 ! Error(2, 1001, \"PtMeas\", \"Illegal touch\")"},
    {"error 4 on G12 #1", "00004 ! Error(3, 1000, \"PtMeas\", \"Machine in error state\")"},
    {"error 46 on G12 #1", "00004 ! Error(3, 0511, \"PtMeas\", \"Error processing method\")"},
};

INSTANTIATE_TEST_SUITE_P(Faults, PtMeasEnds, ::testing::ValuesIn(kFaults));

// An operator message that ends no request, even one in the words of a
// missed part, fails nothing: the move runs to its end.
TEST_F(Outcomes, AMessageThatEndsNoRequestFailsNothing) {
  start_homed();
  mark = client->received.size();
  client->send("00003 GoTo(X(-300), Y(-300), Z(-100))");
  ASSERT_TRUE(vex::loop::run_until([this] { return sim->machine().moving(); }, 10000));
  HostOperatorMessage(&host->machine, HostLoadString(hoststr::kMissedPart), 2, -1);
  ASSERT_TRUE(wait_line("00003 %"));
  EXPECT_EQ(client->received.substr(mark), "00003 &\r\n00003 %\r\n");
  EXPECT_FALSE(sim->machine().moving());
}

}  // namespace
