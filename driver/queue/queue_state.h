// The command lists and the host requests awaiting completion. The driver
// record holds them flat (frame) and binds them here, so that the queue needs
// nothing above it.
#pragma once

#include <deque>

#include "driver/diagnostics/record_part.h"
#include "driver/queue/queue_item.h"

class CKLVinterface;

using CallBackListT = std::deque<CKLVinterface*>;

struct QueueLists {
  StringListT StringList;
  StringListT ErrorList;  // served first: the reports of errors
  CallBackListT CallBackList;
};

extern RecordPart<QueueLists> queue_lists_part;
inline QueueLists& queue_lists() {
  return queue_lists_part.get();
}
