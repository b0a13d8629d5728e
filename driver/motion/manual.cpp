// Manual mode requests, manual hits and scans, and the stop of everything.
#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/motion/motion_internal.h"
#include "driver/motion/motion_state.h"
#include "driver/profile/profile.h"
#include "driver/queue/prologue.h"
#include "driver/queue/request_end.h"
#include "driver/replies/replies.h"
#include "driver/replies/single_requests.h"
#include "driver/settings/settings.h"

using namespace motion;

extern "C" {

// Switches at once when nothing is outstanding and answers with the last known position. Otherwise
// the request is held behind a WaitEnd:, so that the moves already queued finish before the mode
// changes.
void driver_go_manual(CKLVinterface* cb) {
  MotionScope& s = motion_scope();
  entry_prologue("driver_go_manual", cb, nullptr);
  if (refuse_while_link_down("driver_go_manual", cb)) return;
  // Waiting call-backs count only when this request has one itself; an unanswered last move or a
  // non-empty queue defers the change in either case.
  if ((cb && !s.CallBackList.empty()) || s.LastMoveCallBack || !s.StringList.empty()) {
    // Recorded before the item is queued: on an idle queue AddString runs the
    // sequencer at once, and its WaitEnd: must find the request.
    s.OperationState = kOpGoManual;
    hold_single(SingleKind::GoManual, cb);
    item(ItemKind::WaitEnd);
  } else {
    if (s.dcc) go_manual();
    if (cb) {
      double xyz[3];
      s.CurrentPosition.to(xyz);
      cb->StorePoint(xyz, nullptr, kNoRotaryAngle, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      s.OperationState = kOpIdle;
      s.CurrentCallBack = nullptr;
    }
  }
  // Comes last because the result depends on dcc: after a direct change dcc is 0, and probeFlag
  // alone no longer disables the probe.
  update_probe_enable();
}

void driver_manual_hit(CKLVinterface* cb, double*, double*, CKLVtip_data* tip) {
  entry_prologue("driver_manual_hit", cb, tip);
  if (refuse_while_link_down("driver_manual_hit", cb)) return;
  // Nothing is queued for the machine. The request is held, and the two unnamed pointers are
  // ignored.
  hold_single(SingleKind::ManualHit, cb);
  motion_scope().OperationState = kOpManualHit;
}

void driver_begin_manual_scan(CKLVinterface* cb, double*, double*, CKLVtip_data* tip) {
  entry_prologue("driver_begin_manual_scan", cb, tip);
  if (refuse_while_link_down("driver_begin_manual_scan", cb)) return;
  hold_single(SingleKind::ManualScan, cb);
  motion_scope().OperationState = kOpManualScan;
}

void driver_end_manual_scan() {
  entry_prologue("driver_end_manual_scan", nullptr, nullptr);
  // The request is taken out of its slot before its flags are ended, so a second call does not
  // find it again.
  if (CKLVinterface* scan = take_single(SingleKind::ManualScan)) end_scan_flags(scan);
}

void driver_begin_dcc_scan(CKLVinterface* cb, CKLVtip_data* tip) {
  entry_prologue("driver_begin_dcc_scan", cb, tip);
  if (!cb) return;
  // No scan motion is queued here: the scan flags are ended and the request is answered without
  // data straight away.
  end_scan_flags(cb);
  store_no_data(cb);
}

void driver_stop_probe() {
  MotionScope& s = motion_scope();
  const Settings& c = cfg();
  entry_prologue("driver_stop_probe", nullptr, nullptr);
  if (refuse_while_link_down("driver_stop_probe", nullptr)) return;
  // A repeated stop returns here, so the sequence below is not queued twice while the first one is
  // under way.
  if (s.motion.bStopping) return;

  // The start-up programme and the homing run move the machine without a
  // DCC move of ours: they are stopped as a move is.
  bool homing = s.OperationState == kOpStartup || s.bHomingActive;
  // These resets must follow the homing test above, which reads both values.
  s.OperationState = kOpIdle;
  s.bHomingActive = 0;
  // Requests end as stopped even when the machine is in manual mode and the next line returns.
  drop_requests({VEXLINK_END_STOPPED});
  if (!s.dcc && !homing) return;

  s.motion.bStopping = 1;
  const ControllerProfile& controller = profile();
  if (!c.MC550Recovery) programme_sink().sequence(controller.stopBegins);
  if (!c.UseOldMotionCmd) {
    // set_jog_speed() returns early and go_manual() skips its commands when dcc is 0, as it may be
    // during homing. Forcing 1 makes both write.
    s.dcc = 1;
    set_jog_speed(1);
    go_manual();
    W("D22\r\n");
    wait(3.0);
    W("D71\r\n");
    wait(0.2);
  }
  programme_sink().sequence(controller.stopLeavesDcc);
  // Set again because the go_manual() call above has cleared it; without this the second pass
  // would write nothing.
  s.dcc = 1;
  set_jog_speed(1);
  go_manual();
  if (!c.MC550Recovery) {
    W("D16\r\n");
    wait(0.2);
    if (c.ControllerMode != kModeProbeDeflection) W("D17\r\n");
  }
  if (c.KeyBoardJogBox && controller.jogBoxAfterStop) jog_box_write(controller.jogBoxAfterStop);
  // Queued last, behind the stop commands. bStopping is still 1 when this function returns.
  item(ItemKind::WaitEndStop);
}

}  // extern "C"
