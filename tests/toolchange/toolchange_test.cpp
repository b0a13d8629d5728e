// Tool changes: the rack table, the dispatch by rack type, and the sequences
// of every rack type, move by move and write by write.
#include "driver/toolchange/toolchange.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/host_api/driver_extras.h"
#include "driver/host_api/request_kinds.h"
#include "driver/toolchange/toolchange_internal.h"
#include "tests/motion/motion_fixture.h"

namespace motiontest {
namespace {

// The changes are queued by driver_change_tool and, except where a test calls tick(), nothing runs
// them. The tests therefore check what was queued, through the log and StringList, and not
// movements that took place.
class ToolChangeTest : public MotionTest {
 protected:
  // The base SetUp has to come first, since host is a null pointer until the host runtime exists.
  // Clearing the log comes last so that set-up lines do not show up in tests that compare the
  // whole log.
  void SetUp() override {
    MotionTest::SetUp();
    rack.typeName = "ZEISSTC1";
    rack.normalDirection = 0;  // +Z
    rack.lengthDirection = 2;  // +X
    rack.dockingSpeed = 0;     // the driver's 5
    host->machine.toolChanger = &rack;
    state().dcc = 1;
    clear_log();
  }
  // The rack is a member of the test, so the machine's pointer to it is taken away before the test
  // object goes. The rack table is reached through a free function and outlives a test; the empty
  // list sets it back to not loaded, so that one test's slots do not shift the next one's moves.
  void TearDown() override {
    host->machine.toolChanger = nullptr;
    custom_rack({});
    MotionTest::TearDown();
  }

  // A null drop or pick leaves out that half of the change. The mount point is the origin and the
  // travel speed 20, which is why the expected lists are full of "(0,0,0)@20". The two angles
  // matter to the wrist rotation of the DSE tests.
  void change(const double* drop, const double* pick, double a = 0, double b = 0) {
    double mount[3] = {0, 0, 0};
    driver_change_tool(&cb, const_cast<double*>(drop), const_cast<double*>(pick), mount, 0, a, b,
                       nullptr, 20);
  }
  // Sends the list as custom command 1, the one that fills the rack table. An empty list goes as a
  // null pointer with a count of 0; the output arguments are not looked at.
  static void custom_rack(std::vector<double> values) {
    int oi = 0, ov = 0;
    driver_execute_custom_command(1, nullptr, 0, values.empty() ? nullptr : values.data(),
                                  static_cast<int>(values.size()), nullptr, oi, nullptr, ov);
  }

  // The change as it was queued, read from the log: moves as "(x,y,z)@speed"
  // (their own register writes and waits left out), writes by their text
  // without the final line end, other items by their text.
  Strings steps() const {
    Strings out;
    // inMove is set by the log line of a driver_move_absolute call and holds while that move's own
    // items follow; moveWaited is set once the move's wait item has been seen. Together they
    // separate the items a move queues for itself from those the sequence adds.
    bool inMove = false, moveWaited = false;
    const Strings lines = log_lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];
      // A write of several lines goes on over the following log lines.
      while (i + 1 < lines.size() && lines[i + 1].rfind("CMM=", 0) != 0 &&
             line.find("WriteGPIB_ETX:") != std::string::npos)
        line += "\n" + lines[++i];
      // Just one carriage return at the very end is dropped. Those inside a joined multi-line
      // write stay, so the expected texts of the wrist rotation spell out "\r\n" between their
      // lines.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find(" driver_move_absolute call_back=") != std::string::npos) {
        inMove = true;
        moveWaited = false;
        continue;
      }
      // Only a line that yields all four numbers counts as a move. Printing with %g drops trailing
      // zeros, so 100.000000 at speed 20.000000 becomes "(100,...)@20".
      double x, y, z, v;
      if (std::sscanf(line.c_str(), "CMM=CMM1 absolute move vals=%lf,%lf,%lf speed=%lf", &x, &y, &z,
                      &v) == 4) {
        char t[96];
        std::snprintf(t, sizeof t, "(%g,%g,%g)@%g", x, y, z, v);
        out.push_back(t);
        continue;
      }
      // rfind with position 0 is a prefix test. Log lines that do not begin with this tag are
      // passed over, so an item queued without such a line does not appear in the result.
      const std::string tag = "CMM=CMM1 AddString(ToTail):";
      if (line.rfind(tag, 0) != 0) continue;
      std::string item = line.substr(tag.size());
      if (inMove) {
        if (item == "WaitMove:" || item == "WaitTCMove:") {
          moveWaited = true;
          continue;
        }
        // Before the wait an item is one of the move's register writes and is left out. After it,
        // "WaitEnd:" closes the move and is left out too, while a different item also closes the
        // move but belongs to the sequence and is kept.
        if (!moveWaited || item == "WaitEnd:") {
          if (moveWaited) inMove = false;
          continue;
        }
        inMove = false;
      }
      out.push_back(shown(item));
    }
    return out;
  }
  // Shortens a queue item to what the expected lists compare. The colon is part of each prefix, so
  // "WriteGPIB:" does not match the _NO and _ETX forms; those two keep a mark because they are
  // different kinds of write.
  static std::string shown(std::string item) {
    for (const char* prefix : {"WriteGPIB:", "WriteGPIB_NO:", "WriteGPIB_ETX:"}) {
      if (item.rfind(prefix, 0) != 0) continue;
      // Cuts after the first comma only, so commas in the command itself survive, as in "D0,1".
      // Without a comma, find gives npos, npos + 1 wraps to 0, and the whole item is kept.
      std::string text = item.substr(item.find(',') + 1);
      if (text.size() >= 2 && text.ends_with("\r\n")) text.resize(text.size() - 2);
      if (std::string(prefix) == "WriteGPIB_NO:") return "NO " + text;
      if (std::string(prefix) == "WriteGPIB_ETX:") return "ETX " + text;
      return text;
    }
    if (item.rfind("WaitResponse:", 0) == 0) return "Resp";
    // Only the wait of exactly 0.1 is shortened; others keep their text, as "Wait:1.000000" does
    // in the wrist rotation.
    if (item == "Wait:0.100000") return "pause";
    return item;
  }
  // Looks at the queue itself because steps() does not show this item: the expected lists stop at
  // the last move or write while the queue still ends with "ToolChangeDone:". It holds only as
  // long as the queue has not been run empty.
  bool ends_done() const {
    return !state().StringList.empty() && state().StringList.back() == "ToolChangeDone:";
  }

  // The machine holds a pointer to this object, so a test can change its fields between two
  // changes and the next change sees them.
  CKLVtool_changer rack;
  // Its address identifies the request in ToolChangeCallBack, in the stored results and in the
  // log. The slot indexes set on it count from 0.
  CKLVinterface cb{kKindToolChange};
};

// ---- the rack table ----

struct TableCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits or underscores.
  const char* name;
  // One flat list: the number of racks, then for each rack moveinZ, moveWhenEmpty, numberOfSlots
  // and as many slot values as that count says.
  std::vector<double> values;
  int loaded;
  // rack 1 and rack 2: moveinZ, moveWhenEmpty, numberOfSlots, slot 1, slot 2
  double r1[5], r2[5];
};

// ToolChangeTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RackTable : public ToolChangeTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(RackTable, ParsesTheListIntoTheTable) {
  const TableCase& t = GetParam();
  custom_rack(t.values);
  const ToolConfig& table = tool_config();
  EXPECT_EQ(table.loaded, t.loaded);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const RackRecord& r = table.racks[i];
    const double* want = i == 1 ? t.r1 : t.r2;
    // The flag is held to 1 where the case wants a nonzero slot count or moveinZ. Otherwise it is
    // compared with itself, so the case leaves it open.
    EXPECT_EQ(r.configured, want[2] != 0 || want[0] != 0 ? 1 : r.configured);
    EXPECT_DOUBLE_EQ(r.moveinZ, want[0]);
    EXPECT_EQ(r.moveWhenEmpty, want[1]);
    EXPECT_EQ(r.numberOfSlots, want[2]);
    EXPECT_DOUBLE_EQ(r.slotMoveValues[1], want[3]);
    EXPECT_DOUBLE_EQ(r.slotMoveValues[2], want[4]);
  }
  // The racks of a case are numbered from 1, so entry 0 stays unconfigured, and so do the entries
  // past the second.
  for (int i = 3; i <= kMaxRacks; ++i) EXPECT_EQ(table.racks[i].configured, 0) << i;
  EXPECT_EQ(table.racks[0].configured, 0);
}

// In "RepeatedValues" rack 1 uses up 0, 0, 1 and 50, so rack 2 gets 50 for each field and its
// count is cut from 50 to 20. In "TruncatedCount" 2.9 racks count as 2, which read 1,0,0 and
// 2,0,0.
INSTANTIATE_TEST_SUITE_P(
    Lists, RackTable,
    ::testing::Values(
        TableCase{"OneRack", {1, -12.5, 1, 2, 100, 200}, 1, {-12.5, 1, 2, 100, 200}, {}},
        // The second rack finds no further field and reads the last one
        // again; 50 slots are announced, the table holds 20.
        TableCase{"RepeatedValues", {2, 0, 0, 1, 50}, 1, {0, 0, 1, 50, 0}, {50, 50, 20, 50, 50}},
        TableCase{"Empty", {}, 0, {}, {}},
        TableCase{"TruncatedCount", {2.9, 1, 0, 0, 2, 0, 0}, 1, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// "Str=" shows the text still to be read when a field is parsed, that field included, so it gets
// shorter by one value per line. The whole log is compared, so a further line logged by the parser
// would fail the test.
TEST_F(ToolChangeTest, RackTableLogsEveryField) {
  custom_rack({1, -12.5, 1, 2, 100, 200});
  EXPECT_EQ(tool_config_text(), "1.000000,-12.500000,1.000000,2.000000,100.000000,200.000000");
  Strings expected = {
      "CMM=CMM1 numberOfToolChangers:1",
      "CMM=CMM1 Str=-12.500000,1.000000,2.000000,100.000000,200.000000, "
      "toolConfig[1].moveinZ:-12.500000",
      "CMM=CMM1 Str=1.000000,2.000000,100.000000,200.000000, toolConfig[1].moveWhenEmpty:1",
      "CMM=CMM1 Str=2.000000,100.000000,200.000000, toolConfig[1].numberOfSlots:2",
      "CMM=CMM1 Str=100.000000,200.000000, toolConfig[1].slotMoveValues[1]:100.000000",
      "CMM=CMM1 Str=200.000000, toolConfig[1].slotMoveValues[2]:200.000000"};
  EXPECT_EQ(log_lines(), expected);
}

// Racks beyond 8 and slots beyond 20 stay outside the table; the fields of
// the next rack are still read in their places.
TEST_F(ToolChangeTest, OversizedListsStayInsideTheTable) {
  // Rack 1 announces 22 slots with the values 1 to 22. The parser has to step over 21 and 22
  // although it does not store them, or rack 2 would take 21 as its moveinZ instead of 7.
  std::vector<double> values = {2, 1, 0, 22};
  for (int s = 1; s <= 22; ++s) values.push_back(s);
  values.insert(values.end(), {7, 1, 1, 33});
  custom_rack(values);
  const ToolConfig& t = tool_config();
  EXPECT_EQ(t.racks[1].numberOfSlots, 20);
  EXPECT_DOUBLE_EQ(t.racks[1].slotMoveValues[20], 20);
  EXPECT_DOUBLE_EQ(t.racks[2].moveinZ, 7);
  EXPECT_DOUBLE_EQ(t.racks[2].slotMoveValues[1], 33);
  EXPECT_TRUE(
      logged("CMM=CMM1 rack 1 announces 22 slots; the table holds 20, the rest are left out"));
  // Twelve racks of three fields each, without slots. Rack 8 is the last one that fits and must
  // still be configured.
  std::vector<double> many = {12};
  for (int i = 0; i < 12; ++i) many.insert(many.end(), {double(i), 0, 0});
  custom_rack(many);
  EXPECT_EQ(tool_config().racks[8].configured, 1);
  EXPECT_TRUE(logged("CMM=CMM1 12 racks announced; the table holds 8, the rest are left out"));
  // Converting a double outside the range of int is undefined in C++, so the count must be limited
  // before it becomes an int. The slot value behind it is still read in its place.
  custom_rack({1, 0, 0, 1e300, 5});  // counts beyond int do not overflow
  EXPECT_EQ(tool_config().racks[1].numberOfSlots, 20);
  EXPECT_DOUBLE_EQ(tool_config().racks[1].slotMoveValues[1], 5);
}

TEST_F(ToolChangeTest, CustomCommands) {
  int oi = 3, ov = 4;
  // A non-null marker address that the test never dereferences. Finding it unchanged afterwards
  // shows that the driver left the output pointer alone.
  int* ints = reinterpret_cast<int*>(8);
  EXPECT_EQ(driver_execute_custom_command(2, nullptr, 1, nullptr, 0, &ints, oi, nullptr, ov), 1);
  EXPECT_EQ(cfg().TCIgnoreMountPointMove, 1);
  EXPECT_TRUE(
      logged("CMM=CMM1 driver_execute_custom_command: "
             "ZEISS_CUSTOM_COMMAND_UPDATE_IGNORE_MOUNT_POINT=1. "));
  // One rack with a moveinZ of 5 and no slots, so that the unknown command below has a table it
  // could disturb.
  custom_rack({1, 5, 0, 0});
  clear_log();
  // An unknown command number also returns 1, but it logs nothing and leaves the table and the
  // output arguments as they were.
  EXPECT_EQ(driver_execute_custom_command(7, nullptr, 0, nullptr, 0, &ints, oi, nullptr, ov), 1);
  EXPECT_EQ(tool_config().racks[1].moveinZ, 5);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(oi, 3);
  EXPECT_EQ(ints, reinterpret_cast<int*>(8));
  // A second start-up rebuilds the same table from the kept text.
  load_tool_config();
  EXPECT_EQ(tool_config().racks[1].moveinZ, 5);
  EXPECT_EQ(tool_config().loaded, 1);
}

// ---- dispatch ----

TEST_F(ToolChangeTest, RequestsThatCannotBeWorkedEndAtOnce) {
  double drop[3] = {100, 200, 50};
  // A null message marks the type that is worked after all. "MY_ZEISSTC1_RACK" is accepted because
  // it contains "ZEISSTC1"; plain "ZEISSTC" contains no known type and is refused.
  struct Case {
    const char* type;  // null: no tool changer
    const char* message;
  } cases[] = {{nullptr, "Tool change: the machine has no tool changer; nothing was changed"},
               {"MY_ZEISSTC1_RACK", nullptr},
               {"ZEISSTC",
                "Tool change: the tool changer type \"ZEISSTC\" is not one the driver "
                "knows; nothing was changed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type ? c.type : "none");
    // The recorder and the queue carry over from one case to the next, and the message count and
    // ends_done() would otherwise see the previous case.
    rec().clear();
    state().StringList.clear();
    host->machine.toolChanger = c.type ? &rack : nullptr;
    if (c.type) rack.typeName = c.type;
    change(drop, nullptr);
    if (!c.message) {  // contains ZEISSTC1: the ZEISSTC1 sequence
      EXPECT_TRUE(ends_done());
      continue;
    }
    // A refused request is completed inside the call itself, with nothing queued, so the host is
    // not left waiting for a "ToolChangeDone:" that would never run.
    EXPECT_TRUE(completed_without_data(&cb));
    EXPECT_TRUE(items().empty());
    auto m = events(EventKind::OperatorMessage);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, c.message);
  }
  // Without a call-back object there is no request to complete, so no point may be stored for it.
  rec().clear();
  driver_change_tool(nullptr, drop, nullptr, drop, 0, 0, 0, nullptr, 20);
  EXPECT_TRUE(events(EventKind::StorePoint).empty());
}

// ---- ZEISSTC1 ----

TEST_F(ToolChangeTest, ZeissTc1DropOffInMillimetres) {
  // The drop point is (100,200,50). Travel is 7 above it, at 57; the stop in front of the slot is
  // 75 short of it, at y = 125; the put-down is 3 below it, at 47. Moves between the front of the
  // slot and the slot run at the docking speed 5, the others at 20.
  double drop[3] = {100, 200, 50};
  change(drop, nullptr);
  Strings expected = {"(0,0,0)@20",
                      "(100,0,57)@20",
                      "(100,125,57)@20",
                      "pause",
                      "(100,200,57)@5",
                      "M13",
                      "Resp",
                      "pause",
                      "(100,200,47)@5",
                      "M11",
                      "Resp",
                      "pause",
                      "(100,200,57)@5",
                      "M12",
                      "Resp",
                      "pause",
                      "(100,125,57)@5",
                      "pause",
                      "(100,0,57)@20",
                      "(0,0,0)@20"};
  EXPECT_EQ(steps(), expected);
  EXPECT_TRUE(ends_done());
  EXPECT_EQ(state().ToolChangeCallBack, &cb);
  EXPECT_EQ(state().request.bProbeChangeActive, 1);
  EXPECT_DOUBLE_EQ(state().request.PreWaitendDelayNow, 2.5);
  EXPECT_DOUBLE_EQ(state().request.WaitEndIntervalNow, 0.2);
  // Queuing must not complete the request; that is left to the "ToolChangeDone:" at the end of the
  // queue.
  EXPECT_TRUE(stores(&cb).empty());
  EXPECT_TRUE(
      logged("CMM=CMM1 drop_off={100.000000, 200.000000, 50.000000},   pick_up=<NULL>,   "
             "mount_pt={0.000000, 0.000000, 0.000000}"));
  EXPECT_TRUE(logged("CMM=CMM1 Speed=20.000000,  DockingSpeed=5.000000"));
  EXPECT_TRUE(
      logged("CMM=CMM1 vec_depth={0.000000, 1.000000, 0.000000},  vec_length={1.000000, "
             "0.000000, 0.000000},  vec_vertical={0.000000, 0.000000, 1.000000}"));
}

TEST_F(ToolChangeTest, ZeissTc1InInchesDividesEveryClearance) {
  // A units factor of 1.0 means inches. The clearances are millimetres and get divided by 25.4:
  // the height is 2 + 7/25.4 = 2.27559 and the stop in front of the slot 8 - 75/25.4 = 5.04724.
  host->interface.unitsFactor = 1.0;
  double drop[3] = {4, 8, 2};
  change(drop, nullptr);
  Strings s = steps();
  ASSERT_GE(s.size(), 3u);
  char want[96];
  std::snprintf(want, sizeof want, "(4,0,%g)@20", 2 + 7 / 25.4);
  EXPECT_EQ(s[1], want);
  std::snprintf(want, sizeof want, "(4,%g,%g)@20", 8 - 75 / 25.4, 2 + 7 / 25.4);
  EXPECT_EQ(s[2], want);
}

TEST_F(ToolChangeTest, ZeissTc1PickUpAfterADropOff) {
  double drop[3] = {100, 200, 50}, pick[3] = {130, 200, 50};
  change(drop, pick);
  Strings s = steps();
  // The first 18 steps are the same as in a drop-off alone, up to the pause in front of the drop
  // slot. From there the probe head goes straight across to the front of the pick-up slot instead
  // of returning to the mount point.
  Strings tail(s.begin() + 18, s.end());
  Strings expected = {"(130,125,57)@20",
                      "pause",
                      "(130,200,57)@5",
                      "M14",
                      "Resp",
                      "M11",
                      "Resp",
                      "M13",
                      "Resp",
                      "(130,200,47)@5",
                      "M10",
                      "Resp",
                      "pause",
                      "(130,200,57)@5",
                      "M14",
                      "Resp",
                      "M09",
                      "Resp",
                      "pause",
                      "M12",
                      "Resp",
                      "(130,125,57)@5",
                      "M14",
                      "Resp",
                      "(130,0,57)@20",
                      "(0,0,0)@20"};
  EXPECT_EQ(tail, expected);
  // The wait for the open clamp takes the place of the move's "WaitEnd:".
  Strings list = items();
  auto at = std::find(list.begin(), list.end(), "WaitTCStatus:");
  ASSERT_NE(at, list.end());
  EXPECT_NE(*(at - 1), "WaitEnd:");
  EXPECT_TRUE(ends_done());
}

// Without a drop-off the approach starts at the mount point, so the head first goes to x = 130 at
// y = 0 and only then towards the slot.
TEST_F(ToolChangeTest, ZeissTc1PickUpOnly) {
  double pick[3] = {130, 200, 50};
  change(nullptr, pick);
  Strings s = steps();
  Strings head(s.begin(), s.begin() + 5);
  Strings expected = {"(0,0,0)@20", "pause", "(130,0,57)@20", "(130,125,57)@20", "pause"};
  EXPECT_EQ(head, expected);
  EXPECT_EQ(s[5], "(130,200,57)@5");
}

TEST_F(ToolChangeTest, DockingSpeedFromTheHost) {
  // 0, 150 and -3 fall back to the driver's 5, while 40 and the limit value 100 are used as given.
  struct Case {
    double host, used;
  } cases[] = {{0, 5}, {150, 5}, {-3, 5}, {100, 100}, {40, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    rack.dockingSpeed = c.host;
    // steps() reads the whole log since the last clear, so the previous case must be removed
    // before index 4, the first docking move, means this case.
    clear_log();
    state().StringList.clear();
    double drop[3] = {100, 200, 50};
    change(drop, nullptr);
    char want[64];
    std::snprintf(want, sizeof want, "(100,200,57)@%g", c.used);
    EXPECT_EQ(steps()[4], want);
  }
}

// With no slot to visit, the move out to the mount point and the one back both remain, and the
// request still gets its completion item.
TEST_F(ToolChangeTest, NeitherPointGoesToTheMountPointOnly) {
  change(nullptr, nullptr);
  EXPECT_EQ(steps(), (Strings{"(0,0,0)@20", "(0,0,0)@20"}));
  EXPECT_TRUE(ends_done());
}

// ---- ZEISSTC2 ----

class Tc2Test : public ToolChangeTest {
 protected:
  void SetUp() override {
    ToolChangeTest::SetUp();
    rack.typeName = "ZEISSTC2";
  }
  // The drop-off's writes in three groups: before the first move to the slot, at the slot once the
  // probe is in, and after backing out. They are compared in sequence, so the order inside a group
  // counts as well.
  const Strings kOpenWrites = {"G00Y0", "M21XY", "G00Y0", "M13", "M65Z1000"};
  const Strings kReleaseWrites = {"M13", "G00Y0", "M65Z0", "M21XYZ", "G00X0.5000", "M11"};
  const Strings kLeaveWrites = {"M14", "G01", "M04Y", "M21Z"};
};

TEST_F(Tc2Test, DropOffWithoutARackList) {
  // The slot is approached at x = 100 - 55 = 45 and z = 50 + 7 = 57, stopping at y = 200 - 90 =
  // 110 and 200 - 20 = 180; the head leaves 10 higher, at 67. The last stretch is a G34 written
  // directly and not a driver_move_absolute call, which is why its two waits show up as steps.
  double drop[3] = {100, 200, 50};
  change(drop, nullptr);
  Strings expected = {"(0,0,0)@20"};
  expected =
      expected + kOpenWrites +
      Strings{"(45,110,57)@20", "(45,180,57)@5", "pause", "G34X45.000000Y200.000000Z57.000000",
              "WaitMove:",      "WaitEnd:"} +
      kReleaseWrites + Strings{"(45,200,67)@5", "(45,180,67)@20"} + kLeaveWrites +
      Strings{"pause", "(45,0,67)@20", "(0,0,0)@20"};
  EXPECT_EQ(steps(), expected);
  EXPECT_TRUE(ends_done());
  EXPECT_DOUBLE_EQ(state().request.PreWaitendDelayNow, 0.1);
  EXPECT_DOUBLE_EQ(state().request.WaitEndIntervalNow, 0.1);
  EXPECT_TRUE(
      logged("CMM=CMM1 driver_change_tool TCLengthClearance=-55.000000, "
             "TCVerticalClearance=7.000000, TCLengthInFrontOfSlot=90.000000, "
             "LengthBackOutOfSlot=20.000000."));
  // The log names the request by its address in hexadecimal, so the expected line has to be built
  // at run time. One change logs it twice.
  EXPECT_EQ(count_logged("CMM=CMM1 driver_change_tool call_back=" +
                         [this] {
                           char t[32];
                           std::snprintf(t, sizeof t, "%lx", reinterpret_cast<unsigned long>(&cb));
                           return std::string(t);
                         }() +
                         ",call_back_count=0,strlist_count=0 tip=NONE, tool_changer_type=ZEISSTC2"),
            2);
}

TEST_F(Tc2Test, EqualBackOutAndFrontDistancesLeaveOutTheSecondMove) {
  // With both distances at 90 the second stop would be the point (45,110,57) again, so the pause
  // follows at once. Index 6 is the first approach: the mount point and five opening writes come
  // before it.
  cfg().TCLengthBackOutOfSlot = 90;
  double drop[3] = {100, 200, 50};
  change(drop, nullptr);
  Strings s = steps();
  EXPECT_EQ(s[6], "(45,110,57)@20");
  EXPECT_EQ(s[7], "pause");
  EXPECT_EQ(s[8], "G34X45.000000Y200.000000Z57.000000");
}

TEST_F(Tc2Test, SlotValuesFromTheRackTable) {
  // The slot index counts from 0, so index 1 takes the second value, 60, and stops at y = 200 - 60
  // = 140. A value of 0, or index 24 past the table, gives the default 90 and y = 110. A moveinZ
  // of 30 raises the approach from 57 to 87.
  struct Case {
    const char* name;
    std::vector<double> table;
    int dropSlot;
    int moveWhenEmpty;
    const char* approach;  // the first move in front of the slot
    bool liftOnApproach, liftWhenEmpty;
  } cases[] = {
      {"SlotValue", {1, 0, 0, 2, 40, 60}, 1, 0, "(45,140,57)@20", false, false},
      {"ZeroSlotValueIsTheDefault", {1, 0, 0, 2, 0, 60}, 0, 0, "(45,110,57)@20", false, false},
      {"Lift", {1, 30, 0, 1, 0}, 0, 0, "(45,110,87)@20", true, false},
      {"LiftWhenEmpty", {1, 30, 1, 1, 0}, 0, 1, "(45,110,87)@20", true, true},
      {"SlotBeyondTheTable", {1, 0, 0, 2, 40, 60}, 24, 0, "(45,110,57)@20", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    custom_rack(c.table);
    cb.dropOffSlotIndex = c.dropSlot;
    state().StringList.clear();
    clear_log();
    double drop[3] = {100, 200, 50};
    change(drop, nullptr);
    Strings s = steps();
    EXPECT_EQ(s[6], c.approach);
    // With an empty quill after the drop-off the lift only comes with
    // moveWhenEmpty.
    bool lifted = std::find(s.begin(), s.end(), "(45,180,97)@20") != s.end();
    // The head backs out at z = 67, so a lift of 30 shows as a move to 97.
    EXPECT_EQ(lifted, c.liftWhenEmpty);
  }
}

TEST_F(Tc2Test, IgnoreMountPointEndsAfterTheDropOff) {
  // Both moves to the mount point fall away: the sequence opens with its first write and stops
  // after the last one behind the drop-off, but is still completed.
  cfg().TCIgnoreMountPointMove = 1;
  double drop[3] = {100, 200, 50};
  change(drop, nullptr);
  Strings s = steps();
  EXPECT_EQ(s.front(), "G00Y0");
  EXPECT_EQ(s.back(), "M21Z");
  EXPECT_TRUE(ends_done());
}

TEST_F(Tc2Test, PickUpWithoutADropOff) {
  // The slot is reached from above: x = 130 - 55 = 75, in at z = 67, then down to 57 at docking
  // speed. The head rises by 0.3 before it backs out to y = 180, and returns to 57 in front of the
  // slot at y = 110.
  double pick[3] = {130, 200, 50};
  change(nullptr, pick);
  Strings expected = {"M13",
                      "M02",
                      "M21XY",
                      "M22Z",
                      "M13",
                      "M65Z",
                      "(0,0,0)@20",
                      "(75,180,67)@20",
                      "G00Y0",
                      "G00X0.2000",
                      "M04",
                      "M13",
                      "M21XYZ",
                      "G00X0.0100",
                      "G05X0Y0Z0.0005",
                      "(75,200,67)@5",
                      "M11",
                      "M13",
                      "(75,200,57)@5",
                      "G00Y0",
                      "G00X0.1000",
                      "M12",
                      "G00X0.0500",
                      "G00Y0",
                      "G00X0.0500",
                      "M21",
                      "(75,200,57.3)@5",
                      "(75,180,57.3)@5",
                      "G00Y0",
                      "M10",
                      "G00x0.1000",
                      "M12",
                      "M14",
                      "M03",
                      "G00Y0",
                      "M75",
                      "G00Y0",
                      "(75,110,57)@20",
                      "(0,0,0)@20"};
  EXPECT_EQ(steps(), expected);
}

TEST_F(Tc2Test, ChainLongerThanTheTableUsesTheDefaults) {
  custom_rack({1, 30, 1, 1, 40});
  // rack and these nine make a chain of ten, more than the eight the table holds. The table's lift
  // of 30 would have put the approach at z = 87; the expected 57 shows that it was not used.
  CKLVtool_changer more[9];
  rack.nextToolChanger = &more[0];
  for (int i = 0; i < 8; ++i) more[i].nextToolChanger = &more[i + 1];
  double drop[3] = {100, 200, 50};
  change(drop, nullptr);
  EXPECT_EQ(steps()[6], "(45,110,57)@20");
  EXPECT_TRUE(
      logged("CMM=CMM1 tool-changer chain of 10 racks; the table holds 8: rack defaults used"));
  // The array is local to this test while rack lives on, so the link is cut before it would
  // dangle.
  rack.nextToolChanger = nullptr;
}

// ---- DSE ----

class DseTest : public ToolChangeTest {
 protected:
  void SetUp() override {
    ToolChangeTest::SetUp();
    rack.typeName = "ZEISSTC_DSE";
    cfg().DSEHead = 1;
    // The angles the head reports before the change; the rotation at the end goes back to them.
    state().reportedHeadAngles = Point3D(30, 60, 0);
  }
  // The wrist rotation's items, as steps() shows them, to (a, b).
  Strings turn(const char* g02) const {
    // The angles in the G02 line are the wanted ones times -0.72: 90 becomes -64.80, 30 becomes
    // -21.60 and 60 becomes -43.20. An angle of 0 prints as "-0.00". The whole block goes out as
    // one ETX write.
    return {"WaitStopped:",
            "D0,1",
            "Resp",
            std::string("ETX D0,2\r\nG96\r\nD001\r\n") + g02 + "\r\nG00",
            "Resp",
            "Wait:1.000000",
            "WaitDSEMoveDone:"};
  }
};

TEST_F(DseTest, DropOff) {
  cb.dropOffSlotIndex = 2;
  double drop[3] = {100, 200, 50};
  change(drop, nullptr, 90, 0);
  // Slot index 2 is named 3 in the docking commands, and the -1 beside it is the code for a length
  // direction of +X. The head enters at x = 100 - 18 = 82, y = 110 and then 200, z = 50 + 66 =
  // 116, and leaves 20 further along, at x = 102. No move to the mount point follows, only the
  // rotation back.
  Strings expected = Strings{"(0,0,0)@20"} + turn("G02A-64.80B-0.00") +
                     Strings{"(82,110,116)@20",
                             "(82,200,116)@20",
                             "NO I16 ",
                             "Resp",
                             "WaitNotSPE:51",
                             "/SEN(ABL, 3, -1,   100.0000,  200.0000,   50.0000)",
                             "waitppoll:0",
                             "WaitSPE:51",
                             "D34S1",
                             "WaitForTCString:T,ABL,3,-1",
                             "WaitNotSPE:51",
                             "NO I16 ",
                             "Resp",
                             "waitppoll:0",
                             "(102,110,116)@20"} +
                     turn("G02A-21.60B-43.20");
  EXPECT_EQ(steps(), expected);
  EXPECT_TRUE(
      logged("CMM=CMM1 vec_depth={0.000000, -1.000000, 0.000000},  vec_length={1.000000, "
             "0.000000, 0.000000}, vec_vertical={0.000000, 0.000000, 1.000000}"));
  EXPECT_TRUE(
      logged("CMM=CMM1 Speed=20.000000,  DockingSpeed=5.000000, toolc_normal=0, toolc_length=2"));
  EXPECT_TRUE(ends_done());
  EXPECT_EQ(state().toolchange.bDSEToolChange, 1);
}

TEST_F(DseTest, PickUpWithAndWithoutTheCalibrationTool) {
  struct Case {
    // The calibration tool shifts the moves at the rack by -18 in x: 150 becomes 132 and 130
    // becomes 112. A pick-up enters 20 beside the slot position and leaves at it, the reverse of a
    // drop-off.
    int calibration;
    Strings moves;
  } cases[] = {{1, {"(132,110,116)@20", "(132,200,116)@20", "(112,110,116)@20", "(0,0,0)@20"}},
               {0, {"(150,110,116)@20", "(150,200,116)@20", "(130,110,116)@20", "(0,0,0)@20"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calibration);
    cfg().TCUsingCalibrationTool = static_cast<unsigned char>(c.calibration);
    state().StringList.clear();
    clear_log();
    double pick[3] = {130, 200, 50};
    change(nullptr, pick);
    Strings moves;
    for (const std::string& s : steps())
      if (s.front() == '(') moves.push_back(s);
    EXPECT_EQ(moves, c.moves);
    Strings s = steps();
    EXPECT_NE(std::find(s.begin(), s.end(), "WaitForTCString:T,HOL,1,-1"), s.end());
    // The two parallel-poll waits belong to the drop-off and must not appear in a pick-up alone.
    EXPECT_EQ(std::count(s.begin(), s.end(), "waitppoll:0"), 0);
  }
}

TEST_F(DseTest, SlotNumbersAndTheLengthCode) {
  // Index -1 is still accepted and is sent as slot 0, without a message to the operator; the
  // refusal begins at -2.
  cb.dropOffSlotIndex = -1;
  rack.lengthDirection = 2;
  double drop[3] = {100, 200, 50};
  change(drop, nullptr);
  Strings s = steps();
  EXPECT_NE(std::find(s.begin(), s.end(), "WaitForTCString:T,ABL,0,-1"), s.end());
  EXPECT_TRUE(events(EventKind::OperatorMessage).empty());
}

// A slot index of -2: the operator is told, the request completes once,
// when "ToolChangeDone:" runs after what was already queued.
TEST_F(DseTest, BadSlotCompletesOnce) {
  cb.dropOffSlotIndex = -2;
  double drop[3] = {100, 200, 50};
  change(drop, nullptr);
  EXPECT_TRUE(logged("CMM=CMM1 DSE_change_tool! Bad Slot Number!!"));
  EXPECT_TRUE(stores(&cb).empty());
  auto m = events(EventKind::OperatorMessage);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].text, "Tool change: the host named no slot (index -2); nothing was docked");
  // The slot is checked only after the mount point move and the first rotation have been queued,
  // so these stay in the queue and are followed directly by the completion item.
  Strings s = steps();
  EXPECT_EQ(s.back(), "WaitDSEMoveDone:");  // the rotation back is not queued
  EXPECT_TRUE(ends_done());
  // The sequencer's completion is the only one.
  ctl.answer("D16\r\n", "?_@????????@???????\r\n");
  ctl.answer("D16S2\r\n", "?_@????????@???@???\r\n");
  // A standing answer for reads of ZEISS0 with nothing pending, so that running the queue below
  // does not end in read time-outs.
  ctl.set_idle_reply("ZEISS0", "0,0,0,0,0,0\r\n");
  cfg().MaxDSERotationErr = 0;
  state().bReplyPending = 0;
  // The completion ends the request as refused, with the operator's message.
  struct Heard {
    // The fields keep the last completion heard, and count shows whether there was more than one.
    const void* cb = nullptr;
    int cause = 0, completed = 0, count = 0;
    std::string text;
  } heard;
  // The listener is a plain function pointer, so the lambda captures nothing and gets heard
  // through the user pointer. The text is copied into a std::string, and the new count is worked
  // out before the assignment overwrites the old one.
  vexlink_set_request_end_listener(
      [](const vexlink_request_end* e, void* out) {
        auto* h = static_cast<Heard*>(out);
        *h = {e->call_back, e->cause, e->completed, h->count + 1, e->text};
      },
      &heard);
  // The limit of 400 ticks keeps a stuck queue from hanging the test; the checks below then fail
  // instead.
  for (int i = 0; i < 400 && !state().StringList.empty(); ++i) tick();
  // heard is a local variable, so the listener has to go before the test ends.
  vexlink_set_request_end_listener(nullptr, nullptr);
  EXPECT_TRUE(completed_without_data(&cb));
  EXPECT_EQ(heard.count, 1);
  EXPECT_EQ(heard.cb, &cb);
  EXPECT_EQ(heard.cause, VEXLINK_END_REFUSED);
  EXPECT_EQ(heard.completed, 1);
  EXPECT_EQ(heard.text, "Tool change: the host named no slot (index -2); nothing was docked");
}

// The DSE distances are used as host units: in inches the moves are the
// same numbers as in millimetres.
TEST_F(DseTest, InInchesTheDistancesAreNotConverted) {
  host->interface.unitsFactor = 1.0;
  double drop[3] = {100, 200, 50};
  change(drop, nullptr);
  Strings moves;
  for (const std::string& s : steps())
    if (s.front() == '(') moves.push_back(s);
  EXPECT_EQ(moves,
            (Strings{"(0,0,0)@20", "(82,110,116)@20", "(82,200,116)@20", "(102,110,116)@20"}));
}

TEST_F(DseTest, NeitherPointTurnsTheWristTwice) {
  // Unlike ZEISSTC1, this type makes no mount point move when there is nothing to dock; only the
  // rotation to the given angles and the one back to the reported angles remain.
  change(nullptr, nullptr, 90, 0);
  Strings expected = turn("G02A-64.80B-0.00") + turn("G02A-21.60B-43.20");
  EXPECT_EQ(steps(), expected);
  EXPECT_TRUE(ends_done());
}

// The docking commands name the length direction by its X component,
// truncated: L = (0.99, 0.14, 0) gives 0.
TEST(DseLengthCode, TruncatesTheXComponent) {
  EXPECT_EQ(tc::length_code(Point3D(0.99, 0.14, 0)), 0);
  // The sign is turned round: a length direction of +X gives -1 and one of -X gives 1.
  EXPECT_EQ(tc::length_code(Point3D(1, 0, 0)), -1);
  EXPECT_EQ(tc::length_code(Point3D(-1, 0, 0)), 1);
  EXPECT_EQ(tc::length_code(Point3D(0, 1, 0)), 0);
}

// ---- RDS ----

class RdsTest : public ToolChangeTest {
 protected:
  void SetUp() override {
    ToolChangeTest::SetUp();
    rack.typeName = "ZEISSTC_RDS";
    cfg().RDSHead = 1;
    // The reported angles and the default target angles are both 0, so one turn() serves for the
    // rotation before and the one after the change.
    state().reportedHeadAngles = Point3D(0, 0, 0);
  }
  Strings turn() const {
    return {"WaitStopped:",
            "D0,1",
            "Resp",
            "ETX D0,2\r\nG96\r\nD001\r\nG02A-0.00B-0.00\r\nG00",
            "Resp",
            "Wait:1.000000",
            "WaitRDSMoveDone:"};
  }
};

TEST_F(RdsTest, DropOff) {
  // The head goes in beside the slot at x = 100 - 55 - 90 = -45, on to y = 200 + 75 = 275, across
  // to x = 45 and down to z = 50 - 59 = -9. After the release writes it slides 20 in x, to 65,
  // before it rises, so it is clear of the probe it left behind.
  double drop[3] = {100, 200, 50};
  change(drop, nullptr);
  Strings expected = Strings{"(0,0,0)@20"} + turn() +
                     Strings{"(-45,0,57)@20",
                             "(-45,275,57)@20",
                             "(45,275,57)@20",
                             "(45,275,-9)@20",
                             "M14",
                             "Resp",
                             "M11",
                             "Resp",
                             "M13",
                             "Resp",
                             "pause",
                             "(65,275,-9)@20",
                             "(65,275,57)@20",
                             "(-45,275,57)@20",
                             "(-45,0,57)@20",
                             "(0,0,0)@20",
                             "pause",
                             "(0,0,0)@20",
                             "(0,0,0)@20"} +
                     turn();
  EXPECT_EQ(steps(), expected);
  EXPECT_TRUE(ends_done());
  // The flag covers the queuing only and is back to 0 when the call returns, although nothing has
  // been run yet.
  EXPECT_EQ(state().toolchange.bRDSToolChangeQueuing, 0);
}

TEST_F(RdsTest, PickUp) {
  // The same path mirrored at the slot: the head comes down 20 beside it, at x = 95, slides to 75
  // = 130 - 55, and rises there with the probe.
  double pick[3] = {130, 200, 50};
  change(nullptr, pick);
  Strings expected = Strings{"(0,0,0)@20"} + turn() +
                     Strings{"(-15,0,57)@20",
                             "(-15,275,57)@20",
                             "(95,275,57)@20",
                             "(95,275,-9)@20",
                             "(75,275,-9)@20",
                             "M14",
                             "Resp",
                             "M11",
                             "Resp",
                             "M13",
                             "Resp",
                             "M10",
                             "Resp",
                             "(75,275,57)@20",
                             "M09",
                             "Resp",
                             "pause",
                             "(-15,275,57)@20",
                             "(-15,0,57)@20",
                             "(0,0,0)@20"} +
                     turn();
  EXPECT_EQ(steps(), expected);
}

TEST_F(RdsTest, InInchesAndNeitherPoint) {
  host->interface.unitsFactor = 1.0;
  double drop[3] = {4, 8, 2};
  change(drop, nullptr);
  char want[96];
  // All clearances are converted here, unlike those of the DSE: x = 4 - 145/25.4 = -1.70866 and z
  // = 2 + 7/25.4 = 2.27559. Index 8 is the first move after the mount point and the seven items of
  // the rotation.
  std::snprintf(want, sizeof want, "(%g,0,%g)@20", 4 + (-55 - 90) / 25.4, 2 + 7 / 25.4);
  EXPECT_EQ(steps()[8], want);
  // The first change is still in the queue and the log; without clearing both, steps() would
  // return the two changes together.
  state().StringList.clear();
  clear_log();
  host->interface.unitsFactor = 25.4;
  change(nullptr, nullptr);
  EXPECT_EQ(steps(), Strings{"(0,0,0)@20"} + turn() + Strings{"(0,0,0)@20"} + turn());
}

// ---- a change cut off ----

TEST_F(ToolChangeTest, AbortTellsTheOperatorWhatBecameOfTheSlots) {
  // The indexes 2 and 4 count from 0, while the message to the operator counts from 1 and speaks
  // of slots 3 and 5.
  cb.dropOffSlotIndex = 2;
  cb.pickUpSlotIndex = 4;
  double drop[3] = {100, 200, 50}, pick[3] = {130, 200, 50};
  change(drop, pick);
  // The sequencer gets as far as the put-down.
  StringListT& list = state().StringList;
  while (!list.empty() && list.front() != "TCProgress:put") list.pop_front();
  // If the marker had not been queued, the loop would have emptied the list, and pop_front on an
  // empty list is undefined.
  ASSERT_FALSE(list.empty());
  list.pop_front();
  // Does by hand what running the marker would do, so that the abort finds the put-down done and
  // the pick-up still open.
  tool_change_progress("put");
  AbortQueue("Error 23");
  auto m = events(EventKind::OperatorMessage);
  // The second message is read by index below, so a wrong count must stop the test here.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].text,
            "Tool change interrupted. The probe was put down in slot 3. The probe of slot 5 was "
            "not taken. Check the rack before the next change.");
  // The abort leaves nothing behind: the queue is empty, no request is attached, the change is no
  // longer marked active, and no point has been stored for the call-back.
  EXPECT_TRUE(state().StringList.empty());
  EXPECT_EQ(state().ToolChangeCallBack, nullptr);
  EXPECT_EQ(state().request.bProbeChangeActive, 0);
  EXPECT_TRUE(stores(&cb).empty());
}

}  // namespace
}  // namespace motiontest
