// DSE and RDS wrists turned through the controller: the queued rotation, the
// angle check of a DSE wrist, and which reply ends a rotation on which link.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "driver/heads/ph9.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/driver_extras.h"
#include "driver/host_api/request_kinds.h"
#include "driver/profile/profile.h"
#include "tests/motion/motion_fixture.h"
#include "tests/support/heard_ends.h"

namespace motiontest {
namespace {

// A wrist value times this factor gives degrees, so commanding an angle divides by it: 90 /
// -1.38888 = -64.80 and -45 / -1.38888 = 32.40, the A and B of most G02 lines expected below.
constexpr double kUnitsToDegrees = -1.38888;  // the controller's wrist units

// A six-value position reply that converts to the wrist angles (a, b).
std::string angles_reply(double a, double b) {
  char text[160];
  // B is the fourth value and A the fifth, the reverse of the parameter order. Seventeen
  // significant digits let a double survive the trip through text, so the tests can compare angles
  // to 1e-9.
  std::snprintf(text, sizeof text, "0,0,0,%.17g,%.17g,0\r\n", b / kUnitsToDegrees,
                a / kUnitsToDegrees);
  return text;
}

// What the conversion makes of angle a, as the driver computes it.
double reconverted(double a) {
  double v = 0;
  // The offset 6 skips "0,0,0,", then the format discards the fourth value (B) and reads the fifth
  // (A). Going through the same text and the same multiplication reproduces the rounding, which a
  // test of exact equality depends on.
  std::sscanf(angles_reply(a, 0).c_str() + 6, "%*f,%lf", &v);
  return v * kUnitsToDegrees;
}

// Drives wrist rotations with a tip commanded to A 90, B -45. A test either lets tick() work
// through the queue or empties the queue and calls the completion check itself.
class WristTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    tip.name = "T1";
    tip.angleA = 90;
    tip.angleB = -45;
  }
  // Queues the rotation and then clears the log, so that later log checks see only what happens
  // after the move was requested.
  void start(CKLVinterface* callBack) {
    driver_move_ph9(callBack, &tip);
    clear_log();
  }
  // The sequencer's turn, as a tick gives it.
  void release() { state().bReplyPending = 0; }

  CKLVtip_data tip;
  CKLVinterface cb{kKindHeadTurn};
};

struct QueueCase {
  const char* name;
  int dse, rds, useCmm, rs232, dcc;
  const char* command;   // the rotation command's G02 line
  const char* waitItem;  // null: none
  bool manualAfter;
};

// Each case checks the exact queue contents right after the move request, before any tick has run,
// so nothing has been sent or completed yet.
class WristQueue : public WristTest, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(WristQueue, RotationIsQueuedAsTheConfigurationWants) {
  const QueueCase& q = GetParam();
  Settings& c = cfg();
  c.DSEHead = static_cast<unsigned char>(q.dse);
  c.RDSHead = static_cast<unsigned char>(q.rds);
  c.UseCmmForPH9 = static_cast<unsigned char>(q.useCmm);
  c.RS232CMM = q.rs232;
  state().dcc = q.dcc;
  driver_move_ph9(&cb, &tip);
  // Every configuration shares this prefix: wait for standstill, the D0,1 write, the rotation
  // block, then a wait of 1.000000. Only the signs in the G02 line and the items after the wait
  // depend on the case.
  Strings expected = I("WaitStopped:") + Wr("D0,1\r\n") +
                     Er(std::string("D0,2\r\nG96\r\nD001\r\n") + q.command + "\r\nG00\r\n") +
                     Wait("1.000000");
  if (q.waitItem) expected = expected + I(q.waitItem);
  if (q.manualAfter) expected = expected + I("GoManual:") + Wr("D2\r\n");
  EXPECT_EQ(items(), expected);
  EXPECT_EQ(state().OperationState, kOpHeadMove);
  EXPECT_EQ(state().CurrentCallBack, &cb);
  // The commanded angles stay in degrees with the caller's signs, even where UseCmmForPH9 turns
  // the signs in the G02 line. The DSE check later compares reported angles with these values.
  EXPECT_EQ(state().commandedHeadAngles.x, 90);
  EXPECT_EQ(state().commandedHeadAngles.y, -45);
  EXPECT_TRUE(stores(&cb).empty());
  EXPECT_EQ(count_logged(std::string("CMM=CMM1 a,b send=90.000000,-45.000000. dcc=") +
                         std::to_string(q.dcc)),
            1);
}

// The cases differ in few settings at a time. With UseCmmForPH9 the angles go out as 64.80 and
// -32.40 instead of -64.80 and 32.40; with both wrists configured the DSE wait is chosen; with dcc
// 0 the queue ends by going back to manual. RS-232 without UseCmmForPH9 queues no wait item for
// the wrist.
INSTANTIATE_TEST_SUITE_P(
    Configurations, WristQueue,
    ::testing::Values(
        QueueCase{"DseGpib", 1, 0, 0, 0, 1, "G02A-64.80B32.40", "WaitDSEMoveDone:", false},
        QueueCase{"RdsGpib", 0, 1, 0, 0, 1, "G02A-64.80B32.40", "WaitRDSMoveDone:", false},
        QueueCase{"UseCmmTurnsTheSign", 0, 1, 1, 0, 1, "G02A64.80B-32.40",
                  "WaitRDSMoveDone:", false},
        QueueCase{"BothWristsWaitAsDse", 1, 1, 0, 0, 1, "G02A-64.80B32.40",
                  "WaitDSEMoveDone:", false},
        QueueCase{"ManualModeGoesBackToManual", 1, 0, 0, 0, 0, "G02A-64.80B32.40",
                  "WaitDSEMoveDone:", true},
        QueueCase{"Rs232WithoutUseCmmOnlyWaits", 0, 1, 0, 1, 1, "G02A-64.80B32.40", nullptr, false},
        QueueCase{"Rs232WithUseCmmWaits", 0, 1, 1, 1, 1, "G02A64.80B-32.40",
                  "WaitRDSMoveDone:", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct CheckCase {
  const char* name;
  double a, b;   // reported
  double limit;  // MaxDSERotationErr; negative: exactly the A difference
  bool accepted;
  const char* diffs;  // the refusal's diff1, diff2
};

class DseCheck : public WristTest, public ::testing::WithParamInterface<CheckCase> {};

// Over GPIB: standstill in the second status form, then the angles read
// with "D17" are held against the commanded ones.
TEST_P(DseCheck, ReportedAnglesAreHeldAgainstTheCommandedOnes) {
  const CheckCase& k = GetParam();
  cfg().DSEHead = 1;
  // A negative limit asks for a threshold bit for bit equal to the A difference the driver will
  // compute. Writing 2.0 for a reported 88 could miss equality by a rounding error and test the
  // wrong side of the comparison.
  cfg().MaxDSERotationErr = k.limit >= 0 ? k.limit : std::fabs(90 - reconverted(k.a));
  // Commanding B as 0 makes the B difference simply the negated reported value: a reported 3.0
  // gives diff2=-3.000000.
  tip.angleB = 0;
  start(&cb);
  // The queued items are dropped because the test calls wrist_dse_done() directly, with both
  // controller answers prepared below.
  state().StringList.clear();
  release();
  ctl.answer("D16S2\r\n", "?_@????????@???@???\r\n");
  ctl.answer("D17\r\n", angles_reply(k.a, k.b));
  EXPECT_EQ(wrist_dse_done(), k.accepted);
  // The reported angles are stored whether or not they are accepted, so a refusal still leaves the
  // last reading in the state.
  EXPECT_NEAR(state().reportedHeadAngles.x, k.a, 1e-9);
  EXPECT_NEAR(state().reportedHeadAngles.y, k.b, 1e-9);
  if (k.accepted) {
    EXPECT_TRUE(logged("CMM=CMM1 DSE head rotation complete"));
    auto s = stores(&cb);
    ASSERT_EQ(s.size(), 1u);
    ASSERT_TRUE(s[0].ab);
    EXPECT_NEAR((*s[0].ab)[0], k.a, 1e-9);
    EXPECT_EQ(state().OperationState, kOpIdle);
    EXPECT_EQ(state().CurrentCallBack, nullptr);
    return;
  }
  // A refusal leaves the operation running and the request uncompleted; the log carries both
  // differences as commanded minus reported.
  EXPECT_TRUE(stores(&cb).empty());
  EXPECT_EQ(state().OperationState, kOpHeadMove);
  EXPECT_NE(log_text().find("CMM=CMM1 DSE HEAD Rotation Not Complete: "), std::string::npos);
  EXPECT_NE(log_text().find(k.diffs), std::string::npos) << log_text();
}

// With a limit of 2.0, differences of 1.0 and -0.5 pass, while 90 - 87.5 = 2.5 on A or -3.0 on B
// fails, so the size counts and not the sign. A difference equal to the limit is refused. A limit
// of 0 accepts even 80 and -20.
INSTANTIATE_TEST_SUITE_P(
    Limits, DseCheck,
    ::testing::Values(CheckCase{"WithinTheLimit", 89.0, 0.5, 2.0, true, ""},
                      CheckCase{"AOutsideLeavesDiff2Zero", 87.5, 0, 2.0, false,
                                "diff1=2.500000, diff2=0.000000"},
                      CheckCase{"BOutside", 89.0, 3.0, 2.0, false, "diff2=-3.000000"},
                      CheckCase{"EqualIsRefused", 88.0, 0, -1, false, "diff1=2.000000"},
                      CheckCase{"ZeroSwitchesTheCheckOff", 10.0, 20.0, 0.0, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A request of another kind: the wait ends, the request is not completed.
TEST_F(WristTest, CallBackOfAnotherKindEndsTheWaitWithoutACompletion) {
  cfg().DSEHead = 1;
  CKLVinterface other(kKindMove);
  start(&other);
  state().StringList.clear();
  release();
  ctl.answer("D16S2\r\n", "?_@????????@???@???\r\n");
  ctl.answer("D17\r\n", angles_reply(90, -45));
  // True here means only that the wait is over. The callback and the operation state stay as they
  // were, because a request that is not a head turn has its own completion still to come.
  EXPECT_TRUE(wrist_dse_done());
  EXPECT_TRUE(stores(&other).empty());
  EXPECT_EQ(state().CurrentCallBack, &other);
  EXPECT_EQ(state().OperationState, kOpHeadMove);
}

// A rotation asked for while one is still queued takes its place: the host
// hears that the first was replaced, and the second is completed by its own
// wait, after its own rotation, not by the first one's.
TEST_F(WristTest, SecondRotationIsCompletedByItsOwnWait) {
  cfg().RDSHead = 1;
  ctl.answer("D16S2\r\n", "?_@????????@???@???\r\n");
  ctl.answer("D16\r\n", "?_@????????@???????\r\n");
  vextest::HeardEnds heard;
  state().dcc = 1;
  CKLVinterface second{kKindHeadTurn};
  start(&cb);
  tip.angleA = 45;
  tip.angleB = 30;
  start(&second);
  release();
  auto rotations = [&] {
    int n = 0;
    for (const std::string& w : ctl.writes_to("ZEISS0")) n += w.find("G02A") != std::string::npos;
    return n;
  };
  int sentWhenCompleted = -1;
  rec().set_listener([&](const vex::host::Event& e) {
    if (e.kind == EventKind::StorePoint && e.target == &second) sentWhenCompleted = rotations();
  });
  for (int i = 0; i < 200 && items().size() > 0; ++i) tick();
  rec().set_listener({});
  EXPECT_EQ(heard.ends(), (vextest::Ends{{&cb, VEXLINK_END_REPLACED}}));
  EXPECT_TRUE(stores(&cb).empty());
  ASSERT_EQ(stores(&second).size(), 1u) << log_text();
  EXPECT_EQ(sentWhenCompleted, 2);
  EXPECT_EQ(*stores(&second)[0].ab, (std::array<double, 2>{45, 30}));
  EXPECT_EQ(state().OperationState, kOpIdle);
}

struct DoneCase {
  const char* name;
  int dse, rds, useCmm, rs232;
  const char* status1;  // D16 (GPIB) or the stored long status (RS-232)
  const char* status2;  // D16S2 (GPIB)
  bool done;
};

class WristDone : public WristTest, public ::testing::WithParamInterface<DoneCase> {};

// Which status says the wrist has stopped, by link and configuration.
TEST_P(WristDone, StatusThatEndsTheRotation) {
  const DoneCase& d = GetParam();
  Settings& c = cfg();
  c.DSEHead = static_cast<unsigned char>(d.dse);
  c.RDSHead = static_cast<unsigned char>(d.rds);
  c.UseCmmForPH9 = static_cast<unsigned char>(d.useCmm);
  // Zero switches the angle comparison off, so the result of each case depends on the status text
  // alone.
  c.MaxDSERotationErr = 0;
  if (d.rs232) {
    c.RS232CMM = 1;
    // The link has to be selected after RS232CMM is set and before the rotation starts. On this
    // link the status comes from the stored LongStatus, not from a D16 query answered by the
    // controller.
    select_link();
    state().LongStatus = d.status1;
  } else {
    ctl.answer("D16\r\n", std::string(d.status1) + "\r\n");
    ctl.answer("D16S2\r\n", std::string(d.status2) + "\r\n");
    ctl.answer("D17\r\n", angles_reply(90, -45));
  }
  start(&cb);
  state().StringList.clear();
  release();
  bool done = d.dse ? wrist_dse_done() : wrist_rds_done();
  EXPECT_EQ(done, d.done);
  EXPECT_EQ(stores(&cb).size(), d.done ? 1u : 0u);
}

// The GPIB cases give the two status forms opposite contents, so a check that read the wrong form
// would return the wrong result. Without UseCmmForPH9 the D16S2 form decides; an RDS wrist with
// UseCmmForPH9 goes by the D16 form, where a final "@" ends the rotation and a final "A" does not.
INSTANTIATE_TEST_SUITE_P(
    Links, WristDone,
    ::testing::Values(
        DoneCase{"GpibDseStopped", 1, 0, 0, 0, "?A@", "?_@", true},
        DoneCase{"GpibDseTurning", 1, 0, 0, 0, "?_@", "?A@", false},
        DoneCase{"GpibRdsSecondForm", 0, 1, 0, 0, "?A@", "?_@", true},
        DoneCase{"GpibRdsSecondFormTurning", 0, 1, 0, 0, "?_@", "?A@", false},
        DoneCase{"GpibRdsUseCmmRestingWrist", 0, 1, 1, 0, "?A@??????????????@", "?A@", true},
        DoneCase{"GpibRdsUseCmmTurning", 0, 1, 1, 0, "?A@??????????????A", "?_@", false},
        DoneCase{"Rs232RdsUseCmmStoredStatus", 0, 1, 1, 1, "?A@??????????????@", "", true},
        DoneCase{"Rs232DseStoredStatusStandstill", 1, 0, 1, 1, "?_@", "", true},
        DoneCase{"Rs232DseStoredStatusMoving", 1, 0, 1, 1, "?A@", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Over RS-232 the short status ends a rotation of either wrist.
TEST_F(WristTest, ShortStatusEndsARotationOverRs232) {
  // Both wrists run in one test, so the recorder is cleared on each pass; otherwise the first
  // completion would still be there when the second pass expects none.
  for (int dse : {0, 1}) {
    SCOPED_TRACE(dse);
    cfg().DSEHead = static_cast<unsigned char>(dse);
    cfg().RDSHead = static_cast<unsigned char>(!dse);
    cfg().RS232CMM = 1;
    rec().clear();
    start(&cb);
    EXPECT_FALSE(wrist_short_status("10000"));
    EXPECT_TRUE(stores(&cb).empty());
    EXPECT_TRUE(wrist_short_status("10003"));
    // The short status brings no angles, so the request completes without data, unlike the DSE
    // completion over GPIB.
    EXPECT_TRUE(completed_without_data(&cb));
    EXPECT_TRUE(logged("CMM=CMM1. Rotate PH9 Complete"));
    EXPECT_EQ(state().OperationState, kOpIdle);
    EXPECT_FALSE(wrist_short_status("10001"));  // nothing left to end
  }
}

// A wrist that never reports its end does not hold the queue for good.
TEST_F(WristTest, RotationThatNeverEndsIsAbortedWithAMessage) {
  cfg().DSEHead = 1;
  // Both status forms keep reporting a wrist that has not stopped, so only the time limit can end
  // this rotation.
  ctl.answer("D16\r\n", "?A@????????@???????\r\n");
  ctl.answer("D16S2\r\n", "?A@????????@???@???\r\n");
  start(&cb);
  release();
  // The limit is bracketed rather than pinned: no message and a filled queue after 59 s, exactly
  // one message and an empty queue by 61 s. The abort returns the state to idle but stores nothing
  // for the request.
  const int64_t t0 = vex::clock::now_ms();
  while (vex::clock::now_ms() - t0 < 59000) tick();
  EXPECT_TRUE(events(EventKind::OperatorMessage).empty());
  EXPECT_FALSE(items().empty());
  while (vex::clock::now_ms() - t0 < 61000) tick();
  auto messages = events(EventKind::OperatorMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            "Probe head: the wrist rotation did not end; the head may not be at the angles asked "
            "for");
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_TRUE(stores(&cb).empty());
}

// The whole rotation over GPIB: the writes in order and one completion with
// the angles read back.
TEST_F(WristTest, DseRotationOverGpibEndToEnd) {
  cfg().DSEHead = 1;
  ctl.answer("D16\r\n", "?_@????????@???????\r\n");
  ctl.answer("D16S2\r\n", "?_@????????@???@???\r\n");
  ctl.answer("D17\r\n", angles_reply(90, -45));
  state().dcc = 1;
  start(&cb);
  release();
  // The bound of 100 ticks keeps a rotation that does not complete from hanging the test; the size
  // check below then fails and prints the log.
  for (int i = 0; i < 100 && stores(&cb).empty(); ++i) tick();
  auto s = stores(&cb);
  ASSERT_EQ(s.size(), 1u) << log_text();
  ASSERT_TRUE(s[0].ab);
  EXPECT_NEAR((*s[0].ab)[0], 90, 1e-9);
  EXPECT_NEAR((*s[0].ab)[1], -45, 1e-9);
  // Status queries are filtered out because their number depends on how many ticks the waits take.
  // What remains has a fixed order, with D17 sent only after the rotation block.
  Strings sent;
  for (const std::string& w : ctl.writes_to("ZEISS0"))
    if (w != "D16\r\n" && w != "D16S2\r\n") sent.push_back(w);
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], "D0,1\r\n");
  EXPECT_EQ(sent[1], "D0,2\r\nG96\r\nD001\r\nG02A-64.80B32.40\r\nG00\r\n");
  EXPECT_EQ(sent[2], "D17\r\n");
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(state().OperationState, kOpIdle);
}

}  // namespace
}  // namespace motiontest
