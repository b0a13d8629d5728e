// The sequencer's handlers: one per item kind, set by the subsystem whose
// work the kind waits for (motion, heads, tool changes), in a table indexed
// by kind.
#pragma once

#include "driver/queue/queue_state.h"

namespace seq {

// How a handler ends: Continue goes on with the next item, Stop returns 1.
enum class Step { Continue, Stop };

// The pass being handled: the item (already off its list), the list it came
// from (items put back go to its head) and the caller's got_response.
struct Pass {
  const QueueItem& item;
  StringListT& P;
  int got_response;
  void put_back() const { P.push_front(item); }
  void add_head(QueueItem next) const { P.push_front(std::move(next)); }
  void add_head(ItemKind kind) const { P.emplace_front(kind); }
};

using Handler = Step (*)(const Pass&);

struct KindHandler {
  ItemKind kind;
  Handler run;
};

// Sets the handlers of those kinds (the driver's start; a kind set twice
// keeps the last).
void set_handlers(std::initializer_list<KindHandler> handlers);

}  // namespace seq
