/*
 * Drives the controller link over GPIB and checks what reaches the bus, the log, the operator and
 * the driver's state. A scripted device stands in for the bus, except in two tests that select the
 * system-library back end. The device must be attached before the opening, which stores the unit
 * handles that later writes and reads use. State, log and recorder build up during a test, so
 * several checks compare counts from before and after a step.
 */
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/host_api/host_services.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/profile/profile.h"
#include "link_fixture.h"
#include "platform/comm/sim_devices.h"
#include "tests/comm/scripted_gpib.h"

// These tests drive the link for the bytes and side effects it produces; a
// LinkResult is asserted where the test is about it.
#pragma GCC diagnostic ignored "-Wunused-result"

namespace {

using vex::host::EventKind;
using vex::host::recorder;

// The scripted device is a member, so each test starts with a fresh one: its refusals, replies and
// recorded writes do not carry over.
class GpibLink : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // Must come before select_link(), which chooses between the serial and the GPIB link.
    cfg().RS232CMM = 0;
    select_link();
    vex::comm::set_sim_gpib(&dev_);
    ::setenv("VEXLINK_GPIB", "sim", 1);
  }
  void TearDown() override {
    // The driver side holds only a pointer to dev_, so it is taken away before the fixture and the
    // device with it are destroyed.
    vex::comm::set_sim_gpib(nullptr);
    LinkTest::TearDown();
  }
  void open() { ASSERT_EQ(open_gpib_devices(), 0) << log(); }
  // Aborts are recognised by the text the operator is shown: only messages equal to string 3705
  // count.
  int aborts() {
    int n = 0;
    for (auto& e : recorder().of(EventKind::OperatorMessage))
      if (e.text == HostLoadString(3705)) ++n;
    return n;
  }
  // The standard write of these tests: five bytes including CR and LF, sent with trail byte 1.
  LinkResult write() {
    return ControllerWrite(state().ControllerUnit, "D17\r\n", WriteMode::ShortStatus,
                           Reply::Awaited);
  }
  ScriptedGpib dev_;
};

// With controller mode 1 the opening also marks the machine as homed; mode 3, in the next test,
// does not.
TEST_F(GpibLink, OpeningFindsTheThreeUnits) {
  cfg().ControllerMode = 1;
  open();
  DriverState& s = state();
  EXPECT_EQ(s.bHomed, 1);
  EXPECT_NE(s.ControllerUnit, s.JogBoxUnit);
  char line[160];
  // The expected line is built from the handles actually given out, so the test does not depend on
  // their values.
  std::snprintf(line, sizeof line, "%s gpib0==%d, zeiss0==%d, zeiss1==%d, ibsta==%d\n",
                cmm().c_str(), s.BoardUnit, s.ControllerUnit, s.JogBoxUnit, link().last().ibsta);
  EXPECT_TRUE(logged(line)) << log();
  EXPECT_EQ(recorder().count(EventKind::MessageBox), 0);
}

TEST_F(GpibLink, ModeThreeLeavesHomingToTheProgramme) {
  cfg().ControllerMode = 3;
  open();
  EXPECT_EQ(state().bHomed, 0);
}

TEST_F(GpibLink, AnyMissingUnitFailsTheOpeningWithMessage4687) {
  // The controller is missing although the last look-up succeeds.
  dev_.names = {"GPIB0", "ZEISS1"};
  EXPECT_EQ(open_gpib_devices(), -1);
  EXPECT_EQ(state().ControllerUnit, -1);
  // The error bit must still be set at the end, although ZEISS1 was found after ZEISS0 had failed.
  EXPECT_NE(link().last().ibsta & kIbstaErr, 0);
  auto box = recorder().last(EventKind::MessageBox);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->id, 4687);
  EXPECT_TRUE(logged("no simulated GPIB device \"ZEISS0\"")) << log();
}

TEST_F(GpibLink, WithoutTheSystemLibraryTheOpeningFailsLikeABoardError) {
  ::setenv("VEXLINK_GPIB", "linux-gpib", 1);
  ::setenv("VEXLINK_LIBGPIB", "/nonexistent/libgpib.so.0", 1);
  // Comes after the variables are changed and before the opening, which is to go by the new back
  // end.
  CommResetAll();
  EXPECT_EQ(open_gpib_devices(), -1);
  EXPECT_EQ(recorder().last(EventKind::MessageBox)->id, 4687);
  EXPECT_TRUE(logged("could not be loaded")) << log();
}

TEST_F(GpibLink, WriteSendsTheTextAloneAndLogsTheStatus) {
  open();
  EXPECT_TRUE(write().ok());
  ASSERT_EQ(dev_.writes.size(), 1u);
  EXPECT_EQ(dev_.writes[0].second, "D17\r\n");
  // D17 with CR and LF makes 5 bytes: the trail byte appears in the log but is not sent.
  EXPECT_EQ(link().last().ibcnt, 5);
  EXPECT_TRUE(logged("Ibwrt: len=5. trailByte=1. str=D17\r\n\n"));
  // The status is logged in hexadecimal: 100 is the completion bit alone, without error or
  // time-out.
  EXPECT_TRUE(logged("Ibsta: 100,ibcnt:5,iberr:0\n")) << log();
  EXPECT_EQ(state().bReplyPending, 0);  // GPIB writes leave it alone
}

// The count covers time-outs in a row. Five only raise it, the sixth tells the operator, and a
// good write sets it back to 0.
TEST_F(GpibLink, FiveTimeOutsTolerantSixthAbortsGoodWriteResets) {
  open();
  dev_.refuse_writes = 5;
  for (int i = 1; i <= 5; ++i) {
    write();
    EXPECT_EQ(state().link.TimeoutCount, i);
  }
  EXPECT_EQ(dev_.cleared.size(), 10u);  // each time-out clears twice
  EXPECT_EQ(aborts(), 0);
  // c000 is the error bit 8000 together with the time-out bit 4000.
  EXPECT_TRUE(logged("Ibsta: c000 Before Send-")) << log();

  dev_.refuse_writes = 1;
  write();
  EXPECT_EQ(aborts(), 1);

  // One good write in between starts the count again.
  write();
  EXPECT_EQ(state().link.TimeoutCount, 0);
  dev_.refuse_writes = 5;
  for (int i = 0; i < 5; ++i) write();
  write();  // good
  dev_.refuse_writes = 5;
  for (int i = 0; i < 5; ++i) write();
  // Ten refusals have come since the last abort, but in two runs of five with a good write between
  // them, so no second abort follows.
  EXPECT_EQ(aborts(), 1);
  EXPECT_EQ(state().link.TimeoutCount, 5);
}

// Of the five combinations only mode 3 with trail 1 polls. The poll byte 0x40 appears in the log
// as decimal 64.
TEST_F(GpibLink, ParallelPollOnlyAfterTrailOneInModeThree) {
  dev_.ppoll = 0x40;
  struct Case {
    int mode, trail;
    bool polled;
  } cases[] = {{3, 1, true}, {3, 0, false}, {3, 3, false}, {1, 1, false}, {4, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " trail " << c.trail);
    cfg().ControllerMode = c.mode;
    open();
    // Taken after the opening and anew for each case, because the log keeps the lines of the
    // earlier ones.
    int before = count(log(), "ppol: ");
    ControllerWrite(state().ControllerUnit, "D17\r\n", static_cast<WriteMode>(c.trail),
                    Reply::Awaited);
    EXPECT_EQ(count(log(), "ppol: 64\n") - before, c.polled ? 1 : 0);
    // Counts poll lines with any value, so a poll that returned something other than 64 would be
    // noticed too.
    EXPECT_EQ(count(log(), "ppol: "), before + (c.polled ? 1 : 0));
  }
}

TEST_F(GpibLink, ReadKeepsLineEndsAndAReadErrorLeavesNothing) {
  open();
  dev_.replies["ZEISS0"].push_back("@A_@ 12\r\n");
  char buf[200];
  EXPECT_TRUE(ControllerRead(state().ControllerUnit, buf, 199).ok());
  EXPECT_STREQ(buf, "@A_@ 12\r\n");
  EXPECT_EQ(link().last().ibcnt, 9);
  EXPECT_TRUE(logged("Ibrd2: Ibcnt = 9, str = @A_@ 12\r\n. len=9\n")) << log();

  // No reply is queued, so this read fails. The old text shows that the buffer is emptied and not
  // just left alone.
  std::strcpy(buf, "stale");
  EXPECT_FALSE(ControllerRead(state().ControllerUnit, buf, 199).ok());
  EXPECT_STREQ(buf, "");

  dev_.replies["ZEISS0"].push_back(std::string(250, '5'));
  ControllerRead(state().ControllerUnit, buf, 199);
  // A reply of 250 bytes is cut to the 199 asked for, which leaves the last byte of the 200-byte
  // buffer for the terminator.
  EXPECT_EQ(std::strlen(buf), 199u);
}

// The notice counts only at the start of a reply, during the start-up and while the watch is
// armed. Finding it disarms the watch and sets bRestartDone, which keeps a later notice from
// queuing the programme again.
TEST_F(GpibLink, SysMAtTheStartArmsTheRestartOnce) {
  open();
  DriverState& s = state();
  s.OperationState = kOpStartup;
  s.link.bSysMWatch = 1;
  set_reply_watch(watch_restart_notice);
  char buf[200];

  dev_.replies["ZEISS0"].push_back("ERR SYS/M\r\n");  // later in the line: not the notice
  ControllerRead(s.ControllerUnit, buf, 199);
  EXPECT_EQ(s.link.bSysMWatch, 1);
  EXPECT_EQ(s.link.bRestartDone, 0);
  EXPECT_TRUE(logged(cmm() + " Checking for SYS/M.\n"));
  EXPECT_FALSE(logged("Found SYS/M!"));

  dev_.replies["ZEISS0"].push_back("SYS/M V1.2\r\n");
  ControllerRead(s.ControllerUnit, buf, 199);
  EXPECT_EQ(s.link.bSysMWatch, 0);
  EXPECT_EQ(s.link.bRestartDone, 1);
  EXPECT_TRUE(logged(cmm() + " Found SYS/M!\n"));

  // Armed again, a second notice does not run the programme again.
  size_t queued = s.StringList.size();
  s.link.bSysMWatch = 1;
  dev_.replies["ZEISS0"].push_back("SYS/M V1.2\r\n");
  ControllerRead(s.ControllerUnit, buf, 199);
  EXPECT_EQ(s.StringList.size(), queued);
  // The watch is disarmed by the second notice as well, even though nothing is queued for it.
  EXPECT_EQ(s.link.bSysMWatch, 0);

  // Outside the start-up nothing is examined.
  s.OperationState = kOpIdle;
  s.link.bSysMWatch = 1;
  int checks = count(log(), "Checking for SYS/M.");
  dev_.replies["ZEISS0"].push_back("SYS/M V1.2\r\n");
  ControllerRead(s.ControllerUnit, buf, 199);
  EXPECT_EQ(count(log(), "Checking for SYS/M."), checks);
  // Still armed: outside the start-up the reply passes without touching the flag.
  EXPECT_EQ(s.link.bSysMWatch, 1);
}

TEST_F(GpibLink, GpibDelayPausesBeforeWritesAndReads) {
  cfg().GPIBDelay = 7;
  open();
  // Drops what the opening recorded, so that the two delays counted below are those of the one
  // write and the one read.
  recorder().clear();
  write();
  dev_.replies["ZEISS0"].push_back("x\r\n");
  char buf[200];
  ControllerRead(state().ControllerUnit, buf, 199);
  auto delays = recorder().of(EventKind::Delay);
  ASSERT_EQ(delays.size(), 2u);
  EXPECT_EQ(delays[1].ints, std::vector<int>{7});
}

#ifdef VEXLINK_GPIB_DOUBLE
// Through the system-library back end: a write error without time-out aborts
// at once.
TEST_F(GpibLink, LinuxGpibWriteErrorAbortsAtOnce) {
  // The driver is pointed at the same path below. The loader keeps one copy of a library per
  // process, so the functions looked up here act on the very state the driver uses.
  void* h = ::dlopen(VEXLINK_GPIB_DOUBLE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr);
  auto reset = reinterpret_cast<void (*)()>(::dlsym(h, "gpibdouble_reset"));
  auto add = reinterpret_cast<void (*)(const char*)>(::dlsym(h, "gpibdouble_add"));
  auto fail =
      reinterpret_cast<void (*)(const char*, int, int)>(::dlsym(h, "gpibdouble_fail_writes"));
  auto written = reinterpret_cast<const char* (*)(const char*)>(::dlsym(h, "gpibdouble_written"));
  reset();
  for (const char* n : {"GPIB0", "ZEISS0", "ZEISS1"}) add(n);
  ::setenv("VEXLINK_GPIB", "linux-gpib", 1);
  ::setenv("VEXLINK_LIBGPIB", VEXLINK_GPIB_DOUBLE, 1);
  CommResetAll();
  open();
  write();
  EXPECT_STREQ(written("ZEISS0"), "D17\r\n");
  fail("ZEISS0", 0, 1);
  write();
  EXPECT_EQ(aborts(), 1);
  // Still 0: the abort came from the error itself and not from the count of time-outs.
  EXPECT_EQ(state().link.TimeoutCount, 0);
  CommResetAll();
  ::dlclose(h);
}
#endif

}  // namespace
