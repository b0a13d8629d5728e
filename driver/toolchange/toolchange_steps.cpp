// The sequencer's handler of a tool change's progress marks.
#include "driver/queue/sequencer.h"
#include "driver/toolchange/toolchange.h"
#include "driver/toolchange/toolchange_internal.h"

namespace {

using seq::Pass;
using seq::Step;

tc::TurnHead g_turn_head = nullptr;

Step tool_change_progress_item(const Pass& p) {
  tool_change_progress(p.item.arg);
  return Step::Continue;
}

}  // namespace

// Keeps the head-turning function for turn_head, which returns null until this has run, and ties
// TcProgress items to the handler above, which passes their argument on and lets the sequencer
// continue.
void install_tool_change_steps(tc::TurnHead turn_head) {
  g_turn_head = turn_head;
  seq::set_handlers({{ItemKind::TcProgress, tool_change_progress_item}});
}

tc::TurnHead tc::turn_head() {
  return g_turn_head;
}
