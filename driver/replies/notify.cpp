// HandleCommNotification (RS-232 replies) and poll_tick (the timer).
#include <cctype>
#include <cstring>

#include "driver/compensation/convert.h"
#include "driver/diagnostics/log.h"
#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/frame/prologue.h"
#include "driver/heads/ph9.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/link/transport.h"
#include "driver/motion/motion.h"
#include "driver/queue/command_queue.h"
#include "driver/replies/replies.h"
#include "driver/replies/replies_internal.h"
#include "driver/settings/settings.h"
#include "driver/host_api/clock.h"

namespace {

using replies::at;

constexpr size_t kLongStatusMax = 199;

bool port_open(const CommConnection* c) {
  return c && (c->flags & 1);
}

bool is_digit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A hit line lost or garbled on the line would leave the measurement
// waiting for ever: the hit is asked for again a few times, then the queue
// is given up with a message.
constexpr int64_t kHitDataWaitMs = 1000;
constexpr int kMaxHitDataAsks = 3;

void ask_hit_data() {
  RepliesState& r = state().replies;
  replies::send("D12\r\n");
  r.bExpectHitData = 1;
  r.HitDataAskedAt = vex::clock::now_ms();
  r.HitDataAsks = 1;
}

// Returns true when it wrote to the controller or gave up.
bool watch_hit_data() {
  RepliesState& r = state().replies;
  if (!r.bExpectHitData || vex::clock::now_ms() - r.HitDataAskedAt < kHitDataWaitMs) return false;
  if (r.HitDataAsks < kMaxHitDataAsks) {
    ++r.HitDataAsks;
    r.HitDataAskedAt = vex::clock::now_ms();
    dlog("CMM=%s. No hit line yet, asking again (%d)\n", machine_name(), r.HitDataAsks);
    replies::send("D12\r\n");
    return true;
  }
  r.bExpectHitData = 0;
  dlog("CMM=%s. No hit line after %d requests. Queue aborted.\n", machine_name(), r.HitDataAsks);
  AbortQueue("The controller did not deliver the probe hit");
  return true;
}

void handle_short_status(const std::string& line) {
  DriverState& s = state();
  RepliesState& r = s.replies;
  dlog("CMM=%s. short status=%s\n", machine_name(), line.c_str());
  s.ShortStatus = line;
  if (s.OperationState == kOpHeadMove && cfg().RDSHead && (line[4] == '1' || line[4] == '3')) {
    s.OperationState = kOpIdle;
    if (CKLVinterface* cb = s.CurrentCallBack) {
      s.CurrentCallBack = nullptr;
      store_no_data(cb);
    }
    dlog("CMM=%s. Rotate PH9 Complete\n", machine_name());
    return;
  }
  std::string code = line.substr(3, 2);
  bool code67 = code == "67";
  if (code == "79" || code == "70" || code == "69" || (code67 && !s.dcc)) {
    r.HitAttemptCount = 0;
    r.bExpectHitStatus = 1;
    replies::send("D16S1\r\n");
    dlog("CMM=%s. Recieved Hit. Waiting for Status\n", machine_name());
  } else if (code == "73" || code == "75" || code == "77") {
    RequestKeys();
    r.bExpectKeyReport = 1;
  } else if (code == "66" || code == "71" || code67) {
    dlog("CMM=%s. Sending D14 to get ERROR Code\n", machine_name());
    replies::send("D14\r\n");
    r.bExpectErrorCode = 1;
  }
}

void handle_position_line(const std::string& line) {
  DriverState& s = state();
  RepliesState& r = s.replies;
  Point3D position;
  convert(line.c_str(), position, replies::active_tip());
  s.CurrentPosition = position;
  if (r.bExpectHitData && line.size() >= 55) {
    s.HitLine = line;
    r.HitPosition = s.CurrentPosition;
    r.bExpectHitData = 0;
    dlog("CMM=%s. Recieved Hit Data- %s.\n", machine_name(), line.c_str());
    if (process_status_byte(0x04) == 3) {
      dlog("CMM=%s. controller_notify(0)-A.\n", machine_name());
      controller_notify(0);
      dlog("CMM=%s. controller_notify(0)-B.\n", machine_name());
      if (cfg().RS232CMM == 0 && cfg().ControllerMode != 4) replies::send("D17\r\n");
    }
  } else if (!r.bExpectHitData && !r.bExpectHitStatus) {
    // Approach samples for the vector of a manual hit.
    for (int i = 5; i > 0; --i) r.PositionHistory[i] = r.PositionHistory[i - 1];
    r.PositionHistory[0] = s.CurrentPosition;
  }
  if (++r.ReadoutCounter % 5 == 0) {
    r.ReadoutCounter = 0;
    replies::update_readouts(true);
  }
}

// One line of the controller over RS-232, classified by its shape and by what
// was asked for last.
void handle_line(const std::string& line) {
  DriverState& s = state();
  RepliesState& r = s.replies;
  if (line.size() == 5) {
    handle_short_status(line);
    return;
  }
  char first = line[0];
  if (is_digit(first) && r.bExpectErrorCode) {
    dlog("CMM=%s. Got ERROR Code, get ERROR Text\n", machine_name());
    r.bExpectErrorCode = 0;
    r.bExpectErrorText = 1;
    r.ErrorCode = replies::leading_int(line.c_str());
    char request[32];
    std::snprintf(request, sizeof request, "?%04d\r\n", r.ErrorCode);
    replies::send(request);
  } else if (r.bExpectErrorText) {
    // The text is one line; later lines are replies of their own.
    r.bExpectErrorText = 0;
    process_error_reply(r.ErrorCode, line.c_str());
  } else if (first == '#') {
    if (r.bExpectKeyReport) {
      r.bExpectKeyReport = 0;
      s.KeyLine = line;
      process_status_byte(0x08);
    }
  } else if (first == '@' || line.size() == 40) {
    dlog("CMM=%s. long status=%s.\n", machine_name(), line.c_str());
    s.LongStatus = line.substr(0, kLongStatusMax);
    if (at(line, 2) == 'P') {
      process_status_byte(0x02);
      r.bExpectHitStatus = 0;
    } else if (r.bExpectHitStatus) {
      ask_hit_data();
      r.bExpectHitStatus = 0;
      dlog("CMM=%s. Recieved Hit Status. Get latch pnt . Waiting for Hit Info\n", machine_name());
    } else if (at(line, 8) & 1) {
      dlog("CMM=%s. Possible UNEXPECTED HIT!!- Not Processed! %s\n", machine_name(), line.c_str());
    }
  } else if (line.size() >= 20 && (is_digit(first) || first == '+' || first == '-')) {
    handle_position_line(line);
  } else if (r.bExpectHitStatus) {
    ask_hit_data();
    r.bExpectHitStatus = 0;
    dlog("CMM=%s. Recieved Hit Status. Waiting for Hit Info\n", machine_name());
  } else if (line.size() == 22 && r.bPolledLongStatus) {
    dlog("CMM=%s. None @ long status=%s.\n", machine_name(), line.c_str());
    s.LongStatus = line;
  } else {
    dlog("CMM=%s. UNKNOWN RESPONSE FROM CONTROLLER-%s\n", machine_name(), line.c_str());
  }
}

void idle_work() {
  DriverState& s = state();
  const Settings& c = cfg();
  if (c.DebugPosReport) dlog("CMM=%s PositionUpdate Requested\n", machine_name());
  if (s.OperationState == kOpStartup && s.bHomed) {
    CKLVmachine::StartupComplete(s.HostMachine);
    if (c.RS232CMM == 0 && c.ControllerMode != 4)
      AddString(write_item(s.ControllerUnit, "D17\r\n", 1), 0);
    HostStatusMessageId(s.HostMachine, hoststr::kMachineReady, 0, -1);
    s.OperationState = kOpIdle;
  }
  update_retract();
  if (c.RS232CMM == 0) replies::position_update();
}

// A command the controller does not answer (one sent without a trail byte,
// or a line lost on the way) would hold the queue and the poll for good.
constexpr long long kSerialReplyWaitMs = 2000;

bool gave_up_silent_reply() {
  DriverState& s = state();
  if (!s.bReplyPending) return false;
  long long waited = vex::clock::now_ms() - s.link.ReplyPendingSince;
  if (waited < kSerialReplyWaitMs) return false;
  dlog("CMM=%s No reply within %lld ms, sending goes on.\n", machine_name(), waited);
  s.bReplyPending = 0;
  return true;
}

void serial_poll_cycle() {
  DriverState& s = state();
  RepliesState& r = s.replies;
  if (gave_up_silent_reply()) return;  // the queue goes first
  if (s.bHomingActive && !s.bReplyPending) {
    replies::send("D16\r\n");
    return;
  }
  if (s.bAskHomeActive || s.OperationState == kOpStartup) return;
  if (watch_hit_data() || s.bReplyPending) return;
  int n = s.StringList.empty() && s.ErrorList.empty() ? 2 : 3;
  // Kept small; the phases of both cycles survive the reduction.
  r.PollCounter = (r.PollCounter + 1) % 6;
  switch (r.PollCounter % n) {
    case 0:
      RequestShortStatus();
      break;
    case 1:
      RequestPosition();
      break;
    default:
      replies::send("D16S1\r\n");
      r.bPolledLongStatus = 1;
      break;
  }
}

}  // namespace

extern "C" long HandleCommNotification(unsigned int portId, long eventFlags) {
  entry_prologue("HandleCommNotification", nullptr, nullptr);
  DriverState& s = state();
  if (port_open(s.Ph9Connection) && portId == s.Ph9Connection->portId)
    return ph9_receive(portId, eventFlags);
  if (!port_open(s.CmmConnection) || portId != s.CmmConnection->portId) return 1;
  char buffer[500];
  ControllerRead(0, buffer, 499);
  buffer[499] = 0;
  if (!buffer[0]) {
    dlog("CMM=%s. HandleCommNotification-Empty String\n", machine_name());
    return 1;
  }
  handle_line(buffer);
  return 1;
}

void poll_tick() {
  refresh_interface();
  DriverState& s = state();
  const Settings& c = cfg();
  int polled = 0;
  if (c.RS232CMM == 0) {
    GpibWait(s.BoardUnit, 0);
    s.LastIbsta = GpibGetStatus();
    dlog("CMM=%s IBSTA:%x\n", machine_name(), s.LastIbsta);
    if ((s.LastIbsta & kIbstaSrqi) || s.bForceSerialPoll) {
      s.bForceSerialPoll = 0;
      unsigned char spr = 0;
      GpibSerialPoll(s.ControllerUnit, &spr);
      s.LastSerialPoll = spr;
      s.LastIbsta = GpibGetStatus();
      s.LastIbcnt = GpibGetCount();
      s.LastIberr = GpibGetError();
      dlog("CMM=%s ibrsp() spr==%x\n", machine_name(), spr);
      dlog("CMM=%s After GpibSerialPoll: ibsta=%4x, ibcnt=%4x, iberr=%4x\n", machine_name(),
           s.LastIbsta, s.LastIbcnt, s.LastIberr);
      if (!s.bReadyForHit && !(spr & 0x04)) s.bReadyForHit = 1;
      int result = process_status_byte(spr);
      if (result == -2) return;
      if (result == 3) controller_notify(0);
      polled = 1;
    }
  }
  if (!s.bAskHomeActive) {
    if (SendNext(polled) == 0 && !s.ToolChangeCallBack && s.CallBackList.empty()) idle_work();
  }
  if (c.RS232CMM) serial_poll_cycle();
}
