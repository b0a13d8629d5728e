// The tool-changer rack: the clamp puts the carried probe into a free slot,
// runs into an occupied one, takes the probe of an occupied slot and closes
// on nothing over an empty one; the probe carried decides where the tip is.
#include "tests/sim/sim_fixture.h"

namespace vex::sim::simtest {
namespace {

std::string g02(Vec3 p) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "G02X%10.4lfY%10.4lfZ%10.4lf\r\n", p.x, p.y, p.z);
  return buf;
}

class Rack : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_text(
        "[machine]\nhomed = true\n[rack]\nslot = 1 300 200 -203\n"
        "slot = 2 350 200 -203 0 0 -30\n");
    write("D01\r\n");
  }
  void at(Vec3 p) {
    write(g02(p));
    ASSERT_TRUE(wait_standstill());
  }
  const RackSlot& slot(int n) { return machine().rack()[n - 1]; }
};

TEST_F(Rack, ProbeGoesIntoAFreeSlotAndComesOutOfAnOccupiedOne) {
  at({300, 200, -203});
  write("M11\r\n");
  EXPECT_FALSE(machine().probe_attached());
  EXPECT_TRUE(slot(1).occupied);
  at({300, 200, -193});
  write("M12\r\n");
  EXPECT_FALSE(machine().probe_attached());  // closed above the slot: nothing there
  at({350, 200, -193});
  write("M11\r\n");  // nothing carried: nothing happens
  at({350, 200, -203});
  write("M10\r\n");
  EXPECT_TRUE(machine().probe_attached());
  EXPECT_FALSE(slot(2).occupied);
  EXPECT_EQ(machine().carried_probe().z, -30);
  // The tip is now where the new probe puts it.
  EXPECT_DOUBLE_EQ(machine().true_tip().z, -233);
}

TEST_F(Rack, DockingIntoAnOccupiedSlotIsAnError) {
  at({350, 200, -203});
  write("M11\r\n");
  EXPECT_TRUE(machine().probe_attached());
  EXPECT_FALSE(machine().clamp_open());
  EXPECT_EQ(error_number(), Machine::kRackCollision);
}

TEST_F(Rack, ClosingWithNoProbeUnderTheClampTakesNothing) {
  at({300, 200, -203});
  write("M11\r\n");
  at({300, 200, -193});
  write("M12\r\n");
  at({0, 0, -100});
  write("M11\r\n");
  write("M10\r\n");
  EXPECT_FALSE(machine().probe_attached());
}

TEST_F(Rack, OpeningAwayFromTheRackDropsTheProbe) {
  at({0, 0, -100});
  write("M11\r\n");
  EXPECT_FALSE(machine().probe_attached());
  write("M10\r\n");
  EXPECT_FALSE(machine().probe_attached());
}

TEST_F(Rack, ScenarioSlotsAreParsed) {
  auto sc =
      parse_scenario("[rack]\nslot = 3 1 2 3 4 5 6\nslot = 4 1 2 3\ntolerance = 0.5\n", nullptr);
  ASSERT_TRUE(sc);
  ASSERT_EQ(sc->machine.rack.size(), 2u);
  EXPECT_TRUE(sc->machine.rack[0].occupied);
  EXPECT_EQ(sc->machine.rack[0].probe.y, 5);
  EXPECT_FALSE(sc->machine.rack[1].occupied);
  EXPECT_EQ(sc->machine.rack_tolerance, 0.5);
  std::string why;
  EXPECT_FALSE(parse_scenario("[rack]\nslot = 3 1 2\n", &why));
  EXPECT_FALSE(parse_scenario("[rack]\nslot = 3 1 2 3 4\n", &why));
}

}  // namespace
}  // namespace vex::sim::simtest
