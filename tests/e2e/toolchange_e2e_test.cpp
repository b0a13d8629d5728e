// Tool changes through vexlink-host on the in-process simulator: the probe
// on the quill goes into one slot, the probe of another comes out, and a
// point measured afterwards lands where the new probe's tip is.
#include <cmath>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// Slot 1 empty, slot 2 holding a probe whose tip sits 30 mm lower. The
// points are where the quill stands with a probe docked: for a ZEISSTC1
// rack 3 mm below the slot position (clearance 7 less stroke 10), for a
// ZEISSTC2 rack 55 mm back along the rack and 7 mm above it.
const char* const kRack =
    "[rack]\n"
    "slot = 1 300 200 -203\n"
    "slot = 2 350 200 -203 0 0 -30\n";

std::string script(const char* rackLines, const char* drop, const char* pick) {
  return std::string("init\n") + rackLines +
         "tip T1 2.0\n"
         "move 100 100 -227.5 100\n"
         "measure 100 100 -237.5 0 0 1\n"
         "move 100 100 -200 100\n"
         "toolchange " +
         drop + " " + pick +
         " 300,0,-100 0 0 100 0 1\n"
         "tip T2 2.0 0 0 0,0,-30\n"
         "move 100 100 -227.5 100\n"
         "measure 100 100 -237.5 0 0 1\n"
         "move 100 100 -200 100\n";
}

std::string write_file(const std::string& dir, const std::string& name, const std::string& text) {
  std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

void expect_changed(const ProcessRun& r) {
  EXPECT_TRUE(r.of("error").empty()) << r.dump();
  auto changes = r.points("toolchange");
  ASSERT_EQ(changes.size(), 1u) << r.dump();
  EXPECT_TRUE(changes[0]["xyz"].is_null());
  EXPECT_EQ(changes[0]["kind"].n, 14);
  // Both points on the sphere's pole, one tip radius above it: the second
  // only if the 30 mm probe is on the quill.
  auto points = r.points("measure");
  ASSERT_EQ(points.size(), 2u) << r.dump();
  for (const auto& p : points) {
    ASSERT_EQ(p["xyz"].a.size(), 3u);
    EXPECT_NEAR(p["xyz"][2].n, -236.5, 0.001) << r.dump();
  }
  EXPECT_EQ(r.status, 0) << r.dump();
}

class ToolChangeE2e : public E2eTest {};

TEST_F(ToolChangeE2e, ZeissTc1SwapsTheProbe) {
  std::string rack = write_file(dir_, "rack.ini", kRack);
  std::string s = write_file(
      dir_, "tc1.vxs", script("toolchanger ZEISSTC1 +Z +X 50\n", "300,200,-200", "350,200,-200"));
  ProcessRun r = host({"--sim=" + rack, "--script", s});
  expect_changed(r);
  auto racks = r.of("toolchanger");
  ASSERT_EQ(racks.size(), 1u);
  EXPECT_EQ(racks[0]["type"].str(), "ZEISSTC1");
}

TEST_F(ToolChangeE2e, ZeissTc2SwapsTheProbe) {
  std::string rack = write_file(dir_, "rack.ini", kRack);
  std::string s =
      write_file(dir_, "tc2.vxs",
                 script("toolchanger ZEISSTC2 +Z +X 50\nrack 1 0 0 2 0 0\nignore_mount 0\n",
                        "355,200,-210", "405,200,-210"));
  ProcessRun r = host({"--sim=" + rack, "--script", s});
  expect_changed(r);
}

// Docking into the occupied slot: the controller's error ends the change,
// the operator is told where the probes are, and the host goes on.
TEST_F(ToolChangeE2e, DockingIntoAnOccupiedSlotIsReported) {
  std::string rack = write_file(dir_, "rack.ini", kRack);
  std::string s = write_file(dir_, "bad.vxs",
                             "init\ntoolchanger ZEISSTC1 +Z +X 50\ntip T1 2.0\n"
                             "toolchange 350,200,-200 - 300,0,-100 0 0 100 1 0\n"
                             "move 100 100 -200 100\n");
  ProcessRun r = host({"--sim=" + rack, "--keep-going", "--script", s});
  bool told = false;
  for (const auto& m : r.of("message"))
    if (m["text"].str().find("Tool change interrupted. The probe meant for slot 2 was not put "
                             "down: it is still on the quill.") != std::string::npos)
      told = true;
  EXPECT_TRUE(told) << r.dump();
  EXPECT_TRUE(r.points("toolchange").empty()) << r.dump();
  EXPECT_EQ(r.points("move").size(), 1u) << r.dump();
}

}  // namespace
}  // namespace e2e
