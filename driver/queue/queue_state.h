// The command lists and the host requests awaiting completion. The driver
// record holds them flat (frame) and provides them, so that the queue needs
// nothing above it.
#pragma once

#include <deque>

#include "driver/queue/queue_item.h"

class CKLVinterface;

using CallBackListT = std::deque<CKLVinterface*>;

struct QueueLists {
  StringListT StringList;
  StringListT ErrorList;  // served first: the reports of errors
  CallBackListT CallBackList;
};

QueueLists& queue_lists();
