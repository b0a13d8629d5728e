// vexlink-host against vexlink-sim over RS-232: a request the driver ends
// without data gives one error event whose cause and reason id are what the
// driver said about that request, and a refusal that completes without data
// is an error too, not a quiet success.
#include <fstream>
#include <ostream>
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

struct EndCase {
  const char* name;
  const char* faults;  // the scenario's [faults] section
  const char* lines;   // after init and the tip
  const char* command;
  const char* cause;
  int reasonId;          // 0: null
  bool storesNoData;     // a store_point without data for it as well
  const char* textPart;  // in the error's text
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

const EndCase kCases[] = {
    {"MissedPart", "error 23 on G12 #1", "measure 100 100 -237.5 0 0 1\n", "measure", "aborted",
     5477, false, "the driver dropped the request: "},
    {"UnexpectedHit", "error 32 on G12 #1", "measure 100 100 -237.5 0 0 1\n", "measure", "aborted",
     5838, false, "the driver dropped the request: "},
    {"NoToolChanger", "", "toolchange - - 300,0,-100 0 0 100 0 1\n", "toolchange", "refused", 0,
     true, "the machine has no tool changer"},
    {"NoHeadLine", "", "head\n", "head", "refused", 0, true, "no PH9 line is set up"},
};

class RequestEndE2e : public E2eTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RequestEndE2e, TheErrorEventComesFromTheDriversCode) {
  const EndCase& c = GetParam();
  std::string scenario = dir_ + "/fault.scenario";
  std::ofstream(scenario) << "[faults]\n" << c.faults << "\n";
  std::string link = start_sim(0, scenario);
  ASSERT_FALSE(link.empty()) << file("sim.stderr");
  std::ofstream(dir_ + "/run.vxs") << "init\ntip T1 2.0\nmove 100 100 -227.5 50\n" << c.lines;
  ProcessRun r = host({"--set", "RS232CMM=1", "--set", "CMM=COM1 9600  N,8,1", "--timeout", "30",
                       "--script", dir_ + "/run.vxs"},
                      {{"VEXLINK_COM1", link}});
  ASSERT_NE(r.status, -1) << r.dump();
  auto errors = r.of("error");
  ASSERT_EQ(errors.size(), 1u) << r.dump();
  const Json& e = errors[0];
  EXPECT_EQ(e["command"].str(), c.command) << r.dump();
  EXPECT_EQ(e["cause"].str(), c.cause) << r.dump();
  if (c.reasonId) {
    EXPECT_EQ(e["reason_id"].n, c.reasonId) << r.dump();
  } else {
    EXPECT_TRUE(e["reason_id"].is_null()) << r.dump();
  }
  EXPECT_NE(e["text"].str().find(c.textPart), std::string::npos) << r.dump();
  auto stored = r.points(c.command);
  ASSERT_EQ(stored.size(), c.storesNoData ? 1u : 0u) << r.dump();
  if (c.storesNoData) {
    EXPECT_TRUE(stored[0]["no_data"].b) << r.dump();
  }
  EXPECT_EQ(r.status, 1) << r.dump();
}

std::string case_name(const ::testing::TestParamInfo<EndCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, RequestEndE2e, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace e2e
