// The probe head through vexlink-host: the PH9 head turned on its own line,
// on the in-process simulator and on vexlink-sim's pseudo-terminal, and a
// point measured with the stylus turned sideways.
#include <cmath>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// A 50 mm stylus on the head: at A 90 B 90 its tip centre lies 50 mm along
// -X from the head, which is the tip's offset the host is given.
const char* const kScenario = "[machine]\nstylus_length = 50\n";

// The sphere's +X pole, probed with the stylus turned to A 90 B 90.
const char* const kScript =
    "init\n"
    "tip T1 2.0 90 90 -50,0,0\n"
    "head\n"
    "read_head\n"
    "move 125 100 -250 50\n"
    "measure 112.5 100 -250 1 0 0\n"
    "move 125 100 -250 50\n";

std::string write_file(const std::string& dir, const std::string& name, const std::string& text) {
  std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

void expect_turned_and_measured(const ProcessRun& r) {
  EXPECT_TRUE(r.of("error").empty()) << r.dump();
  auto turns = r.points("head");
  ASSERT_EQ(turns.size(), 1u) << r.dump();
  EXPECT_TRUE(turns[0]["xyz"].is_null());
  EXPECT_TRUE(turns[0]["rotary"].is_null());
  EXPECT_EQ(turns[0]["kind"].n, 11);
  auto reads = r.points("read_head");
  ASSERT_EQ(reads.size(), 1u) << r.dump();
  ASSERT_EQ(reads[0]["xyz"].a.size(), 3u);
  EXPECT_DOUBLE_EQ(reads[0]["xyz"][0].n, 90);
  EXPECT_DOUBLE_EQ(reads[0]["xyz"][1].n, 90);
  // The ball centre: 1 mm out from the sphere's pole at x = 112.5.
  auto points = r.points("measure");
  ASSERT_EQ(points.size(), 1u) << r.dump();
  ASSERT_EQ(points[0]["xyz"].a.size(), 3u);
  EXPECT_NEAR(points[0]["xyz"][0].n, 113.5, 0.001) << r.dump();
  EXPECT_NEAR(points[0]["xyz"][1].n, 100, 0.001);
  EXPECT_NEAR(points[0]["xyz"][2].n, -250, 0.001);
  EXPECT_EQ(r.status, 0) << r.dump();
}

class HeadsE2e : public E2eTest {};

TEST_F(HeadsE2e, Ph9HeadOnTheInProcessSimulatorTurnsTheStylus) {
  std::string scenario = write_file(dir_, "stylus.ini", kScenario);
  std::string script = write_file(dir_, "head.vxs", kScript);
  std::string log = dir_ + "/debug.log";
  ProcessRun r = host(
      {"--sim=" + scenario, "--set", "PH9=COM2 4800  N,8,1", "--log", log, "--script", script});
  expect_turned_and_measured(r);
  // The six steps went over the head's line.
  std::string text = read_file(log);
  for (const char* line : {"WriteComm:ph9:A90.0\r", "WriteComm:ph9:B90.0\r", "WriteComm:ph9:U\r",
                           "found the end of the line"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(HeadsE2e, Ph9HeadOnVexlinkSimTurnsTheStylus) {
  ASSERT_EQ(::access(tool("vexlink-sim").c_str(), X_OK), 0);
  std::string scenario = write_file(dir_, "stylus.ini", kScenario);
  std::string link = start_sim(0, scenario);
  ASSERT_FALSE(link.empty()) << file("sim.stderr");
  std::string script = write_file(dir_, "head.vxs", kScript);
  ProcessRun r = host({"--set", "RS232CMM=1", "--set", "CMM=COM1 9600  N,8,1", "--set",
                       "PH9=COM2 4800  N,8,1", "--script", script},
                      {{"VEXLINK_COM1", link}, {"VEXLINK_COM2", dir_ + "/ph9"}});
  expect_turned_and_measured(r);
}

}  // namespace
}  // namespace e2e
