/*
 * Drives the RS-232 link against a PtyPeer mapped to a COM number and checks the bytes at the
 * peer, the driver state and the log. The fixture selects the link but leaves opening to the test,
 * so a setting can still be changed before the port opens. Writes and reads share bReplyPending:
 * an awaited write that succeeds sets it, a non-empty reply clears it, and a failed write or an
 * empty reply leaves it alone. Waits are compared to the exact millisecond, without tolerance. The
 * later tests add the head's port and its own fault reporting.
 */
#include <string>

#include "driver/frame/driver_exports.h"
#include "driver/heads/ph9.h"
#include "driver/host_api/host_services.h"
#include "driver/link/link.h"
#include "driver/profile/profile.h"
#include "link_fixture.h"
#include "tests/comm/pty_peer.h"

// These tests drive the link for the bytes and side effects it produces; a
// LinkResult is asserted where the test is about it.
#pragma GCC diagnostic ignored "-Wunused-result"

namespace {

namespace clk = vex::clock;

class SerialLink : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(peer_.ok());
    // The number has to match the COM4 in cfg().CMM below, or open() does not reach this peer.
    peer_.map_port(4);
    cfg().RS232CMM = 1;
    // Must follow the RS232CMM assignment, since the link is chosen from that setting.
    select_link();
    cfg().CMM = "COM4 9600  N,8,1";
  }
  // A failed ASSERT leaves only this helper, not the calling test, so the test body still runs on
  // after a port that did not open.
  void open() {
    open_cmm_port();
    ASSERT_NE(state().CmmConnection, nullptr) << log();
  }
  // The driver ends the text with a null after at most max characters, so max has to stay below
  // 512. The LinkResult is dropped; tests that need it call ControllerRead themselves.
  std::string read(int max = 199) {
    char buf[512];
    ControllerRead(0, buf, max);
    return buf;
  }
  PtyPeer peer_;
};

TEST_F(SerialLink, WriteSendsTextThenTrailByteAndAwaitsTheReply) {
  open();
  DriverState& s = state();
  // Both fields start with values a write must wipe: a new request makes the old status stale, so
  // the text goes back to "00000" and the flag to 0.
  s.ShortStatus = "12379";
  s.replies.bPolledLongStatus = 1;
  EXPECT_TRUE(ControllerWrite(0, "D16S1\r\n", WriteMode::ShortStatus, Reply::Awaited).ok());
  EXPECT_EQ(peer_.received(8), std::string("D16S1\r\n\x01"));
  EXPECT_EQ(s.bReplyPending, 1);
  EXPECT_EQ(s.ShortStatus, "00000");
  EXPECT_EQ(s.replies.bPolledLongStatus, 0);
  // The count covers the seven characters of "D16S1\r\n"; the trail byte is the eighth on the wire
  // but is not counted.
  EXPECT_EQ(link().last().ibcnt, 7);
  EXPECT_EQ(link().last().ibsta, 0);
  std::string l = log();
  EXPECT_NE(l.find("Ibwrt: len=7. trailByte=1. str=D16S1\r\n"), std::string::npos) << l;
  EXPECT_NE(l.find(cmm() + " WriteComm:cpu:D16S1\r\n\x01\n"), std::string::npos) << l;
}

TEST_F(SerialLink, OneByteRequestsAndTrailCodes) {
  open();
  struct Case {
    void (*request)();
    const char* bytes;
  } cases[] = {{RequestShortStatus, "\x01"}, {RequestKeys, "\x02"}, {RequestPosition, "\x03"}};
  for (const Case& c : cases) {
    // Each request sets the flag, so without this reset the check below would pass on the previous
    // case's value.
    state().bReplyPending = 0;
    c.request();
    EXPECT_EQ(peer_.received(1), c.bytes);
    EXPECT_EQ(state().bReplyPending, 1);
  }
  // Trail 0 appends nothing; without the reply flag nothing is awaited.
  state().bReplyPending = 0;
  ControllerWrite(0, "D1  \r\n", WriteMode::NoTrail, Reply::None);
  EXPECT_EQ(peer_.received(6), "D1  \r\n");
  EXPECT_EQ(state().bReplyPending, 0);
}

// The limit is text plus trail byte plus terminator: 298 + 1 + 1 = 300 fits, 299 + 1 + 1 = 301
// does not. An oversized text is refused whole, never cut.
TEST_F(SerialLink, SendBufferHoldsThreeHundredCharactersWithTrailAndTerminator) {
  open();
  std::string fits(298, 'A');
  ControllerWrite(0, fits, WriteMode::ShortStatus, Reply::Awaited);
  EXPECT_EQ(peer_.received(299), fits + "\x01");
  // The first write left the flag at 1; clearing it lets the last check show that a refused write
  // awaits nothing.
  state().bReplyPending = 0;
  std::string too_long(299, 'B');
  EXPECT_FALSE(ControllerWrite(0, too_long, WriteMode::ShortStatus, Reply::Awaited).ok());
  EXPECT_EQ(peer_.received(0), "");
  EXPECT_EQ(state().bReplyPending, 0);
  EXPECT_TRUE(logged("299 characters do not fit the send buffer of 300, not sent")) << log();
}

TEST_F(SerialLink, ReplyIsTrimmedAndClearsTheWait) {
  open();
  state().bReplyPending = 1;
  ASSERT_TRUE(peer_.send("  12345 \r\n"));
  EXPECT_EQ(read(), "12345");
  // The count is taken after trimming: ten bytes were sent, five are reported.
  EXPECT_EQ(link().last().ibcnt, 5);
  EXPECT_EQ(state().bReplyPending, 0);
  EXPECT_TRUE(logged("Ibrd2: Ibcnt = 5, str = 12345. len=5\n")) << log();
}

// The wait is 1000 / TimeoutLimit in whole milliseconds: 50 gives 20, 10 gives 100, 3 gives 333.
// Zero or a negative limit is replaced by 50, which avoids a division by zero and gives 20 again.
TEST_F(SerialLink, FirstByteDeadlineFollowsTimeoutLimit) {
  open();
  struct Case {
    int limit;
    int waited;
  } cases[] = {{50, 20}, {10, 100}, {3, 333}, {0, 20}, {-4, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    cfg().TimeoutLimit = c.limit;
    state().bReplyPending = 1;
    int64_t t0 = clk::now_ms();
    char buf[200];
    EXPECT_EQ(ControllerRead(0, buf, 199).status, LinkStatus::Timeout);
    EXPECT_EQ(clk::now_ms() - t0, c.waited);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(state().bReplyPending, 1);  // an empty reply is no answer
  }
  EXPECT_TRUE(logged(cmm() + " TimeoutLimit 0 is not positive, using 50\n")) << log();
  EXPECT_TRUE(logged(cmm() + " TimeoutLimit -4 is not positive, using 50\n"));
}

TEST_F(SerialLink, ByteGapDeadlineEndsAnUnfinishedLine) {
  open();
  state().bReplyPending = 1;
  // The line feed is held back, so only the 40 ms silence after the last byte can end this line.
  // It still counts as a reply, and is logged as "Ibrd:" where a complete line gives "Ibrd2:".
  ASSERT_TRUE(peer_.send(" 42\r"));
  int64_t t0 = clk::now_ms();
  char buf[200];
  EXPECT_TRUE(ControllerRead(0, buf, 199).ok());  // the byte gap ends the line
  EXPECT_EQ(clk::now_ms() - t0, 40);
  EXPECT_STREQ(buf, "42");
  EXPECT_EQ(link().last().ibcnt, 2);
  EXPECT_EQ(state().bReplyPending, 0);
  EXPECT_TRUE(logged("Ibrd: Ibcnt = 2, str = 42. len=2\n")) << log();
  EXPECT_FALSE(logged("Ibrd2:"));
}

TEST_F(SerialLink, ReplyLongerThanTheMaximumIsCut) {
  open();
  ASSERT_TRUE(peer_.send("ABCDEFGHIJKLMNOP\r\n"));
  EXPECT_EQ(read(10), "ABCDEFGHIJ");
  EXPECT_EQ(link().last().ibcnt, 10);
  // The cut loses nothing: the six characters left over are served by the next read.
  EXPECT_EQ(read(), "KLMNOP");
}

TEST_F(SerialLink, BufferedModeValidatesEachLineWithItsPause) {
  cfg().BufferedComm = 2;
  open();
  // Drops what was recorded while opening, so that the delays counted below belong to the read
  // alone.
  vex::host::recorder().clear();
  ASSERT_TRUE(peer_.send("@A\r\n#05\r\n"));
  int64_t t0 = clk::now_ms();
  EXPECT_EQ(read(), "@A");
  // Both lines were framed and checked, each check pausing 2 ms.
  EXPECT_EQ(clk::now_ms() - t0, 4);
  auto delays = vex::host::recorder().of(vex::host::EventKind::Delay);
  ASSERT_EQ(delays.size(), 2u);
  EXPECT_EQ(delays[0].ints, std::vector<int>{2});
  EXPECT_EQ(read(), "#05");
  // A line without its end is not served.
  ASSERT_TRUE(peer_.send("12"));
  // Unlike the unbuffered mode, where the byte gap ends an unfinished line, this mode hands out
  // complete lines only.
  EXPECT_EQ(read(), "");
}

TEST_F(SerialLink, ArrivingDataNotifiesTheHostWindow) {
  open();
  std::vector<unsigned> ports;
  std::string line;
  vex::host::default_host()->window.on_comm = [&](unsigned port, long flags) {
    EXPECT_TRUE(flags & kCommEventDataWaiting);
    ports.push_back(port);
    // Reading inside the notification consumes the line; over the five loop turns below the window
    // is notified just once.
    char buf[500];
    ControllerRead(0, buf, 499);
    line = buf;
    return 1L;
  };
  ASSERT_TRUE(peer_.send("00079\r\n"));
  for (int i = 0; i < 5; ++i) vex::loop::run_once(0);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0], state().CmmConnection->portId);
  EXPECT_EQ(line, "00079");
}

TEST_F(SerialLink, OpeningLogsAndSetsFraming) {
  cfg().CMM = "COM4 19200  E,7,1.5";
  // Set so that the reset by opening shows: a newly opened port means the machine counts as not
  // homed.
  state().bHomed = 1;
  open();
  CommConnection* c = state().CmmConnection;
  EXPECT_EQ(c->baudRate, 19200);
  EXPECT_EQ(c->byteSize, 7);
  EXPECT_EQ(c->parityCode, 2);
  // The code stays 1 for the 1.5 asked for, although the log says 2 stop bits are used.
  EXPECT_EQ(c->stopBitsCode, 1);
  EXPECT_EQ(c->reserved, 0);
  EXPECT_EQ(state().bHomed, 0);
  EXPECT_EQ(state().bWaitResponseAfterWrite, 0);
  std::string l = log();
  EXPECT_NE(l.find("Attempt to open dcc port!\n"), std::string::npos);
  EXPECT_NE(l.find(cmm() + " CommOpenConnection(dcc_com) returns 1\n"), std::string::npos) << l;
  EXPECT_NE(l.find("1.5 stop bits are not available, using 2"), std::string::npos);
}

TEST_F(SerialLink, MissingOrBusyPortIsLoggedAndTheDriverGoesOn) {
  ::setenv("VEXLINK_COM4", "/dev/vexlink-missing", 1);
  // Called directly because open() would assert a connection.
  open_cmm_port();
  EXPECT_EQ(state().CmmConnection, nullptr);
  std::string l = log();
  EXPECT_NE(l.find("Could not open dcc port!\n"), std::string::npos);
  EXPECT_NE(l.find("/dev/vexlink-missing: No such file"), std::string::npos) << l;
  // Without a port, writes and reads fail with the error bit.
  EXPECT_FALSE(ControllerWrite(0, "D16\r\n", WriteMode::ShortStatus, Reply::Awaited).ok());
  EXPECT_EQ(state().bReplyPending, 0);
  // The junk proves that a failed read still empties the caller's buffer.
  char buf[200] = "junk";
  EXPECT_FALSE(ControllerRead(0, buf, 199).ok());
  EXPECT_STREQ(buf, "");

  peer_.map_port(4);
  // Holds the port so that the driver's own attempt finds it busy. The test owns this connection
  // and closes it at the end.
  CommConnection* holder = CommCreateConnection(nullptr, 4, 1, 0, 0x1000, nullptr, 0, 0);
  ASSERT_NE(holder, nullptr);
  open_cmm_port();
  EXPECT_EQ(state().CmmConnection, nullptr);
  // One line from the missing device and one from the busy port.
  EXPECT_EQ(count(log(), "Could not open dcc port!\n"), 2);
  CommCloseConnection(holder);
}

TEST_F(SerialLink, PeerGoneFailsWithTheErrorBitThenReopenWorks) {
  open();
  peer_.hang_up();
  EXPECT_FALSE(ControllerWrite(0, "D16\r\n", WriteMode::ShortStatus, Reply::Awaited).ok());
  EXPECT_EQ(state().bReplyPending, 0);
  char buf[200];
  EXPECT_FALSE(ControllerRead(0, buf, 199).ok());
  EXPECT_STREQ(buf, "");
  ControllerWrite(0, "D16\r\n", WriteMode::ShortStatus, Reply::Awaited);
  EXPECT_EQ(count(log(), "serial port failed"), 1);  // once, not on every poll

  PtyPeer again;
  again.map_port(4);
  // Opens again without closing the failed connection first; the new peer has taken over COM4.
  open();
  EXPECT_TRUE(ControllerWrite(0, "D16\r\n", WriteMode::ShortStatus, Reply::Awaited).ok());
  EXPECT_EQ(again.received(6), "D16\r\n\x01");
}

// Whether a fault has been logged is remembered for each line separately. Two failing head writes
// give one log line, a good controller write does not reset that, and the controller's own failure
// still adds the second.
TEST_F(SerialLink, AFailingHeadLineDoesNotHideAFailingControllerLine) {
  PtyPeer head;
  head.map_port(2);
  cfg().PH9 = "COM2 4800  N,8,1";
  open();
  open_ph9_port();
  ASSERT_NE(state().Ph9Connection, nullptr) << log();
  head.hang_up();
  WriteComm(state().Ph9Connection, "S\r");
  WriteComm(state().Ph9Connection, "S\r");
  EXPECT_EQ(count(log(), "serial port failed"), 1);
  // Good controller writes in between do not make the head's fault news again.
  EXPECT_TRUE(ControllerWrite(0, "D16\r\n", WriteMode::ShortStatus, Reply::Awaited).ok());
  WriteComm(state().Ph9Connection, "S\r");
  EXPECT_EQ(count(log(), "serial port failed"), 1);

  peer_.hang_up();
  EXPECT_FALSE(ControllerWrite(0, "D16\r\n", WriteMode::ShortStatus, Reply::Awaited).ok());
  EXPECT_EQ(count(log(), "serial port failed"), 2) << log();
}

TEST_F(SerialLink, Ph9PortZeroOpensNothing) {
  cfg().PH9 = "COM0 4800  N,8,1";
  open_ph9_port();
  EXPECT_EQ(state().Ph9Connection, nullptr);
  EXPECT_EQ(vex::host::default_host()->head.headPortOpen, 0);
  // Port 0 means no head port, so not even an attempt is logged.
  EXPECT_FALSE(logged("CommOpenConnection(ph9)"));
}

TEST_F(SerialLink, Ph9PortOpensAndTakesLoggedWrites) {
  PtyPeer head;
  head.map_port(2);
  cfg().PH9 = "COM2 4800  N,8,1";
  open_ph9_port();
  ASSERT_NE(state().Ph9Connection, nullptr) << log();
  EXPECT_EQ(state().Ph9Connection->baudRate, 4800);
  EXPECT_EQ(vex::host::default_host()->head.headPortOpen, 1);
  WriteComm(state().Ph9Connection, "S\r");
  EXPECT_EQ(head.received(2), "S\r");
  std::string l = log();
  EXPECT_NE(l.find(cmm() + " CommOpenConnection(ph9) returns 1\n"), std::string::npos) << l;
  // The log shows the carriage return that was sent, then its own line feed.
  EXPECT_NE(l.find(cmm() + " WriteComm:ph9:S\r\n"), std::string::npos);
}

TEST_F(SerialLink, Ph9PortThatCannotOpenStaysClosed) {
  ::setenv("VEXLINK_COM2", "/dev/vexlink-missing", 1);
  cfg().PH9 = "COM2 4800  N,8,1";
  open_ph9_port();
  EXPECT_EQ(state().Ph9Connection, nullptr);
  // The host must not be told of an open head port when opening failed.
  EXPECT_EQ(vex::host::default_host()->head.headPortOpen, 0);
}

}  // namespace
