/*
 * Tests serial ports from the translation of line settings up to window notifications. Most tests
 * open a port on the slave side of a pseudo-terminal and play the device on its master; one uses
 * an in-process device behind a "sim:" name. A port takes two steps: CommCreateConnection claims
 * the device, then CommOpenConnection applies the rate and framing stored in the connection. Data
 * is read directly or, in buffered mode, as whole checked lines. Notifications arrive only while
 * the test turns the event loop.
 */
#include <termios.h>

#include <string>
#include <vector>

#include "comm_fixture.h"
#include "driver/host_api/host_window.h"
#include "platform/comm/serial_settings.h"
#include "platform/comm/sim_devices.h"
#include "pty_peer.h"

namespace commtest {
// Gives the terminal's speeds as plain numbers, which the test of rates without a speed_t constant
// needs for its comparison.
bool output_input_speed(int fd, unsigned& out, unsigned& in);
}

namespace {

namespace clk = vex::clock;

// --- line settings -------------------------------------------------------

struct Framing {
  // As the table shows, parity 0 is none, 1 odd, 2 even, 3 mark and 4 space; stop 0 is one stop
  // bit, 1 is one and a half and 2 is two.
  int baud, bits, parity, stop;
  // Bits that must be on and bits that must be off. Both are listed because a stray flag would
  // pass a test for set bits alone.
  tcflag_t set, clear;
  speed_t speed;
};

TEST(SerialSettings, FramingMapsToTermios) {
  const Framing cases[] = {
      {9600, 8, 0, 0, CS8, PARENB | CSTOPB | CMSPAR, B9600},
      {19200, 7, 2, 0, CS7 | PARENB, PARODD | CMSPAR | CSTOPB, B19200},
      {4800, 7, 1, 2, CS7 | PARENB | PARODD | CSTOPB, CMSPAR, B4800},
      {300, 8, 3, 0, PARENB | CMSPAR | PARODD, CSTOPB, B300},
      {115200, 8, 4, 0, PARENB | CMSPAR, PARODD | CSTOPB, B115200},
      // 1.5 stop bits go out as two.
      {2400, 8, 0, 1, CSTOPB, PARENB, B2400},
  };
  for (const Framing& f : cases) {
    SCOPED_TRACE(::testing::Message()
                 << f.baud << " " << f.bits << " " << f.parity << " " << f.stop);
    termios tio{};
    std::string why;
    ASSERT_TRUE(vex::comm::make_termios(f.baud, f.bits, f.parity, f.stop, tio, why)) << why;
    EXPECT_EQ(tio.c_cflag & f.set, f.set);
    EXPECT_EQ(tio.c_cflag & f.clear, 0u);
    // The character size is a field of several bits, not a flag. On Linux CS8 contains the bits of
    // CS7, so the set check above would accept 8 bits for 7; only comparing the whole field tells
    // them apart.
    EXPECT_EQ(tio.c_cflag & CSIZE, f.bits == 7 ? CS7 : CS8);
    EXPECT_TRUE(tio.c_cflag & CLOCAL);
    EXPECT_TRUE(tio.c_cflag & CREAD);
    // Any of these would alter the traffic: ICANON holds bytes back until a line ends, ECHO sends
    // them back to the device, and ISIG turns a byte such as 0x03 into a signal.
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
    // Output processing could turn a line feed into CR LF on its way out.
    EXPECT_FALSE(tio.c_oflag & OPOST);
    // With both at zero a read returns at once with whatever is there, even nothing.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&tio), f.speed);
    EXPECT_EQ(cfgetispeed(&tio), f.speed);
  }
}

TEST(SerialSettings, RefusesWhatTermiosCannotExpress) {
  // Each row spoils one value of a valid 9600 8 0 0 setting, so each refusal has a single cause.
  const int cases[][4] = {{0, 8, 0, 0},    {-9600, 8, 0, 0}, {5000000, 8, 0, 0},
                          {9600, 9, 0, 0}, {9600, 8, 5, 0},  {9600, 8, 0, 3}};
  for (auto& c : cases) {
    termios tio{};
    std::string why;
    EXPECT_FALSE(vex::comm::make_termios(c[0], c[1], c[2], c[3], tio, why));
    EXPECT_FALSE(why.empty());
  }
}

// --- port names ----------------------------------------------------------

class PortNames : public CommTest {};

TEST_F(PortNames, EnvironmentThenStoreThenUart) {
  // COM ports count from 1 and the UART devices from 0, so port 3 falls back to ttyS2.
  EXPECT_EQ(CommPortDevice(3), "/dev/ttyS2");
  ASSERT_NE(RegPutString("Ports", "3", "/dev/ttyUSB0", false), 0);
  EXPECT_EQ(CommPortDevice(3), "/dev/ttyUSB0");
  ::setenv("VEXLINK_COM3", "/dev/ttyACM1", 1);
  EXPECT_EQ(CommPortDevice(3), "/dev/ttyACM1");
  EXPECT_EQ(CommPortDevice(0), "");
}

// --- pseudo-terminal ports ------------------------------------------------

class SerialPort : public CommTest {
 protected:
  // Maps the port to peer_ and takes it through both opening steps; a failure in either gives
  // null. The unbuffered form ignores the check argument.
  CommConnection* open_port(int n, bool buffered = false, CommLineCheck check = nullptr,
                            HostWindow* window = nullptr) {
    peer_.map_port(n);
    CommConnection* c = buffered ? CommCreateConnection(window, n, 0, 1, 0x4000, check, '\n', 0)
                                 : CommCreateConnection(window, n, 1, 0, 0x1000, nullptr, 0, 0);
    if (!c) return nullptr;
    // The settings have to be in place before CommOpenConnection, which is what applies them.
    c->baudRate = 9600;
    c->byteSize = 8;
    c->parityCode = 0;
    c->stopBitsCode = 0;
    if (CommOpenConnection(window, c, nullptr) != 1) return nullptr;
    return c;
  }
  // One call may return only part of the data, so it reads until nothing comes.
  std::string read_all(CommConnection* c, bool buffered = false) {
    std::string out;
    char buf[64];
    int n;
    while ((n = buffered ? CommReadBuffered(c, buf, sizeof buf)
                         : CommReadBlock(c, buf, sizeof buf)) > 0)
      out.append(buf, n);
    return out;
  }
  PtyPeer peer_;
};

TEST_F(SerialPort, BytesGoOutExactlyAndComeBack) {
  ASSERT_TRUE(peer_.ok());
  CommConnection* c = open_port(4);
  ASSERT_NE(c, nullptr) << CommLastError();
  EXPECT_EQ(c->portId, 4u);
  EXPECT_EQ(c->flags & 1, 1);

  // Lengths are given explicitly here and below because the data may hold a zero byte, which would
  // end a plain C string early.
  const std::string out("D16S1\r\n\x01", 8);
  EXPECT_EQ(CommWriteBytes(c, out.data(), static_cast<int>(out.size())), 8);
  EXPECT_EQ(peer_.received(8), out);

  EXPECT_EQ(CommGetEvent(nullptr, c), 0);
  ASSERT_TRUE(peer_.send(std::string("12\0\xff\r\n", 6)));
  // Asking for an event takes nothing from the input; all six bytes are still there for the reads
  // that follow.
  EXPECT_EQ(CommGetEvent(nullptr, c), 1);
  char two[2];
  EXPECT_EQ(CommReadBlock(c, two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "12");
  // Zero, 0xff and CR must come through untouched, as the terminal's input processing can strip,
  // mark or translate such bytes.
  EXPECT_EQ(read_all(c), std::string("\0\xff\r\n", 4));
  EXPECT_EQ(CommGetEvent(nullptr, c), 0);
  EXPECT_EQ(CommReadBlock(c, two, 2), 0);
}

TEST_F(SerialPort, WaitDataKeepsItsDeadlineOnTheVirtualClock) {
  CommConnection* c = open_port(4);
  ASSERT_NE(c, nullptr) << CommLastError();
  int64_t t0 = clk::now_ms();
  EXPECT_EQ(CommWaitData(c, 20), 0);
  // The virtual clock allows an exact comparison: the wait moves it by its full 20 ms and no more.
  EXPECT_EQ(clk::now_ms() - t0, 20);
  ASSERT_TRUE(peer_.send("x"));
  t0 = clk::now_ms();
  EXPECT_EQ(CommWaitData(c, 20), 1);
  // Data already waiting ends the wait without moving the clock.
  EXPECT_EQ(clk::now_ms() - t0, 0);
}

TEST_F(SerialPort, MissingBusyAndUnusedPortsFailWithAReason) {
  ::setenv("VEXLINK_COM2", "/dev/vexlink-no-such-tty", 1);
  EXPECT_EQ(CommCreateConnection(nullptr, 2, 1, 0, 0x1000, nullptr, 0, 0), nullptr);
  EXPECT_NE(CommLastError().find("No such file"), std::string::npos) << CommLastError();

  CommConnection* c = open_port(4);
  ASSERT_NE(c, nullptr);
  // The first connection still holds port 4, so a second claim on it is refused.
  EXPECT_EQ(CommCreateConnection(nullptr, 4, 1, 0, 0x1000, nullptr, 0, 0), nullptr);
  EXPECT_FALSE(CommLastError().empty());

  EXPECT_EQ(CommCreateConnection(nullptr, 0, 1, 0, 0x1000, nullptr, 0, 0), nullptr);

  // Closing lets go of the port, so it opens again.
  CommCloseConnection(c);
  EXPECT_NE(open_port(4), nullptr) << CommLastError();
}

// Exclusive mode stays on the terminal after a close while its other side is
// open; left set it would keep every later opener but root out (a second
// run against the same simulator, the driver opening the port again).
TEST_F(SerialPort, ClosingGivesUpExclusiveMode) {
  CommConnection* c = open_port(4);
  ASSERT_NE(c, nullptr) << CommLastError();
  EXPECT_TRUE(peer_.exclusive());
  CommCloseConnection(c);
  EXPECT_FALSE(peer_.exclusive());

  ASSERT_NE(open_port(4), nullptr) << CommLastError();
  EXPECT_TRUE(peer_.exclusive());
  // A reset has to give up exclusive mode just as an explicit close does.
  CommResetAll();
  EXPECT_FALSE(peer_.exclusive());
}

// Rates without a termios constant (14400 is in the setup dialog's list, any
// number can be typed there) reach the port as their own value.
TEST_F(SerialPort, RatesWithoutATermiosConstantStillOpen) {
  for (int baud : {14400, 56000, 12345}) {
    SCOPED_TRACE(baud);
    peer_.map_port(5);
    CommConnection* c = CommCreateConnection(nullptr, 5, 1, 0, 0x1000, nullptr, 0, 0);
    ASSERT_NE(c, nullptr) << CommLastError();
    c->baudRate = baud;
    ASSERT_EQ(CommOpenConnection(nullptr, c, nullptr), 1) << CommLastError();
    unsigned out = 0, in = 0;
    // Line settings belong to the terminal, not to a descriptor, so the slave held by the test
    // shows what the library set.
    ASSERT_TRUE(commtest::output_input_speed(peer_.slave(), out, in));
    EXPECT_EQ(out, static_cast<unsigned>(baud));
    EXPECT_EQ(in, static_cast<unsigned>(baud));
    EXPECT_EQ(CommWriteBytes(c, "ok", 2), 2);
    EXPECT_EQ(peer_.received(2), "ok");
    CommCloseConnection(c);
  }
}

TEST_F(SerialPort, RefusedLineSettingsFailTheOpening) {
  peer_.map_port(5);
  CommConnection* c = CommCreateConnection(nullptr, 5, 1, 0, 0x1000, nullptr, 0, 0);
  // Creating does not look at the rate, so the bad value is only refused by the open below.
  ASSERT_NE(c, nullptr);
  c->baudRate = 5000000;
  EXPECT_EQ(CommOpenConnection(nullptr, c, nullptr), 0);
  EXPECT_NE(CommLastError().find("5000000"), std::string::npos) << CommLastError();
  // Bit 0 of flags marks an open connection.
  EXPECT_EQ(c->flags & 1, 0);
  EXPECT_EQ(CommWriteBytes(c, "x", 1), -1);
}

TEST_F(SerialPort, PeerGoneFailsWritesAndReadsThenReopenWorks) {
  CommConnection* c = open_port(4);
  ASSERT_NE(c, nullptr);
  // Closing the master hangs up the slave, as if the device had been unplugged.
  peer_.hang_up();
  char b[8];
  // A lost port reads as 0 bytes, the same as no data; CommFault is what tells the two apart.
  EXPECT_EQ(CommReadBlock(c, b, sizeof b), 0);
  EXPECT_EQ(CommFault(c), 1);
  EXPECT_FALSE(CommFaultText(c).empty());
  EXPECT_EQ(CommWriteBytes(c, "D16\r\n", 5), -1);
  EXPECT_EQ(CommWaitData(c, 20), 0);
  EXPECT_EQ(c->flags & 1, 0);
  CommCloseConnection(c);

  PtyPeer again;
  again.map_port(4);
  // Created directly, because open_port would map port 4 back to the dead peer_.
  CommConnection* c2 = CommCreateConnection(nullptr, 4, 1, 0, 0x1000, nullptr, 0, 0);
  ASSERT_NE(c2, nullptr) << CommLastError();
  ASSERT_EQ(CommOpenConnection(nullptr, c2, nullptr), 1);
  EXPECT_EQ(CommWriteBytes(c2, "ok", 2), 2);
  EXPECT_EQ(again.received(2), "ok");
}

// Buffered mode: only whole lines that pass the check reach the reader.
std::vector<std::string> g_checked;
// Receives each line with its line end and records it before judging it, so g_checked also shows
// rejected lines. A zero result drops the line.
int check_line(char* line, int& length) {
  g_checked.emplace_back(line, length);
  return std::string(line, length) != "bad\n";
}

TEST_F(SerialPort, BufferedModeServesCheckedLinesOnly) {
  g_checked.clear();
  CommConnection* c = open_port(4, true, check_line);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(peer_.send("12"));
  EXPECT_EQ(CommGetEvent(nullptr, c), 0);  // no line end yet
  EXPECT_TRUE(g_checked.empty());
  // The first piece completes the waiting "12" to "12345\r\n"; "bad\n" is then checked and
  // dropped.
  ASSERT_TRUE(peer_.send("345\r\nbad\n@A\n"));
  EXPECT_EQ(CommGetEvent(nullptr, c), 1);
  EXPECT_EQ(read_all(c, true), "12345\r\n@A\n");
  // Each line is checked once, whole and in order of arrival.
  EXPECT_EQ(g_checked, (std::vector<std::string>{"12345\r\n", "bad\n", "@A\n"}));
}

// A reply line in one call: never past its end, never past max, and the
// part of a line still arriving comes as it is.
TEST_F(SerialPort, ReadLineStopsAtTheLineEnd) {
  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffered" : "raw");
    // Buffered mode gets no check here, and every complete line is served.
    CommConnection* c = open_port(4, buffered);
    ASSERT_NE(c, nullptr) << CommLastError();
    ASSERT_TRUE(peer_.send("00100\r\n110.0237,  105.0468\r\n12"));
    char buf[64];
    int n = CommReadLine(c, buf, sizeof buf, '\n');
    EXPECT_EQ(std::string(buf, n), "00100\r\n");
    // A limit of 4 cuts the line, and the rest must stay for the next call.
    n = CommReadLine(c, buf, 4, '\n');
    EXPECT_EQ(std::string(buf, n), "110.");
    n = CommReadLine(c, buf, sizeof buf, '\n');
    EXPECT_EQ(std::string(buf, n), "0237,  105.0468\r\n");
    n = CommReadLine(c, buf, sizeof buf, '\n');
    // Raw mode hands over the unfinished tail, while buffered mode holds it until its line end
    // arrives.
    EXPECT_EQ(std::string(buf, n), buffered ? "" : "12");
    EXPECT_EQ(CommReadLine(c, buf, sizeof buf, '\n'), 0);
    // Frees port 4 for the second round, where the "12" left over from the buffered one must not
    // turn up.
    CommCloseConnection(c);
  }
}
// Notifications: one per arrival, again while the handler takes lines and
// more wait, never a spin when it takes nothing.
TEST_F(SerialPort, NotifiesTheWindowThroughTheEventLoop) {
  HostWindow window;
  std::vector<std::pair<unsigned, long>> calls;
  bool consume = true;
  CommConnection* c = nullptr;
  // The handler captures c by reference because it is installed before the connection exists.
  window.on_comm = [&](unsigned port, long flags) {
    calls.emplace_back(port, flags);
    if (!consume) return 1L;
    char buf[16];
    // Takes one line per call, byte by byte, so "second\n" is still waiting after the first
    // notification.
    int n = 0;
    while (n < 15 && CommReadBlock(c, buf + n, 1) == 1 && buf[n] != '\n') ++n;
    return 1L;
  };
  c = open_port(6, false, nullptr, &window);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(peer_.send("first\nsecond\n"));
  // More turns than two lines need, so a surplus notification would be counted as well.
  for (int i = 0; i < 10; ++i) vex::loop::run_once(0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, 6u);
  EXPECT_TRUE(calls[0].second & kCommEventDataWaiting);
  EXPECT_TRUE(calls[0].second & kCommEventNotify);

  consume = false;
  calls.clear();
  ASSERT_TRUE(peer_.send("third\n"));
  for (int i = 0; i < 10; ++i) vex::loop::run_once(0);
  // The handler took nothing, so it is not called again and all 6 bytes of "third\n" stay waiting.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(CommBytesWaiting(c), 6);
}

TEST_F(SerialPort, ClosingInsideTheHandlerIsSafe) {
  HostWindow window;
  int calls = 0;
  CommConnection* c = nullptr;
  window.on_comm = [&](unsigned, long) {
    ++calls;
    // The connection is closed while the library is still inside its own notification. Two lines
    // are waiting, yet no further call may follow for the closed port.
    CommCloseConnection(c);
    return 1L;
  };
  c = open_port(6, false, nullptr, &window);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(peer_.send("a\nb\n"));
  for (int i = 0; i < 10; ++i) vex::loop::run_once(0);
  EXPECT_EQ(calls, 1);
}

TEST_F(SerialPort, WireTraceIsEscapedAndOffByDefault) {
  CommConnection* c = open_port(4);
  ASSERT_NE(c, nullptr);
  ::testing::internal::CaptureStderr();
  CommWriteBytes(c, "D1\r\n", 4);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::setenv("VEXLINK_TRACE", "wire", 1);
  CommResetAll();  // the switch is read again
  // The reset ended the first connection, so a new one is opened and the old pointer is not used
  // again.
  c = open_port(4);
  ASSERT_NE(c, nullptr);
  ::testing::internal::CaptureStderr();
  CommWriteBytes(c, "D16S1\r\n\x01", 8);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Control bytes are spelled out: CR and LF as backslash letters, the byte 1 as \x01.
  EXPECT_NE(err.find("> D16S1\\r\\n\\x01"), std::string::npos) << err;
}

// --- in-process serial peers ----------------------------------------------

class ScriptedSerial : public vex::comm::SimSerialDevice {
 public:
  // Answers a 0x03 from within the write, so the reply is ready before CommWriteBytes returns.
  void on_bytes(std::string_view bytes) override {
    got.append(bytes);
    if (bytes.find('\x03') != std::string_view::npos) say("+0001.0000,+0002.0000\r\n");
  }
  // Hands out at most max bytes and keeps the rest for the next call.
  size_t read(char* buffer, size_t max) override {
    size_t n = std::min(max, out.size());
    out.copy(buffer, n);
    out.erase(0, n);
    return n;
  }
  bool data_waiting() override { return !out.empty(); }
  void set_data_listener(std::function<void()> l) override { listener = std::move(l); }
  void say(const std::string& s) {
    // The data is added before the listener runs, so a listener that asks data_waiting() already
    // sees it.
    out += s;
    if (listener) listener();
  }
  std::string got, out;
  std::function<void()> listener;
};

TEST_F(SerialPort, SimPeerBehindAPortName) {
  ScriptedSerial dev;
  // The name has to be registered before a port that refers to "sim:ctl" is created.
  vex::comm::register_sim_serial("ctl", &dev);
  ::setenv("VEXLINK_COM1", "sim:ctl", 1);
  HostWindow window;
  int notified = 0;
  window.on_comm = [&](unsigned port, long) {
    EXPECT_EQ(port, 1u);
    ++notified;
    return 1L;
  };
  CommConnection* c = CommCreateConnection(&window, 1, 1, 0, 0x1000, nullptr, 0, 0);
  ASSERT_NE(c, nullptr) << CommLastError();
  ASSERT_EQ(CommOpenConnection(&window, c, nullptr), 1);
  ASSERT_EQ(CommWriteBytes(c, "\x03", 1), 1);
  EXPECT_EQ(dev.got, "\x03");
  // The device's call to its listener does not count as delivery here; the test turns the loop
  // once before it expects the window to be notified.
  vex::loop::run_once(0);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(CommGetEvent(&window, c), 1);
  EXPECT_EQ(read_all(c), "+0001.0000,+0002.0000\r\n");

  // Unknown names fail; a removed device fails its connection.
  ::setenv("VEXLINK_COM2", "sim:nobody", 1);
  EXPECT_EQ(CommCreateConnection(nullptr, 2, 1, 0, 0x1000, nullptr, 0, 0), nullptr);
  // Registering null under the name removes the device, and the open connection turns faulty at
  // once.
  vex::comm::register_sim_serial("ctl", nullptr);
  EXPECT_EQ(CommFault(c), 1);
  EXPECT_EQ(CommWriteBytes(c, "x", 1), -1);
  // The library has taken its listener back, so the device no longer holds a callback into the
  // connection.
  EXPECT_FALSE(static_cast<bool>(dev.listener));
}

}  // namespace
