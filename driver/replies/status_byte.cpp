// The status byte: probe-system fault, errors, hits and keys.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/diagnostics/log.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/host_api/request_kinds.h"
#include "driver/link/flight_recorder.h"
#include "driver/link/link.h"
#include "driver/profile/profile.h"
#include "driver/queue/command_queue.h"
#include "driver/queue/prologue.h"
#include "driver/replies/replies.h"
#include "driver/replies/replies_internal.h"
#include "driver/replies/reply_lines.h"
#include "driver/settings/settings.h"

namespace replies {

namespace {

// Also the pause between tries for a hit not latched yet: 250 tries of 20 ms make a wait of at
// least five seconds.
constexpr int kReplyDelayMs = 20;

// Sends a command, waits for the controller and reads its reply.
std::string ask(const char* command) {
  send(command);
  HostDelay(kReplyDelayMs);
  char reply[200];
  ControllerReadOrEmpty(reply_scope().ControllerUnit, reply, 199);
  return reply;
}

void report(int stringId) {
  AbortQueueId(stringId);
}

void report_unknown(const std::string& reply) {
  AbortQueue(unknown_error_text(reply));
  dlog("\nCMM=%s Unknown source of error\n", machine_name());
}

// After every reported error: leave DCC mode cleanly, then manual mode.
int recover() {
  ReplyScope& s = reply_scope();
  const Settings& c = cfg();
  QueueWait(0.2);
  if (s.dcc && (c.UseOldMotionCmd == 0 || c.MC550Recovery)) {
    AddString(write_item(s.ControllerUnit, "D99\r\n", WriteMode::ShortStatus), 0);
    if (c.ControllerMode == kModeRecoveryG60)
      QueueWrite(s.ControllerUnit, "G60\r\n", s.bWaitResponseAfterWrite, WriteMode::ShortStatus, 0);
    AddString(write_item(s.ControllerUnit, "D90\r\n", WriteMode::ShortStatus), 0);
    QueueWait(0.2);
  }
  replies::hooks().go_manual();
  return -1;
}

}  // namespace

std::string unknown_error_text(const std::string& text) {
  // The host's format is filled by hand: no outside text is ever a format.
  std::string format = HostLoadString(hoststr::kControllerError);
  auto at = format.find("%s");
  // A format without the marker is returned as it is and the text is left out. Otherwise only the
  // first marker is replaced: "Error %s" with "51" gives "Error 51".
  if (at == std::string::npos) return format;
  return format.substr(0, at) + text + format.substr(at + 2);
}

namespace {

void log_error(const ControllerError& e) {
  if (e.log) dlog("CMM=%s %s\n", machine_name(), e.log);
}

void set_error_kind(const ControllerError& e) {
  if (e.errorKind >= 0) reply_scope().request.ErrorKind = e.errorKind;
}

// Error 51 with MaxHitAttempts: the hit is retried until the attempts run out.
// True when the error is ignored for a rehit.
bool hit_attempt_failed(const std::string& reply) {
  const Settings& c = cfg();
  if (c.MaxHitAttempts == 0) {
    report_unknown(reply);
    return false;
  }
  RequestState& q = reply_scope().request;
  ++q.HitAttemptCount;
  if (q.HitAttemptCount < c.MaxHitAttempts) {
    dlog("CMM=%s Error 51 on hit attempt %d ignored - waiting for rehit\n", machine_name(),
         q.HitAttemptCount);
    return true;
  }
  dlog("CMM=%s Error 51 on hit attempt %d\n", machine_name(), q.HitAttemptCount);
  char text[96];
  std::snprintf(text, sizeof text, "Reached MaxHitAttempts (%d) without a valid hit",
                c.MaxHitAttempts);
  dlog("CMM=%s %s\n", machine_name(), text);
  AbortQueue(text);
  return false;
}

// The request's own expectation names the error the controller did not.
void report_from_request() {
  int kind = reply_scope().request.ErrorKind;
  if (kind == 2) {
    dlog("CMM=%s Missed the part!\n", machine_name());
    report(hoststr::kMissedPart);
  } else if (kind == 1) {
    dlog("CMM=%s Unexpected hit!\n", machine_name());
    report(hoststr::kUnexpectedHit);
  }
}

// Acts on an error the query answered; false when it is no error at all or
// is ignored, so that no recovery runs.
bool act_on_query_error(const ControllerError& e, const std::string& reply) {
  ReplyScope& s = reply_scope();
  switch (e.outcome) {
    case ErrorOutcome::NotAnError:
      log_error(e);
      return false;
    case ErrorOutcome::Recover:
      break;
    case ErrorOutcome::ReportUnlessStartup:
      log_error(e);
      if (s.OperationState != kOpStartup) {
        set_error_kind(e);
        report(e.stringId);
      }
      break;
    case ErrorOutcome::DrivesOff:
      log_error(e);
      set_error_kind(e);
      report(e.stringId);
      AddString(ItemKind::WaitDrivesEngaged, 0);
      break;
    case ErrorOutcome::ReportFromRequest:
      report_from_request();
      break;
    case ErrorOutcome::DccLost:
      if (cfg().MC550Recovery) s.dcc = 1;
      report_unknown(reply);
      break;
    case ErrorOutcome::HitRetry:
      if (hit_attempt_failed(reply)) return false;
      break;
    case ErrorOutcome::ManualScan:
      if (s.replies.bManualScanMode)
        dlog("\nCMM=%s Ignoring Err 77. In Manual Scan Mode.\n", machine_name());
      else
        dlog("\nCMM=%s Should Process Err 77 once we get translation.\n", machine_name());
      break;
    case ErrorOutcome::Report:
    case ErrorOutcome::ReportAndStop:
      log_error(e);
      set_error_kind(e);
      report(e.stringId);
      break;
    default:
      report_unknown(reply);
      break;
  }
  return true;
}

}  // namespace

int get_error() {
  std::string reply = ask("D14\r\n");
  const LinkCounters& counters = link().last();
  dlog("CMM=%s get_error:str=%s ibsta=%4x, ibcnt=%4x, iberr=%4x\n", machine_name(), reply.c_str(),
       counters.ibsta, counters.ibcnt, counters.iberr);
  int n = reply_number(reply);
  if (n != 0) flight_recorder().dump("controller error");
  // Widened: the magnitude of the most negative reply does not fit an int.
  const ControllerError& e = profile().queryErrors.find(static_cast<long long>(n));
  if (!act_on_query_error(e, reply)) return 0;
  return recover();
}

int get_hit(const std::string& status) {
  ReplyScope& s = reply_scope();
  RepliesState& r = s.replies;
  const Settings& c = cfg();
  if (!s.request.bReadyForHit || (s.dcc && s.request.SentHitCount == 0)) {
    dlog("CMM=%s bReadyForHit=%x.  SentHitCount=%d. Ignoring Hit!!!\n", machine_name(),
         s.request.bReadyForHit, s.request.SentHitCount);
    return 0;
  }
  // Over RS-232 the hit line has already come with the notifications.
  if (replies_as_lines()) {
    reply_scope().request.HitAttemptCount = 0;
    return 3;
  }
  std::optional<Point3D> direction = hit_direction(status_char(status, 0));
  r.HitVector = direction.value_or(Point3D());
  r.bStatusVectorValid = 1;
  bool valid = true;
  if (!direction && s.CallBackList.empty()) {
    r.bStatusVectorValid = 0;
    if (!c.UsePositionForVector) {
      dlog("CMM=%s GOTHIT Set to FALSE! No valid vector!\n", machine_name());
      valid = false;
    }
  }
  if (s.dcc && valid) s.request.bReadyForHit = 0;
  if (!c.ignorePrismoErrors && status_char(status, 2) != '@') {
    dlog("CMM=%s GOTHIT Set to FALSE! strtmp[2] != '@'.\n", machine_name());
    valid = false;
  }
  for (int tries = 1;; ++tries) {
    if (tries > kMaxHitNotReadyTries) {
      dlog("CMM=%s Hit not latched after %d tries. Queue aborted.\n", machine_name(),
           kMaxHitNotReadyTries);
      AbortQueue("The controller did not deliver the probe hit", VEXLINK_END_TIMED_OUT);
      return -1;
    }
    if (c.DSEHead) {
      char first[200], second[200];
      get_status(first);
      get_status2(second);
      if (second[0] != '@') {
        // An empty reply shows as a blank: a NUL would cut the log line short.
        dlog("CMM=%s strtmp[0]: %c(%x). Waiting for '@'.\n", machine_name(),
             second[0] ? second[0] : ' ', static_cast<unsigned char>(second[0]));
        HostDelay(kReplyDelayMs);
        continue;
      }
      dlog("CMM=%s fDCCHitSent=%d.\n", machine_name(), r.fDCCHitSent);
      send("D0,1\r\n");
      r.fDCCHitSent = 1;
    } else {
      send("D12\r\n");
    }
    char reply[200];
    ControllerReadOrEmpty(s.ControllerUnit, reply, 199);
    int length = static_cast<int>(std::strlen(reply));
    const LinkCounters& counters = link().last();
    dlog("CMM=%s get_hit:str=%s strlen=%d, dcc=%d, ibsta=%4x, ibcnt=%4x, iberr=%4x\n",
         machine_name(), reply, length, s.dcc, counters.ibsta, counters.ibcnt, counters.iberr);
    HitReply kind = classify_hit_reply(reply);
    if (kind == HitReply::Line) {
      s.HitLine = reply;
      if (!s.dcc && c.ControllerMode != kModeProbeDeflection) send("D17\r\n");
      break;
    }
    if (kind == HitReply::NotLatched) {
      HostDelay(kReplyDelayMs);
      continue;
    }
    dlog("CMM=%s Wrong line gotten from the hit.\n", machine_name());
    report(hoststr::kWrongHitData);
    return -1;
  }
  if (!valid) return 2;
  reply_scope().request.HitAttemptCount = 0;
  return 3;
}

}  // namespace replies

int process_status_byte(unsigned char statusByte) {
  ReplyScope& s = reply_scope();
  RepliesState& r = s.replies;
  const Settings& c = cfg();
  char buffer[200];
  get_status(buffer);
  std::string status(buffer);
  if (!c.ignorePrismoErrors && replies::status_probe_fault(status)) {
    if (s.OperationState == kOpStartup) {
      HostStatusMessageId(s.HostMachine, hoststr::kProbeFault, 0, -1);
    } else if (r.PStatusCount < 3) {
      ++r.PStatusCount;
      // The service request that brought this status is not raised again
      // while the fault lasts: poll on until it is reported or gone.
      s.bForceSerialPoll = 1;
    } else {
      AbortQueueId(hoststr::kProbeFault);
      AddString(ItemKind::WaitDrivesEngaged, 0);
      AddString(ItemKind::RequestSerialPoll, 0);
    }
    return -2;
  }
  r.PStatusCount = 0;
  if (c.ControllerMode == kModeParallelPoll && (statusByte & 0x02)) {
    replies::send("D14\r\n");
    HostDelay(20);
    char reply[200];
    ControllerReadOrEmpty(s.ControllerUnit, reply, 199);
    dlog("CMM=%s IgnoreErrOnHit Err=%d\n", machine_name(), replies::reply_number(reply));
  }
  if (statusByte & 0x02) return replies::get_error();
  if ((statusByte & 0x04) && s.OperationState != kOpStartup) return replies::get_hit(status);
  if ((statusByte & 0x08) && s.OperationState != kOpStartup) return get_keyboard();
  return 2;
}

namespace {

using replies::log_error;
using replies::set_error_kind;

// Error 23 over RS-232: the moves queued before the measurement are answered;
// the error waits its turn behind them, or is reported at once.
void missed_part_after_moves(const ControllerError& e) {
  ReplyScope& s = reply_scope();
  int count = 0;
  while (!s.CallBackList.empty()) {
    CKLVinterface* cb = s.CallBackList.front();
    if (!cb || cb->GetCommandKind() != kKindMeasure) {
      s.CallBackList.pop_front();
      ++count;
      if (cb) store_no_data(cb);
      dlog("Processing Move store_point on PROBE_MISSED ERROR. cnt=%d.\n", count);
      continue;
    }
    if (count > 0) {
      // The moves before it are answered; the error waits its turn.
      s.ErrorList.push_front(ItemKind::MissedPartError);
      dlog("PROBE_MISSED ERROR added to ErrorList!\n");
    } else {
      s.request.ErrorKind = e.errorKind;
      dlog("PROBE_MISSED ERROR.\n");
      AbortQueueId(e.stringId);
      replies::hooks().stop_probe();
    }
    break;
  }
}

void unknown_error_reply(const ControllerError& e, int errorNumber, const char* text) {
  ReplyScope& s = reply_scope();
  // "Not in DCC mode" (after a restart of the controller, say): the next
  // move must switch DCC mode on again rather than trust the old flag.
  if (e.outcome == ErrorOutcome::NotInDcc) s.dcc = 0;
  s.request.ErrorKind = 0;
  char number[32];
  std::snprintf(number, sizeof number, "Unknown Err: %d, ", errorNumber);
  AbortQueue(number + std::string(text ? text : ""));
}

}  // namespace

void process_error_reply(int errorNumber, const char* text) {
  ReplyScope& s = reply_scope();
  flight_recorder().dump("controller error");
  const ControllerError& e = profile().replyErrors.find(errorNumber);
  switch (e.outcome) {
    case ErrorOutcome::ServosOff:
      log_error(e);
      if (s.OperationState == kOpStartup) {
        HostStatusMessageId(s.HostMachine, hoststr::kSwitchOnDrives, 0, -1);
        AddString(ItemKind::WaitDrivesEngaged, 1);
      } else {
        set_error_kind(e);
        AbortQueueId(e.stringId);
      }
      break;
    case ErrorOutcome::DrivesOff:
      log_error(e);
      set_error_kind(e);
      AbortQueueId(e.stringId);
      AddString(ItemKind::WaitDrivesEngaged, 0);
      break;
    case ErrorOutcome::MissedPartAfterMoves:
      missed_part_after_moves(e);
      break;
    case ErrorOutcome::ReportAndStop:
    case ErrorOutcome::Report:
      log_error(e);
      // Reported first: the abort empties the queue, and the stop sequence
      // queued afterwards must survive it.
      set_error_kind(e);
      AbortQueueId(e.stringId);
      if (e.outcome == ErrorOutcome::ReportAndStop) replies::hooks().stop_probe();
      break;
    default:
      unknown_error_reply(e, errorNumber, text);
      break;
  }
}
