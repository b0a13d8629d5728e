// The heads' part of the driver record, bound by the record (frame) when it is built.
#include "driver/heads/heads_state.h"

constinit RecordPart<HeadsState> heads_state_part;
