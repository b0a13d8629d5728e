// The sequencer's handler of a tool change's progress marks.
#include "driver/queue/sequencer.h"
#include "driver/toolchange/toolchange.h"

namespace {

using seq::Pass;
using seq::Step;

Step tool_change_progress_item(const Pass& p) {
  tool_change_progress(p.item.arg);
  return Step::Continue;
}

}  // namespace

void install_tool_change_steps() {
  seq::set_handlers({{ItemKind::TcProgress, tool_change_progress_item}});
}
