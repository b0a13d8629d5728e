// The operator window's model: points with their deviation, "Last point",
// the progress, the events in words and what a close does.
#include "platform/host/operator_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "driver/host_api/host_services.h"
#include "driver/host_api/request_kinds.h"

namespace {

using vex::host::Event;
using vex::host::EventKind;
using vex::host::NominalFeature;
using vex::host::OperatorWindowModel;
using vex::host::Xyz;
using Args = std::vector<std::string>;

// Turns the words of a feature command into a nominal for the tests below. A refusal fails the
// test with the parser's own reason but does not stop it, so the caller still gets an f, whatever
// state the parser left it in.
NominalFeature feature(const Args& args) {
  NominalFeature f;
  std::string why;
  EXPECT_TRUE(vex::host::parse_feature(args, f, &why)) << why;
  return f;
}

// The deviation is the distance of the ball centre from the surface less the tip radius, positive
// outside the material. At the pole the centre lies 13.5 above the sphere's centre: 13.5 - 12.5 -
// 1.0 = 0. For the plane only the offset along the normal counts: (0, 0.57, 0.76) gives 0.342 +
// 0.608 = 0.95, and less the ball's 1.0 that is -0.05.
TEST(OperatorWindowTest, DeviationOfABallCentreFromASphereAndAPlane) {
  const NominalFeature sphere = feature({"sphere", "100", "100", "-250", "25"});
  // A plane through (0, 0, -300) tilted about X: its normal is (0, 3, 4) / 5.
  const NominalFeature tilted = feature({"plane", "0", "0", "-300", "0", "3", "4"});
  // The square root of 0.5, the X and Y part of a unit vector at 45 degrees. The centre is then
  // 13.49 from the sphere's centre, 0.01 short of the 13.5 that would be on size.
  const double r = std::sqrt(0.5 * 0.5 * 2);
  struct Case {
    const char* name;
    const NominalFeature* f;
    Xyz centre;
    double tipRadius, expected;
  } cases[] = {
      {"pole, 1 mm ball, on size", &sphere, {100, 100, -236.5}, 1.0, 0.0},
      {"equator, 0.02 mm large", &sphere, {113.52, 100, -250}, 1.0, 0.02},
      {"45 degrees, small", &sphere, {100 + 13.49 * r, 100 + 13.49 * r, -250}, 1.0, -0.01},
      {"no ball", &sphere, {100, 100, -237.5}, 0.0, 0.0},
      {"plane, ball on it", &tilted, {0, 0.6, -299.2}, 1.0, 0.0},
      {"plane, 0.05 mm below", &tilted, {0, 0.57, -299.24}, 1.0, -0.05},
      {"plane, away along it", &tilted, {500, 400.6, -299.2 - 300}, 1.0, 0.0},
  };
  for (const auto& c : cases) {
    auto d = vex::host::deviation(*c.f, c.centre, c.tipRadius);
    // Must be an ASSERT: the next line dereferences d.
    ASSERT_TRUE(d.has_value()) << c.name;
    EXPECT_NEAR(*d, c.expected, 1e-9) << c.name;
  }
  // A bore carries no nominal numbers, so there is nothing to measure against and the result is
  // empty rather than 0.
  EXPECT_FALSE(vex::host::deviation(feature({"bore"}), {1, 2, 3}, 1.0).has_value());
}

// No arguments at all, or a bare feature name, is accepted as a feature without a nominal.
// Argument numbers in the messages count from 1 and include the shape's name, which makes the 'x'
// in "sphere 1 2 x 4" argument 4.
TEST(OperatorWindowTest, ANominalIsAStatedSphereOrPlane) {
  struct Case {
    Args args;
    const char* why;  // empty: accepted
  } cases[] = {
      {{}, ""},
      {{"bore"}, ""},
      {{"sphere", "1", "2", "3", "25"}, ""},
      {{"plane", "0", "0", "-300", "0", "0", "2"}, ""},
      {{"sphere", "1", "2", "3"}, "a nominal sphere is X Y Z D"},
      {{"sphere", "1", "2", "3", "0"}, "the sphere's diameter must be above 0"},
      {{"sphere", "1", "2", "x", "4"}, "argument 4 ('x') is not a number"},
      {{"plane", "0", "0", "0", "0", "0", "0"}, "the plane's normal I J K must not be zero"},
      {{"plane", "0", "0", "0", "0", "1"}, "a nominal plane is X Y Z I J K"},
      {{"bore", "1", "2"}, "only a sphere (X Y Z D) or a plane (X Y Z I J K) takes a nominal"},
  };
  for (const auto& c : cases) {
    NominalFeature f;
    std::string why;
    // An empty expected message stands for acceptance, so a single column drives both checks: the
    // return value here and, below, that why stays empty on success.
    EXPECT_EQ(vex::host::parse_feature(c.args, f, &why), *c.why == 0) << c.why;
    EXPECT_EQ(why, c.why);
  }
  // The normal may be given at any length and is stored as a unit vector: (0, 0, 2) becomes (0, 0,
  // 1). Without that scaling, distances along it would come out doubled.
  NominalFeature plane = feature({"plane", "0", "0", "-300", "0", "0", "2"});
  EXPECT_EQ(plane.shape, NominalFeature::Shape::Plane);
  EXPECT_EQ(plane.normal, (Xyz{0, 0, 1}));
}

// Builds the completion of a request. The id carries the request kind, by which the model tells a
// probed point from the answer to a move, and an empty xyz stands for a completion without data.
Event store_point(int kind, std::optional<Xyz> xyz) {
  Event e;
  e.kind = EventKind::StorePoint;
  e.id = kind;
  e.xyz = xyz;
  return e;
}

// Feeds the model what a running script would: run() starts a command, the tests then pass in its
// events by hand and, where it matters, finish it. Times are plain numbers given by the test, so
// no clock is involved.
struct OperatorWindowModelTest : ::testing::Test {
  OperatorWindowModel m;
  // Splits the text at single spaces; the first piece fills the empty name and later ones are
  // added to args. Two spaces in a row would produce an empty argument, so the scripts here use
  // one. The whole text goes along too, as it is what the table shows as the command.
  void run(const std::string& text, int64_t ms = 0) {
    Args args;
    std::string name;
    size_t i = 0;
    while (i < text.size()) {
      size_t end = text.find(' ', i);
      if (end == std::string::npos) end = text.size();
      (name.empty() ? name : args.emplace_back()) = text.substr(i, end - i);
      i = end + 1;
    }
    m.command_started(name, args, text, ms);
  }
};

TEST_F(OperatorWindowModelTest, PointsTableHoldsTheHitsWithTheirCommandTipAndDeviation) {
  m.set_command_total(9);
  // A known total alone shows nothing; the progress appears with the first command.
  EXPECT_EQ(m.progress_text(), "");
  run("tip T1 2.0");
  run("feature sphere 100 100 -250 25");
  run("move 100 100 -227.5 50");
  // A move completes without a point and must not add a row.
  m.on_event(store_point(kKindMove, std::nullopt), 100);
  run("measure 100 100 -237.5 0 0 2", 200);
  m.on_event(store_point(kKindMeasure, Xyz{100, 100, -236.49}), 1250);
  m.command_finished(0);
  // Neither the readout nor the position answer that follows adds a row, although both carry
  // coordinates.
  run("position");
  Event readout;
  readout.kind = EventKind::UpdateReadouts;
  readout.xyz = Xyz{1, 2, 3};
  m.on_event(readout, 1300);
  m.on_event(store_point(kKindPosition, Xyz{100, 100, -227.5}), 1400);
  // A feature command without arguments ends the sphere, so the next hit has no feature name and
  // no deviation.
  run("feature");
  run("measure 40 40 -300 0 0 1");
  Event hit = store_point(kKindMeasure, Xyz{40, 40, -299});
  hit.ijk = Xyz{0, 0.6, 0.8};  // a vector of the driver's goes before the command's
  m.on_event(hit, 65432);
  // Counts commands started, not points: tip, feature, move, measure, position, feature and
  // measure make 7.
  EXPECT_EQ(m.progress_text(), "command 7 of 9");

  ASSERT_EQ(m.points().size(), 2u);
  const auto& p = m.points()[0];
  EXPECT_EQ(p.number, 1);
  EXPECT_EQ(p.command, "measure 100 100 -237.5 0 0 2");
  EXPECT_EQ(p.xyz, (Xyz{100, 100, -236.49}));
  // The hit brought no vector of its own, so the command's 0 0 2 is used, scaled to length 1.
  EXPECT_EQ(p.ijk, (Xyz{0, 0, 1}));
  EXPECT_EQ(p.tip, "T1");
  EXPECT_EQ(p.timeMs, 1250);
  EXPECT_EQ(p.feature, "sphere");
  ASSERT_TRUE(p.deviation.has_value());
  // The centre is 13.51 above the sphere's centre; less the radius 12.5 and half the tip's
  // diameter of 2.0, that leaves 0.01.
  EXPECT_NEAR(*p.deviation, 0.01, 1e-9);
  EXPECT_FALSE(m.points()[1].deviation.has_value());
  EXPECT_EQ(m.last_point_text(), "40.0000  40.0000  -299.0000");
  // Times are written in seconds, 65432 ms as 65.432, and a point without a feature keeps its last
  // two columns empty so that each row has the same number of fields.
  EXPECT_EQ(m.csv(),
            "number,command,x,y,z,i,j,k,tip,time_s,feature,deviation\n"
            "1,measure 100 100 -237.5 0 0 2,100.0000,100.0000,-236.4900,0.000000,0.000000,"
            "1.000000,T1,1.250,sphere,0.0100\n"
            "2,measure 40 40 -300 0 0 1,40.0000,40.0000,-299.0000,0.000000,0.600000,0.800000,"
            "T1,65.432,,\n");
  // The bare feature command that ended the sphere adds no entry of its own.
  ASSERT_EQ(m.features().size(), 1u);
  EXPECT_EQ(m.features()[0].shape, NominalFeature::Shape::Sphere);
}

// Readouts and the answers of moves and position requests never replace
// the last probed point.
TEST_F(OperatorWindowModelTest, LastPointIsTheLastProbedPoint) {
  EXPECT_EQ(m.last_point_text(), "-");
  run("manual_hit");
  m.on_event(store_point(kKindManualHit, Xyz{1, 2, 3}), 0);
  EXPECT_EQ(m.last_point_text(), "1.0000  2.0000  3.0000");
  // A manual hit may also arrive as its own event kind, without a StorePoint, and counts as a
  // probed point.
  Event manual;
  manual.kind = EventKind::AddManualHit;
  manual.xyz = Xyz{4, 5, 6};
  m.on_event(manual, 0);
  for (int kind : {kKindMove, kKindPosition, kKindCircle, kKindManual})
    m.on_event(store_point(kind, Xyz{100, 100, -150}), 0);
  m.on_event(store_point(kKindMeasure, std::nullopt), 0);  // completed without data
  EXPECT_EQ(m.last_point_text(), "4.0000  5.0000  6.0000");
  EXPECT_EQ(m.points().size(), 2u);
}

// The count runs on without a total, and a total that arrives late is applied to the count already
// reached.
TEST_F(OperatorWindowModelTest, ProgressWithAndWithoutATotal) {
  run("init");
  EXPECT_EQ(m.progress_text(), "command 1");
  run("version");
  EXPECT_EQ(m.progress_text(), "command 2");
  m.set_command_total(57);
  EXPECT_EQ(m.progress_text(), "command 2 of 57");
}

TEST_F(OperatorWindowModelTest, EventsInWordsAndTheStatusThatSaysSomething) {
  Event status;
  status.kind = EventKind::StatusMessage;
  status.text = "Homing in progress...";
  m.on_event(status, 1500);
  m.on_event(status, 1600);  // a repeat says nothing new
  EXPECT_EQ(m.status(), "Homing in progress...");
  // A blank text empties the status but adds no row, which is why the expected list has just one
  // Status line.
  status.text = " ";  // the driver clears its status line
  m.on_event(status, 1700);
  EXPECT_EQ(m.status(), "");
  Event box;
  box.kind = EventKind::MessageBox;
  box.text = "Home the machine now?";
  // The first number selects the kind of box. With 1 it is listed as a question and the declined
  // result reads (No); with 0 below it is a message that reads (OK), although box.result still
  // holds the same value.
  box.ints = {1, 0, 0};
  box.result = kHostButtonDeclined;
  m.on_event(box, 2000);
  box.ints = {0, 0, 0};
  box.text = "Volumetric compensation could not be initialised.";
  m.on_event(box, 2001);
  Event op;
  op.kind = EventKind::OperatorMessage;
  op.text = "Error: the probe missed the part";
  m.on_event(op, 3000);
  m.on_line(
      R"({"event":"error","command":"measure","line":5,"text":"measure: \"x\" caf\u00e9 \ud83d\ude00"})",
      4000);
  m.on_line(R"({"event":"note","text":"Probing the sphere"})", 5000);
  // A readouts line and a line that is not JSON are both passed over without a row.
  m.on_line(R"({"event":"readouts","xyz":[1,2,3]})", 5001);
  m.on_line("not json", 5002);
  run("measure 1 2 3 0 0 1");
  m.on_event(store_point(kKindMeasure, Xyz{1, 2, 3.5}), 6000);

  std::vector<std::string> rows;
  for (const auto& e : m.events())
    rows.push_back(vex::host::clock_text(e.timeMs) + " " + e.kind + ": " + e.text);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "1.500 s Status: Homing in progress...",
                      "2.000 s Question: Home the machine now? (No)",
                      "2.001 s Message: Volumetric compensation could not be initialised. (OK)",
                      "3.000 s Operator: Error: the probe missed the part",
                      "4.000 s Error: measure: \"x\" caf\xc3\xa9 \xf0\x9f\x98\x80",
                      "5.000 s Note: Probing the sphere",
                      "6.000 s Point: Point 1 measured at 1.0000  2.0000  3.5000",
                  }));
}

// What counts is whether a command is between its start and its finish. In the gap before the next
// one, nothing is running that a close would have to stop.
TEST_F(OperatorWindowModelTest, ClosingEndsTheHostUnlessACommandIsRunning) {
  EXPECT_EQ(m.close_action(), OperatorWindowModel::CloseAction::End);
  run("move 1 2 3");
  EXPECT_EQ(m.close_action(), OperatorWindowModel::CloseAction::StopMachine);
  m.command_finished(0);  // waiting for the next command
  EXPECT_EQ(m.close_action(), OperatorWindowModel::CloseAction::End);
  run("measure 1 2 3 0 0 1");
  EXPECT_EQ(m.close_action(), OperatorWindowModel::CloseAction::StopMachine);
  m.command_finished(0);
  m.commands_done();
  EXPECT_EQ(m.close_action(), OperatorWindowModel::CloseAction::End);
}

// The position display through a script: readouts are live for a moment;
// hits and position reads give the machine position (the driver's, not the
// tip centre the table shows), a move that ends without an error its end
// point less the tip's offset, and a failed command leaves it where it was.
TEST_F(OperatorWindowModelTest, PositionDisplayFollowsWhatTheHostLearns) {
  EXPECT_FALSE(m.position().has_value());
  EXPECT_EQ(m.position_note(0), "");
  Event readout;
  readout.kind = EventKind::UpdateReadouts;
  readout.xyz = Xyz{1, 2, 3};
  const std::string error = R"({"event":"error","command":"x","line":1,"text":"x"})";
  // The steps share one model and run in order, so each expected position builds on the one
  // before; moving or removing a step changes those after it.
  struct Step {
    const char* what;
    std::function<void()> act;
    int64_t at;  // when the note is read
    Xyz xyz;
    const char* note;
  } steps[] = {
      {"readout", [&] { m.on_machine_event(readout, 0); }, 1000, {1, 2, 3}, "live readout"},
      {"old readout", [] {}, 1001, {1, 2, 3}, "last known: readout at 0.000 s"},
      {"tip with an offset",
       [&] {
         // The last argument is the tip's offset. Selecting a tip leaves the displayed position
         // alone; the offset shows in the next move, where 30 - 10 gives Z 20.
         run("tip T2 4 0 0 0,0,10");
         m.command_finished(1100);
       },
       1100,
       {1, 2, 3},
       "last known: readout at 0.000 s"},
      {"move",
       [&] {
         run("move 10 20 30 50");
         m.command_finished(2000);
       },
       2000,
       {10, 20, 20},
       "last known: move at 2.000 s"},
      {"relative move",
       [&] {
         // Added to the last known position, (10, 20, 20) + (1, 0, -5), without taking the offset
         // off a second time.
         run("rmove 1 0 -5");
         m.command_finished(2100);
       },
       2100,
       {11, 20, 15},
       "last known: move at 2.100 s"},
      {"failed move",
       [&] {
         run("move 50 50 50");
         // The error line has to come between the start and the finish of the command: it is what
         // makes the finish count as a failure.
         m.on_line(error, 2200);
         m.command_finished(2200);
       },
       2200,
       {11, 20, 15},
       "last known: move at 2.100 s"},
      {"failed tip, then a move",
       [&] {
         // A tip command that fails must leave the earlier offset in force: the move to 0 0 0 ends
         // at Z -10, not -99.
         run("tip T3 1 0 0 0,0,99");
         m.on_line(error, 2300);
         m.command_finished(2300);
         run("move 0 0 0");
         m.command_finished(2400);
       },
       2400,
       {0, 0, -10},
       "last known: move at 2.400 s"},
      {"hit",
       [&] {
         run("measure 40 40 -300 0 0 1");
         // The same hit is reported twice: on_event gets the tip centre for the table,
         // on_machine_event the machine position, here 10 lower by the tip's offset. The display
         // must take the second.
         m.on_event(store_point(kKindMeasure, Xyz{40, 40, -289}), 3000);
         m.on_machine_event(store_point(kKindMeasure, Xyz{40, 40, -299}), 3000);
         m.command_finished(3000);
       },
       3000,
       {40, 40, -299},
       "last known: point 1 at 3.000 s"},
      {"position read",
       [&] {
         run("position");
         m.on_machine_event(store_point(kKindPosition, Xyz{5, 6, 7}), 3500);
         m.on_machine_event(store_point(kKindMove, std::nullopt), 3600);  // no data: no change
         m.command_finished(3600);
       },
       3600,
       {5, 6, 7},
       "last known: position read at 3.500 s"},
      {"new readout", [&] { m.on_machine_event(readout, 4000); }, 4000, {1, 2, 3}, "live readout"},
  };
  for (const Step& s : steps) {
    s.act();
    ASSERT_TRUE(m.position().has_value()) << s.what;
    EXPECT_EQ(m.position()->xyz, s.xyz) << s.what;
    EXPECT_EQ(m.position_note(s.at), s.note) << s.what;
    EXPECT_EQ(m.position_live(s.at), std::string(s.note) == "live readout") << s.what;
  }
  // The table kept -289 from on_event; neither the machine's -299 nor the later position read and
  // readout touched it.
  EXPECT_EQ(m.last_point_text(), "40.0000  40.0000  -289.0000");  // the table's frame
}

}  // namespace
