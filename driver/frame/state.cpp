// The driver's state record, its binding to the host and the fatal-error reset.
#include <string>

#include "driver/frame/driver_state.h"
#include "driver/frame/link_loss.h"
#include "driver/heads/ph9.h"
#include "driver/host_api/host_services.h"
#include "driver/link/flight_recorder.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/profile/profile.h"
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

void drop_requests() {
  DriverState& s = state();
  // The requests are dropped, not completed: the host learns of the failure
  // through the operator message or its own stop.
  // A change cut off: the operator hears what became of the slots.
  if (s.ToolChangeCallBack) tool_change_interrupted();
  s.toolchange = ToolChangeState{};
  s.CurrentCallBack = nullptr;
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
}

void AbortQueue(const std::string& text) {
  DriverState& s = state();
  flight_recorder().dump("queue aborted");
  HostOperatorMessage(s.HostMachine, text, s.request.ErrorKind, -1);
  drop_requests();
  s.motion.CurrentSpeed = 0.0;
  s.motion.LastTouchSpeed = 0.0;
  // The return to manual mode is left to the caller's recovery: a link that
  // just failed would be written again from here, and fail again.
}

void AbortQueueId(int stringId) {
  AbortQueue(HostLoadString(stringId));
}

void AbortQueueText(const char* text) {
  AbortQueue(text ? std::string(text) : std::string());
}

namespace {

// Library attach: bind to the host's current machine. Nothing happens at detach.
__attribute__((constructor)) void attach_library() {
  DriverState& s = state();
  bind_host_machine(HostCurrentMachine);
  s.CachedInterface = HostCurrentMachine ? HostCurrentMachine->interface : nullptr;
  install_link_hooks();
  install_sequencer_steps();
  settings_reset_defaults();
}

}  // namespace
