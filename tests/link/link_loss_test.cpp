// A controller link lost during work, on either medium: the abort that says
// so, requests ended without data, new work refused, the bounded reopen.
#include <string>

#include "driver/frame/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/link/link.h"
#include "driver/profile/profile.h"
#include "link_fixture.h"
#include "platform/comm/sim_devices.h"
#include "platform/host/event_loop.h"
#include "tests/comm/pty_peer.h"
#include "tests/comm/scripted_gpib.h"

// These tests drive the link for the bytes and side effects it produces; a
// LinkResult is asserted where the test is about it.
#pragma GCC diagnostic ignored "-Wunused-result"

namespace {

using vex::host::EventKind;
using vex::host::recorder;

std::string operator_texts() {
  std::string all;
  for (auto& e : recorder().of(EventKind::OperatorMessage)) all += e.text + "\n";
  return all;
}

// Work under way: a request waiting for its move and more items queued.
void queue_work(CKLVinterface* cb) {
  DriverState& s = state();
  s.StringList.push_back("WriteGPIB:0,G02X1Y2Z3\r\n");
  s.StringList.push_back("WaitEnd:");
  s.ErrorList.push_back("WriteGPIB:0,D02\r\n");
  s.CallBackList.push_back(cb);
  s.LastMoveCallBack = cb;
  s.bReplyPending = 1;
}

void expect_work_dropped() {
  const DriverState& s = state();
  EXPECT_TRUE(s.StringList.empty());
  EXPECT_TRUE(s.ErrorList.empty());
  EXPECT_TRUE(s.CallBackList.empty());
  EXPECT_EQ(s.LastMoveCallBack, nullptr);
  EXPECT_EQ(s.bReplyPending, 0);
  EXPECT_TRUE(recorder().of(EventKind::StorePoint).empty()) << "no made-up data";
}

class SerialLoss : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(peer_.ok());
    peer_.map_port(4);
    cfg().RS232CMM = 1;
    cfg().CMM = "COM4 9600  N,8,1";
    select_link();
    ASSERT_EQ(link().open(), 0) << log();
  }
  // One timer tick: time passes, the event loop sees the line, the poll runs.
  void tick(int64_t ms = 50) {
    vex::clock::advance_ms(ms);
    vex::loop::run_once(0);
    link().service_poll();
  }
  PtyPeer peer_;
};

TEST_F(SerialLoss, HangUpAbortsTheQueueEndsTheRequestsAndRefusesNewWork) {
  CKLVinterface move;
  ASSERT_TRUE(ControllerWrite(0, "G02X1Y2Z3\r\n", WriteMode::NoTrail, Reply::None).ok());
  queue_work(&move);
  peer_.hang_up();
  tick();
  EXPECT_TRUE(link_down());
  expect_work_dropped();
  EXPECT_NE(operator_texts().find("The connection to the controller was lost ("), std::string::npos)
      << operator_texts();
  EXPECT_NE(operator_texts().find("device hung up"), std::string::npos);
  std::string l = log();
  EXPECT_NE(l.find(cmm() + " Controller link down: "), std::string::npos) << l;
  // What the line said last is in the log.
  EXPECT_NE(l.find("exchanges on the controller line (queue aborted):\n  "), std::string::npos)
      << l;

  // New work is refused with a message and never reaches the queue.
  recorder().clear();
  CKLVinterface next, where;
  double xyz[3] = {1, 2, 3};
  driver_move_absolute(&next, xyz, nullptr, 20);
  driver_read_position(&where, nullptr);
  EXPECT_TRUE(state().StringList.empty());
  EXPECT_TRUE(state().CallBackList.empty());
  EXPECT_TRUE(recorder().of(EventKind::StorePoint).empty());
  EXPECT_EQ(recorder().of(EventKind::OperatorMessage).size(), 2u);
  EXPECT_NE(operator_texts().find("The controller is not connected ("), std::string::npos);
  EXPECT_FALSE(ControllerWrite(0, "D16\r\n", WriteMode::ShortStatus, Reply::Awaited).ok());
}

TEST_F(SerialLoss, LineThatComesBackIsReopenedAndTakesWorkAgain) {
  peer_.hang_up();
  tick();
  ASSERT_TRUE(link_down());
  tick(kReopenIntervalMs);  // nothing on the path answers yet
  EXPECT_TRUE(link_down());
  EXPECT_TRUE(logged(cmm() + " Reopening the controller link (RS-232), attempt 1 of 30\n"))
      << log();

  PtyPeer again;
  again.map_port(4);
  tick(kReopenIntervalMs / 2);  // not before the next attempt is due
  EXPECT_TRUE(link_down());
  tick(kReopenIntervalMs / 2);
  EXPECT_FALSE(link_down()) << log();
  EXPECT_TRUE(logged(cmm() + " Controller link reopened; the driver accepts work again.\n"));
  EXPECT_TRUE(ControllerWrite(0, "D16\r\n", WriteMode::ShortStatus, Reply::Awaited).ok());
  // First a position of the controller's own, not the one kept from before.
  EXPECT_EQ(again.received(7),
            "\x03"
            "D16\r\n\x01");
}

TEST_F(SerialLoss, ReopenAttemptsAreBoundedAndANewOpeningStillWorks) {
  peer_.hang_up();
  tick();
  for (int i = 0; i < kMaxReopenAttempts + 10; ++i) tick(kReopenIntervalMs);
  std::string l = log();
  EXPECT_EQ(count(l, "Reopening the controller link"), kMaxReopenAttempts);
  EXPECT_EQ(count(l, "Controller link not reopened after 30 attempts"), 1) << l;
  EXPECT_TRUE(link_down());

  PtyPeer again;
  again.map_port(4);
  ASSERT_EQ(link().open(), 0) << log();  // a new initialisation
  EXPECT_FALSE(link_down());
}

TEST_F(SerialLoss, PortThatCannotBeOpenedFailsTheStartWithAMessage) {
  ::setenv("VEXLINK_COM4", (dir_ + "/no-port").c_str(), 1);
  select_link();
  state().link = LinkState{};
  EXPECT_EQ(link().open(), -1);
  EXPECT_TRUE(link_down());
  auto boxes = recorder().of(EventKind::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "The controller's serial line (CMM \"COM4 9600  N,8,1\") could not be "
            "opened: " +
                dir_ +
                "/no-port: No such file or directory. The driver does not "
                "start.");
  // No attempts of its own: the next initialisation tries again.
  for (int i = 0; i < 3; ++i) tick(kReopenIntervalMs);
  EXPECT_FALSE(logged("Reopening the controller link"));
}

class GpibLoss : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    cfg().RS232CMM = 0;
    select_link();
    vex::comm::set_sim_gpib(&dev_);
    ::setenv("VEXLINK_GPIB", "sim", 1);
    ASSERT_EQ(link().open(), 0) << log();
  }
  void TearDown() override {
    vex::comm::set_sim_gpib(nullptr);
    LinkTest::TearDown();
  }
  LinkResult write() {
    return ControllerWrite(state().ControllerUnit, "D17\r\n", WriteMode::ShortStatus,
                           Reply::Awaited);
  }
  ScriptedGpib dev_;
};

TEST_F(GpibLoss, ControllerThatAnswersNothingAfterTheTimeOutAbortIsLost) {
  dev_.silent = true;
  for (int i = 0; i < 6; ++i) write();  // five tolerated, the sixth aborts
  EXPECT_EQ(recorder().of(EventKind::OperatorMessage).size(), 1u);
  EXPECT_FALSE(link_down());

  CKLVinterface move;
  queue_work(&move);
  LinkResult r = write();  // not one write has gone out since
  EXPECT_EQ(r.status, LinkStatus::Disconnected);
  EXPECT_TRUE(link_down());
  expect_work_dropped();
  EXPECT_NE(operator_texts().find("The connection to the controller was lost (the controller "
                                  "does not answer on GPIB: "),
            std::string::npos)
      << operator_texts();

  // A wait worked when the link failed may put itself back after the abort;
  // the next tick drops it.
  state().StringList.push_back("WaitEnd:");
  EXPECT_EQ(link().service_poll(), -2);
  EXPECT_TRUE(state().StringList.empty());

  // While down nothing blocks on the bus: no writes, clears or polls.
  size_t cleared = dev_.cleared.size();
  write();
  char buf[200];
  EXPECT_EQ(ControllerRead(state().ControllerUnit, buf, 199).status, LinkStatus::Disconnected);
  EXPECT_EQ(link().service_poll(), -2);
  EXPECT_EQ(dev_.cleared.size(), cleared);

  // Still silent at the first attempt; answering at the second.
  vex::clock::advance_ms(kReopenIntervalMs);
  link().service_poll();
  EXPECT_TRUE(link_down());
  dev_.silent = false;
  vex::clock::advance_ms(kReopenIntervalMs);
  link().service_poll();
  EXPECT_FALSE(link_down()) << log();
  EXPECT_TRUE(logged(cmm() + " Reopening the controller link (GPIB), attempt 2 of 30\n"));
  EXPECT_TRUE(write().ok());
  EXPECT_EQ(dev_.writes.back().second, "D17\r\n");
}

TEST_F(GpibLoss, OneGoodWriteAfterTheAbortKeepsTheLinkUp) {
  dev_.refuse_writes = 6;
  for (int i = 0; i < 6; ++i) write();
  EXPECT_TRUE(write().ok());
  dev_.refuse_writes = 1;
  EXPECT_EQ(write().status, LinkStatus::Timeout);
  EXPECT_FALSE(link_down());
}

}  // namespace
