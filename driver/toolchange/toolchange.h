// Tool-changer configuration shared with the driver's start-up.
#pragma once

// Parses the last rack list the host sent into the rack table (called at the
// end of driver_initialize).
void load_tool_config();
