// The driver's state record, its binding to the host and the fatal-error reset.
#include <algorithm>
#include <string>
#include <vector>

#include "driver/frame/driver_state.h"
#include "driver/frame/link_loss.h"
#include "driver/frame/poll_timer.h"
#include "driver/heads/ph9.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_services.h"
#include "driver/link/flight_recorder.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/profile/profile.h"
#include "driver/queue/request_end.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"
#include "driver/toolchange/toolchange.h"

namespace {

// The sequencer's handlers, each set by the subsystem whose work it waits for.
void install_sequencer_steps() {
  install_motion_steps();
  install_head_steps();
  install_tool_change_steps(driver_move_ph9);
}

// What the replies call above them.
void install_reply_hooks() {
  ReplyHooks h;
  h.go_manual = go_manual;
  h.start_controller = start_controller;
  h.start_poll_timer = start_poll_timer;
  h.update_retract = update_retract;
  h.wrist_short_status = wrist_short_status;
  h.ph9_receive = ph9_receive;
  h.ph9_tick = ph9_tick;
  h.ph9_position_poll = ph9_position_poll;
  h.stop_probe = driver_stop_probe;
  set_reply_hooks(h);
}

ConversionContext record_conversion_context() {
  DriverState& s = state();
  return {s.reportedHeadAngles, s.commandedHeadAngles, s.CachedInterface,
          s.request.bExpectHitData != 0};
}

int drop_record_requests(const EndReason& why);
void abort_queue(const EndReason& why);

// drop_requests: a head rotation under way loses its request with the others
// and must not outlive it.
int drop_requests_with_heads(const EndReason& why) {
  int ended = drop_record_requests(why);
  ph9_requests_dropped();
  return ended;
}

// Every subsystem reaches its part of the record through a pointer of its own
// folder: they are bound here, and with them the record's work that the
// queue's dropping and aborting of requests calls.
void bind_parts(DriverState& s) {
  host_binding_part.bind(s);
  link_ports_part.bind(s);
  link_state_part.bind(s.link);
  queue_lists_part.bind(s);
  reply_scope_part.bind(s);
  motion_scope_part.bind(s);
  tool_change_flags_part.bind(s.toolchange);
  heads_state_part.bind(s.heads);
  tool_change_state_part.bind(s.toolchange);
  compensation_state_part.bind(s.comp);
  bind_conversion_context(record_conversion_context);
  set_request_drop_hooks({drop_requests_with_heads, abort_queue});
}

}  // namespace

DriverState* state_detail::instance = nullptr;

DriverState& state_detail::first_use() {
  static DriverState s;
  bind_parts(s);
  instance = &s;
  return s;
}

// The record is built, and its parts bound, before anything of the driver can
// ask for one: this constructor runs ahead of every static initializer of
// default priority (the library's attach below among them, and a test
// program's own), and vexlink_core's link options keep this object in every
// program that links the core. The parts are plain pointers, constant
// initialized, so nothing resets them after this.
extern "C" __attribute__((constructor(101))) void vexlink_bind_record() {
  state();
}

void reset_state() {
  DriverState& s = state();
  s = DriverState{};
  bind_parts(s);
  bind_log_machine(nullptr);
  select_link();
  set_reply_watch(nullptr);
  install_link_hooks();
  install_reply_hooks();
  install_sequencer_steps();
  flight_recorder().clear();
  bind_host_machine(HostCurrentMachine);
  s.CachedInterface = HostCurrentMachine ? HostCurrentMachine->interface : nullptr;
}

void bind_host_machine(CKLVmachine* machine) {
  state().HostMachine = machine;
  bind_log_machine(machine);
}

std::vector<CKLVinterface*> held_requests(const DriverState& s) {
  std::vector<CKLVinterface*> held;
  auto hold = [&held](CKLVinterface* cb) {
    if (cb && std::find(held.begin(), held.end(), cb) == held.end()) held.push_back(cb);
  };
  for (CKLVinterface* cb : s.CallBackList) hold(cb);
  // CurrentCallBack only names the latest request: a pending one sits in one
  // of these too, and one that has completed is not ended again.
  hold(s.LastMoveCallBack);
  hold(s.ToolChangeCallBack);
  for (CKLVinterface* cb : s.Single.all()) hold(cb);
  return held;
}

namespace {

// drop_requests (queue/request_state.h).
int drop_record_requests(const EndReason& why) {
  DriverState& s = state();
  // The requests are dropped, not completed; each is ended with why once
  // the bookkeeping is clean.
  const std::vector<CKLVinterface*> held = held_requests(s);
  // A change cut off: the operator hears what became of the slots.
  if (s.ToolChangeCallBack) tool_change_interrupted();
  s.toolchange = ToolChangeState{};
  s.CurrentCallBack = nullptr;
  s.Single = SingleRequests{};
  s.StringList.clear();
  s.CallBackList.clear();
  s.LastMoveCallBack = nullptr;
  s.ToolChangeCallBack = nullptr;
  s.motion.bStopping = 0;
  // A wait cut off here must not leave its deadline behind (the next Wait:
  // would end at once), nor a hit count or an expectation that would hold
  // or misread what the next request gets.
  s.request = RequestState{};
  s.request.PreWaitendDelayNow = cfg().PreWaitendDelay;
  s.request.WaitEndIntervalNow = cfg().WaitEndInterval;
  for (CKLVinterface* cb : held) end_request(cb, why, Ending::Dropped);
  return static_cast<int>(held.size());
}

// The AbortQueue forms (queue/request_state.h).
void abort_queue(const EndReason& reason) {
  DriverState& s = state();
  flight_recorder().dump("queue aborted");
  EndReason why = reason;
  why.errorKind = s.request.ErrorKind;
  HostOperatorMessage(s.HostMachine, why.text, why.errorKind, -1);
  s.motion.CurrentSpeed = 0.0;
  s.motion.LastTouchSpeed = 0.0;
  if (!drop_record_requests(why)) end_request(nullptr, why, Ending::Dropped);
  // The return to manual mode is left to the caller's recovery: a link that
  // just failed would be written again from here, and fail again.
}

}  // namespace

namespace {

// Library attach: bind to the host's current machine. Nothing happens at detach.
__attribute__((constructor)) void attach_library() {
  DriverState& s = state();
  bind_host_machine(HostCurrentMachine);
  s.CachedInterface = HostCurrentMachine ? HostCurrentMachine->interface : nullptr;
  install_link_hooks();
  install_reply_hooks();
  install_sequencer_steps();
  settings_reset_defaults();
}

}  // namespace
