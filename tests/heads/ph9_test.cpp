// The PH9 exchange over a pseudo-terminal through the real serial code, on
// the virtual clock: the test plays the head on the terminal's master side.
#include "driver/heads/ph9.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/settings/settings.h"
#include "tests/comm/pty_peer.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;
using Strings = std::vector<std::string>;

std::string hex_address(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Ph9Test : public vextest::DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    bring_up_gpib();
    host->window.on_comm = [](unsigned portId, long flags) {
      return HandleCommNotification(portId, flags);
    };
    ctl.answer("D16\r\n", "?_@????????@???????\r\n");
    ctl.set_idle_reply("ZEISS0", "10.0,20.0,30.0\r\n");
    ASSERT_TRUE(head.ok());
    head.map_port(2);
    cfg().PH9 = "COM2 4800  N,8,1";
    open_ph9_port();
    ASSERT_NE(state().Ph9Connection, nullptr) << log_text();
    tip.name = "T1";
    tip.angleA = 90;
    tip.angleB = -7.5;
    clear_log();
  }
  void TearDown() override {
    ::unsetenv("VEXLINK_COM2");
    DriverFixture::TearDown();
  }

  // The head sends bytes; the driver handles them.
  void send(const std::string& bytes) {
    ASSERT_TRUE(head.send(bytes));
    deliver();
  }
  // What the driver wrote to the head since the last call.
  std::string written(size_t expected = 0) { return head.received(expected); }
  int completions() { return static_cast<int>(events(EventKind::StorePoint).size()); }

  void start() {
    driver_move_ph9(&cb, &tip);
    EXPECT_EQ(state().OperationState, kOpHeadMove);
  }

  PtyPeer head;
  CKLVtip_data tip;
  CKLVinterface cb{11};
};

struct ModeCase {
  int manualMode;
  const char* opening;
  const char* closing;
};

class Ph9Exchange : public Ph9Test, public ::testing::WithParamInterface<ModeCase> {};

// The head's lines, the command each one draws and the log line before it.
TEST_P(Ph9Exchange, RotationRunsItsSixStepsAndCompletesOnce) {
  const ModeCase& m = GetParam();
  cfg().PH9ManualMode = static_cast<unsigned char>(m.manualMode);
  start();
  EXPECT_EQ(written(2), m.opening);
  EXPECT_TRUE(logged("CMM=CMM1 a,b send=90.000000,-7.500000. dcc=0"));
  EXPECT_TRUE(logged("CMM=CMM1 PH9 sent an N/S"));
  // The opening command is written without a log line of its own.
  EXPECT_EQ(count_logged(std::string("CMM=CMM1 WriteComm:ph9:") + m.opening), 0);

  struct Row {
    const char* line;
    const char* logLine;
    std::string command;
  };
  const Row rows[] = {
      {"A0.0B0.0", "CMM=CMM1 found A/C, send A:", "A90.0\r"},
      {"V", "CMM=CMM1 found V send B:", "B-7.5\r"},
      {"V", "CMM=CMM1 found V send U", "U\r"},
      {"A90.0B-7.5", "CMM=CMM1 found A send S", "S\r"},
      {"A90.0B-7.5", "CMM=CMM1 found A send M/S", m.closing},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.logLine);
    clear_log();
    send(std::string(r.line) + "\r");
    EXPECT_EQ(written(r.command.size()), r.command);
    Strings expected = {
        "CMM=CMM1 HandleCommNotification call_back=0,call_back_count=0,strlist_count=0 tip=NONE",
        std::string("CMM=CMM1 ph9:") + r.line, "CMM=CMM1 Inside driver_move_ph9", r.logLine,
        "CMM=CMM1 WriteComm:ph9:" + r.command};
    EXPECT_EQ(log_lines(), expected);
    EXPECT_EQ(completions(), 0);
    EXPECT_EQ(state().bPh9ReplyPending, 1);
  }
  send("A90.0B-7.5\r");
  EXPECT_EQ(written(), "");
  EXPECT_TRUE(logged("CMM=CMM1  found the end of the line"));
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(state().heads.ph9Step, 5);
  auto points = events(EventKind::StorePoint);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].target, &cb);
  EXPECT_FALSE(points[0].xyz);
  EXPECT_DOUBLE_EQ(points[0].rotaryAngle, -9876.54);
  EXPECT_EQ(state().CurrentCallBack, nullptr);
  EXPECT_DOUBLE_EQ(state().reportedHeadAngles.x, 90.0);
  EXPECT_DOUBLE_EQ(state().reportedHeadAngles.y, -7.5);
  // Nothing more comes of further lines.
  send("A90.0B-7.5\r");
  EXPECT_EQ(written(), "");
  EXPECT_EQ(completions(), 1);
}

INSTANTIATE_TEST_SUITE_P(ManualMode, Ph9Exchange,
                         ::testing::Values(ModeCase{1, "N\r", "M\r"}, ModeCase{0, "S\r", "S\r"}),
                         [](const auto& info) {
                           return "Mode" + std::to_string(info.param.manualMode);
                         });

// A failed step repeats its command; step 0 always repeats "N".
TEST_F(Ph9Test, FailedStepRepeatsItsCommand) {
  cfg().PH9ManualMode = 0;
  start();
  written(2);
  send("X\r");
  EXPECT_EQ(written(2), "N\r");
  EXPECT_TRUE(logged("CMM=CMM1 resend N"));
  send("C\r");
  EXPECT_EQ(written(6), "A90.0\r");
  for (int i = 0; i < 3; ++i) {
    send("A90.0B0.0\r");
    EXPECT_EQ(written(6), "A90.0\r");
  }
  EXPECT_EQ(count_logged("CMM=CMM1 PH9 re-send 'A'"), 3);
  // "E" asks for the status and, having no "V", repeats the A command too.
  clear_log();
  send("E\r");
  EXPECT_EQ(written(8), "S\rA90.0\r");
  EXPECT_TRUE(logged("CMM=CMM1 PH9 status requested"));
  send("V\r");
  EXPECT_EQ(written(6), "B-7.5\r");
  EXPECT_EQ(completions(), 0);
}

// A head that keeps failing a step no longer holds the rotation for good.
TEST_F(Ph9Test, RepeatsAreBoundedAndTheRotationEndsWithAMessage) {
  start();
  written(2);
  send("A0.0B0.0\r");
  written(6);
  for (int i = 0; i < 10; ++i) {
    send("X\r");
    ASSERT_EQ(written(6), "A90.0\r") << i;
  }
  send("X\r");
  // The closing command puts the head back in its mode; its answer gives
  // the angles the head really stands at.
  EXPECT_EQ(written(2), "M\r");
  auto messages = events(EventKind::OperatorMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            "PH9 head: the head did not answer as expected (step 1, 10 tries); the head rotation "
            "was not completed");
  EXPECT_EQ(completions(), 0);
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(state().heads.ph9Step, 0);
  EXPECT_EQ(state().CurrentCallBack, nullptr);
  send("A45.0B0.0\r");
  EXPECT_DOUBLE_EQ(state().reportedHeadAngles.x, 45.0);
  EXPECT_EQ(written(), "");
  EXPECT_EQ(state().bPh9ReplyPending, 0);
}

struct ErrorCase {
  const char* line;
  const char* logLine;  // the step-3 row the line draws
  const char* command;
};

class Ph9ErrorLetter : public Ph9Test, public ::testing::WithParamInterface<ErrorCase> {};

// The head answers "U" with an error letter: the request ends at once, but
// the exchange runs on to the closing command so the head leaves remote mode.
TEST_P(Ph9ErrorLetter, EndsTheRequestAndStillBringsTheHeadBack) {
  const ErrorCase& e = GetParam();
  start();
  written(2);
  for (const char* line : {"A0.0B0.0", "V", "V"}) send(std::string(line) + "\r");
  EXPECT_EQ(written(13), "A90.0\rB-7.5\rU\r");
  state().StringList = {"WaitEnd:"};
  clear_log();
  send(std::string(e.line) + "\r");
  auto messages = events(EventKind::OperatorMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, HostLoadString(hoststr::kHeadError));
  EXPECT_EQ(state().CurrentCallBack, nullptr);
  EXPECT_TRUE(state().StringList.empty());
  EXPECT_DOUBLE_EQ(host->head.headErrorAngles[0], -9999.999);
  EXPECT_DOUBLE_EQ(host->head.headErrorAngles[1], -9999.999);
  EXPECT_TRUE(logged("CMM=CMM1 Error: PH9 error!"));
  EXPECT_EQ(state().OperationState, kOpHeadMove);
  EXPECT_TRUE(logged(e.logLine));
  EXPECT_EQ(written(std::string(e.command).size()), e.command);
  // The poll stays silent while the state is 14.
  tick(20);
  EXPECT_EQ(written(), "");
  // A repeated letter tells the operator no second time.
  if (state().heads.ph9Step == 3) {
    send(std::string(e.line) + "\r");
    EXPECT_EQ(written(2), "U\r");
    send("A90.0B-7.5\r");
    EXPECT_EQ(written(2), "S\r");
  }
  send("A90.0B-7.5\r");
  EXPECT_EQ(written(2), "M\r");
  send("A90.0B-7.5\r");
  EXPECT_TRUE(logged("CMM=CMM1  found the end of the line"));
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(events(EventKind::OperatorMessage).size(), 1u);
  EXPECT_EQ(completions(), 0);
  EXPECT_EQ(written(), "");
}

INSTANTIATE_TEST_SUITE_P(Letters, Ph9ErrorLetter,
                         ::testing::Values(ErrorCase{"D", "CMM=CMM1 resend U", "U\r"},
                                           ErrorCase{"F", "CMM=CMM1 resend U", "U\r"},
                                           ErrorCase{"O", "CMM=CMM1 resend U", "U\r"},
                                           ErrorCase{"J", "CMM=CMM1 resend U", "U\r"},
                                           ErrorCase{"A0.0B0.0O", "CMM=CMM1 found A send S",
                                                     "S\r"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A later request owns CurrentCallBack by the time the aborted rotation
// ends: the end of the rotation leaves it alone.
TEST_F(Ph9Test, AbortedRotationLeavesALaterCallBackAlone) {
  start();
  written(2);
  send("O\r");
  EXPECT_EQ(written(2), "N\r");
  CKLVinterface later{12};
  state().CurrentCallBack = &later;
  send("C\r");
  for (const char* line : {"V", "V", "A", "A", "A"}) send(std::string(line) + "\r");
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(completions(), 0);
  EXPECT_EQ(state().CurrentCallBack, &later);
  state().CurrentCallBack = nullptr;
}

// XOFF: lines are still read for angles, nothing is written until XON, which
// asks for the status; its answer resumes the exchange at its step.
TEST_F(Ph9Test, XoffHoldsTheExchangeUntilXon) {
  start();
  written(2);
  send("A0.0B0.0\r");
  send("V\r");
  send("V\r");
  EXPECT_EQ(written(14), "A90.0\rB-7.5\rU\r");
  clear_log();
  send(
      "\x13"
      "A45.0B-3.0\r");
  EXPECT_TRUE(logged("CMM=CMM1 PH9 - Turning XOFF state - ON:\x13"));
  EXPECT_TRUE(logged("CMM=CMM1 PH9 - In XOFF state."));
  EXPECT_EQ(state().heads.ph9XoffActive, 1);
  EXPECT_DOUBLE_EQ(state().reportedHeadAngles.x, 45.0);
  EXPECT_DOUBLE_EQ(state().reportedHeadAngles.y, -3.0);
  send("A90.0B-7.5\r");
  EXPECT_EQ(written(), "");
  EXPECT_EQ(state().heads.ph9Step, 3);
  send("\x11");
  EXPECT_EQ(written(2), "S\r");
  EXPECT_TRUE(logged("CMM=CMM1 PH9 - Turning XOFF state - OFF:\x11"));
  EXPECT_EQ(state().heads.ph9XoffActive, 0);
  send("A90.0B-7.5\r");
  EXPECT_EQ(written(2), "S\r");
  EXPECT_EQ(state().heads.ph9Step, 4);
}

TEST_F(Ph9Test, LoneCarriageReturnIsIgnored) {
  start();
  written(2);
  send("\r");
  EXPECT_EQ(written(), "");
  EXPECT_EQ(count_logged("CMM=CMM1 ph9:"), 0);
  send("\rA0.0B0.0\r");
  EXPECT_EQ(written(6), "A90.0\r");
  EXPECT_TRUE(logged("CMM=CMM1 ph9:A0.0B0.0"));
}

// A line whose end does not come within a second is dropped without a log
// line; the exchange waits at its step for the next line.
TEST_F(Ph9Test, LineWithoutItsEndWithinOneSecondIsDropped) {
  start();
  written(2);
  int64_t before = vex::clock::now_ms();
  send("A0.0");
  EXPECT_GE(vex::clock::now_ms() - before, 1000);
  EXPECT_EQ(written(), "");
  EXPECT_EQ(count_logged("CMM=CMM1 ph9:"), 0);
  EXPECT_EQ(state().heads.ph9Step, 0);
  EXPECT_EQ(state().bPh9ReplyPending, 1);
  send("C\r");
  EXPECT_EQ(written(6), "A90.0\r");
}

TEST_F(Ph9Test, LineLongerThanTheBufferIsDroppedWithALogLine) {
  start();
  written(2);
  send(std::string(199, 'Z') + "\r");  // fits: a failed step 0
  EXPECT_EQ(written(2), "N\r");
  send(std::string(250, 'A') + "\r");
  EXPECT_EQ(written(), "");
  EXPECT_TRUE(logged("CMM=CMM1 PH9 line longer than 199 characters dropped"));
  EXPECT_EQ(state().heads.ph9Step, 0);
  send("A0.0B0.0\r");
  EXPECT_EQ(written(6), "A90.0\r");
}

TEST_F(Ph9Test, AnglesComeFromTheFirstLetterOfEach) {
  send("A90.0B180.0\r");
  EXPECT_DOUBLE_EQ(state().reportedHeadAngles.x, 90.0);
  EXPECT_DOUBLE_EQ(state().reportedHeadAngles.y, 180.0);
  send("B5\r");
  EXPECT_DOUBLE_EQ(state().reportedHeadAngles.x, 90.0);
  EXPECT_DOUBLE_EQ(state().reportedHeadAngles.y, 5.0);
  send("Bx\r");
  EXPECT_DOUBLE_EQ(state().reportedHeadAngles.y, 0.0);
}

// A rotation asked for while a reply is awaited waits in the queue as
// "SendPh9:" until the reply has come.
TEST_F(Ph9Test, SendPh9IsHeldWhileAReplyIsAwaited) {
  // As after a request just written; without the time of that write the
  // wait would count from the start of the clock and be given up at once.
  state().bPh9ReplyPending = 1;
  state().heads.ph9LastTraffic = vex::clock::now_ms();
  driver_move_ph9(&cb, &tip);
  EXPECT_EQ(Strings(state().StringList.begin(), state().StringList.end()), Strings{"SendPh9:"});
  EXPECT_EQ(state().CurrentCallBack, &cb);
  tick(3);
  EXPECT_EQ(written(), "");
  EXPECT_EQ(Strings(state().StringList.begin(), state().StringList.end()), Strings{"SendPh9:"});
  send("A0.0B0.0\r");
  EXPECT_EQ(state().bPh9ReplyPending, 0);
  tick();
  EXPECT_EQ(written(2), "N\r");
  EXPECT_TRUE(state().StringList.empty());
  EXPECT_EQ(state().OperationState, kOpHeadMove);
  send("A0.0B0.0\r");
  EXPECT_EQ(written(6), "A90.0\r");
}

// After each position read over GPIB the idle head is asked for its angles;
// its answer reaches the host's readouts.
TEST_F(Ph9Test, IdlePollAsksForThePositionAndRefreshesTheReadouts) {
  tick(10);
  EXPECT_EQ(written(2), "S\r");
  EXPECT_TRUE(logged("CMM=CMM1 WriteComm:ph9:S\r"));
  EXPECT_TRUE(logged("CMM=CMM1 PH9 position requested"));
  EXPECT_EQ(state().bPh9ReplyPending, 1);
  tick(10);
  EXPECT_EQ(written(), "");  // one request at a time
  send("A30.0B45.0\r");
  tick(10);
  EXPECT_EQ(written(2), "S\r");
  auto readouts = events(EventKind::UpdateReadouts);
  ASSERT_FALSE(readouts.empty());
  ASSERT_TRUE(readouts.back().ab);
  EXPECT_EQ(*readouts.back().ab, (std::array<double, 2>{30.0, 45.0}));
}

// An unanswered status request holds the poll (and a queued rotation) for a
// bounded time only.
TEST_F(Ph9Test, UnansweredPollRequestIsGivenUp) {
  tick(10);
  EXPECT_EQ(written(2), "S\r");
  tick(60);
  EXPECT_EQ(state().bPh9ReplyPending, 1);
  tick(10);
  EXPECT_NE(log_text().find("CMM=CMM1 PH9 no reply within"), std::string::npos);
  tick(10);
  EXPECT_EQ(written(2), "S\r");
}

TEST_F(Ph9Test, RotationWithoutAnyAnswerEndsAfterThirtySeconds) {
  start();
  written(2);
  // Ticks also spend time on the controller line: run by the clock.
  const int64_t t0 = vex::clock::now_ms();
  while (vex::clock::now_ms() - t0 < 29500) tick();
  EXPECT_EQ(completions(), 0);
  EXPECT_TRUE(events(EventKind::OperatorMessage).empty());
  while (vex::clock::now_ms() - t0 < 31000) tick();
  auto messages = events(EventKind::OperatorMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            "PH9 head: no answer from the head; the head rotation was not completed");
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(written(2), "M\r");
}

struct ReadCase {
  int rds;
  double a, b;
};

class Ph9Read : public Ph9Test, public ::testing::WithParamInterface<ReadCase> {};

// The angles go in the position argument; with an RDS wrist they are the
// commanded ones.
TEST_P(Ph9Read, ReportsTheHeadAngles) {
  cfg().RDSHead = static_cast<unsigned char>(GetParam().rds);
  state().commandedHeadAngles = Point3D(90, -7.5, 0);
  state().reportedHeadAngles = Point3D(89.9, -7.4, 0);
  CKLVinterface reader(12);
  driver_read_ph9(&reader);
  EXPECT_TRUE(logged("CMM=CMM1 driver_read_ph9 call_back=" + hex_address(&reader) +
                     ",call_back_count=0,strlist_count=0 tip=NONE"));
  auto points = events(EventKind::StorePoint);
  ASSERT_EQ(points.size(), 1u);
  ASSERT_TRUE(points[0].xyz);
  EXPECT_DOUBLE_EQ((*points[0].xyz)[0], GetParam().a);
  EXPECT_DOUBLE_EQ((*points[0].xyz)[1], GetParam().b);
  EXPECT_FALSE(points[0].ijk);
  EXPECT_FALSE(points[0].ab);
  EXPECT_DOUBLE_EQ(points[0].rotaryAngle, -9876.54);
}

INSTANTIATE_TEST_SUITE_P(Wrists, Ph9Read,
                         ::testing::Values(ReadCase{0, 89.9, -7.4}, ReadCase{1, 90, -7.5}),
                         [](const auto& info) { return info.param.rds ? "Rds" : "Ph9"; });

// The line lost in the middle of a rotation: said once, the request ends,
// the controller line goes on.
TEST_F(Ph9Test, LineLostDuringARotationEndsItOnce) {
  start();
  written(2);
  head.hang_up();
  tick(2);
  auto messages = events(EventKind::OperatorMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text.rfind("PH9 head: the line to the head was lost (", 0), 0u)
      << messages[0].text;
  EXPECT_EQ(count(log_text(), "PH9 line lost: "), 1);
  EXPECT_EQ(state().Ph9Connection, nullptr);
  EXPECT_EQ(host->head.headPortOpen, 0);
  EXPECT_EQ(state().OperationState, kOpIdle);
  EXPECT_EQ(completions(), 0);
  tick(20);
  EXPECT_EQ(count(log_text(), "PH9 line lost: "), 1);
  // A later rotation is told why there is no head, at once.
  CKLVinterface again(11);
  driver_move_ph9(&again, &tip);
  ASSERT_EQ(completions(), 1);
  messages = events(EventKind::OperatorMessage);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].text.find("the line was lost"), std::string::npos) << messages[1].text;
  // The controller's position is still read.
  int reads = ctl.reads("ZEISS0");
  tick(10);
  EXPECT_GT(ctl.reads("ZEISS0"), reads);
}

struct AfterStopCase {
  const char* name;
  bool lineLost;  // else the head answers nothing more
};

class Ph9StoppedRotation : public Ph9Test, public ::testing::WithParamInterface<AfterStopCase> {};

// A stop while the head turns drops the rotation with every other request.
// Nothing that becomes of the head afterwards may end what the host asked
// for since; the head is sent only its closing command, no further step.
TEST_P(Ph9StoppedRotation, LeavesLaterRequestsAlone) {
  start();
  written(2);
  for (const char* line : {"A0.0B0.0", "V", "V"}) send(std::string(line) + "\r");
  EXPECT_EQ(written(13), "A90.0\rB-7.5\rU\r");
  driver_stop_probe();
  EXPECT_EQ(written(2), "M\r");
  EXPECT_EQ(state().OperationState, kOpIdle);
  // The answer to "U" draws no further step.
  send("A90.0B-7.5\r");
  EXPECT_EQ(written(), "");
  CKLVinterface later{12};
  driver_manual_hit(&later, nullptr, nullptr, &tip);
  if (GetParam().lineLost) {
    head.hang_up();
    tick(2);
    EXPECT_EQ(state().Ph9Connection, nullptr);
  } else {
    const int64_t t0 = vex::clock::now_ms();
    while (vex::clock::now_ms() - t0 < 31000) tick();
  }
  auto messages = events(EventKind::OperatorMessage);
  EXPECT_TRUE(messages.empty()) << messages[0].text;
  EXPECT_EQ(state().Single.ManualHit, &later);
  EXPECT_EQ(state().OperationState, kOpManualHit);
  EXPECT_EQ(completions(), 0);
  state().Single.ManualHit = nullptr;
  state().CurrentCallBack = nullptr;
}

INSTANTIATE_TEST_SUITE_P(After, Ph9StoppedRotation,
                         ::testing::Values(AfterStopCase{"HeadFallsSilent", false},
                                           AfterStopCase{"LineLost", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

class Ph9NoLine : public vextest::DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    bring_up_gpib();
    tip.name = "T1";
    tip.angleA = 90;
  }
  void TearDown() override {
    ::unsetenv("VEXLINK_COM7");
    DriverFixture::TearDown();
  }
  // driver_move_ph9 ends at once, without data, and says why.
  void expect_refused(const std::string& why) {
    driver_move_ph9(&cb, &tip);
    auto points = events(EventKind::StorePoint);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_FALSE(points[0].xyz);
    EXPECT_DOUBLE_EQ(points[0].rotaryAngle, -9876.54);
    auto messages = events(EventKind::OperatorMessage);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find(why), std::string::npos) << messages[0].text;
    EXPECT_NE(state().OperationState, kOpHeadMove);
    EXPECT_TRUE(state().StringList.empty());
  }
  CKLVtip_data tip;
  CKLVinterface cb{11};
};

TEST_F(Ph9NoLine, WithoutAPh9LineTheRequestEndsAtOnce) {
  cfg().PH9 = "COM0 4800  N,8,1";
  open_ph9_port();
  EXPECT_EQ(state().Ph9Connection, nullptr);
  expect_refused("no PH9 line is set up (setting PH9)");
}

TEST_F(Ph9NoLine, APortThatCannotBeOpenedIsToldWithTheRequest) {
  ::setenv("VEXLINK_COM7", "/nonexistent/ph9-port", 1);
  cfg().PH9 = "COM7 4800  N,8,1";
  open_ph9_port();
  EXPECT_EQ(state().Ph9Connection, nullptr);
  EXPECT_NE(log_text().find("CMM=CMM1 no PH9 port: "), std::string::npos);
  EXPECT_EQ(host->head.headPortOpen, 0);
  expect_refused("COM7 could not be opened");
  // The controller line is not touched: the poll goes on.
  int reads = ctl.reads("ZEISS0");
  tick(10);
  EXPECT_GT(ctl.reads("ZEISS0"), reads);
}

}  // namespace
