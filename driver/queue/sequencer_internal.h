// Shared by the sequencer's handler files.
#pragma once

#include <string>

#include "driver/frame/driver_state.h"
#include "driver/queue/queue_item.h"
#include "driver/replies/reply_lines.h"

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

using replies::status_char;

// Completes a call-back with the current position, the rotary angle and the
// reported head angles.
void store_position(CKLVinterface* callBack);

Step ask_home(const Pass& pass);

}  // namespace seq
