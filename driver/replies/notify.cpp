// HandleCommNotification (RS-232 replies) and poll_tick (the timer).
#include <cctype>
#include <cstring>
#include <string>

#include "driver/compensation/convert.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/link/link.h"
#include "driver/profile/profile.h"
#include "driver/queue/command_queue.h"
#include "driver/queue/prologue.h"
#include "driver/replies/replies.h"
#include "driver/replies/replies_internal.h"
#include "driver/replies/reply_lines.h"
#include "driver/settings/settings.h"

namespace {

// Longest long status kept; a line can be longer, as the receive buffer takes up to 499
// characters.
constexpr size_t kLongStatusMax = 199;

// A null connection counts as closed; otherwise bit 0 of the flags decides.
bool port_open(const CommConnection* c) {
  return c && (c->flags & 1);
}

// A hit line lost or garbled on the line would leave the measurement
// waiting for ever: the hit is asked for again a few times, then the queue
// is given up with a message.
constexpr int64_t kHitDataWaitMs = 1000;
// Counts the first request too: with one second per request, the queue is given up about three
// seconds after the first "D12".
constexpr int kMaxHitDataAsks = 3;

// Starts the wait for the hit line and its clock. handle_position_line ends the wait when the line
// arrives; watch_hit_data repeats the request or gives up.
void ask_hit_data() {
  RequestState& q = reply_scope().request;
  replies::send("D12\r\n");
  q.bExpectHitData = 1;
  q.HitDataAskedAt = vex::clock::now_ms();
  q.HitDataAsks = 1;
}

}  // namespace

// Returns true when it wrote to the controller or gave up.
bool replies::watch_hit_data() {
  RequestState& q = reply_scope().request;
  if (!q.bExpectHitData || vex::clock::now_ms() - q.HitDataAskedAt < kHitDataWaitMs) return false;
  if (q.HitDataAsks < kMaxHitDataAsks) {
    ++q.HitDataAsks;
    // Restarts the clock, so each request gets the full waiting time.
    q.HitDataAskedAt = vex::clock::now_ms();
    dlog("CMM=%s. No hit line yet, asking again (%d)\n", machine_name(), q.HitDataAsks);
    replies::send("D12\r\n");
    return true;
  }
  // Cleared first, so the next call does not give up a second time. The count is logged before the
  // abort because an abort resets this bookkeeping.
  q.bExpectHitData = 0;
  dlog("CMM=%s. No hit line after %d requests. Queue aborted.\n", machine_name(), q.HitDataAsks);
  AbortQueue("The controller did not deliver the probe hit", VEXLINK_END_TIMED_OUT);
  return true;
}

namespace {

// First link of the RS-232 exchanges. A hit leads to "D16S1", whose answer leads to "D12" and then
// the hit line; an error leads to "D14", then to the request for its text. The flag set at each
// link tells handle_line how to read the next reply.
void handle_short_status(const std::string& line) {
  ReplyScope& s = reply_scope();
  RepliesState& r = s.replies;
  dlog("CMM=%s. short status=%s\n", machine_name(), line.c_str());
  s.ShortStatus = line;
  // The wrist sees the line first; when it takes it, neither hit, keys nor error are looked for.
  if (replies::hooks().wrist_short_status(line)) return;
  switch (replies::short_status_event(line, s.dcc)) {
    case replies::ShortStatusEvent::Hit:
      s.request.HitAttemptCount = 0;
      s.request.bExpectHitStatus = 1;
      replies::send("D16S1\r\n");
      dlog("CMM=%s. Recieved Hit. Waiting for Status\n", machine_name());
      break;
    case replies::ShortStatusEvent::Keys:
      RequestKeys();
      r.bExpectKeyReport = 1;
      break;
    case replies::ShortStatusEvent::Error:
      dlog("CMM=%s. Sending D14 to get ERROR Code\n", machine_name());
      replies::send("D14\r\n");
      s.request.bExpectErrorCode = 1;
      break;
    case replies::ShortStatusEvent::None:
      break;
  }
}

void handle_position_line(const std::string& line) {
  ReplyScope& s = reply_scope();
  RepliesState& r = s.replies;
  Point3D position;
  convert(line.c_str(), position, replies::active_tip());
  s.CurrentPosition = position;
  // A position line too short to be a hit line leaves the wait running. It still updates
  // CurrentPosition but does not enter the history.
  if (s.request.bExpectHitData && line.size() >= replies::kHitLineMin) {
    s.HitLine = line;
    s.request.bExpectHitData = 0;
    dlog("CMM=%s. Recieved Hit Data- %s.\n", machine_name(), line.c_str());
    if (process_status_byte(0x04) == 3) {
      dlog("CMM=%s. controller_notify(0)-A.\n", machine_name());
      controller_notify(0);
      dlog("CMM=%s. controller_notify(0)-B.\n", machine_name());
      if (!replies_as_lines() && cfg().ControllerMode != kModeProbeDeflection)
        replies::send("D17\r\n");
    }
  } else if (!s.request.bExpectHitData && !s.request.bExpectHitStatus) {
    // Approach samples for the vector of a manual hit.
    for (int i = 5; i > 0; --i) r.PositionHistory[i] = r.PositionHistory[i - 1];
    r.PositionHistory[0] = s.CurrentPosition;
  }
  // The readouts are refreshed on every fifth position line, not on each one.
  if (++r.ReadoutCounter % 5 == 0) {
    r.ReadoutCounter = 0;
    replies::update_readouts(true);
  }
}

void handle_error_code(const std::string& line) {
  ReplyScope& s = reply_scope();
  dlog("CMM=%s. Got ERROR Code, get ERROR Text\n", machine_name());
  s.request.bExpectErrorCode = 0;
  s.request.bExpectErrorText = 1;
  s.replies.ErrorCode = replies::reply_number(line);
  char request[32];
  // Padded to four digits: code 57 asks for "?0057".
  std::snprintf(request, sizeof request, "?%04d\r\n", s.replies.ErrorCode);
  replies::send(request);
}

void handle_long_status(const std::string& line) {
  ReplyScope& s = reply_scope();
  dlog("CMM=%s. long status=%s.\n", machine_name(), line.c_str());
  s.LongStatus = line.substr(0, kLongStatusMax);
  // Tested before the awaited hit status: a probe fault ends the wait for the hit, and no hit data
  // is asked for.
  if (replies::status_probe_fault(line)) {
    process_status_byte(0x02);
    s.request.bExpectHitStatus = 0;
  } else if (s.request.bExpectHitStatus) {
    ask_hit_data();
    s.request.bExpectHitStatus = 0;
    dlog("CMM=%s. Recieved Hit Status. Get latch pnt . Waiting for Hit Info\n", machine_name());
  } else if (replies::status_probe_touched(line)) {
    dlog("CMM=%s. Possible UNEXPECTED HIT!!- Not Processed! %s\n", machine_name(), line.c_str());
  }
}

// A line of no shape of its own: the hit status when one is awaited, the
// bare long status of a poll, or unknown.
void handle_other_line(const std::string& line, replies::LineShape shape) {
  // An awaited hit status is accepted whatever its shape, so this test must come before the one
  // for a polled status.
  ReplyScope& s = reply_scope();
  if (s.request.bExpectHitStatus) {
    ask_hit_data();
    s.request.bExpectHitStatus = 0;
    dlog("CMM=%s. Recieved Hit Status. Waiting for Hit Info\n", machine_name());
  } else if (shape == replies::LineShape::Length22 && s.replies.bPolledLongStatus) {
    dlog("CMM=%s. None @ long status=%s.\n", machine_name(), line.c_str());
    s.LongStatus = line;
  } else {
    dlog("CMM=%s. UNKNOWN RESPONSE FROM CONTROLLER-%s\n", machine_name(), line.c_str());
  }
}

// One line of the controller over RS-232, classified by its shape and by what
// was asked for last.
void handle_line(const std::string& line) {
  // The order of the tests matters. A short status is recognised even while an error reply is
  // awaited, whereas the error code and text are taken before the remaining shapes, since their
  // content could resemble one of them.
  ReplyScope& s = reply_scope();
  using replies::LineShape;
  LineShape shape = replies::classify_line(line);
  if (shape == LineShape::ShortStatus) {
    handle_short_status(line);
  } else if (replies::starts_with_digit(line) && s.request.bExpectErrorCode) {
    handle_error_code(line);
  } else if (s.request.bExpectErrorText) {
    // The text is one line; later lines are replies of their own.
    s.request.bExpectErrorText = 0;
    process_error_reply(s.replies.ErrorCode, line.c_str());
  } else if (shape == LineShape::KeyReport) {
    // A key report nobody asked for is ignored, so it does not trigger a key function.
    if (s.replies.bExpectKeyReport) {
      s.replies.bExpectKeyReport = 0;
      s.KeyLine = line;
      process_status_byte(0x08);
    }
  } else if (shape == LineShape::LongStatus) {
    handle_long_status(line);
  } else if (shape == LineShape::Position) {
    handle_position_line(line);
  } else {
    handle_other_line(line, shape);
  }
}

void idle_work() {
  ReplyScope& s = reply_scope();
  const Settings& c = cfg();
  if (c.DebugPosReport) dlog("CMM=%s PositionUpdate Requested\n", machine_name());
  // Runs once per start: OperationState goes to idle at the end, so later idle ticks skip it.
  if (s.OperationState == kOpStartup && s.bHomed) {
    CKLVmachine::StartupComplete(s.HostMachine);
    if (!replies_as_lines() && c.ControllerMode != kModeProbeDeflection)
      AddString(write_item(s.ControllerUnit, "D17\r\n", WriteMode::ShortStatus), 0);
    HostStatusMessageId(s.HostMachine, hoststr::kMachineReady, 0, -1);
    s.OperationState = kOpIdle;
  }
  replies::hooks().update_retract();
  // Over RS-232 positions come with the poll cycle's lines.
  if (!replies_as_lines()) replies::position_update();
}

}  // namespace

// Reads one line from the controller's port and passes it to handle_line; notifications for the
// PH9 port go to its own hook. An unknown or closed port and an empty read return 1 without
// further work.
extern "C" long HandleCommNotification(unsigned int portId, long eventFlags) {
  entry_prologue("HandleCommNotification", nullptr, nullptr);
  ReplyScope& s = reply_scope();
  if (port_open(s.Ph9Connection) && portId == s.Ph9Connection->portId)
    return replies::hooks().ph9_receive(portId, eventFlags);
  if (!port_open(s.CmmConnection) || portId != s.CmmConnection->portId) return 1;
  char buffer[500];
  LinkResult r = ControllerRead(0, buffer, 499);
  if (!r.ok() || !buffer[0]) {
    dlog("CMM=%s. HandleCommNotification-Empty String\n", machine_name());
    return 1;
  }
  // One string kept from line to line (no allocation per reply); a nested
  // call, should a handler ever read the line itself, gets its own.
  static std::string reused;
  static int depth = 0;
  std::string local;
  // Only the outermost call uses the shared string; a nested one would otherwise overwrite the
  // line its caller is still reading.
  std::string& line = depth == 0 ? reused : local;
  line.assign(buffer);
  ++depth;
  handle_line(line);
  --depth;
  return 1;
}

// One timer tick: poll the link, work the status byte, advance the queue, then do idle work if
// nothing is pending.
void poll_tick() {
  refresh_interface();
  replies::hooks().ph9_tick();
  ReplyScope& s = reply_scope();
  int polled = link().service_poll();
  if (polled == 1) polled = replies::work_status_byte(s.LastSerialPoll);
  // Ends the tick here, before the queue and the request cycle.
  if (polled == -2) return;
  if (!s.bAskHomeActive) {
    // The bitwise "or" evaluates both sides, so take_cut_poll is called whatever the poll gave.
    int gotResponse = polled | replies::take_cut_poll();
    // SendNext also returns 0 while a reply is pending, so 0 alone does not mean that the lists
    // are empty.
    if (SendNext(gotResponse) == 0 && !s.ToolChangeCallBack && s.CallBackList.empty()) idle_work();
  }
  // Outside the test above, so the status requests go on while bAskHomeActive holds the queue.
  if (profile().pollCycle == PollCycle::StatusRequests) replies::request_cycle();
}
