// The sequencer's handlers of the head items: the PH9 rotation's send and
// the wrists' end of rotation.
#include "driver/heads/ph9.h"
#include "driver/queue/sequencer.h"

namespace {

using seq::Pass;
using seq::Step;

Step wait_rds_move_done(const Pass& p) {
  if (wrist_rds_done()) return Step::Continue;
  p.add_head(ItemKind::WaitRdsMoveDone);
  return Step::Stop;
}

Step wait_dse_move_done(const Pass& p) {
  if (wrist_dse_done()) return Step::Continue;
  p.add_head(ItemKind::WaitDseMoveDone);
  return Step::Stop;
}

Step send_ph9(const Pass& p) {
  if (!ph9_send_queued()) p.put_back();
  return Step::Stop;
}

}  // namespace

void install_head_steps() {
  seq::set_handlers({
      {ItemKind::WaitRdsMoveDone, wait_rds_move_done},
      {ItemKind::WaitDseMoveDone, wait_dse_move_done},
      {ItemKind::SendPh9, send_ph9},
  });
}
