// The tool changer's part of the driver record, bound by the record (frame) when it is built.
#include "driver/toolchange/toolchange_state.h"

constinit RecordPart<ToolChangeState> tool_change_state_part;
