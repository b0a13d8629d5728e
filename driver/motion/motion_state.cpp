// Motion's parts of the driver record, bound by the record (frame) when it is built.
#include "driver/motion/motion_state.h"

constinit RecordPart<MotionScope> motion_scope_part;
constinit RecordPart<ToolChangeFlags> tool_change_flags_part;
