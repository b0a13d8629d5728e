// Placeholder body until the rack table lands.
#include "driver/toolchange/toolchange.h"
void load_tool_config() {}
