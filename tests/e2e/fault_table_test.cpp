// The controller misbehaving, run as the user runs it: vexlink-host against
// vexlink-sim with a fault scenario, over a pseudo-terminal (RS-232) and over
// the simulator's Prologix adapter on loopback (GPIB). For every fault: the
// operator is told when a measurement is dropped, every request ends (with
// data, or dropped with a message; never by the host's time-out), the host
// exits, and the measurement after the fault carries its true point.
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

const char* const kScript =
    "init\n"
    "tip T1 2.0\n"
    "move 100 100 -227.5 50\n"
    "measure 100 100 -237.5 0 0 1\n"
    "move 100 100 -227.5 50\n"
    "measure 100 100 -237.5 0 0 1\n"
    "position\n";

enum class Link { Rs232, Gpib };
enum LinkMask : unsigned { kRs232 = 1, kGpib = 2, kBoth = 3 };
enum class First { Data, Dropped, Any };

struct FaultCase {
  const char* name;
  const char* rules;  // the scenario's [faults] section
  unsigned links;
  First first;  // what the faulted measurement ends in
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

const FaultCase kCases[] = {
    {"MissedPart", "miss on G12 #1", kBoth, First::Dropped},
    {"ProbeMissedError", "error 23 on G12 #1", kBoth, First::Dropped},
    {"DrivesNotEngaged", "error 4 on G12 #1", kBoth, First::Dropped},
    {"OutsideTravel", "error 28 on G12 #1", kBoth, First::Dropped},
    {"UnexpectedHit", "error 32 on G12 #1", kBoth, First::Dropped},
    {"UnknownError", "error 46 on G12 #1", kBoth, First::Dropped},
    {"HitReplyDropped", "drop D12 #1", kBoth, First::Any},
    {"HitReplyGarbled", "garble D12 #1", kBoth, First::Any},
    {"ErrorReplyDropped", "error 23 on G12 #1\ndrop D14 #1", kBoth, First::Dropped},
    {"ErrorTextDropped", "error 23 on G12 #1\ndrop ? #1", kRs232, First::Dropped},
    {"StatusGarbled", "garble D16 #3", kGpib, First::Any},
};

using Param = std::tuple<FaultCase, Link>;

class FaultTable : public E2eTest, public ::testing::WithParamInterface<Param> {
 protected:
  const FaultCase& fault() const { return std::get<0>(GetParam()); }
  Link link() const { return std::get<1>(GetParam()); }

  // The simulator with the fault, and the host's settings for the link.
  std::vector<std::string> start() {
    std::string scenario = dir_ + "/fault.scenario";
    std::ofstream(scenario) << "[faults]\n" << fault().rules << "\n";
    std::string line = start_sim(0, scenario);
    if (line.empty()) return {};
    if (link() == Link::Rs232) {
      env_ = {{"VEXLINK_COM1", line}};
      return {"--set", "RS232CMM=1", "--set", "CMM=COM1 9600  N,8,1"};
    }
    if (prologixPort_ <= 0 || ::mkdir((dir_ + "/config").c_str(), 0755) != 0) return {};
    std::ofstream(dir_ + "/config/machine.ini")
        << "[GPIB]\nBackend=prologix\nAddress=127.0.0.1\nPort=" << prologixPort_
        << "\nGPIB0=0\nZEISS0=1\nZEISS1=2\n";
    return {"--set", "RS232CMM=0"};
  }

  std::vector<std::pair<std::string, std::string>> env_;
};

TEST_P(FaultTable, EveryRequestEndsAndTheNextMeasurementIsTrue) {
  std::vector<std::string> args = start();
  ASSERT_FALSE(args.empty()) << file("sim.stderr");
  std::ofstream(dir_ + "/fault.vxs") << kScript;
  for (const char* a : {"--timeout", "30", "--log", "debug.log", "--keep-going", "--script"})
    args.push_back(a);
  args.push_back(dir_ + "/fault.vxs");
  ProcessRun r = host(args, env_, 200);
  ASSERT_NE(r.status, -1) << "the host did not exit\n" << r.dump();

  // No request ended by the host's time-out: the driver ended each itself.
  for (const auto& e : r.of("error"))
    EXPECT_EQ(e["text"].str().find("no answer within"), std::string::npos) << r.dump();

  auto measured = r.points("measure");
  int dropped = 0;
  for (const auto& e : r.of("error")) dropped += e["command"].str() == "measure";
  ASSERT_EQ(measured.size() + dropped, 2u) << "a measurement did not end once\n" << r.dump();
  if (fault().first == First::Dropped) {
    EXPECT_EQ(dropped, 1) << r.dump();
    bool told = false;
    for (const auto& m : r.of("message")) told = told || m["kind"].str() == "operator";
    EXPECT_TRUE(told) << "no operator message\n" << r.dump();
  }
  // The measurement after the fault, and any that completed, carry the pole.
  ASSERT_FALSE(measured.empty()) << r.dump();
  for (const auto& p : measured) {
    if (!p.has("xyz") || p["xyz"].is_null()) {
      ADD_FAILURE() << "a measurement completed without its point\n" << r.dump();
      continue;
    }
    EXPECT_NEAR(p["xyz"][0].n, kCx, 0.001) << r.dump();
    EXPECT_NEAR(p["xyz"][1].n, kCy, 0.001) << r.dump();
    EXPECT_NEAR(p["xyz"][2].n, kCz + kRadius + kTipRadius, 0.001) << r.dump();
  }
  EXPECT_EQ(r.points("position").size(), 1u) << r.dump();
}

std::string case_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == Link::Gpib ? "Gpib" : "Rs232");
}

std::vector<Param> applicable_cases() {
  std::vector<Param> out;
  for (const FaultCase& c : kCases) {
    if (c.links & kRs232) out.emplace_back(c, Link::Rs232);
    if (c.links & kGpib) out.emplace_back(c, Link::Gpib);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Table, FaultTable, ::testing::ValuesIn(applicable_cases()), case_name);

}  // namespace
}  // namespace e2e
