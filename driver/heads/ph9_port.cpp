// The PH9 line: opening, the two write paths, a failed line, the reply
// time-outs and the idle position poll.
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/heads/heads_state.h"
#include "driver/heads/ph9.h"
#include "driver/heads/ph9_internal.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/host_objects.h"
#include "driver/motion/motion_state.h"
#include "driver/settings/settings.h"

namespace ph9 {

// Null until an interface has been cached, so every caller tests the result before touching a head
// field.
CKLVhead_record* head_record() {
  CKLVinterface* iface = motion_scope().CachedInterface;
  return iface ? iface->headRecord : nullptr;
}

// Bit 0 of flags marks an open port. It says nothing about a later failure, so the fault is asked
// for separately.
bool line_open() {
  CommConnection* c = motion_scope().Ph9Connection;
  return c && (c->flags & 1) && !CommFault(c);
}

// Restarts the silence that ph9_tick measures. Both write paths call it before sending, so a reply
// wait counts from the latest command.
void note_traffic() {
  heads_state().ph9LastTraffic = vex::clock::now_ms();
}

// Returns no result: after a failed write Ph9Connection is null, so a caller that goes on to use
// the line must look at the pointer again.
void write_logged(const std::string& text) {
  MotionScope& s = motion_scope();
  dlog("CMM=%s WriteComm:%s:%s\n", machine_name(), "ph9", text.c_str());
  CommConnection* c = s.Ph9Connection;
  if (!c) return;
  note_traffic();
  int n = CommWriteBytes(c, text.data(), static_cast<int>(text.size()));
  // A short count is a failure too, as part of a command is no use to the head. The port's own
  // fault text is preferred, and the library's last error fills in when that is empty.
  if (n != static_cast<int>(text.size()) || CommFault(c))
    ph9_line_failed(CommFaultText(c).empty() ? CommLastError() : CommFaultText(c));
}

void write_direct(const std::string& text) {
  MotionScope& s = motion_scope();
  CommConnection* c = s.Ph9Connection;
  if (!c) return;
  note_traffic();
  if (CommWriteText(c, text) != static_cast<int>(text.size()) || CommFault(c))
    ph9_line_failed(CommFaultText(c).empty() ? CommLastError() : CommFaultText(c));
}

}  // namespace ph9

namespace {

constexpr int64_t kRotationReplyWaitMs = 30000;  // "U" answers once the head has arrived
constexpr int64_t kPollReplyWaitMs = 3000;

// Also works with no connection, which lets open_ph9_port use it as a plain reset. An empty
// problem clears the stored one.
void forget_port(const std::string& problem) {
  MotionScope& s = motion_scope();
  if (s.Ph9Connection) CommCloseConnection(s.Ph9Connection);
  s.Ph9Connection = nullptr;
  // Left set, this flag would keep ph9_position_poll silent on the next line that is opened.
  s.bPh9ReplyPending = 0;
  heads_state().ph9LineProblem = problem;
  if (CKLVhead_record* h = ph9::head_record()) h->headPortOpen = 0;
}

}  // namespace

void open_ph9_port() {
  MotionScope& s = motion_scope();
  int port = 0, baud = 4800, parity = 0, byteSize = 8, stopBits = 0;
  std::string spec = cfg().PH9;
  ParseComSpec(spec, 0, port, baud, parity, byteSize, stopBits);
  // Any earlier line is closed before a new one is created, even when the settings now name no
  // port.
  forget_port({});
  heads_state().bPh9LineLostLogged = 0;
  if (port == 0) return;
  const std::string name = "COM" + std::to_string(port);
  HostWindow* window = s.HostMachine ? s.HostMachine->window : nullptr;
  // Unbuffered and without a line check: replies arrive as raw bytes, not as validated lines.
  s.Ph9Connection = CommCreateConnection(window, port, 1, 0, 0x1000, nullptr, 0, 0);
  if (!s.Ph9Connection) {
    std::string why = CommLastError();
    dlog("CMM=%s no PH9 port: %s\n", machine_name(), why.c_str());
    heads_state().ph9LineProblem = name + " could not be opened: " + why;
    return;
  }
  CommConnection* c = s.Ph9Connection;
  // The framing must be filled in between creation and CommOpenConnection.
  c->baudRate = baud;
  c->byteSize = static_cast<uint8_t>(byteSize);
  c->parityCode = static_cast<uint8_t>(parity);
  c->stopBitsCode = static_cast<uint8_t>(stopBits);
  unsigned short rc = CommOpenConnection(window, c, nullptr);
  dlog("CMM=%s CommOpenConnection(ph9) returns %d\n", machine_name(), rc);
  if (!rc) {
    std::string why = CommLastError();
    dlog("CMM=%s no PH9 port: %s\n", machine_name(), why.c_str());
    // The connection object exists although opening failed, so it is closed here and the pointer
    // cleared.
    forget_port(name + " could not be opened: " + why);
    return;
  }
  // Told to the host only once the line is really open.
  if (CKLVhead_record* h = ph9::head_record()) h->headPortOpen = 1;
  if (c->stopBitsCode == 1)
    dlog("CMM=%s ph9 port: 1.5 stop bits are not available, using 2\n", machine_name());
}

// The null test makes a second report of the same failure harmless, since the first one has
// already dropped the connection.
void ph9_line_failed(const std::string& why) {
  MotionScope& s = motion_scope();
  if (!s.Ph9Connection) return;
  std::string text = why.empty() ? std::string("the line failed") : why;
  if (!heads_state().bPh9LineLostLogged) {
    heads_state().bPh9LineLostLogged = 1;
    dlog("CMM=%s PH9 line lost: %s\n", machine_name(), text.c_str());
  }
  // Must come before give_up: with the connection gone the head counts as unreachable, and no
  // closing command is written to a dead line.
  forget_port("the line was lost: " + text);
  if (heads_state().ph9Rotating)
    ph9::give_up("PH9 head: the line to the head was lost (" + text +
                 "); the head rotation was not completed");
}

void ph9_tick() {
  // Runs ahead of the connection test because a wrist turns through the controller and needs its
  // time limit even without a PH9 line.
  wrist::tick();
  MotionScope& s = motion_scope();
  CommConnection* c = s.Ph9Connection;
  if (!c) return;
  if (CommFault(c)) {
    ph9_line_failed(CommFaultText(c));
    return;
  }
  if (!s.bPh9ReplyPending) return;
  int64_t quiet = vex::clock::now_ms() - heads_state().ph9LastTraffic;
  if (heads_state().ph9Rotating) {
    // At 29999 ms of silence the rotation still waits; at 30000 ms it is given up.
    if (quiet < kRotationReplyWaitMs) return;
    dlog("CMM=%s PH9 no reply within %lld ms at step %d\n", machine_name(),
         static_cast<long long>(quiet), heads_state().ph9Step);
    ph9::give_up("PH9 head: no answer from the head; the head rotation was not completed",
                 VEXLINK_END_TIMED_OUT);
    return;
  }
  if (quiet < kPollReplyWaitMs) return;
  // A status request the head did not answer must not hold the poll and a
  // queued rotation for good.
  dlog("CMM=%s PH9 no reply within %lld ms, going on\n", machine_name(),
       static_cast<long long>(quiet));
  s.bPh9ReplyPending = 0;
}

void ph9_position_poll() {
  MotionScope& s = motion_scope();
  if (!s.Ph9Connection || s.bPh9ReplyPending || s.OperationState == kOpHeadMove ||
      s.OperationState == kOpManualScan)
    return;
  ph9::write_logged("S\r");
  dlog("CMM=%s PH9 position requested\n", machine_name());
  // The write may have failed and dropped the line; marking a reply as pending then would leave
  // the flag set with nothing to answer it.
  if (s.Ph9Connection) s.bPh9ReplyPending = 1;
}
