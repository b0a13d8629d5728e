// The replies' part of the driver record, bound by the record (frame) when it is built.
#include "driver/replies/replies_state.h"

constinit RecordPart<ReplyScope> reply_scope_part;
