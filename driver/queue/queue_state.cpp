// The queue's part of the driver record, bound by the record (frame) when it is built.
#include "driver/queue/queue_state.h"

constinit RecordPart<QueueLists> queue_lists_part;
