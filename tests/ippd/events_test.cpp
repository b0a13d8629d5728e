// The session model over a stand-in machine: events while the user is
// enabled (manual hits, keys, errors), the move-report daemon, properties
// with their limits, and tool changes that only turn the head.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/vexlink-ippd/session.h"
#include "driver/host_api/clock.h"

namespace {

using ippd::Done;
using ippd::Outcome;
using ippd::Vec3;

// Answers every request at once; records what it was asked.
class FakeMachine : public ippd::Machine {
 public:
  bool started() const override { return started_; }
  // The flag is set before the callback runs, so whatever the callback triggers already finds the
  // machine started.
  void start(Done d) override {
    started_ = true;
    d(Outcome{});
  }
  // The target becomes the position before completion is signalled, so a move takes no time. The
  // speed is recorded through std::to_string with six decimals, as in "move 413.000000".
  void move(const Vec3& xyz, double speed, double, Done d) override {
    calls.push_back("move " + std::to_string(speed));
    at = xyz;
    d(Outcome{});
  }
  // Completes with a default Outcome, neither moving the machine nor leaving a record in calls.
  void measure(const Vec3&, const Vec3&, double, double, double, double, double, Done d) override {
    d(Outcome{});
  }
  void position(Done d) override {
    Outcome o;
    o.xyz = at;
    d(o);
  }
  void rotary(double, double, Done d) override { d(Outcome{}); }
  // Angles are cut to whole degrees in the record: 90.0 gives "head 90 0", but 52.5 would read as
  // 52.
  void head(double a, double b, Done d) override {
    calls.push_back("head " + std::to_string(int(a)) + " " + std::to_string(int(b)));
    d(Outcome{});
  }
  void change_tool(const ippd::ToolChangeRequest&, Done d) override {
    calls.push_back("change");
    d(Outcome{});
  }
  void manual(Done d) override {
    calls.push_back("manual");
    d(Outcome{});
  }
  void stop() override { calls.push_back("stop"); }
  // Keeps the name and drops the offsets. It adds nothing to calls, so a head turn stays the last
  // entry when the tip is set after it.
  void set_tip(const std::string& name, double, double, double) override { tip = name; }
  bool has_rotary_table() const override { return false; }
  // A head but no tool changer: a change to a tool at other angles can then be met by head()
  // alone.
  bool has_head() const override { return true; }
  bool has_tool_changer() const override { return false; }
  std::optional<Vec3> readout() const override { return at; }

  bool started_ = false;
  Vec3 at{0, 0, 0};
  std::vector<std::string> calls;
  std::string tip;
};

// Runs a session with no network or waiting: the machine answers inside the call and time passes
// only through advance_ms, so results can be compared exactly as soon as a call returns.
class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    // Switched before the session is built, so that it never sees real time.
    vex::clock::use_virtual(true);
    ippd::ToolTable tools = ippd::sim_tools(ippd::default_params(0));
    std::string why;
    ASSERT_TRUE(ippd::parse_tool_table("tool P90 3 90 0\n", tools, &why)) << why;
    session = std::make_unique<ippd::Session>(machine, tools, ippd::SessionConfig{});
    session->connect([this](const std::string& l) { out.push_back(l); });
    run("00001 StartSession()");
    run("00002 Home()");
    // Drops the replies to the two opening commands, so each test starts with an empty record.
    out.clear();
  }
  // The clock setting is global and would otherwise carry over into later tests.
  void TearDown() override { vex::clock::use_virtual(false); }
  // Returns just the lines this command added. They also stay in out, so a test that compares out
  // as a whole must clear it first or expect the reply there too.
  std::vector<std::string> run(const std::string& line) {
    // An index, not an iterator, because the lines appended below may reallocate the vector.
    size_t from = out.size();
    session->on_line(line);
    return {out.begin() + static_cast<long>(from), out.end()};
  }
  using Lines = std::vector<std::string>;

  // Declared before the session that uses it, and so destroyed after it.
  FakeMachine machine;
  std::unique_ptr<ippd::Session> session;
  std::vector<std::string> out;
};

TEST_F(Events, ManualHitsAndKeysOnlyWhileTheUserIsEnabled) {
  Outcome hit;
  hit.xyz = Vec3{10, 20, 31};
  hit.ijk = Vec3{0, 0, 2};
  machine.on_manual_hit(hit);
  machine.on_key("Done");
  EXPECT_TRUE(out.empty());
  run("00003 EnableUser()");
  // Removes the reply to EnableUser, leaving the events alone to compare.
  out.clear();
  machine.on_manual_hit(hit);
  machine.on_key("Done");
  // The tool centre as the machine latched it.
  EXPECT_EQ(out, (Lines{"E0000 # PtMeas(X(10.0000), Y(20.0000), Z(31.0000))",
                        "E0000 # KeyPress(\"Done\")"}));
}

TEST_F(Events, MachineErrorWithoutARequestIsAnEventAndAnErrorState) {
  machine.on_error(503);
  // With no command to answer, the line carries the tag E0000 and an empty method name.
  EXPECT_EQ(out, (Lines{"E0000 ! Error(9, 0503, \"\", \"Controller communications failure\")"}));
  EXPECT_EQ(run("E0004 GetErrStatusE()"), (Lines{"E0004 &", "E0004 # ErrStatus(1)", "E0004 %"}));
}

TEST_F(Events, MoveReportDaemonUntilStopped) {
  // The out-of-range argument draws an error of severity 1, yet the daemon starts: the period is
  // raised to 0.1 s instead of being refused.
  EXPECT_EQ(run("E0003 OnMoveReportE(Time(0.05), Dis(0), X(), Z())"),
            (Lines{"E0003 &",
                   "E0003 ! Error(1, 0504, \"OnMoveReportE\", "
                   "\"Argument out of range\")",
                   "E0003 %"}));
  out.clear();
  machine.at = Vec3{1, 2, 3};
  // The first tick reports at once; the period counts from here.
  session->tick();
  vex::clock::advance_ms(50);
  machine.at = Vec3{1, 2, 4};
  session->tick();  // sooner than 0.1 s: nothing
  // Now 110 ms after the first report, past the 100 ms minimum.
  vex::clock::advance_ms(60);
  session->tick();
  vex::clock::advance_ms(200);
  session->tick();  // standing still: the time is up all the same
  EXPECT_EQ(out, (Lines{"E0003 # X(1.0000), Z(3.0000)", "E0003 # X(1.0000), Z(4.0000)",
                        "E0003 # X(1.0000), Z(4.0000)"}));
  // The daemon completed when it started: its stop sends nothing of its own.
  EXPECT_EQ(run("00005 StopDaemon(E0003)"), (Lines{"00005 &", "00005 %"}));
  // The first stop removed the daemon, so the same name is now unknown.
  EXPECT_EQ(run("00006 StopDaemon(E0003)"),
            (Lines{"00006 &", "00006 ! Error(2, 0513, \"StopDaemon\", \"Daemon does not exist\")",
                   "00006 %"}));
}

TEST_F(Events, AHugeReportPeriodReportsOnce) {
  // Both values are finite and accepted without error, although 1e308 s expressed in milliseconds
  // would exceed a double.
  EXPECT_EQ(run("E0003 OnMoveReportE(Time(1e308), Dis(1e308), X())"),
            (Lines{"E0003 &", "E0003 %"}));
  session->tick();
  machine.at = Vec3{5, 0, 0};
  // A whole day and a 5 mm move still bring no second report.
  vex::clock::advance_ms(86400000);
  session->tick();
  EXPECT_EQ(out, (Lines{"E0003 &", "E0003 %", "E0003 # X(0.0000)"}));
}

TEST_F(Events, AToolChangeIsReportedAsAMove) {
  run("E0003 OnMoveReportE(Time(60), X())");
  session->tick();
  vex::clock::advance_ms(1000);
  session->tick();
  EXPECT_EQ(out, (Lines{"E0003 &", "E0003 %", "E0003 # X(0.0000)"}));
  out.clear();
  run("00004 ChangeTool(\"P90\")");
  session->tick();
  // The position is unchanged and only 1 s of the 60 s period has passed, so the second report
  // comes from the tool change.
  EXPECT_EQ(out, (Lines{"00004 &", "00004 %", "E0003 # X(0.0000)"}));
}

TEST_F(Events, SpeedsAreClampedToTheirLimitsAndUsed) {
  EXPECT_EQ(run("00003 GetProp(Tool.GoToPar.Speed.Max())"),
            (Lines{"00003 &", "00003 # Tool.GoToPar.Speed.Max(413.0000)", "00003 %"}));
  // Severity 1 again: the value is clamped to 413 and stored, and the GoTo below runs without the
  // error being cleared.
  EXPECT_EQ(run("00004 SetProp(Tool.GoToPar.Speed(5000))"),
            (Lines{"00004 &", "00004 ! Error(1, 0504, \"SetProp\", \"Argument out of range\")",
                   "00004 %"}));
  EXPECT_EQ(run("00005 GetProp(Tool.GoToPar.Speed())"),
            (Lines{"00005 &", "00005 # Tool.GoToPar.Speed(413.0000)", "00005 %"}));
  run("00006 GoTo(X(1))");
  EXPECT_EQ(machine.calls.back(), "move 413.000000");
  // The limit itself can be read but not set.
  EXPECT_EQ(run("00007 SetProp(Tool.GoToPar.Speed.Max(1))"),
            (Lines{"00007 &", "00007 ! Error(3, 0510, \"SetProp\", \"Bad property\")", "00007 %"}));
}

TEST_F(Events, EnumPropListsTheChildren) {
  // Each child appears twice, first as a number and then as a property with entries of its own,
  // such as the Max read from a speed.
  EXPECT_EQ(
      run("00003 EnumProp(Tool.PtMeasPar())"),
      (Lines{"00003 &", "00003 # \"Speed\", \"Number\"", "00003 # \"Accel\", \"Number\"",
             "00003 # \"Approach\", \"Number\"", "00003 # \"Search\", \"Number\"",
             "00003 # \"Retract\", \"Number\"", "00003 # \"Speed\", \"Property\"",
             "00003 # \"Accel\", \"Property\"", "00003 # \"Approach\", \"Property\"",
             "00003 # \"Search\", \"Property\"", "00003 # \"Retract\", \"Property\"", "00003 %"}));
}

// Without a travel to check against, a transformation that carries a target
// past what a double holds still never reaches the machine.
TEST_F(Events, TargetOverflowingInTheTransformationIsRefused) {
  // Each number fits a double, but origin plus target is 3.4e308, beyond the largest double of
  // about 1.8e308.
  run("00003 SetCsyTransformation(PartCsy, 1.7e308, 0, 0, 0, 0, 0)");
  run("00004 SetCoordSystem(PartCsy)");
  // Emptied so that the final check speaks for the GoTo alone.
  machine.calls.clear();
  EXPECT_EQ(run("00005 GoTo(X(1.7e308), Y(0), Z(0))"),
            (Lines{"00005 &",
                   "00005 ! Error(3, 1008, \"GoTo\", \"Target position out of machine volume\")",
                   "00005 %"}));
  EXPECT_TRUE(machine.calls.empty());
}

TEST_F(Events, ChangeToolTurnsTheHeadWhenOnlyTheAnglesDiffer) {
  EXPECT_EQ(run("00003 ChangeTool(\"P90\")"), (Lines{"00003 &", "00003 %"}));
  // The last call is the head turn, with no "change" after it.
  EXPECT_EQ(machine.calls.back(), "head 90 0");
  EXPECT_EQ(machine.tip, "P90");
  EXPECT_EQ(run("00004 GetProp(Tool.Name())"),
            (Lines{"00004 &", "00004 # Tool.Name(\"P90\")", "00004 %"}));
  EXPECT_EQ(run("00005 Get(Tool.A(), Tool.B())"),
            (Lines{"00005 &", "00005 # Tool.A(90.0000), Tool.B(0.0000)", "00005 %"}));
}

}  // namespace
