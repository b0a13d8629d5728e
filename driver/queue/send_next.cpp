// SendNext: works the command lists, one handler per item kind.
#include <initializer_list>

#include "driver/diagnostics/log.h"
#include "driver/link/link.h"
#include "driver/queue/command_queue.h"
#include "driver/queue/queue_state.h"
#include "driver/queue/sequencer.h"

namespace {

seq::Handler g_handlers[kItemKindCount] = {};

}  // namespace

void seq::set_handlers(std::initializer_list<KindHandler> handlers) {
  for (const KindHandler& h : handlers) g_handlers[static_cast<int>(h.kind)] = h.run;
}

int SendNext(int got_response) {
  QueueLists& s = queue_lists();
  for (;;) {
    // Counts are re-read on every pass: a nested SendNext may have changed them.
    size_t stringCount = s.StringList.size();
    size_t errorCount = s.ErrorList.size();
    if ((stringCount == 0 && errorCount == 0) || link().reply_pending()) return 0;
    StringListT& list = errorCount ? s.ErrorList : s.StringList;
    // Off the list before it is handled, so a nested run never sees it again.
    QueueItem item = std::move(list.front());
    list.pop_front();
    dlog(
        "CMM=%s SendNext:%s , got_response=%d,  String cnt: %d; Error cnt: %d; call_back_list: "
        "%d;\n",
        machine_name(), log_listening() ? item.text().c_str() : "", got_response,
        static_cast<int>(stringCount), static_cast<int>(errorCount),
        static_cast<int>(s.CallBackList.size()));
    seq::Handler run = g_handlers[static_cast<int>(item.kind)];
    if (!run) {
      // Dropped, but never silently: the item came from a caller that
      // expected it to run.
      dlog("CMM=%s SendNext: unknown item dropped: %s\n", machine_name(),
           item.kind == ItemKind::Unknown ? item.arg.c_str() : item.text().c_str());
      return 1;
    }
    seq::Pass pass{item, list, got_response};
    if (run(pass) == seq::Step::Stop) return 1;
    got_response = 0;
  }
}
