// The sequencer's handlers of the writes, the waits for moves, standstill,
// status bits and replies, and the start-up's items.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "driver/compensation/convert.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/host_api/request_kinds.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/motion/motion_state.h"
#include "driver/motion/sequencer_internal.h"
#include "driver/profile/profile.h"
#include "driver/queue/command_queue.h"
#include "driver/queue/prologue.h"
#include "driver/queue/request_end.h"
#include "driver/replies/replies.h"
#include "driver/replies/single_requests.h"
#include "driver/settings/settings.h"

namespace seq {

void store_position(CKLVinterface* callBack) {
  MotionScope& s = motion_scope();
  double xyz[3], ab[2] = {s.reportedHeadAngles.x, s.reportedHeadAngles.y};
  s.CurrentPosition.to(xyz);
  callBack->StorePoint(xyz, nullptr, s.last_rotab, ab, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

}  // namespace seq

namespace {

using replies::status_char;
using seq::Pass;
using seq::Step;

int64_t now() {
  return vex::clock::now_ms();
}
// Milliseconds from a setting or an item, cut to what the clock can still
// add (a number that is none counts as 0).
int64_t whole_ms(double ms) {
  constexpr double kLongestMs = 1e15;
  if (std::isnan(ms)) return 0;
  return std::llround(std::clamp(ms, -kLongestMs, kLongestMs));
}
int64_t ms_from_seconds(double seconds) {
  return whole_ms(seconds * 1000.0);
}
bool is_kind(CKLVinterface* cb, int kind) {
  return cb && cb->GetCommandKind() == kind;
}

Step send_write(const Pass& p, WriteMode mode) {
  ControllerSend(p.item.number, p.item.write_text(), mode, Reply::Awaited);
  motion_scope().bForceSerialPoll = 1;
  return Step::Continue;
}

Step write_etx(const Pass& p) {
  return send_write(p, WriteMode::Position);
}
Step write_no(const Pass& p) {
  return send_write(p, WriteMode::NoTrail);
}

bool probing_ended_without_hit();

Step write_gpib(const Pass& p) {
  MotionScope& s = motion_scope();
  bool probing = p.item.probing;
  // A probing or circular move waits until the hits already asked for came.
  if (s.request.SentHitCount != 0 && (probing || p.item.circular)) {
    if (probing_ended_without_hit()) return Step::Stop;
    s.StringList.push_front(p.item);
    return Step::Stop;
  }
  send_write(p, WriteMode::ShortStatus);
  const LinkCounters& c = link().last();
  dlog("CMM=%s Ibwrt:ibsta=%4x, ibcnt=%4x, iberr=%4x\n", machine_name(), c.ibsta, c.ibcnt, c.iberr);
  if (probing) {
    ++s.request.SentHitCount;
    s.request.HitWaitSince = 0;  // each probing move gets its own wait for the hit
    dlog("CMM=%s Incremented SentHitCount=%d\n", machine_name(), s.request.SentHitCount);
  }
  return Step::Continue;
}

Step wait_stopped(const Pass& p) {
  if (!replies::status_in_manual(status_text())) {
    p.add_head(ItemKind::WaitStopped);
    return Step::Stop;
  }
  return Step::Continue;
}

// The RS-232 status request of the rotary-table wait; the item itself is
// already back at the head, so the requests end up in front of it.
void queue_rotab_requests() {
  AddString(ItemKind::WaitResponse, 1);
  QueueWrite(0, "", 0, WriteMode::ShortStatus, 1);
  QueueWrite(0, "D16S1 \r\n", 0, WriteMode::NoTrail, 1);
}

// Over GPIB get_status asks the controller itself, so no requests are queued
// and no "WaitResponse:" without a unit (which would report a hit) is added.
Step wait_end_rotab(const Pass& p) {
  MotionScope& s = motion_scope();
  const Settings& c = cfg();
  // Over RS-232 the status comes back as lines: the requests are queued.
  bool serial = replies_as_lines();
  if (s.request.WaitUntil == 0) {
    s.request.WaitUntil = now() + ms_from_seconds(c.WaitMoveTimeout);
    p.put_back();
    if (serial && !s.bHomingActive) queue_rotab_requests();
    return Step::Stop;
  }
  bool stopped = replies::status_in_manual(status_text());
  // The controller reports no table angle: a table that has stopped after the
  // rotation it was given stands at the commanded angle. Without this the
  // wait never ends away from 0 and the next rotation starts from a wrong angle.
  if (stopped) s.last_rotab = s.last_commanded_rotab;
  double diff = std::fabs(s.last_commanded_rotab - s.last_rotab);
  bool arrived = stopped && (diff < c.MinRotabMove || diff > 360.0 - c.MinRotabMove);
  if (!arrived) {
    dlog("CMM=%s Rotab not complete. last_commanded_rotab=%lf, last_rotab=%lf, diff=%lf\n",
         machine_name(), s.last_commanded_rotab, s.last_rotab, diff);
    p.put_back();
    if (serial) {
      if (!s.bHomingActive) queue_rotab_requests();
      AddString(ItemKind::WaitResponse, 1);
      QueueWrite(0, "", 0, WriteMode::ShortStatus, 1);
    }
    return Step::Stop;
  }
  dlog("CMM=%s CMM has Stopped\n", machine_name());
  s.request.WaitUntil = 0;
  while (!s.CallBackList.empty()) {
    CKLVinterface* cb = s.CallBackList.front();
    s.CallBackList.pop_front();
    if (!cb) continue;
    // Completed here, so a later WaitEnd: must not complete it again.
    if (cb == s.LastMoveCallBack) s.LastMoveCallBack = nullptr;
    if (cb->GetCommandKind() == kKindRotaryTable) {
      dlog("CMM=%s rotab move %lx\n", machine_name(), log_address(cb));
      double xyz[3];
      s.CurrentPosition.to(xyz);
      cb->StorePoint(xyz, nullptr, s.last_rotab, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    } else {
      dlog("CMM=%s move before rotab %lx\n", machine_name(), log_address(cb));
      store_no_data(cb);
    }
  }
  return Step::Continue;
}

// WaitSPE: holds until every mask bit is set in the last poll byte,
// WaitNotSPE: until not every one is.
Step wait_poll_mask(const Pass& p, const char* name, bool wantAllSet) {
  MotionScope& s = motion_scope();
  unsigned mask = p.item.mask;
  dlog("CMM=%s ibrsp() in %s%x spr==%x\n", machine_name(), name, mask, s.LastSerialPoll);
  if (((s.LastSerialPoll & mask) == mask) != wantAllSet) {
    s.bForceSerialPoll = 1;
    p.put_back();
    return Step::Stop;
  }
  return Step::Continue;
}

Step wait_spe(const Pass& p) {
  return wait_poll_mask(p, "WaitSPE:", true);
}
Step wait_not_spe(const Pass& p) {
  return wait_poll_mask(p, "WaitNotSPE:", false);
}

Step wait_for_tc_string(const Pass& p) {
  MotionScope& s = motion_scope();
  char reply[200];
  ControllerReadOrEmpty(s.ControllerUnit, reply, 199);
  if (!std::strstr(reply, p.item.arg.c_str())) {
    ControllerSend(s.ControllerUnit, "D34S1\r\n", WriteMode::ShortStatus, Reply::Awaited);
    p.put_back();
    return Step::Stop;
  }
  return Step::Continue;
}

Step wait_ppoll(const Pass& p) {
  MotionScope& s = motion_scope();
  int flag = p.item.number;
  unsigned char poll = 0;
  GpibParallelPoll(s.ControllerUnit, &poll);
  LinkCounters& c = link().last();
  c = {GpibGetStatus(), GpibGetError(), GpibGetCount()};
  if (c.ibsta & kIbstaErr) dlog("SERIOUS GPIB Error in GpibParallelPoll.\n");
  dlog("GpibParallelPoll flag:%d, ipol:%x(hex), ibsta:%x(hex), iberr:%d.\n", flag, poll, c.ibsta,
       c.iberr);
  dlog("In flag==%d. ppoll==%d\n", flag, poll);
  bool holds = flag == 0 ? poll == 0 : poll != 0;
  if (!holds) {
    dlog("AddHead(waitppoll:%d.\n", flag);
    p.put_back();
    dlog("ipol=%d. reading waitppoll:1.\n", poll);
  }
  // Satisfied or not, the call ends here.
  return Step::Stop;
}

Step wait_end_stop(const Pass&) {
  motion_scope().motion.bStopping = 0;
  return Step::Continue;
}

Step missed_part_error(const Pass&) {
  motion_scope().request.ErrorKind = 2;
  dlog("PROBE_MISSED ERROR.\n");
  AbortQueueId(hoststr::kMissedPart);
  return Step::Stop;
}

// A probing move that stopped without a hit (its write lost, an error that
// is not reported, a restart of the controller) would keep its measurement
// waiting for ever: once the machine has stood still this long without a
// hit, the queue is given up as a missed part.
constexpr long long kHitWaitBeforeStatusMs = 1000;
constexpr long long kHitAfterStandstillMs = 3000;

bool probing_ended_without_hit() {
  MotionScope& s = motion_scope();
  long long t = now();
  if (s.request.HitWaitSince == 0) {
    s.request.HitWaitSince = t;
    s.request.HitStandstillSince = 0;
    return false;
  }
  if (t - s.request.HitWaitSince < kHitWaitBeforeStatusMs) return false;
  if (!replies::status_in_manual(status_text())) {
    s.request.HitStandstillSince = 0;
    return false;
  }
  if (s.request.HitStandstillSince == 0) s.request.HitStandstillSince = t;
  if (t - s.request.HitStandstillSince < kHitAfterStandstillMs) return false;
  dlog("CMM=%s Probing stopped without a hit. Queue aborted.\n", machine_name());
  s.request.ErrorKind = 2;
  AbortQueueId(hoststr::kMissedPart, VEXLINK_END_TIMED_OUT);
  go_manual();
  return true;
}

void back_to_manual() {
  set_jog_speed(0);
  go_manual();
}

Step wait_end(const Pass& p) {
  MotionScope& s = motion_scope();
  const Settings& c = cfg();
  // The texts are taken before the settings restore the two values below;
  // they are formatted only on the paths that queue them (most passes wait).
  double preDelay = s.request.PreWaitendDelayNow;
  double interval = s.request.WaitEndIntervalNow;
  if (!s.request.bProbeChangeActive) {
    s.request.PreWaitendDelayNow = c.PreWaitendDelay;
    s.request.WaitEndIntervalNow = c.WaitEndInterval;
  }
  if (s.request.FirstWaitEnd) {
    // A standstill seen before the move must not count as its end.
    if (s.LongStatus.size() < 2) s.LongStatus.resize(2, ' ');
    s.LongStatus[1] = ' ';
    dlog("CMM=%s Processing WaitEnd: with FirstWaitEnd=TRUE, PreWaitEndDelay=%lf\n", machine_name(),
         preDelay);
    s.request.FirstWaitEnd = 0;
    // The delay tested is the one queued.
    if (preDelay > 0) {
      QueueItem preWait = wait_item(preDelay);
      dlog("CMM=%s Adding  %s  before WaitEnd:\n", machine_name(), preWait.text().c_str());
      p.add_head(ItemKind::WaitEnd);
      p.add_head(std::move(preWait));
      return Step::Stop;
    }
  } else {
    dlog("CMM=%s Processing WaitEnd: with FirstWaitEnd=FALSE\n", machine_name());
  }

  // Moves completed before a pending measurement; the held-back move stays.
  while (!s.CallBackList.empty()) {
    CKLVinterface* cb = s.CallBackList.front();
    if (is_kind(cb, kKindMeasure)) {
      if (s.request.SentHitCount != 0) {
        if (probing_ended_without_hit()) return Step::Stop;
        p.add_head(ItemKind::WaitEnd);
      }
      dlog("CMM=%s Processing WaitEnd while waiting for DCC HIT. SentHitCount=%d\n", machine_name(),
           s.request.SentHitCount);
      return Step::Stop;
    }
    if (cb && cb == s.LastMoveCallBack) break;
    s.CallBackList.pop_front();
    if (!cb) continue;
    store_no_data(cb);
    dlog("CMM=%s store point move %lx\n", machine_name(), log_address(cb));
  }

  if (!replies::status_in_manual(status_text())) {
    p.add_head(ItemKind::WaitEnd);
    p.add_head(wait_item(interval));
    return Step::Stop;
  }

  while (!s.CallBackList.empty()) {
    CKLVinterface* cb = s.CallBackList.front();
    if (is_kind(cb, kKindMeasure)) {
      p.add_head(ItemKind::WaitEnd);
      p.add_head(wait_item(interval));
      return Step::Stop;
    }
    s.CallBackList.pop_front();
    if (!cb || cb == s.LastMoveCallBack) continue;
    store_no_data(cb);
    dlog("CMM=%s store point move %lx\n", machine_name(), log_address(cb));
  }

  if (CKLVinterface* last = s.LastMoveCallBack) {
    dlog("CMM=%s store point last move %lx\n", machine_name(), log_address(last));
    s.LastMoveCallBack = nullptr;
    store_no_data(last);
  }
  if (!s.request.bProbeChangeActive && s.CallBackList.empty()) back_to_manual();
  if (s.Single.GoManual) {
    CKLVinterface* cb = take_single(SingleKind::GoManual);
    store_no_data(cb);
    dlog("CMM=%s store point go manual %lx\n", machine_name(), log_address(cb));
    back_to_manual();
  }
  dlog("CMM=%s Resetting FirstWaitEnd=TRUE\n", machine_name());
  s.request.FirstWaitEnd = 1;
  return Step::Continue;
}

Step wait_end_home(const Pass& p) {
  MotionScope& s = motion_scope();
  std::string st = status_text();
  if (replies::status_in_manual(st) && status_char(st, 11) == '@') {
    s.bHomingActive = 0;
    s.bHomed = 1;
    return Step::Continue;
  }
  p.add_head(ItemKind::WaitEndHome);
  return Step::Stop;
}

Step cmm_init_complete(const Pass&) {
  MotionScope& s = motion_scope();
  s.bHomed = 1;
  if (cfg().ControllerMode == kModeParallelPoll) {
    s.dcc = 1;
    go_manual();
  }
  return Step::Continue;
}

Step wait_ack(const Pass& p) {
  MotionScope& s = motion_scope();
  if (p.got_response == 0) {
    // Over RS-232 only the hit report answers a probing move.
    if (s.request.SentHitCount != 0 && probing_ended_without_hit()) return Step::Stop;
    p.add_head(ItemKind::WaitAck);
    return Step::Stop;
  }
  if (!s.CallBackList.empty()) {
    CKLVinterface* cb = s.CallBackList.front();
    if (cb && !is_kind(cb, kKindMeasure) && cb != s.LastMoveCallBack) {
      s.CallBackList.pop_front();
      store_no_data(cb);
      dlog("CMM=%s store point move %lx\n", machine_name(), log_address(cb));
    }
  }
  return Step::Continue;
}

// Over RS-232 replies come through HandleCommNotification. Without a unit
// there is no device to read, and controller_notify(0) would report a hit.
Step wait_response(const Pass& p) {
  if (!replies_as_lines() && !p.item.arg.empty()) controller_notify_reply(p.item.number);
  return Step::Continue;
}

Step wait_move_for(const Pass& p, double factorMs) {
  MotionScope& s = motion_scope();
  double timeout = cfg().WaitMoveTimeout;
  bool moving = !replies::status_in_manual(status_text());
  if (s.request.MoveStartUntil == 0) {
    s.request.MoveStartUntil = now() + whole_ms(timeout * factorMs);
    p.put_back();
    return Step::Stop;
  }
  if (!moving && now() < s.request.MoveStartUntil) {
    p.put_back();
    p.add_head(wait_item(timeout * 0.5));
    return Step::Stop;
  }
  dlog("CMM=%s CMM is Moving\n", machine_name());
  s.request.MoveStartUntil = 0;
  return Step::Continue;
}

Step wait_move(const Pass& p) {
  return wait_move_for(p, 1000.0);
}
Step wait_tc_move(const Pass& p) {
  return wait_move_for(p, 4000.0);
}

Step go_manual_item(const Pass&) {
  go_manual();
  return Step::Continue;
}

void finish_tool_change() {
  MotionScope& s = motion_scope();
  std::string refusal = std::move(tool_change_flags().refusal);
  tool_change_flags().refusal.clear();
  if (CKLVinterface* cb = s.ToolChangeCallBack) {
    s.ToolChangeCallBack = nullptr;
    if (refusal.empty())
      store_no_data(cb);
    else
      end_request(cb, {VEXLINK_END_REFUSED, 0, refusal}, Ending::NoData);
  }
}

Step tool_change_done(const Pass& p) {
  MotionScope& s = motion_scope();
  const Settings& c = cfg();
  if (replies_as_lines() || c.ControllerMode == kModeParallelPoll) {
    if (!replies::status_in_manual(status_text())) {
      s.request.ToolSettleUntil = 0;
      p.add_head(ItemKind::ToolChangeDone);
      return Step::Stop;
    }
    if (s.request.ToolSettleUntil == 0) s.request.ToolSettleUntil = now() + 500;
    if (now() < s.request.ToolSettleUntil) {
      p.add_head(ItemKind::ToolChangeDone);
      return Step::Stop;
    }
    s.request.ToolSettleUntil = 0;
    finish_tool_change();
    s.request.PreWaitendDelayNow = c.PreWaitendDelay;
    s.request.WaitEndIntervalNow = c.WaitEndInterval;
    s.request.bProbeChangeActive = 0;
    tool_change_flags().bDSEToolChange = 0;
    return Step::Continue;
  }
  finish_tool_change();
  s.request.bProbeChangeActive = 0;
  // The change is over here too: left set, the flag would keep every later
  // point measurement from enabling the probe.
  tool_change_flags().bDSEToolChange = 0;
  p.P.push_back(ItemKind::WaitEnd);
  return Step::Continue;
}

Step wait_tc_status(const Pass& p) {
  if (status_char(status_text(), 8) == 'a') return Step::Continue;
  p.add_head(ItemKind::WaitTcStatus);
  p.add_head(QueueItem(ItemKind::Wait, "0.2"));
  return Step::Stop;
}

Step wait_seconds(const Pass& p) {
  MotionScope& s = motion_scope();
  if (s.request.WaitUntil == 0) {
    s.request.WaitUntil = now() + ms_from_seconds(p.item.seconds);
    p.put_back();
    return Step::Stop;
  }
  if (now() < s.request.WaitUntil) {
    p.put_back();
    return Step::Stop;
  }
  s.request.WaitUntil = 0;
  return Step::Continue;
}

Step request_serial_poll(const Pass&) {
  motion_scope().bForceSerialPoll = 1;
  return Step::Continue;
}

Step wait_drives_engaged(const Pass& p) {
  MotionScope& s = motion_scope();
  if (replies::status_probe_fault(status_text())) {
    HostStatusMessageId(s.HostMachine, hoststr::kSwitchOnDrives, 0, -1);
    p.add_head(ItemKind::WaitDrivesEngaged);
    return Step::Stop;
  }
  HostStatusMessage(s.HostMachine, " ", 0, -1);
  return Step::Continue;
}

}  // namespace

void install_motion_steps() {
  seq::set_handlers({
      {ItemKind::WritePosition, write_etx},
      {ItemKind::WriteNoTrail, write_no},
      {ItemKind::Write, write_gpib},
      {ItemKind::WaitStopped, wait_stopped},
      {ItemKind::WaitEndRotab, wait_end_rotab},
      {ItemKind::WaitSpe, wait_spe},
      {ItemKind::WaitNotSpe, wait_not_spe},
      {ItemKind::WaitForTcString, wait_for_tc_string},
      {ItemKind::WaitPpoll, wait_ppoll},
      {ItemKind::WaitEndStop, wait_end_stop},
      {ItemKind::MissedPartError, missed_part_error},
      {ItemKind::WaitEnd, wait_end},
      {ItemKind::WaitEndHome, wait_end_home},
      {ItemKind::CmmInitComplete, cmm_init_complete},
      {ItemKind::WaitAck, wait_ack},
      {ItemKind::WaitResponse, wait_response},
      {ItemKind::WaitMove, wait_move},
      {ItemKind::WaitTcMove, wait_tc_move},
      {ItemKind::GoManual, go_manual_item},
      {ItemKind::ToolChangeDone, tool_change_done},
      {ItemKind::WaitTcStatus, wait_tc_status},
      {ItemKind::Wait, wait_seconds},
      {ItemKind::RequestSerialPoll, request_serial_poll},
      {ItemKind::WaitDrivesEngaged, wait_drives_engaged},
      {ItemKind::AskHome, seq::ask_home},
  });
}
