// The head entry points: driver_move_ph9 turns the PH9 head or a wrist to the
// tip's angles, driver_read_ph9 reports the head's angles at once.
#include <cstdio>

#include "driver/diagnostics/log.h"
#include "driver/heads/heads_state.h"
#include "driver/heads/ph9.h"
#include "driver/heads/ph9_internal.h"
#include "driver/host_api/driver_exports.h"
#include "driver/host_api/host_objects.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/command_queue.h"
#include "driver/queue/prologue.h"
#include "driver/queue/request_end.h"
#include "driver/replies/single_requests.h"
#include "driver/settings/settings.h"

namespace {

std::string angle_command(char axis, double degrees) {
  char text[48];
  std::snprintf(text, sizeof text, "%c%.1lf\r", axis, degrees);
  return text;
}

}  // namespace

extern "C" {

void driver_move_ph9(CKLVinterface* cb, CKLVtip_data* tip) {
  entry_prologue("driver_move_ph9", cb, tip);
  MotionScope& s = motion_scope();
  if (!tip) {
    end_request(cb, {VEXLINK_END_REFUSED}, Ending::NoData);
    return;
  }
  const int dccAtCall = s.dcc;
  double a = tip->GetAngleA(), b = tip->GetAngleB();
  s.reportedHeadAngles.x = s.commandedHeadAngles.x = a;
  s.reportedHeadAngles.y = s.commandedHeadAngles.y = b;
  dlog("CMM=%s a,b send=%lf,%lf. dcc=%d\n", machine_name(), a, b, s.dcc);
  heads_state().ph9Step = 0;
  heads_state().ph9Command[0] = angle_command('A', a);
  heads_state().ph9Command[1] = angle_command('B', b);
  const Settings& c = cfg();
  if (c.RDSHead || c.DSEHead) {
    wrist::start_rotation(cb, tip, dccAtCall);
    return;
  }
  // No line to write to: the request ends now instead of waiting for a
  // head that cannot answer.
  if (!ph9::line_open()) {
    ph9::no_head(cb);
    return;
  }
  // Held before "SendPh9:" is queued: queuing it may run it at once.
  hold_single(SingleKind::HeadTurn, cb);
  if (s.bPh9ReplyPending || !s.CallBackList.empty()) {
    AddString(ItemKind::SendPh9, 0);
    return;
  }
  ph9::send_opening();
}

void driver_read_ph9(CKLVinterface* cb) {
  entry_prologue("driver_read_ph9", cb, nullptr);
  if (!cb) return;
  MotionScope& s = motion_scope();
  const Point3D& angles = cfg().RDSHead ? s.commandedHeadAngles : s.reportedHeadAngles;
  double ab[3] = {angles.x, angles.y, 0.0};
  cb->StorePoint(ab, nullptr, kNoRotaryAngle, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

}  // extern "C"
