// The driver's state record, its binding to the host and the fatal-error reset.
#include <algorithm>
#include <string>
#include <vector>

#include "driver/frame/driver_state.h"
#include "driver/frame/link_loss.h"
#include "driver/frame/poll_timer.h"
#include "driver/heads/ph9.h"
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
  install_tool_change_steps();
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
  set_reply_hooks(h);
}

}  // namespace

DriverState* state_detail::instance = nullptr;

DriverState& state_detail::first_use() {
  static DriverState s;
  instance = &s;
  return s;
}

void reset_state() {
  DriverState& s = state();
  s = DriverState{};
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

HostBinding& host_binding() {
  return state();
}
LinkState& link_state() {
  return state().link;
}
LinkPorts& link_ports() {
  return state();
}
QueueLists& queue_lists() {
  return state();
}
ReplyScope& reply_scope() {
  return state();
}
MotionScope& motion_scope() {
  return state();
}
ToolChangeFlags& tool_change_flags() {
  return state().toolchange;
}
HeadsState& heads_state() {
  return state().heads;
}
ToolChangeState& tool_change_state() {
  return state().toolchange;
}

CompensationState& compensation_state() {
  return state().comp;
}

ConversionContext conversion_context() {
  DriverState& s = state();
  return {s.reportedHeadAngles, s.commandedHeadAngles, s.CachedInterface,
          s.request.bExpectHitData != 0};
}

void bind_host_machine(CKLVmachine* machine) {
  state().HostMachine = machine;
  bind_log_machine(machine);
}

int drop_requests(const EndReason& why) {
  DriverState& s = state();
  // The requests are dropped, not completed; each is ended with why once
  // the bookkeeping is clean (a call-back may sit in several places).
  std::vector<CKLVinterface*> held(s.CallBackList.begin(), s.CallBackList.end());
  // CurrentCallBack only names the latest request: a pending one sits in one
  // of these too, and one that has completed is not ended again.
  for (CKLVinterface* cb : {s.LastMoveCallBack, s.ToolChangeCallBack}) held.push_back(cb);
  for (CKLVinterface* cb : s.Single.all()) held.push_back(cb);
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
  int ended = 0;
  for (size_t i = 0; i < held.size(); ++i) {
    CKLVinterface* cb = held[i];
    if (!cb || std::find(held.begin(), held.begin() + i, cb) != held.begin() + i) continue;
    end_request(cb, why, Ending::Dropped);
    ++ended;
  }
  return ended;
}

namespace {

void abort_queue(EndReason why) {
  DriverState& s = state();
  flight_recorder().dump("queue aborted");
  why.errorKind = s.request.ErrorKind;
  HostOperatorMessage(s.HostMachine, why.text, why.errorKind, -1);
  s.motion.CurrentSpeed = 0.0;
  s.motion.LastTouchSpeed = 0.0;
  if (!drop_requests(why)) end_request(nullptr, why, Ending::Dropped);
  // The return to manual mode is left to the caller's recovery: a link that
  // just failed would be written again from here, and fail again.
}

}  // namespace

void AbortQueue(const std::string& text, int cause) {
  abort_queue({cause, 0, text});
}

void AbortQueueId(int stringId, int cause) {
  abort_queue({cause, stringId, HostLoadString(stringId)});
}

void AbortQueueText(const char* text, int cause) {
  AbortQueue(text ? std::string(text) : std::string(), cause);
}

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
