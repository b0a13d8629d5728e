// The motion subsystem's side of the profiles' programmes: their writes and
// waits go to the queue's tail, their other steps to the jog box, the host
// and the state they name.
#include "driver/diagnostics/log.h"
#include "driver/host_api/host_services.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/motion/motion_internal.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/command_queue.h"
#include "driver/replies/replies.h"

namespace motion {
namespace {

class MotionSink final : public ProgrammeSink {
 public:
  void write(int unit, const std::string& text, WriteMode mode, int wait) override {
    QueueWrite(unit, text, wait, mode, 0);
  }
  void pause(double seconds) override { QueueWait(seconds); }
  void item(ItemKind kind) override { AddString(kind, 0); }
  int controller_unit() const override { return motion_scope().ControllerUnit; }
  void jog_box(const char* command) override { jog_box_write(command); }
  void jog_speed() override { set_jog_speed(0); }
  void jog_box_ready() override { motion::jog_box_ready(); }
  void tell(int stringId) override {
    HostStatusMessageId(motion_scope().HostMachine, stringId, 0, -1);
  }
  void homing_started() override { motion::homing_started(); }
  void homed() override { motion_scope().bHomed = 1; }
  void request_position_now() override {
    RequestPosition();
    motion_scope().OperationState = kOpStartup;
  }
  void send_now(int unit, std::string_view text, WriteMode mode) override {
    ControllerSend(unit, text, mode, Reply::None);
  }
  void long_status(char* buffer) override { get_status(buffer); }
  bool reset_on_startup() const override { return motion_scope().replies.bResetOnStartup != 0; }
  void watch_for_restart() override {
    motion_scope().link.bSysMWatch = 1;
    set_reply_watch(watch_restart_notice);
  }
};

}  // namespace

ProgrammeSink& programme_sink() {
  static MotionSink sink;
  return sink;
}

}  // namespace motion
