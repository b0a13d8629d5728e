// The controller link: ControllerWrite and ControllerRead over GPIB or RS-232
// (by RS232CMM), the one-byte serial requests, the raw serial write and the
// opening of the GPIB units and of the two serial ports.
#include "driver/link/transport.h"

#include <climits>
#include <cstring>
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/motion/motion.h"
#include "driver/settings/settings.h"
#include "driver/host_api/clock.h"

namespace {

// The serial send buffer: the text, its trail byte and the terminator.
constexpr size_t kSendBufferChars = 300;
// Gives a first-byte wait of 1000 / 50 = 20 ms in serial_read.
constexpr int kDefaultTimeoutLimit = 50;
constexpr int kByteGapMs = 40;
// Time-outs one to five in a row are just counted; the next one aborts the queue.
constexpr int kMaxTimeouts = 5;
constexpr int kAbortStringId = hoststr::kCommandNotAccepted;
constexpr int kNoGpibStringId = hoststr::kNoGpib;

HostWindow* host_window() {
  CKLVmachine* m = state().HostMachine;
  return m ? m->window : nullptr;
}

// A failing serial port is logged when it starts failing, not on every poll;
// each port on its own, so that one failing line does not hide the other.
bool g_cmm_fault_logged = false;
bool g_ph9_fault_logged = false;

// Compares with the connection as it is now, so a null port is taken for the controller's line
// while CmmConnection is null, and for PH9 otherwise.
bool& fault_logged(const CommConnection* port) {
  return port == state().CmmConnection ? g_cmm_fault_logged : g_ph9_fault_logged;
}

// Works as a latch: a failure logs and sets the flag, further failures stay silent, and a good
// result clears it so that the next failure is logged again.
void note_serial_result(bool ok, CommConnection* port) {
  bool& logged = fault_logged(port);
  if (ok) {
    logged = false;
    return;
  }
  if (logged) return;
  logged = true;
  std::string why = port ? CommFaultText(port) : std::string("port not open");
  if (why.empty()) why = CommLastError();
  dlog("CMM=%s serial port failed: %s\n", machine_name(), why.c_str());
}

bool write_comm(CommConnection* port, const std::string& text) {
  dlog("CMM=%s WriteComm:%s:%s\n", machine_name(), port == state().CmmConnection ? "cpu" : "ph9",
       text.c_str());
  if (!port) return false;
  // The length comes from size(), not from a terminator, and a partial write counts as a failure.
  return CommWriteBytes(port, text.data(), static_cast<int>(text.size())) ==
         static_cast<int>(text.size());
}

// The result is always above zero, which serial_read needs because it divides by it. The static
// remembers the rejected setting, so polling logs it once and a different bad value is logged
// anew.
int timeout_limit() {
  static int logged_value = INT_MIN;
  int limit = cfg().TimeoutLimit;
  if (limit > 0) return limit;
  if (limit != logged_value) {
    logged_value = limit;
    dlog("CMM=%s TimeoutLimit %d is not positive, using %d\n", machine_name(), limit,
         kDefaultTimeoutLimit);
  }
  return kDefaultTimeoutLimit;
}

// Removes leading and trailing blanks, CRs and LFs; LastIbcnt follows.
void trim_reply(char* buffer) {
  // LastIbcnt is both input and result, so it must hold the number of characters received. With "
  // A1\r\n" it is 5; end stops at 3 and start at 1, leaving "A1" and a count of 2. A reply of
  // nothing but blanks and line ends becomes an empty string with count 0.
  DriverState& s = state();
  auto junk = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
  int len = s.LastIbcnt;
  int end = len;
  while (end > 0 && junk(buffer[end - 1])) --end;
  int start = 0;
  while (start < end && junk(buffer[start])) ++start;
  // Source and target overlap, which memmove allows and memcpy does not.
  if (start > 0) std::memmove(buffer, buffer + start, end - start);
  buffer[end - start] = 0;
  s.LastIbcnt = end - start;
}

// The bytes sent come from text alone; length is merely reported back as LastIbcnt. A one-byte
// request passes 0, so its count is 0 although its trail byte went out.
int serial_write(const std::string& text, int length, int trail, int replyFlag) {
  DriverState& s = state();
  // With a trail byte, 298 characters need exactly 300 and go out; 299 need 301 and are refused.
  size_t needed = text.size() + ((trail >= 1 && trail <= 3) ? 1 : 0) + 1;
  if (needed > kSendBufferChars) {
    dlog("CMM=%s ControllerWrite: %zu characters do not fit the send buffer of %zu, not sent\n",
         machine_name(), text.size(), kSendBufferChars);
    // The refusal sets the error status but leaves the pending reply and ShortStatus as they were,
    // since the line was not touched.
    s.LastIbsta = kIbstaErr;
    s.LastIbcnt = 0;
    s.LastIberr = 0;
    return s.LastIbsta;
  }
  std::string buffer = text;
  s.replies.bPolledLongStatus = 0;
  // The trail goes out as the raw byte value 1, 2 or 3, not as a digit character. Any other value
  // adds nothing.
  if (trail >= 1 && trail <= 3) buffer.push_back(static_cast<char>(trail));
  bool ok = write_comm(s.CmmConnection, buffer);
  note_serial_result(ok, s.CmmConnection);
  s.LastIbcnt = length;
  s.LastIberr = 0;
  s.LastIbsta = ok ? 0 : kIbstaErr;
  // Nothing went out, so no reply can come: holding the queue would stall it.
  if (replyFlag && ok) {
    s.bReplyPending = 1;
    // The start of the reply wait: the serial poll cycle measures from here when it decides to
    // stop holding the queue for a silent controller.
    s.link.ReplyPendingSince = vex::clock::now_ms();
  }
  // Reset whether or not the write succeeded, so the status from before this command does not
  // linger.
  s.ShortStatus = "00000";
  return s.LastIbsta;
}

// A failed write clears the unit twice and then either counts a time-out or aborts the queue. The
// text is not sent again here; retrying is left to the callers.
int gpib_write(int unit, const std::string& text, int trail) {
  DriverState& s = state();
  if (cfg().GPIBDelay) HostDelay(cfg().GPIBDelay);
  s.link.SendStartClock = static_cast<long>(vex::clock::now_ms());
  GpibWrite(unit, text.data(), static_cast<long>(text.size()));
  s.link.SendEndClock = static_cast<long>(vex::clock::now_ms());
  s.LastIbsta = GpibGetStatus();
  if (s.LastIbsta & kIbstaErr) {
    dlog("Ibsta: %x Before Send-%ld. After Send-%ld\n", s.LastIbsta, s.link.SendStartClock,
         s.link.SendEndClock);
    // Taken from the status read straight after the write, because LastIbsta is read anew further
    // down.
    bool timed_out = (s.LastIbsta & kIbstaTimo) != 0;
    GpibClear(unit);
    GpibClear(unit);
    // An error other than a time-out aborts at once, whatever the count. The count is not reset
    // here on an abort, only by a write without error.
    if (timed_out && s.link.TimeoutCount < kMaxTimeouts)
      ++s.link.TimeoutCount;
    else
      AbortQueueId(kAbortStringId);
  } else {
    s.link.TimeoutCount = 0;
  }
  // These three are what callers and the log see; on the failure path they are read after the
  // clears and any abort.
  s.LastIbsta = GpibGetStatus();
  s.LastIbcnt = GpibGetCount();
  s.LastIberr = GpibGetError();
  dlog("Ibsta: %x,ibcnt:%d,iberr:%d\n", s.LastIbsta, s.LastIbcnt, s.LastIberr);
  // The poll comes after the status words are stored, so the returned status still belongs to the
  // steps before it. Its byte is only logged.
  if (cfg().ControllerMode == 3 && trail == 1) {
    unsigned char b = 0;
    GpibParallelPoll(unit, &b);
    dlog("ppol: %d\n", b);
  }
  return s.LastIbsta;
}

// Serial read: first byte within 1000 / TimeoutLimit ms, then 40 ms after
// each byte; complete at LF or at max. Returns 1 for a complete line, 0 for a
// time-out, -1 when the port failed.
int serial_read(char* buffer, int max) {
  // Needs max of at least 1 and room for max + 1 bytes, because the caller puts the terminator
  // behind the last character. LastIbcnt is the write index and, on return, the number of
  // characters stored.
  DriverState& s = state();
  s.LastIbcnt = s.LastIberr = s.LastIbsta = 0;
  CommConnection* port = s.CmmConnection;
  if (!port || CommFault(port)) {
    note_serial_result(false, port);
    s.LastIbsta = kIbstaErr;
    return -1;
  }
  const bool buffered = cfg().BufferedComm != 0;
  // A TimeoutLimit of 50 allows 20 ms. Above 1000 the division gives 0, and only bytes that are
  // already there are taken.
  int64_t deadline = vex::clock::now_ms() + 1000 / timeout_limit();
  for (;;) {
    char c;
    // Taking one byte at a time stops the read right at the line end, so the start of a following
    // line stays in the port for the next call.
    int n = buffered ? CommReadBuffered(port, &c, 1) : CommReadBlock(port, &c, 1);
    if (n > 0) {
      buffer[s.LastIbcnt++] = c;
      deadline = vex::clock::now_ms() + kByteGapMs;
      if (c == '\n' || s.LastIbcnt >= max) return 1;
      continue;
    }
    // Looked at only when no byte came, so data received ahead of the fault is taken first.
    if (CommFault(port)) {
      buffer[s.LastIbcnt] = 0;
      note_serial_result(false, port);
      s.LastIbsta = kIbstaErr;
      return -1;
    }
    int64_t left = deadline - vex::clock::now_ms();
    // Part of a line may have arrived by now; a LastIbcnt above 0 tells the caller so.
    if (left <= 0) return 0;
    // Waits no longer than the time left. However the wait ends, the loop tries another read
    // before it looks at the deadline again.
    CommWaitData(port, static_cast<int>(left));
  }
}

// Belongs between creating and opening the connection: both openers fill these fields before they
// call CommOpenConnection.
void set_framing(CommConnection* c, int baud, int byteSize, int parity, int stopBits) {
  c->baudRate = baud;
  c->byteSize = static_cast<uint8_t>(byteSize);
  c->reserved = 0;
  c->parityCode = static_cast<uint8_t>(parity);
  c->stopBitsCode = static_cast<uint8_t>(stopBits);
}

void note_stop_bits(const CommConnection* c, const char* which) {
  if (c->stopBitsCode == 1)
    dlog("CMM=%s %s port: 1.5 stop bits are not available, using 2\n", machine_name(), which);
}

}  // namespace

void WriteComm(CommConnection* port, const std::string& text) {
  note_serial_result(write_comm(port, text), port);
}

// Over GPIB, length serves the log line only and replyFlag is ignored, so no reply is marked as
// pending there.
int ControllerWrite(int unit, const std::string& text, int length, int trail, int replyFlag) {
  dlog("Ibwrt: len=%d. trailByte=%d. str=%s\n", length, trail, text.c_str());
  if (cfg().RS232CMM) return serial_write(text, length, trail, replyFlag);
  return gpib_write(unit, text, trail);
}

int ControllerRead(int unit, char* buffer, int max) {
  DriverState& s = state();
  // With no buffer or no room nothing is read, and the value returned is the status of an earlier
  // call.
  if (!buffer) return s.LastIbsta;
  buffer[0] = 0;
  if (max <= 0) return s.LastIbsta;
  if (cfg().RS232CMM) {
    int got = serial_read(buffer, max);
    if (got < 0) {  // the port failed: no reply
      // Characters that came in before the port failed are dropped, so a cut-off line is not
      // parsed as a reply.
      buffer[0] = 0;
      s.LastIbcnt = 0;
      return s.LastIbsta;
    }
    buffer[s.LastIbcnt] = 0;
    trim_reply(buffer);
    // A bare line end trims to an empty string and does not release the queue; the awaited reply
    // is still to come.
    if (buffer[0]) s.bReplyPending = 0;
    if (got == 0) {
      if (buffer[0])
        dlog("Ibrd: Ibcnt = %d, str = %s. len=%d\n", s.LastIbcnt, buffer,
             static_cast<int>(std::strlen(buffer)));
      // Both silence and a line ended by the byte gap return 0, so the caller tells them apart by
      // the buffer. Neither reaches the SYS/M check below.
      return 0;
    }
  } else {
    if (cfg().GPIBDelay) HostDelay(cfg().GPIBDelay);
    GpibRead(unit, buffer, max);
    s.LastIbsta = GpibGetStatus();
    s.LastIbcnt = GpibGetCount();
    s.LastIberr = GpibGetError();
    if (s.LastIbsta & kIbstaErr) {
      buffer[0] = 0;
    } else {
      // Keeps the index of the terminator within 0 to max, whatever count the library reports.
      if (s.LastIbcnt < 0) s.LastIbcnt = 0;
      if (s.LastIbcnt > max) s.LastIbcnt = max;
      buffer[s.LastIbcnt] = 0;
    }
    dlog("Ibsta: %x,ibcnt:%d,iberr:%d\n", s.LastIbsta, s.LastIbcnt, s.LastIberr);
  }
  dlog("Ibrd2: Ibcnt = %d, str = %s. len=%d\n", s.LastIbcnt, buffer,
       static_cast<int>(std::strlen(buffer)));
  if (s.link.bSysMWatch && s.OperationState == kOpStartup) {
    dlog("CMM=%s Checking for SYS/M.\n", machine_name());
    if (HostFindA(buffer, "SYS/M") == 0) {
      dlog("CMM=%s Found SYS/M!\n", machine_name());
      // Both flags change before restart_programme runs, so a read made from within it cannot
      // start it a second time.
      s.link.bSysMWatch = 0;
      if (!s.link.bRestartDone) {
        s.link.bRestartDone = 1;
        restart_programme();
      }
    }
  }
  return s.LastIbsta;
}

// The trail value 1 also meets the condition for the parallel poll in gpib_write; the 2 and 3 of
// the next two requests do not.
void RequestShortStatus() {
  ControllerWrite(0, "", 0, 1, 1);
}
void RequestKeys() {
  ControllerWrite(0, "", 0, 2, 1);
}
void RequestPosition() {
  ControllerWrite(0, "", 0, 3, 1);
}

int open_gpib_devices() {
  DriverState& s = state();
  if (cfg().ControllerMode != 3) s.bHomed = 1;
  s.BoardUnit = GpibFindDevice("GPIB0");
  s.ControllerUnit = GpibFindDevice("ZEISS0");
  s.JogBoxUnit = GpibFindDevice("ZEISS1");
  s.LastIbsta = GpibGetStatus();
  // A unit that was not found fails the opening even when a later look-up
  // succeeded.
  if (s.BoardUnit < 0 || s.ControllerUnit < 0 || s.JogBoxUnit < 0) s.LastIbsta |= kIbstaErr;
  dlog("CMM=%s gpib0==%d, zeiss0==%d, zeiss1==%d, ibsta==%d\n", machine_name(), s.BoardUnit,
       s.ControllerUnit, s.JogBoxUnit, s.LastIbsta);
  if (s.LastIbsta & kIbstaErr) {
    std::string why = GpibLastError();
    dlog("CMM=%s GPIB (%s): %s\n", machine_name(), GpibBackendName().c_str(), why.c_str());
    HostMessageBoxId(s.CachedInterface, kNoGpibStringId, 0, 0, 0);
    return -1;
  }
  return 0;
}

void open_cmm_port() {
  DriverState& s = state();
  dlog("Attempt to open dcc port!\n");
  // Both flags are reset before the port is tried, so they are cleared even when the opening
  // fails.
  s.bWaitResponseAfterWrite = 0;
  s.bHomed = 0;
  int port = 0, baud = 9600, parity = 0, byteSize = 8, stopBits = 0;
  std::string spec = cfg().CMM;
  ParseComSpec(spec, 0, port, baud, parity, byteSize, stopBits);
  if (s.CmmConnection) {  // opened again: let go of the old port first
    CommCloseConnection(s.CmmConnection);
    // Set to null at once, so that an early return below leaves no pointer to a closed connection.
    s.CmmConnection = nullptr;
  }
  // A new port starts with a fresh latch: its first failure is logged even if the old port was
  // already failing.
  g_cmm_fault_logged = false;
  HostWindow* window = host_window();
  // The same setting picks the read function in serial_read, and the two must match. After a
  // change of BufferedComm the port has to be opened again.
  if (cfg().BufferedComm)
    s.CmmConnection = CommCreateConnection(window, port, 0, 1, 0x4000, ValidateString, '\n', 0);
  else
    s.CmmConnection = CommCreateConnection(window, port, 1, 0, 0x1000, nullptr, 0, 0);
  if (!s.CmmConnection) {
    std::string why = CommLastError();
    dlog("Could not open dcc port!\n");
    dlog("CMM=%s %s\n", machine_name(), why.c_str());
    return;
  }
  set_framing(s.CmmConnection, baud, byteSize, parity, stopBits);
  unsigned short rc = CommOpenConnection(window, s.CmmConnection, nullptr);
  dlog("CMM=%s CommOpenConnection(dcc_com) returns %d\n", machine_name(), rc);
  if (!rc) {
    // Fetched before the close, so that the text describes the failed opening.
    std::string why = CommLastError();
    dlog("Could not open dcc port!\n");
    dlog("CMM=%s %s\n", machine_name(), why.c_str());
    CommCloseConnection(s.CmmConnection);
    s.CmmConnection = nullptr;
    return;
  }
  note_stop_bits(s.CmmConnection, "dcc");
}

void open_ph9_port() {
  DriverState& s = state();
  int port = 0, baud = 4800, parity = 0, byteSize = 8, stopBits = 0;
  std::string spec = cfg().PH9;
  ParseComSpec(spec, 0, port, baud, parity, byteSize, stopBits);
  // No port number means there is no PH9 line to open; an existing connection is left alone.
  if (port == 0) return;
  if (s.Ph9Connection) {
    CommCloseConnection(s.Ph9Connection);
    s.Ph9Connection = nullptr;
  }
  g_ph9_fault_logged = false;
  HostWindow* window = host_window();
  // Created with the unbuffered arguments whatever BufferedComm says; that setting concerns the
  // controller's line.
  s.Ph9Connection = CommCreateConnection(window, port, 1, 0, 0x1000, nullptr, 0, 0);
  if (!s.Ph9Connection) {
    std::string why = CommLastError();
    dlog("CMM=%s no PH9 port: %s\n", machine_name(), why.c_str());
    return;
  }
  set_framing(s.Ph9Connection, baud, byteSize, parity, stopBits);
  unsigned short rc = CommOpenConnection(window, s.Ph9Connection, nullptr);
  dlog("CMM=%s CommOpenConnection(ph9) returns %d\n", machine_name(), rc);
  if (!rc) {
    std::string why = CommLastError();
    dlog("CMM=%s no PH9 port: %s\n", machine_name(), why.c_str());
    CommCloseConnection(s.Ph9Connection);
    s.Ph9Connection = nullptr;
    return;
  }
  // Told to the host only once the line is really open.
  if (s.CachedInterface && s.CachedInterface->headRecord)
    s.CachedInterface->headRecord->headPortOpen = 1;
  note_stop_bits(s.Ph9Connection, "ph9");
}
